/*
 * Writes changed worksheet tables and filters into a spreadsheet package by comparing the sheet as
 * read with the sheet as it is now. writeTables finds or creates the part of a changed table,
 * patches it and saves it before turning to the next one, because new part names and ids are
 * chosen from what the package already holds. Links of deleted tables are removed afterwards, and
 * the relationships part is saved last. Worksheets and tables share writeAutoFilter, which
 * rebuilds the element from the filter's JSON. The worksheet and styles trees are changed in place
 * but not saved here.
 */
#include "package-writer/TablePartWriter.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/Address.h"
#include "model/TableShape.h"
#include "package-reader/PackageFormulas.h"
#include "package-reader/WorkbookPart.h"
#include "package-writer/PartAccess.h"
#include "package-writer/StyleWriter.h"
#include "package/PackageText.h"
#include "package/XmlDocument.h"
#include "package/XmlElements.h"

namespace tarnell {

namespace {

using json = nlohmann::json;

constexpr std::string_view kTablePartContentType = "application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml";
constexpr std::string_view kTablePartRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/table";
// The order the table schema gives these children. New children are placed by this list, since
// spreadsheet programs can reject a part whose children are out of order.
constexpr std::array<std::string_view, 5> kTablePartChildOrder{"autoFilter", "sortState", "tableColumns", "tableStyleInfo",
                                                                "extLst"};

std::span<const std::string_view> tablePartOrder() { return kTablePartChildOrder; }

// Reads an unsigned decimal id: "12" gives 12, while empty text, "-3" or more than ten digits give
// -1. The length limit keeps the sum far from overflow, and -1 never wins the callers' std::max,
// which starts from 0.
long long tablePartInteger(std::string_view text) {
  if (text.empty() || text.size() > 10) return -1;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

void tablePartKeepOrSet(pugi::xml_node element, std::string_view name, const std::string& value);

// An absent value removes the attribute, so a setting cleared in the model also disappears from an
// element reused from the source.
void tablePartAttribute(pugi::xml_node element, std::string_view name, const std::optional<std::string>& value) {
  if (value)
    tablePartKeepOrSet(element, name, *value);
  else
    element.remove_attribute(std::string(name).c_str());
}

// Sets the attribute unless it already reads as the value (so escapes as read stay).
void tablePartKeepOrSet(pugi::xml_node element, std::string_view name, const std::string& value) {
  // A missing attribute reads as no value, which differs even from an empty string, so an empty
  // value is still written when the attribute is absent.
  if (xmlAttributeString(name, element) != std::optional<std::string>(value)) setXmlAttribute(element, name, value);
}

std::string tablePartRange(const MergeRange& range) { return cellKey(range.start) + ":" + cellKey(range.end); }

// The conditions of a filter, its range and stored results left out: what its XML says.
json tablePartCriteria(const std::optional<RecordFilter>& filter) {
  // No filter gives null, which is unequal to the empty object of a filter without conditions, so
  // adding or dropping a plain filter counts as a change.
  if (!filter || !filter->json().is_object()) return json();
  json copy = filter->json();
  copy.erase("range");
  copy.erase("excluded");
  return copy;
}

// The filter's range, nothing when it has none.
std::optional<MergeRange> tablePartFilterArea(const RecordFilter& filter) {
  if (!filter.json().is_object()) return std::nullopt;
  const json& range = filter.json().value("range", json());
  if (!range.is_object() || !range.value("start", json()).is_object() || !range.value("end", json()).is_object())
    return std::nullopt;
  return MergeRange{Address{range["start"].value("row", std::int64_t{0}), range["start"].value("col", std::int64_t{0})},
                    Address{range["end"].value("row", std::int64_t{0}), range["end"].value("col", std::int64_t{0})}};
}

// True when the flag is present and a JSON true; the type is tested before get, which throws on
// other types. Callers use it to leave the criteria's source XML alone.
bool tablePartUnsupported(const std::optional<RecordFilter>& filter) {
  if (!filter || !filter->json().is_object()) return false;
  const auto flag = filter->json().find("hasUnsupportedCriteria");
  return flag != filter->json().end() && flag->is_boolean() && flag->get<bool>();
}

// The child holding `text` (made at the end when missing); removed for none. A child that
// already holds the text is left as it is.
void tablePartFormulaChild(pugi::xml_node column, std::string_view name, const std::optional<std::string>& text) {
  pugi::xml_node child = firstChildElement(column, name);
  if (!text) {
    removeChildElements(column, name);
    return;
  }
  // The child is tested first because a null node's text reads as an empty string, and a missing
  // child would otherwise pass for one holding an empty formula.
  if (child && child.text().get() == *text) return;
  if (!child) child = appendChildElement(column, name);
  while (child.first_child()) child.remove_child(child.first_child());
  child.append_child(pugi::node_pcdata).set_value(text->c_str());
}

std::optional<std::string> tablePartStoredFormula(const std::optional<std::string>& formula, const TableArea& table) {
  if (!formula) return std::nullopt;
  return tableColumnFormulaForPackage(*formula, table);
}

// Rebuilds the column list in the model's order. A column takes over the source element its
// sourceID names, including what the model does not hold; other columns start from an empty
// element. With source ids 1, 2 and 5, where 2 was deleted and one column is new, the result holds
// 1, 5 and 6.
void tablePartColumns(pugi::xml_node root, const SpreadsheetTable& table) {
  const TableArea area{table.name, table.range.start, table.range.end};
  pugi::xml_node columns = findOrCreateChildInOrder(root, "tableColumns", tablePartOrder());
  std::map<std::string, pugi::xml_node> byID;
  long long largest = 0;
  for (const pugi::xml_node& element : childElements(columns, "tableColumn")) {
    if (const std::optional<std::string> id = xmlAttributeString("id", element)) {
      byID.emplace(*id, element);  // the first of a repeated id wins
      // Ids of columns about to be dropped count too, so a new column does not take over the id of
      // a deleted one.
      largest = std::max(largest, tablePartInteger(*id));
    }
  }
  // Detached copies of the reused elements, so that each source element serves one column.
  pugi::xml_document holder;
  std::vector<pugi::xml_node> made;
  const std::string qualified = childElementName(columns, "tableColumn");
  for (const TableColumn& column : table.columns) {
    pugi::xml_node element;
    if (column.sourceID) {
      const auto found = byID.find(*column.sourceID);
      if (found != byID.end()) {
        element = holder.append_copy(found->second);
        // Once used, the id leaves the map: a second column with the same sourceID gets a fresh
        // element and id instead of a duplicate.
        byID.erase(found);
      }
    }
    if (!element) element = holder.append_child(qualified.c_str());
    // Reused elements were found by their id and so have one; a new element gets the next number.
    if (!element.attribute("id")) setXmlAttribute(element, "id", std::to_string(++largest));
    tablePartKeepOrSet(element, "name", column.name);
    tablePartAttribute(element, "totalsRowFunction", table.totals ? column.total : std::nullopt);
    tablePartAttribute(element, "totalsRowLabel", table.totals ? column.label : std::nullopt);
    tablePartFormulaChild(element, "calculatedColumnFormula", tablePartStoredFormula(column.formula, area));
    tablePartFormulaChild(element, "totalsRowFormula", tablePartStoredFormula(column.totalFormula, area));
    made.push_back(element);
  }
  removeChildElements(columns, "tableColumn");
  for (const pugi::xml_node& element : made) columns.append_copy(element);
  setXmlAttribute(columns, "count", std::to_string(table.columns.size()));
}

// The filter as written for the table: its range from the header row to the last data row.
std::optional<RecordFilter> tablePartFilter(const RecordFilter& filter, const SpreadsheetTable& table) {
  json copy = filter.json().is_object() ? filter.json() : json::object();
  // With a totals row the last data row is one above the table's end: a table ending at row 10
  // filters through row 9.
  const std::int64_t last = table.range.end.row - (table.totals ? 1 : 0);
  MergeRange range = table.range;
  if (copy.contains("range") && copy["range"].is_object()) {
    const json& start = copy["range"].value("start", json());
    const json& end = copy["range"].value("end", json());
    if (start.is_object() && end.is_object()) {
      range.start.row = start.value("row", range.start.row);
      range.start.col = start.value("col", range.start.col);
      range.end.col = end.value("col", range.end.col);
    }
  }
  // Replaces the end row stored in the filter, so the range follows the table's present size.
  range.end.row = last;
  copy["range"] = json{{"start", {{"row", range.start.row}, {"col", range.start.col}}},
                       {"end", {{"row", range.end.row}, {"col", range.end.col}}}};
  return RecordFilter(std::move(copy));
}

// Table ids are unique across the package: one more than the largest id of any table part.
long long tablePartNextID(const std::filesystem::path& folder) {
  // Reads the package as it stands, so a table made earlier in the same run counts only once its
  // part has been written.
  long long largest = 0;
  for (const std::string& name : packagePartNames(folder)) {
    if (!name.starts_with("xl/tables/") || !name.ends_with(".xml")) continue;
    try {
      const XmlDocument part = loadPackagePart(name, folder);
      if (part.root()) largest = std::max(largest, tablePartInteger(part.root().attribute("id").value()));
    } catch (const PackageWriteError&) {
      // A part that cannot be read takes no part in the choice.
    }
  }
  return largest + 1;
}

// The first "xl/tables/table<k>.xml" no part of the package (written or still in the source) has.
std::string tablePartFreeName(const std::filesystem::path& folder) {
  std::set<std::string> taken;
  for (const std::string& name : packagePartNames(folder)) taken.insert(name);
  // Gaps are filled: with table1.xml and table3.xml taken, the answer is table2.xml.
  for (std::size_t k = 1;; ++k) {
    std::string name = "xl/tables/table" + std::to_string(k) + ".xml";
    if (!taken.count(name)) return name;
  }
}

// Puts a tilde before the wildcards and before the tilde itself, so the text matches literally:
// "a*b" becomes "a~*b".
std::string tablePartCustomOperand(std::string_view operand) {
  std::string out;
  for (char c : operand) {
    if (c == '~' || c == '*' || c == '?') out += '~';
    out += c;
  }
  return out;
}

// Turns one operation of the model into a customFilter. The format has no operator for contains,
// beginsWith or endsWith, so they become equal tests with wildcards around the escaped operand:
// contains "5*" is written as "*5~**". An operation not named in the branches goes out under its
// own name with the operand unchanged.
void tablePartCustomFilter(const std::string& operation, const std::string& operand, pugi::xml_node custom) {
  pugi::xml_node element = appendChildElement(custom, "customFilter");
  std::string op = operation;
  std::string value;
  if (operation == "contains") {
    op = "equal";
    value = "*" + tablePartCustomOperand(operand) + "*";
  } else if (operation == "beginsWith") {
    op = "equal";
    value = tablePartCustomOperand(operand) + "*";
  } else if (operation == "endsWith") {
    op = "equal";
    value = "*" + tablePartCustomOperand(operand);
  } else if (operation == "blank") {
    op = "equal";
  } else if (operation == "notBlank") {
    op = "notEqual";
  } else if (operation == "equal" || operation == "notEqual") {
    value = tablePartCustomOperand(operand);
  } else {
    value = operand;
  }
  setXmlAttribute(element, "operator", op);
  setXmlAttribute(element, "val", value);
}

}  // namespace

// The old element is removed first, so a filter that is not an object or has no usable range also
// leaves the parent without one. The parent's kind decides which child order places the new
// element.
void writeAutoFilter(const std::optional<RecordFilter>& filter, pugi::xml_node parent) {
  removeChildElements(parent, "autoFilter");
  if (!filter || !filter->json().is_object()) return;
  const json& object = filter->json();
  const std::optional<MergeRange> filterArea = tablePartFilterArea(*filter);
  if (!filterArea) return;
  const MergeRange area = *filterArea;
  const bool table = localNameOf(parent) == "table";
  pugi::xml_node element =
      insertChildInSchemaOrder(parent, "autoFilter", table ? tablePartOrder() : worksheetChildOrder());
  setXmlAttribute(element, "ref", tablePartRange(area));
  const json& columns = object.value("columns", json::array());
  if (!columns.is_array()) return;
  const json& buttons = object.value("buttons", json::array());
  const auto buttonOf = [&](std::int64_t column) -> const json* {
    if (!buttons.is_array()) return nullptr;
    for (const json& button : buttons)
      if (button.is_object() && button.value("column", json()) == column) return &button;
    return nullptr;
  };
  // A column's element: its place, and how its button shows.
  const auto columnElement = [&](std::int64_t at) {
    pugi::xml_node column = appendChildElement(element, "filterColumn");
    // The number counts from the filter's first column: column 5 of a range starting at column 3
    // gets 2.
    setXmlAttribute(column, "colId", std::to_string(at - area.start.col));
    if (const json* button = buttonOf(at))
      for (const char* flag : {"hiddenButton", "showButton"})
        if (button->contains(flag) && (*button)[flag].is_boolean())
          setXmlAttribute(column, flag, (*button)[flag].get<bool>() ? "1" : "0");
    return column;
  };
  std::set<std::int64_t> written;
  for (const json& condition : columns) {
    if (!condition.is_object() || !condition.value("column", json()).is_number_integer()) continue;
    written.insert(condition["column"].get<std::int64_t>());
    pugi::xml_node column = columnElement(condition["column"].get<std::int64_t>());
    // A list of values takes precedence: the loop moves on before an operation in the same
    // condition is looked at.
    if (condition.contains("values") && condition["values"].is_array()) {
      pugi::xml_node filters = appendChildElement(column, "filters");
      for (const json& value : condition["values"]) {
        if (!value.is_string()) continue;
        // An empty string stands for blank cells, which the format expresses as an attribute of
        // `filters`, not as a `filter` child.
        if (value.get<std::string>().empty())
          setXmlAttribute(filters, "blank", "1");
        else
          setXmlAttribute(appendChildElement(filters, "filter"), "val", value.get<std::string>());
      }
      continue;
    }
    pugi::xml_node custom = appendChildElement(column, "customFilters");
    const bool any = condition.value("any", false);
    setXmlAttribute(custom, "and", any ? "0" : "1");
    tablePartCustomFilter(condition.value("operation", std::string("equal")), condition.value("operand", std::string()), custom);
    if (condition.contains("secondOperation") && condition["secondOperation"].is_string())
      tablePartCustomFilter(condition["secondOperation"].get<std::string>(), condition.value("secondOperand", std::string()),
                            custom);
  }
  // Columns with a button's look alone, within the range, after those with criteria.
  if (buttons.is_array())
    for (const json& button : buttons) {
      if (!button.is_object() || !button.value("column", json()).is_number_integer()) continue;
      const std::int64_t at = button["column"].get<std::int64_t>();
      // The insert both tests and records the column, so columns with criteria are skipped and
      // repeated button entries give one element.
      if (at < area.start.col || at > area.end.col || !written.insert(at).second) continue;
      columnElement(at);
    }
  if (!buttons.is_array() || buttons.empty()) return;
  // In the order of their columns, as files hold them.
  std::vector<std::pair<std::int64_t, pugi::xml_node>> ordered;
  for (const pugi::xml_node& column : childElements(element, "filterColumn"))
    ordered.emplace_back(column.attribute("colId").as_llong(), column);
  // The nodes were collected before the first move. Moving them to the end one by one in sorted
  // order leaves the element sorted, and the stable sort keeps equal columns in their earlier
  // order.
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& entry : ordered) element.append_move(entry.second);
}

// Criteria and range are compared without the stored results, so a change in `excluded` alone
// leaves the source element as it is.
void writeSheetAutoFilter(const Sheet& baseline, const Sheet& sheet, pugi::xml_node worksheet) {
  const auto rangeOf = [](const std::optional<RecordFilter>& filter) {
    return filter && filter->json().is_object() ? filter->json().value("range", json()) : json();
  };
  if (tablePartCriteria(sheet.recordFilter) == tablePartCriteria(baseline.recordFilter) &&
      rangeOf(sheet.recordFilter) == rangeOf(baseline.recordFilter))
    return;
  pugi::xml_node existing = firstChildElement(worksheet, "autoFilter");
  // The second test is true only when recordFilter has a value, so it can be dereferenced below.
  if (existing && tablePartUnsupported(sheet.recordFilter)) {
    // Criteria the model cannot express keep their source XML; only `ref` follows the range.
    if (const std::optional<MergeRange> area = tablePartFilterArea(*sheet.recordFilter))
      setXmlAttribute(existing, "ref", tablePartRange(*area));
    return;
  }
  writeAutoFilter(sheet.recordFilter, worksheet);
}

// Adds three differential formats and a table style that refers to them by position. A null
// `styles` node gives false, and several tables sharing one style add it once.
bool writeTableStyles(std::string_view name, pugi::xml_node styles) {
  if (!styles) return false;
  pugi::xml_node tableStyles = firstChildElement(styles, "tableStyles");
  if (tableStyles)
    for (const pugi::xml_node& style : childElements(tableStyles, "tableStyle"))
      if (xmlAttributeString("name", style) == std::optional<std::string>(std::string(name))) return false;
  // Made before `dxfs` because it serves as the anchor: the schema puts `dxfs` directly in front
  // of it.
  if (!tableStyles) tableStyles = findOrCreateChildInOrder(styles, "tableStyles", styleSheetChildOrder());
  pugi::xml_node dxfs = firstChildElement(styles, "dxfs");
  if (!dxfs) dxfs = styles.insert_child_before(childElementName(styles, "dxfs").c_str(), tableStyles);
  pugi::xml_node style = appendChildElement(tableStyles, "tableStyle");
  setXmlAttribute(style, "name", name);
  setXmlAttribute(style, "pivot", "0");
  setXmlAttribute(style, "table", "1");
  setXmlAttribute(style, "count", "3");
  std::string header = "176B57";
  std::string light = "EAF5F0";
  if (name == "Tarnell Blue") {
    header = "285A9C";
    light = "E9F0FA";
  } else if (name == "Tarnell Slate") {
    header = "465361";
    light = "EDF0F3";
  }
  for (const char* type : {"headerRow", "firstRowStripe", "totalRow"}) {
    const std::string_view kind = type;
    // The position is taken before the append. New formats go at the end, so references to
    // existing ones stay valid: with four formats already there, these three get 4, 5 and 6.
    const std::size_t index = childElements(dxfs, "dxf").size();
    pugi::xml_node dxf = appendChildElement(dxfs, "dxf");
    // Header and totals text is bold, while a stripe leaves the font alone. The font must come
    // before the fill in the schema's order.
    if (kind != "firstRowStripe") {
      pugi::xml_node font = appendChildElement(dxf, "font");
      appendChildElement(font, "b");
      if (kind == "headerRow") setXmlAttribute(appendChildElement(font, "color"), "rgb", "FFFFFFFF");
    }
    pugi::xml_node pattern = appendChildElement(appendChildElement(dxf, "fill"), "patternFill");
    setXmlAttribute(pattern, "patternType", "solid");
    setXmlAttribute(appendChildElement(pattern, "fgColor"), "rgb", "FF" + (kind == "headerRow" ? header : light));
    pugi::xml_node element = appendChildElement(style, "tableStyleElement");
    setXmlAttribute(element, "type", kind);
    if (kind == "firstRowStripe") setXmlAttribute(element, "size", "1");
    setXmlAttribute(element, "dxfId", std::to_string(index));
  }
  setXmlAttribute(dxfs, "count", std::to_string(childElements(dxfs, "dxf").size()));
  setXmlAttribute(tableStyles, "count", std::to_string(childElements(tableStyles, "tableStyle").size()));
  return true;
}

// Patches the tables that differ from the one read with the same id, then unlinks those that are
// gone. The part file of a deleted table is not removed here; it merely loses its links from this
// sheet. When the tables are unchanged, it returns before anything is loaded.
bool writeTables(const Sheet& baseline, const Sheet& sheet, pugi::xml_node worksheet, const std::string& partPath,
                 const std::filesystem::path& folder, pugi::xml_node styles, bool copiedSheet) {
  const bool noneBefore = !baseline.tables || baseline.tables->empty();
  const bool noneNow = !sheet.tables || sheet.tables->empty();
  if ((noneBefore && noneNow) || (baseline.tables && sheet.tables && *baseline.tables == *sheet.tables)) return false;
  static const std::vector<SpreadsheetTable> kNoTables;
  const std::vector<SpreadsheetTable>& before = baseline.tables ? *baseline.tables : kNoTables;
  const std::vector<SpreadsheetTable>& now = sheet.tables ? *sheet.tables : kNoTables;

  const std::string relationshipsPath = relationshipsPartPath(partPath);
  XmlDocument relationships = loadOrCreatePart(relationshipsPath, folder, "Relationships", kPackageRelationshipsNamespace);
  bool relationshipsChanged = false;
  bool stylesAdded = false;
  pugi::xml_node tableParts = firstChildElement(worksheet, "tableParts");

  for (const SpreadsheetTable& table : now) {
    // Matched by id, so a renamed or resized table is still the one that was read.
    const auto old = std::find_if(before.begin(), before.end(), [&](const SpreadsheetTable& b) { return b.id == table.id; });
    const SpreadsheetTable* read = old == before.end() ? nullptr : &*old;
    if (read && *read == table) continue;
    // A damaged table is never rewritten: its part stays as read.
    if (tableShapeFault(table)) continue;

    std::string path;
    // A table read with its path and relation keeps its part and links; others need a new
    // relationship and `tablePart`.
    const bool own = table.sourcePath && table.sourceRelation && !table.sourceRelation->empty();
    // A duplicated sheet's tables got their copied parts with the sheet (writeCopiedTableParts).
    if (!own && table.sourceCopyPath && copiedSheet) continue;
    // A table whose cells moved here from another sheet takes its part along: the part is
    // linked from this sheet, and the sheet it left drops its link.
    const bool carried = !own && table.sourceCopyPath && packagePartExists(*table.sourceCopyPath, folder);
    if (own) {
      path = *table.sourcePath;
    } else {
      path = carried ? *table.sourceCopyPath : tablePartFreeName(folder);
      declareRelationshipsNamespace(worksheet);
      if (!tableParts) tableParts = findOrCreateChildInOrder(worksheet, "tableParts", worksheetChildOrder());
      // The relationship is appended to this same tree, so the id for the next table is chosen
      // with it in view.
      const std::string id = nextRelationshipID(relationships.root());
      pugi::xml_node relationship = appendChildElement(relationships.root(), "Relationship");
      setXmlAttribute(relationship, "Id", id);
      setXmlAttribute(relationship, "Type", kTablePartRelationshipType);
      setXmlAttribute(relationship, "Target", absolutePartName(path));
      setAttributeValue(appendChildElement(tableParts, "tablePart"), "r:id", id);
      relationshipsChanged = true;
    }

    XmlDocument part = loadOrCreatePart(path, folder, "table");
    pugi::xml_node root = part.root();
    // A new table gets its id from tablePartNextID, while own and carried parts keep theirs unless
    // they have none.
    if (!own && !carried) root.remove_attribute("id");
    if (!root.attribute("id")) setXmlAttribute(root, "id", std::to_string(tablePartNextID(folder)));
    tablePartKeepOrSet(root, "name", table.name);
    tablePartKeepOrSet(root, "displayName", table.name);
    setXmlAttribute(root, "ref", tablePartRange(table.range));
    setXmlAttribute(root, "headerRowCount", std::to_string(table.headerRows));
    setXmlAttribute(root, "totalsRowCount", table.totals ? "1" : "0");
    setXmlAttribute(root, "totalsRowShown", table.totals ? "1" : "0");

    MergeRange filterRange = table.range;
    filterRange.end.row -= table.totals ? 1 : 0;
    if (table.filterEnabled) {
      pugi::xml_node element = findOrCreateChildInOrder(root, "autoFilter", tablePartOrder());
      setXmlAttribute(element, "ref", tablePartRange(filterRange));
    } else {
      removeChildElements(root, "autoFilter");
    }
    const std::optional<RecordFilter> readFilter = read ? read->filter : std::nullopt;
    // Tested first so that the branches below cannot replace such criteria.
    if (table.filter && tablePartUnsupported(table.filter)) {
      // Criteria the model cannot express keep their source XML; only `ref` follows the table.
    } else if (table.filter && tablePartCriteria(table.filter) != tablePartCriteria(readFilter)) {
      writeAutoFilter(table.filterEnabled ? tablePartFilter(*table.filter, table) : std::nullopt, root);
    } else if (!table.filter && readFilter) {
      // The filter was dropped since reading: an empty column list clears its criteria, while an
      // enabled table keeps a plain filter over its data rows.
      writeAutoFilter(table.filterEnabled ? std::optional<RecordFilter>(RecordFilter(json{
                                                {"range", {{"start", {{"row", filterRange.start.row}, {"col", filterRange.start.col}}},
                                                           {"end", {{"row", filterRange.end.row}, {"col", filterRange.end.col}}}}},
                                                {"columns", json::array()}}))
                                          : std::nullopt,
                      root);
    }

    tablePartColumns(root, table);
    pugi::xml_node info = findOrCreateChildInOrder(root, "tableStyleInfo", tablePartOrder());
    // A table read without a style name keeps none rather than gaining an empty one.
    if (!table.styleName.empty() || info.attribute("name")) tablePartKeepOrSet(info, "name", table.styleName);
    setXmlAttribute(info, "showRowStripes", table.stripes ? "1" : "0");
    // These flags get a default only when missing, so values read from the source stay.
    for (const char* flag : {"showFirstColumn", "showLastColumn", "showColumnStripes"})
      if (!info.attribute(flag)) setXmlAttribute(info, flag, "0");
    // The call stands before `||`, so it runs even when an earlier table has already added a
    // style.
    if (table.styleName == "Tarnell Teal" || table.styleName == "Tarnell Blue" || table.styleName == "Tarnell Slate")
      stylesAdded = writeTableStyles(table.styleName, styles) || stylesAdded;
    // Saved before the next table is handled, so that tablePartFreeName and tablePartNextID see
    // this part and do not give out its name or id again.
    writePartDocument(part, path, folder);
    setContentTypeOverride(path, kTablePartContentType, folder);
  }

  for (const SpreadsheetTable& old : before) {
    if (!old.sourceRelation || old.sourceRelation->empty()) continue;
    if (std::any_of(now.begin(), now.end(), [&](const SpreadsheetTable& t) { return t.id == old.id; })) continue;
    // The `tablePart` and the relationship it names must go together, or one would be left
    // pointing at nothing.
    if (tableParts)
      for (const pugi::xml_node& link : childElements(tableParts, "tablePart"))
        if (attributeNode(link, "r:id").value() == *old.sourceRelation) tableParts.remove_child(link);
    for (const pugi::xml_node& relationship : childElements(relationships.root(), "Relationship"))
      if (xmlAttributeString("Id", relationship) == old.sourceRelation) {
        relationships.root().remove_child(relationship);
        relationshipsChanged = true;
      }
  }
  if (tableParts) {
    const std::size_t count = childElements(tableParts, "tablePart").size();
    if (count == 0)
      worksheet.remove_child(tableParts);
    else if (xmlAttributeString("count", tableParts) != std::optional<std::string>(std::to_string(count)))
      setXmlAttribute(tableParts, "count", std::to_string(count));
  }
  // Skipped when no link was added or removed, so patching an existing table leaves the
  // relationships part as it was.
  if (relationshipsChanged) writePartDocument(relationships, relationshipsPath, folder);
  return stylesAdded;
}

}  // namespace tarnell
