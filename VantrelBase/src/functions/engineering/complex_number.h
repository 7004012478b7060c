#pragma once
// Complex numbers as the IM functions read and write them: texts such as "3+4i" or "-2j".
#include <optional>
#include <string>
#include <string_view>

#include "functions/arguments.h"

namespace vantrel::functions::engineering {

enum class ComplexSuffix { I, J };

struct ComplexNumber {
  double real = 0;
  double imaginary = 0;
  ComplexSuffix suffix = ComplexSuffix::I;
  // False for a real number written without "i" or "j": it agrees with either suffix.
  bool suffix_written = true;
};

// The suffix two operands share, or nothing when each names a different one; a real number
// written without a suffix takes the other's.
std::optional<ComplexSuffix> common_suffix(const ComplexNumber& z, const ComplexNumber& w);

// A real number, an imaginary part (optional sign, optional number, "i" or "j") or both; the
// message "Not a complex number: " and the text when it is none of these.
Expected<ComplexNumber, std::string> parse_complex(std::string_view text);

// The text of a complex number: each part rounded to 15 significant digits, a part of at most
// 9e-20 counting as 0; "i" and "-i" for an imaginary part of ±1 alone.
std::string format_complex(const ComplexNumber& z);

// A complex argument: its text parsed, an empty text being 0 (unless `empty_is_zero` is off,
// when it is refused like any other unreadable text).
Arg<ComplexNumber> complex_argument(Model& model, const FormulaNode& node, CellReferenceIndex cell,
                                    bool empty_is_zero = true);

// A complex result as its text with the given suffix; a part that is not a finite number is
// #NUM! "Invalid operation".
CalcValue complex_result(ComplexNumber z, ComplexSuffix suffix, CellReferenceIndex cell);

// A function of one complex argument to one complex result (the argument's suffix kept);
// `strict` refuses an empty text instead of reading it as 0.
using ComplexRule = ComplexNumber (*)(double real, double imaginary);
CalcValue complex_unary(Model& model, const NodeList& arguments, CellReferenceIndex cell, ComplexRule rule,
                        bool strict = false);

}  // namespace vantrel::functions::engineering
