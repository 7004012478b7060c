#pragma once
// The rules of one typed cell edit, as functions on values: which cells refuse to open an
// editor, what a commit of typed text stores (or which sentence refuses it), and the limit on
// text pasted into an open editor. The window applies what these decide.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "calculation/CalculationResults.h"
#include "commands/CellChanges.h"
#include "model/Address.h"
#include "model/Cell.h"
#include "model/CellTextLimit.h"
#include "model/Workbook.h"

namespace tarnell {

inline constexpr const char* kArrayEditBeginMessage =
    "Edit a dynamic array through its top-left formula cell. Shared and legacy array contents remain protected.";
inline constexpr const char* kArrayCommitMessage =
    "This is a protected shared, array, or spill cell. Edit a dynamic array through its top-left formula cell.";
inline constexpr const char* kMissingSheetDraftMessage = "The edited worksheet is missing. Your draft has been kept.";
inline constexpr const char* kCellTextLimitMessage = kCellTextLimitSentence;
inline constexpr const char* kPasteTooLongMessage =
    "The pasted text was not inserted because a cell is limited to 32,767 characters.";

// The sentence that keeps an editor from opening on the cell, or none: a locked cell of a
// protected sheet, pivot output, a legacy array formula's cell, a legacy array's result other
// than its anchor. Checked in that order. A dynamic array's results open as empty cells do.
std::optional<std::string> cellEditOpeningRefusal(const Sheet& sheet, Address cell, const CalculationSnapshot* snapshot);

// What a commit of typed text stores.
struct CellCommitPlan {
  std::string sheetID;
  Address address;
  Cell cell;               // the whole new cell
  bool unchanged = false;  // the cell already holds the text: nothing to store, and no undo step
};

// Decides a commit of `text` into `address` of the sheet with `sheetID`, in this order: the
// sheet exists; a formula loses the white space after its end and, lacking only closing
// parentheses there, gets them (formulaEntryToStore, editing/ClosingParentheses.h); the text differs from the stored input (or the draft's runs
// differ), is UTF-8 and within the cell's 32,767 characters, and what it reads as differs too (a number with its implied format,
// editing/TypedEntry.h; a formula in a cell shown in General with the format it implies,
// editing/ImpliedFormulaFormat.h); the entry checks, on what the text reads as; pivot output; protection;
// legacy array formulas and their results (a value typed over a dynamic array's result is
// stored, and the formula shows #SPILL!). `draftRuns` are the editor's own character styles,
// when changed.
std::variant<CellCommitPlan, Refusal> planCellCommit(const Workbook& book, const CalculationSnapshot* snapshot,
                                                     const std::string& sheetID, Address address,
                                                     const std::string& text,
                                                     const std::optional<std::vector<RichRun>>& draftRuns = std::nullopt);

// The rich-text runs a committed text keeps: none for a formula, a number or TRUE/FALSE; for
// other text the stored runs when they still spell the text (without a leading apostrophe).
std::optional<std::vector<RichRun>> committedRuns(const std::string& text, const Cell& stored);

// Whether a commit took: the sheet is there and its cell holds the text and runs asked for.
bool commitLanded(const Workbook& book, const std::string& sheetID, Address address, const std::string& text,
                  const std::optional<std::vector<RichRun>>& runs);

// The sentence refusing a paste into an editor holding `currentUnits` UTF-16 units (its text,
// without the apostrophe of a literal), of which the selection covers `selectedUnits`, when the
// result would pass the cell limit; none otherwise.
std::optional<std::string> editorPasteRefusal(std::size_t currentUnits, std::size_t selectedUnits,
                                              std::size_t pastedUnits);

// Which way the active cell moves after the editor's keys commit.
enum class CommitMove { none, down, up, right, left };
// Return moves down, Shift+Return up, Tab right, Shift+Tab left; other keys stay.
CommitMove commitMoveForKey(bool isReturn, bool isTab, bool shift);

}  // namespace tarnell
