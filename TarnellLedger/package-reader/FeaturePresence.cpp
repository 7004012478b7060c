#include "package-reader/FeaturePresence.h"

#include <algorithm>
#include <optional>

#include "package-reader/WorkbookPart.h"
#include "package/XmlElements.h"

namespace tarnell {

namespace {


std::string typeOf(std::string_view name) { return std::string(kRelationshipsNamespace) + "/" + std::string(name); }

// The internal relationship with that id and type whose part the package holds.
const PackageRelationship* internalPart(ExcelArchive& archive, const std::vector<PackageRelationship>& relationships,
                                        std::string_view id, std::string_view type) {
  for (const PackageRelationship& relationship : relationships) {
    if (relationship.id != id) continue;
    if (relationship.type != type || relationship.external || !archive.hasPart(relationship.path)) return nullptr;
    return &relationship;
  }
  return nullptr;
}

// The relationship named by the `r:id` of the root's first child of that name.
const PackageRelationship* referencedPart(ExcelArchive& archive, pugi::xml_node root, std::string_view element,
                                          const std::vector<PackageRelationship>& relationships, std::string_view type) {
  const std::optional<std::string> id = xmlAttributeString("r:id", firstChildElement(root, element));
  return id ? internalPart(archive, relationships, *id, type) : nullptr;
}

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
    relationship.external = xmlAttributeString("TargetMode", element) == std::optional<std::string>("External");
    if (const std::optional<std::string> target = xmlAttributeString("Target", element))
      relationship.path = resolvePartPath(*target, partPath);
    relationships.push_back(std::move(relationship));
  }
  return relationships;
}

bool sheetHasDrawing(ExcelArchive& archive, pugi::xml_node root, const std::vector<PackageRelationship>& relationships) {
  return referencedPart(archive, root, "drawing", relationships, typeOf("drawing")) != nullptr;
}

bool sheetHasPivotTable(ExcelArchive& archive, const std::vector<PackageRelationship>& relationships) {
  const std::string pivot = typeOf("pivotTable");
  return std::any_of(relationships.begin(), relationships.end(), [&](const PackageRelationship& relationship) {
    return relationship.type == pivot && !relationship.external && archive.hasPart(relationship.path);
  });
}

}  // namespace tarnell
