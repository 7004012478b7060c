// The analysis tools on realistic sizes, without a window:
// - goal seek on the 196,005-cell workload (changing 'Data'!A1, target 'Summary'!A1);
// - applying a 32-cell scenario to the workload through the document, recalculation included;
// - a descriptive statistics report of 20 x 2,500 cells and a regression of 2,000 rows with 20
//   predictors, each built (private calculation included) and committed to a document, whose
//   calculation of the result is included.
//
// The workload is ../shared/bench/w196k.xlsx, or w196k.xlsx in TARNELL_BENCH_WORKLOAD (a folder).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "analysis/Scenarios.h"
#include "analysis/StatisticsReport.h"
#include "analysis/WhatIf.h"
#include "calculation/FormulaEngine.h"
#include "common/number_text.h"
#include "document/OpenWorkbook.h"
#include "document/TarnellDocument.h"
#include "support/workbook_request.h"

#ifndef TARNELL_BENCH_WORKLOAD
// Used only when the build defines no path. Unlike the environment variable of the same name,
// which holds a folder, this macro is taken as the full path of the workbook file.
#define TARNELL_BENCH_WORKLOAD ""
#endif

namespace {

using namespace tarnell;

// The environment variable is read at run time and wins over the path compiled in. Only its value
// has the file name appended; the macro is returned unchanged.
std::string analysisWorkload() {
  if (const char* folder = std::getenv("TARNELL_BENCH_WORKLOAD"))
    return (std::filesystem::path(folder) / "w196k.xlsx").string();
  return TARNELL_BENCH_WORKLOAD;
}

// Takes the workbook by value, so a caller that is done with it can move it in, while one holding
// a const source pays for a copy here, before any timing starts.
std::shared_ptr<TarnellDocument> analysisDocument(Workbook book) {
  auto document = std::make_shared<TarnellDocument>();
  document->replaceBook(std::move(book));
  document->setSavedSnapshot(document->book());
  document->createWindowController();  // no window factory: the first calculation only
  return document;
}

// The name must match exactly, case included. The pointer refers into `book`, so it is valid only
// while that workbook lives and its sheet list is unchanged; null when no sheet has the name.
const Sheet* analysisSheet(const Workbook& book, const std::string& name) {
  for (const Sheet& sheet : book.sheets)
    if (sheet.name == name) return &sheet;
  return nullptr;
}

// Text, errors, blanks and other kinds that are not numbers become NaN, which lets the caller
// detect an unreadable cell with std::isfinite.
double analysisNumber(const Value& value) {
  const auto* number = std::get_if<Value::Number>(&value.kind);
  return number ? number->value : std::nan("");
}

void GoalSeekOnWorkload(benchmark::State& state) {
  Outcome<Workbook> opened = openWorkbook(analysisWorkload());
  if (!opened) {
    state.SkipWithError("The workload w196k.xlsx could not be opened.");
    return;
  }
  const auto book = std::make_shared<const Workbook>(std::move(*opened));
  const Sheet* data = analysisSheet(*book, "Data");
  const Sheet* summary = analysisSheet(*book, "Summary");
  if (!data || !summary) {
    state.SkipWithError("The workload lacks its Data or Summary sheet.");
    return;
  }
  // The callback captures the shared pointer by value, so the workbook lives as long as the engine
  // may ask for it, and each call hands out a copy.
  FormulaEngine engine([book] { return *book; });
  engine.calculateNow();
  // Addresses are zero-based, row first: {0, 0} is A1 and {0, 1} below is B1. Both values are read
  // after calculateNow.
  const double current = analysisNumber(engine.cellValue(summary->id, Address{0, 0}));
  const double slope = analysisNumber(engine.cellValue(data->id, Address{0, 1}));
  Outcome<WhatIfCoordinate> target = parseWhatIfCell("'Summary'!A1", data->id, *book);
  Outcome<WhatIfCoordinate> changing = parseWhatIfCell("'Data'!A1", data->id, *book);
  if (!target || !changing || !std::isfinite(current)) {
    state.SkipWithError("The goal seek cells could not be read.");
    return;
  }
  WhatIfCommand command;
  command.kind = "goal_seek";
  command.target = *target;
  command.changing = *changing;
  // B1 of Data serves as the change in the target per unit of A1. With a current value of 1,000
  // and a slope of 2, the goal is 1,500.
  command.goal = current + 250 * slope;  // 'Data'!A1 moves by 250
  command.tolerance = 1e-6;
  command.lower = -1e12;
  command.upper = 1e12;
  for (auto _ : state) {
    // Each round gets the same const workbook, so no search starts from an earlier round's answer.
    Outcome<WhatIfResult> result = runWhatIfJob(command, *book);
    if (!result || !result->converged.value_or(false)) {
      state.SkipWithError(result ? "The goal did not converge." : result.error().message.c_str());
      return;
    }
    // Assigned, not summed: the figure reported is that of the last round.
    state.counters["evaluations"] = static_cast<double>(result->evaluations.value_or(0));
  }
}

void ScenarioApplyOnWorkload(benchmark::State& state) {
  Outcome<Workbook> opened = openWorkbook(analysisWorkload());
  if (!opened) {
    state.SkipWithError("The workload w196k.xlsx could not be opened.");
    return;
  }
  const std::string sheetID = opened->sheets[0].id;
  WorkbookScenario scenario;
  scenario.id = "bench";
  scenario.name = "Bench";
  // Fills A1:A32 with the texts "500" to "531", one input per row.
  for (int row = 0; row < 32; ++row)
    scenario.inputs.push_back(ScenarioInput{cellKey(row, 0), std::to_string(500 + row), std::nullopt});
  Outcome<Workbook> saved = saveScenario(scenario, sheetID, *opened);
  if (!saved) {
    state.SkipWithError(saved.error().message.c_str());
    return;
  }
  const std::shared_ptr<TarnellDocument> document = analysisDocument(std::move(*saved));
  for (auto _ : state) {
    // The benchmark is registered with manual time, so only the span from here to SetIterationTime
    // counts.
    const auto start = std::chrono::steady_clock::now();
    Outcome<Workbook> applied =
        applyScenario("bench", sheetID, document->book(), &*document->engine().prepared());
    // The order matters: the workbook is moved out only after applying succeeded, and results are
    // requested only after the commit, so the clock covers the recalculation.
    if (!applied ||
        !document->commitWorkbookEdit(std::move(*applied), "Apply Scenario", scenarioChangedCells(scenario, sheetID)) ||
        !document->engine().prepared()) {
      state.SkipWithError("The scenario was not applied and calculated.");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    // Outside the timed span. Takes the edit back so that the next round does not apply the
    // scenario on top of itself.
    document->undoManager().undo();
  }
}

// Builds the report and commits it to a document, whose calculation of the result is timed too.
template <typename Build>
void analysisReportRounds(benchmark::State& state, const Workbook& source, Build build) {
  const std::shared_ptr<TarnellDocument> document = analysisDocument(source);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // Builds from the document's current book, which the undo at the end of each round brings
    // back, so reports do not pile up.
    Outcome<Workbook> report = build(document->book());
    if (!report || !document->commitWorkbookEdit(std::move(*report), "Report") || !document->engine().prepared()) {
      state.SkipWithError(report ? "The report was not committed and calculated." : report.error().message.c_str());
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    document->undoManager().undo();
  }
}

void DescriptiveReport20x2500(benchmark::State& state) {
  // Values run from 0 to 144. Row 30, column 2 gives 1,132, which leaves 123 after the remainder
  // by 1,009, then about 17.57 after the division.
  const Workbook source = bench::gridWorkbook(2'500, 20, [](std::int64_t row, std::int64_t col) {
    return number_text::shortest(std::fmod(static_cast<double>(row * 37 + col * 11), 1009.0) / 7.0);
  });
  const std::string sheetID = source.sheets[0].id;
  analysisReportRounds(state, source, [&sheetID](const Workbook& book) {
    // The range's corners are zero-based and inclusive: {2'499, 19} is T2500, matching the grid's
    // 2,500 rows and 20 columns.
    return buildDescriptiveStatisticsReport(StatisticalInput{sheetID, MergeRange{{0, 0}, {2'499, 19}}}, false, false,
                                            book);
  });
}

void RegressionReport2000x20(benchmark::State& state) {
  // Column A the response, B to U twenty predictors that are not collinear.
  const Workbook source = bench::gridWorkbook(2'000, 21, [](std::int64_t row, std::int64_t col) {
    if (col == 0) return number_text::shortest(std::sin(static_cast<double>(row)) * 50 + static_cast<double>(row % 13));
    // Row 1, column 1 gives cos(2) * 1 + 1, about 0.584. The column number sits inside the cosine
    // as well as outside, so the columns are not mere multiples of each other.
    return number_text::shortest(std::cos(static_cast<double>(row * (col + 1))) * static_cast<double>(col) +
                                 static_cast<double>((row * col) % 17));
  });
  const std::string sheetID = source.sheets[0].id;
  analysisReportRounds(state, source, [&sheetID](const Workbook& book) {
    // The response range comes first, then the predictors; both must span the same rows, here 0 to
    // 1,999.
    return buildRegressionReport(StatisticalInput{sheetID, MergeRange{{0, 0}, {1'999, 0}}},
                                 StatisticalInput{sheetID, MergeRange{{0, 1}, {1'999, 20}}}, false, false, true, book);
  });
}

// Wall-clock time of the whole loop body, unlike the three below, which report what they pass to
// SetIterationTime and so leave out their undo.
BENCHMARK(GoalSeekOnWorkload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(ScenarioApplyOnWorkload)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(DescriptiveReport20x2500)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(RegressionReport2000x20)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
