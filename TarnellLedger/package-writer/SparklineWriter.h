#pragma once
// Writes a sheet's sparkline groups into its worksheet's extension list, rebuilding each group
// from the element it was read from, so what the model does not hold survives and a colour
// that did not change keeps its stored form (a theme colour, say).
#include <optional>
#include <string>

#include <pugixml.hpp>

#include "model/Sheet.h"
#include "model/Workbook.h"
#include "sparklines/SparklineModel.h"

namespace tarnell {

// The xr2 uid of a group's source element, when it has one with a value.
std::optional<std::string> readSparklineGroupUID(const sparklines::SparklineGroup& group);
// True when some sparkline group of the workbook was read with a revision uid.
bool sheetsUseRevision2Uids(const Workbook& book);
// With uids in use (and the sheet modelled), whether a group of the sheet lacks one.
bool sparklinesNeedRevisionUID(const Sheet& sheet, bool revisionUIDsInUse);

// Replaces the sheet's sparkline extension when its groups differ from the baseline's (or uids
// must be added). Throws PackageWriteError when a sheet with unmodelled sparklines would be
// rewritten, or a group's source element does not read.
void writeSparklineGroups(const Sheet& baseline, const Sheet& sheet, pugi::xml_node worksheet, bool revisionUIDsInUse);

}  // namespace tarnell
