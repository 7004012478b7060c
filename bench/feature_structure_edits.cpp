// Row and cell edits on a sheet whose every row carries feature records of the kinds a user (or
// the command fuzzer) piles up: a hyperlink to a cell, a validation and a conditional rule with
// formulas, a merge, a note and a sparkline, all below the edit. The sheet is made in memory with
// N rows (the argument) so the figures show how an edit grows with the records it moves: about
// linearly, not with their square. Each edit runs through the command, its record job and the
// document's commit, as the window makes it; the calculation after the commit is left out.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "calculation/EngineCalls.h"
#include "commands/CommandRegistry.h"
#include "document/TarnellDocument.h"
#include "model/Annotations.h"
#include "model/Uuid.h"
#include "model/ValidationRecord.h"
#include "model/Workbook.h"
#include "sparklines/SparklineModel.h"
#include "support/standard_workload.h"

namespace {

using namespace tarnell;

std::string featureBenchCell(const char* column, std::int64_t row) { return column + std::to_string(row + 1); }

// Sheet "Data": A numbers, B a formula over A, and on each row a hyperlink to its A cell (C), a
// validation (D) and a conditional rule (E) reading it, a merge (F:G), a note (H) and one line of
// a single sparkline group (I).
Workbook featureBenchBook(std::int64_t rows) {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets[0];
  sheet.name = "Data";
  std::vector<CellHyperlink> links;
  std::vector<ValidationRule> validations;
  std::vector<ConditionalStyleRule> rules;
  std::vector<MergeRange> merges;
  std::vector<CellNote> notes;
  sparklines::SparklineGroup group = sparklines::newSparklineGroup();
  group.id = newUUIDText();
  for (std::int64_t r = 0; r < rows; ++r) {
    Cell number;
    number.input = std::to_string(r + 1);
    sheet.setCell(r, 0, std::move(number));
    Cell formula;
    formula.input = "=" + featureBenchCell("A", r) + "*2";
    sheet.setCell(r, 1, std::move(formula));

    HyperlinkFields link;
    link.id = newUUIDText();
    link.range = MergeRange{{r, 2}, {r, 2}};
    link.location = "Data!" + featureBenchCell("A", r);
    links.push_back(hyperlinkRecord(link));

    ValidationFields validation;
    validation.id = newUUIDText();
    validation.ranges = {MergeRange{{r, 3}, {r, 3}}};
    validation.kind = "decimal";
    validation.comparison = "greaterThan";
    validation.first = featureBenchCell("A", r);
    validations.push_back(validationRecord(validation));

    ConditionalStyleRule rule;
    rule.id = newUUIDText();
    rule.ranges = {MergeRange{{r, 4}, {r, 4}}};
    rule.kind = "expression";
    rule.formulas = std::vector<std::string>{featureBenchCell("A", r) + ">5"};
    rule.priority = r + 1;
    rule.style.bold = true;
    rules.push_back(std::move(rule));

    merges.push_back(MergeRange{{r, 5}, {r, 6}});

    CellNote note;
    note.id = newUUIDText();
    note.address = featureBenchCell("H", r);
    note.author = "Bench";
    note.text = "Row " + std::to_string(r + 1);
    notes.push_back(std::move(note));

    group.lines.push_back(sparklines::CellSparkline{newUUIDText(), featureBenchCell("I", r),
                                        "Data!" + featureBenchCell("A", r) + ":" + featureBenchCell("B", r)});
  }
  sheet.hyperlinks = std::move(links);
  sheet.validations = std::move(validations);
  sheet.conditionalFormats = std::move(rules);
  sheet.merges = std::move(merges);
  sheet.notes = std::move(notes);
  sheet.sparklines = std::vector<SparklineGroup>{sparklines::sparklineRecord(group)};
  return book;
}

struct FeatureBenchWorkload {
  Workbook book;
  CalculationSnapshot results;
};

// One workbook and its calculation per size, made once.
const FeatureBenchWorkload* featureBenchWorkload(std::int64_t rows) {
  static std::map<std::int64_t, std::unique_ptr<FeatureBenchWorkload>> made;
  auto& slot = made[rows];
  if (!slot) {
    Workbook book = featureBenchBook(rows);
    Outcome<CalculationSnapshot> results = runCalculationEngine(book);
    if (!results) return nullptr;
    slot = std::make_unique<FeatureBenchWorkload>(FeatureBenchWorkload{std::move(book), std::move(*results)});
  }
  return slot.get();
}

// `command` on Data!A1:I1 (the whole first row for the row commands) with `args`, through the
// command's record job and the document's commit.
void featureBenchEdit(benchmark::State& state, const char* command, const nlohmann::json& args) {
  const FeatureBenchWorkload* workload = featureBenchWorkload(state.range(0));
  if (!workload) return state.SkipWithError("The generated workbook did not calculate.");
  const bench::CommitCalculation calculation(true);
  for (auto _ : state) {
    state.PauseTiming();
    auto document = std::make_shared<TarnellDocument>();
    document->replaceBook(workload->book);
    CommandContext context;
    context.book = std::make_shared<const Workbook>(document->book());
    context.sheetID = workload->book.sheets[0].id;
    context.snapshot = &workload->results;
    context.selection = Selection{Address{0, 0}, Address{0, 8}};
    context.areas = {context.selection};
    context.args = args;
    state.ResumeTiming();
    if (const std::optional<std::string> refused = bench::commitCommandAtOnce(*document, context, command, command))
      return state.SkipWithError(refused->c_str());
    state.PauseTiming();
    calculation.settle(*document);
    document.reset();
    state.ResumeTiming();
  }
  state.counters["records"] = static_cast<double>(state.range(0) * 6);
}

void BM_InsertRowAboveFeatures(benchmark::State& state) { featureBenchEdit(state, "insertRows:", nlohmann::json::object()); }
BENCHMARK(BM_InsertRowAboveFeatures)->Arg(1'000)->Arg(4'000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DeleteRowAboveFeatures(benchmark::State& state) {
  featureBenchEdit(state, "deleteRows:", {{"button", "Delete Rows"}});
}
BENCHMARK(BM_DeleteRowAboveFeatures)->Arg(1'000)->Arg(4'000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_InsertCellsAboveFeatures(benchmark::State& state) {
  featureBenchEdit(state, "insertSelectedCells:", {{"button", "Apply"}, {"Direction", "Shift cells down"}});
}
BENCHMARK(BM_InsertCellsAboveFeatures)->Arg(1'000)->Arg(4'000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DeleteCellsAboveFeatures(benchmark::State& state) {
  featureBenchEdit(state, "deleteSelectedCells:", {{"button", "Apply"}, {"Direction", "Shift cells up"}});
}
BENCHMARK(BM_DeleteCellsAboveFeatures)->Arg(1'000)->Arg(4'000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
