// Opening and saving as a user does, in the real window offscreen: a 200,000-cell workbook
// opened through the open job until its window has painted the first calculation, the same for
// the standard workload (w196k.xlsx, from TARNELL_BENCH_WORKLOAD or ../shared/bench), and the
// document's save after a one-cell edit (snapshot, coordinated safe write, finish on the main
// thread). Runs offscreen with a settings file of its own.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/InteractionMetrics.h"
#include "document/TarnellDocument.h"
#include "document/WorkbookOpenJob.h"
#include "package-writer/SavePipeline.h"
#include "shell/ui/AppDelegate.h"
#include "shell/ui/ApplicationSession.h"
#include "shell/ui/SheetWindowController.h"
#include "support/standard_workload.h"
#include "support/window_bench.h"

namespace tarnell {

namespace fs = std::filesystem;

namespace {

// Two sheets of 100,000 cells each: numbers, texts and a formula column.
Workbook largeBook() {
  Workbook book = newWorkbook();
  book.sheets.clear();
  static constexpr const char* kIDs[] = {"S1", "S2"};
  static constexpr const char* kNames[] = {"Sheet1", "Sheet2"};
  for (int s = 0; s < 2; ++s) {
    Sheet sheet = defaultSheet();
    sheet.id = kIDs[s];
    sheet.name = kNames[s];
    for (std::int64_t row = 0; row < 10'000; ++row) {
      for (std::int64_t col = 0; col < 10; ++col) {
        Cell cell;
        if (col == 9) {
          std::string formula = "=A";
          formula += std::to_string(row + 1);
          formula += "*2";
          cell.retype(formula);
        } else {
          std::string text = col % 2 == 0 ? std::string() : std::string("text ");
          text += std::to_string(col % 2 == 0 ? row * 10 + col : row);
          cell.retype(text);
        }
        sheet.setCell(row, col, std::move(cell));
      }
    }
    book.sheets.push_back(std::move(sheet));
  }
  return book;
}

}  // namespace

struct Session {
  QTemporaryDir folder;
  fs::path file;
  fs::path workload;  // a copy of the standard workload, empty when it is absent
  std::unique_ptr<ApplicationSession> session;

