/*
 * Writes a workbook's pivots into an unpacked spreadsheet package, leaving alone those that still
 * match what was read. `writePivots` drives it: it first patches renamed sheets into kept caches,
 * then compares pivots with the source, decides for each changed one whether its parts are reused
 * or newly named, and removes the parts of deleted ones. Each changed pivot passes through
 * `writePivotCache` and then `writePivotTable`, which share the snapshot in `pivot.cache` and its
 * field and item positions. The workbook part and its relationships are edited in memory and saved
 * last, while pivot parts go to the folder as they are made.
 */
#include "package-writer/PivotParts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <set>

#include "base/OperationCancellation.h"
#include "common/number_text.h"
#include "model/PivotCalculation.h"
#include "model/PivotChecks.h"
#include "model/UnicodeText.h"
#include "package-reader/PivotImport.h"
#include "package-writer/PartAccess.h"
#include "package-writer/PlainMarkup.h"
#include "package-writer/RenamedSheetReferences.h"
#include "package/NativeArchive.h"
#include "package/PackageText.h"
#include "package/XmlElements.h"
#include "platform/FileAccess.h"

namespace tarnell {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPivotTableType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/pivotTable";
constexpr std::string_view kPivotCacheType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/pivotCacheDefinition";
constexpr std::string_view kPivotRecordsType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/pivotCacheRecords";
constexpr std::string_view kPivotTableContent = "application/vnd.openxmlformats-officedocument.spreadsheetml.pivotTable+xml";
constexpr std::string_view kPivotCacheContent =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.pivotCacheDefinition+xml";
constexpr std::string_view kPivotRecordsContent =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.pivotCacheRecords+xml";
constexpr std::string_view kPivotPartsWorkbook = "xl/workbook.xml";
constexpr std::string_view kPivotPartsWorkbookRels = "xl/_rels/workbook.xml.rels";

// The schema fixes the sequence of child elements, so the insert helpers are given these lists to
// place a new child among those already loaded. A child appended at the end instead could land
// after `extLst`, which has to come last.
constexpr std::array<std::string_view, 11> kPivotCacheChildOrder = {
    "cacheSource", "cacheFields", "cacheHierarchies", "kpis", "tupleCache", "calculatedItems",
    "calculatedMembers", "dimensions", "measureGroups", "maps", "extLst"};
constexpr std::array<std::string_view, 17> kPivotTableChildOrder = {
    "location",    "pivotFields",        "rowFields",     "rowItems",          "colFields",  "colItems",
    "pageFields",  "dataFields",         "formats",       "conditionalFormats", "chartFormats", "pivotHierarchies",
    "pivotTableStyleInfo", "filters",    "rowHierarchiesUsage", "colHierarchiesUsage", "extLst"};

void pivotPartsSet(pugi::xml_node element, std::string_view name, std::string_view value) {
  setXmlAttribute(element, name, value);
}

// Both corners are written even when they coincide, so a one-cell range comes out like B2:B2.
std::string pivotPartsRangeText(const MergeRange& range) {
  return cellKey(range.start.row, range.start.col) + ":" + cellKey(range.end.row, range.end.col);
}

// Replaces every relationship of the type by one to `target`; returns its id.
std::string pivotPartsReplaceRelationship(const std::string& ownerPath, std::string_view type, const std::string& target,
                                          const fs::path& folder) {
  // The relationships part is loaded, changed and saved within this call, so the caller only has
  // to put the returned id into its own XML where the format wants one. Relationships of other
  // types stay as they were.
  const std::string path = relationshipsPartPath(ownerPath);
  XmlDocument relationships = loadOrCreatePart(path, folder, "Relationships", kPackageRelationshipsNamespace);
  for (pugi::xml_node relation : childElements(relationships.root(), "Relationship")) {
    if (std::string_view(relation.attribute("Type").value()) == type) relationships.root().remove_child(relation);
  }
  const std::string id = nextRelationshipID(relationships.root());
  pugi::xml_node relation = appendChildElement(relationships.root(), "Relationship");
  pivotPartsSet(relation, "Id", id);
  pivotPartsSet(relation, "Type", type);
  pivotPartsSet(relation, "Target", absolutePartName(target));
  writePartDocument(relationships, path, folder);
  return id;
}

// Finds a name but does not reserve it. The caller has to create the part in the folder before
// asking again with the same stem, or two pivots could be given one path.
std::string pivotPartsNextPartName(std::string_view stem, const fs::path& folder) {
  return firstFreePartPath(stem, ".xml", folder);
}

void pivotPartsRemoveContentType(const std::string& path, const fs::path& folder) {
  removeContentTypeOverrides({path}, folder);
}

// Deletes a part together with its own relationships part and its content type entry.
// Relationships in other parts that point at it are not touched, so the caller has to remove those
// itself. An empty path does nothing.
void pivotPartsRemovePart(const std::string& path, const fs::path& folder) {
  if (path.empty()) return;
  removePackagePart(path, folder);
  removePackagePart(relationshipsPartPath(path), folder);
  pivotPartsRemoveContentType(path, folder);
}

// Makes a finite number recognisable as a decimal: text made only of digits gains a fraction, so 3
// becomes 3.0, while 2.5 and exponent forms stay as they are. Infinity and NaN are tested
// separately because their text has no point to find and must not gain a suffix.
std::string pivotPartsNumberText(double value) {
  std::string text = number_text::shortest(value);
  if (text.find_first_of(".eE") == std::string::npos && text.find("inf") == std::string::npos &&
      text.find("nan") == std::string::npos) {
    text += ".0";
  }
  return text;
}

// The checked serialisation of a part: over 8,000,000 bytes fails the save.
std::string pivotPartsCheckedText(const XmlDocument& document) {
  std::string text = serializeDocument(document.document());
  if (text.size() > 8'000'000) throw PackageWriteError(pivot_parts::kCacheTooLarge);
  return text;
}

// The worksheetSource attributes of a source text: a table name, a defined name (with its
// qualifying sheet), else the resolved sheet and range.
void pivotPartsWriteSource(pugi::xml_node worksheetSource, const WorkbookPivot& pivot, const Workbook& book,
                           const std::pair<std::size_t, MergeRange>& resolved) {
  std::string_view text = pivot.source;
  // The source may be typed as a formula with a leading equals sign, which must not reach the
  // attribute. Matching below is done on case-folded text, but the name is written with the case
  // the pivot's source uses.
  if (text.starts_with('=')) text.remove_prefix(1);
  const std::string folded = unicode::foldCase(text);
  // Tables are tried before defined names, so a table wins when both carry the same name. Writing
  // the name rather than its present range lets the source follow the table as it grows.
  for (const Sheet& sheet : book.sheets) {
    if (!sheet.tables) continue;
    for (const SpreadsheetTable& table : *sheet.tables) {
      if (unicode::foldCase(table.name) == folded) {
        pivotPartsSet(worksheetSource, "name", text);
        return;
      }
    }
  }
  if (book.names) {
    // The sheet qualifier is split off before the name is compared, since the two go into separate
    // attributes: Sales!Region becomes name Region with sheet Sales, and a bare Region gets no
    // sheet attribute. Text whose remainder is not a valid name, such as a plain range, drops
    // through to the resolved reference.
    const std::optional<SheetQualifiedText> split = splitSheetQualifiedReference(text);
    if (split && isValidDefinedNameText(split->rest)) {
      const std::string wanted = unicode::foldCase(split->rest);
      for (const DefinedName& name : *book.names) {
        if (unicode::foldCase(name.name) != wanted) continue;
        pivotPartsSet(worksheetSource, "name", split->rest);
        if (split->hasSheet) pivotPartsSet(worksheetSource, "sheet", split->sheet);
        return;
      }
    }
  }
  // `resolved.first` is an index into `book.sheets`, so the name written is the sheet's current
  // one, even if the source text left the sheet out.
  pivotPartsSet(worksheetSource, "ref", pivotPartsRangeText(resolved.second));
  pivotPartsSet(worksheetSource, "sheet", book.sheets[resolved.first].name);
}

// Whether a pivot is the one read, but for its source naming a renamed sheet by its new name:
// its parts are kept, the cache naming the sheet by its new name (pivotPartsFollowRenames).
bool pivotPartsAlike(const WorkbookPivot& old, const WorkbookPivot& pivot, const Workbook& book,
                     const ExcelSource& source) {
  if (old == pivot) return true;
  // The pivots differ at this point, so equal sources mean that something other than the source
  // changed, and no rename can explain it.
  if (old.source == pivot.source) return false;
  // The renames are applied to the old source and the whole pivot is compared again. With a sheet
  // renamed from Old to New, Old!A1:C9 turns into New!A1:C9 and matches; if the range or any other
  // property was changed as well, the comparison fails and the pivot counts as changed.
  WorkbookPivot renamed = old;
  renamed.source = renamedSheetFormula(old.source, renamedSheets(book, source.sheets));
  return renamed == pivot;
}

// The cache definitions of the pivots kept as read whose source sheet was renamed: the sheet
// their `worksheetSource` names takes its new name, every other byte as read.
void pivotPartsFollowRenames(const Workbook& book, const ExcelSource& source, const fs::path& folder) {
  // Several pivots can share one cache definition, so the paths already handled are remembered and
  // each is patched at most once.
  std::set<std::string> patched;
  for (const Sheet& sheet : book.sheets) {
    if (!sheet.pivots) continue;
    const Sheet* baseline = nullptr;
    for (const Sheet& old : source.sheets)
      if (old.id == sheet.id) baseline = &old;
    if (!baseline || !baseline->pivots) continue;
    for (const WorkbookPivot& pivot : *sheet.pivots)
      for (const WorkbookPivot& old : *baseline->pivots) {
        // Equal sources need no patch, and a pivot without an origin has no cache part to patch.
        if (old.id != pivot.id || !pivot.origin || old.source == pivot.source) continue;
        // The comparison comes before the insert, so a pivot with other changes does not mark the
        // path as done and a kept pivot sharing that cache can still get it patched.
        if (!pivotPartsAlike(old, pivot, book, source) || !patched.insert(pivot.origin->cachePath).second) continue;
        if (!packagePartExists(pivot.origin->cachePath, folder)) continue;
        // The attribute's value is replaced in the part's text, every other byte kept.
        std::string text = loadPackagePartBytes(pivot.origin->cachePath, folder);
        // The search for the attribute is confined to the `worksheetSource` tag: `end` is its
        // closing bracket, and a match beyond it belongs to another element. `value` keeps the
        // value of `element` as the sign that nothing was found.
        const std::size_t element = text.find("worksheetSource");
        const std::size_t end = element == std::string::npos ? element : text.find('>', element);
        std::size_t value = element;
        char quote = '"';
        // The leading space keeps a longer attribute name that merely ends in sheet from matching.
        // In both spellings the character at index 7 is the opening quote, which is also the one
        // that must close the value.
        for (const char* written : {" sheet=\"", " sheet='"}) {
          const std::size_t at = text.find(written, element);
          if (element != std::string::npos && at < end) {
            value = at + std::string_view(written).size();
            quote = written[7];
          }
        }
        // No sheet attribute, no closing quote, or a quote beyond the tag leaves the part
        // untouched. That covers a source given by name alone, which has no sheet to rename.
        const std::size_t close = value == element ? std::string::npos : text.find(quote, value);
        if (close == std::string::npos || close > end) continue;
        std::string named;
        std::size_t at = value;
        // The raw text may hold entities, so it is decoded before it is compared with a sheet
        // name. Decoding has to stop exactly at the closing quote found above; otherwise the range
        // to be replaced would be in doubt and the part is skipped.
        if (!readPlainMarkupText(text, at, quote, true, named) || at != close) continue;
        const std::string folded = unicode::foldCase(named);
        for (const auto& [before, after] : renamedSheets(book, source.sheets))
          if (unicode::foldCase(before) == folded) {
            std::string written;
            // The new name is escaped again on its way back into the attribute, so a sheet called
            // R&D does not break the markup.
            writePlainMarkupText(after, true, written);
            text.replace(value, close - value, written);
            orThrow(writeFileInside(folder, pivot.origin->cachePath, text));
          }
      }
  }
}

// The choices made for one pivot before anything is written for it. `writePivots` fills it and
// hands the same paths and id to both writers, which is what keeps the table, its cache and the
// records pointing at one another.
struct PivotPartsPlan {
  const WorkbookPivot* pivot = nullptr;
  std::size_t sheetIndex = 0;
  std::string tablePath;
  std::string cachePath;
  std::string recordsPath;
  // Has to equal the `cacheId` of the workbook's `pivotCache` entry for `cachePath`, because the
  // table part names its cache by this number.
  std::int64_t cacheID = 0;
};

}  // namespace

