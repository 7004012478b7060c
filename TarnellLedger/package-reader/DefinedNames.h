#pragma once
// The workbook's defined names as the workbook part lists them. Nothing is validated here:
// names are kept as written, whatever the name editor would allow.
#include <vector>

#include <pugixml.hpp>

#include "model/Sheet.h"
#include "model/Workbook.h"

namespace tarnell {

// One name: a new UUID, its `name` ("" when absent), its text as the formula, the sheet that
// `localSheetId` designates among `sheets` (workbook scope otherwise), `hidden` and `comment`.
DefinedName readDefinedName(pugi::xml_node element, const std::vector<Sheet>& sheets);
// One name per `definedName` element, in document order.
std::vector<DefinedName> readDefinedNames(const std::vector<pugi::xml_node>& elements, const std::vector<Sheet>& sheets);

}  // namespace tarnell
