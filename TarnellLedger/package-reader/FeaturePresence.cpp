/*
 * Turns a part's relationships into plain records and looks one of them up by id and kind. The
 * list is read once per part and then searched for each id found in that part's markup. Targets
 * are resolved against the owning part while reading, so a path that the lookup returns can be
 * used with the archive as it is.
 */
#include "package-reader/FeaturePresence.h"

#include <optional>

#include "package-reader/WorkbookPart.h"
#include "package/XmlElements.h"

namespace tarnell {

namespace {

std::string featureRelationshipType(std::string_view name) { return std::string(kRelationshipsNamespace) + "/" + std::string(name); }

}  // namespace

std::vector<PackageRelationship> readPartRelationships(ExcelArchive& archive, std::string_view partPath) {
  std::vector<PackageRelationship> relationships;
  const std::string path = relationshipsPartPath(partPath);
  if (!archive.hasPart(path)) return relationships;
  Outcome<XmlDocument> document = archive.xmlDocument(path);
  if (!document) return relationships;
  for (const pugi::xml_node& element : childElements(document->root(), "Relationship")) {
    PackageRelationship relationship;
    relationship.id = xmlAttributeString("Id", element).value_or("");
    relationship.type = xmlAttributeString("Type", element).value_or("");
    // An absent TargetMode compares unequal to "External", so the relationship counts as internal.
    relationship.external = xmlAttributeString("TargetMode", element) == std::optional<std::string>("External");
    if (const std::optional<std::string> target = xmlAttributeString("Target", element))
      relationship.path = resolvePartPath(*target, partPath);
    relationships.push_back(std::move(relationship));
  }
  return relationships;
}

std::optional<std::string> relationshipTarget(const std::optional<std::string>& id, std::string_view kind,
                                              const std::vector<PackageRelationship>& relationships) {
  if (!id) return std::nullopt;
  const std::string type = featureRelationshipType(kind);
  for (const PackageRelationship& relationship : relationships)
    if (relationship.id == *id && relationship.type == type && !relationship.external) {
      // The first match settles the lookup: without a target it gives nothing, and later entries
      // are not tried.
      if (relationship.path.empty()) return std::nullopt;
      return relationship.path;
    }
  return std::nullopt;
}

}  // namespace tarnell
