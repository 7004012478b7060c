#pragma once
// Shared steps of the mathematics family: one-number functions lifted over arrays, the
// element rule for array operands, and the check that turns a non-finite result into #NUM!.
#include <cmath>

#include "functions/arguments.h"
#include "functions/context.h"

namespace vantrel::functions::math {

// Why a number function refused its argument: the error's kind and the message it carries
// when the argument was a single value (array elements carry the kind only).
struct Refusal {
  ErrorKind kind;
  const char* message;
};

using Outcome = Expected<double, Refusal>;
using UnaryRule = Outcome (*)(double);

inline constexpr Refusal kUnknownError{ErrorKind::NUM, "Unknown error"};
inline constexpr Refusal kDivideByZero{ErrorKind::DIV, "Divide by 0"};

// A number as the result of a body: infinities and NaN never leave a body as numbers.
inline CalcValue finite_number(double x, CellReferenceIndex cell, const char* message = "Unknown error") {
  if (!std::isfinite(x)) return CalcValue::error(ErrorKind::NUM, message, cell);
  return CalcValue::number(x);
}

// An array element read as a number: TRUE 1, FALSE 0, a number itself, a text read in the
// model's locale (else VALUE), empty 0, an error its own kind.
Expected<double, ErrorKind> element_number(const Model& model, const ArrayElement& element);

// An argument as numbers_of reads it (a number, an array of a range's or array's elements, or
// an error), except that a range is first measured against the array limits and refused when
// it is too large to read.
CalcValue bounded_numbers(Model& model, const FormulaNode& node, CellReferenceIndex cell);

// One argument through bounded_numbers; a number gives the rule's number or its refusal, an
// array gives an array of the same shape element by element, an error passes.
CalcValue map_unary(Model& model, const NodeList& arguments, CellReferenceIndex cell, UnaryRule rule);

// The number rounded to 15 significant digits as the General form writes it.
double general_15(double x);

}  // namespace vantrel::functions::math

#include <cstdint>
#include <optional>
#include <string_view>

namespace vantrel::functions::math {
// A text read as a signed 64-bit whole number in the radix (2 to 36): an optional sign, then
// digits of either case; nothing for an empty text, another character or an overflow.
std::optional<std::int64_t> decimal_step(std::string_view text, int radix);
}  // namespace vantrel::functions::math

#include <functional>

namespace vantrel::functions::math {
// The value of each cell of a range through the shared walk (row by row, whole columns and rows
// cut to the used area, corners on one sheet); empty cells are visited only with
// `include_empty`. The visitor returns an error value to end the walk with it.
using CellVisitor = std::function<std::optional<CalcValue>(const CalcValue& value)>;
std::optional<CalcValue> walk_range(Model& model, const CalcValue::Range& range, CellReferenceIndex cell, bool include_empty,
                                    const CellVisitor& visit);

// A single-cell reference argument as the one-cell range of that cell (so its text or boolean
// is read as a range cell would be); any other argument evaluated as it stands.
CalcValue evaluate_as_range(Model& model, const FormulaNode& argument, CellReferenceIndex cell);
}  // namespace vantrel::functions::math

#include <string>

namespace vantrel::functions::math {
// The shortest decimal digits of a finite number without an exponent ("1e+20" becomes
// "100000000000000000000", "1.5e-7" becomes "0.00000015").
std::string plain_decimal(double x);
}  // namespace vantrel::functions::math
