/*
 * Reads the pivot tables of a workbook package into the pivots of its sheets. readPivotParts goes
 * from a sheet to its pivot definitions through part relationships, and from a definition to its
 * cache through the workbook's list of cache ids. It then tests the definition and cache against
 * the supported subset and, when nothing stands in the way, loads fields, records and filters. Two
 * outcomes are kept apart: an error ends the whole import, while an unsupported pivot is kept with
 * a reason beside the others. Source texts are resolved against the sheets, tables and names
 * already in the workbook, so those must be filled in beforehand.
 */
#include "package-reader/PivotImport.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <unordered_map>

#include "base/OperationCancellation.h"
#include "calculation/FormulaReferences.h"
#include "common/number_text.h"
#include "model/PivotChecks.h"
#include "model/UnicodeText.h"
#include "model/Uuid.h"
#include "package-reader/FeaturePresence.h"
#include "package-reader/PivotSubset.h"
#include "package-reader/WorkbookPart.h"
#include "package/NativeArchive.h"
#include "package/XmlElements.h"
#include "package/XmlStream.h"

namespace tarnell {
namespace {

using PivotImportRelation = std::pair<std::string, std::string>;  // Id, resolved part path

// Missing and malformed text both give nothing, so callers test once for either.
std::optional<long long> pivotImportInteger(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return number_text::parse_integer(*text);
}

// Limits the id to the unsigned 32-bit range, so a negative or larger one is treated like a
// missing one.
std::optional<long long> pivotImportCacheID(const std::optional<std::string>& text) {
  const std::optional<long long> value = pivotImportInteger(text);
  if (!value || *value < 0 || *value > 4'294'967'295LL) return std::nullopt;
  return value;
}

// Matches the full type URI and skips relations that point outside the package or lack an id or a
// resolved path. The rest keep the order in which they were read.
std::vector<PivotImportRelation> pivotImportRelationsOfType(ExcelArchive& archive, std::string_view part,
                                                            std::string_view type) {
  const std::string wanted = std::string(kRelationshipsNamespace) + "/" + std::string(type);
  std::vector<PivotImportRelation> found;
  for (const PackageRelationship& relation : readPartRelationships(archive, part)) {
    if (relation.type != wanted || relation.external || relation.id.empty() || relation.path.empty()) continue;
    found.emplace_back(relation.id, relation.path);
  }
  return found;
}

// A cache without a records part is allowed: nothing comes back, and pivotImportCache then returns
// fields without records.
std::optional<std::string> pivotImportFirstRecordsPath(ExcelArchive& archive, const std::string& cachePath) {
  std::vector<PivotImportRelation> records = pivotImportRelationsOfType(archive, cachePath, "pivotCacheRecords");
  if (records.empty()) return std::nullopt;
  return records.front().second;
}

Outcome<XmlDocument> pivotPartDocument(ExcelArchive& archive, const std::string& path, const SharedBytes& bytes) {
  // The size is checked before parsing because the tree would take memory on top of the bytes. The
  // bytes pointer must not be null.
  if (bytes->size() > pivot_import::kMaxPartBytes) return FileError(pivot_import::kPartTooLarge);
  (void)path;
  return archive.xmlDocumentOf(packageText(*bytes));
}

std::optional<MergeRange> pivotImportRange(const std::optional<std::string>& ref) {
  if (!ref) return std::nullopt;
  const auto range = parseRange(*ref);
  if (!range) return std::nullopt;
  return MergeRange{range->first, range->second};
}

// Table names are compared after case folding, across the tables of the whole workbook.
bool pivotImportHasTable(const Workbook& workbook, const std::string& name) {
  const std::string folded = unicode::foldCase(name);
  for (const Sheet& sheet : workbook.sheets) {
    if (!sheet.tables) continue;
    for (const SpreadsheetTable& table : *sheet.tables) {
      if (unicode::foldCase(table.name) == folded) return true;
    }
  }
  return false;
}

// The returned style carries just the number code and the format class derived from it. An id
// absent from the map gives nothing, so the caller keeps whatever format it already has.
std::optional<CellStyle> pivotImportNumberFormat(const std::optional<std::string>& id, const NumberFormatCodes& formats) {
  const std::optional<long long> number = pivotImportInteger(id);
  if (!number) return std::nullopt;
  auto found = formats.find(*number);
  if (found == formats.end()) return std::nullopt;
  CellStyle style;
  style.format = classifyNumberFormat(found->second);
  style.numberCode = found->second;
  return style;
}

// A reason alone leaves the fields usable, together with the records read before the problem. With
// stopped set as well, the caller stores no cache and reads no filters. Package errors travel
// separately, through the failure argument of pivotImportCache.
struct PivotImportCacheRead {
  std::vector<PivotCacheField> fields;
  std::vector<std::vector<std::int64_t>> records;
  std::optional<std::string> reason;
  bool stopped = false;  // the fields did not read: no cache at all
};

// Reads the shared items of the cache fields first and then the records, which refer to those
// items by index. Limits and unreadable values end up in reason; a part that cannot be loaded or
// parsed sets failure instead.
PivotImportCacheRead pivotImportCache(ExcelArchive& archive, const std::vector<pugi::xml_node>& cacheFields,
                                      const std::optional<std::string>& recordsPath, const std::string& sourceText,
                                      const Workbook& workbook, const NumberFormatCodes& formats, bool date1904,
                                      Outcome<void>& failure) {
  PivotImportCacheRead read;
  // A source that does not resolve is no obstacle: the fields merely go without a style taken from
  // the sheet.
  const auto source = resolvePackagePivotSource(sourceText, workbook, std::nullopt);
  std::size_t itemTotal = 0;
  for (std::size_t k = 0; k < cacheFields.size(); ++k) {
    PivotCacheField field;
    std::size_t elements = 0;
    for (pugi::xml_node item = firstChildElement(cacheFields[k], "sharedItems").first_child(); item;
         item = item.next_sibling()) {
      if (item.type() != pugi::node_element) continue;
      // Counts the elements apart from the items that read, so that one unreadable item shows up
      // as a difference below.
      ++elements;
      if (std::optional<PivotAtom> atom = pivotAtomFromCacheItem(item, date1904)) field.items.push_back(std::move(*atom));
    }
    itemTotal += field.items.size();
    // Records and pivot items address shared items by position, so dropping one would shift those
    // after it; a partly read list is therefore refused. The total runs over the fields read so
    // far, and exactly 200,000 items still pass.
    if (field.items.size() < elements || itemTotal > 200'000) {
      read.reason = pivot_import::kSharedItems;
      read.stopped = true;
      return read;
    }
    if (source) {
      // The style comes from the row just below the source's header, in the column as far from the
      // left edge as the field is in the cache. For a header in row 4 and k = 2 that is row 5, two
      // columns right of the start. The cap keeps the row at 99,999 or below.
      const std::int64_t row = std::min<std::int64_t>(source->second.start.row + 1, 99'999);
      field.style = workbook.sheets[source->first].cellAt(row, source->second.start.col + static_cast<std::int64_t>(k)).style();
    }
    // The field's own number format replaces only the format parts; the rest of the source cell's
    // style stays.
    if (std::optional<CellStyle> format = pivotImportNumberFormat(xmlAttributeString("numFmtId", cacheFields[k]), formats)) {
      field.style.format = format->format;
      field.style.numberCode = format->numberCode;
    }
    field.name = xmlAttributeString("name", cacheFields[k]).value_or("Field " + std::to_string(k + 1));
    read.fields.push_back(std::move(field));
  }
  // Without a records part the result is complete here, with fields, no records and no reason.
  if (!recordsPath) return read;

  Outcome<SharedBytes> bytes = archive.partData(*recordsPath);
  if (!bytes) {
    failure = bytes.error();
    return read;
  }
  // Tested here, ahead of pivotPartDocument, because that function would report an oversized part
  // as an error and end the import instead of marking this pivot.
  if ((*bytes)->size() > pivot_import::kMaxPartBytes) {
    read.reason = pivot_import::kRecordsTooLarge;
    read.stopped = true;
    return read;
  }
  Outcome<XmlDocument> document = pivotPartDocument(archive, *recordsPath, *bytes);
  if (!document) {
    failure = document.error();
    return read;
  }
  const std::vector<pugi::xml_node> rows = childElements(document->root(), "r");
  const std::size_t F = cacheFields.size();
  // Bounds the cells before any record is built: 20 fields and 10,000 rows make exactly 200,000
  // and pass, one more row does not. The fields stay usable, since stopped is not set.
  if (F * rows.size() > 200'000) {
    read.reason = pivot_import::kTooManyCells;
    return read;
  }
  // One index per field, from item key to position in its items. Both must grow together in the
  // loop below, or inline values would get wrong positions.
  std::vector<std::unordered_map<PivotAtom, std::int64_t, PivotAtomHash>> keys;
  keys.reserve(F);
  for (const PivotCacheField& field : read.fields) keys.push_back(pivotItemKeyIndex(field.items));
  read.records.reserve(rows.size());
  for (pugi::xml_node row : rows) {
    checkCancellation();
    std::vector<std::int64_t> record;
    record.reserve(F);
    for (pugi::xml_node cell = row.first_child(); cell; cell = cell.next_sibling()) {
      if (cell.type() != pugi::node_element) continue;
      // The number of values read so far is the field position of this cell, so a cell past the
      // last field makes the record invalid.
      const std::size_t k = record.size();
      if (k >= F) {
        read.reason = pivot_import::kBadRecords;
        return read;
      }
      std::vector<PivotAtom>& items = read.fields[k].items;
      // An "x" cell holds an index into the field's items. One that is missing or out of range
      // falls through to pivotAtomFromCacheItem, which knows no "x" and so leads to the bad
      // records reason.
      if (xmlLocalName(cell.name()) == "x") {
        const std::optional<long long> index = pivotImportInteger(xmlAttributeString("v", cell));
        if (index && *index >= 0 && *index < static_cast<long long>(items.size())) {
          record.push_back(*index);
          continue;
        }
      }
      std::optional<PivotAtom> atom = pivotAtomFromCacheItem(cell, date1904);
      if (!atom) {
        read.reason = pivot_import::kBadRecords;
        return read;
      }
      // A value written inline is turned into an index too. With three items present, a new value
      // gets index 3 and is appended; the same value in a later row finds that slot and adds
      // nothing. The key is made before the atom is moved.
      auto [slot, added] = keys[k].try_emplace(pivotItemKey(*atom), static_cast<std::int64_t>(items.size()));
      if (added) items.push_back(std::move(*atom));
      record.push_back(slot->second);
    }
    // A short record is refused as well, so each stored record has exactly one index per cache
    // field.
    if (record.size() != F) {
      read.reason = pivot_import::kBadRecords;
      return read;
    }
    read.records.push_back(std::move(record));
  }
  return read;
}

// Value fields; a refused one adds no measure and answers false.
bool pivotImportMeasures(WorkbookPivot& pivot, pugi::xml_node definition, const std::vector<pugi::xml_node>& cacheFields,
                         const NumberFormatCodes& formats) {
  // One refused value field does not stop the loop: the others are still added, and the false
  // answer makes the caller mark the pivot unsupported.
  bool allRead = true;
  for (pugi::xml_node element : childElements(firstChildElement(definition, "dataFields"), "dataField")) {
    const std::optional<long long> field = pivotImportInteger(xmlAttributeString("fld", element));
    const std::optional<PivotAggregation> aggregation =
        pivotAggregationFromText(xmlAttributeString("subtotal", element).value_or("sum"));
    // A missing subtotal means a sum and a missing showDataAs means normal. Values shown in some
    // other way, such as relative to a total, are refused.
    if (!field || !aggregation || xmlAttributeString("showDataAs", element).value_or("normal") != "normal") {
      allRead = false;
      continue;
    }
    PivotMeasure measure;
    measure.field = *field;
    measure.aggregation = *aggregation;
    measure.format = pivotImportNumberFormat(xmlAttributeString("numFmtId", element), formats);
    if (std::optional<std::string> name = xmlAttributeString("name", element)) {
      measure.name = *name;
    } else {
      std::string fieldName = "Field";
      // The index is checked here only to find a caption; the measure keeps it as read, even when
      // it lies outside the cache fields.
      if (*field >= 0 && *field < static_cast<long long>(cacheFields.size())) {
        fieldName = xmlAttributeString("name", cacheFields[static_cast<std::size_t>(*field)]).value_or("Field");
      }
      measure.name = pivotMeasureCaption(*aggregation, fieldName);
    }
    pivot.measures.push_back(std::move(measure));
  }
  return allRead;
}

// Adds a filter for a pivot field that is a page field or has hidden items, listing the cache
// items it lets through. When page fields exist, it also enlarges the pivot's output range to
// cover the filter rows above the table.
void pivotImportFilters(WorkbookPivot& pivot, pugi::xml_node definition, const std::vector<pugi::xml_node>& pivotFields,
                        const std::vector<PivotCacheField>& fields, const MergeRange& location) {
  const std::vector<pugi::xml_node> pageFields = childElements(firstChildElement(definition, "pageFields"), "pageField");
  std::int64_t reportFilters = 0;
  for (std::size_t k = 0; k < pivotFields.size(); ++k) {
    const std::vector<pugi::xml_node> items = pivotFieldItems(pivotFields[k]);
    pugi::xml_node page;
    for (pugi::xml_node candidate : pageFields) {
      // A page field without a readable fld holds nothing and so matches no position. If several
      // name the same field, the first one wins.
      if (pivotImportInteger(xmlAttributeString("fld", candidate)) == std::optional<long long>(static_cast<long long>(k))) {
        page = candidate;
        break;
      }
    }
    std::optional<long long> selected;
    bool hidden = itemsHaveHidden(items);
    if (page) {
      selected = pivotImportInteger(xmlAttributeString("item", page));
      ++reportFilters;
    } else if (!hidden) {
      // With neither a page field nor a hidden item, nothing restricts this field and it gets no
      // filter.
      continue;
    }
    const std::vector<PivotAtom> empty;
    // Allows for more pivot fields than cache fields: such a field sees an empty list, and the
    // bounds check below then lets no item through.
    const std::vector<PivotAtom>& cacheItems = k < fields.size() ? fields[k].items : empty;
    PivotFilter filter;
    filter.field = static_cast<std::int64_t>(k);
    const std::vector<pugi::xml_node> data = pivotDataItems(items);
    for (std::size_t j = 0; j < data.size(); ++j) {
      if (pivotFlagValue(data[j], "h")) continue;
      // The page's selection counts positions among the data items, not cache items. With items
      // whose x is 4 and 2, a selection of 1 keeps cache item 2.
      if (selected && *selected != static_cast<long long>(j)) continue;
      const std::optional<long long> x = pivotImportInteger(xmlAttributeString("x", data[j]));
      if (x && *x >= 0 && *x < static_cast<long long>(cacheItems.size())) {
        filter.allowed.push_back(cacheItems[static_cast<std::size_t>(*x)]);
      }
    }
    // An empty list is widened to all cache items only when nothing was hidden or selected. If
    // hiding or a selection left it empty, it stays empty.
    if (filter.allowed.empty() && !hidden && !selected) filter.allowed = cacheItems;
    // Marks a page field left on all its values, as distinct from one whose allowed list was
    // narrowed.
    if (page && !selected && !hidden) filter.all = true;
    pivot.filters.push_back(std::move(filter));
  }
  // Filters that come from hidden items alone take up no rows above the table, so the output range
  // stays as it is.
  if (reportFilters == 0) return;
  std::int64_t filterRows = reportFilters;
  // A readable rowPageCount replaces the number of page fields, as filters laid out side by side
  // need fewer rows. Zero or a negative count is raised to 1 below.
  if (std::optional<long long> pageCount =
          pivotImportInteger(xmlAttributeString("rowPageCount", firstChildElement(definition, "location")))) {
    filterRows = *pageCount;
  }
  filterRows = std::max<std::int64_t>(filterRows, 1);
  // Leaves one extra row between the filters and the table: a table starting at row 5 with two
  // filter rows starts its output at 5 - 2 - 1 = 2. The start stops at 0, and the range is made at
  // least two columns wide.
  const std::int64_t startRow = std::max<std::int64_t>(0, location.start.row - filterRows - 1);
  const std::int64_t endCol = std::max(location.end.col, location.start.col + 1);
  if (auto range = parseRange(cellKey(startRow, location.start.col) + ":" + cellKey(location.end.row, endCol))) {
    // Only output and start move; tableRange still holds the location of the table itself.
    pivot.output = MergeRange{range->first, range->second};
    pivot.start = range->first;
  }
}

struct PivotImportHeader {
  std::map<std::string, std::string> attributes;
  std::optional<MergeRange> location;
  bool seen = false;
};

// A definition too large to parse as a tree: its root attributes and location, streamed.
Outcome<WorkbookPivot> pivotImportLargeDefinition(ExcelArchive& archive, const SharedBytes& bytes,
                                                  const std::map<long long, std::string>& caches) {
  PivotImportHeader header;
  XMLStream stream;
  // The callbacks write into header by reference while parse runs, so header is declared before
  // the stream and read only after parsing. If an element occurs again, its later values replace
  // the earlier ones.
  stream.start = [&header](std::string_view name, const XMLStream::Attributes& attributes) {
    if (name == "pivotTableDefinition") {
      header.attributes.clear();
      for (const auto& [key, value] : attributes) header.attributes[key] = value;
      header.seen = true;
    } else if (name == "location") {
      const std::string* ref = findAttribute(attributes, "ref");
      header.location = ref ? pivotImportRange(*ref) : std::nullopt;
    }
  };
  if (Outcome<void> parsed = stream.parse(bytes->data(), bytes->size()); !parsed) return parsed.error();
  checkCancellation();
  std::optional<std::string> cacheText;
  if (auto found = header.attributes.find("cacheId"); found != header.attributes.end()) cacheText = found->second;
  const std::optional<long long> cacheID = pivotImportCacheID(cacheText);
  // Even a pivot that is only kept as unsupported needs a known cache and a location; without them
  // the import ends with an error.
  if (!cacheID || caches.count(*cacheID) == 0 || !header.location) {
    return FileError(pivot_import::kInvalidLargeDefinition);
  }
  WorkbookPivot pivot;
  pivot.id = newUUIDText();
  auto name = header.attributes.find("name");
  pivot.name = name != header.attributes.end() ? name->second : "PivotTable";
  pivot.start = header.location->start;
  pivot.output = header.location;
  pivot.tableRange = header.location;
  pivot.styleName = kTarnellPivotStyleName;
  // The table path and relation id are not known here; readPivotParts adds them to the origin
  // after the call.
  PivotOrigin origin;
  origin.cachePath = caches.at(*cacheID);
  origin.recordsPath = pivotImportFirstRecordsPath(archive, origin.cachePath);
  origin.cacheID = *cacheID;
  pivot.origin = origin;
  pivot.unsupported = std::string(pivot_import::kLargeDefinition);
  return pivot;
}

// Whether an extension list holds only what identifies a pivot or its cache, or how it is
// laid out (a producer's cache id, "hide the values row", its default layout), which the
// writer keeps as written through a refresh: settings as attributes of those elements, none
// with content of its own.
bool pivotImportExtensionsArePlain(pugi::xml_node extLst) {
  // A null extLst has no children, so a missing extension list counts as plain. Text and comments
  // are skipped, and attributes are not looked at.
  for (pugi::xml_node ext = extLst.first_child(); ext; ext = ext.next_sibling()) {
    if (ext.type() != pugi::node_element) continue;
    if (xmlLocalName(ext.name()) != "ext") return false;
    for (pugi::xml_node content = ext.first_child(); content; content = content.next_sibling()) {
      if (content.type() != pugi::node_element) continue;
      const std::string_view name = xmlLocalName(content.name());
      if (name != "pivotCacheDefinition" && name != "pivotTableDefinition" && name != "pivotTableDefinition16")
        return false;
      for (pugi::xml_node inner = content.first_child(); inner; inner = inner.next_sibling())
        if (inner.type() == pugi::node_element) return false;
    }
  }
  return true;
}

// For attributes whose default is true. A present value must be exactly "1" or "true"; anything
// else turns the option off.
bool pivotImportTrueOrAbsent(pugi::xml_node element, std::string_view attribute) {
  const std::optional<std::string> value = xmlAttributeString(attribute, element);
  return !value || *value == "1" || *value == "true";
}

}  // namespace

// The element's local name gives the kind of value and its v attribute the content. Nothing comes
// back for an unknown element or an unreadable number, which callers treat as a reason to refuse
// the cache.
std::optional<PivotAtom> pivotAtomFromCacheItem(pugi::xml_node element, bool date1904) {
  const std::string_view name = xmlLocalName(element.name());
  const std::optional<std::string> v = xmlAttributeString("v", element);
  if (name == "m") return PivotAtom::blankItem();
  if (name == "n") {
    if (!v) return std::nullopt;
    if (std::optional<double> number = number_text::parse_decimal(*v)) return PivotAtom::numberItem(*number);
    // A well-formed number beyond the range of a double.
    std::string_view digits = *v;
    // std::from_chars accepts no leading plus sign, so it is removed first.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole text must have been consumed: "1e999" becomes a #NUM! item, while "1e999x" is no
    // number and gives nothing.
    if (end == digits.data() + digits.size() && error == std::errc::result_out_of_range) {
      return PivotAtom::errorItem("#NUM!");
    }
    return std::nullopt;
  }
  // A date is the number its source cell holds; a date text that does not read stays text.
  if (name == "d" && v) {
    if (std::optional<double> serial = pivotCacheDateSerial(*v, date1904)) return PivotAtom::numberItem(*serial);
  }
  // A date lands here when its v is missing or pivotCacheDateSerial could not read it. A missing v
  // gives an empty text.
  if (name == "s" || name == "d") return PivotAtom::textItem(v.value_or(""));
  if (name == "b") return PivotAtom::boolItem(v && (*v == "1" || *v == "true"));
  if (name == "e") return PivotAtom::errorItem(v.value_or("#VALUE!"));
  return std::nullopt;
}

// Builds a source text that resolvePackagePivotSource can take: a table name, a sheet-qualified
// name, or a sheet-qualified range. An empty string means that the cache names no such source.
std::string pivotCacheSourceText(pugi::xml_node cacheRoot, const Workbook& workbook) {
  const pugi::xml_node source = firstChildElement(firstChildElement(cacheRoot, "cacheSource"), "worksheetSource");
  if (!source) return {};
  const std::optional<std::string> sheet = xmlAttributeString("sheet", source);
  const std::optional<std::string> ref = xmlAttributeString("ref", source);
  const std::optional<std::string> name = xmlAttributeString("name", source);
  if (name) {
    // A table name is found without its sheet, so it is returned bare even when a sheet is given.
    // Other names keep their sheet as a prefix.
    if (!sheet || pivotImportHasTable(workbook, *name)) return *name;
    return quotedPivotSheetName(*sheet) + "!" + *name;
  }
  if (sheet && ref) return quotedPivotSheetName(*sheet) + "!" + *ref;
  return {};
}

// Doubles quotes inside the name, as formula syntax requires: Q1's becomes 'Q1''s'. The
// surrounding quotes are added even where the name would not need them.
std::string quotedPivotSheetName(std::string_view name) {
  std::string quoted = "'";
  for (char c : name) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted + "'";
}

// Answers with the sheet's index and the table's range including its header row. One leading
// equals sign is ignored.
std::optional<std::pair<std::size_t, MergeRange>> resolvePivotTableSource(std::string_view input, const Workbook& workbook) {
  std::string_view text = input;
  if (text.starts_with('=')) text.remove_prefix(1);
  const std::string folded = unicode::foldCase(text);
  for (std::size_t s = 0; s < workbook.sheets.size(); ++s) {
    const Sheet& sheet = workbook.sheets[s];
    if (!sheet.tables) continue;
    for (const SpreadsheetTable& table : *sheet.tables) {
      // Only a table with exactly one header row qualifies, because the first row of a source
      // supplies the field names.
      if (table.headerRows != 1 || unicode::foldCase(table.name) != folded) continue;
      MergeRange range = table.range;
      // The totals row is not source data: A1:C10 with totals becomes A1:C9. A range that ends up
      // empty or reversed is passed over.
      if (table.totals) range.end.row -= 1;
      if (range.end.row < range.start.row || range.end.col < range.start.col) continue;
      return std::pair{s, range};
    }
  }
  return std::nullopt;
}

// Tries the possible meanings in a fixed order: table name, sheet-qualified range, plain range on
// the current sheet, defined name. The import passes no current sheet, so a plain range such as
// A1:C9 does not resolve there.
std::optional<std::pair<std::size_t, MergeRange>> resolvePackagePivotSource(std::string_view input,
                                                                            const Workbook& workbook,
                                                                            std::optional<std::size_t> currentSheet) {
  std::string_view text = input;
  if (text.starts_with('=')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  if (auto table = resolvePivotTableSource(text, workbook)) return table;
  // The reference resolver identifies a sheet by id, while callers index into workbook.sheets, so
  // the id is turned into a position.
  auto bySheetID = [&workbook](const ResolvedSheetRange& resolved) -> std::optional<std::pair<std::size_t, MergeRange>> {
    for (std::size_t s = 0; s < workbook.sheets.size(); ++s) {
      if (workbook.sheets[s].id == resolved.sheetID) return std::pair{s, MergeRange{resolved.first, resolved.last}};
    }
    return std::nullopt;
  };
  if (const std::optional<ResolvedSheetRange> resolved = resolveSheetRange(text, workbook)) return bySheetID(*resolved);
  if (currentSheet && *currentSheet < workbook.sheets.size()) {
    if (const auto range = parseRange(text)) return std::pair{*currentSheet, MergeRange{range->first, range->second}};
  }
  // A defined name whose formula is a sheet-qualified range.
  if (workbook.names) {
    // A sheet prefix is dropped before the lookup, so 'Sales'!Data, the form pivotCacheSourceText
    // produces, is looked up as Data. Text without a prefix is used whole.
    const std::optional<SheetQualifiedText> split = splitSheetQualifiedReference(text);
    const std::string wanted = unicode::foldCase(split ? split->rest : text);
    for (const DefinedName& name : *workbook.names) {
      if (unicode::foldCase(name.name) != wanted) continue;
      // A matching name whose formula is not such a range does not end the search; a later
      // definition with the same name may still resolve.
      if (const std::optional<ResolvedSheetRange> resolved = resolveSheetRange(name.formula, workbook)) {
        return bySheetID(*resolved);
      }
    }
  }
  return std::nullopt;
}

// Answers true when at least one pivot was marked unsupported. Unreadable parts, too many pivots
// on a sheet, or a definition without a known cache or location give an error instead, and sheets
// handled before it have already been changed.
Outcome<bool> readPivotParts(ExcelArchive& archive, const std::map<std::string, std::string>& sheetPaths,
                             const NumberFormatCodes& numberFormats, Workbook& workbook) {
  bool anyUnsupported = false;
  std::map<long long, std::string> caches;
  bool cachesRead = false;
  bool date1904 = false;
  // Runs only once a sheet with pivots turns up, so a workbook without pivots does not pay for
  // parsing the workbook part here. It fills both caches and date1904, which the code after it
  // depends on.
  auto readCaches = [&]() -> Outcome<void> {
    if (cachesRead) return {};
    cachesRead = true;
    Outcome<XmlDocument> book = archive.xmlDocument("xl/workbook.xml");
    if (!book) return book.error();
    date1904 = readDate1904(book->root()).value_or(false);
    const std::vector<PivotImportRelation> relations =
        pivotImportRelationsOfType(archive, "xl/workbook.xml", "pivotCacheDefinition");
    for (pugi::xml_node cache : childElements(firstChildElement(book->root(), "pivotCaches"), "pivotCache")) {
      const std::optional<long long> id = pivotImportInteger(xmlAttributeString("cacheId", cache));
      const std::optional<std::string> relation = xmlAttributeString("r:id", cache);
      if (!id || !relation) continue;
      for (const auto& [relationID, path] : relations) {
        // Joins the workbook's cache ids with part paths through the relation id. An entry without
        // a matching relation is left out, and a pivot using that id is later refused as invalid.
        if (relationID == *relation) {
          caches[*id] = path;
          break;
        }
      }
    }
    return {};
  };

  for (Sheet& sheet : workbook.sheets) {
    auto pathEntry = sheetPaths.find(sheet.id);
    // A sheet without a known part path keeps whatever pivots it already has.
    if (pathEntry == sheetPaths.end()) continue;
    const std::vector<PivotImportRelation> tables = pivotImportRelationsOfType(archive, pathEntry->second, "pivotTable");
    if (tables.size() > pivot_import::kMaxPivotsPerSheet) return FileError(pivot_import::kTooManyPivots);
    if (tables.empty()) {
      sheet.pivots = std::nullopt;
      continue;
    }
    if (Outcome<void> read = readCaches(); !read) return read.error();
    std::vector<WorkbookPivot> pivots;
    for (const auto& [relationID, tablePath] : tables) {
      checkCancellation();
      Outcome<SharedBytes> bytes = archive.partData(tablePath);
      if (!bytes) return bytes.error();
      // An oversized definition is streamed for its name, cache and location instead of being
      // parsed, and goes in as an unsupported pivot.
      if ((*bytes)->size() > pivot_import::kMaxPartBytes) {
        Outcome<WorkbookPivot> large = pivotImportLargeDefinition(archive, *bytes, caches);
        if (!large) return large.error();
        large->origin->tablePath = tablePath;
        large->origin->relationID = relationID;
        pivots.push_back(std::move(*large));
        anyUnsupported = true;
        continue;
      }
      Outcome<XmlDocument> document = pivotPartDocument(archive, tablePath, *bytes);
      if (!document) return document.error();
      // The nodes taken from here on are handles into document, and later into cacheDocument; both
      // must outlive their use in this loop.
      const pugi::xml_node definition = document->root();
      const std::optional<long long> cacheID = pivotImportCacheID(xmlAttributeString("cacheId", definition));
      const pugi::xml_node locationElement = firstChildElement(definition, "location");
      const std::optional<MergeRange> location = pivotImportRange(xmlAttributeString("ref", locationElement));
      // Without a cache or a place on the sheet there is nothing to keep, so this is an error
      // rather than an unsupported pivot.
      if (xmlLocalName(definition.name()) != "pivotTableDefinition" || !cacheID || caches.count(*cacheID) == 0 ||
          !location) {
        return FileError(pivot_import::kInvalidDefinition);
      }

      WorkbookPivot pivot;
      pivot.id = newUUIDText();
      pivot.name = xmlAttributeString("name", definition).value_or("PivotTable");
      pivot.rowGrandTotals = pivotImportTrueOrAbsent(definition, "rowGrandTotals");
      pivot.columnGrandTotals = pivotImportTrueOrAbsent(definition, "colGrandTotals");
      pivot.styleName =
          xmlAttributeString("name", firstChildElement(definition, "pivotTableStyleInfo")).value_or("PivotStyleMedium9");
      // All three begin at the table's own location; pivotImportFilters may later move start and
      // output upwards to take in the filters.
      pivot.start = location->start;
      pivot.output = location;
      pivot.tableRange = location;
      PivotOrigin origin;
      origin.tablePath = tablePath;
      origin.cachePath = caches.at(*cacheID);
      origin.recordsPath = pivotImportFirstRecordsPath(archive, origin.cachePath);
      origin.cacheID = *cacheID;
      origin.relationID = relationID;
      pivot.origin = origin;

      Outcome<SharedBytes> cacheBytes = archive.partData(origin.cachePath);
      if (!cacheBytes) return cacheBytes.error();
      // The pivot is still added, with its name, place and origin but without source, fields or
      // measures.
      if ((*cacheBytes)->size() > pivot_import::kMaxPartBytes) {
        pivot.unsupported = std::string(pivot_import::kLargeCacheDefinition);
        pivots.push_back(std::move(pivot));
        anyUnsupported = true;
        continue;
      }
      Outcome<XmlDocument> cacheDocument = pivotPartDocument(archive, origin.cachePath, *cacheBytes);
      if (!cacheDocument) return cacheDocument.error();
      const pugi::xml_node cacheRoot = cacheDocument->root();
      pivot.source = pivotCacheSourceText(cacheRoot, workbook);
      const std::vector<pugi::xml_node> cacheFields = childElements(firstChildElement(cacheRoot, "cacheFields"), "cacheField");
      const std::vector<pugi::xml_node> pivotFields = childElements(firstChildElement(definition, "pivotFields"), "pivotField");

      // Filled by the checks below in turn. Later ones overwrite earlier ones, so the last that
      // applies is the reason shown, except inside the else-if chain, where the first match wins.
      std::optional<std::string> reason;
      bool anyBadData = false, anyBadPage = false;
      for (pugi::xml_node data : childElements(firstChildElement(definition, "dataFields"), "dataField")) {
        anyBadData = anyBadData || pivotDataFieldIsUnsupported(data);
      }
      for (pugi::xml_node page : childElements(firstChildElement(definition, "pageFields"), "pageField")) {
        anyBadPage = anyBadPage || pivotPageFieldIsUnsupported(page);
      }
      std::vector<long long> rowOrder, columnOrder;
      for (long long x : attributeIntegers(childElements(firstChildElement(definition, "rowFields"), "field"), "x")) {
        rowOrder.push_back(x);
      }
      for (long long x : attributeIntegers(childElements(firstChildElement(definition, "colFields"), "field"), "x")) {
        columnOrder.push_back(x);
      }
      // Merged item labels (mergeItem) only join cells: a refresh lays the pivot out again unmerged
      // and gives the same values, so that option stays editable.
      const std::optional<PivotFieldsOutside> fieldsOutside =
          pivotFieldsOutsideSubset(cacheFields, pivotFields, rowOrder, columnOrder);
      if (xmlLocalName(cacheRoot.name()) != "pivotCacheDefinition") {
        reason = pivot_import::kFieldMetadata;
      } else if (fieldsOutside) {
        reason = *fieldsOutside == PivotFieldsOutside::dateItems  ? pivot_import::kDateItems
                 : *fieldsOutside == PivotFieldsOutside::subtotals ? pivot_import::kSubtotals
                                                                   : pivot_import::kFieldMetadata;
      } else if (attributeNode(definition, "grandTotalCaption") || attributeNode(definition, "rowHeaderCaption") ||
                 attributeNode(definition, "colHeaderCaption") || pivotFlagValue(definition, "showError") ||
                 pivotFlagValue(definition, "showEmptyRow") || pivotFlagValue(definition, "showEmptyCol") ||
                 attributeNode(definition, "missingCaption")) {
        reason = pivot_import::kLayoutOptions;
      } else if (anyBadData || anyBadPage) {
        reason = pivot_import::kValueOrFilterFields;
      }
      const pugi::xml_node cacheSource = firstChildElement(cacheRoot, "cacheSource");
      // Compared as optionals, so a missing type is refused just like one other than "worksheet".
      // A worksheetSource with an r:id points to another part and is refused too.
      if (!cacheSource || xmlAttributeString("type", cacheSource) != std::optional<std::string>("worksheet") ||
          attributeNode(firstChildElement(cacheSource, "worksheetSource"), "r:id") || cacheFieldsUseGrouping(cacheFields) ||
          elementHasChildNamedAny({"cacheHierarchies", "tupleCache", "calculatedItems", "calculatedMembers", "dimensions",
                                   "measureGroups", "maps"},
                                  cacheRoot) ||
          elementHasChildNamedAny({"formats", "conditionalFormats", "chartFormats", "pivotHierarchies", "filters",
                                   "rowHierarchiesUsage", "colHierarchiesUsage"},
                                  definition) ||
          !pivotImportExtensionsArePlain(firstChildElement(cacheRoot, "extLst")) ||
          !pivotImportExtensionsArePlain(firstChildElement(definition, "extLst")) ||
          pivotFlagValue(definition, "dataOnRows")) {
        reason = pivot_import::kGrouped;
      }
      // Compact layout is on when the attribute is absent. It matters only with two or more fields
      // on the same axis, since a single field looks the same either way.
      if ((pivotFieldsOnAxis(pivotFields, "axisRow").size() >= 2 && pivotImportTrueOrAbsent(definition, "compact")) ||
          (pivotFieldsOnAxis(pivotFields, "axisCol").size() >= 2 && pivotImportTrueOrAbsent(definition, "compactData"))) {
        reason = pivot_import::kCompact;
      }
      // Cache fields and pivot fields are paired by position throughout, so their counts must
      // agree.
      if (cacheFields.empty() || cacheFields.size() > static_cast<std::size_t>(kPivotMaxFields) ||
          cacheFields.size() != pivotFields.size()) {
        reason = pivot_import::kFieldLimits;
      }
      for (long long x : rowOrder) pivot.rows.push_back(x);
      for (long long x : columnOrder) {
        // A negative index refers to no cache field; the file format uses -2 on an axis for the
        // place of the values.
        if (x >= 0) pivot.columns.push_back(x);
      }
      // Called even when a reason is already set, so that an unsupported pivot still carries the
      // measures that could be read.
      if (!pivotImportMeasures(pivot, definition, cacheFields, numberFormats)) reason = pivot_import::kAggregation;

      // Records can be large, so they are loaded only for a pivot that has passed the checks so
      // far.
      if (!reason) {
        Outcome<void> failure;
        PivotImportCacheRead read = pivotImportCache(archive, cacheFields, origin.recordsPath, pivot.source, workbook,
                                                     numberFormats, date1904, failure);
        // failure starts out as success; an error in it means that the records part could not be
        // loaded or parsed, which ends the import.
        if (!failure) return failure.error();
        reason = read.reason;
        if (!read.stopped) {
          // Must come before the next statement, which moves the fields into the snapshot and
          // leaves read.fields unusable.
          pivotImportFilters(pivot, definition, pivotFields, read.fields, *location);
          pivot.cache = PivotCacheSnapshot{std::move(read.fields), std::move(read.records)};
          // Validation runs on the stored snapshot, and its answer does not replace a reason that
          // reading the cache already gave.
          if (!validatePivotDefinition(pivot, pivot.cache->fields, pivot.cache->records) && !reason) {
            reason = pivot_import::kOutsideSubset;
          }
        }
      }
      if (reason) {
        pivot.unsupported = *reason;
        anyUnsupported = true;
      }
      pivots.push_back(std::move(pivot));
    }
    // Assigned only after the sheet's pivots have all been read, so an error midway leaves this
    // sheet's previous pivots in place.
    sheet.pivots = std::move(pivots);
  }
  return anyUnsupported;
}

}  // namespace tarnell
