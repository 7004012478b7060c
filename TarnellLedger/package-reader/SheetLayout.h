#pragma once
// The geometry and view settings of an imported sheet: view flags, format defaults, columns,
// row attributes, merged ranges, frozen panes and the row and column counts. Sizes become
// grid units (points x 4/3 for heights, 7 x characters + 5 for widths); indexes are 0-based.
// Nothing here fails: unreadable values fall back, out-of-range rows and columns are skipped.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "model/Sheet.h"
#include "package-reader/ImportState.h"

namespace tarnell {

inline constexpr double kMaxImportedSize = 2'000;

// A decimal integer with an optional sign and nothing else, within 64 bits.
std::optional<std::int64_t> readIntegerText(std::string_view text);
// "1" or "true".
bool isTrueFlag(const char* text);

// rightToLeft, showGridLines, defaultRowHeight and defaultColumnWidth.
void readViewFlagsAndFormat(pugi::xml_node root, Sheet& sheet);

// Widths, hidden columns and column styles of the first `cols`, and the column style index of
// each column into `columnStyleIndexes` (16,384 entries, -1 for none). Later `col` elements
// win where they overlap; the work is proportional to the elements and the columns of the
// sheet, not to their product, and a column is listed as hidden once.
void readColumnLayout(pugi::xml_node root, Sheet& sheet, std::size_t styleCount,
                      const std::vector<CellStyle>& styles, std::vector<std::int32_t>& columnStyleIndexes);

// Style, height and hidden flag of one row from its `s`, `ht` and `hidden` values (null when
// absent), numbered 1-based (rows outside 1 to 100,000 set nothing).
// A row's outline level (0 to 7) and collapsed marker; rows at level 0 without a marker get no
// entry, nor rows whose level is a well-formed number outside 0 to 7 (a malformed one reads as 0).
void applyRowOutline(const char* level, const char* collapsed, std::int64_t rowNumber, Sheet& sheet);
void applyRowAttributes(const char* style, const char* height, const char* hidden, std::int64_t rowNumber, Sheet& sheet,
                        const std::vector<CellStyle>& styles);

// Where summary rows sit (`summaryBelow` of sheetPr/outlinePr: "0" or "false" in any case give
// false, any other text true, none nil) and the outline levels of the columns of the first
// `cols`, read as the rows' are; later `col` elements win where they overlap.
void readOutlineProperties(pugi::xml_node root, Sheet& sheet);

// Merged ranges of the first `mergeCells` (nil without one), then frozen panes.
void readMergesAndPanes(pugi::xml_node root, Sheet& sheet);

// rowCount and columnCount from the used extent and the frozen panes.
void applyUsedExtent(Sheet& sheet);

}  // namespace tarnell
