/*
 * Gives the tables of a duplicated sheet parts of their own by copying the XML of each source
 * table and writing the model's id, name, range and columns over it. writeCopiedTableParts picks
 * the tables whose source part can be found, scans the package for the largest table id and the
 * part names in use, then writes each part with its content type, relationship and tablePart link.
 * The worksheet and its relationships stay in memory during that loop and are written once after
 * it, since each link must match a relationship id.
 */
#include "package-writer/CopiedTableParts.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "model/Address.h"
#include "package-reader/PackageFormulas.h"
#include "package-reader/WorkbookPart.h"
#include "package-writer/PartAccess.h"
#include "package/ExcelArchive.h"
#include "package/XmlDocument.h"
#include "package/XmlElements.h"

namespace tarnell {

namespace {

constexpr std::string_view kCopiedTableContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml";
constexpr std::string_view kCopiedTableRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/table";
constexpr std::string_view kCopiedRelationshipsNamespace = "http://schemas.openxmlformats.org/package/2006/relationships";

void setCopiedAttribute(pugi::xml_node element, const char* name, const std::string& value) {
  pugi::xml_attribute attribute = element.attribute(name);
  if (!attribute) attribute = element.append_attribute(name);
  attribute.set_value(value.c_str());
}

// Text with a character other than a digit, or a value above 1,000,000,000, counts as 0, as does a
// missing attribute, whose text is empty. Since results only feed a maximum, such ids never raise
// it. The cap also keeps the multiplication from overflowing.
long long copiedInteger(const char* text) {
  long long value = 0;
  for (const char* c = text; *c; ++c) {
    if (*c < '0' || *c > '9') return 0;
    value = value * 10 + (*c - '0');
    if (value > 1'000'000'000) return 0;
  }
  return value;
}

std::string copiedRangeText(const MergeRange& range) { return cellKey(range.start) + ":" + cellKey(range.end); }

// The child `name` of a table column holding `text`, made when missing; removed for none.
void setCopiedColumnChild(pugi::xml_node column, const char* name, const std::optional<std::string>& text) {
  pugi::xml_node child = firstChildElement(column, name);
  if (!text) {
    if (child) column.remove_child(child);
    return;
  }
  if (!child) {
    // A new child takes the column's own prefix, so "x:tableColumn" gets "x:totalsRowFormula" and
    // both lie in the same namespace.
    const std::string_view prefix = xmlPrefix(column.name());
    const std::string qualified = prefix.empty() ? std::string(name) : std::string(prefix) + ":" + name;
    child = column.append_child(qualified.c_str());
  }
  while (child.first_child()) child.remove_child(child.first_child());
  child.append_child(pugi::node_pcdata).set_value(text->c_str());
}

// Rebuilds the column list in model order. A column with a known sourceID starts as a copy of that
// element and keeps its id and unmodelled content; another gets a fresh element with an id above
// the largest found. With ids 1, 2, 3 and a model of third, first and a new column, the result is
// 3, 1, 4.
void rebuildCopiedColumns(pugi::xml_node table, const SpreadsheetTable& model, long long& nextColumnID) {
  pugi::xml_node columns = firstChildElement(table, "tableColumns");
  if (!columns) return;
  std::map<std::string, pugi::xml_node> byID;
  std::string qualified = "tableColumn";
  for (const pugi::xml_node& element : childElements(columns, "tableColumn")) {
    // With duplicate ids, emplace keeps the first element.
    byID.emplace(element.attribute("id").value(), element);
    qualified = element.name();
    nextColumnID = std::max(nextColumnID, copiedInteger(element.attribute("id").value()));
  }
  // The new elements are assembled in a separate document, so the old ones can still be copied
  // from until all columns are made and then be removed together.
  pugi::xml_document holder;
  std::vector<pugi::xml_node> made;
  for (const TableColumn& column : model.columns) {
    const auto found = column.sourceID ? byID.find(*column.sourceID) : byID.end();
    pugi::xml_node element = found != byID.end() ? holder.append_copy(found->second) : holder.append_child(qualified.c_str());
    if (found == byID.end()) setCopiedAttribute(element, "id", std::to_string(++nextColumnID));
    setCopiedAttribute(element, "name", column.name);
    // The area carries the copy's name and range, not the source table's, so formulas are
    // converted relative to the new table.
    const TableArea area{model.name, model.range.start, model.range.end};
    const auto stored = [&area](const std::optional<std::string>& text) {
      return text ? std::optional<std::string>(tableColumnFormulaForPackage(*text, area)) : std::nullopt;
    };
    setCopiedColumnChild(element, "calculatedColumnFormula", stored(column.formula));
    setCopiedColumnChild(element, "totalsRowFormula", stored(column.totalFormula));
    made.push_back(element);
  }
  for (const pugi::xml_node& element : childElements(columns, "tableColumn")) columns.remove_child(element);
  for (const pugi::xml_node& element : made) columns.append_copy(element);
  setCopiedAttribute(columns, "count", std::to_string(model.columns.size()));
}

// Counting starts at 1 on each call, so the caller must add the returned path to `taken` before
// asking again, or it would get the same path twice.
std::string freeTablePath(const std::set<std::string>& taken) {
  for (std::size_t n = 1;; ++n) {
    std::string path = "xl/tables/table" + std::to_string(n) + ".xml";
    std::string lower = path;
    if (!taken.count(lower)) return path;
  }
}

}  // namespace

void writeCopiedTableParts(const Sheet& sheet, const std::string& partPath, const std::filesystem::path& folder,
                           ExcelArchive& source) {
  if (!sheet.tables) return;
  // Only tables that name a copied part and have no part of their own qualify. One whose source
  // part is in neither the folder nor the archive is passed over without an error.
  std::vector<const SpreadsheetTable*> copies;
  for (const SpreadsheetTable& table : *sheet.tables)
    if (table.sourceCopyPath && !table.sourcePath &&
        (packagePartExists(*table.sourceCopyPath, folder) || source.hasPart(*table.sourceCopyPath)))
      copies.push_back(&table);
  if (copies.empty()) return;

  // Table ids are unique across the workbook, and so are part names.
  std::set<std::string> taken;
  long long nextTableID = 0;
  for (const std::string& name : packagePartNames(folder)) {
    taken.insert(name);
    if (!name.starts_with("xl/tables/") || !name.ends_with(".xml")) continue;
    const XmlDocument existing = loadPackagePart(name, folder);
    if (existing.root()) nextTableID = std::max(nextTableID, copiedInteger(existing.root().attribute("id").value()));
  }

  XmlDocument worksheet = loadPackagePart(partPath, folder);
  const std::string relationshipsPath = relationshipsPartPath(partPath);
  XmlDocument relationships = loadOrCreatePart(relationshipsPath, folder, "Relationships", kCopiedRelationshipsNamespace);
  // Worksheet children have a fixed schema order, so a new tableParts element has to go in at its
  // place rather than at the end.
  pugi::xml_node tableParts = findOrCreateChildInOrder(worksheet.root(), "tableParts", worksheetChildOrder());
  declareRelationshipsNamespace(worksheet.root());

  const auto copiedSourcePart = [&](const std::string& path) {
    if (packagePartExists(path, folder)) return loadPackagePart(path, folder);
    const SharedBytes bytes = orThrow(source.partData(path));
    return orThrow(makeXMLDocument(bytes->data(), bytes->size()));
  };
  for (const SpreadsheetTable* table : copies) {
    XmlDocument part = copiedSourcePart(*table->sourceCopyPath);
    const pugi::xml_node root = part.root();
    // A part without a root is skipped before an id or a path is taken for it, so it leaves no
    // relationship or link behind.
    if (!root) continue;
    // Ids continue from the largest one in the package: if that is 7, the copies get 8, 9 and so
    // on.
    setCopiedAttribute(root, "id", std::to_string(++nextTableID));
    setCopiedAttribute(root, "name", table->name);
    setCopiedAttribute(root, "displayName", table->name);
    setCopiedAttribute(root, "ref", copiedRangeText(table->range));
    if (pugi::xml_node filter = firstChildElement(root, "autoFilter")) {
      MergeRange filtered = table->range;
      // The totals row lies outside the filter: a table on A1:C10 with totals filters A1:C9. The
      // row comparison keeps a one-row table from getting an end above its start.
      if (table->totals && filtered.end.row > filtered.start.row) --filtered.end.row;
      setCopiedAttribute(filter, "ref", copiedRangeText(filtered));
    }
    long long nextColumnID = 0;
    rebuildCopiedColumns(root, *table, nextColumnID);
    const std::string path = freeTablePath(taken);
    taken.insert(path);
    writePartDocument(part, path, folder);
    setContentTypeOverride(path, kCopiedTableContentType, folder);

    const std::string id = nextRelationshipID(relationships.root());
    pugi::xml_node relationship = relationships.root().append_child("Relationship");
    setCopiedAttribute(relationship, "Id", id);
    setCopiedAttribute(relationship, "Type", std::string(kCopiedTableRelationshipType));
    setCopiedAttribute(relationship, "Target", absolutePartName(path));
    pugi::xml_node link = tableParts.append_child(
        xmlPrefix(tableParts.name()).empty() ? "tablePart" : (std::string(xmlPrefix(tableParts.name())) + ":tablePart").c_str());
    setCopiedAttribute(link, "r:id", id);
  }
  // Counted from the children, so links that were there before are included.
  setCopiedAttribute(tableParts, "count", std::to_string(childElements(tableParts, "tablePart").size()));
  writePartDocument(relationships, relationshipsPath, folder);
  writePartDocument(worksheet, partPath, folder);
}

}  // namespace tarnell
