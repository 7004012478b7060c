// Hiding and showing every column, then saving: the registered command runs on a document and
// is committed as the window commits it, and the workbook is saved as the window saves it.
// Two cases: hiding B:XFD of a new sheet, and Unhide Columns over the whole sheet of a file
// whose columns C:XFD are hidden by one `col` run (tests/fixtures/hidden-column-run.xlsx).
// Reported: the time of the command and its commit, and of the save, and the `col` elements
// the saved sheet holds.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/CommandRegistry.h"
#include "document/CommandCommit.h"
#include "document/HeadlessCommand.h"
#include "document/OpenWorkbook.h"
#include "document/TarnellDocument.h"
#include "model/Workbook.h"
#include "package/ExcelArchive.h"
#include "package-writer/SavePipeline.h"
#include "platform/TemporaryFolder.h"

namespace {

using namespace tarnell;
using ColumnLayoutClock = std::chrono::steady_clock;

double columnLayoutMilliseconds(ColumnLayoutClock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

// The number of `col` elements of the saved file's first worksheet; -1 when it does not read.
double columnLayoutElementCount(const std::filesystem::path& file) {
  Outcome<ExcelArchive> archive = ExcelArchive::open(file.string());
  if (!archive || !archive->hasPart("xl/worksheets/sheet1.xml")) return -1;
  Outcome<std::string> text = archive->partText("xl/worksheets/sheet1.xml");
  if (!text) return -1;
  double count = 0;
  for (std::size_t at = text->find("<col "); at != std::string::npos; at = text->find("<col ", at + 1)) ++count;
  return count;
}

// One round: the document made by `make`, the command run on the whole columns from `first`
// to XFD with the menu tag `tag`, committed and saved.
template <typename Make>
void columnLayoutRounds(benchmark::State& state, Make make, std::int64_t first, int tag) {
  Outcome<TemporaryFolder> folder = TemporaryFolder::create("tarnell-bench-");
  if (!folder) {
    state.SkipWithError(folder.error().message.c_str());
    return;
  }
  const std::filesystem::path destination = folder->path() / "saved.xlsx";
  double command = 0, save = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::shared_ptr<TarnellDocument> document = make();
    if (!document) {
      state.SkipWithError("The starting workbook does not open.");
      return;
    }
    const std::string sheetID = document->book().sheets.front().id;
    const Selection columns{Address{0, first}, Address{kMaxRows - 1, kMaxColumns - 1}};
    const CommandContext context =
        headlessCommandContext(*document, sheetID, {columns}, nlohmann::json{{"tag", tag}}, false);
    state.ResumeTiming();
    const ColumnLayoutClock::time_point start = ColumnLayoutClock::now();
    const CommandEffect effect = CommandRegistry::shared().run("setDimensionVisibility:", context);
    const CommandCommitResult committed = commitCommandEffect(*document, sheetID, effect);
    const ColumnLayoutClock::time_point ran = ColumnLayoutClock::now();
    if (!committed.ok) {
      state.SkipWithError(committed.message.c_str());
      return;
    }
    const Outcome<void> saved = saveWorkbook(document->book(), destination, document->currentCalculation());
    const ColumnLayoutClock::time_point end = ColumnLayoutClock::now();
    if (!saved) {
      state.SkipWithError(saved.error().message.c_str());
      return;
    }
    command += columnLayoutMilliseconds(ran - start);
    save += columnLayoutMilliseconds(end - ran);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["command_ms"] = command / runs;
  state.counters["save_ms"] = save / runs;
  state.counters["col_elements"] = columnLayoutElementCount(destination);
}

std::shared_ptr<TarnellDocument> columnLayoutDocument(Workbook book) {
  auto document = std::make_shared<TarnellDocument>();
  document->replaceBook(std::move(book));
  return document;
}

void BM_HideColumnsBToXFDOfNewSheetAndSave(benchmark::State& state) {
  columnLayoutRounds(state, [] { return columnLayoutDocument(newWorkbook()); }, 1, 2);
}
BENCHMARK(BM_HideColumnsBToXFDOfNewSheetAndSave)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_UnhideAllColumnsOfHiddenRunAndSave(benchmark::State& state) {
  const std::filesystem::path fixture =
      std::filesystem::path(__FILE__).parent_path().parent_path() / "tests" / "fixtures" / "hidden-column-run.xlsx";
  columnLayoutRounds(
      state,
      [&fixture]() -> std::shared_ptr<TarnellDocument> {
        Outcome<Workbook> opened = openWorkbook(fixture.string());
        if (!opened) return nullptr;
        return columnLayoutDocument(std::move(opened).value());
      },
      0, 3);
}
BENCHMARK(BM_UnhideAllColumnsOfHiddenRunAndSave)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
