#pragma once
// Small operations on sheets and workbooks that commands, renderers and writers share: range
// texts, the read-only sheet guard, the reset of stale array formulas, active filters, the
// sheet a window opens on, and the fonts a workbook names that this computer lacks.
// (Sheet::cellAt, Sheet::setCell, Sheet::usedBounds and filterExcludedRows live with the model
// and the calculation request.)
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/Sheet.h"
#include "model/Workbook.h"

namespace tarnell {

// The rectangle of two corners given in any order: "C3" for one cell, else "A1:C4".
std::string normalizedRangeText(std::int64_t row1, std::int64_t col1, std::int64_t row2, std::int64_t col2);
// Both corners as given, joined by a colon, even for one cell ("B2:B2").
std::string rangeText(std::int64_t firstRow, std::int64_t firstCol, std::int64_t lastRow, std::int64_t lastCol);

// The first sheet of `sheets` loaded read-only that `proposed` lacks or changes; null when none.
const Sheet* changedReadOnlySheet(const std::vector<Sheet>& sheets, const Workbook& proposed);

// Drops array formulas whose anchor cell is gone or no longer an array: their members lose the
// array's cached results and membership, and the anchors leave the sheet's array list.
void resetArrayFormulaCells(Workbook& book);

// A record filter or a table filter with a column condition or criteria it cannot model.
bool hasActiveFilter(const Sheet& sheet);

enum class FillDirection { down, up, right, left };
std::string_view fillDirectionRawValue(FillDirection direction);
std::optional<FillDirection> fillDirectionFromRawValue(std::string_view raw);
// Down and right fill forward.
bool isForward(FillDirection direction);

// The sheet a new window shows: the first sheet not hidden, else the first sheet. Empty for
// a workbook without sheets.
std::string firstVisibleSheetID(const Workbook& book);
// Each coordinate clamped to the sheet's rows and columns (0 for an empty dimension).
std::pair<std::int64_t, std::int64_t> clampToSheet(const Sheet& sheet, std::int64_t row, std::int64_t col);

// The font names of cell styles and rich-text runs that `isAvailable` refuses, each once,
// sorted by plain text comparison.
std::vector<std::string> missingWorkbookFonts(const Workbook& book,
                                              const std::function<bool(const std::string&)>& isAvailable);
// Whether `after` holds exactly the font names of `before`'s cells, judged from the cells that
// differ alone (storage the two share is not read): true when each differing cell keeps its
// very style and neither side has rich text, or the only side with a cell names no font. The
// missing-font check of an edit that only typed into cells then stands.
bool cellFontsUnchanged(const Workbook& before, const Workbook& after);

// Every stored cell that differs between the two workbooks (sheets matched by id), and every
// cell of a sheet only `after` has; a sheet only `before` has is not looked at. Storage the two
// share is not read, so an edited copy costs its edited tiles only.
std::vector<CellKey> storedCellChanges(const Workbook& before, const Workbook& after);

}  // namespace tarnell
