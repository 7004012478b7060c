// What the structure guard reads of a workbook's package: extensions known to hold no reference,
// the drawings, legacy drawings, objects and controls of each worksheet part, and the sheets a
// chart sheet's charts read.
#include "structure/StructureGuardFacts.h"

#include "structure/StructureGuards.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "calculation/FormulaReferences.h"
#include "common/number_text.h"
#include "model/Address.h"
#include "model/Queries.h"
#include "model/UnicodeText.h"
#include "model/Utf16Units.h"
#include "package-reader/SparklineImport.h"
#include "package-reader/WorkbookPart.h"
#include "package-writer/WorkbookManifest.h"
#include "package-writer/WorksheetStructureEdits.h"
#include "package/ExcelArchive.h"
#include "package/XmlDocument.h"
#include "package/XmlElements.h"
#include "structure/StructureFormulaLimits.h"

namespace tarnell::structureguards {

namespace {

bool readsWholeInteger(const char* text, long long& value) {
  const std::optional<long long> read = number_text::parse_integer(text);
  if (read) value = *read;
  return read.has_value();
}

// Workbook extensions that carry no cell, sheet or name reference: settings of the programs
// that wrote the file (their calculation features, file-format flags, chart tracking). An edit
// cannot leave them pointing elsewhere, so they pass and the save keeps them as read. Matched
// by namespace and local name, whatever prefix the file gives them.
struct ReferenceFreeExtension {
  std::string_view uri;
  std::string_view name;
};

constexpr std::array<ReferenceFreeExtension, 5> kReferenceFreeWorkbookExtensions = {{
    {"http://schemas.microsoft.com/office/spreadsheetml/2010/11/main", "workbookPr"},
    {"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main", "workbookPr"},
    {"http://schemas.microsoft.com/office/spreadsheetml/2018/calcfeatures", "calcFeatures"},
    {"http://schemas.microsoft.com/office/mac/excel/2008/main", "ArchID"},
    {"http://schemas.libreoffice.org/", "extCalcPr"},
}};

// A worksheet's page layout view flags, as a Mac spreadsheet program writes them beside its
// workbook flag above.
constexpr std::array<ReferenceFreeExtension, 1> kReferenceFreeWorksheetExtensions = {{
    {"http://schemas.microsoft.com/office/mac/excel/2008/main", "PLV"},
}};

template <std::size_t N>
bool referenceFreeExtension(pugi::xml_node element, const std::array<ReferenceFreeExtension, N>& known) {
  const std::optional<std::string> uri = elementNamespaceUri(element);
  if (!uri) return false;
  const std::string_view name = xmlLocalName(element.name());
  return std::any_of(known.begin(), known.end(),
                     [&](const ReferenceFreeExtension& entry) { return entry.uri == *uri && entry.name == name; });
}

// The first extension of the part's extension lists that is not one of `known`, and so may
// hold references the edit would miss; a null node when every one is known.
template <std::size_t N>
pugi::xml_node unknownExtension(pugi::xml_node root, const std::array<ReferenceFreeExtension, N>& known) {
  for (const pugi::xml_node& list : childElements(root, "extLst"))
    for (const pugi::xml_node& ext : list.children()) {
      if (ext.type() != pugi::node_element) continue;
      if (xmlLocalName(ext.name()) != "ext") return ext;
      for (const pugi::xml_node& content : ext.children())
        if (content.type() == pugi::node_element && !referenceFreeExtension(content, known)) return ext;
    }
  return {};
}

// What a workbook extension holds, as a refusal tells a person who cannot see it: by the program
// that wrote it or the feature its first element carries; "definitions another program added"
// when neither is known.
std::string workbookExtensionDescription(pugi::xml_node ext) {
  static constexpr std::pair<std::string_view, std::string_view> kFeatures[] = {
      {"slicerCaches", "slicers"},
      {"timelineCacheRefs", "timelines"},
      {"dataModel", "a data model"},
      {"pivotCaches", "caches of pivot tables"},
      {"definedNames", "names a later file format keeps apart"},
  };
  const pugi::xml_node content = ext.find_child([](pugi::xml_node child) { return child.type() == pugi::node_element; });
  if (!content) return "definitions another program added";
  if (elementNamespaceUri(content) == std::optional<std::string>("http://customooxmlschemas.google.com/"))
    return "data Google Sheets keeps with the file";
  const std::string_view name = xmlLocalName(content.name());
  for (const auto& [feature, what] : kFeatures)
    if (name == feature) return std::string(what);
  return "definitions another program added";
}

// True when every extension of the part's extension lists is one of `known`, in which the
// edit cannot miss a reference; an unknown one may hold references.
template <std::size_t N>
bool extensionsReferenceFree(pugi::xml_node root, const std::array<ReferenceFreeExtension, N>& known) {
  return !unknownExtension(root, known);
}

// The sheet a reference's qualifier names ("Sheet1!", "'My sheet'!"), folded; none for a
// qualifier naming another workbook.
std::optional<std::string> chartsheetQualifierSheet(std::string_view qualifier) {
  const std::optional<SheetQualifiedText> split = splitSheetQualifiedReference(qualifier);
  if (!split || !split->hasSheet || !split->rest.empty()) return std::nullopt;
  if (split->sheet.empty() || split->sheet.find_first_of("[]:") != std::string::npos) return std::nullopt;
  return unicode::foldCase(split->sheet);
}

// Whether a formula text of a conditional format's extension is a constant (a number, a
// quoted text or a truth value), which no edit can leave pointing elsewhere.
bool constantExtensionFormula(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) return false;
  if (text.front() == '"') {
    if (text.size() < 2 || text.back() != '"') return false;
    const std::string_view inner = text.substr(1, text.size() - 2);
    for (std::size_t i = 0; i < inner.size(); ++i) {
      if (inner[i] != '"') continue;
      if (i + 1 >= inner.size() || inner[i + 1] != '"') return false;
      ++i;
    }
    return true;
  }
  const std::string folded = unicode::foldCase(text);
  if (folded == "true" || folded == "false") return true;
  std::size_t i = text.front() == '-' || text.front() == '+' ? 1 : 0;
  bool digits = false;
  bool point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') digits = true;
    else if (c == '.' && !point) point = true;
    else if ((c == 'E' || c == 'e') && digits && i + 1 < text.size()) {
      std::size_t j = i + 1;
      if (text[j] == '-' || text[j] == '+') ++j;
      if (j >= text.size()) return false;
      for (; j < text.size(); ++j)
        if (text[j] < '0' || text[j] > '9') return false;
      return true;
    } else
      return false;
  }
  return digits;
}

