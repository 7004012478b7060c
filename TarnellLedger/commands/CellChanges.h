#pragma once
// The gate every batch of new cells for one sheet passes: generated and protected content is
// not overwritten, validated cells keep their rules, and the accepted cells are written into
// a copy of the workbook whose sheet grows to hold them. Also the check of one typed entry.
// Pure functions of their arguments; the document commits what they propose.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "calculation/CalculationResults.h"
#include "model/Address.h"
#include "model/Cell.h"
#include "model/Workbook.h"

namespace tarnell {

// Whether the cell is what an empty place there already shows (blank, in the style it inherits):
// storing it would change nothing but the count of stored cells, so the gates store nothing.
bool cellLeavesPlaceAsItLooks(const Sheet& sheet, const Address& at, const Cell& cell);

// What refuses a change that would store more cells than a workbook may hold.
inline constexpr const char* kStoredCellLimitSentence = "The result exceeds the 200,000 stored-cell limit.";

// Whole new cells for addresses of one sheet, each address once.
using CellChangeBatch = std::vector<std::pair<Address, Cell>>;

// A refusal: the one sentence shown to the user.
struct Refusal {
  std::string message;
  friend bool operator==(const Refusal&, const Refusal&) = default;
};

// The batch written into a copy of the workbook, and the cells it names.
struct PreparedChange {
  Workbook book;
  std::vector<CellKey> changedCells;
  bool unchanged = false;  // the copy equals the workbook: nothing to commit
};

// A validation rule's verdict on a candidate cell: true accepts, false rejects, none is
// undecided (an undecided answer passes). Rule evaluation arrives with data validation; the
// judge installed until then has no objection to any value.
using ValidationJudge = std::function<std::optional<bool>(const ValidationRule& rule, const Cell& candidate,
                                                          const Workbook& book, const Sheet& sheet,
                                                          const CalculationSnapshot* snapshot)>;
ValidationJudge setValidationJudge(ValidationJudge judge);

// A validation rule as the checks read it.
struct ValidationCheck {
  std::vector<MergeRange> ranges;
  bool enforce = false;
  std::string message;
};
ValidationCheck validationCheck(const ValidationRule& rule);

// What a batch says of its cells' formula kinds. Most edits give a cell new input, which loses
// the kind the cell had (a typed formula is calculated as typed). A paste gives each cell its
// kind itself: a formula keeps the kind it was copied with, and a whole array of an older
// program lands as such an array.
enum class BatchFormulaKinds { clearedOnNewInput, asGiven };

// Whether a batch's new inputs are held to the validation rules of their cells. A rule governs
// what is entered (typed, filled, replaced); a paste brings its cells as they are, as other
// spreadsheets paste them, with their own rules where the paste carries them.
enum class BatchValidation { checked, unchecked };

// Checks the batch (pivot output, protected formula cells, table headers, validation, in
// that order) and writes it. `annotations`, when given, is a sheet whose notes, hyperlinks,
// sparklines, merged ranges and conditional and validation rules the target sheet takes over
// (a paste carries them with its cells).
std::variant<PreparedChange, Refusal> prepareCellChanges(
    const Workbook& book, const CalculationSnapshot* snapshot, const std::string& sheetID, const CellChangeBatch& batch,
    const std::optional<Sheet>& annotations = std::nullopt,
    BatchFormulaKinds kinds = BatchFormulaKinds::clearedOnNewInput,
    BatchValidation validation = BatchValidation::checked);

// The message that refuses one typed entry for (row, col) of the sheet, or none.
std::optional<std::string> validateCellEntry(const Sheet& sheet, const std::string& text, std::int64_t row,
                                             std::int64_t col, const Workbook& book,
                                             const CalculationSnapshot* snapshot);

// The sentence that refuses new content in the cell: the locked-cell sentence on a protected
// sheet, else `blocked` for a cell that takes no input for another reason (pivot output, a
// legacy array, a spill member; isCellInputBlocked); none when the cell takes input.
std::optional<std::string> cellInputRefusal(const Sheet& sheet, std::int64_t row, std::int64_t col,
                                            std::string_view blocked);

// "The value in C7 does not meet this cell’s validation rule."
std::string validationRejectionMessage(std::int64_t row, std::int64_t col);

inline constexpr const char* kPivotOutputMessage =
    "Pivot results are generated from source cells. Edit the source data, or use Pivot Table controls to change "
    "fields and refresh. Cell formatting can still be changed.";
inline constexpr const char* kProtectedFormulaMessage =
    "This cell belongs to a protected shared, array, or spilled formula. Edit a dynamic array through its "
    "top-left formula cell.";
inline constexpr const char* kTableHeaderBatchMessage =
    "Table headers define structured references. Keep their names while editing data, or convert the table to a "
    "range first.";
inline constexpr const char* kTableHeaderEntryMessage =
    "Table headers define structured references. Keep their names while editing data.";
inline constexpr const char* kValidatedFormulaMessage =
    "Enter a literal value in this validated cell, or remove its validation first.";

}  // namespace tarnell
