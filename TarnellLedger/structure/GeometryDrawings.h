#pragma once
// Pictures and charts under an inserted, deleted or moved rectangle of cells: an anchored
// drawing follows its start cell, also onto another sheet with a moved block, and an edit that
// deletes a drawing's start cell is refused. The chart texts that name cells are handed back
// so the formula rewrite can follow them.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/FileError.h"
#include "model/Workbook.h"
#include "structure/CellGeometry.h"

namespace tarnell {

struct GeometryChartReference {
  std::string oldOwner;
  std::string newOwner;
  std::string chartID;
  std::optional<std::size_t> series;  // absent for the chart's own title
  std::string field;                  // "title", "values", "categories" or "seriesTitle"
  std::string formula;
};

// Where an anchor goes (sheet id and anchor).
Outcome<std::pair<std::string, DrawingAnchor>> shiftDrawingAnchorForGeometry(const DrawingAnchor& anchor,
                                                                            const std::string& sheetID,
                                                                            const CellGeometryEdit& edit);

// Rebuilds every sheet's charts and pictures of `working` from `before`; returns the chart
// references of every chart, moved or not.
Outcome<std::vector<GeometryChartReference>> moveDrawingsForGeometryEdit(const CellGeometryEdit& edit,
                                                                         const Workbook& before, Workbook& working);

}  // namespace tarnell
