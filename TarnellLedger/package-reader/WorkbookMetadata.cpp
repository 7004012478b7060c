/*
 * Finds which cell metadata records mark dynamic array formulas. It follows the workbook's
 * relationship to the metadata part, notes which types and which future records are dynamic, and
 * then keeps the cell records that point at both. The result holds one-based record numbers and is
 * empty when the package has no such part.
 */
#include "package-reader/WorkbookMetadata.h"

#include <string>
#include <vector>

#include "common/number_text.h"
#include "package-reader/WorkbookPart.h"
#include "package/ExcelArchive.h"
#include "package/XmlElements.h"

namespace tarnell {

namespace {

std::int64_t attributeIndex(pugi::xml_node element, std::string_view name) {
  const std::optional<std::string> value = xmlAttributeString(name, element);
  // The sets searched with this value hold no negative numbers, so -1 for a missing or unreadable
  // index matches nothing.
  return value ? metadataIndexValue(std::string_view(*value)) : -1;
}

// The first `name` child whose `name` attribute is "XLDAPR".
pugi::xml_node firstDynamicArrayChild(pugi::xml_node root, std::string_view name) {
  for (const pugi::xml_node& child : childElements(root, name))
    if (xmlAttributeString("name", child) == std::optional<std::string>("XLDAPR")) return child;
  return {};
}

bool holdsDynamicProperty(pugi::xml_node record) {
  for (const pugi::xml_node& properties : descendantElements(record, "dynamicArrayProperties")) {
    // A missing fDynamic counts as false, and one true flag at any depth is enough.
    if (xmlFlagAttribute("fDynamic", properties).value_or(false)) return true;
  }
  return false;
}

}  // namespace

std::int64_t metadataIndexValue(std::optional<std::string_view> text) {
  if (!text) return -1;
  const std::optional<long long> value = number_text::parse_integer(*text);
  return value ? static_cast<std::int64_t>(*value) : -1;
}

Outcome<std::set<std::int64_t>> readDynamicArrayCellMetadata(ExcelArchive& archive, pugi::xml_node relationshipsRoot) {
  std::set<std::int64_t> indexes;
  pugi::xml_node relationship;
  for (const pugi::xml_node& candidate : childElements(relationshipsRoot, "Relationship")) {
    if (xmlAttributeString("Type", candidate) != std::optional<std::string>(kSheetMetadataRelationshipType)) continue;
    if (xmlAttributeString("TargetMode", candidate) == std::optional<std::string>("External")) continue;
    relationship = candidate;
    break;
  }
  if (!relationship) return indexes;
  const std::optional<std::string> target = xmlAttributeString("Target", relationship);
  if (!target) return indexes;
  const std::string path = normalizePackagePath(*target);
  // A relationship to an absent part gives an empty result; only a part that exists but cannot be
  // read fails.
  if (!archive.hasPart(path)) return indexes;
  Outcome<XmlDocument> document = archive.xmlDocument(path);
  if (!document) return document.error();
  const pugi::xml_node root = document->root();
  if (!root) return indexes;

  std::set<std::int64_t> types;
  // Types count from 1 and the counter also moves past other types, because `t` refers to a
  // position among all of them.
  std::int64_t number = 1;
  for (const pugi::xml_node& type : childElements(firstChildElement(root, "metadataTypes"), "metadataType")) {
    if (xmlAttributeString("name", type) == std::optional<std::string>("XLDAPR")) types.insert(number);
    ++number;
  }

  std::set<std::int64_t> dynamicRecords;
  // Unlike the types, these records count from 0, as `v` does.
  number = 0;
  for (const pugi::xml_node& record : childElements(firstDynamicArrayChild(root, "futureMetadata"), "bk")) {
    if (holdsDynamicProperty(record)) dynamicRecords.insert(number);
    ++number;
  }

  number = 1;
  for (const pugi::xml_node& block : childElements(firstChildElement(root, "cellMetadata"), "bk")) {
    for (const pugi::xml_node& reference : childElements(block, "rc")) {
      // Both halves must match. If the first type is XLDAPR and the first future record is
      // dynamic, a second `bk` holding t=1 and v=0 adds index 2.
      if (types.count(attributeIndex(reference, "t")) && dynamicRecords.count(attributeIndex(reference, "v"))) {
        indexes.insert(number);
        break;
      }
    }
    ++number;
  }
  return indexes;
}

}  // namespace tarnell
