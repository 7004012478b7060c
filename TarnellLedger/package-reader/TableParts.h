#pragma once
// The tables of a worksheet: each `tablePart` of the worksheet names, through the worksheet's
// relationships, a table part that becomes one SpreadsheetTable.
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "base/FileError.h"
#include "model/FeatureTypes.h"
#include "package-reader/ColorParsing.h"
#include "package/ExcelArchive.h"

namespace tarnell {

inline constexpr const char* kTableRelationshipMissingMessage = "A table relationship is missing.";
inline constexpr const char* kTableRangeMessage = "A table range exceeds supported coordinates.";

// One table part as a table: `tablePart` is the worksheet's element, `relationships` the root
// of the worksheet's relationships part, `sheetPath` the worksheet's package path, `styles` the
// root of the styles part (null without one). Fails with one of the sentences above, or with
// the archive's or XML parser's error for the part itself.
Outcome<SpreadsheetTable> readTablePart(pugi::xml_node tablePart, pugi::xml_node relationships,
                                        std::string_view sheetPath, ExcelArchive& archive, pugi::xml_node styles,
                                        const ThemePalette& palette);

// The tables of a worksheet, in the order of its `tablePart` elements. Without any, the
// relationships part is not read; the first failure fails the whole call.
Outcome<std::vector<SpreadsheetTable>> readTableParts(ExcelArchive& archive, std::string_view sheetPath,
                                                      pugi::xml_node worksheet, pugi::xml_node styles,
                                                      const ThemePalette& palette);

// True when a table's style is neither empty, nor built in, nor resolved to paints: its
// shading is not shown.
bool tableStyleIsUnpreviewed(const SpreadsheetTable& table);

}  // namespace tarnell
