/*
 * Turns a cell's `cm` number into one that carries the dynamic-array mark, or into one without it,
 * by walking the metadata part in three linked lists: a cellMetadata block holds `rc` pairs whose
 * `t` is a position in metadataTypes and whose `v` is a position in the matching futureMetadata
 * block. Construction loads the part, the two index methods look up or append entries in memory,
 * and save() writes the result once at the end. Both index methods remember their answers per
 * incoming number, so cells that share a `cm` go on sharing one. Positions are never reused or
 * shifted, because cells already written refer to them.
 */
#include "package-writer/ArrayMetadata.h"

#include <algorithm>
#include <vector>

#include "common/number_text.h"
#include "package-writer/PartAccess.h"
#include "package/PackageText.h"
#include "package/XmlElements.h"
#include "platform/FileAccess.h"

namespace fs = std::filesystem;

namespace tarnell {

namespace {

constexpr std::string_view kWorkbookRelationships = "xl/_rels/workbook.xml.rels";
constexpr const char* kDynamicArrayNamespace = "http://schemas.microsoft.com/office/spreadsheetml/2017/dynamicarray";
constexpr const char* kDynamicArrayExtension = "{BDBB8CDC-FA1E-496E-A857-3C3F30C029C3}";

std::optional<long long> integerText(const char* text) { return number_text::parse_integer(text); }

// Call this after the child has been appended: the count is taken from the elements present, not
// added to the old attribute.
void setCount(pugi::xml_node element, std::string_view childName) {
  setXmlAttribute(element, "count", std::to_string(childElements(element, childName).size()));
}

// The flag may sit at any depth of the block, and both spellings of an XML boolean count as set. A
// missing attribute reads as an empty string and so does not match.
bool isDynamicBlock(pugi::xml_node block) {
  for (const pugi::xml_node& properties : descendantElements(block, "dynamicArrayProperties")) {
    const std::string_view flag = properties.attribute("fDynamic").value();
    if (flag == "1" || flag == "true") return true;
  }
  return false;
}

// The metadata part as written: without CDATA sections, which other readers of this part
// do not expect.
std::string serializeWithoutCdata(const XmlDocument& document) {
  // The replacement is done on a copy, so the document in memory, and the handles into it, stay as
  // they are.
  XmlDocument copy;
  for (pugi::xml_node node = document.document().first_child(); node; node = node.next_sibling())
    copy.document().append_copy(node);
  // The sections are gathered first and replaced afterwards, since removing nodes during the
  // traversal would pull the tree from under the walker.
  std::vector<pugi::xml_node> sections;
  struct Collector : pugi::xml_tree_walker {
    std::vector<pugi::xml_node>* found;
    bool for_each(pugi::xml_node& node) override {
      if (node.type() == pugi::node_cdata) found->push_back(node);
      return true;
    }
  } collector;
  collector.found = &sections;
  copy.document().traverse(collector);
  for (pugi::xml_node section : sections) {
    // The text node takes the section's place before the section goes, so its order among its
    // siblings is kept.
    pugi::xml_node text = section.parent().insert_child_before(pugi::node_pcdata, section);
    text.set_value(section.value());
    section.parent().remove_child(section);
  }
  return serializeDocument(copy.document());
}

}  // namespace

std::optional<std::int64_t> readCellMetadataIndex(const pugi::xml_node& cell) {
  const pugi::xml_attribute cm = cell.attribute("cm");
  if (!cm) return std::nullopt;
  return integerText(cm.value());
}

void writeCellMetadataIndex(pugi::xml_node cell, std::optional<std::int64_t> index) {
  // Removing an attribute the cell does not have does nothing, so a cell without `cm` may be
  // passed too.
  if (index) setXmlAttribute(cell, "cm", std::to_string(*index));
  else cell.remove_attribute("cm");
}

ExcelArrayMetadata::ExcelArrayMetadata(fs::path folder) : directory_(std::move(folder)) {
  const XmlDocument relationships = loadPackagePart(kWorkbookRelationships, directory_);
  std::string target = "metadata.xml";
  // The first internal relationship of the metadata type decides. If it has no Target, or there is
  // no such relationship, the default name stays.
  for (const pugi::xml_node& relationship : childElements(relationships.root(), "Relationship")) {
    if (std::string_view(relationship.attribute("Type").value()) != kSheetMetadataRelationshipType) continue;
    if (std::string_view(relationship.attribute("TargetMode").value()) == "External") continue;
    if (const pugi::xml_attribute value = relationship.attribute("Target")) target = value.value();
    break;
  }
  path_ = normalizePackagePath(target);
  if (packagePartExists(path_, directory_)) {
    document_ = loadPackagePart(path_, directory_);
  } else {
    document_ = loadOrCreatePart(path_, directory_, "metadata");
  }
  // The root is a handle into the document, so it is taken only once the document has its final
  // content.
  root_ = document_.root();
  if (!root_) throw PackageWriteError(kInvalidMetadataPartMessage);
}

// Finds the named child of the root or creates it in its schema position. `followers` lists the
// elements that must come after it: with cellMetadata and extLst present, a new metadataTypes goes
// before cellMetadata. With no follower present it goes last.
pugi::xml_node ExcelArrayMetadata::metadataChild(std::string_view name,
                                                 std::initializer_list<std::string_view> followers) {
  if (pugi::xml_node found = firstChildElement(root_, name)) return found;
  changed_ = true;
  const std::string qualified = childElementName(root_, name);
  for (pugi::xml_node child = root_.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    for (std::string_view follower : followers)
      if (localNameOf(child) == follower) return root_.insert_child_before(qualified.c_str(), child);
  }
  return root_.append_child(qualified.c_str());
}

// Returns the pair an `rc` needs, creating whatever is missing. The two numbers count differently:
// the type from 1, the block from 0. If XLDAPR is the second metadataType and the first `bk` of
// its future block is dynamic, the result is {2, 0}.
std::pair<std::int64_t, std::int64_t> ExcelArrayMetadata::ensureDynamicArrayType() {
  if (dynamicType_ && futureIndex_) return {*dynamicType_, *futureIndex_};
  pugi::xml_node types = metadataChild(
      "metadataTypes", {"metadataStrings", "mdxMetadata", "futureMetadata", "cellMetadata", "valueMetadata", "extLst"});
  const std::vector<pugi::xml_node> typeList = childElements(types, "metadataType");
  dynamicType_.reset();
  for (std::size_t j = 0; j < typeList.size(); ++j) {
    if (std::string_view(typeList[j].attribute("name").value()) == "XLDAPR") {
      dynamicType_ = static_cast<std::int64_t>(j + 1);
      break;
    }
  }
  if (!dynamicType_) {
    pugi::xml_node type = appendChildElement(types, "metadataType");
    setXmlAttribute(type, "name", "XLDAPR");
    setXmlAttribute(type, "minSupportedVersion", "120000");
    for (const char* flag : {"copy", "pasteAll", "pasteValues", "merge", "splitFirst", "rowColShift", "clearFormats",
                             "clearComments", "assign", "coerce", "cellMeta"})
      setXmlAttribute(type, flag, "1");
    setCount(types, "metadataType");
    // The new type is the last one, so its position counted from 1 equals the number of types.
    dynamicType_ = static_cast<std::int64_t>(childElements(types, "metadataType").size());
    changed_ = true;
  }
  // metadataChild would not do here: there can be several futureMetadata elements, told apart by
  // their name attribute, and only the XLDAPR one fits.
  pugi::xml_node block;
  for (const pugi::xml_node& candidate : childElements(root_, "futureMetadata")) {
    if (std::string_view(candidate.attribute("name").value()) == "XLDAPR") {
      block = candidate;
      break;
    }
  }
  if (!block) {
    const std::string qualified = childElementName(root_, "futureMetadata");
    for (pugi::xml_node child = root_.first_child(); child && !block; child = child.next_sibling()) {
      if (child.type() != pugi::node_element) continue;
      const std::string_view name = localNameOf(child);
      if (name == "cellMetadata" || name == "valueMetadata" || name == "extLst")
        block = root_.insert_child_before(qualified.c_str(), child);
    }
    if (!block) block = root_.append_child(qualified.c_str());
    setXmlAttribute(block, "name", "XLDAPR");
    changed_ = true;
  }
  const std::vector<pugi::xml_node> blocks = childElements(block, "bk");
  futureIndex_.reset();
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    if (isDynamicBlock(blocks[k])) {
      futureIndex_ = static_cast<std::int64_t>(k);
      break;
    }
  }
  if (!futureIndex_) {
    pugi::xml_node bk = appendChildElement(block, "bk");
    pugi::xml_node ext = appendChildElement(appendChildElement(bk, "extLst"), "ext");
    setXmlAttribute(ext, "uri", kDynamicArrayExtension);
    // The prefix is declared on the element itself, so it is bound whatever the root declares.
    pugi::xml_node properties = ext.append_child("xda:dynamicArrayProperties");
    properties.append_attribute("xmlns:xda").set_value(kDynamicArrayNamespace);
    properties.append_attribute("fDynamic").set_value("1");
    properties.append_attribute("fCollapsed").set_value("0");
    const std::int64_t count = static_cast<std::int64_t>(childElements(block, "bk").size());
    // Counted from 0: with two blocks before, the count is now 3 and the new index 2.
    futureIndex_ = count - 1;
    setCount(block, "bk");
    changed_ = true;
  }
  return {*dynamicType_, *futureIndex_};
}

