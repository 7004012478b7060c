#pragma once
// Statistics reports: a source range of a workbook snapshot is read through a private
// calculation, its numbers copied into a new worksheet, and the statistics laid out as live
// formulas over the copied cells. The report is a snapshot: later source edits do not change it.
// Descriptive statistics and the linear regression share the reading of ranges and cells, the
// report sheet's styles and heading, and the adding of the sheet to the workbook.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "analysis/WhatIf.h"
#include "base/FileError.h"
#include "model/Address.h"
#include "model/Cell.h"
#include "model/CellStyle.h"
#include "model/Workbook.h"

namespace tarnell {

class FormulaEngine;

inline constexpr const char* kDescriptiveStatisticsTitle = "Descriptive Statistics";
inline constexpr const char* kLinearRegressionTitle = "Linear Regression";
inline constexpr const char* kReportRangeSentence = kAnalysisRangeSentence;
inline constexpr const char* kReportSourceSentence = "Choose an available source with up to 50,000 cells and 20 columns.";
inline constexpr const char* kReportStoredCellsSentence =
    "This report would exceed the current stored-cell limit. Choose fewer observations or a smaller workbook.";
inline constexpr const char* kReportHeaderRowSentence = "Choose observations below the header row.";
inline constexpr const char* kRegressionShapeSentence =
    "Choose one response column and 1\u201320 predictor columns with the same number of rows.";
inline constexpr const char* kRegressionObservationsSentence =
    "Regression needs more complete observations than fitted parameters, with up to 50,000 copied input/result "
    "cells.";

// A rectangle of one sheet named in a report's dialog.
struct StatisticalInput {
  std::string sheetID;
  MergeRange range;
  friend bool operator==(const StatisticalInput&, const StatisticalInput&) = default;
};

// A range as typed into an analysis dialog, on an editable sheet, of at most 50,000 rows,
// 20 columns and 50,000 cells.
Outcome<StatisticalInput> resolveAnalysisRange(std::string_view text, const std::string& currentSheetID,
                                               const Workbook& workbook);

// The source sheet of an input, checked again against the snapshot the report works on.
Outcome<const Sheet*> resolveStatisticalSource(const StatisticalInput& input, const Workbook& workbook);

// A source cell's calculated value as an observation: a finite number, nothing for a blank,
// text or truth value, or the sentence of an error value or an infinite number.
struct Nonnumeric {};
using Observation = std::variant<double, Nonnumeric, FileError>;
Observation numericObservation(const Value& value, const Sheet& sheet, std::int64_t row, std::int64_t col);

// The rows of a sheet hidden by hand or by a filter.
std::vector<std::int64_t> reportExcludedRows(const Sheet& sheet);

// The style of a report's heading cells (white bold text on green) or of its other cells (the
// default style). Neither names a font: report cells show the workbook's default font, as new
// cells do, so a report never asks for a font the desktop lacks.
CellStyle reportCellStyle(bool header);

// The report under construction: a default new sheet with the two styles of report cells. It
// remembers the last row and column written, so the sheet grows to hold every cell.
class ReportSheet {
 public:
  ReportSheet();
  Sheet& sheet() { return sheet_; }
  const CellStyle& header() const { return header_; }
  const CellStyle& normal() const { return normal_; }
  // "'" + text, "=" + formula, or the number in shortest round-trip form (3 becomes 3.0).
  void text(std::int64_t row, std::int64_t col, std::string_view text, const CellStyle& style);
  void formula(std::int64_t row, std::int64_t col, std::string_view formula, const CellStyle& style);
  void number(std::int64_t row, std::int64_t col, double number, const CellStyle& style);
  // Five heading lines in A1:A5, merged to column max(D, min(columns, 8)), with their heights;
  // column A 220 wide and the other columns 180.
  void heading(const std::vector<std::string>& lines, std::int64_t columns);
  // The sheet with its row and column counts grown to cover every written cell.
  Sheet finished() &&;

 private:
  void put(std::int64_t row, std::int64_t col, std::string input, const CellStyle& style);
  Sheet sheet_;
  CellStyle header_;
  CellStyle normal_;
  std::int64_t lastRow_ = 0;
  std::int64_t lastColumn_ = 0;
};

// Grows a sheet's row and column counts to cover a cell, within 100,000 rows and 16,384
// columns.
void growSheetToCover(Sheet& sheet, std::int64_t lastRow, std::int64_t lastColumn);

// The workbook with the report appended as "<base> n" (the first free n), after the checks of
// adding a sheet; the stored-cell limit checked over the whole result.
Outcome<Workbook> addReportWorksheet(Sheet report, const std::string& baseName, const Workbook& workbook);

// One calculation of a snapshot on the calling thread; the sentence when it gives no result.
Outcome<bool> calculatePrivately(FormulaEngine& engine);

Outcome<Workbook> buildDescriptiveStatisticsReport(const StatisticalInput& input, bool firstRowLabels,
                                                   bool visibleOnly, const Workbook& workbook);

Outcome<Workbook> buildRegressionReport(const StatisticalInput& response, const StatisticalInput& predictors,
                                        bool firstRowLabels, bool visibleOnly, bool fitIntercept,
                                        const Workbook& workbook);

}  // namespace tarnell
