/*
 * Reads arguments for functions that work on whole arrays and prepares elements for sorting,
 * padding and transposing. Ranges are measured before they are read, so an oversized one is
 * refused early. For sorting, elements first become values through sort_keys, and
 * compare_sort_keys then orders those, relying on empty elements having become empty cells.
 */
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
      // Widened to 64 bits before subtracting; both ends count, so columns 2 to 4 make 3.
      const std::int64_t columns = std::int64_t{r->right.column} - r->left.column + 1;
      if (std::optional<CalcValue> too_large = check_array_size(rows, columns, cell)) return *too_large;
    }
  }
  return value_to_array(model, std::move(value), cell);
}

// Cuts toward zero, so -2.7 becomes -2, where floor would give -3.
Arg<double> truncated_argument(Model& model, const FormulaNode& node, CellReferenceIndex cell) {
  Arg<double> n = number_argument(model, node, cell);
  if (!n) return n;
  return std::trunc(*n);
}

std::vector<CalcValue> sort_keys(const std::vector<ArrayElement>& elements) {
  std::vector<CalcValue> keys;
  keys.reserve(elements.size());
  for (const ArrayElement& element : elements) keys.push_back(CalcValue::from_array_element(element, {}));
  return keys;
}

int compare_sort_keys(const CalcValue& a, const CalcValue& b, bool ascending) {
  // An empty element is the only one that becomes an empty cell.
  const bool a_blank = a.is<CalcValue::EmptyCell>();
  const bool b_blank = b.is<CalcValue::EmptyCell>();
  if (a_blank && b_blank) return 0;
  // Blanks go last in both directions, so this is decided before the sign is flipped for
  // descending order.
  if (a_blank) return 1;
  if (b_blank) return -1;
  const int c = values::compare_values(a, b);
  return ascending ? c : -c;
}

// A blank pads as 0, and a value that cannot be one element as #VALUE!.
ArrayElement pad_element(const CalcValue& value) {
  if (value.is<CalcValue::EmptyCell>() || value.is<CalcValue::EmptyArg>()) return ArrayElement::number(0);
  if (value.is<CalcValue::Range>() || value.is<CalcValue::Array>() || value.is<CalcValue::Lambda>())
    return ArrayElement::error(ErrorKind::VALUE);
  return value_to_array_element(value);
}

// Short rows are filled with empties, so the result is rectangular.
ArrayRows transposed(const ArrayRows& rows) {
  const std::size_t width = array_width(rows);
  ArrayRows out(width);
  for (std::size_t c = 0; c < width; ++c) {
    out[c].reserve(rows.size());
    for (const auto& row : rows) out[c].push_back(c < row.size() ? row[c] : ArrayElement::empty());
  }
  return out;
}

}  // namespace vantrel::functions::arrays
