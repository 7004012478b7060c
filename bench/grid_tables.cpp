// Painting banded table cells: a full 1920 x 1080 window of a 200,000-cell sheet (10,000 rows
// of 20 columns, text and numbers) covered by one table with its header's filter buttons and
// stripes, against the same paint of the same sheet without the table. Both windows paint
// through the window's own table and conditional sources; warm (presentations cached) and cold
// (a new render generation). Runs offscreen.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <memory>
#include <string>
#include <vector>

#include "common/number_text.h"
#include "document/TarnellDocument.h"
#include "grid/ui/GridView.h"
#include "support/window_bench.h"
#include "tables/ui/TableGridSource.h"

namespace tarnell {
namespace {

constexpr double kTablePaintWidth = 1920;
constexpr double kTablePaintHeight = 1080;
constexpr std::int64_t kTablePaintRows = 10'000;
constexpr std::int64_t kTablePaintColumns = 20;

Workbook tablePaintBook(bool withTable) {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets[0];
  sheet.rowCount = kTablePaintRows;
  sheet.columnCount = kTablePaintColumns;
  for (std::int64_t row = 0; row < kTablePaintRows; ++row) {
    for (std::int64_t col = 0; col < kTablePaintColumns; ++col) {
      Cell cell;
      if (row == 0) {
        cell.input = "Column " + std::to_string(col + 1);
      } else if (col % 5 == 0) {
        cell.input = "Item " + std::to_string((row * 31 + col) % 997);
      } else {
        cell.input = number_text::general(static_cast<double>((row * 7919 + col * 104'729) % 100'000) / 100.0 - 250);
      }
      sheet.setCell(row, col, std::move(cell));
    }
  }
  if (withTable) {
    SpreadsheetTable table;
    table.id = "bench-table";
    table.name = "Bench";
    table.range = MergeRange{{0, 0}, {kTablePaintRows - 1, kTablePaintColumns - 1}};
    for (std::int64_t col = 0; col < kTablePaintColumns; ++col) {
      TableColumn column;
      column.name = "Column " + std::to_string(col + 1);
      table.columns.push_back(std::move(column));
    }
    sheet.tables = std::vector<SpreadsheetTable>{table};
  }
  return book;
}

// One window: a document holding the sheet and its grid with the window's table source.
struct TablePaintWindow {
  std::shared_ptr<TarnellDocument> document = std::make_shared<TarnellDocument>();
  std::uint64_t generation = 1;
  std::unique_ptr<GridView> view;
  QImage image{static_cast<int>(kTablePaintWidth), static_cast<int>(kTablePaintHeight),
               QImage::Format_ARGB32_Premultiplied};

  explicit TablePaintWindow(bool withTable) {
    document->replaceBook(tablePaintBook(withTable));
    GridView::Source source;
    source.sheet = [this] { return &document->book().sheets[0]; };
    source.renderGeneration = [this] { return generation; };
    source.book = [this] { return &document->book(); };
    view = std::make_unique<GridView>(nullptr, std::move(source));
    TableGridSource::install(*document, *view);
  }
  void paint() {
    QPainter painter(&image);
    view->paintGrid(painter, GridRect{0, 0, kTablePaintWidth, kTablePaintHeight});
  }
};

TablePaintWindow& tablePaintWindow(bool withTable) {
  static TablePaintWindow plain(false);
  static TablePaintWindow banded(true);
  return withTable ? banded : plain;
}

// False (the run marked) when the two windows paint alike: the table would not have been drawn.
bool tablePaintDiffers(benchmark::State& state) {
  tablePaintWindow(false).paint();
  tablePaintWindow(true).paint();
  if (tablePaintWindow(false).image != tablePaintWindow(true).image) return true;
  state.SkipWithError("The table's window paints as the plain one.");
  return false;
}

// Arg 0: the sheet without a table; 1: the same sheet as one banded table.
void BM_TablePaintWarm(benchmark::State& state) {
  if (!tablePaintDiffers(state)) return;
  TablePaintWindow& window = tablePaintWindow(state.range(0) == 1);
  window.paint();
  windowbench::timeRounds(state, [&] { window.paint(); });
}
BENCHMARK(BM_TablePaintWarm)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_TablePaintCold(benchmark::State& state) {
  if (!tablePaintDiffers(state)) return;
  TablePaintWindow& window = tablePaintWindow(state.range(0) == 1);
  window.paint();
  windowbench::timeRounds(state, [&] {
    ++window.generation;
    window.paint();
  });
}
BENCHMARK(BM_TablePaintCold)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(60);

}  // namespace
}  // namespace tarnell

int main(int argc, char** argv) { return windowbench::runPainting(argc, argv); }
