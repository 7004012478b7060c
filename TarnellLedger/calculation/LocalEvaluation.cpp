#include "calculation/LocalEvaluation.h"

#include "calculation/FormulaParser.h"
#include "model/Cell.h"
#include "model/ValueText.h"

namespace tarnell {

namespace {

// True for a text that typing would store as that same text: no digit that could make it a
// number, date or time, no sign, formula, error or apostrophe at its start, no blank at either
// end, and no logical value.
bool readsOnlyAsText(std::string_view text) {
  if (text.empty() || std::string_view("=+-'@#{").find(text.front()) != std::string_view::npos) return false;
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  if (blank(text.front()) || blank(text.back())) return false;
  for (char c : text)
    if (c >= '0' && c <= '9') return false;
  return !isLogicalInput(text);
}

}  // namespace

const FunctionNameSet& localFunctionNames() {
  static const FunctionNameSet names = makeFunctionNameSet(
      {"SUM", "AVERAGE", "MIN", "MAX", "COUNT", "COUNTA", "IF", "IFERROR", "SUMIF", "COUNTIF", "XLOOKUP", "VLOOKUP",
       "ROUND", "ABS", "SQRT", "AND", "OR", "NOT", "CONCAT", "CONCATENATE", "LEN", "UPPER", "LOWER", "TRIM"});
  return names;
}

std::optional<Value> typedStoredResult(const Cell& cell) {
  if (!cell.cachedValue) return std::nullopt;
  const std::string& text = *cell.cachedValue;
  const std::string type = cell.cachedType.value_or("");
  if (type == "b") return Value::boolean(text == "1");
  if (type == "e") return Value::error(text);
  if (type == "str") return Value::text(text);
  if (const std::optional<double> number = doubleFromString(text)) return Value::number(*number);
  return std::nullopt;
}

std::optional<Value> storedCellValue(const FormulaEngine& engine, const Workbook& book, const std::string& sheetID,
                                     std::int64_t row, std::int64_t column, const Cell& cell) {
  const CellKey key{sheetID, Address{row, column}};
  const std::optional<CalculationSnapshot>& prepared = engine.prepared();
  const CalculatedCell* entry = prepared ? prepared->find(key) : nullptr;

  if (engine.nativePending()) {
    const std::optional<Value> stored = typedStoredResult(cell);
    if (cell.spillParent && cell.cachedValue && stored) return stored;
    if (!cell.input.empty() && cell.input.front() == '=') {
      if (cell.cachedValue && !cell.cachedValue->empty() && stored) return stored;
      if (book.storedCellCount() > kLocalEvaluationCellLimit) return Value::text(kCalculatingText);
      const Outcome<ExpressionPointer> parsed = parseFormula(cell.input);
      if (!parsed) return Value::text(kCalculatingText);
      const std::set<std::string> names = expressionFunctionNames(**parsed);
      if (stringSetIsSubset(localFunctionNames(), names)) return std::nullopt;
      return Value::text(kCalculatingText);
    }
    if (entry && entry->anchor) return Value::text(kCalculatingText);
    return std::nullopt;
  }

  if (!entry) return std::nullopt;
  const Value& value = entry->value;
  if ((value == Value::error("#NAME?") || value == Value::error("#N/IMPL!")) && cell.cachedValue &&
      !cell.cachedValue->empty()) {
    if (book.calculationChanged.value_or(false)) return Value::error("#RECALC!");
    return typedStoredResult(cell).value_or(value);
  }
  return value;
}

bool isZeroText(char32_t character) { return character == U'0'; }

std::map<std::string, std::uint64_t> emptyStringCounterTable() { return {}; }

Cell literalTextCell(std::string_view text) {
  Cell cell;
  // A text that could never be read as anything else is stored as typing it stores it, without
  // the apostrophe (the formula bar shows it plainly and a save marks nothing); one holding a
  // digit, or beginning as a formula, a sign, an error or an apostrophe, or reading as a
  // logical value, keeps the mark that keeps it text.
  if (readsOnlyAsText(text)) {
    cell.input = std::string(text);
    cell.styleBox = internStyle(CellStyle{});
    return cell;
  }
  // Built in a fresh string: GCC 12 warns falsely on "'" + text and on appending to a short one.
  std::string input(text.size() + 1, '\'');
  text.copy(input.data() + 1, text.size());
  cell.input = std::move(input);
  cell.styleBox = internStyle(CellStyle{});
  return cell;
}

Value displayedCellValue(const FormulaEngine* engine, const Workbook& book, const std::string& sheetID,
                         std::int64_t row, std::int64_t column, const Cell& cell) {
  if (engine) {
    if (std::optional<Value> settled = storedCellValue(*engine, book, sheetID, row, column, cell)) return *settled;
  }
  const bool formula = !cell.input.empty() && cell.input.front() == '=';
  if (!formula) return literalInputValue(cell.input);
  if (engine && engine->nativePending()) return Value::text(kCalculatingText);
  if (const std::optional<Value> stored = typedStoredResult(cell)) return *stored;
  return Value::blank();
}

}  // namespace tarnell
