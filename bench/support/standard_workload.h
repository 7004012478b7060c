#pragma once
// The standard workload (w196k.xlsx) opened once per benchmark program: from the folder named
// by TARNELL_BENCH_WORKLOAD, else ../shared/bench beside the project (a work tree one folder
// deeper looks one further up). Null when it is absent or does not open.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "calculation/EngineCalls.h"
#include "commands/CommandRegistry.h"
#include "document/TarnellDocument.h"
#include "model/Workbook.h"
#include "package-reader/ExcelImport.h"
#include "platform/TaskQueues.h"

namespace tarnell::bench {

inline std::filesystem::path standardWorkloadPath(const std::filesystem::path& project) {
  if (const char* folder = std::getenv("TARNELL_BENCH_WORKLOAD"))
    if (std::filesystem::exists(std::filesystem::path(folder) / "w196k.xlsx"))
      return std::filesystem::path(folder) / "w196k.xlsx";
  for (const std::filesystem::path& shared : {project.parent_path() / "shared", project.parent_path().parent_path() / "shared"})
    if (std::filesystem::exists(shared / "bench" / "w196k.xlsx")) return shared / "bench" / "w196k.xlsx";
  return {};
}

inline const Workbook* standardWorkload(const std::filesystem::path& project) {
  static const std::unique_ptr<Workbook> book = [&project] {
    const std::filesystem::path path = standardWorkloadPath(project);
    if (path.empty()) return std::unique_ptr<Workbook>();
    ImportOutcome opened = importExcelWorkbook(path.string());
    if (!opened) return std::unique_ptr<Workbook>();
    return std::make_unique<Workbook>(std::move(opened).value());
  }();
  return book.get();
}

// The workload's last results, as a window holds them once its workbook was calculated: the
// edits read spilled arrays from them instead of calculating again.
inline const CalculationSnapshot* standardWorkloadResults(const std::filesystem::path& project) {
  static const std::unique_ptr<CalculationSnapshot> results = [&project] {
    const Workbook* book = standardWorkload(project);
    if (!book) return std::unique_ptr<CalculationSnapshot>();
    Outcome<CalculationSnapshot> run = runCalculationEngine(*book);
    return run ? std::make_unique<CalculationSnapshot>(std::move(*run)) : std::unique_ptr<CalculationSnapshot>();
  }();
  return results.get();
}

// The id of the sheet named "Data", else of the first sheet.
inline std::string dataSheetID(const Workbook& book) {
  for (const Sheet& sheet : book.sheets)
    if (sheet.name == "Data") return sheet.id;
  return book.sheets.front().id;
}

// `command` run on `context`, its record job made at once as the window's worker makes it, and
// the workbook it proposes committed to `document` as one step named `undoName`. Nothing when
// it was committed, else the refusal's sentence.
inline std::optional<std::string> commitCommandAtOnce(TarnellDocument& document, const CommandContext& context,
                                                      const char* command, const std::string& undoName) {
  CommandEffect effect = settleCommandJob(CommandRegistry::shared().run(command, context), *context.book, context.sheetID);
  const Workbook* proposed = std::get_if<Workbook>(&effect.change);
  if (!proposed) {
    const Refusal* refusal = std::get_if<Refusal>(&effect.change);
    return refusal ? refusal->message : std::string("The edit did nothing.");
  }
  document.commitWorkbookEdit(*proposed, undoName);
  return std::nullopt;
}

// A copy of the workload with its sheet "Data" changed by `edit(Sheet&)`; null when the
// workload is absent.
template <typename Edit>
std::unique_ptr<Workbook> standardWorkloadWithData(const std::filesystem::path& project, Edit edit) {
  const Workbook* workload = standardWorkload(project);
  if (!workload) return nullptr;
  auto copy = std::make_unique<Workbook>(*workload);
  const std::string id = dataSheetID(*copy);
  for (Sheet& sheet : copy->sheets)
    if (sheet.id == id) edit(sheet);
  return copy;
}

// Where a benchmark commits an edit to a document: with `background`, the workbook's
// calculation after the commit runs on its worker as in the window (a main-thread loop is
// installed) and `settle` waits for it outside the timing; without, it runs inside the commit,
// as it does where no event loop exists.
struct CommitCalculation {
  explicit CommitCalculation(bool background) : loop(background ? std::make_shared<MainThreadLoop>() : nullptr) {
    if (loop) setMainThreadPoster(loop);
  }
  ~CommitCalculation() {
    if (loop) setMainThreadPoster(nullptr);
  }
  CommitCalculation(const CommitCalculation&) = delete;
  CommitCalculation& operator=(const CommitCalculation&) = delete;
  void settle(TarnellDocument& document) const {
    if (loop) loop->runUntil([&document] { return !document.engine().isCalculating(); }, std::chrono::minutes(5));
  }
  std::shared_ptr<MainThreadLoop> loop;
};

}  // namespace tarnell::bench
