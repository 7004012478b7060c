#pragma once
// Notes, hyperlinks and sparklines travel with copied cells. A copy records them by their
// position in the copied grid; an ordinary paste removes those of the destination cells
// (cutting hyperlinks around them) and places the copied ones at their new cells. Every
// operation works on copies and gives a new sheet, or one sentence and nothing changed.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/FileError.h"
#include "data-tools/ClipboardPayload.h"
#include "data-tools/PasteCells.h"
#include "model/Address.h"
#include "model/Sheet.h"
#include "model/Workbook.h"

namespace tarnell {

// The refusal of a paste whose copied cells hold a note, link or thread kept only as the file
// stored it: `what` names it and its cell ("the threaded comment in Sheet1!B4").
std::string pasteUncarriedAnnotationSentence(std::string_view what);
inline constexpr const char* kPasteCopiedUnsupportedNotes =
    "The copied worksheet contains unsupported notes or discussion definitions. Paste Values or Formatting to "
    "retain the original definitions.";
inline constexpr const char* kPasteDestinationUnsupportedAnnotations =
    "This destination contains unsupported notes or links. Paste Values to preserve their original definitions.";
inline constexpr const char* kPasteHyperlinkSplitLimit =
    "This paste would split too many hyperlink ranges. No content was changed.";
inline constexpr const char* kPasteForeignSparklines =
    "Copying sparklines between workbooks needs linked source data. Paste Values or Formatting, or recreate the "
    "sparkline against data in this workbook.";
inline constexpr const char* kPasteDestinationUnsupportedSparklines =
    "Unsupported sparkline groups remain preserved. Paste Values or Formatting to keep their definitions.";
inline constexpr const char* kPasteUnsafeSparkline = "The copied sparkline definition cannot be pasted safely.";
inline constexpr const char* kPasteSparklinesMismatch = "The copied sparklines do not match the pasted cells.";
inline constexpr const char* kPasteSparklineLimits = "The paste would exceed this worksheet\u2019s sparkline limits.";
inline constexpr const char* kPasteAnnotationsMismatch = "The copied annotations do not match the pasted cells.";
inline constexpr const char* kPasteAnnotationLimits = "The paste would exceed this worksheet\u2019s annotation limits.";

// The cells a paste wrote, and where the visible-cells rule moved a cell from its place in
// the contiguous block (empty when it moved none).
using PastedAddressSet = std::unordered_set<Address, AddressHash>;
using PastedAddressMap = std::unordered_map<Address, Address, AddressHash>;

// What a copy of one area carries besides its cells: one annotation (`row`, `column`, `note`,
// `hyperlink`) per copied cell that has a note or lies in a hyperlink, and one sparkline
// (`row`, `column`, `group` reduced to that one line) per copied cell that shows one; each
// absent when there are none. Positions are indexes into the copied rows and columns.
struct CopiedCellObjects {
  std::optional<nlohmann::json> annotations;
  std::optional<nlohmann::json> sparklines;
};
CopiedCellObjects copiedCellObjects(const Sheet& sheet, const std::vector<std::int64_t>& rows,
                                    const std::vector<std::int64_t>& columns);

// What the copied cells hold of the notes, threads and links that the sheet keeps only as its
// file stored them (`unmodeledNotes`, `unmodeledHyperlinks`), which a paste cannot carry: the
// first in row order, named with its cell ("the threaded comment in Sheet1!B4"); an empty
// text when the file cannot be read to tell; nothing when the cells hold none. Shapes of the
// legacy drawing that are no notes (controls, embedded objects) belong to no cell.
std::optional<std::string> uncarriedCellObject(const Workbook& book, const Sheet& sheet,
                                               const std::vector<std::int64_t>& rows,
                                               const std::vector<std::int64_t>& columns);

// The sheet without the notes of `cells`, its hyperlinks cut around them (the pieces that
// remain keep the link's fields; the first keeps its id).
Outcome<Sheet> clearCellAnnotations(const Sheet& sheet, const PastedAddressSet& cells);
// The sheet without the sparklines shown in `cells` (groups left empty go).
Outcome<Sheet> clearCellSparklines(const Sheet& sheet, const PastedAddressSet& cells);

// The copied sparklines placed at their new cells, in new groups made by this paste, their data
// and date ranges moved with them.
Outcome<Sheet> pasteSparklines(const ClipboardCells& payload, const Sheet& sheet, std::int64_t row,
                               std::int64_t column, const PastedAddressSet& pasted, bool transpose,
                               const PastedAddressMap& moved);

// After the pasted cells are known: an ordinary paste clears the destination's notes, links and
// sparklines and places the copied ones; other modes leave them as they are.
Outcome<Sheet> pasteAnnotations(const ClipboardCells& payload, const Sheet& sheet, std::int64_t row,
                                std::int64_t column, const PastedAddressSet& pasted, PasteMode mode, bool transpose,
                                const PastedAddressMap& moved);

inline constexpr const char* kReorderAnnotationsLimit = "Reorder annotations with up to 100,000 cells.";
inline constexpr const char* kReorderUnsupportedSparklines =
    "Unsupported sparkline references prevent safely reordering these records.";
inline constexpr const char* kReorderHyperlinkSplitLimit = "This operation would split too many hyperlink ranges.";

// Records moved by a data tool take their notes, links and sparklines along. `mapping` sends a
// record's old row to its new row (0-based) over columns `firstColumn` to `lastColumn`; `rows`
// lists every row the tool rewrote (the mapping's rows when absent): objects of a rewritten row
// without a new row go. The result's notes, hyperlinks and sparklines are the rearranged lists
// for the sheet that holds the moved cells.
Outcome<Sheet> reorderAnnotations(const std::map<std::int64_t, std::int64_t>& mapping, std::int64_t firstColumn,
                                  std::int64_t lastColumn, const Sheet& sheet,
                                  const std::optional<std::vector<std::int64_t>>& rows = std::nullopt);
// `moved`, a workbook whose sheet `sheetID` holds records a tool moved from `original`, with
// that sheet's notes, hyperlinks and sparklines rearranged by `reorderAnnotations` from the
// sheet as it was; then checked against the protection of `original`. The sentence of either
// step otherwise.
Outcome<Workbook> withReorderedAnnotations(Workbook moved, const std::string& sheetID, const Workbook& original,
                                           const std::map<std::int64_t, std::int64_t>& mapping,
                                           std::int64_t firstColumn, std::int64_t lastColumn,
                                           const std::optional<std::vector<std::int64_t>>& rows = std::nullopt);
// Whether the sheet holds notes, links or sparklines (modelled or kept) that a move of records
// must rearrange.
bool sheetHasCellObjects(const Sheet& sheet);
// The sparkline groups after such a move (none when no line remains).
Outcome<std::optional<std::vector<SparklineGroup>>> reorderSparklines(
    const std::map<std::int64_t, std::int64_t>& mapping, std::int64_t firstColumn, std::int64_t lastColumn,
    const Sheet& sheet, const std::optional<std::vector<std::int64_t>>& rows = std::nullopt);

}  // namespace tarnell
