#pragma once
// A worksheet's what-if scenarios as the package keeps them (the `scenarios` element). Every
// scenario read is listed, and every element keeps the XML it was read from; what the model
// cannot edit safely (more than 256 scenarios, a changing cell that is deleted, undone or not
// a finite number, 33 or more inputs, repeated names, an unreadable current index...) marks
// the sheet's scenarios unmodelled, so they stay read-only and are written back as read.
#include <string>

#include <pugixml.hpp>

#include "model/Sheet.h"

namespace tarnell {

// A scenario attribute read as the package writes it: a flag is true when exactly "1" or
// "true"; a text has its _xHHHH_ escapes decoded (empty when absent).
bool scenarioFlagAttribute(pugi::xml_node element, const char* name);
std::string scenarioTextAttribute(pugi::xml_node element, const char* name);

// Fills `sheet.scenarios` and `sheet.unmodeledScenarios` from the worksheet root; a worksheet
// without a scenarios element leaves both absent. Never fails.
void readWorksheetScenarios(Sheet& sheet, pugi::xml_node worksheetRoot);

}  // namespace tarnell