// Turns a cell style into the number format id that pivot parts use. The style is written through
// `styles` first, which yields its position in `cellXfs`, and the id is then read from the entry
// at that position. This can alter the style collection, and nothing here saves it, so the style
// part has to be saved after the pivots. Falls back to "0", the general format, when no entry or
// id is found.
std::string numFmtIdForStyle(const CellStyle& style, ExcelStyleWriter& styles) {
  const std::int64_t index = styles.write(style);
  const pugi::xml_node xfs = firstChildElement(styles.root(), "cellXfs");
  if (!xfs || index < 0) return "0";
  std::int64_t position = 0;
  for (pugi::xml_node xf = xfs.first_child(); xf; xf = xf.next_sibling()) {
    // Only elements count towards the position; a comment or text node between entries would
    // otherwise shift the index and return another style's format.
    if (xf.type() != pugi::node_element) continue;
    if (position++ == index) return xmlAttributeString("numFmtId", xf).value_or("0");
  }
  return "0";
}

// Writes the cache definition and its records from the pivot's snapshot. Fields and their items
// are written in snapshot order, because the records refer to items, and the table part to fields
// and items, purely by position. An existing definition is loaded and patched, so attributes and
// children not set here survive. Throws when the pivot has no snapshot, when the definition does
// not validate, or when the source no longer fits.
void writePivotCache(const WorkbookPivot& pivot, const std::string& cachePath, const std::string& recordsPath,
                     const fs::path& folder, const Workbook& book, std::size_t sheetIndex, ExcelStyleWriter& styles) {
  if (!pivot.cache) throw PackageWriteError(pivot_parts::kRefreshBeforeSaving);
  const PivotCacheSnapshot& cache = *pivot.cache;
  orThrow(validatePivotDefinition(pivot, cache.fields, cache.records));
  const auto resolved = resolvePackagePivotSource(pivot.source, book, sheetIndex);
  // Each source column needs exactly one cached field: a source from column B to column E is 4
  // wide, both ends included, and is accepted only with 4 fields. A mismatch means the source
  // changed shape after the snapshot was taken, so the cache would describe the wrong columns.
  if (!resolved || resolved->second.end.col - resolved->second.start.col + 1 != static_cast<std::int64_t>(cache.fields.size())) {
    throw PackageWriteError(pivot_parts::kSourceMismatch);
  }

  XmlDocument definition = loadOrCreatePart(cachePath, folder, "pivotCacheDefinition");
  pugi::xml_node root = definition.root();
  pivotPartsSet(root, "saveData", "1");
  pivotPartsSet(root, "enableRefresh", "1");
  pivotPartsSet(root, "refreshOnLoad", "0");
  pivotPartsSet(root, "recordCount", std::to_string(cache.records.size()));
  // The creating version is kept if the part already states one; only a part without it gets the
  // default.
  if (!attributeNode(root, "createdVersion")) pivotPartsSet(root, "createdVersion", "3");
  pivotPartsSet(root, "refreshedVersion", "3");
  pivotPartsSet(root, "minRefreshableVersion", "3");
  pivotPartsSet(root, "invalid", "0");
  declareRelationshipsNamespace(root);
  // This saves the definition's relationships part straight away. The returned id must then be set
  // on the root, as that is how a reader gets from the definition to its records.
  const std::string recordsID = pivotPartsReplaceRelationship(cachePath, kPivotRecordsType, recordsPath, folder);
  setAttributeValue(root, "r:id", recordsID);

  pugi::xml_node source = findOrCreateChildInOrder(root, "cacheSource", kPivotCacheChildOrder);
  pivotPartsSet(source, "type", "worksheet");
  // A loaded source may have been tied to a connection; that reference has no place on a worksheet
  // source and is dropped. The `worksheetSource` is also rebuilt from nothing, so a former ref
  // cannot linger beside a new name.
  if (pugi::xml_attribute connection = source.attribute("connectionId")) source.remove_attribute(connection);
  removeChildElements(source, "worksheetSource");
  pivotPartsWriteSource(appendChildElement(source, "worksheetSource"), pivot, book, *resolved);

  pugi::xml_node fields = findOrCreateChildInOrder(root, "cacheFields", kPivotCacheChildOrder);
  removeChildElements(fields, "cacheField");
  pivotPartsSet(fields, "count", std::to_string(cache.fields.size()));
  for (const PivotCacheField& field : cache.fields) {
    checkCancellation();
    pugi::xml_node element = appendChildElement(fields, "cacheField");
    pivotPartsSet(element, "name", field.name);
    pivotPartsSet(element, "numFmtId", numFmtIdForStyle(field.style, styles));
    pugi::xml_node shared = appendChildElement(element, "sharedItems");
    // These flags sum up the field's distinct kinds of value. `whole` starts true and is only
    // lowered by a fraction or a non-finite number, so it means something only together with
    // `number`. Items 1, 2.5 and a blank give number and blank set, whole cleared.
    bool text = false, number = false, flag = false, error = false, blank = false, whole = true;
    for (const PivotAtom& item : field.items) {
      switch (item.kind) {
        case PivotAtom::Kind::blank: blank = true; break;
        case PivotAtom::Kind::number:
          number = true;
          whole = whole && std::isfinite(item.number) && item.number == std::floor(item.number);
          break;
        case PivotAtom::Kind::text: text = true; break;
        case PivotAtom::Kind::boolean: flag = true; break;
        case PivotAtom::Kind::error: error = true; break;
      }
    }
    // Blanks are left out of the count, so numbers with a blank are one kind and not mixed, while
    // numbers with text are two kinds and are.
    const int kinds = int(text) + int(number) + int(flag) + int(error);
    // A field that holds text is never marked as holding none: the semi-mixed flag says "0"
    // only for fields without text.
    pivotPartsSet(shared, "containsSemiMixedTypes", text ? "1" : "0");
    pivotPartsSet(shared, "containsMixedTypes", kinds > 1 ? "1" : "0");
    pivotPartsSet(shared, "containsNonDate", "1");
    pivotPartsSet(shared, "containsDate", "0");
    pivotPartsSet(shared, "containsString", text ? "1" : "0");
    pivotPartsSet(shared, "containsNumber", number ? "1" : "0");
    pivotPartsSet(shared, "containsInteger", number && whole ? "1" : "0");
    pivotPartsSet(shared, "containsBlank", blank ? "1" : "0");
    pivotPartsSet(shared, "count", std::to_string(field.items.size()));
    // An item's place in this list is the index that the records and the table's `x` values use,
    // so no item may be skipped or reordered, not even a blank.
    for (std::size_t i = 0; i < field.items.size(); ++i) {
      if (i % 256 == 0) checkCancellation();
      const PivotAtom& item = field.items[i];
      switch (item.kind) {
        case PivotAtom::Kind::blank: appendChildElement(shared, "m"); break;
        case PivotAtom::Kind::number: pivotPartsSet(appendChildElement(shared, "n"), "v", pivotPartsNumberText(item.number)); break;
        case PivotAtom::Kind::text: pivotPartsSet(appendChildElement(shared, "s"), "v", item.text); break;
        case PivotAtom::Kind::boolean: pivotPartsSet(appendChildElement(shared, "b"), "v", item.flag ? "1" : "0"); break;
        case PivotAtom::Kind::error: pivotPartsSet(appendChildElement(shared, "e"), "v", item.text); break;
      }
    }
  }

  XmlDocument records = loadOrCreatePart(recordsPath, folder, "pivotCacheRecords");
  pugi::xml_node recordsRoot = records.root();
  removeChildElements(recordsRoot, "r");
  pivotPartsSet(recordsRoot, "count", std::to_string(cache.records.size()));
  std::optional<XmlDocument> extension;
  // The extension list has to follow the rows, but new rows are appended at the end. It is
  // therefore copied out with the namespaces it relies on, removed, and put back once the rows are
  // written.
  if (pugi::xml_node ext = firstChildElement(recordsRoot, "extLst")) {
    extension = copyElementWithNamespaces(ext);
    recordsRoot.remove_child(ext);
  }
  for (const std::vector<std::int64_t>& record : cache.records) {
    checkCancellation();
    pugi::xml_node row = appendChildElement(recordsRoot, "r");
    // Each value is an index into the `sharedItems` of the field in the same position, not the
    // value itself: a record 2, 0 means the third item of the first field and the first item of
    // the second.
    for (std::int64_t index : record) pivotPartsSet(appendChildElement(row, "x"), "v", std::to_string(index));
  }
  if (extension) recordsRoot.append_copy(extension->root());

  // Both parts are serialised here only for the size check, which throws. Checking the two before
  // writing either means that oversized records do not leave a new definition beside old records.
  const std::string definitionText = pivotPartsCheckedText(definition);
  const std::string recordsText = pivotPartsCheckedText(records);
  (void)definitionText;
  (void)recordsText;
  writePartDocument(definition, cachePath, folder);
  writePartDocument(records, recordsPath, folder);
  setContentTypeOverride(cachePath, kPivotCacheContent, folder);
  setContentTypeOverride(recordsPath, kPivotRecordsContent, folder);
}

