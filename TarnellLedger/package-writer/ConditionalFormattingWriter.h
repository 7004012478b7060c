#pragma once
// Writing a sheet's conditional formatting and data validations back into its worksheet part.
// Rules that did not change keep their elements byte for byte; a changed rule keeps its element
// (and group, while its ranges stay) with the model's fields written over it; a new rule gets a
// new element. A changed style goes into a new differential format appended to the styles part;
// an earlier one is never changed or removed, since other rules may still point to it. A rule
// linked to a second copy of itself in the worksheet's extension list takes its copy along: an
// edit is written into the copy too, and a deleted rule's copy goes (ConditionalCopyWriter.h).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "model/Sheet.h"
#include "package/XmlDocument.h"

namespace tarnell {

// A rule's ranges as the package lists them: "A1:B2 C3:C3", each range with both corners.
std::string conditionalRangeList(const std::vector<MergeRange>& ranges);
// A bar length as the package writes it: a whole percentage of the cell, 0 to 100 (`fallback`
// for none or one that is not a number).
std::string conditionalBarLength(const std::optional<double>& length, double fallback);

// The element kept in a rule's portable text, parsed, when it is well-formed and its root is a
// `rootName` element of the SpreadsheetML main namespace; anything else is not used (a native
// snapshot can carry any text there).
std::optional<XmlDocument> portableSpreadsheetElement(const std::optional<std::string>& text, std::string_view rootName);

// Brings the worksheet's conditionalFormatting groups and the styles part's dxfs in line with
// the sheet's rules. `source` is the sheet as loaded from the package being patched. True when a
// differential format was appended (the styles part must then be written). Never fails.
bool writeConditionalFormatting(const Sheet& source, const Sheet& sheet, pugi::xml_node worksheet,
                                pugi::xml_node styleSheet);

// Brings the worksheet's dataValidations element in line with the sheet's rules: unchanged rules
// keep their elements, changed ones have only their changed attributes rewritten. Never fails.
void writeDataValidations(const Sheet& source, const Sheet& sheet, pugi::xml_node worksheet);

}  // namespace tarnell
