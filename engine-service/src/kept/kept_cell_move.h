#pragma once
// A kept model moved through a cell edit of one sheet (a rectangle inserted with the cells below
// or to the right shifted, deleted with them shifted back, or moved within the sheet), as the
// workbook's transform moves the workbook: the stored cells move, every formula takes the tree
// the transform printed for it, and the formulas whose answers may differ from those they held
// are named for recalculation.
//
// A formula keeps its answer when every cell it reads is the same cell as before, moved or not:
// each of its references and ranges either stays clear of the cells the edit touches or lies
// wholly in the part that moves as one block. Anything else (a range cut or stretched by the
// edit, a reference made #REF!, a cell overwritten by a move, a formula that asks where it or
// a reference stands, reads through names, tables, INDIRECT or OFFSET, or intersects areas) is
// recalculated, and so are its readers (the caller finds them). What a fresh build of the
// edited workbook would hold differently from the moved model (array formulas, merged cells,
// conditional formats, a move to another sheet, CELL and INFO, which read formats and the
// surroundings) is declined before anything changes.
#include <cstddef>
#include <string>
#include <vector>

#include "base/values.h"
#include "model/model.h"
#include "tarnell_geometry/cell_geometry.h"

namespace tarnell::service::kept {

struct KeptCellMove {
  enum class Kind { declined, moved, spoilt };
  Kind kind = Kind::declined;
  std::string reason;  // declined or spoilt
  // Moved: the formula cells whose answers may have changed, where they stand after the edit.
  std::vector<vantrel::CellReferenceIndex> recalculate;
};

// Moves `model`, a calculated model of the workbook, through the edit. Declined (the model as
// it was) where the moved model could not stand for the edited workbook or more than
// `max_recalculated` formulas would be named; spoilt when a step failed part way.
KeptCellMove move_kept_cells(vantrel::Model& model, const vantrel::CellGeometry& geometry,
                             std::size_t max_recalculated);

}  // namespace tarnell::service::kept
