#pragma once
// Two package-wide steps of an import: the content-type check that refuses macro-enabled
// packages before anything else is read, and the shared string table that cells of type "s"
// point into, with the reading of one string item (shared or inline) into text and runs.
#include <cstdint>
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

// The text of a string item and, when it is made of rich runs, the runs.
struct StringItem {
  std::string text;
  std::optional<std::vector<RichRun>> runs;
  bool operator==(const StringItem&) const = default;
};

// The `si` items of the shared strings part (none without the part). A part made only of
// plain texts (the usual one, which may hold millions of them) is read straight from its bytes
// into `texts`, item i ending at `ends[i]`: a few bytes an item beside its text. Any other
// part is parsed, and its items kept as elements of the document.
struct SharedStringTable {
  XmlDocument document;
  std::vector<pugi::xml_node> items;  // when parsed
  std::string texts;                  // when read as plain texts: the texts as stored, joined
  std::vector<std::uint32_t> ends;

  std::size_t size() const { return items.empty() ? ends.size() : items.size(); }
  // Item `index` (below size()) as readStringItem reads it.
  StringItem item(std::size_t index, const CellStyle& base, const ThemePalette& palette) const;
};
Outcome<SharedStringTable> loadSharedStrings(ExcelArchive& archive);

// Reads an `si` (or a cell's inline `is`): with `r` children, the runs' texts joined and the
// runs, styled on `base` (the style of the cell that shows the text); otherwise the text of
// its first `t`. Texts are decoded from the package's escapes. Never fails.
StringItem readStringItem(pugi::xml_node item, const CellStyle& base, const ThemePalette& palette);

}  // namespace tarnell
