#pragma once
// Whether a cell's value is already settled (the engine's last result, or the file's value while
// a calculation is under way) before the application's own evaluator runs.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "calculation/FormulaEngine.h"
#include "calculation/FunctionCatalog.h"
#include "model/Cell.h"
#include "model/Workbook.h"

namespace tarnell {

// What a cell shows while a calculation is under way and it cannot be evaluated cheaply.
inline constexpr const char* kCalculatingText = "Calculating\u2026";
// Above this many stored cells, a pending workbook's formulas wait for the engine.
inline constexpr std::size_t kLocalEvaluationCellLimit = 5000;

// The 24 functions the application's own evaluator computes.
const FunctionNameSet& localFunctionNames();

// The result recorded in the cell itself, read by its type code: "b" is true exactly for "1",
// "e" an error, "str" a text, anything else a number when the text reads as one.
std::optional<Value> typedStoredResult(const Cell& cell);

// What the stored results say of one cell: a settled value; or, while a calculation is under
// way, that the cell waits for it (`waitsForCalculation`, no value); or nothing, when the caller
// is to evaluate the cell itself.
struct StoredCellReading {
  std::optional<Value> value;
  bool waitsForCalculation = false;
};
StoredCellReading readStoredCell(const FormulaEngine& engine, const Workbook& book, const std::string& sheetID,
                                 std::int64_t row, std::int64_t column, const Cell& cell);

// The settled value of a cell whose calculation is finished, from its entry in the results
// (none without an entry: the caller evaluates the cell itself).
std::optional<Value> finishedCellValue(const CalculatedCell* entry, const Workbook& book, const Cell& cell);

// The value of a stored cell that holds no formula and has no entry in the results: the value a
// spill left in the file, else the cell's error, else its typed constant (an absent cell is the
// empty cell: blank).
Value storedConstantValue(const Workbook& book, const Cell& cell);

// The grid's reading: as readStoredCell, with a cell that waits for the calculation shown as
// kCalculatingText. Only the grid may show that placeholder; every other reader goes through
// FormulaEngine::cellValue, which never gives it out as a value.
std::optional<Value> storedCellValue(const FormulaEngine& engine, const Workbook& book, const std::string& sheetID,
                                     std::int64_t row, std::int64_t column, const Cell& cell);

}  // namespace tarnell