  Session() {
    file = fs::path(folder.filePath(QStringLiteral("large.xlsx")).toStdString());
    const fs::path source = bench::standardWorkloadPath(fs::path(__FILE__).parent_path().parent_path());
    if (!source.empty()) {
      workload = fs::path(folder.filePath(QStringLiteral("w196k.xlsx")).toStdString());
      std::error_code failed;
      if (!fs::copy_file(source, workload, failed)) workload.clear();
    }
    LaunchOptions options;
    options.settingsFile = folder.filePath(QStringLiteral("settings.ini"));
    session = std::make_unique<ApplicationSession>(options);
  }
  ~Session() { session.reset(); }
};

Session* running = nullptr;  // made by main, inside the application's lifetime

namespace {

Session& session() { return *running; }

void closeDocumentsOf(const fs::path& file) {
  for (const auto& document : std::vector(TarnellDocumentController::shared().documents())) {
    if (document->fileURL() && *document->fileURL() == file) document->close();
  }
  windowbench::runUntil([] { return TarnellDocumentController::shared().runningSaves() == 0; });
  QCoreApplication::processEvents();
}

std::shared_ptr<TarnellDocument> documentOf(const fs::path& file) {
  for (const auto& document : TarnellDocumentController::shared().documents()) {
    if (document->fileURL() && *document->fileURL() == file) return document;
  }
  return nullptr;
}

// From the open request to the window's first paint of the calculated values; the time until
// the document stands (read, before its calculation) is reported beside it (its median).
void openUntilCalculationPainted(benchmark::State& state, const fs::path& file) {
  std::vector<double> total;
  std::vector<double> read;
  for (auto _ : state) {
    closeDocumentsOf(file);
    const auto start = std::chrono::steady_clock::now();
    AppDelegate::current()->openFiles({file.string()});
    std::shared_ptr<TarnellDocument> document;
    std::optional<double> documentReady;
    const bool painted = windowbench::runUntil([&] {
      document = documentOf(file);
      if (!document || document->windowControllers().empty()) return false;
      if (!documentReady)
        documentReady = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      auto* window = dynamic_cast<SheetWindowController*>(document->windowControllers().front());
      return window && window->hasShownCalculation();
    });
    const double milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!painted) {
      state.SkipWithError("The workbook window did not paint its calculation.");
      return;
    }
    state.SetIterationTime(milliseconds / 1000);
    total.push_back(milliseconds);
    read.push_back(documentReady.value_or(milliseconds));
    state.counters["cells"] = static_cast<double>(document->book().storedCellCount());
  }
  windowbench::reportSpread(state, total);
  // On a busy machine the fastest round shows the work itself best.
  if (!total.empty()) state.counters["fastest_ms"] = *std::min_element(total.begin(), total.end());
  std::sort(read.begin(), read.end());
  if (!read.empty()) state.counters["window_ms"] = read[read.size() / 2];
}

void BM_OpenWorkloadToFirstPaintedWindow(benchmark::State& state) {
  if (session().workload.empty()) {
    state.SkipWithError("The standard workload w196k.xlsx is absent; set TARNELL_BENCH_WORKLOAD.");
    return;
  }
  openUntilCalculationPainted(state, session().workload);
}
BENCHMARK(BM_OpenWorkloadToFirstPaintedWindow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

void BM_OpenToFirstPaintedWindow(benchmark::State& state) {
  Session& shared = session();
  if (!fs::exists(shared.file)) {
    const Outcome<void> written = saveWorkbook(largeBook(), shared.file);
    if (!written) {
      state.SkipWithError(written.error().message.c_str());
      return;
    }
  }
  openUntilCalculationPainted(state, shared.file);
}
BENCHMARK(BM_OpenToFirstPaintedWindow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_SaveAfterOneCellEdit(benchmark::State& state) {
  Session& shared = session();
  if (!fs::exists(shared.file)) {
    state.SkipWithError("Run the open benchmark first.");
    return;
  }
  std::shared_ptr<TarnellDocument> document = documentOf(shared.file);
  if (!document) {
    AppDelegate::current()->openFiles({shared.file.string()});
    if (!windowbench::runUntil([&] { return (document = documentOf(shared.file)) != nullptr; })) {
      state.SkipWithError("The saved workbook did not open again.");
      return;
    }
  }
  int round = 0;
  InteractionMetrics::shared().clear();
  for (auto _ : state) {
    const Sheet& sheet = document->book().sheets[0];
    Cell cell = sheet.cellAt(5000, 4);
    cell.retype(std::to_string(++round));
    document->applyCellChanges(sheet.id, {{Address{5000, 4}, cell}}, "Edit Cell");
    const auto start = std::chrono::steady_clock::now();
    std::optional<std::optional<FileError>> result;
    document->performSave(shared.file, SaveOperation::save, [&](std::optional<FileError> error) { result = error; });
    windowbench::runUntil([&] { return result.has_value(); });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!result || *result) {
      state.SkipWithError(result && *result ? (*result)->message.c_str() : "The save did not end.");
      return;
    }
    state.SetIterationTime(seconds);
  }
  // Where the time goes: waiting for the save queue, and the safe write (destination checks,
  // encoding the package, writing and flushing it).
  const auto mean = [](const std::vector<double>& samples) {
    double sum = 0;
    for (const double sample : samples) sum += sample;
    return samples.empty() ? 0.0 : sum / static_cast<double>(samples.size());
  };
  state.counters["queue_wait_ms"] = mean(InteractionMetrics::shared().samples("save.queue_wait"));
  state.counters["safe_write_ms"] = mean(InteractionMetrics::shared().samples("save.native_safe_write"));
}
BENCHMARK(BM_SaveAfterOneCellEdit)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace
}  // namespace tarnell

int main(int argc, char** argv) { return windowbench::runOffscreen(argc, argv, tarnell::running); }
