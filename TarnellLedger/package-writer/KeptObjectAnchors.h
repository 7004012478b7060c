#pragma once
// The drawing objects a sheet's model does not hold (text boxes and other shapes, groups,
// connectors, diagrams) are anchored to cells like pictures. A row or column edit moves their anchors with the cells, and nothing else of
// them: every other byte of their elements is kept as read.
#include <filesystem>
#include <optional>
#include <string_view>
#include <set>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "model/FeatureTypes.h"
#include "model/Sheet.h"

namespace tarnell {

// Moves one cell marker (an element with `col`, `colOff`, `row` and `rowOff` children) for the
// edit: a deleted row or column becomes the edit's first one; the rest follow the cells.
void moveKeptMarker(pugi::xml_node marker, const StructureEdit& edit);

// Moves a drawing anchor's from/to pair; a `to` the edit brought before its `from` closes onto
// it.
void moveKeptAnchorMarkers(pugi::xml_node anchor, const StructureEdit& edit);

// Moves, in the drawing part the worksheet names, every cell anchor but those of the charts
// and pictures `asRead` holds (the drawing writer writes theirs from the model), for each edit
// in order, and writes the part back when something moved. Throws PackageWriteError.
void moveKeptDrawingAnchors(pugi::xml_node worksheet, const std::string& sheetPath, const Sheet& asRead,
                            const std::vector<StructureEdit>& edits, const std::filesystem::path& folder);

inline constexpr const char* kLegacyAnchorUnmovable = "A legacy drawing's object anchor cannot be moved.";

// Moves the cell anchors of the worksheet's embedded objects and controls (`oleObjects`,
// `controls`) for each edit in order; nothing else of them changes.
void moveWorksheetObjectAnchors(pugi::xml_node worksheet, const std::vector<StructureEdit>& edits);

// Moves, in the legacy drawing the worksheet names, the cell anchor of every shape (its
// `Anchor`: left column and offset, top row and offset, right column and offset, bottom row
// and offset) for each edit in order, every other byte of the part as read. For a drawing of
// embedded objects and controls alone: a note's shape is the note writer's. Throws
// PackageWriteError when an anchor cannot be read.
void moveLegacyObjectAnchors(pugi::xml_node worksheet, const std::string& sheetPath,
                             const std::vector<StructureEdit>& edits, const std::filesystem::path& folder);

// The legacy drawing part's text with each shape anchor moved for the edits; none when an
// anchor cannot be read.
std::optional<std::string> movedLegacyAnchors(std::string_view part, const std::vector<StructureEdit>& edits);

}  // namespace tarnell
