// Painting a screen of a sheet with 100,000 notes and 100,000 links: the marks are looked up in
// an index built once per sheet and render generation, so a paint costs what the visible cells
// cost. Warm (index and presentations kept) and after a new render generation (index rebuilt).
// Runs offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <vector>

#include "grid/ui/GridView.h"
#include "model/Annotations.h"
#include "notes/ui/AnnotationMarks.h"
#include "platform/qt/FontRegistration.h"
#include "support/window_bench.h"

namespace tarnell {
namespace {

constexpr double kMarksWidth = 1920;
constexpr double kMarksHeight = 1080;

Sheet marksSheet() {
  Sheet sheet = defaultSheet();
  sheet.id = "marks";
  sheet.rowCount = 100'000;
  std::vector<CellNote> notes;
  std::vector<CellHyperlink> links;
  notes.reserve(100'000);
  links.reserve(100'000);
  for (std::int64_t row = 0; row < 100'000; ++row) {
    CellNote note;
    note.id = std::to_string(row);
    note.id.insert(0, 1, 'n');
    note.address = cellKey(row, row % 3);
    note.author = "Bench";
    note.text = "Note";
    notes.push_back(std::move(note));
    HyperlinkFields link;
    link.id = std::to_string(row);
    link.id.insert(0, 1, 'l');
    link.range = MergeRange{{row, 4 + row % 3}, {row, 4 + row % 3}};
    link.target = "https://example.org/";
    links.push_back(hyperlinkRecord(link));
  }
  sheet.notes = std::move(notes);
  sheet.hyperlinks = std::move(links);
  return sheet;
}

struct MarksFixture {
  Sheet sheet = marksSheet();
  std::uint64_t generation = 1;
  GridView view;
  QImage image{static_cast<int>(kMarksWidth), static_cast<int>(kMarksHeight), QImage::Format_ARGB32_Premultiplied};

  MarksFixture() : view(nullptr, source()) { AnnotationMarks::install(view); }

  GridView::Source source() {
    GridView::Source s;
    s.sheet = [this] { return &sheet; };
    s.renderGeneration = [this] { return generation; };
    return s;
  }
  void paint(double y) {
    QPainter painter(&image);
    painter.translate(0, -y);
    view.paintGrid(painter, GridRect{0, y, kMarksWidth, kMarksHeight});
  }
};

MarksFixture& marksFixture() {
  static MarksFixture shared;
  return shared;
}

template <typename Body>
void marksTimed(benchmark::State& state, Body body) {
  std::vector<double> samples;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    body();
    samples.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  windowbench::reportSpread(state, samples);
}

void BM_PaintScreenWithMarksWarm(benchmark::State& state) {
  MarksFixture& f = marksFixture();
  f.paint(60'000);
  marksTimed(state, [&] { f.paint(60'000); });
}
BENCHMARK(BM_PaintScreenWithMarksWarm)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_PaintScreenWithMarksNewGeneration(benchmark::State& state) {
  MarksFixture& f = marksFixture();
  marksTimed(state, [&] {
    ++f.generation;  // an edit of cells: presentations made again, the index kept
    f.paint(60'000);
  });
}
BENCHMARK(BM_PaintScreenWithMarksNewGeneration)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_PaintScreenAfterANoteEdit(benchmark::State& state) {
  MarksFixture& f = marksFixture();
  marksTimed(state, [&] {
    f.sheet.notes.edit().back().text += "!";  // the list changes: the index is made again
    ++f.generation;
    f.paint(60'000);
  });
}
BENCHMARK(BM_PaintScreenAfterANoteEdit)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace
}  // namespace tarnell

int main(int argc, char** argv) { return windowbench::runPainting(argc, argv); }
