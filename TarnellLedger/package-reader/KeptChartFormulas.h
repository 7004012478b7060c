#pragma once
// The formulas of the charts the model keeps as read: those of a chart sheet, and the charts of
// a worksheet kept read-only. Each is listed with its part and the formulas it reads (every
// `f` element of the part, in order), so a structure edit can rewrite them like any other
// formula and the save can put them back into the part, every other byte as read.
#include <string>

#include <pugixml.hpp>

#include "model/Sheet.h"
#include "package/ExcelArchive.h"

namespace tarnell {

// Sets `sheet.keptChartFormulas` for the sheet read from `sheetPath` (root `root`); its charts
// must be read already. A chart that reads cells through anything but its formulas (a linked
// text or control of its shapes, a pivot or an external data source) is listed without
// formulas: no structure edit can follow it.
void readKeptChartFormulas(ExcelArchive& archive, const std::string& sheetPath, pugi::xml_node root, Sheet& sheet);

}  // namespace tarnell
