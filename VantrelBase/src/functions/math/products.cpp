// Sums over positions of several arrays: SUMPRODUCT and the paired sums SUMX2MY2, SUMX2PY2 and
// SUMXMY2.
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "functions/math/math_support.h"
#include "functions/bodies.h"
#include "functions/context.h"

namespace vantrel::functions {
namespace {

// An argument of SUMPRODUCT before its values are read: a reference (read later, and only as
// far as the sheet holds cells) or the rows of a computed array.
struct Operand {
  std::optional<CalcValue::Range> range;
  ArrayRows rows;
  std::int64_t height = 0;
  std::int64_t width = 0;
};

double product_term(const ArrayElement& element) { return element.is_number() ? std::get<double>(element.data) : 0; }

// Two numeric lists of the same length, each read row by row from a range or an array of any
// shape: the n-th values pair up, so a 3-by-2 range pairs with a six-cell column. Positions
// without a number are absent.
struct Pairs {
  std::vector<std::optional<double>> x;
  std::vector<std::optional<double>> y;
};

Arg<std::vector<std::optional<double>>> optional_numbers(Model& model, const CalcValue& value, CellReferenceIndex cell) {
  std::vector<std::optional<double>> out;
  if (const auto* range = value.get_if<CalcValue::Range>()) {
    const std::optional<CalcValue> stop =
        math::walk_range(model, *range, cell, true, [&](const CalcValue& item) -> std::optional<CalcValue> {
          if (const auto* n = item.get_if<CalcValue::Number>()) out.emplace_back(n->value);
          else if (item.is<CalcValue::Error>()) return item;
          else out.emplace_back();
          return std::nullopt;
        });
    if (stop) return *stop;
    return out;
  }
  for (const auto& row : value.as<CalcValue::Array>().rows) {
    for (const ArrayElement& element : row) {
      if (element.is_error()) return CalcValue::error(std::get<ErrorKind>(element.data), "Error in array", cell);
      if (element.is_number()) out.emplace_back(std::get<double>(element.data));
      else out.emplace_back();
    }
  }
  return out;
}

std::pair<std::int64_t, std::int64_t> shape_of(const CalcValue& value) {
  if (const auto* range = value.get_if<CalcValue::Range>())
    return {std::int64_t{range->right.row} - range->left.row + 1, std::int64_t{range->right.column} - range->left.column + 1};
  const ArrayRows& rows = value.as<CalcValue::Array>().rows;
  return {static_cast<std::int64_t>(rows.size()), static_cast<std::int64_t>(array_width(rows))};
}

Arg<Pairs> paired_statistics(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  CalcValue first = evaluate(model, arguments[0], cell);
  if (first.is<CalcValue::Error>()) return first;
  CalcValue second = evaluate(model, arguments[1], cell);
  if (second.is<CalcValue::Error>()) return second;
  // A single value pairs as a one-element array: SUMXMY2(2,4) is (2-4)^2.
  for (CalcValue* value : {&first, &second}) {
    if (value->is<CalcValue::Range>() || value->is<CalcValue::Array>()) continue;
    Arg<ArrayRows> rows = value_to_array(model, std::move(*value), cell);
    if (!rows) return rows.error();
    *value = CalcValue::array(std::move(*rows));
  }
  const bool first_range = first.is<CalcValue::Range>();
  const bool second_range = second.is<CalcValue::Range>();
  const auto [rows1, columns1] = shape_of(first);
  const auto [rows2, columns2] = shape_of(second);
  if (first_range && second_range && first.as<CalcValue::Range>().left.sheet != second.as<CalcValue::Range>().left.sheet)
    return CalcValue::error(ErrorKind::VALUE, "Ranges are in different sheets", cell);
  if (rows1 * columns1 != rows2 * columns2) {
    const char* message = first_range ? (second_range ? "Ranges must be of the same shape"
                                                       : "Range and array must be of the same shape")
                                      : (second_range ? "Array and range must be of the same shape"
                                                      : "Arrays must be of the same shape");
    return CalcValue::error(ErrorKind::NA, message, cell);
  }
  if (auto check = check_array_size(rows1, columns1, cell)) return *check;
  Arg<std::vector<std::optional<double>>> x = optional_numbers(model, first, cell);
  if (!x) return x.error();
  Arg<std::vector<std::optional<double>>> y = optional_numbers(model, second, cell);
  if (!y) return y.error();
  return Pairs{std::move(*x), std::move(*y)};
}

using PairTerm = double (*)(double, double);

CalcValue paired_sum(Model& model, const NodeList& arguments, CellReferenceIndex cell, PairTerm term) {
  Arg<Pairs> pairs = paired_statistics(model, arguments, cell);
  if (!pairs) return pairs.error();
  double total = 0;
  bool any_pair = false;
  const std::size_t n = std::min(pairs->x.size(), pairs->y.size());
  // A pair with a text, a logical or an empty cell on either side is left out, not read as 0.
  for (std::size_t i = 0; i < n; ++i) {
    if (!pairs->x[i] || !pairs->y[i]) continue;
    total += term(*pairs->x[i], *pairs->y[i]);
    any_pair = true;
  }
  if (!any_pair) return CalcValue::error(ErrorKind::DIV, "No pair of numbers to sum", cell);
  return math::finite_number(total, cell);
}

double x2my2(double x, double y) { return x * x - y * y; }
double x2py2(double x, double y) { return x * x + y * y; }
double xmy2(double x, double y) { return (x - y) * (x - y); }

}  // namespace

CalcValue fn_sumproduct(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  std::vector<Operand> operands;
  operands.reserve(arguments.size());
  bool all_ranges = true;
  for (const FormulaNode& argument : arguments) {
    CalcValue value = evaluate(model, argument, cell);
    Operand operand;
    if (const auto* range = value.get_if<CalcValue::Range>()) {
      if (range->left.sheet != range->right.sheet)
        return CalcValue::error(ErrorKind::ERROR, "3D ranges are not allowed", cell);
      // A reference to one cell is a single value, and a single text is no number to multiply
      // (a text inside a larger range counts as 0).
      if (range->left == range->right && cell_value(model, range->left).is<CalcValue::String>())
        return CalcValue::error(ErrorKind::VALUE, "SUMPRODUCT: a text argument is not a number", cell);
      operand.range = *range;
      operand.height = std::int64_t{range->right.row} - range->left.row + 1;
      operand.width = std::int64_t{range->right.column} - range->left.column + 1;
    } else {
      if (value.is<CalcValue::String>() && names_one_cell(model, argument))
        return CalcValue::error(ErrorKind::VALUE, "SUMPRODUCT: a text argument is not a number", cell);
      all_ranges = false;
      Arg<ArrayRows> rows = value_to_array(model, std::move(value), cell);
      if (!rows) return rows.error();
      operand.rows = std::move(*rows);
      operand.height = static_cast<std::int64_t>(operand.rows.size());
      operand.width = static_cast<std::int64_t>(array_width(operand.rows));
    }
    operands.push_back(std::move(operand));
  }
  const std::int64_t height = operands.front().height;
  const std::int64_t width = operands.front().width;
  for (const Operand& operand : operands) {
    if (operand.height != height || operand.width != width)
      return CalcValue::error(ErrorKind::VALUE, "SUMPRODUCT: arrays must have the same dimensions", cell);
  }
  // Whole columns or rows of references hold nothing past their sheet's used area: beyond the
  // largest used extent of the arguments every position holds only empty cells, whose products
  // are 0, so reading stops there. What remains must fit the array limits before a single value
  // is read.
  std::int64_t rows_to_read = height;
  std::int64_t columns_to_read = width;
  if (all_ranges) {
    std::int64_t used_rows = 0;
    std::int64_t used_columns = 0;
    for (const Operand& operand : operands) {
      const CalcValue::Range& r = *operand.range;
      auto clipped = clip_range_to_used_area(model, r.left.sheet, r.left.row, r.left.column, r.right.row, r.right.column);
      if (!clipped) return CalcValue::error(ErrorKind::ERROR, clipped.error().message, cell);
      used_rows = std::max<std::int64_t>(used_rows, clipped->first - r.left.row + 1);
      used_columns = std::max<std::int64_t>(used_columns, clipped->second - r.left.column + 1);
    }
    rows_to_read = std::min(rows_to_read, used_rows);
    columns_to_read = std::min(columns_to_read, used_columns);
  }
  if (auto refused = check_array_size(rows_to_read, columns_to_read, cell)) return *refused;
  if (rows_to_read == 0 || columns_to_read == 0) return CalcValue::number(0);
  if (all_ranges) {
    // References only: each is read straight into numbers, position by position, and the
    // products are taken and summed in the same order as below, so the result is the same to
    // the last bit. The first error in position order (the earlier argument at one position)
    // is the answer, as below.
    const auto count = static_cast<std::size_t>(rows_to_read * columns_to_read);
    std::vector<double> products(count, 1.0);
    std::vector<double> numbers;
    std::optional<std::pair<std::size_t, ErrorKind>> first_error;
    for (const Operand& operand : operands) {
      const CellReferenceIndex left = operand.range->left;
      const CellReferenceIndex right{left.sheet, static_cast<std::int32_t>(left.column + columns_to_read - 1),
                                     static_cast<std::int32_t>(left.row + rows_to_read - 1)};
      const auto error = range_numbers(model, left, right, numbers);
      if (error && (!first_error || error->first < first_error->first)) first_error = error;
      for (std::size_t i = 0; i < count; ++i) products[i] *= numbers[i];
    }
    if (calculation_stopped(model)) return CalcValue::number(0);  // a stopped read holds no meaningful cells
    if (first_error) return CalcValue::error(first_error->second, "", cell);
    double total = 0;
    for (const double product : products) total += product;
    return math::finite_number(total, cell);
  }
  for (Operand& operand : operands) {
    if (!operand.range) continue;
    const CellReferenceIndex left = operand.range->left;
    const CellReferenceIndex right{left.sheet, static_cast<std::int32_t>(left.column + columns_to_read - 1),
                                   static_cast<std::int32_t>(left.row + rows_to_read - 1)};
    Arg<ArrayRows> read = range_values(model, left, right, cell);
    if (!read) return std::move(read.error());
    operand.rows = std::move(*read);
  }
  // A read stopped at a safe point has fewer rows than asked for, and no meaningful cells.
  if (calculation_stopped(model)) return CalcValue::number(0);
  double total = 0;
  for (std::int64_t r = 0; r < rows_to_read; ++r) {
    for (std::int64_t c = 0; c < columns_to_read; ++c) {
      double product = 1;
      for (const Operand& operand : operands) {
        const auto& row = operand.rows[static_cast<std::size_t>(r)];
        const auto column = static_cast<std::size_t>(c);
        if (column >= row.size()) {
          product = 0;
          continue;
        }
        const ArrayElement& element = row[column];
        if (element.is_error()) return CalcValue::error(std::get<ErrorKind>(element.data), "", cell);
        product *= product_term(element);
      }
      total += product;
    }
  }
  return math::finite_number(total, cell);
}

CalcValue fn_sumx2my2(Model& m, const NodeList& a, CellReferenceIndex c) { return paired_sum(m, a, c, x2my2); }
CalcValue fn_sumx2py2(Model& m, const NodeList& a, CellReferenceIndex c) { return paired_sum(m, a, c, x2py2); }
CalcValue fn_sumxmy2(Model& m, const NodeList& a, CellReferenceIndex c) { return paired_sum(m, a, c, xmy2); }

}  // namespace vantrel::functions
