#pragma once
// The limits of formulas a structure edit rewrites, and range texts as dialogs and features
// hold them resolved to a sheet and a rectangle.
#include <optional>
#include <string_view>
#include <utility>

#include "base/FileError.h"
#include "model/Address.h"
#include "model/Workbook.h"

namespace tarnell {

inline constexpr const char* kStructureFormulaTooLong = "Formula exceeds the 16 KB structure-editing limit.";
inline constexpr const char* kStructureFormula3D =
    "3D sheet references cannot be safely rewritten yet. No structure was changed.";

// Refuses a formula over 16,384 UTF-8 bytes, or one with a reference spanning sheets
// (Sheet1:Sheet3!A1) outside its string literals.
Outcome<void> guardStructureFormula(std::string_view formula);

// A range text ("=A1:B2", "Sheet2!A1", "'My Sheet'!$B$2", or a defined name leading to one) on
// a sheet without a read-only reason: the sheet's position and the rectangle; absent when it
// does not resolve (unknown sheet or name, malformed range, a cycle or more than 31 names).
std::optional<std::pair<std::size_t, MergeRange>> resolveRangeReference(std::string_view text,
                                                                        std::size_t currentSheet,
                                                                        const Workbook& workbook);

}  // namespace tarnell