// Writes the table part: where the pivot lies, the role of each field, the row and column entries
// and the measures. The layout is calculated afresh from the snapshot rather than taken on faith.
// Parts of a loaded definition that are not rebuilt here stay in place. `cacheID` and `cachePath`
// must belong to the cache already written for this pivot, since item indexes refer to it.
void writePivotTable(const WorkbookPivot& pivot, const std::string& tablePath, const std::string& cachePath,
                     std::int64_t cacheID, const fs::path& folder, ExcelStyleWriter& styles) {
  if (!pivot.cache || !pivot.tableRange) throw PackageWriteError(pivot_parts::kRefreshLayout);
  const PivotCacheSnapshot& cache = *pivot.cache;
  PivotCalculation calculation = orThrow(calculatePivot(pivot, cache.fields, cache.records));
  const PivotLayout& layout = calculation.layout;
  // The range and output stored with the pivot must equal the new calculation. If they differ, the
  // part would describe a layout other than the one the model holds, so the save fails instead.
  if (layout.table != *pivot.tableRange || !pivot.output || *pivot.output != layout.output) {
    throw PackageWriteError(pivot_parts::kOutputMismatch);
  }
  auto inList = [](const std::vector<std::int64_t>& list, std::int64_t field) {
    return std::find(list.begin(), list.end(), field) != list.end();
  };
  // A filter whose field lies on neither axis becomes a page field; filters on row and column
  // fields are expressed further down through hidden items. The pointers refer into
  // `pivot.filters`, which does not change during the call.
  std::vector<const PivotFilter*> pages;
  for (const PivotFilter& filter : pivot.filters) {
    if (!inList(pivot.rows, filter.field) && !inList(pivot.columns, filter.field)) pages.push_back(&filter);
  }
  const std::size_t P = pages.size();
  // At least 1, so a pivot without measures still gets one column entry for each column key rather
  // than none.
  const std::size_t V = std::max<std::size_t>(1, pivot.measures.size());

  XmlDocument document = loadOrCreatePart(tablePath, folder, "pivotTableDefinition");
  pugi::xml_node root = document.root();
  const std::string created = xmlAttributeString("createdVersion", root).value_or("3");
  // These are set on a loaded part too, so a compact or outline layout saved earlier is
  // overwritten to agree with the tabular layout calculated here. Only `createdVersion` is carried
  // over.
  const std::vector<std::pair<std::string_view, std::string>> attributes = {
      {"name", pivot.name},
      {"cacheId", std::to_string(cacheID)},
      {"dataCaption", "Values"},
      {"rowGrandTotals", pivot.rowGrandTotals ? "1" : "0"},
      {"colGrandTotals", pivot.columnGrandTotals ? "1" : "0"},
      {"dataOnRows", "0"},
      {"compact", "0"},
      {"compactData", "0"},
      {"outline", "0"},
      {"outlineData", "0"},
      {"gridDropZones", "1"},
      {"preserveFormatting", "1"},
      {"createdVersion", created},
      {"updatedVersion", "3"},
      {"minRefreshableVersion", "3"}};
  for (const auto& [name, value] : attributes) pivotPartsSet(root, name, value);

  pugi::xml_node location = findOrCreateChildInOrder(root, "location", kPivotTableChildOrder);
  pivotPartsSet(location, "ref", pivotPartsRangeText(*pivot.tableRange));
  pivotPartsSet(location, "firstHeaderRow", "0");
  // Both offsets count from the top left of `ref`, so they equal the number of header rows and
  // label columns. With 2 header rows and 1 label column, the first value lies two rows down and
  // one column across.
  pivotPartsSet(location, "firstDataRow", std::to_string(layout.headerRows));
  pivotPartsSet(location, "firstDataCol", std::to_string(layout.labelColumns));
  pivotPartsSet(location, "rowPageCount", std::to_string(P));
  pivotPartsSet(location, "colPageCount", P > 0 ? "1" : "0");

  // These sections are derived wholly from the model, so they are removed and rebuilt; patching
  // them could leave entries for fields or items that are gone. Formats, extensions and the style
  // element are not in the list and stay.
  for (std::string_view name : {"pivotFields", "rowFields", "rowItems", "colFields", "colItems", "pageFields", "dataFields"}) {
    removeChildElements(root, name);
  }

  pugi::xml_node fields = insertChildInSchemaOrder(root, "pivotFields", kPivotTableChildOrder);
  pivotPartsSet(fields, "count", std::to_string(cache.fields.size()));
  // Every cache field gets an entry, even an unused one, because `field`, `fld` and the cache
  // refer to fields by position. Leaving one out would shift all the later ones.
  for (std::size_t f = 0; f < cache.fields.size(); ++f) {
    checkCancellation();
    const std::int64_t index = static_cast<std::int64_t>(f);
    const PivotFilter* page = nullptr;
    for (const PivotFilter* candidate : pages) {
      if (candidate->field == index) page = candidate;
    }
    pugi::xml_node field = appendChildElement(fields, "pivotField");
    const bool row = inList(pivot.rows, index);
    const bool column = inList(pivot.columns, index);
    // A field takes one axis at most, with rows before columns before pages. Being a measure is
    // marked separately, so one field can sit on the rows and be summed as well.
    if (row) pivotPartsSet(field, "axis", "axisRow");
    else if (column) pivotPartsSet(field, "axis", "axisCol");
    else if (page) pivotPartsSet(field, "axis", "axisPage");
    bool data = false;
    for (const PivotMeasure& measure : pivot.measures) data = data || measure.field == index;
    if (data) pivotPartsSet(field, "dataField", "1");
    pivotPartsSet(field, "showAll", "0");
    pivotPartsSet(field, "defaultSubtotal", "0");
    pivotPartsSet(field, "compact", "0");
    pivotPartsSet(field, "outline", "0");
    pivotPartsSet(field, "sortType", "manual");
    pivotPartsSet(field, "numFmtId", numFmtIdForStyle(cache.fields[f].style, styles));
    // An item list is only needed for a field on an axis; one that is only a measure, or is
    // unused, ends here.
    if (!row && !column && !page) continue;
    // Hidden items carry the filter of any axis field: a filter on a row or column field
    // written without them would be lost when the file is read back.
    std::optional<PivotKeySet> allowed;
    for (const PivotFilter& filter : pivot.filters) {
      if (filter.field == index) allowed = pivotItemKeys(filter);
    }
    if (page) {
      // Multiple selection is flagged only when the filter really restricts and lets through two
      // or more values. A single allowed value is given as the page's `item` further down.
      const bool multiple = !page->allowsAll() && page->allowed.size() >= 2;
      pivotPartsSet(field, "multipleItemSelectionAllowed", multiple ? "1" : "0");
    }
    // The grand totals of the other direction decide here, and they add one closing default item.
    // A row field with 3 items and `columnGrandTotals` set gets a count of 4: items 0, 1 and 2,
    // then the default one. The count must include it.
    const bool withDefault = (row && pivot.columnGrandTotals) || (column && pivot.rowGrandTotals);
    const std::vector<PivotAtom>& items = cache.fields[f].items;
    pugi::xml_node list = appendChildElement(field, "items");
    pivotPartsSet(list, "count", std::to_string(items.size() + (withDefault ? 1 : 0)));
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i % 256 == 0) checkCancellation();
      pugi::xml_node item = appendChildElement(list, "item");
      pivotPartsSet(item, "x", std::to_string(i));
      // Items and filter values are both reduced to keys before they are compared, so the
      // comparison follows the pivot's own idea of equal values. An item outside the filter stays
      // in the list with a hidden mark, which keeps the indexes of the others.
      if (allowed && !pivotValueSetContains(*allowed, pivotItemKey(items[i]))) pivotPartsSet(item, "h", "1");
    }
    if (withDefault) pivotPartsSet(appendChildElement(list, "item"), "t", "default");
  }

  // An empty list writes no element at all, rather than one with a count of 0.
  auto writeFieldList = [&](std::string_view name, std::vector<std::int64_t> list) {
    if (list.empty()) return;
    pugi::xml_node element = insertChildInSchemaOrder(root, name, kPivotTableChildOrder);
    pivotPartsSet(element, "count", std::to_string(list.size()));
    for (std::int64_t x : list) pivotPartsSet(appendChildElement(element, "field"), "x", std::to_string(x));
  };
  writeFieldList("rowFields", pivot.rows);
  pugi::xml_node rowItems = insertChildInSchemaOrder(root, "rowItems", kPivotTableChildOrder);
  pivotPartsSet(rowItems, "count", std::to_string(layout.rowKeys.size()));
  // An empty key on a pivot with row fields is the grand total, written with index 0 for each row
  // field. Without row fields an empty key is the plain single row and gets no grand mark. Any
  // other key must hold one item index per row field, as it is read without a bounds check.
  for (const std::vector<std::int64_t>& key : layout.rowKeys) {
    pugi::xml_node i = appendChildElement(rowItems, "i");
    if (key.empty() && !pivot.rows.empty()) pivotPartsSet(i, "t", "grand");
    for (std::size_t r = 0; r < pivot.rows.size(); ++r) {
      pivotPartsSet(appendChildElement(i, "x"), "v", std::to_string(key.empty() ? 0 : key[r]));
    }
  }
  std::vector<std::int64_t> columnList = pivot.columns;
  // With two or more measures, the measures themselves spread across the columns. They join the
  // column fields as -2, a value that cannot collide with a field index, and come last because
  // they vary fastest in the loop below.
  if (pivot.measures.size() >= 2) columnList.push_back(-2);
  writeFieldList("colFields", columnList);
  pugi::xml_node colItems = insertChildInSchemaOrder(root, "colItems", kPivotTableChildOrder);
  // Each column key is repeated once per measure: two items and a grand total with 2 measures make
  // 3 * 2 = 6 entries. For key 1 and the second measure, the entry has data index 1, an `x` of 1
  // for the item and another `x` of 1 for the measure.
  pivotPartsSet(colItems, "count", std::to_string(layout.columnKeys.size() * V));
  for (const std::vector<std::int64_t>& key : layout.columnKeys) {
    for (std::size_t l = 0; l < V; ++l) {
      pugi::xml_node i = appendChildElement(colItems, "i");
      if (key.empty() && !pivot.columns.empty()) pivotPartsSet(i, "t", "grand");
      if (pivot.measures.size() >= 2) pivotPartsSet(i, "i", std::to_string(l));
      for (std::size_t c = 0; c < pivot.columns.size(); ++c) {
        pivotPartsSet(appendChildElement(i, "x"), "v", std::to_string(key.empty() ? 0 : key[c]));
      }
      if (pivot.measures.size() >= 2) pivotPartsSet(appendChildElement(i, "x"), "v", std::to_string(l));
    }
  }
  if (P > 0) {
    pugi::xml_node pageFields = insertChildInSchemaOrder(root, "pageFields", kPivotTableChildOrder);
    pivotPartsSet(pageFields, "count", std::to_string(P));
    for (const PivotFilter* page : pages) {
      pugi::xml_node element = appendChildElement(pageFields, "pageField");
      pivotPartsSet(element, "fld", std::to_string(page->field));
      // One allowed value is written as the index of the matching cache item. With no restriction,
      // several values, or no matching item, the attribute is left out, and the hidden marks in
      // the field's item list carry the filter.
      if (!page->allowsAll() && page->allowed.size() == 1) {
        const PivotAtom key = pivotItemKey(page->allowed.front());
        const std::vector<PivotAtom>& items = cache.fields[static_cast<std::size_t>(page->field)].items;
        for (std::size_t i = 0; i < items.size(); ++i) {
          if (pivotItemKey(items[i]) == key) {
            pivotPartsSet(element, "item", std::to_string(i));
            break;
          }
        }
      }
      pivotPartsSet(element, "hier", "-1");
    }
  }
  pugi::xml_node dataFields = insertChildInSchemaOrder(root, "dataFields", kPivotTableChildOrder);
  pivotPartsSet(dataFields, "count", std::to_string(pivot.measures.size()));
  for (const PivotMeasure& measure : pivot.measures) {
    pugi::xml_node element = appendChildElement(dataFields, "dataField");
    pivotPartsSet(element, "name", measure.name);
    pivotPartsSet(element, "fld", std::to_string(measure.field));
    pivotPartsSet(element, "subtotal", pivotAggregationText(measure.aggregation));
    pivotPartsSet(element, "showDataAs", "normal");
    // A count is a plain number whatever it counts, so it takes the general format; with its
    // field's own format, a count of dates would show as a date. Other measures use their own
    // format if they have one, else that of the cache field.
    const bool counting =
        measure.aggregation == PivotAggregation::count || measure.aggregation == PivotAggregation::countNums;
    pivotPartsSet(element, "numFmtId",
                  counting ? std::string("0")
                           : numFmtIdForStyle(measure.format ? *measure.format
                                                             : cache.fields[static_cast<std::size_t>(measure.field)].style,
                                              styles));
  }
  // Banding and header switches of a loaded part are kept and only the style name is updated. The
  // defaults are set just when the element is new.
  pugi::xml_node styleInfo = firstChildElement(root, "pivotTableStyleInfo");
  if (!styleInfo) {
    styleInfo = insertChildInSchemaOrder(root, "pivotTableStyleInfo", kPivotTableChildOrder);
    pivotPartsSet(styleInfo, "name", pivot.styleName);
    pivotPartsSet(styleInfo, "showRowHeaders", "1");
    pivotPartsSet(styleInfo, "showColHeaders", "1");
    pivotPartsSet(styleInfo, "showRowStripes", "0");
    pivotPartsSet(styleInfo, "showColStripes", "0");
    pivotPartsSet(styleInfo, "showLastColumn", "1");
  } else {
    pivotPartsSet(styleInfo, "name", pivot.styleName);
  }

  pivotPartsReplaceRelationship(tablePath, kPivotCacheType, cachePath, folder);
  writePartDocument(document, tablePath, folder);
  setContentTypeOverride(tablePath, kPivotTableContent, folder);
}

