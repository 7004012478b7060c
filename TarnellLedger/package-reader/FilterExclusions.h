#pragma once
// A package records the rows a filter hides only as hidden rows. After every sheet has been
// read, the hidden rows that each filter with criteria (a sheet's own or a table's) accounts for
// move into that filter's `excluded` list, so they read as filtered, and the sheet's
// `hiddenRows` keeps only the rows hidden for other reasons.
#include "model/Workbook.h"

namespace tarnell {

// Decides, from the values the file cached for formulas (the application's own evaluator for
// the rest), which hidden rows below each filter's header fail its criteria; a filter whose
// criteria cannot be modelled accounts for every hidden row of its range. Throws the
// user-cancelled error when the import is stopped.
void resolveFilterExclusions(Workbook& workbook);

}  // namespace tarnell
