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

// The formula text gone of the white space after its last token: a line break left at the
// end of a formula lays nothing out. Unchanged when it is not a formula or ends inside a
// quoted text or name, where the white space is part of what is written.
std::string formulaWithoutTrailingSpace(std::string_view entry);

// What an entry turned into a cell's formula stores, whichever way it came (typed into the
// cell or the formula bar, pasted as text, written by Replace, given to the probe, filled by
// the calculated column): without its trailing white space, and closed as closedFormulaEntry
// closes it. Text that is not a formula is returned as it is.
std::string formulaEntryToStore(std::string_view entry, const Workbook& book, const Sheet& sheet, Address at,
                                const CalcEngine& engine = nativeCalcEngine());

}  // namespace tarnell
