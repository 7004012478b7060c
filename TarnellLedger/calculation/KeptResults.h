#pragma once
// Formulas this program cannot calculate from the workbook alone: those that read another
// workbook ("[1]Sheet1!A1", "'[other.xlsx]Sheet1'!A1", "[1]!Name") and those that call a
// macro or add-in function, or a prefixed function the engine does not have.
// While such a cell holds the result its file cached, that result stands: the calculation
// takes it as the cell's value, formulas that read the cell calculate from it, and the save
// writes it back unchanged. Typing a new formula drops the cached result, and the cell is then
// calculated like any other.
#include <optional>
#include <string>
#include <string_view>

#include "model/Cell.h"

namespace tarnell {

// True when the formula text refers to another workbook: a bracketed book ("[1]", "[a.xlsx]")
// before a sheet name and "!", or before "!" and a name, outside quoted texts.
bool formulaReadsOtherWorkbook(std::string_view formula);
// True when the formula calls a function with a dotted name (a macro or add-in function, or a
// prefixed file name) that the engine's catalog does not hold.
bool formulaCallsUnknownFunction(std::string_view formula);

// The cached result of a formula cell that keeps it (see above), as a value; nothing for any
// other cell.
std::optional<Value> keptFormulaResult(const Cell& cell);

// What the status line says of a cell that keeps its cached result; nothing for other cells.
inline constexpr const char* kKeptResultNote =
    "Not recalculated: this formula reads another workbook or a function this program cannot calculate, so it shows the value saved in the file.";
std::optional<std::string> keptResultNote(const Cell& cell);

}  // namespace tarnell
