#pragma once
// The limits of formulas a structure edit rewrites, and range texts as dialogs and features
// hold them resolved to a sheet and a rectangle.
#include <optional>
#include <string_view>
#include <utility>

#include "base/FileError.h"
#include "model/Address.h"
#include "model/Workbook.h"
#include "calculation/FormulaReferences.h"

namespace tarnell {

inline constexpr const char* kStructureFormulaTooLong = "Formula exceeds the 16 KB structure-editing limit.";

// Refuses a formula over 16,384 UTF-8 bytes. A reference through a run of sheets
// (Sheet1:Sheet3!A1) passes: an edit of one sheet leaves its area where it is, as other
// spreadsheets do, and the engine re-bases it on the formula's new cell.
Outcome<void> guardStructureFormula(std::string_view formula);

// resolveRangeReference, which dialogs and features use on range texts, lives with the formula
// references.

}  // namespace tarnell
