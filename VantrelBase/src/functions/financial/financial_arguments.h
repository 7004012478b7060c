#pragma once
// How the financial bodies read their numbers and hand back the arithmetic's outcome.
#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

#include "functions/arguments.h"
#include "functions/financial/finance.h"
#include "functions/math/math_support.h"

namespace vantrel::functions {

enum class NumberCast { number, numeric };

// The first N arguments as numbers, in order (the first error ends the reading); an argument
// that is not there keeps its default.
template <std::size_t N>
Expected<std::array<double, N>, CalcValue> read_numbers(Model& model, const NodeList& arguments,
                                                        CellReferenceIndex cell, std::array<double, N> values,
                                                        NumberCast cast = NumberCast::number) {
  for (std::size_t i = 0; i < N && i < arguments.size(); ++i) {
    Arg<double> read = cast == NumberCast::numeric ? numeric_argument(model, arguments[i], cell)
                                                   : number_argument(model, arguments[i], cell);
    if (!read) return std::move(read).error();
    values[i] = *read;
  }
  return values;
}

inline CalcValue failure_value(const FinanceFailure& failure, CellReferenceIndex cell) {
  return CalcValue::error(failure.kind, failure.message, cell);
}

inline CalcValue num_error(std::string message, CellReferenceIndex cell) {
  return CalcValue::error(ErrorKind::NUM, std::move(message), cell);
}

// The message of a result that is not finite.
inline constexpr const char* kInvalidResult = "Invalid result";

// A number, or the failure; a result that is not finite is NUM "Invalid result".
inline CalcValue finance_value(const FinanceResult& result, CellReferenceIndex cell) {
  if (!result) return failure_value(result.error(), cell);
  return math::finite_number(*result, cell, kInvalidResult);
}

}  // namespace vantrel::functions
