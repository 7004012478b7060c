#pragma once
// Helpers the shell keeps for other subsystems: whether a cell's value is already settled
// before the application's own evaluator runs, the zero placeholder of number-format codes,
// the per-sheet location table of the package writer, and the literal text cell of delimited
// import. (Parsing a whole expression, its function names and the subset test live with the
// formula parser and the function catalog.)
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "calculation/FormulaEngine.h"
#include "calculation/StoredCellValue.h"
#include "calculation/FunctionCatalog.h"
#include "model/Cell.h"

namespace tarnell {

// The value a window shows at (row, column) of the sheet: the engine's settled value, a
// constant's own value, "Calculating…" while a formula waits for the engine, else the result
// the file recorded. `engine` may be null (nothing calculated yet).
Value displayedCellValue(const FormulaEngine* engine, const Workbook& book, const std::string& sheetID,
                         std::int64_t row, std::int64_t column, const Cell& cell);

// displayedCellValue of an engine whose calculation is finished with these results.
Value finishedDisplayedValue(const CalculationSnapshot& results, const Workbook& book, const std::string& sheetID,
                             std::int64_t row, std::int64_t column, const Cell& cell);

// True exactly for the digit zero U+0030.
bool isZeroText(char32_t character);

// A new, empty map from a cell's A1 text to its packed source location.
std::map<std::string, std::uint64_t> emptyStringCounterTable();

// The cell that keeps a text as text, with the shared default style: the text as typing it
// stores it when it could be read as nothing else, else "'" and the text.
Cell literalTextCell(std::string_view text);

}  // namespace tarnell
