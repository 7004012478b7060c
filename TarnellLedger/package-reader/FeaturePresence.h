#pragma once
// Finding the sheet features whose readers are not part of the import yet. A feature that is
// kept in the package but neither shown nor editable must still be announced, so each check
// looks for the feature's markup, its relationships and the parts they name. The checks never
// fail the import: a relationships part or a feature part that cannot be read counts as no
// feature (the reader that arrives later decides what such a package means).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "package/ExcelArchive.h"

namespace tarnell {

struct PackageRelationship {
  std::string id;
  std::string type;
  std::string path;       // the target resolved against the owning part ("" when absent)
  bool external = false;  // TargetMode "External"
};

// The relationships of a part (from its "_rels" part), in document order; none when the
// package has no such part or it does not parse.
std::vector<PackageRelationship> readPartRelationships(ExcelArchive& archive, std::string_view partPath);

// The resolved part path of the internal relationship with that id and the office document
// relationship type of that kind ("drawing", "chart", "image"); nothing when `id` is absent
// or names no such relationship with a target.
std::optional<std::string> relationshipTarget(const std::optional<std::string>& id, std::string_view kind,
                                              const std::vector<PackageRelationship>& relationships);

}  // namespace tarnell
