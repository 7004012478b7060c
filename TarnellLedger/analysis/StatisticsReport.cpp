/*
 * Checks a report's source range, sorts its values into usable numbers and others, and lays out
 * and appends the new worksheet. resolveAnalysisRange turns typed text into a StatisticalInput,
 * and resolveStatisticalSource checks that input again and finds its sheet. ReportSheet collects
 * cells and tracks how far they reach, finished() gives the sheet up, and addReportWorksheet names
 * it and appends it to a copy of the workbook. The size limits appear in both range checks, so a
 * change to one needs the same change in the other.
 */
#include "analysis/StatisticsReport.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "analysis/WhatIf.h"
#include "calculation/CalculationRequest.h"
#include "calculation/FormulaEngine.h"
#include "common/number_text.h"
#include "model/Queries.h"
#include "structure/StructureEdits.h"

namespace tarnell {

namespace {

constexpr std::int64_t kReportMaxRows = 100'000;
constexpr std::int64_t kReportMaxColumns = 16'384;

// Folds byte by byte. The cast to unsigned char is needed because std::tolower is undefined for
// negative char values, which bytes of UTF-8 text can be.
std::string statisticsReportFolded(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// The input text of a report cell: the marker that makes it text or a formula, then the text.
std::string statisticsReportInput(char marker, std::string_view text) {
  std::string input;
  input.reserve(text.size() + 1);
  input.push_back(marker);
  input.append(text);
  return input;
}

}  // namespace

CellStyle reportCellStyle(bool header) {
  CellStyle style;
  style.bold = header;
  style.fill = header ? "#176B57" : "none";
  style.foreground = header ? "#FFFFFF" : "default";
  return style;
}

Outcome<StatisticalInput> resolveAnalysisRange(std::string_view text, const std::string& currentSheetID,
                                               const Workbook& workbook) {
  const FileError refused(kReportRangeSentence);
  const std::optional<ResolvedSheetRange> range = resolveAnalysisText(text, currentSheetID, workbook);
  if (!range) return refused;
  const auto sheet = std::find_if(workbook.sheets.begin(), workbook.sheets.end(),
                                  [&range](const Sheet& candidate) { return candidate.id == range->sheetID; });
  if (sheet == workbook.sheets.end() || sheet->readOnlyReason) return refused;
  // Both ends belong to the range, hence the + 1: rows 0 to 49,999 make 50,000.
  const std::int64_t rows = range->last.row - range->first.row + 1;
  const std::int64_t columns = range->last.col - range->first.col + 1;
  // The sides are tested first, which keeps the product small. 2,500 rows by 20 columns is exactly
  // 50,000 and passes; 2,501 by 20 is 50,020 and is refused.
  if (rows > 50'000 || columns > 20 || rows * columns > 50'000) return refused;
  return StatisticalInput{range->sheetID, MergeRange{range->first, range->last}};
}

// The pointer refers into the given workbook, so it holds only while that workbook lives and its
// sheet list is unchanged.
Outcome<const Sheet*> resolveStatisticalSource(const StatisticalInput& input, const Workbook& workbook) {
  const FileError refused(kReportSourceSentence);
  const std::int64_t rows = input.range.end.row - input.range.start.row + 1;
  const std::int64_t columns = input.range.end.col - input.range.start.col + 1;
  // Sides below 1 must be refused on their own: a range reversed on both axes could have two
  // negative sides whose product looks like a valid size.
  if (rows < 1 || columns < 1 || columns > 20 || rows * columns > 50'000) return refused;
  for (const Sheet& sheet : workbook.sheets) {
    if (sheet.id != input.sheetID) continue;
    if (sheet.readOnlyReason) return refused;
    return &sheet;
  }
  return refused;
}

// Errors and non-finite numbers return a message naming the cell, while Nonnumeric carries no
// message and leaves it to the caller what a blank or text means.
Observation numericObservation(const Value& value, const Sheet& sheet, std::int64_t row, std::int64_t col) {
  const std::string at = sheet.name + "!" + cellKey(row, col);
  if (const auto* error = std::get_if<Value::Error>(&value.kind))
    return FileError("Correct " + error->code + " in " + at + " before making this report.");
  if (const auto* number = std::get_if<Value::Number>(&value.kind)) {
    if (!std::isfinite(number->value)) return FileError(at + " is not a finite number.");
    return number->value;
  }
  return Nonnumeric{};
}

std::vector<std::int64_t> reportExcludedRows(const Sheet& sheet) {
  // The set drops rows hidden both ways and sorts the result: hidden rows 5 and 2 with filtered
  // rows 2 and 7 give 2, 5, 7.
  std::set<std::int64_t> rows;
  if (sheet.hiddenRows) rows.insert(sheet.hiddenRows->begin(), sheet.hiddenRows->end());
  for (std::int64_t row : filterExcludedRows(sheet)) rows.insert(row);
  return {rows.begin(), rows.end()};
}

ReportSheet::ReportSheet()
    : sheet_(defaultSheet()), header_(reportCellStyle(true)), normal_(reportCellStyle(false)) {}

// text, formula and number all write through here, which keeps lastRow_ and lastColumn_ right. A
// cell set directly through sheet() is not counted when the sheet is grown.
void ReportSheet::put(std::int64_t row, std::int64_t col, std::string input, const CellStyle& style) {
  Cell cell;
  cell.input = std::move(input);
  cell.setStyle(style);
  sheet_.setCell(row, col, std::move(cell));
  lastRow_ = std::max(lastRow_, row);
  lastColumn_ = std::max(lastColumn_, col);
}

// The apostrophe keeps text that looks like a number or formula, such as a source label, from
// being read as one.
void ReportSheet::text(std::int64_t row, std::int64_t col, std::string_view text, const CellStyle& style) {
  put(row, col, statisticsReportInput('\'', text), style);
}

void ReportSheet::formula(std::int64_t row, std::int64_t col, std::string_view formula, const CellStyle& style) {
  put(row, col, statisticsReportInput('=', formula), style);
}

void ReportSheet::number(std::int64_t row, std::int64_t col, double number, const CellStyle& style) {
  put(row, col, number_text::package_text(number), style);
}

void ReportSheet::heading(const std::vector<std::string>& lines, std::int64_t columns) {
  // This is a zero-based column index: 1 column gives 3 (D), 6 gives 6 (G) and 20 gives 8 (I).
  const std::int64_t last = std::max<std::int64_t>(3, std::min<std::int64_t>(columns, 8));
  std::vector<MergeRange> merges;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    CellStyle style = i == 0 ? header_ : normal_;
    style.wrapText = true;
    style.vertical = "center";
    const auto row = static_cast<std::int64_t>(i);
    text(row, 0, lines[i], style);
    merges.push_back(MergeRange{{row, 0}, {row, last}});
  }
  // Replaces whatever merges the sheet had, so further merges must be added after the heading.
  sheet_.merges = std::move(merges);
  sheet_.heights = IndexMap<double>{{"0", 32.0}, {"1", 42.0}, {"2", 42.0}, {"3", 42.0}, {"4", 52.0}};
  sheet_.widths.edit()["0"] = 220.0;
  sheet_.defaultColumnWidth = 180.0;
}

// Callable only on an rvalue, because the sheet is moved out and the object is spent afterwards.
Sheet ReportSheet::finished() && {
  growSheetToCover(sheet_, lastRow_, lastColumn_);
  return std::move(sheet_);
}

void growSheetToCover(Sheet& sheet, std::int64_t lastRow, std::int64_t lastColumn) {
  // The last row is a zero-based index, hence the + 1: row 250 on a sheet of 200 rows gives 251.
  // The cap is applied last, so cells beyond it stay uncovered.
  sheet.rowCount = std::min(std::max(sheet.rowCount, lastRow + 1), kReportMaxRows);
  sheet.columnCount = std::min(std::max(sheet.columnCount, lastColumn + 1), kReportMaxColumns);
}

Outcome<Workbook> addReportWorksheet(Sheet report, const std::string& baseName, const Workbook& workbook) {
  Outcome<Workbook> checked = appendReportSheet(workbook);
  if (!checked) return checked.error();
  Workbook proposed = std::move(*checked);
  // The sheet added by appendReportSheet served only to run its checks; it is dropped so that the
  // finished report can take its place.
  proposed.sheets.pop_back();
  std::set<std::string> taken;
  for (const Sheet& sheet : proposed.sheets) taken.insert(statisticsReportFolded(sheet.name));
  const std::string folded = statisticsReportFolded(baseName);
  // Names are compared folded, so case alone does not make one free. With "linear regression 1"
  // and "Linear Regression 3" taken, the report becomes number 2.
  std::int64_t n = 1;
  while (taken.contains(folded + " " + std::to_string(n))) ++n;
  report.name = baseName + " " + std::to_string(n);
  proposed.sheets.push_back(std::move(report));
  // Counted after the report is added, so its own cells weigh in; a total exactly at the limit
  // passes.
  if (proposed.storedCellCount() > kMaxStoredCells) return FileError(kReportStoredCellsSentence);
  return proposed;
}

// Cancellation is checked before the engine's state is read. A warning counts as failure only when
// the engine is not prepared; beside a prepared result it is ignored.
Outcome<bool> calculatePrivately(FormulaEngine& engine) {
  engine.calculateNow();
  checkCancellation();
  if (!engine.prepared() && engine.calculationWarning()) return FileError(*engine.calculationWarning());
  return true;
}

}  // namespace tarnell