// A cell without `cm` uses key 0, which no real entry has since entries count from 1. With two
// blocks in the list, the first such cell appends a third and gets 3, and later ones get 3 from
// the map.
std::int64_t ExcelArrayMetadata::cellMetadataIndex(std::optional<std::int64_t> current) {
  const std::int64_t key = current.value_or(0);
  if (const auto found = mergedIndices_.find(key); found != mergedIndices_.end()) return found->second;
  const auto [type, value] = ensureDynamicArrayType();
  pugi::xml_node cellMetadata = metadataChild("cellMetadata", {"valueMetadata", "extLst"});
  const std::vector<pugi::xml_node> blocks = childElements(cellMetadata, "bk");
  // A number outside the list gives no source, and the cell is then treated as having no metadata
  // to keep.
  pugi::xml_node source =
      current && *current >= 1 && *current <= static_cast<std::int64_t>(blocks.size()) ? blocks[*current - 1] : pugi::xml_node();
  if (source) {
    // The entry already carries the mark, so the cell keeps its number and nothing is appended. An
    // unreadable `t` or `v` equals no number.
    for (const pugi::xml_node& rc : childElements(source, "rc")) {
      if (integerText(rc.attribute("t").value()) == type && integerText(rc.attribute("v").value()) == value) {
        mergedIndices_[key] = *current;
        return *current;
      }
    }
  }
  // Copying the source keeps its other `rc` records for this cell, while cells still using the
  // source see no change.
  pugi::xml_node entry = source ? cellMetadata.append_copy(source) : appendChildElement(cellMetadata, "bk");
  pugi::xml_node rc = appendChildElement(entry, "rc");
  setXmlAttribute(rc, "t", std::to_string(type));
  setXmlAttribute(rc, "v", std::to_string(value));
  setCount(cellMetadata, "bk");
  const auto index = static_cast<std::int64_t>(childElements(cellMetadata, "bk").size());
  mergedIndices_[key] = index;
  changed_ = true;
  return index;
}

