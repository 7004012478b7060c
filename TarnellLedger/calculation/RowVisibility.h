#pragma once
// Which rows are hidden or filtered out reaches the calculation through one function only:
// SUBTOTAL leaves those rows out. A workbook whose formulas never call it calculates the same
// whatever rows a filter hides, so a filter, its reapplication or its clearing keeps the last
// calculation, and a record job reads the document's values instead of calculating its copy.
#include "model/Workbook.h"

namespace tarnell {

// True when the two workbooks differ at most in their hidden rows and in the filters of their
// sheets and tables (conditions, hidden records, the tables' filter switch).
bool onlyRowVisibilityDiffers(const Workbook& a, const Workbook& b);

// True when a formula of the workbook (a cell's or a defined name's) may read which rows are
// hidden: its text names SUBTOTAL, in any case, even inside a quoted text.
bool formulasReadRowVisibility(const Workbook& book);

// True when a calculation of `a` is one of `b`: the same workbook, or one differing in row
// visibility alone while no formula reads it.
bool calculatesAlike(const Workbook& a, const Workbook& b);

}  // namespace tarnell
