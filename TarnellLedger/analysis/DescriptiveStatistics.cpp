// The descriptive statistics report: seventeen measures per source column as live formulas over
// the column's copied numbers.
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "analysis/StatisticsReport.h"
#include "base/OperationCancellation.h"
#include "calculation/FormulaEngine.h"
#include "formatting/CellValueText.h"

namespace tarnell {

namespace {

// The numbers keep their source order but not their row numbers, because skipped cells leave no
// gap: 4, a blank and 7 give two observations and an omitted count of 1.
struct DescriptiveColumn {
  std::string name;
  std::vector<double> observations;
  std::int64_t omitted = 0;
};

struct DescriptiveMeasure {
  const char* label;
  const char* pattern;  // @ stands for the data range, # for the report column's letters
  std::size_t needs;    // the fewest observations the measure needs
};

// Entry i lands on sheet row 8 + i, and the patterns depend on that: Mean is entry 1, so row 9,
// and the half-width is entry 14, so row 22, which is what #9 and #22 point at. Inserting or
// reordering entries means renumbering those references. The two interval bounds need 2
// observations because with fewer the half-width cell they read holds the text "Unavailable".
constexpr DescriptiveMeasure kDescriptiveMeasures[] = {
    {"Count", "COUNT(@)", 1},
    {"Mean", "AVERAGE(@)", 1},
    {"Standard error", "STDEV.S(@)/SQRT(COUNT(@))", 2},
    {"Median", "MEDIAN(@)", 1},
    {"Mode", "IFERROR(MODE.SNGL(@),\"No repeated mode\")", 1},
    {"Standard deviation (sample)", "STDEV.S(@)", 2},
    {"Variance (sample)", "VAR.S(@)", 2},
    {"Skewness (sample)", "IFERROR(SKEW(@),\"Unavailable\")", 3},
    {"Excess kurtosis (sample)", "IFERROR(KURT(@),\"Unavailable\")", 4},
    {"Range", "MAX(@)-MIN(@)", 1},
    {"Minimum", "MIN(@)", 1},
    {"Maximum", "MAX(@)", 1},
    {"Sum", "SUM(@)", 1},
    {"Omitted nonnumeric cells", nullptr, 1},
    {"95% mean interval half-width", "IF(STDEV.S(@)=0,0,CONFIDENCE.T(0.05,STDEV.S(@),COUNT(@)))", 2},
    {"95% mean interval lower", "#9-#22", 2},
    {"95% mean interval upper", "#9+#22", 2},
};

// Expands the placeholders in one pass: "STDEV.S(@)" with the range $B$30:$B$34 becomes
// "STDEV.S($B$30:$B$34)", and "#9-#22" with the letters C becomes "C9-C22".
std::string descriptiveFormula(std::string_view pattern, const std::string& range, const std::string& letters) {
  std::string formula;
  for (char c : pattern) {
    if (c == '@') formula += range;
    else if (c == '#') formula += letters;
    else formula += c;
  }
  return formula;
}

}  // namespace

Outcome<Workbook> buildDescriptiveStatisticsReport(const StatisticalInput& input, bool firstRowLabels,
                                                   bool visibleOnly, const Workbook& workbook) {
  checkCancellation();
  Outcome<const Sheet*> source = resolveStatisticalSource(input, workbook);
  if (!source) return source.error();
  const Sheet& sheet = **source;

  // The engine's callback holds the snapshot through a shared pointer, so the copy lives as long
  // as the callback does. The calculation has to succeed before the cell values below are read.
  const auto snapshot = std::make_shared<const Workbook>(workbook);
  FormulaEngine engine([snapshot] { return *snapshot; });
  Outcome<bool> calculated = calculatePrivately(engine);
  if (!calculated) return calculated.error();
  FormulaEngine::BookScope scope(engine, *snapshot);

  const std::int64_t firstRow = input.range.start.row + (firstRowLabels ? 1 : 0);
  // A label row with nothing under it is refused: a range of row 4 alone gives a firstRow of 5,
  // past its end.
  if (firstRow > input.range.end.row) return FileError(kReportHeaderRowSentence);
  std::set<std::int64_t> excluded;
  if (visibleOnly) {
    const std::vector<std::int64_t> rows = reportExcludedRows(sheet);
    excluded.insert(rows.begin(), rows.end());
  }

  std::vector<DescriptiveColumn> columns;
  for (std::int64_t col = input.range.start.col; col <= input.range.end.col; ++col) {
    DescriptiveColumn column;
    for (std::int64_t row = firstRow; row <= input.range.end.row; ++row) {
      checkCancellation();
      // Skipped before the cell is read, so an excluded row adds nothing to the omitted count and
      // an error in it does not stop the report.
      if (excluded.contains(row)) continue;
      Observation observation = numericObservation(engine.cellValue(sheet.id, Address{row, col}), sheet, row, col);
      if (const FileError* failure = std::get_if<FileError>(&observation)) return *failure;
      if (const double* number = std::get_if<double>(&observation)) {
        column.observations.push_back(*number);
      } else {
        ++column.omitted;
      }
    }
    // One column without numbers refuses the whole report. Past this check n is at least 1, which
    // the range text relies on: an n of 0 would give $B$30:$B$29.
    if (column.observations.empty())
      return FileError("Column " + columnLetters(col) + " contains no numeric observations.");
    // The label is read even when its row is hidden or filtered, because the exclusion test covers
    // the data rows only.
    column.name = firstRowLabels ? generalText(engine.cellValue(sheet.id, Address{input.range.start.row, col}))
                                 : columnLetters(col);
    columns.push_back(std::move(column));
  }

  const auto k = static_cast<std::int64_t>(columns.size());
  ReportSheet report;
  report.heading({"Descriptive statistics \u00B7 data snapshot",
                  "Source: " + absoluteReferenceText(sheet.name, input.range.start.row, input.range.start.col,
                                                     input.range.end.row, input.range.end.col),
                  visibleOnly ? "Visible rows only; manually hidden and filtered rows excluded."
                              : "Includes hidden and filtered rows.",
                  "Blanks, text and booleans are omitted separately per column; formula errors require correction.",
                  "95% confidence intervals use Student\u2019s t. Data below is copied; rerun after source edits."},
                 k);
  report.text(6, 0, "Statistic", report.header());
  for (std::size_t i = 0; i < std::size(kDescriptiveMeasures); ++i)
    report.text(7 + static_cast<std::int64_t>(i), 0, kDescriptiveMeasures[i].label, report.normal());
  // The measures end on sheet row 24 and this title sits on row 28, with the names on 29 and the
  // data from 30, so the table has room for three more measures before they collide.
  report.text(27, 0, "Copied numeric observations", report.header());
  report.sheet().merges.edit().push_back(MergeRange{{27, 0}, {27, std::max<std::int64_t>(3, k)}});
  report.sheet().heights.edit()["6"] = 48.0;

  CellStyle wrappedHeader = report.header();
  wrappedHeader.wrapText = true;
  for (std::int64_t j = 0; j < k; ++j) {
    const DescriptiveColumn& column = columns[static_cast<std::size_t>(j)];
    const std::int64_t col = j + 1;
    const std::string letters = columnLetters(col);
    const auto n = static_cast<std::int64_t>(column.observations.size());
    // Rows passed to the report are 0-based while formula text is 1-based: data written from row
    // 29 is read from row 30, so five observations in column B give $B$30:$B$34.
    const std::string range = "$" + letters + "$30:$" + letters + "$" + std::to_string(29 + n);
    report.text(6, col, column.name, wrappedHeader);
    report.text(28, col, column.name, report.header());
    for (std::int64_t i = 0; i < n; ++i) {
      checkCancellation();
      report.number(29 + i, col, column.observations[static_cast<std::size_t>(i)], report.normal());
    }
    for (std::size_t m = 0; m < std::size(kDescriptiveMeasures); ++m) {
      const DescriptiveMeasure& measure = kDescriptiveMeasures[m];
      const std::int64_t row = 7 + static_cast<std::int64_t>(m);
      // Too few observations give text in place of a formula: a single number has no sample
      // deviation, as STDEV.S would divide by n - 1 = 0.
      if (column.observations.size() < measure.needs) {
        report.text(row, col, "Unavailable", report.normal());
      } else if (measure.pattern == nullptr) {
        // The report sheet receives just the numbers, so no formula on it could recount the
        // omitted cells; the count is stored as a constant.
        report.number(row, col, static_cast<double>(column.omitted), report.normal());
      } else {
        report.formula(row, col, descriptiveFormula(measure.pattern, range, letters), report.normal());
      }
    }
  }
  return addReportWorksheet(std::move(report).finished(), "Statistics", workbook);
}

}  // namespace tarnell