// Whether a conditional-format rule reads no cell: its formulas, the values of its colour
// scale, data bar or icon set thresholds, and the formulas of its extensions are constants.
bool conditionalRuleConstant(pugi::xml_node rule) {
  for (const pugi::xml_node& formula : childElements(rule, "formula"))
    if (!constantExtensionFormula(formula.child_value())) return false;
  for (const pugi::xml_node& formula : descendantElements(rule, "f"))
    if (!constantExtensionFormula(formula.child_value())) return false;
  for (const pugi::xml_node& value : descendantElements(rule, "cfvo"))
    if (const pugi::xml_attribute val = value.attribute("val"); val && !constantExtensionFormula(val.value()))
      return false;
  return true;
}

// The places of a conditional-format group's sqref (as its attribute or an extension's element
// writes it); none when one cannot be read.
std::vector<MergeRange> conditionalGroupPlaces(std::string_view text) {
  std::vector<MergeRange> places;
  while (!text.empty()) {
    const std::size_t space = text.find_first_of(" \t\r\n");
    const std::string_view item = text.substr(0, space);
    text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    if (item.empty()) continue;
    const std::optional<std::pair<Address, Address>> range = parseRange(item);
    if (!range) return {};
    places.push_back(MergeRange{range->first, range->second});
  }
  return places;
}

// Adds to the facts what a part keeps at the places of a space-separated list (`sqref`).
void keptPlacesOf(std::string_view list, const std::string& what, GuardPartFacts& facts) {
  const std::vector<MergeRange> places = conditionalGroupPlaces(list);
  if (places.empty()) facts.placesReadable = false;
  for (const MergeRange& place : places) facts.keptPlaces.push_back({what, place, false});
}

// The texts of a conditional-format rule that may read cells: its formulas, those of its
// extensions and its thresholds' values.
std::vector<std::string> conditionalRuleTexts(pugi::xml_node rule) {
  std::vector<std::string> texts;
  for (const pugi::xml_node& formula : childElements(rule, "formula")) texts.emplace_back(formula.child_value());
  for (const pugi::xml_node& formula : descendantElements(rule, "f")) texts.emplace_back(formula.child_value());
  for (const pugi::xml_node& value : descendantElements(rule, "cfvo"))
    if (const pugi::xml_attribute val = value.attribute("val")) texts.emplace_back(val.value());
  return texts;
}

// The one element an extension of a later file format holds, when it is of that format's
// namespace and has the local name `name`.
std::optional<pugi::xml_node> x14ExtensionContents(pugi::xml_node ext, std::string_view name) {
  static constexpr std::string_view kX14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main";
  std::vector<pugi::xml_node> contents;
  for (const pugi::xml_node& child : ext.children())
    if (child.type() == pugi::node_element) contents.push_back(child);
  if (contents.size() != 1 || xmlLocalName(contents[0].name()) != name ||
      elementNamespaceUri(contents[0]) != std::optional<std::string>(kX14))
    return std::nullopt;
  return contents[0];
}

// Takes out of the worksheet's extension list (a parsed copy the guard owns) every extension
// that holds only conditional formats, each group with its places; true when one was taken. A
// group whose formulas are not all constants is listed in `referencing` with its places and
// formulas.
bool takeConditionalExtensions(pugi::xml_node root, std::vector<GuardPartFacts::ReferencingRule>& referencing,
                               GuardPartFacts& facts) {
  bool taken = false;
  for (pugi::xml_node list : childElements(root, "extLst"))
    for (pugi::xml_node ext : childElements(list, "ext")) {
      const std::optional<pugi::xml_node> contents = x14ExtensionContents(ext, "conditionalFormattings");
      if (!contents) continue;
      bool placed = true;
      std::vector<GuardPartFacts::ReferencingRule> groups;
      for (const pugi::xml_node& group : childElements(*contents, "conditionalFormatting")) {
        const pugi::xml_node sqref = firstChildElement(group, "sqref");
        placed = placed && static_cast<bool>(sqref);
        GuardPartFacts::ReferencingRule read{-1, static_cast<std::int64_t>(groups.size()),
                                             conditionalGroupPlaces(sqref.child_value()), {}};
        for (const pugi::xml_node& formula : descendantElements(group, "f"))
          if (!constantExtensionFormula(formula.child_value())) read.texts.emplace_back(formula.child_value());
        if (!read.texts.empty()) groups.push_back(std::move(read));
      }
      // Formulas outside any group would not be found again.
      std::size_t inGroups = 0;
      for (const pugi::xml_node& group : childElements(*contents, "conditionalFormatting"))
        inGroups += descendantElements(group, "f").size();
      if (!placed || inGroups != descendantElements(*contents, "f").size()) continue;
      referencing.insert(referencing.end(), groups.begin(), groups.end());
      for (const pugi::xml_node& group : childElements(*contents, "conditionalFormatting"))
        keptPlacesOf(firstChildElement(group, "sqref").child_value(), "conditional format of a later file format",
                     facts);
      list.remove_child(ext);
      taken = true;
    }
  return taken;
}