// Counts the pivots that used this cache in the workbook as read, the pivot itself included, so
// more than 1 means someone else used it too. It looks at the source and not at the current book,
// so deleting the other pivot does not turn a shared cache into a private one.
bool pivotCacheSharedInSource(const PivotOrigin& origin, const ExcelSource& source) {
  int users = 0;
  for (const Sheet& sheet : source.sheets) {
    if (!sheet.pivots) continue;
    for (const WorkbookPivot& pivot : *sheet.pivots) {
      if (pivot.origin && pivot.origin->cacheID == origin.cacheID) ++users;
    }
  }
  return users > 1;
}

// Brings the pivot parts in `folder` into line with `book`. Pivots are compared with `source`;
// only sheets whose pivots differ are worked on, and their part paths come from `preparedSheets`.
// Which pivots count as new and which caches stay in use is settled for the whole book first,
// because writing or removing parts on one sheet depends on what the others hold. Changes to
// `styles` are left for the caller to save.
void writePivots(const Workbook& book, const ExcelSource& source,
                 const std::map<std::string, ExcelPreparedSheet>& preparedSheets, const fs::path& folder,
                 ExcelArchive& archive, ExcelStyleWriter& styles) {
  auto sourceSheet = [&source](const std::string& id) -> const Sheet* {
    for (const Sheet& sheet : source.sheets) {
      if (sheet.id == id) return &sheet;
    }
    return nullptr;
  };
  // Has to run before the comparison below. A pivot that differs only by a sheet's new name counts
  // as the same, so the early return may follow, and its cache would go on naming the old sheet.
  pivotPartsFollowRenames(book, source, folder);
  // Takes the current sheet first and the source sheet second; the arguments are swapped for
  // `pivotPartsAlike`, which wants the old pivot first. A missing sheet, a missing list and an
  // empty list are all the same. Pivots are paired by position, so a mere change of order counts
  // as a difference.
  auto samePivots = [&](const Sheet* a, const Sheet* b) {
    const bool aHas = a && a->pivots && !a->pivots->empty();
    const bool bHas = b && b->pivots && !b->pivots->empty();
    if (!aHas && !bHas) return true;
    if (!aHas || !bHas || a->pivots->size() != b->pivots->size()) return false;
    for (std::size_t i = 0; i < a->pivots->size(); ++i)
      if (!pivotPartsAlike((*b->pivots)[i], (*a->pivots)[i], book, source)) return false;
    return true;
  };
  bool changed = book.sheets.size() != source.sheets.size();
  for (const Sheet& sheet : book.sheets) changed = changed || !samePivots(&sheet, sourceSheet(sheet.id));
  for (const Sheet& sheet : source.sheets) {
    bool kept = false;
    for (const Sheet& current : book.sheets) kept = kept || current.id == sheet.id;
    if (!kept && sheet.pivots && !sheet.pivots->empty()) changed = true;
  }
  if (!changed) return;

  if (!packagePartExists(kPivotPartsWorkbook, folder) || !packagePartExists(kPivotPartsWorkbookRels, folder)) {
    throw PackageWriteError(kMissingWorkbookPartMessage);
  }
  XmlDocument workbookPart = loadPackagePart(kPivotPartsWorkbook, folder);
  XmlDocument workbookRels = loadPackagePart(kPivotPartsWorkbookRels, folder);
  // Kept for the end, where each part is written back only if its serialised form has changed.
  const std::string workbookBefore = serializeDocument(workbookPart.document());
  const std::string relsBefore = serializeDocument(workbookRels.document());

  // New ids start one above the highest in use: existing ids 3 and 7 give 8, and a workbook
  // without caches starts at 0. Entries whose id is not a number are ignored.
  std::int64_t nextCacheID = 0;
  for (pugi::xml_node cache : childElements(firstChildElement(workbookPart.root(), "pivotCaches"), "pivotCache")) {
    if (std::optional<long long> id = number_text::parse_integer(cache.attribute("cacheId").value())) {
      nextCacheID = std::max<std::int64_t>(nextCacheID, *id + 1);
    }
  }

  // Every origin relationship that a current pivot still holds, per sheet, and the cache
  // paths the current pivots go on using; a pivot whose origin another earlier pivot already
  // claimed (a copy made with its sheet) is written as a new one.
  std::set<std::string> claimedTables;
  std::set<std::string> cachesInUse;
  std::vector<std::pair<const WorkbookPivot*, bool>> fresh;  // pivot, treated as new
  for (std::size_t s = 0; s < book.sheets.size(); ++s) {
    const Sheet& sheet = book.sheets[s];
    if (!sheet.pivots) continue;
    const Sheet* baseline = sourceSheet(sheet.id);
    for (const WorkbookPivot& pivot : *sheet.pivots) {
      bool inBaseline = false;
      if (baseline && baseline->pivots && pivot.origin) {
        for (const WorkbookPivot& old : *baseline->pivots) {
          inBaseline = inBaseline || (old.origin && old.origin->tablePath == pivot.origin->tablePath);
        }
      }
      // The order of the tests matters: a path is claimed only by a pivot that has an origin found
      // on its own sheet in the source. A pivot carried to another sheet is treated as new and
      // does not take the claim from the one that stayed.
      const bool asNew = !pivot.origin || !inBaseline || !claimedTables.insert(pivot.origin->tablePath).second;
      fresh.emplace_back(&pivot, asNew);
    }
  }
  // Looks a pivot up by address, so it has to be given a pivot of `book` itself and not a copy.
  // One that is not in the list counts as new.
  auto treatedAsNew = [&fresh](const WorkbookPivot* pivot) {
    for (const auto& [candidate, asNew] : fresh) {
      if (candidate == pivot) return asNew;
    }
    return true;
  };
  // Pairs pivots by id within the same sheet, so it still finds the match when their order has
  // changed. A rename of the source sheet alone leaves a pivot unchanged.
  auto unchangedInSource = [&](const Sheet& sheet, const WorkbookPivot& pivot) {
    const Sheet* baseline = sourceSheet(sheet.id);
    if (!baseline || !baseline->pivots) return false;
    for (const WorkbookPivot& old : *baseline->pivots) {
      if (old.id == pivot.id) return pivotPartsAlike(old, pivot, book, source);
    }
    return false;
  };
  // Which current pivots keep using their source cache: unchanged ones, and changed ones whose
  // cache is theirs alone.
  for (const Sheet& sheet : book.sheets) {
    if (!sheet.pivots) continue;
    for (const WorkbookPivot& pivot : *sheet.pivots) {
      if (!pivot.origin || treatedAsNew(&pivot)) continue;
      if (unchangedInSource(sheet, pivot) || !pivotCacheSharedInSource(*pivot.origin, source)) {
        cachesInUse.insert(pivot.origin->cachePath);
      }
    }
  }

  // Registers a cache definition with the workbook: a relationship to the part, and a `pivotCache`
  // entry tying the new id to it. Both edits stay in memory until the end. The limit is the
  // largest unsigned 32-bit value and is tested before the id is handed out.
  auto addCache = [&](const std::string& definitionPath) {
    if (nextCacheID > 4'294'967'295LL) throw PackageWriteError(pivot_parts::kNoCacheIDs);
    const std::int64_t id = nextCacheID++;
    const std::string relation = nextRelationshipID(workbookRels.root());
    pugi::xml_node entry = appendChildElement(workbookRels.root(), "Relationship");
    pivotPartsSet(entry, "Id", relation);
    pivotPartsSet(entry, "Type", kPivotCacheType);
    pivotPartsSet(entry, "Target", absolutePartName(definitionPath));
    pugi::xml_node caches = findOrCreateChildInOrder(workbookPart.root(), "pivotCaches", workbookChildOrder());
    pugi::xml_node cache = appendChildElement(caches, "pivotCache");
    pivotPartsSet(cache, "cacheId", std::to_string(id));
    declareRelationshipsNamespace(workbookPart.root());
    setAttributeValue(cache, "r:id", relation);
    return id;
  };

  for (std::size_t s = 0; s < book.sheets.size(); ++s) {
    const Sheet& sheet = book.sheets[s];
    const Sheet* baseline = sourceSheet(sheet.id);
    if (samePivots(&sheet, baseline)) continue;
    const auto prepared = preparedSheets.find(sheet.id);
    if (prepared == preparedSheets.end()) continue;
    const std::string sheetRelsPath = relationshipsPartPath(prepared->second.path);
    XmlDocument sheetRels = loadOrCreatePart(sheetRelsPath, folder, "Relationships", kPackageRelationshipsNamespace);

    if (sheet.pivots) {
      for (const WorkbookPivot& pivot : *sheet.pivots) {
        // An unchanged pivot keeps its parts even if a neighbour on the sheet changed. One that is
        // equal to its source but treated as new, such as a copy, still needs parts of its own.
        if (unchangedInSource(sheet, pivot) && !treatedAsNew(&pivot)) continue;
        // Reached only by changed or new pivots, so an unsupported pivot that was left alone does
        // not stop the save.
        if (pivot.unsupported) throw PackageWriteError(pivot_parts::kUnsupportedChanged);
        PivotPartsPlan plan;
        plan.pivot = &pivot;
        plan.sheetIndex = s;
        const bool asNew = treatedAsNew(&pivot);
        if (!asNew) {
          plan.tablePath = pivot.origin->tablePath;
        } else {
          plan.tablePath = pivotPartsNextPartName("xl/pivotTables/pivotTable", folder);
          pugi::xml_node relation = appendChildElement(sheetRels.root(), "Relationship");
          pivotPartsSet(relation, "Id", nextRelationshipID(sheetRels.root()));
          pivotPartsSet(relation, "Type", kPivotTableType);
          pivotPartsSet(relation, "Target", absolutePartName(plan.tablePath));
          // Reserve the name before the next pivot asks for one.
          writeXMLPartWithDeclaration(plan.tablePath, "<pivotTableDefinition xmlns=\"" + std::string(kSpreadsheetNamespace) + "\"/>", folder);
        }
        // A pivot that had its cache to itself goes on using the same paths and id. If the cache
        // was shared, overwriting it would change the data under the other pivots, so a changed
        // pivot gets a separate definition and id.
        if (!asNew && !pivotCacheSharedInSource(*pivot.origin, source)) {
          plan.cachePath = pivot.origin->cachePath;
          plan.cacheID = pivot.origin->cacheID;
          plan.recordsPath = pivot.origin->recordsPath ? *pivot.origin->recordsPath
                                                       : pivotPartsNextPartName("xl/pivotCache/pivotCacheRecords", folder);
        } else {
          plan.cachePath = pivotPartsNextPartName("xl/pivotCache/pivotCacheDefinition", folder);
          if (pivot.origin && !asNew) {
            // The shared definition is copied and then patched, so what the model does not
            // describe stays; its records relationship is replaced by the writer.
            const SharedBytes bytes = orThrow(archive.partData(pivot.origin->cachePath));
            orThrow(writeFileInside(folder, plan.cachePath, packageText(*bytes)));
          } else {
            writeXMLPartWithDeclaration(plan.cachePath,
                                        "<pivotCacheDefinition xmlns=\"" + std::string(kSpreadsheetNamespace) + "\"/>", folder);
          }
          // The name is not reserved here, but `writePivotCache` creates the part before the next
          // pivot is handled.
          plan.recordsPath = pivotPartsNextPartName("xl/pivotCache/pivotCacheRecords", folder);
          plan.cacheID = addCache(plan.cachePath);
        }
        if (pivot.styleName == kTarnellPivotStyleName) {
          // A pivot that uses the built-in style name needs a style of that name in the style
          // part. It is added once, however many pivots use it, as an entry without elements of
          // its own.
          pugi::xml_node tableStyles = styles.collection("tableStyles");
          bool present = false;
          for (pugi::xml_node style : childElements(tableStyles, "tableStyle")) {
            present = present || std::string_view(style.attribute("name").value()) == kTarnellPivotStyleName;
          }
          if (!present) {
            pugi::xml_node style = appendChildElement(tableStyles, "tableStyle");
            pivotPartsSet(style, "name", kTarnellPivotStyleName);
            pivotPartsSet(style, "pivot", "1");
            pivotPartsSet(style, "table", "0");
            pivotPartsSet(style, "count", "0");
            std::int64_t count = 0;
            // The count is taken afresh from the elements present, so a wrong or missing number in
            // the loaded part is corrected too.
            for (pugi::xml_node child = tableStyles.first_child(); child; child = child.next_sibling()) {
              if (child.type() == pugi::node_element) ++count;
            }
            pivotPartsSet(tableStyles, "count", std::to_string(count));
            styles.markChanged();
          }
        }
        // The cache goes first because it validates the definition and the source; a pivot that
        // fails there throws before its table part is filled.
        writePivotCache(pivot, plan.cachePath, plan.recordsPath, folder, book, s, styles);
        writePivotTable(pivot, plan.tablePath, plan.cachePath, plan.cacheID, folder, styles);
      }
    }

    // Deleted (or converted) pivots take their table part with them, and their cache when no
    // pivot still uses it, so a removed pivot's copy of the source data leaves the file.
    if (baseline && baseline->pivots) {
      for (const WorkbookPivot& old : *baseline->pivots) {
        if (!old.origin) continue;
        bool stays = false;
        if (sheet.pivots) {
          for (const WorkbookPivot& pivot : *sheet.pivots) {
            // A pivot stays if its id is still on the sheet, or if a current pivot with another id
            // holds the same relationship and was not treated as new. Without the second test, the
            // table part just written for that pivot would be deleted.
            stays = stays || pivot.id == old.id ||
                    (pivot.origin && pivot.origin->relationID == old.origin->relationID && !treatedAsNew(&pivot));
          }
        }
        if (stays) continue;
        for (pugi::xml_node relation : childElements(sheetRels.root(), "Relationship")) {
          if (std::string_view(relation.attribute("Id").value()) == old.origin->relationID &&
              std::string_view(relation.attribute("Type").value()) == kPivotTableType) {
            sheetRels.root().remove_child(relation);
          }
        }
        pivotPartsRemovePart(old.origin->tablePath, folder);
        // The table part is gone by now, but its cache may still serve another pivot.
        // `cachesInUse` was filled before any removal, so the outcome does not depend on the order
        // of the sheets.
        if (cachesInUse.count(old.origin->cachePath) != 0) continue;
        bool otherUser = false;
        for (const Sheet& other : book.sheets) {
          if (!other.pivots) continue;
          for (const WorkbookPivot& pivot : *other.pivots) {
            otherUser = otherUser || (pivot.origin && pivot.origin->cachePath == old.origin->cachePath &&
                                      !treatedAsNew(&pivot) && unchangedInSource(other, pivot));
          }
        }
        if (otherUser) continue;
        // If two deleted pivots shared a cache, the first removes its parts and workbook entry,
        // and the second finds the path here and stops after its own table.
        cachesInUse.insert(old.origin->cachePath);  // removed once
        pivotPartsRemovePart(old.origin->cachePath, folder);
        if (old.origin->recordsPath) pivotPartsRemovePart(*old.origin->recordsPath, folder);
        pugi::xml_node caches = firstChildElement(workbookPart.root(), "pivotCaches");
        for (pugi::xml_node cache : childElements(caches, "pivotCache")) {
          // The entry is found by cache id, and an id that does not parse equals none. Its
          // relationship id must be read before the entry is removed, since it is the only link to
          // the workbook relationship that has to go as well.
          if (number_text::parse_integer(cache.attribute("cacheId").value()) != std::optional<long long>(old.origin->cacheID)) {
            continue;
          }
          const std::optional<std::string> relation = xmlAttributeString("r:id", cache);
          caches.remove_child(cache);
          if (!relation) continue;
          for (pugi::xml_node entry : childElements(workbookRels.root(), "Relationship")) {
            if (std::string_view(entry.attribute("Id").value()) == *relation) workbookRels.root().remove_child(entry);
          }
        }
        // An empty `pivotCaches` element is not left behind, as the schema expects at least one
        // entry in it.
        if (caches && !firstChildElement(caches, "pivotCache")) workbookPart.root().remove_child(caches);
      }
    }
    // Saved once for the sheet, after both the additions and the removals, as both worked on the
    // same document in memory.
    writePartDocument(sheetRels, sheetRelsPath, folder);
  }

  // Written only now, when the entries for all sheets have been added and removed. An unchanged
  // document is not rewritten, so its bytes stay as they are in the folder.
  if (!serializesAs(workbookPart.document(), workbookBefore)) {
    writePartDocument(workbookPart, kPivotPartsWorkbook, folder);
  }
  if (!serializesAs(workbookRels.document(), relsBefore)) {
    writePartDocument(workbookRels, kPivotPartsWorkbookRels, folder);
  }
}

}  // namespace tarnell
