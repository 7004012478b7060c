/*
 * Follows a worksheet's table references to their parts and builds the model's tables from them,
 * turning formats of the styles part into paints. One relationships document serves the whole
 * worksheet, while each table's own XML lives only during its read, so what is kept must be copied
 * out as values. A broken link, an unreadable part or a bad range ends the import, while missing
 * names, counts and flags take defaults. The style name links the steps: it selects the paints,
 * and the preview check later looks at both.
 */
#include "package-reader/TableParts.h"

#include <optional>
#include <string>
#include <utility>

#include "model/Address.h"
#include "model/Uuid.h"
#include "package-reader/AutoFilterImport.h"
#include "package-reader/WorkbookPart.h"
#include "package/XmlElements.h"
#include "package/XmlStream.h"

namespace tarnell {

namespace {

// Matched by exact spelling in tableStyleIsUnpreviewed, where a name listed here counts as shown
// even when the table has no paints.
constexpr std::string_view kBuiltInTableStyles[] = {"Tarnell Teal", "Tarnell Blue", "Tarnell Slate"};

// A decimal integer attribute, or nothing when absent, empty or not a number.
std::optional<std::int64_t> tableIntegerAttribute(pugi::xml_node element, std::string_view name) {
  const std::optional<std::string> text = xmlAttributeString(name, element);
  // The cap keeps the loop below from overflowing: 18 digits stay under 10^18, while a 64-bit
  // integer reaches about 9.2 * 10^18. A sign and leading zeros count towards the 18 characters.
  if (!text || text->empty() || text->size() > 18) return std::nullopt;
  std::size_t i = 0;
  bool negative = false;
  if ((*text)[0] == '-' || (*text)[0] == '+') {
    negative = (*text)[0] == '-';
    i = 1;
  }
  // A lone "-" or "+" has no digits and must not read as 0.
  if (i == text->size()) return std::nullopt;
  std::int64_t value = 0;
  for (; i < text->size(); ++i) {
    const char c = (*text)[i];
    if (c < '0' || c > '9') return std::nullopt;
    // The digits gather without the sign, which is applied at the end: "-12" gives 1, then 12, and
    // returns -12.
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

// The text of a formula child of a table column: its string value, or the re-read text.
std::optional<std::string> tableFormulaChild(pugi::xml_node column, std::string_view name) {
  const pugi::xml_node child = firstChildElement(column, name);
  if (!child) return std::nullopt;
  return xmlNodeText(child);
}

// One table style element's paint: the dxf's font, then its solid fill.
TablePaint tablePaint(pugi::xml_node dxf, const ThemePalette& palette) {
  TablePaint paint;
  if (const pugi::xml_node font = firstChildElement(dxf, "font")) {
    // The font is applied over a default CellStyle, so paint.style has a value for every property.
    // The fields list tells which of them the dxf really mentions; a child counts by being there,
    // whatever its value.
    paint.style = applyFontProperties(font, CellStyle{}, palette);
    if (firstChildElement(font, "b")) paint.fields.push_back("bold");
    if (firstChildElement(font, "color")) paint.fields.push_back("foreground");
    if (firstChildElement(font, "i")) paint.fields.push_back("italic");
  }
  const pugi::xml_node pattern = firstChildElement(firstChildElement(dxf, "fill"), "patternFill");
  if (pattern && xmlAttributeString("patternType", pattern) == std::optional<std::string>("solid")) {
    paint.style.fill = parseColor(firstChildElement(pattern, "fgColor"), palette, "#000000", false);
    paint.fields.push_back("fill");
  }
  return paint;
}

// The paints of the package's table style of that name (letter case counts), or nothing.
std::optional<std::map<std::string, TablePaint>> tablePaints(pugi::xml_node styles, const std::string& styleName,
                                                             const ThemePalette& palette) {
  // Nothing means there is no styles part or no style of that name. A style that is found but has
  // no usable elements gives an empty map instead, and tableStyleIsUnpreviewed treats that as
  // resolved.
  if (!styles) return std::nullopt;
  pugi::xml_node style;
  for (const pugi::xml_node& candidate : childElements(firstChildElement(styles, "tableStyles"), "tableStyle")) {
    if (xmlAttributeString("name", candidate) == std::optional<std::string>(styleName)) {
      style = candidate;
      break;
    }
  }
  if (!style) return std::nullopt;
  // dxfId is a zero-based position in this list, so the order of the dxf elements must be kept:
  // dxfId 2 is the third one.
  const std::vector<pugi::xml_node> dxfs = childElements(firstChildElement(styles, "dxfs"), "dxf");
  std::map<std::string, TablePaint> paints;
  for (const pugi::xml_node& element : childElements(style, "tableStyleElement")) {
    const std::optional<std::string> type = xmlAttributeString("type", element);
    if (!type) continue;
    const std::optional<std::int64_t> index = tableIntegerAttribute(element, "dxfId");
    // An element whose dxfId is missing, unreadable or out of range is skipped alone and the rest
    // of the style still counts. With three dxfs, 0 to 2 are accepted.
    if (!index || *index < 0 || static_cast<std::size_t>(*index) >= dxfs.size()) continue;
    // When a type occurs twice, the later usable element replaces the earlier one.
    paints[*type] = tablePaint(dxfs[static_cast<std::size_t>(*index)], palette);
  }
  return paints;
}

}  // namespace

Outcome<SpreadsheetTable> readTablePart(pugi::xml_node tablePart, pugi::xml_node relationships,
                                        std::string_view sheetPath, ExcelArchive& archive, pugi::xml_node styles,
                                        const ThemePalette& palette) {
  const std::optional<std::string> id = xmlAttributeString("r:id", tablePart);
  std::optional<std::string> target;
  bool found = false;
  for (const pugi::xml_node& relationship : childElements(relationships, "Relationship")) {
    if (xmlAttributeString("Id", relationship) != id) continue;
    // An external target lies outside the package and cannot be read as a part, so the search goes
    // on past it.
    if (xmlAttributeString("TargetMode", relationship) == std::optional<std::string>("External")) continue;
    target = xmlAttributeString("Target", relationship);
    // The first internal match ends the search even when it has no Target; that case then fails
    // with the same message as no match at all.
    found = true;
    break;
  }
  if (!found || !target) return FileError(kTableRelationshipMissingMessage);
  // A relationship target may be relative to the part that owns it, so the sheet's path is needed
  // as the base.
  const std::string path = resolvePartPath(*target, sheetPath);

  Outcome<XmlDocument> document = archive.xmlDocument(path);
  if (!document) return document.error();
  // The root is only a handle into `document`, which must stay alive until the last read below.
  const pugi::xml_node root = document->root();

  SpreadsheetTable table;
  const std::optional<std::string> ref = xmlAttributeString("ref", root);
  const std::optional<std::pair<Address, Address>> range = ref ? parseRange(*ref) : std::nullopt;
  // Equal rows or columns pass, so a single cell is a valid range; corners that come back in
  // reverse order are refused, not swapped.
  if (!range || range->second.row < range->first.row || range->second.col < range->first.col)
    return FileError(kTableRangeMessage);
  table.range = MergeRange{range->first, range->second};

  for (const pugi::xml_node& element : childElements(firstChildElement(root, "tableColumns"), "tableColumn")) {
    TableColumn column;
    // The fallback is the same for each unnamed column, so column names are not sure to be unique
    // here.
    column.name = xmlAttributeString("name", element).value_or("Column");
    column.total = xmlAttributeString("totalsRowFunction", element);
    column.label = xmlAttributeString("totalsRowLabel", element);
    column.formula = tableFormulaChild(element, "calculatedColumnFormula");
    column.totalFormula = tableFormulaChild(element, "totalsRowFormula");
    column.sourceID = xmlAttributeString("id", element);
    table.columns.push_back(std::move(column));
  }

  const pugi::xml_node styleInfo = firstChildElement(root, "tableStyleInfo");
  table.styleName = xmlAttributeString("name", styleInfo).value_or("");
  table.stripes = xmlFlagAttribute("showRowStripes", styleInfo).value_or(false);

  // displayName is preferred, then name, then the fixed word "Table".
  if (std::optional<std::string> name = xmlAttributeString("displayName", root)) table.name = std::move(*name);
  else table.name = xmlAttributeString("name", root).value_or("Table");
  // Only a missing or unreadable count becomes 1; a written 0 is kept, which is how a table
  // without a header row stays one.
  table.headerRows = tableIntegerAttribute(root, "headerRowCount").value_or(1);
  table.totals = xmlAttributeString("totalsRowCount", root) == std::optional<std::string>("1");
  const pugi::xml_node autoFilter = firstChildElement(root, "autoFilter");
  // The element's presence alone turns the filter on, even when it holds no criteria.
  table.filterEnabled = static_cast<bool>(autoFilter);
  table.filter = readAutoFilter(autoFilter);
  // The id is new on every read, so it cannot tie a table to its part; sourcePath and
  // sourceRelation do that.
  table.id = newUUIDText();
  table.sourcePath = path;
  table.sourceRelation = id.value_or("");
  // Needs styleName, so it must come after the tableStyleInfo reads.
  table.paints = tablePaints(styles, table.styleName, palette);
  return table;
}

Outcome<std::vector<SpreadsheetTable>> readTableParts(ExcelArchive& archive, std::string_view sheetPath,
                                                      pugi::xml_node worksheet, pugi::xml_node styles,
                                                      const ThemePalette& palette) {
  std::vector<SpreadsheetTable> tables;
  const std::vector<pugi::xml_node> parts = childElements(firstChildElement(worksheet, "tableParts"), "tablePart");
  // Returning here lets a sheet without tables load even when the package has no relationships
  // part for it.
  if (parts.empty()) return tables;
  Outcome<XmlDocument> relationships = archive.xmlDocument(relationshipsPartPath(sheetPath));
  if (!relationships) return relationships.error();
  for (const pugi::xml_node& part : parts) {
    Outcome<SpreadsheetTable> table =
        readTablePart(part, relationships->root(), sheetPath, archive, styles, palette);
    if (!table) return table.error();
    tables.push_back(std::move(table).value());
  }
  return tables;
}

bool tableStyleIsUnpreviewed(const SpreadsheetTable& table) {
  if (table.styleName.empty() || table.paints) return false;
  for (const std::string_view builtIn : kBuiltInTableStyles)
    if (table.styleName == builtIn) return false;
  return true;
}

}  // namespace tarnell
