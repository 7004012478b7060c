#include "calculation/KeptResults.h"

#include <algorithm>
#include <string>

#include "calculation/FunctionCatalog.h"
#include "common/number_text.h"

namespace tarnell {

namespace {

bool keptSheetNameByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool keptFunctionNameByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace

bool formulaReadsOtherWorkbook(std::string_view formula) {
  if (formula.find('[') == std::string_view::npos || formula.find('!') == std::string_view::npos) return false;
  std::size_t i = 0;
  const std::size_t size = formula.size();
  while (i < size) {
    const char c = formula[i];
    if (c == '"') {
      // A text: skipped to its closing quote ("" inside is a quote).
      for (++i; i < size; ++i) {
        if (formula[i] == '"') {
          if (i + 1 < size && formula[i + 1] == '"') ++i;
          else break;
        }
      }
      ++i;
      continue;
    }
    if (c == '\'') {
      // A quoted sheet name: another workbook's when it begins with a bracketed book.
      const std::size_t start = i + 1;
      for (++i; i < size; ++i) {
        if (formula[i] == '\'') {
          if (i + 1 < size && formula[i + 1] == '\'') ++i;
          else break;
        }
      }
      if (start < size && formula[start] == '[' && i + 1 < size && formula[i + 1] == '!' &&
          formula.find(']', start) < i)
        return true;
      ++i;
      continue;
    }
    if (c == '[') {
      // A bracket after a name character belongs to a structured reference.
      const bool afterName = i > 0 && keptSheetNameByte(formula[i - 1]);
      const std::size_t close = formula.find(']', i);
      if (close == std::string_view::npos) return false;
      if (!afterName && close > i + 1) {
        std::size_t j = close + 1;
        while (j < size && keptSheetNameByte(formula[j])) ++j;
        if (j < size && formula[j] == '!') return true;
      }
      i = close + 1;
      continue;
    }
    ++i;
  }
  return false;
}

bool formulaCallsUnknownFunction(std::string_view formula) {
  const FunctionCatalog& catalog = functionCatalog();
  if (catalog.empty()) return false;  // without the catalog nothing can be told
  bool inText = false;
  for (std::size_t i = 0; i < formula.size(); ++i) {
    const char c = formula[i];
    if (c == '"') inText = !inText;
    if (inText || c != '(') continue;
    std::size_t end = i;
    while (end > 0 && formula[end - 1] == ' ') --end;
    std::size_t begin = end;
    while (begin > 0 && keptFunctionNameByte(formula[begin - 1])) --begin;
    if (begin == end) continue;
    const std::string_view name = formula.substr(begin, end - begin);
    if (name.front() >= '0' && name.front() <= '9') continue;
    // Only dotted names count: macro and add-in functions ("GET.CELL", "_xll.NAME") and file
    // names of functions the engine does not have ("_xlfn.NAME"). A plain name may be a LET or
    // LAMBDA name or a defined name: the engine decides, and its #NAME? shows the stored result.
    if (name.find('.') == std::string_view::npos) continue;
    // A name inside a bracketed run or after a sheet ("Sheet1!NAME(") is not a call to check here.
    if (begin > 0 && (formula[begin - 1] == '!' || formula[begin - 1] == ']' || formula[begin - 1] == '[')) continue;
    // Most names are short and plain: upper-cased in place, without the general lookup form.
    const bool plain = std::all_of(name.begin(), name.end(), [](char b) {
      return static_cast<unsigned char>(b) < 0x80 && b != '_';
    });
    std::string lookup;
    if (plain) {
      lookup.assign(name);
      for (char& b : lookup)
        if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
    } else {
      lookup = functionLookupName(name);
    }
    if (!catalog.fileName(lookup)) return true;
  }
  return false;
}

std::optional<Value> keptFormulaResult(const Cell& cell) {
  if (!cell.cachedValue || cell.input.size() < 2 || cell.input.front() != '=') return std::nullopt;
  if (!formulaReadsOtherWorkbook(cell.input) && !formulaCallsUnknownFunction(cell.input)) return std::nullopt;
  const std::string type = cell.cachedType ? std::string(*cell.cachedType) : std::string("n");
  const std::string value(*cell.cachedValue);
  if (type == "n") {
    if (const std::optional<double> number = number_text::parse_decimal(value)) return Value::number(*number);
    return std::nullopt;
  }
  if (type == "b") {
    if (value == "1" || value == "0") return Value::boolean(value == "1");
    return std::nullopt;
  }
  if (type == "e") return Value::error(value);
  if (type == "str" || type == "s" || type == "inlineStr") return Value::text(value);
  return std::nullopt;
}

std::optional<std::string> keptResultNote(const Cell& cell) {
  if (!keptFormulaResult(cell)) return std::nullopt;
  return std::string(kKeptResultNote);
}

}  // namespace tarnell
