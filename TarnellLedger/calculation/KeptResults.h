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
#include <utility>
#include <vector>

#include "calculation/CalculationResults.h"
#include "model/Cell.h"
#include "model/Workbook.h"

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
// The result a formula cell's file cached, as a value, whatever the formula; nothing when the
// cell holds none or one that does not read as its type.
std::optional<Value> cachedFormulaResult(const Cell& cell);

// The errors the engine answers for a function or a form it does not calculate yet: a function
// not implemented, and a form it cannot evaluate (the intersection of two ranges). Neither is a
// value a file can hold, so a save would drop the result the file cached.
inline constexpr const char* kNotImplementedErrorCode = "#N/IMPL!";
inline constexpr const char* kNotEvaluatedErrorCode = "#ERROR!";
bool isNotCalculatedErrorCode(std::string_view code);
// The engine's answer for a call of a function it does not have (GETPIVOTDATA, a misspelt
// name) is "#NAME?" with the cause ResultCause::unknownFunction. The result a file cached for
// such a formula stands as it does for the codes above.
// Either kind of result the engine did not calculate.
bool isNotCalculatedResult(const CalculatedCell& cell);
// The engine's answer for a formula in a circular reference. A workbook that allows iterative
// calculation keeps the results its file cached for such formulas, until iteration is
// calculated here.
inline constexpr const char* kCircularErrorCode = "#CIRC!";
// The application's own error codes, the three above among them, which no other program knows:
// a file never holds one as a value.
bool isInternalErrorCode(std::string_view code);
bool workbookAllowsIteration(const Workbook& book);
// A formula the engine answers as not calculated keeps the result its file cached too. The
// workbook the calculation then sees has each such cell stand as its cached result (so the
// cells reading it calculate from it); `kept` lists those cells and results, which the answer
// to that workbook then gives for them.
struct UnimplementedResults {
  Workbook book;
  std::vector<std::pair<CellKey, Value>> kept;
  std::vector<CellKey> circular;  // the kept cells of a circular reference the workbook iterates
};
// Adds to `results` (made from `book` when empty) the formulas of `answer` that the engine did
// not calculate and that hold a cached result, leaving out those that only read another such
// cell (their error is not their own: they are calculated again from the kept result). False
// when there was none to add.
bool keepUnimplementedResults(const Workbook& book, const CalculationSnapshot& answer,
                              std::optional<UnimplementedResults>& results);
// Puts the kept results into the answer to the workbook that held them as constants, each with
// kKeptResultNote as its note (kCircularResultNote for the cells of a circular reference).
void restoreUnimplementedResults(const UnimplementedResults& results, CalculationSnapshot& answer);
// How many times a calculation is run again for formulas that keep their results.
inline constexpr int kUnimplementedResultRounds = 3;

// Puts into `answer` each formula cell of `book` that keeps its cached result (it went to the
// engine as that value, so the engine answers nothing for it), with kKeptResultNote: the cell
// shows the file's value and says why.
void addKeptFormulaResults(const Workbook& book, CalculationSnapshot& answer);
// Whether addKeptFormulaResults would put anything in.
bool hasKeptFormulaResults(const Workbook& book);

// What the status line says of a cell that keeps its cached result; nothing for other cells.
inline constexpr const char* kKeptResultNote =
    "Not recalculated: this formula reads another workbook or a function this program cannot calculate, so it shows the value saved in the file.";
std::optional<std::string> keptResultNote(const Cell& cell);
inline constexpr const char* kCircularResultNote =
    "Not recalculated: this formula is part of a circular reference the workbook calculates by iteration, so it shows the value saved in the file.";

}  // namespace tarnell