// Takes from the worksheet root its extensions of data validations (a later file format's, whose
// rules may read other sheets), adding every formula of theirs to `texts`.
bool takeValidationExtensions(pugi::xml_node root, std::vector<std::string>& texts, GuardPartFacts& facts) {
  bool taken = false;
  for (pugi::xml_node list : childElements(root, "extLst"))
    for (pugi::xml_node ext : childElements(list, "ext")) {
      const std::optional<pugi::xml_node> contents = x14ExtensionContents(ext, "dataValidations");
      if (!contents) continue;
      for (const pugi::xml_node& formula : descendantElements(*contents, "f")) texts.emplace_back(formula.child_value());
      // Each rule's cells, and what its formulas read from them.
      for (const pugi::xml_node& rule : childElements(*contents, "dataValidation")) {
        const std::string_view list = firstChildElement(rule, "sqref").child_value();
        keptPlacesOf(list, "data validation of a later file format", facts);
        GuardPartFacts::ReferencingRule read{-1, static_cast<std::int64_t>(facts.validationRules.size()),
                                             conditionalGroupPlaces(list), {}};
        for (const pugi::xml_node& formula : descendantElements(rule, "f")) read.texts.emplace_back(formula.child_value());
        facts.validationRules.push_back(std::move(read));
      }
      list.remove_child(ext);
      taken = true;
    }
  return taken;
}

// Adds to `places` the ranges of the saved sort states of `owner` (a worksheet or a table part),
// as written, wherever they lie. False when one lies where a row or column edit does not move
// it (anywhere but on the owner or in its filter), or names a range that does not read: the
// writer moves the others, stretching and shrinking them as it does their filter.
bool guardSortStates(pugi::xml_node owner, std::vector<std::string>& places) {
  std::vector<pugi::xml_node> moved = childElements(owner, "sortState");
  for (const pugi::xml_node& filter : childElements(owner, "autoFilter"))
    for (const pugi::xml_node& state : childElements(filter, "sortState")) moved.push_back(state);
  const std::vector<pugi::xml_node> all = descendantElements(owner, "sortState");
  for (const pugi::xml_node& state : all) places.emplace_back(state.attribute("ref").value());
  if (all.size() != moved.size()) return false;
  for (const pugi::xml_node& state : moved) {
    std::vector<pugi::xml_node> named{state};
    for (const pugi::xml_node& condition : childElements(state, "sortCondition")) named.push_back(condition);
    for (const pugi::xml_node& element : named) {
      const std::string_view ref = element.attribute("ref").value();
      if (!parseRange(ref) && !parseAddress(ref)) return false;
    }
  }
  return true;
}

// The cell of an anchor's marker (`from`, `to`), when it reads.
std::optional<Address> keptMarkerCell(pugi::xml_node anchor, std::string_view name) {
  const pugi::xml_node marker = firstChildElement(anchor, name);
  long long row = -1;
  long long column = -1;
  if (!marker || !readsWholeInteger(firstChildElement(marker, "row").child_value(), row) ||
      !readsWholeInteger(firstChildElement(marker, "col").child_value(), column))
    return std::nullopt;
  if (row < 0 || row >= kMaxRows || column < 0 || column >= kMaxColumns) return std::nullopt;
  return Address{row, column};
}

// The cells an anchor spans, from its `from` marker to its `to` marker (or its `from` cell alone).
std::optional<MergeRange> keptAnchorCells(pugi::xml_node anchor) {
  const std::optional<Address> from = keptMarkerCell(anchor, "from");
  if (!from) return std::nullopt;
  const std::optional<Address> to = keptMarkerCell(anchor, "to");
  if (!to || to->row < from->row || to->col < from->col) return MergeRange{*from, *from};
  return MergeRange{*from, *to};
}

bool keptMarkerReadable(pugi::xml_node anchor, std::string_view name) {
  const pugi::xml_node marker = firstChildElement(anchor, name);
  long long row = -1;
  long long column = -1;
  if (!marker || !readsWholeInteger(firstChildElement(marker, "row").child_value(), row) ||
      !readsWholeInteger(firstChildElement(marker, "col").child_value(), column))
    return false;
  return row >= 0 && row < kMaxRows && column >= 0 && column < kMaxColumns;
}

