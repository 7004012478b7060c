#pragma once
// Subtotal rows on the worksheet itself: Add Subtotals inserts, after every run of equal values
// in a grouping column, a whole row with a label and SUBTOTAL formulas over the run (and a grand
// total row), and gives the records outline levels; Remove Subtotals deletes those rows again.
// Functions on a copy of the workbook: the result or the sentence that refuses it.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/FileError.h"
#include "model/Address.h"
#include "model/Workbook.h"

namespace tarnell {

inline constexpr const char* kSubtotalSingleRow = "Select a header and data rows before adding subtotals.";
inline constexpr const char* kSubtotalValueColumnText = "Enter value-column letters separated by commas, such as B, C.";
inline constexpr const char* kSubtotalSheetMissing = "The subtotal worksheet is unavailable.";
inline constexpr const char* kSubtotalBadRange =
    "Choose a header and data range, one grouping column, and at least one different value column, up to 100,000 "
    "cells.";
inline constexpr const char* kSubtotalFiltered =
    "Clear filters and convert this table to a normal range before adding worksheet subtotals.";
inline constexpr const char* kSubtotalAlreadyThere =
    "This range already contains SUBTOTAL formulas. Remove its subtotal rows before adding another set.";
inline constexpr const char* kSubtotalTooManyGroups =
    "This subtotal operation supports up to 250 groups within the worksheet limits. Choose fewer groups or a smaller "
    "range.";
inline constexpr const char* kSubtotalRecordLevels = "These rows already have too many nested outline levels for subtotals.";
inline constexpr const char* kSubtotalSummaryLevels = "The subtotal outline would exceed seven levels.";
inline constexpr const char* kSubtotalNoneSelected = "Select the data and its SUBTOTAL rows first.";
inline constexpr const char* kSubtotalRemoveFiltered = "Clear filters before removing subtotal rows.";
inline constexpr const char* kSubtotalRemoveCount = "Select a range containing up to 251 subtotal rows.";
inline constexpr const char* kSubtotalRowHoldsMore =
    "A subtotal row contains other data, notes or links outside the selection. Expand the selection and review it "
    "before removing complete worksheet rows.";

inline constexpr std::size_t kSubtotalMaxGroups = 250;
inline constexpr std::size_t kSubtotalMaxRemovedRows = 251;

// The function numbers of the SUBTOTAL worksheet function the command offers.
enum class SubtotalFunction { average = 1, count = 2, counta = 3, maximum = 4, minimum = 5, sum = 9 };

struct SubtotalFunctionTitle {
  SubtotalFunction function;
  const char* title;
};
// The six functions in menu order with their titles ("Average" … "Sum").
inline constexpr std::array<SubtotalFunctionTitle, 6> kSubtotalFunctions{{
    {SubtotalFunction::average, "Average"},
    {SubtotalFunction::count, "Count numbers"},
    {SubtotalFunction::counta, "Count nonblank"},
    {SubtotalFunction::maximum, "Maximum"},
    {SubtotalFunction::minimum, "Minimum"},
    {SubtotalFunction::sum, "Sum"},
}};
std::string subtotalFunctionTitle(SubtotalFunction function);
std::optional<SubtotalFunction> subtotalFunctionFromTitle(std::string_view title);

struct SubtotalOptions {
  MergeRange range;  // first row: the header; the rows below: the records
  std::int64_t groupColumn = 0;
  std::set<std::int64_t> valueColumns;
  SubtotalFunction function = SubtotalFunction::sum;
  bool sortGroups = true;
  bool grandTotal = true;
  bool ignoreHidden = false;
};

// A run of equal group values: its first and last record rows (before any insertion) and label.
struct SubtotalGroup {
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::string label;
  friend bool operator==(const SubtotalGroup&, const SubtotalGroup&) = default;
};

// The input, in upper case without spaces, begins with "=SUBTOTAL(".
bool isSubtotalFormula(std::string_view input);

// The value columns typed into the form: pieces cut at commas, semicolons and white space,
// each read as column letters ("$" ignored, any case); the sentence for a piece that is none.
Outcome<std::set<std::int64_t>> readSubtotalValueColumns(std::string_view text);

// Inserts the subtotal rows into sheet `sheetID` (sorting the records first when asked).
Outcome<Workbook> insertSubtotals(const SubtotalOptions& options, const std::string& sheetID, const Workbook& book);

// The rows of the rectangle holding a SUBTOTAL formula, ascending, each once.
std::vector<std::int64_t> subtotalRowsInRange(const MergeRange& range, const Sheet& sheet);
// Of those, the rows Remove Subtotals deletes: every non-empty cell of the row inside the
// rectangle is a SUBTOTAL formula or a text label, so a record where someone typed a SUBTOTAL
// beside their numbers stays.
std::vector<std::int64_t> removableSubtotalRows(const MergeRange& range, const Sheet& sheet);

// Deletes the removable subtotal rows of the rectangle and clears the row outline levels of
// what is left of it.
Outcome<Workbook> removeSubtotalRows(const MergeRange& range, const std::string& sheetID, const Workbook& book);

// The confirmation of Remove Subtotals for `count` rows of the rectangle.
std::string removeSubtotalsQuestion(std::size_t count);
std::string removeSubtotalsInformation(const MergeRange& range);

}  // namespace tarnell

namespace tarnell {

// The form's first guess at the value columns: the letters of every column after the first
// whose value in the first record row reads as a number (numbers, numeric text, truth values
// and blanks), joined by ", ".
std::string defaultSubtotalValueColumns(const MergeRange& range,
                                        const std::function<Value(std::int64_t row, std::int64_t col)>& value);
// The item of the grouping menu for a column: "B · Region" (letters, middle dot, header text).
std::string subtotalGroupItem(std::int64_t column, const Value& header);

}  // namespace tarnell