std::optional<std::int64_t> ExcelArrayMetadata::removeDynamicArrayIndex(std::optional<std::int64_t> current) {
  if (!current) return std::nullopt;
  // Numbers below 1 name no entry and are handed back untouched.
  if (*current < 1) return current;
  // In this map 0 stands for "no `cm` at all", which cannot clash with a real index.
  if (const auto found = removedIndices_.find(*current); found != removedIndices_.end())
    return found->second == 0 ? std::nullopt : std::optional<std::int64_t>(found->second);
  // The types are collected afresh rather than through ensureDynamicArrayType, which would add the
  // type when it is missing. Removing a mark must not create one.
  std::vector<long long> dynamicTypes;
  if (const pugi::xml_node types = firstChildElement(root_, "metadataTypes")) {
    const std::vector<pugi::xml_node> list = childElements(types, "metadataType");
    for (std::size_t j = 0; j < list.size(); ++j)
      if (std::string_view(list[j].attribute("name").value()) == "XLDAPR") dynamicTypes.push_back(static_cast<long long>(j + 1));
  }
  pugi::xml_node cellMetadata = firstChildElement(root_, "cellMetadata");
  if (!cellMetadata) return current;
  const std::vector<pugi::xml_node> blocks = childElements(cellMetadata, "bk");
  if (static_cast<std::int64_t>(blocks.size()) < *current) return current;
  const auto isDynamic = [&](const pugi::xml_node& rc) {
    const std::optional<long long> t = integerText(rc.attribute("t").value());
    return t && std::find(dynamicTypes.begin(), dynamicTypes.end(), *t) != dynamicTypes.end();
  };
  const pugi::xml_node source = blocks[*current - 1];
  const std::vector<pugi::xml_node> sourceEntries = childElements(source, "rc");
  if (std::none_of(sourceEntries.begin(), sourceEntries.end(), isDynamic)) return current;
  std::size_t kept = 0;
  for (const pugi::xml_node& rc : sourceEntries) kept += isDynamic(rc) ? 0 : 1;
  // Nothing but the mark was in the entry, so the cell needs no `cm`. The entry itself stays, as
  // deleting it would shift every later index, and the part therefore does not count as changed.
  if (kept == 0) {
    removedIndices_[*current] = 0;
    return std::nullopt;
  }
  // Other metadata remains: of two records with `t` 1 and 2, where type 1 is XLDAPR, the appended
  // copy keeps only the second, and the cell gets the copy's position.
  pugi::xml_node copy = cellMetadata.append_copy(source);
  for (pugi::xml_node rc : childElements(copy, "rc"))
    if (isDynamic(rc)) copy.remove_child(rc);
  setCount(cellMetadata, "bk");
  const auto index = static_cast<std::int64_t>(childElements(cellMetadata, "bk").size());
  removedIndices_[*current] = index;
  changed_ = true;
  return index;
}

void ExcelArrayMetadata::save() {
  // Without a change neither the part nor the workbook's link to it is touched, so a part that was
  // only started in memory is not written.
  if (!changed_) return;
  {
    const std::string text = serializeWithoutCdata(document_);
    orThrow(writeFileInside(directory_, path_, text));
  }
  linkWorkbookPart(path_, kSheetMetadataRelationshipType, kSheetMetadataContentType, "tarnellMetadata", directory_);
}

}  // namespace tarnell