// Reads what a row or column edit needs to know of the drawing objects the model does not
// hold: a chart frame or a picture is the model's, anything else is kept and moved as read.
void readKeptDrawingFacts(ExcelArchive& archive, const std::string& drawingPath, GuardPartFacts& facts) {
  Outcome<XmlDocument> drawing = archive.hasPart(drawingPath) ? archive.xmlDocument(drawingPath)
                                                              : Outcome<XmlDocument>(FileError("no drawing"));
  if (!drawing) {
    facts.keptDrawingMovable = false;
    return;
  }
  std::map<std::string, std::string> internalLinks;  // relationship id -> location
  const std::string relationships = relationshipsPartPath(drawingPath);
  if (archive.hasPart(relationships))
    if (Outcome<XmlDocument> rels = archive.xmlDocument(relationships))
      for (const pugi::xml_node& relationship : childElements(rels->root(), "Relationship"))
        if (relationshipKind(relationship) == "hyperlink" &&
            std::string_view(relationship.attribute("Target").value()).starts_with("#"))
          internalLinks[relationship.attribute("Id").value()] = relationship.attribute("Target").value() + 1;
  facts.drawingEmpty = !drawing->root().find_child([](pugi::xml_node child) { return child.type() == pugi::node_element; });
  // The anchors of the drawing, each with whether alternate content wraps it.
  std::vector<std::pair<pugi::xml_node, bool>> anchors;
  for (const pugi::xml_node& child : drawing->root().children()) {
    if (child.type() != pugi::node_element) continue;
    if (xmlLocalName(child.name()) != "AlternateContent") {
      anchors.emplace_back(child, false);
      continue;
    }
    for (const pugi::xml_node& branch : child.children())
      for (const pugi::xml_node& anchor : branch.children())
        if (anchor.type() == pugi::node_element) anchors.emplace_back(anchor, true);
  }
  for (const auto& [anchor, wrapped] : anchors) {
    const std::string_view kind = xmlLocalName(anchor.name());
    if (kind != "oneCellAnchor" && kind != "twoCellAnchor" && kind != "absoluteAnchor") continue;
    if (wrapped) {
      // The model reads no wrapped anchor: a chart there would be left reading other cells.
      ++facts.wrappedDrawingObjects;
      if (const pugi::xml_node frame = firstChildElement(anchor, "graphicFrame");
          frame && !descendantElements(frame, "chart").empty())
        facts.keptDrawingMovable = false;
    } else if (firstChildElement(anchor, "pic") || firstChildElement(anchor, "graphicFrame")) {
      // A frame that is no chart (a diagram, say) is kept as well: its anchor must move.
      const pugi::xml_node frame = firstChildElement(anchor, "graphicFrame");
      if (!frame || !descendantElements(frame, "chart").empty()) continue;
    }
    if (kind != "absoluteAnchor" &&
        (!keptMarkerReadable(anchor, "from") || (kind == "twoCellAnchor" && !keptMarkerReadable(anchor, "to"))))
      facts.keptDrawingMovable = false;
    const std::vector<pugi::xml_node> names = descendantElements(anchor, "cNvPr");
    const std::string objectName = names.empty() ? std::string() : std::string(names.front().attribute("name").value());
    if (kind != "absoluteAnchor")
      if (const std::optional<MergeRange> cells = keptAnchorCells(anchor)) facts.keptAnchors.emplace_back(objectName, *cells);
    std::vector<pugi::xml_node> stack{anchor};
    while (!stack.empty()) {
      const pugi::xml_node element = stack.back();
      stack.pop_back();
      for (const pugi::xml_attribute& attribute : element.attributes()) {
        const std::string_view name = xmlLocalName(attribute.name());
        if ((name == "textlink" || name.starts_with("fmla")) && *attribute.value())
          facts.keptDrawingLinks.emplace_back(objectName, attribute.value());
        if (name == "id" && xmlLocalName(element.name()).starts_with("hlink"))
          if (const auto link = internalLinks.find(attribute.value()); link != internalLinks.end())
            facts.keptDrawingHyperlinks.emplace_back(objectName, link->second);
      }
      for (const pugi::xml_node& child : element.children())
        if (child.type() == pugi::node_element) stack.push_back(child);
    }
  }
}

// Reads the cell anchors of the worksheet's embedded objects and controls (an object written
// for older programs has none: its legacy drawing's shape holds its anchor), and the cells a
// control is linked to.
void readObjectElementFacts(pugi::xml_node root, GuardPartFacts& facts) {
  for (std::string_view list : {"oleObjects", "controls"}) {
    const pugi::xml_node element = firstChildElement(root, list);
    if (!element) continue;
    facts.objectElements = true;
    for (const pugi::xml_node& anchor : descendantElements(element, "anchor")) {
      if (!keptMarkerReadable(anchor, "from") || !keptMarkerReadable(anchor, "to")) facts.objectAnchorsReadable = false;
      // The object's name: a control's own, else the shape it is drawn as.
      const pugi::xml_node object = anchor.parent().parent();
      std::string name = object.attribute("name").value();
      if (name.empty()) name = object.attribute("progId").value();
      if (const std::optional<MergeRange> cells = keptAnchorCells(anchor)) facts.keptAnchors.emplace_back(name, *cells);
    }
    for (const pugi::xml_node& properties : descendantElements(element, "controlPr")) {
      const std::string name = properties.parent().attribute("name").value();
      for (const char* link : {"linkedCell", "listFillRange"})
        if (const pugi::xml_attribute read = properties.attribute(link); read && *read.value())
          facts.objectLinks.emplace_back(name, read.value());
    }
  }
}

