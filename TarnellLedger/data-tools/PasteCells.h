#pragma once
// Turning a clipboard payload into the cells a paste writes into one sheet, with every limit
// and refusal of the paste. Changes nothing: the caller applies the result as one change.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/FileError.h"
#include "data-tools/ClipboardPayload.h"
#include "model/Address.h"
#include "model/Cell.h"
#include "model/Sheet.h"

namespace tarnell {

enum class PasteMode { cellsAndFormatting = 0, values = 1, formulasAndValues = 2, formatting = 3 };

inline constexpr const char* kPasteAreasBeforeFirst = "The copied areas would extend before the first row or column.";
inline constexpr const char* kPasteAreasOverlap = "Copied areas overlap with different contents.";
inline constexpr const char* kPasteTooManyCells = "Paste up to 100,000 cells.";
inline constexpr const char* kPasteOutsideLimits = "Paste up to 100,000 cells within the sheet\u2019s row and column limits.";
inline constexpr const char* kPasteNoValues = "Copy these cells again to paste their calculated values.";
inline constexpr const char* kPasteBlockedDestination =
    "The destination includes generated pivot results or a protected formula. No cells were pasted.";
inline constexpr const char* kPasteTextFormatting = "Copy cells in Tarnell to paste their formatting.";
// The clipboard holds something, but neither copied cells nor plain text (an HTML table alone).
inline constexpr const char* kPasteUnreadableClipboard =
    "Only cells copied in Tarnell or plain text can be pasted; copy the data as plain text and paste again.";
inline constexpr const char* kPasteCutSpecial =
    "Use ordinary Paste to complete a cut. Use Copy for Paste Special or transposing cells.";
inline constexpr const char* kPasteCutFiltered =
    "Paste a cut range into one unfiltered destination. Clear filters or use Copy for visible records.";
inline constexpr const char* kPasteCutOtherWorkbook =
    "Complete this cut in its original workbook. Use Copy to transfer cells between workbooks.";
inline constexpr const char* kPasteCutChanged =
    "The workbook changed after Cut. Cut the intended cells again before moving them.";
inline constexpr const char* kPasteCutIncomplete = "The pending cut range is incomplete. Cut it again.";

// A cell's source location for cells that come from another style world, or pasted with their
// formatting without one.
inline constexpr std::uint64_t kPastedSourceLocation = ~std::uint64_t{0};

// The input of a constant that holds a text a formula gave: the text, with an apostrophe only
// where it would otherwise read as a number, a truth value or a formula. An empty text is an
// empty cell, with no apostrophe that would give it a quote-prefixed format in the file.
std::string constantInputForText(std::string_view text);

// The dialog title of a mode, and the undo name of a paste in it.
const char* pasteModeTitle(PasteMode mode);
std::string pasteUndoName(PasteMode mode);

// Rebinds a payload from another document (or another style epoch of this one) to the
// destination's styles: fresh style boxes without the source package's format link, the
// all-ones source location, and foreign sparklines marked.
void adoptStyleNamespace(ClipboardCells& payload, const std::string& destinationNamespace);

struct PastedCells {
  std::map<Address, Cell> cells;
  std::int64_t lastRow = 0;
  std::int64_t lastColumn = 0;
};

// The cells a paste writes with the payload's origin landing at (row, column).
Outcome<PastedCells> pasteCopiedAreas(const ClipboardCells& payload, const Sheet& destination, std::int64_t row,
                                      std::int64_t column, PasteMode mode, bool transpose);
// The same for a payload read only once (text from another program): its inputs move into the
// pasted cells and each row is freed once placed, so the copied and the pasted cells are not
// held whole at the same time. The payload is spent whether or not the paste succeeds.
Outcome<PastedCells> pasteCopiedAreas(ClipboardCells&& payload, const Sheet& destination, std::int64_t row,
                                      std::int64_t column, PasteMode mode, bool transpose);

// Whether a pasted cell that the visible-cells rule would move from `from` to `to` belongs to an
// older program's array formula, which moving would split: the sentence then.
std::optional<FileError> pastedArraySplit(const Cell& pasted, const Address& from, const Address& to);

// The facts the completion of a cut is checked against, in the order they are checked.
struct CutPasteContext {
  PasteMode mode = PasteMode::cellsAndFormatting;
  bool transpose = false;
  bool filteredOrSeveralRanges = false;  // more ranges, visible-cells-only, filtered rows or filter
  std::string destinationNamespace;
  std::uint64_t editGeneration = 0;
};
// Nothing when the payload's cut may complete as a move, else the refusal.
std::optional<FileError> checkCutCompletion(const ClipboardCells& payload, const CutPasteContext& context);

// Plain text from another program as a payload landing at (row, column): tab-separated fields
// with double-quote quoting, each field a cell of default style whose input is the field. Reads
// at most the clipboard limit of bytes and stops splitting as soon as the block passes 100,000
// cells or the sheet's limits from the destination. Without `keepValues` the fields become the
// cells' inputs only (no `values` or `valueKinds`): enough for every paste but Values, at half
// the memory.
Outcome<ClipboardCells> plainTextPayload(std::string_view text, std::int64_t row, std::int64_t column,
                                         bool keepValues = true);

}  // namespace tarnell
