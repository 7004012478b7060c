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
inline constexpr const char* kStructureFormula3D =
    "3D sheet references cannot be safely rewritten yet. No structure was changed.";

// Refuses a formula over 16,384 UTF-8 bytes, or one with a reference spanning sheets
// (Sheet1:Sheet3!A1) outside its string literals.
Outcome<void> guardStructureFormula(std::string_view formula);

// resolveRangeReference, which dialogs and features use on range texts, lives with the formula
// references.

}  // namespace tarnell