// A control's properties part: the cells it reads or writes (`fmlaLink`, `fmlaRange`, ...; a
// macro is no cell). One that cannot be read counts as linked.
void readControlPropertyLinks(ExcelArchive& archive, const std::string& path, GuardPartFacts& facts) {
  Outcome<XmlDocument> part = archive.hasPart(path) ? archive.xmlDocument(path) : Outcome<XmlDocument>(FileError("no part"));
  if (!part) {
    facts.objectLinks.emplace_back("", "#unreadable");
    return;
  }
  for (const pugi::xml_attribute& attribute : part->root().attributes()) {
    const std::string_view name = xmlLocalName(attribute.name());
    if (name.starts_with("fmla") && name != "fmlaMacro" && *attribute.value())
      facts.objectLinks.emplace_back("", attribute.value());
  }
}

// Whether a legacy drawing holds embedded objects' and controls' shapes alone, each anchored to
// cells by a readable anchor (left column and offset, top row and offset, right column and
// offset, bottom row and offset). Their formulas (a control's linked cell or list range) are
// added to the object links.
bool legacyDrawingObjectsOnly(ExcelArchive& archive, const std::string& path, GuardPartFacts& facts) {
  if (!archive.hasPart(path)) return false;
  Outcome<XmlDocument> drawing = archive.xmlDocument(path);
  if (!drawing) return false;
  for (const pugi::xml_node& child : drawing->root().children()) {
    if (child.type() != pugi::node_element) continue;
    const std::string_view local = xmlLocalName(child.name());
    if (local == "shapelayout" || local == "shapetype") continue;
    if (local != "shape") return false;
    const pugi::xml_node data = firstChildElement(child, "ClientData");
    const std::string_view kind = data.attribute("ObjectType").value();
    if (!data || kind.empty() || kind == "Note") return false;
    const std::vector<pugi::xml_node> anchors = childElements(data, "Anchor");
    if (anchors.size() != 1) return false;
    std::vector<long long> numbers;
    std::string_view text = anchors.front().child_value();
    while (!text.empty()) {
      const std::size_t comma = text.find(',');
      std::string field(text.substr(0, comma));
      field.erase(0, field.find_first_not_of(" \t\r\n"));
      field.erase(field.find_last_not_of(" \t\r\n") + 1);
      long long value = -1;
      if (!readsWholeInteger(field.c_str(), value) || value < 0) return false;
      numbers.push_back(value);
      text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    if (numbers.size() != 8 || numbers[0] >= kMaxColumns || numbers[4] >= kMaxColumns || numbers[2] >= kMaxRows ||
        numbers[6] >= kMaxRows)
      return false;
    facts.keptAnchors.emplace_back(child.attribute("id").value(),
                                   MergeRange{{numbers[2], numbers[0]},
                                              {std::max(numbers[2], numbers[6]), std::max(numbers[0], numbers[4])}});
    for (const pugi::xml_node& formula : data.children()) {
      const std::string_view name = xmlLocalName(formula.name());
      if (formula.type() == pugi::node_element && name.starts_with("Fmla") && name != "FmlaMacro" &&
          *formula.child_value())
        facts.objectLinks.emplace_back(child.attribute("id").value(), formula.child_value());
    }
  }
  return true;
}

Outcome<GuardPartFacts> readGuardPartFacts(ExcelArchive& archive, const std::string& path) {
  // Read as the importer reads a sheet: its sheetData (rows and cells, nothing the guard asks
  // about) is scanned, not built into the tree, which kept the first edit of a large sheet waiting.
  Outcome<SharedBytes> bytes = archive.partData(path);
  if (!bytes) return bytes.error();
  Outcome<OpenedSheetPart> part = readSheetPart(archive, path, std::move(bytes).value());
  if (!part) return part.error();
  const pugi::xml_node root = part->document.root();
  GuardPartFacts facts;
  if (xmlLocalName(root.name()) == "chartsheet") {
    facts.chartsheet = true;
    facts.chartsheetReads = chartsheetReads(archive, path);
    facts.chartsheetNames = chartsheetReads(archive, path, true);
    return facts;
  }
  facts.scenariosElement = static_cast<bool>(firstChildElement(root, "scenarios"));
  facts.conditionalExtension = takeConditionalExtensions(root, facts.extensionRules, facts);
  facts.extensionsSparklinesOnly = sheetExtensionsAreSparklinesOnly(root, Sheet{}) ||
                                   extensionsReferenceFree(root, kReferenceFreeWorksheetExtensions);
  // A sheet edit moves no place: data validations of the extension only matter by the sheets
  // their formulas name.
  facts.validationExtension = takeValidationExtensions(root, facts.validationExtensionTexts, facts);
  facts.sheetEditExtensionsKnown = facts.extensionsSparklinesOnly ||
                                   sheetExtensionsAreSparklinesOnly(root, Sheet{}) ||
                                   extensionsReferenceFree(root, kReferenceFreeWorksheetExtensions);
  // The sheet's protection element holds no positions (the gate decides about protected
  // sheets), so it never stops a structure edit; nor does a background picture (`picture`),
  // which tiles the whole sheet and names only its image, kept as read.
  // Embedded objects and controls are anchored to cells: readObjectFacts decides about them.
  // Ignored errors and the saved sort states of the sheet and its filter hold ranges alone,
  // which row and column edits move (guardSortStates reads the latter).
  static const std::array<std::string_view, 6> kUnmovable = {"protectedRanges", "dataConsolidate", "customSheetViews",
                                                             "legacyDrawingHF", "webPublishItems", "smartTags"};
  facts.sortState = !descendantElements(root, "sortState").empty();
  facts.sortStateUnmoved = !guardSortStates(root, facts.sortPlaces);
  facts.ignoredErrors = static_cast<bool>(firstChildElement(root, "ignoredErrors"));
  for (const pugi::xml_node& state : descendantElements(root, "sortState"))
    keptPlacesOf(state.attribute("ref").value(), "saved sort state", facts);
  for (const pugi::xml_node& mark : childElements(firstChildElement(root, "ignoredErrors"), "ignoredError"))
    keptPlacesOf(mark.attribute("sqref").value(), "ignored-error mark", facts);
  for (const pugi::xml_node& range : childElements(firstChildElement(root, "protectedRanges"), "protectedRange"))
    keptPlacesOf(range.attribute("sqref").value(),
                 std::string("protected range \u201c") + range.attribute("name").value() + "\u201d", facts);
  for (std::string_view name : {"webPublishItems", "smartTags"})
    if (firstChildElement(root, name)) facts.unplacedContent.emplace_back(name);
  for (std::string_view name : kUnmovable)
    if (firstChildElement(root, name)) facts.unmovableContent = true;
  for (const pugi::xml_node& reference : descendantElements(firstChildElement(root, "dataConsolidate"), "dataRef")) {
    const std::string sheet = reference.attribute("sheet").value();
    const std::string read = reference.attribute("name").empty() ? reference.attribute("ref").value()
                                                                  : reference.attribute("name").value();
    facts.consolidationSources.push_back(sheet.empty() ? read : sheetReferencePrefix(sheet) + read);
  }
  readObjectElementFacts(root, facts);
  facts.drawingElement = static_cast<bool>(firstChildElement(root, "drawing"));
  facts.columnRangesReadable = columnRangesReadable(root);
  facts.conditionalRules = conditionalRuleCount(root);
  const std::vector<pugi::xml_node> groups = childElements(root, "conditionalFormatting");
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const std::vector<pugi::xml_node> rules = childElements(groups[g], "cfRule");
    for (std::size_t r = 0; r < rules.size(); ++r) {
      facts.allConditionalRules.push_back({static_cast<std::int64_t>(g), static_cast<std::int64_t>(r),
                                           conditionalGroupPlaces(groups[g].attribute("sqref").value()),
                                           conditionalRuleTexts(rules[r])});
      if (!conditionalRuleConstant(rules[r]))
        facts.referencingRules.push_back(
            {static_cast<std::int64_t>(g), static_cast<std::int64_t>(r),
             conditionalGroupPlaces(groups[g].attribute("sqref").value()), conditionalRuleTexts(rules[r])});
    }
  }
  const std::string relationships = relationshipsPartPath(path);
  if (archive.hasPart(relationships)) {
    Outcome<XmlDocument> rels = archive.xmlDocument(relationships);
    if (!rels) return rels.error();
    const std::optional<std::string> drawingID = xmlAttributeString("r:id", firstChildElement(root, "drawing"));
    const std::optional<std::string> legacyID = xmlAttributeString("r:id", firstChildElement(root, "legacyDrawing"));
    bool commentsPart = false;
    std::optional<std::string> legacyPath;
    for (const pugi::xml_node& relationship : childElements(rels->root(), "Relationship")) {
      const std::string_view kind = relationshipKind(relationship);
      if (kind == "comments" || unicode::foldCase(kind).find("threadedcomment") != std::string::npos)
        commentsPart = true;
      if (legacyID && *legacyID == relationship.attribute("Id").value() && kind == "vmlDrawing" &&
          std::string_view(relationship.attribute("TargetMode").value()) != "External")
        legacyPath = resolvePartPath(relationship.attribute("Target").value(), path);
      if (kind == "ctrlProp")
        readControlPropertyLinks(archive, resolvePartPath(relationship.attribute("Target").value(), path), facts);
    }
    if (legacyPath && !commentsPart) facts.legacyObjectsOnly = legacyDrawingObjectsOnly(archive, *legacyPath, facts);
    if (std::optional<UncopiedRelationship> uncopied = uncopiedRelationship(root, rels->root())) {
      facts.relationshipsDuplicable = false;
      facts.uncopiedRelationship = std::move(*uncopied);
    }
    for (const pugi::xml_node& relationship : childElements(rels->root(), "Relationship")) {
      if (drawingID && *drawingID == relationship.attribute("Id").value() &&
          relationshipKind(relationship) == "drawing")
        readKeptDrawingFacts(archive, resolvePartPath(relationship.attribute("Target").value(), path), facts);
      const std::string_view kind = relationshipKind(relationship);
      if (kind == "queryTable") {
        const std::string queryPath = resolvePartPath(relationship.attribute("Target").value(), path);
        Outcome<XmlDocument> query = archive.hasPart(queryPath) ? archive.xmlDocument(queryPath)
                                                                : Outcome<XmlDocument>(FileError("no query"));
        facts.queryTableNames.push_back(query ? query->root().attribute("name").value() : "");
      }
      if (kind != "table") continue;
      const std::string tablePath = resolvePartPath(relationship.attribute("Target").value(), path);
      if (tablePath.empty() || !archive.hasPart(tablePath)) continue;
      Outcome<XmlDocument> table = archive.xmlDocument(tablePath);
      if (!table) return table.error();
      if (!descendantElements(table->root(), "sortState").empty()) {
        facts.tableSortState = true;
        for (const pugi::xml_node& state : descendantElements(table->root(), "sortState"))
          keptPlacesOf(state.attribute("ref").value(), "saved sort state", facts);
        if (!guardSortStates(table->root(), facts.sortPlaces)) facts.tableSortStateUnmoved = true;
      }
      const std::string tableRelationships = relationshipsPartPath(tablePath);
      bool query = std::string_view(table->root().attribute("tableType").value()) == "queryTable";
      if (archive.hasPart(tableRelationships)) {
        Outcome<XmlDocument> tableLinks = archive.xmlDocument(tableRelationships);
        if (!tableLinks) return tableLinks.error();
        for (const pugi::xml_node& link : childElements(tableLinks->root(), "Relationship"))
          query = query || relationshipKind(link) == "queryTable";
      }
      if (query) facts.queryTableTables.push_back(tablePath);
    }
  }
  return facts;
}

}  // namespace

