#pragma once
// How worksheet functions read their arguments: evaluate one node, then cast the value to the
// kind the function wants. Every failure is an error value with the current cell as origin;
// an error met in an argument comes back unchanged.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "evaluation/values.h"
#include "expressions/formula_node.h"
#include "functions/context.h"

namespace vantrel {

class Model;

// A converted argument, or the error value that ends the call.
template <typename T>
using Arg = Expected<T, CalcValue>;

namespace functions {

// #ERROR! "Wrong number of arguments".
CalcValue wrong_arg_count(CellReferenceIndex cell);

// A Range becomes its implicit intersection with the cell (the error included); a 1 x 1
// array its element (an error element an error whose message is the kind's text).
CalcValue value_to_scalar(Model& model, CalcValue value, CellReferenceIndex cell);

Arg<double> value_to_number(Model& model, CalcValue value, CellReferenceIndex cell);
Arg<bool> value_to_boolean(Model& model, CalcValue value, CellReferenceIndex cell);
Arg<std::string> value_to_text(Model& model, CalcValue value, CellReferenceIndex cell);
Arg<ArrayRows> value_to_array(Model& model, CalcValue value, CellReferenceIndex cell);

Arg<double> number_argument(Model& model, const FormulaNode& node, CellReferenceIndex cell);
// As number_argument, but a Boolean is refused with "Expecting number".
Arg<double> numeric_argument(Model& model, const FormulaNode& node, CellReferenceIndex cell);
Arg<bool> boolean_argument(Model& model, const FormulaNode& node, CellReferenceIndex cell);
Arg<std::string> string_argument(Model& model, const FormulaNode& node, CellReferenceIndex cell);
Arg<ArrayRows> array_argument(Model& model, const FormulaNode& node, CellReferenceIndex cell);
// The two corners of a reference argument.
Arg<std::pair<CellReferenceIndex, CellReferenceIndex>> reference_argument(Model& model, const FormulaNode& node,
                                                                         CellReferenceIndex cell);
// (rows, columns) of a reference, an array, or 1 x 1 for any other value.
Arg<std::pair<std::int64_t, std::int64_t>> rows_or_columns_count(Model& model, const FormulaNode& node,
                                                                 CellReferenceIndex cell);

// Nothing, or the error for an array too large to build.
std::optional<CalcValue> check_array_size(std::int64_t rows, std::int64_t columns, CellReferenceIndex cell);

// Text, number or boolean as the like element; an error as its kind; empty values as Empty;
// anything else an error element of kind VALUE.
ArrayElement value_to_array_element(const CalcValue& value);

// The element at (row, column) of an operand that is either an array or one element: a single
// row or column repeats; a position outside the array is the element #N/A.
const ArrayElement& element_broadcast(const ArrayRows& rows, std::size_t row, std::size_t column);

// The number of columns of array rows: the first row's length, 0 without rows.
inline std::size_t array_width(const ArrayRows& rows) { return rows.empty() ? 0 : rows.front().size(); }

// AND (mode 0), OR (1) and XOR (2).
CalcValue logical_fold(Model& model, const NodeList& arguments, CellReferenceIndex cell, int mode);

}  // namespace functions

namespace values {

// Two numbers, or element by element when either side is an array; operation errors become
// error values ("Invalid number", "Divide by 0", "Unknown error").
using NumericOperation = Expected<double, ErrorKind> (*)(double, double);
CalcValue broadcast_numeric_op(const CalcValue& left, const CalcValue& right, NumericOperation op,
                               CellReferenceIndex cell);
Expected<double, ErrorKind> power(double base, double exponent);

}  // namespace values

}  // namespace vantrel
