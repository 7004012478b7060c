#pragma once
// Casts of evaluated values, shared by the operators and the worksheet functions: a value to the
// number, truth value, text or array an operation wants. Every failure is an error value with the
// current cell as origin; an error value comes back unchanged.
#include <cstddef>
#include <string>

#include "base/result.h"
#include "base/values.h"

namespace vantrel {

class Model;

// A converted value, or the error value that ends the call.
template <typename T>
using Arg = Expected<T, CalcValue>;

namespace functions {

// A Range becomes its implicit intersection with the cell (the error included); a 1 x 1
// array its element (an error element an error whose message is the kind's text).
CalcValue value_to_scalar(Model& model, CalcValue value, CellReferenceIndex cell);

Arg<double> value_to_number(Model& model, CalcValue value, CellReferenceIndex cell);
Arg<bool> value_to_boolean(Model& model, CalcValue value, CellReferenceIndex cell);
Arg<std::string> value_to_text(Model& model, CalcValue value, CellReferenceIndex cell);
Arg<ArrayRows> value_to_array(Model& model, CalcValue value, CellReferenceIndex cell);

// Text, number or boolean as the like element; an error as its kind; empty values as Empty;
// anything else an error element of kind VALUE.
ArrayElement value_to_array_element(const CalcValue& value);

// The element at (row, column) of an operand that is either an array or one element: a single
// row or column repeats; a position outside the array is the element #N/A.
const ArrayElement& element_broadcast(const ArrayRows& rows, std::size_t row, std::size_t column);

// The number of columns of array rows: the first row's length, 0 without rows.
inline std::size_t array_width(const ArrayRows& rows) { return rows.empty() ? 0 : rows.front().size(); }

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
