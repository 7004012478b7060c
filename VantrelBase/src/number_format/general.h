#pragma once
// General number texts: the form numbers take as text in formulas, text functions and
// concatenation.
#include <string>

#include "base/result.h"
#include "base/values.h"

namespace vantrel {
namespace number_format {

// 15 significant digits; plain for decimal exponents -14..14, else "1.5E+20" form. Non-finite
// values give "NaN", "inf", "-inf".
std::string general_text(double value);

// A finite value rounded to n significant digits, in the shortest form ("0.3", "1e20", "1.5e-7").
std::string format_general(double value, int significant_digits);
// The value that format_general writes; non-finite values come back unchanged.
double format_general_value(double value, int significant_digits);

}  // namespace number_format

// The text of a scalar: "TRUE"/"FALSE", the General text of a number, a copy of a text, "" for
// empty; an Error gives back its kind, as does a value that is not a scalar (kind VALUE).
Expected<std::string, ErrorKind> value_to_text(const CalcValue& value);

}  // namespace vantrel
