#pragma once
// A worksheet's watched cells ("cellWatches" with its "cellWatch" children) as the sheet's
// list of A1 texts. Definitions the list cannot represent exactly mark the sheet, whose
// element is then written back untouched and whose list cannot be edited.
#include <pugixml.hpp>

#include "model/Sheet.h"

namespace tarnell {

// Fills `watchedCells` (at most 1,000, none when empty) and `unmodeledWatches` from the
// worksheet's root element.
void readCellWatches(Sheet& sheet, pugi::xml_node worksheet);

}  // namespace tarnell
