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

Value finishedDisplayedValue(const CalculationSnapshot& results, const Workbook& book, const std::string& sheetID,
                             std::int64_t row, std::int64_t column, const Cell& cell) {
  if (std::optional<Value> settled = finishedCellValue(results.find(CellKey{sheetID, Address{row, column}}), book, cell))
    return *settled;
  return displayedCellValue(nullptr, book, sheetID, row, column, cell);
}

}  // namespace tarnell
