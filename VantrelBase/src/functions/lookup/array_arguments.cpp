#include "functions/lookup/array_arguments.h"

#include <cmath>

#include "functions/context.h"

namespace vantrel::functions::arrays {

Arg<ArrayRows> sized_array_argument(Model& model, const FormulaNode& node, CellReferenceIndex cell) {
  CalcValue value = evaluate(model, node, cell);
  if (const auto* r = value.get_if<CalcValue::Range>()) {
    if (r->left.sheet == r->right.sheet) {
      // Only the used part of a whole column or row holds anything; the rest reads as blanks
      // and still counts toward the size.
      const std::int64_t rows = std::int64_t{r->right.row} - r->left.row + 1;
      const std::int64_t columns = std::int64_t{r->right.column} - r->left.column + 1;
      if (std::optional<CalcValue> too_large = check_array_size(rows, columns, cell)) return *too_large;
    }
  }
  return value_to_array(model, std::move(value), cell);
}

Arg<double> truncated_argument(Model& model, const FormulaNode& node, CellReferenceIndex cell) {
  Arg<double> n = number_argument(model, node, cell);
  if (!n) return n;
  return std::trunc(*n);
}

int compare_elements(const ArrayElement& a, const ArrayElement& b, bool ascending) {
  if (a.is_empty() && b.is_empty()) return 0;
  if (a.is_empty()) return 1;
  if (b.is_empty()) return -1;
  const int c = values::compare_values(CalcValue::from_array_element(a, {}), CalcValue::from_array_element(b, {}));
  return ascending ? c : -c;
}

ArrayElement pad_element(const CalcValue& value) {
  if (value.is<CalcValue::EmptyCell>() || value.is<CalcValue::EmptyArg>()) return ArrayElement::number(0);
  if (value.is<CalcValue::Range>() || value.is<CalcValue::Array>() || value.is<CalcValue::Lambda>())
    return ArrayElement::error(ErrorKind::VALUE);
  return value_to_array_element(value);
}

}  // namespace vantrel::functions::arrays
