/*
 * Reads the answers of a what-if dialog into a command, and turns the computed results into a
 * short preview or a new worksheet. readSensitivityCommand fills the command, whose values become
 * the table's columns and whose optional second values become its rows. The results arrive from
 * the caller as rows of values, and buildSensitivityReport first checks that their shape fits the
 * command. It then writes the table into a sheet added to a copy of the workbook, so the workbook
 * passed in stays as it is.
 */
#include "analysis/Sensitivity.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <set>
#include <utility>

#include "analysis/StatisticsReport.h"
#include "base/OperationCancellation.h"
#include "common/number_text.h"
#include "model/Address.h"
#include "model/Cell.h"
#include "model/CellStyle.h"
#include "model/ValueText.h"
#include "structure/StructureEdits.h"

namespace tarnell {

namespace {

// The first limit holds for each list on its own, the second for rows times columns: two lists of
// 1,000 both parse, but their table is refused.
constexpr std::size_t kSensitivityMaxListValues = 1'000;
constexpr std::size_t kSensitivityMaxCombinations = 2'500;

// Works byte by byte. The cast to unsigned char is needed because std::tolower is undefined for
// negative values other than EOF.
std::string sensitivityLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// Starts from a new cell, so nothing carries over from one write to the next; the error code is
// set only where one is given.
void sensitivityWrite(Sheet& sheet, std::int64_t row, std::int64_t col, std::string input, const CellStyle& style,
                      std::optional<std::string> errorCode = std::nullopt) {
  Cell cell;
  cell.input = std::move(input);
  cell.setStyle(style);
  if (errorCode) cell.setErrorCode(*errorCode);
  sheet.setCell(row, col, std::move(cell));
}

}  // namespace

// Unlike the changing-cell parser, this one does not skip blank pieces: each goes to the number
// reader, including the one after a trailing separator. One bad piece refuses the whole list.
Outcome<std::vector<double>> parseNumberList(std::string_view text) {
  const FileError refused(kNumberListSentence);
  std::vector<double> numbers;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find_first_of(",;\n\t", start);
    const std::string_view piece = trimWhatIfText(text.substr(start, end == std::string_view::npos ? end : end - start));
    // Tested before the next number is added, so 1,000 values pass and the 1,001st piece is
    // refused.
    if (numbers.size() == kSensitivityMaxListValues) return refused;
    std::optional<double> number = doubleFromString(piece);
    // NaN needs the finite test, as it would slip through the magnitude comparison, which is false
    // for it.
    if (!number || !std::isfinite(*number) || std::fabs(*number) > 1e100) return refused;
    numbers.push_back(*number);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return numbers;
}

Outcome<WhatIfCommand> readSensitivityCommand(const nlohmann::json& args, const std::string& formulaCellDefault,
                                              const std::string& sheetID, const Workbook& workbook) {
  WhatIfCommand command;
  command.kind = "sensitivity";
  Outcome<WhatIfCoordinate> target =
      parseWhatIfCell(whatIfDialogField(args, "Formula cell", formulaCellDefault), sheetID, workbook);
  if (!target) return target.error();
  command.target = *target;
  Outcome<WhatIfCoordinate> changing =
      parseWhatIfCell(whatIfDialogField(args, "Column input cell", ""), sheetID, workbook);
  if (!changing) return changing.error();
  command.changing = *changing;
  Outcome<std::vector<double>> values = parseNumberList(whatIfDialogField(args, "Column input values", "1, 2, 3"));
  if (!values) return values.error();
  command.values = std::move(*values);

  const std::string rowCell = whatIfDialogField(args, "Row input cell (optional)", "");
  // A blank row input cell means a table with one input: second and secondValues stay unset, and
  // whatever was entered as row values is not read.
  if (!trimWhatIfText(rowCell).empty()) {
    Outcome<WhatIfCoordinate> second = parseWhatIfCell(rowCell, sheetID, workbook);
    if (!second) return second.error();
    command.second = *second;
    Outcome<std::vector<double>> secondValues = parseNumberList(whatIfDialogField(args, "Row input values", ""));
    if (!secondValues) return secondValues.error();
    command.secondValues = std::move(*secondValues);
  }
  return command;
}

// Missing results are treated as an empty table, giving "0 result rows × 0 columns". The column
// count comes from the first row.
std::string sensitivityPreviewText(const WhatIfResult& result) {
  const std::vector<std::vector<WhatIfValue>> none;
  const auto& rows = result.results ? *result.results : none;
  std::string text = std::to_string(rows.size()) + " result rows \u00D7 " +
                     std::to_string(rows.empty() ? 0 : rows.front().size()) + " columns\nPreview: ";
  std::size_t shown = 0;
  for (const auto& row : rows) {
    for (const WhatIfValue& value : row) {
      // Leaves only the inner loop; later rows are still visited but add nothing, since the count
      // stays at 8. A table of 3 rows by 4 columns shows its first two rows.
      if (shown == 8) break;
      text += (shown++ == 0 ? "" : ", ") + value.value;
    }
  }
  return text +
         "\n\nThe source inputs are unchanged. Add a new worksheet containing all results and the source references.";
}

Outcome<Workbook> buildSensitivityReport(const WhatIfResult& result, const WhatIfCommand& command,
                                         const Workbook& workbook) {
  // The command's cells are checked against this workbook before the results are looked at.
  Outcome<bool> checked = checkWhatIfCells(command, workbook);
  if (!checked) return checked.error();

  const FileError incomplete(kSensitivityIncompleteSentence);
  if (command.kind != "sensitivity" || !command.values || !result.results || result.results->empty()) return incomplete;
  const std::vector<double>& columns = *command.values;
  const auto& rows = *result.results;
  // Rows follow the second input's values and columns the first's: values 1, 2, 3 with second
  // values 10, 20 need 2 rows of 3. With one input there must be exactly one row. The writing
  // loops below index by these sizes without further tests.
  if (command.second) {
    if (!command.secondValues || rows.size() != command.secondValues->size()) return incomplete;
  } else if (rows.size() != 1) {
    return incomplete;
  }
  for (const auto& row : rows) {
    if (row.size() != columns.size()) return incomplete;
  }
  // A table of 50 by 50 gives 2,500 and passes; 50 by 51 gives 2,550 and is refused.
  if (rows.size() * columns.size() > kSensitivityMaxCombinations) return incomplete;

  Outcome<std::string> targetText = whatIfCellReferenceText(command.target, workbook);
  if (!targetText) return targetText.error();
  Outcome<std::string> columnText = whatIfCellReferenceText(command.changing, workbook);
  if (!columnText) return columnText.error();
  // The leading apostrophe marks the input as text, as it does for the other labels and for text
  // results.
  std::string rowLine = "'One input";
  if (command.second) {
    Outcome<std::string> rowText = whatIfCellReferenceText(*command.second, workbook);
    if (!rowText) return rowText.error();
    rowLine = "'Row input: " + *rowText;
  }

  Outcome<Workbook> added = appendReportSheet(workbook);
  if (!added) return added.error();
  Workbook proposed = std::move(*added);
  // The report sheet is taken out of the workbook while it is named and filled, so its provisional
  // name does not count as taken. It goes back in at the end, again as the last sheet.
  Sheet report = std::move(proposed.sheets.back());
  proposed.sheets.pop_back();

  // Names are compared in lower case: with sheets "Sensitivity 1" and "SENSITIVITY 2" present, the
  // report becomes "Sensitivity 3". The loop ends because the set of names is finite.
  std::set<std::string> taken;
  for (const Sheet& sheet : proposed.sheets) taken.insert(sensitivityLower(sheet.name));
  std::int64_t number = 1;
  while (taken.count("sensitivity " + std::to_string(number)) != 0) ++number;
  report.name = "Sensitivity " + std::to_string(number);

  const CellStyle header = reportCellStyle(true);
  const CellStyle plain = reportCellStyle(false);
  CellStyle titleHeader = header;
  CellStyle titlePlain = plain;
  for (CellStyle* title : {&titleHeader, &titlePlain}) {
    title->wrapText = true;
    title->vertical = "center";
  }
  sensitivityWrite(report, 0, 0, "'Sensitivity report \u00B7 snapshot", titleHeader);
  sensitivityWrite(report, 1, 0, "'Result: " + *targetText, titlePlain);
  sensitivityWrite(report, 2, 0, "'Column input: " + *columnText, titlePlain);
  sensitivityWrite(report, 3, 0, rowLine, titlePlain);
  sensitivityWrite(report, 4, 0, "'Original inputs remain unchanged. Run Sensitivity Report again after source edits.",
                   titlePlain);
  // Row 5 stays empty between the title lines and the table. Row 6 holds the column input values,
  // starting at column 1 because column 0 carries the row labels.
  sensitivityWrite(report, 6, 0, "'Inputs / Result", header);
  for (std::size_t j = 0; j < columns.size(); ++j) {
    sensitivityWrite(report, 6, static_cast<std::int64_t>(j) + 1, number_text::package_text(columns[j]), header);
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    checkCancellation();
    // Result [i][j] lands at row 7 + i, column 1 + j, counted from zero: [2][0] goes to row 9,
    // column 1.
    const std::int64_t row = 7 + static_cast<std::int64_t>(i);
    sensitivityWrite(report, row, 0,
                     command.second ? number_text::package_text((*command.secondValues)[i]) : std::string("'Result"),
                     header);
    for (std::size_t j = 0; j < columns.size(); ++j) {
      const WhatIfValue& value = rows[i][j];
      const std::int64_t col = static_cast<std::int64_t>(j) + 1;
      // The kind decides how a result is stored. Text gets an apostrophe, an error is written both
      // as input and as error code, and other values go in as their own text.
      if (value.kind == "text") {
        sensitivityWrite(report, row, col, "'" + value.value, plain);
      } else if (value.kind == "error") {
        sensitivityWrite(report, row, col, value.value, plain, value.value);
      } else {
        sensitivityWrite(report, row, col, value.value, plain);
      }
    }
  }

  // The sheet grows to hold every written cell: up to 1,000 value columns past the default 52.
  growSheetToCover(report, 6 + static_cast<std::int64_t>(rows.size()), static_cast<std::int64_t>(columns.size()));

  // Keeps the merged title lines between 4 and 9 columns wide, as column 0 is included: one value
  // column still merges up to column 3, and 12 merge only up to column 8.
  const std::int64_t mergeEnd = std::clamp<std::int64_t>(static_cast<std::int64_t>(columns.size()), 3, 8);
  std::vector<MergeRange> merges;
  for (std::int64_t row = 0; row < 5; ++row) merges.push_back(MergeRange{{row, 0}, {row, mergeEnd}});
  report.merges = std::move(merges);
  // Keys are zero-based indexes written as text, so "0" to "4" are the five merged title lines;
  // the width key "0" below is the label column.
  report.heights = IndexMap<double>{{"0", 32.0}, {"1", 40.0}, {"2", 40.0}, {"3", 40.0}, {"4", 52.0}};
  report.widths.edit()["0"] = 220.0;
  report.defaultColumnWidth = 136.0;

  proposed.sheets.push_back(std::move(report));
  // Counted after the report is back in, so its own cells are included. A refusal drops only the
  // local copy.
  if (proposed.storedCellCount() > kMaxStoredCells) return FileError(kSensitivityCellLimitSentence);
  return proposed;
}

}  // namespace tarnell
