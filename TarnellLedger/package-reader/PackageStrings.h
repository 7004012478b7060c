#pragma once
// Two package-wide steps of an import: the content-type check that refuses macro-enabled
// packages before anything else is read, and the shared string table that cells of type "s"
// point into, with the reading of one string item (shared or inline) into text and runs.
#include <optional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "base/FileError.h"
#include "model/Cell.h"
#include "model/CellStyle.h"
#include "package-reader/ColorParsing.h"
#include "package/XmlDocument.h"

namespace tarnell {

class ExcelArchive;

inline constexpr const char* kContentTypesPartPath = "[Content_Types].xml";
inline constexpr const char* kSharedStringsPartPath = "xl/sharedStrings.xml";
inline constexpr const char* kMacroEnabledMessage =
    "Macro-enabled workbooks are outside Tarnell\u2019s supported format. Use a macro-free .xlsx copy.";

// True when some `Override` declares a macro-enabled or VBA project content type (any case).
bool hasMacroContentType(const std::vector<pugi::xml_node>& overrides);
// True when some part path ends with "/vbaproject.bin" (any case).
bool hasVBAProjectPart(const std::vector<std::string>& names);

// Reads the required content types part and refuses a macro-enabled package.
Outcome<void> checkContentTypes(ExcelArchive& archive);

// The `si` items of the shared strings part, kept as parsed elements (empty without the part).
struct SharedStringTable {
  XmlDocument document;
  std::vector<pugi::xml_node> items;
};
Outcome<SharedStringTable> loadSharedStrings(ExcelArchive& archive);

// The text of a string item and, when it is made of rich runs, the runs.
struct StringItem {
  std::string text;
  std::optional<std::vector<RichRun>> runs;
  bool operator==(const StringItem&) const = default;
};

// Reads an `si` (or a cell's inline `is`): with `r` children, the runs' texts joined and the
// runs, styled on `base` (the style of the cell that shows the text); otherwise the text of
// its first `t`. Texts are decoded from the package's escapes. Never fails.
StringItem readStringItem(pugi::xml_node item, const CellStyle& base, const ThemePalette& palette);

}  // namespace tarnell
