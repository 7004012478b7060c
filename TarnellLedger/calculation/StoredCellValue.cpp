/*
 * Picks a cell's value from the engine's prepared results, the result stored with the cell, or its
 * input. While the engine reports native results pending, readStoredCell prefers a stored result
 * and otherwise answers with a wait or with no value; after that, finishedCellValue goes by the
 * engine's entry. storedConstantValue works without an engine.
 */
#include "calculation/StoredCellValue.h"

#include <set>
#include <utility>

#include "calculation/FormulaParser.h"
#include "model/ValueText.h"

namespace tarnell {

const FunctionNameSet& localFunctionNames() {
  static const FunctionNameSet names = makeFunctionNameSet(
      {"SUM", "AVERAGE", "MIN", "MAX", "COUNT", "COUNTA", "IF", "IFERROR", "SUMIF", "COUNTIF", "XLOOKUP", "VLOOKUP",
       "ROUND", "ABS", "SQRT", "AND", "OR", "NOT", "CONCAT", "CONCATENATE", "LEN", "UPPER", "LOWER", "TRIM"});
  return names;
}

std::optional<Value> typedStoredResult(const Cell& cell) {
  if (!cell.cachedValue) return std::nullopt;
  const std::string& text = *cell.cachedValue;
  const std::string type = cell.cachedType().value_or("");
  if (type == "b") return Value::boolean(text == "1");
  if (type == "e") return Value::error(text);
  if (type == "str") return Value::text(text);
  // A missing type, or one not tested above, is read as a number; text that does not parse gives
  // no value.
  if (const std::optional<double> number = doubleFromString(text)) return Value::number(*number);
  return std::nullopt;
}

std::optional<Value> storedCellValue(const FormulaEngine& engine, const Workbook& book, const std::string& sheetID,
                                     std::int64_t row, std::int64_t column, const Cell& cell) {
  StoredCellReading reading = readStoredCell(engine, book, sheetID, row, column, cell);
  // The wait becomes an ordinary text value here; only readStoredCell keeps it apart from a
  // result.
  if (reading.waitsForCalculation) return Value::text(kCalculatingText);
  return std::move(reading.value);
}

StoredCellReading readStoredCell(const FormulaEngine& engine, const Workbook& book, const std::string& sheetID,
                                 std::int64_t row, std::int64_t column, const Cell& cell) {
  const StoredCellReading waits{std::nullopt, true};
  const CellKey key{sheetID, Address{row, column}};
  const std::optional<CalculationSnapshot>& prepared = engine.prepared();
  const CalculatedCell* entry = prepared ? prepared->find(key) : nullptr;

  if (engine.nativePending()) {
    const std::optional<Value> stored = typedStoredResult(cell);
    if (cell.spillParent() && cell.cachedValue && stored) return {stored};
    if (!cell.input.empty() && cell.input.front() == '=') {
      if (cell.cachedValue && !cell.cachedValue->empty() && stored) return {stored};
      // Above the limit the cell waits without its formula being parsed.
      if (book.storedCellCount() > kLocalEvaluationCellLimit) return waits;
      const Outcome<ExpressionPointer> parsed = parseFormula(cell.input);
      if (!parsed) return waits;
      const std::set<std::string> names = expressionFunctionNames(**parsed);
      if (stringSetIsSubset(localFunctionNames(), names)) return {};
      return waits;
    }
    // A cell without a formula waits only if the prepared results place it in an array.
    if (entry && entry->anchor) return waits;
    return {};
  }

  return {finishedCellValue(entry, book, cell)};
}

Value storedConstantValue(const Workbook& book, const Cell& cell) {
  if (cell.spillParent() && cell.cachedValue) {
    if (book.calculationChanged.value_or(false)) return Value::error("#RECALC!");
    // A stored result that cannot be typed falls through to the error code, then to the input.
    if (std::optional<Value> stored = typedStoredResult(cell)) return std::move(*stored);
  }
  if (cell.errorCode()) return Value::error(std::string(*cell.errorCode()));
  return literalInputValue(cell.input);
}

std::optional<Value> finishedCellValue(const CalculatedCell* entry, const Workbook& book, const Cell& cell) {
  if (!entry) return std::nullopt;
  const Value& value = entry->value;
  // Only these two errors give way to a stored result; another, such as #DIV/0!, stands. With "42"
  // stored and no type, #NAME? becomes the number 42, or #RECALC! when calculationChanged is set.
  if ((value == Value::error("#NAME?") || value == Value::error("#N/IMPL!")) && cell.cachedValue &&
      !cell.cachedValue->empty()) {
    if (book.calculationChanged.value_or(false)) return Value::error("#RECALC!");
    return typedStoredResult(cell).value_or(value);
  }
  return value;
}

}  // namespace tarnell
