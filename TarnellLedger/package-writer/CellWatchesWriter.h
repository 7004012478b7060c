#pragma once
// Writes a sheet's watched cells into its worksheet's "cellWatches" element: only when the
// list changed and both the loaded and the edited sheet model it exactly. Elements of cells
// still watched are kept (with whatever else they carry); the others go; an emptied list
// leaves no element behind.
#include <pugixml.hpp>

#include "model/Sheet.h"

namespace tarnell {

void writeCellWatches(const Sheet& loaded, const Sheet& edited, pugi::xml_node worksheet);

}  // namespace tarnell
