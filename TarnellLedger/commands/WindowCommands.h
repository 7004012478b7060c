#pragma once
// Window commands as values: each reads the current workbook and the window's selection and
// proposes a cell batch, a workbook, or a refusal sentence. The window's command runner
// finishes open edits, runs one of these and hands the result to the document's commit.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "commands/CellChanges.h"
#include "commands/SelectedCells.h"
#include "model/Address.h"
#include "model/FreezeRequest.h"
#include "model/Queries.h"  // effectiveFrozenRows, effectiveFrozenColumns
#include "model/Workbook.h"

namespace tarnell {

// --- AutoSum ---------------------------------------------------------------------------
inline constexpr const char* kAutoSumOccupiedMessage = "Select an empty cell below or to the right of the numbers to total.";
inline constexpr const char* kAutoSumNoNumbersMessage =
    "AutoSum needs consecutive numbers immediately above or to the left of this cell.";
// Whether the calculated value at (row, col) of the sheet is a number.
using NumberTest = std::function<bool(std::int64_t row, std::int64_t col)>;
// The SUM formula for the active cell: over the run of numbers directly above it, else
// directly to its left ("=SUM(C2:C9)").
std::variant<std::string, Refusal> autoSumFormula(const Sheet& sheet, const Address& active, const NumberTest& isNumber);

// --- Style controls --------------------------------------------------------------------
// The presets of the number-format and fill pop-ups, by item index.
inline constexpr std::string_view kFormatPresets[] = {"general", "number", "currency", "percent", "date"};
inline constexpr std::string_view kFillPresets[] = {"none", "mint", "teal", "yellow", "blue", "rose"};
// The pop-up index showing a style's value (0 for any value not listed).
int formatPresetIndex(std::string_view format);
int fillPresetIndex(std::string_view fill);

// The selected cells of the sheet restyled by `change`, each rich-text run following the
// change (see applyStyleControlChange).
CellChangeBatch restyledCells(const Sheet& sheet, const std::vector<Address>& addresses,
                              const std::function<void(CellStyle&)>& change, const std::string& actionName);

// A rich-text run after its cell's style went from `oldStyle` to `newStyle`: each character
// attribute (font family, size, bold, italic, underline, text colour) takes the cell's new
// value when forced, when the cell's value changed, or when the action is that attribute's
// own command; otherwise the run keeps its own.
RichRun applyStyleControlChange(const RichRun& run, bool force, const CellStyle& oldStyle,
                                const CellStyle& newStyle, const std::string& actionName);

// --- Frozen panes ----------------------------------------------------------------------
inline constexpr const char* kFreezeScrollMessage = "Keep at least one scrolling row and column.";
inline constexpr const char* kFreezeLimitMessage = "Freeze up to 1,000 rows and 100 columns.";
inline constexpr const char* kFreezeMergeMessage =
    "The freeze boundary crosses a merged cell. Unmerge it or choose another boundary.";
std::int64_t effectiveFrozenRows(const Sheet& sheet);
std::int64_t effectiveFrozenColumns(const Sheet& sheet);
// Freeze First Row: the first row frozen, or none when exactly one row is frozen; frozen
// columns stay.
FreezeRequest toggleFirstRowRequest(const Sheet& sheet);
// The workbook with the sheet's panes frozen as requested, or the refusal. The displayed
// counts are the grid's rows and columns (at least the sheet's).
std::variant<Workbook, Refusal> freezePanes(const Workbook& book, const std::string& sheetID, FreezeRequest request,
                                            std::int64_t displayedRows, std::int64_t displayedColumns);

}  // namespace tarnell
