#pragma once
// The geometry the grid lays a sheet out in, reaching no further than the sheet itself.
#include "grid/GridGeometry.h"
#include "model/Sheet.h"

namespace tarnell {

inline GridGeometry sheetGeometry(const Sheet& sheet) {
  GridGeometry geometry;
  geometry.reload(sheet, GridExtents{});
  return geometry;
}

}  // namespace tarnell