std::size_t conditionalRuleCount(pugi::xml_node root) {
  std::size_t count = 0;
  for (const pugi::xml_node& group : childElements(root, "conditionalFormatting"))
    count += childElements(group, "cfRule").size();
  return count;
}

// The replay of a column edit on the worksheet refuses column ranges it cannot read; the same
// test runs before the edit, so an accepted edit can always be saved.
bool columnRangesReadable(pugi::xml_node root) {
  const pugi::xml_node cols = firstChildElement(root, "cols");
  if (!cols) return true;
  for (const pugi::xml_node& col : childElements(cols, "col")) {
    long long min = 0;
    long long max = 0;
    if (!readsWholeInteger(col.attribute("min").value(), min) || !readsWholeInteger(col.attribute("max").value(), max))
      return false;
    if (min < 1 || max < min || max > 16'384) return false;
  }
  return true;
}

// Adds the sheets a chart formula (a c:f text) reads to `reads`; false when it reads anything
// but sheet-qualified cells and ranges, separated by commas and brackets.
bool chartsheetFormulaSheets(std::string_view text, std::set<std::string>& reads) {
  const std::string formula = "=" + std::string(text);
  const std::vector<FormulaReferenceToken> tokens = formulaReferences(formula);
  icu::UnicodeString rest = unicode::utf16Units(formula);
  for (auto token = tokens.rbegin(); token != tokens.rend(); ++token) {
    const std::optional<std::string> sheet = chartsheetQualifierSheet(token->qualifier);
    if (!sheet) return false;
    reads.insert(*sheet);
    rest.remove(token->span.location, token->span.length);
  }
  for (const char c : unicode::utf8Text(rest))
    if (c != '=' && c != '(' && c != ')' && c != ',' && c != ' ') return false;
  return !tokens.empty();
}

// The sheets a chartsheet's charts read: every XML part its relationships reach (its drawing,
// the charts, their shapes and styles) is searched for formulas (`f` elements, in any chart
// namespace) and for anything else that can read cells.
std::optional<std::set<std::string>> chartsheetReads(ExcelArchive& archive, const std::string& path, bool pivots) {
  std::set<std::string> reads;
  std::set<std::string> visited{path};
  std::vector<std::string> pending{path};
  while (!pending.empty()) {
    const std::string part = pending.back();
    pending.pop_back();
    if (visited.size() > 64) return std::nullopt;
    Outcome<XmlDocument> document = archive.xmlDocument(part);
    if (!document) return std::nullopt;
    std::vector<pugi::xml_node> stack{document->root()};
    while (!stack.empty()) {
      const pugi::xml_node element = stack.back();
      stack.pop_back();
      const std::string_view name = xmlLocalName(element.name());
      if (name == "pivotSource" && pivots) {
        // "[Book.xlsx]Sheet2!PivotTable2": the workbook's own pivot, on the sheet named.
        std::string_view pivot = firstChildElement(element, "name").child_value();
        if (const std::size_t book = pivot.find(']'); pivot.starts_with('[') && book != std::string_view::npos)
          pivot.remove_prefix(book + 1);
        const std::optional<std::string> sheet = chartsheetQualifierSheet(pivot.substr(0, pivot.rfind('!') + 1));
        if (!sheet) return std::nullopt;
        reads.insert(*sheet);
      } else if (name == "pivotSource" || name == "externalData") {
        return std::nullopt;
      }
      if (name == "f" && !chartsheetFormulaSheets(element.child_value(), reads)) return std::nullopt;
      for (const pugi::xml_attribute& attribute : element.attributes()) {
        const std::string_view attributeName = xmlLocalName(attribute.name());
        if (attributeName == "textlink" || attributeName.starts_with("fmla")) return std::nullopt;
      }
      for (const pugi::xml_node& child : element.children())
        if (child.type() == pugi::node_element) stack.push_back(child);
    }
    const std::string relationships = relationshipsPartPath(part);
    if (!archive.hasPart(relationships)) continue;
    Outcome<XmlDocument> rels = archive.xmlDocument(relationships);
    if (!rels) return std::nullopt;
    for (const pugi::xml_node& relationship : childElements(rels->root(), "Relationship")) {
      if (std::string_view(relationship.attribute("TargetMode").value()) == "External") return std::nullopt;
      const std::string target = resolvePartPath(relationship.attribute("Target").value(), part);
      if (target.empty() || !archive.hasPart(target)) continue;
      if (!target.ends_with(".xml") || !visited.insert(target).second) continue;
      pending.push_back(target);
    }
  }
  return reads;
}

// The facts of the package and of the worksheet parts `wanted`.
Outcome<std::vector<std::string>> chartExtensionFormulas(const ExcelSource& source, const std::string& path) {
  Outcome<ExcelArchive> opened = ExcelArchive::fromBytes(source.archive.shared());
  if (!opened) return opened.error();
  Outcome<XmlDocument> chart = opened->xmlDocument(path);
  if (!chart) return chart.error();
  std::vector<std::string> formulas;
  for (const pugi::xml_node& list : descendantElements(chart->root(), "extLst"))
    for (const pugi::xml_node& formula : descendantElements(list, "f")) formulas.emplace_back(formula.text().get());
  return formulas;
}

Outcome<std::shared_ptr<const GuardPackageFacts>> guardPackageFacts(const ExcelSource& source,
                                                                    const std::set<std::string>& wanted) {
  static std::mutex lock;
  // A few recent packages, each held by its bytes: an entry whose bytes are gone is stale.
  static std::vector<std::pair<std::weak_ptr<const ByteBuffer>, std::shared_ptr<GuardPackageFacts>>> cache;
  const SharedBytes& bytes = source.archive.shared();
  std::shared_ptr<GuardPackageFacts> facts;
  {
    std::lock_guard<std::mutex> held(lock);
    std::erase_if(cache, [](const auto& entry) { return entry.first.expired(); });
    for (const auto& entry : cache)
      if (entry.first.lock() == bytes) facts = entry.second;
  }
  if (facts) {
    bool complete = true;
    for (const std::string& path : wanted) complete = complete && facts->parts.count(path);
    if (complete) return std::shared_ptr<const GuardPackageFacts>(facts);
  }
  auto made = facts ? std::make_shared<GuardPackageFacts>(*facts) : std::make_shared<GuardPackageFacts>();
  Outcome<ExcelArchive> opened = ExcelArchive::fromBytes(bytes);
  if (!opened) return opened.error();
  ExcelArchive& archive = *opened;
  Outcome<XmlDocument> workbookPart = archive.xmlDocument("xl/workbook.xml");
  if (!workbookPart) return workbookPart.error();
  const pugi::xml_node workbookRoot = workbookPart->root();
  if (elementHasChildNamedAny({"functionGroups"}, workbookRoot))
    made->workbookExtension = "categories of macro functions";
  else if (const pugi::xml_node unknown = unknownExtension(workbookRoot, kReferenceFreeWorkbookExtensions))
    made->workbookExtension = workbookExtensionDescription(unknown);
  made->externalReferences = elementHasChildNamedAny({"externalReferences"}, workbookRoot);
  made->customWorkbookViews = elementHasChildNamedAny({"customWorkbookViews"}, workbookRoot);
  if (elementHasChildNamedAny({"pivotCaches"}, workbookRoot)) {
    // The caches the workbook lists, by part: each must be one a pivot of the model reads.
    const std::string relationships = relationshipsPartPath("xl/workbook.xml");
    Outcome<XmlDocument> rels = archive.hasPart(relationships) ? archive.xmlDocument(relationships)
                                                               : Outcome<XmlDocument>(FileError("no relationships"));
    if (!rels) return rels.error();
    std::map<std::string, std::string> targets;  // relationship id -> part
    for (const pugi::xml_node& relationship : childElements(rels->root(), "Relationship"))
      if (relationshipKind(relationship) == "pivotCacheDefinition")
        targets[relationship.attribute("Id").value()] =
            resolvePartPath(relationship.attribute("Target").value(), "xl/workbook.xml");
    for (const pugi::xml_node& cache : childElements(firstChildElement(workbookRoot, "pivotCaches"), "pivotCache")) {
      const auto target = targets.find(xmlAttributeString("r:id", cache).value_or(""));
      made->pivotCaches.insert(target == targets.end() ? std::string() : target->second);
    }
  }
  for (const std::string& name : archive.names()) {
    const std::string_view part = name;
    if (part.starts_with("xl/pivotTables/") || part.starts_with("xl/pivotCache/")) made->pivotParts.push_back(name);
    if (part.starts_with("xl/externalLinks/")) made->externalLinkParts = true;
    if (part.starts_with("xl/queryTables/")) made->queryTableParts = true;
    if (part == "xl/connections.xml") made->connections = true;
    if (part.starts_with("xl/revisions/")) made->sharedHistory = true;
    if (part.starts_with("xl/slicer") || part.starts_with("xl/model/")) made->linkedParts = true;
  }
  if (made->connections) {
    // A query's parameter may be read from a cell of the workbook.
    Outcome<XmlDocument> connections = archive.xmlDocument("xl/connections.xml");
    if (!connections) return connections.error();
    for (const pugi::xml_node& connection : descendantElements(connections->root(), "connection"))
      for (const pugi::xml_node& parameter : descendantElements(connection, "parameter"))
        if (const pugi::xml_attribute cell = parameter.attribute("cell"))
          made->connectionCells.push_back({connection.attribute("name").value(), cell.value()});
  }
  for (const std::string& path : wanted) {
    if (made->parts.count(path)) continue;
    Outcome<GuardPartFacts> part = readGuardPartFacts(archive, path);
    if (!part) return part.error();
    made->parts.emplace(path, *part);
  }
  std::lock_guard<std::mutex> held(lock);
  std::erase_if(cache, [&](const auto& entry) { return entry.first.lock() == bytes; });
  if (cache.size() >= 4) cache.erase(cache.begin());
  cache.emplace_back(bytes, made);
  return std::shared_ptr<const GuardPackageFacts>(made);
}

}  // namespace tarnell::structureguards
