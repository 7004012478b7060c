#pragma once
// A formula typed without the closing parentheses it needs at its end gets them when the entry
// is committed, as other spreadsheet programs do: the cell, the formula bar and the saved file
// then hold a formula that other programs read. An entry that closing parentheses alone do not
// make a formula is stored as typed.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "calculation/EngineCalls.h"
#include "model/Address.h"
#include "model/Workbook.h"

namespace tarnell {

// How many ")" the formula lacks at its end, its "(" and ")" counted outside quoted texts,
// quoted sheet names and bracketed runs (the bracket part of a table reference). 0 when it
// lacks none, and when no run of ")" at its end could close it: a ")" closes nothing that was
// opened, or the text ends inside a quoted text, a quoted name or a bracketed run.
std::size_t missingClosingParentheses(std::string_view formula);

// The entry ("=" first) with the ")" it lacks at its end, when with them it parses for the
// calculation engine as the formula of that cell of `sheet` (a sheet of `book`, whose tables it
// may read). None when it lacks none or still does not parse: it is then stored as typed.
std::optional<std::string> closedFormulaEntry(std::string_view entry, const Workbook& book, const Sheet& sheet,
                                              Address at, const CalcEngine& engine = nativeCalcEngine());

}  // namespace tarnell
