// Reading and writing complex numbers.
#include "functions/engineering/complex_number.h"

#include <cmath>

#include "number_format/general.h"
#include "common/number_text.h"

namespace vantrel::functions::engineering {
namespace {

// A number as the formula lexer reads one: digits with an optional point and fraction (or a
// point and fraction alone), then an optional exponent.
std::optional<double> read_number(std::string_view text, std::size_t& at) {
  const std::size_t start = at;
  std::size_t i = at;
  // Either digit loop may set this, so "5." and ".5" both count as numbers while a lone "." does
  // not.
  bool digits = false;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, digits = true;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, digits = true;
  }
  if (!digits) return std::nullopt;
  // The exponent is taken only when at least one digit follows it. For "3e+" the scan steps over
  // "e+" with j, finds no digit and leaves i at the "e", so the number read is 3 and the caller
  // decides what to make of the rest.
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    const std::size_t exponent_start = j;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
    if (j > exponent_start) i = j;
  }
  std::string_view number = text.substr(start, i - start);
  // The text is put into plain form before parsing: ".5" becomes "0.5" and "5." becomes "5".
  std::string normalized;
  if (number.front() == '.') normalized.push_back('0');
  normalized.append(number);
  if (normalized.back() == '.') normalized.pop_back();
  const std::optional<double> value = number_text::parse_decimal(normalized);
  // The caller's position moves only on success; after a failure `at` still points to where the
  // number should have begun.
  if (value) at = i;
  return value;
}

std::optional<ComplexSuffix> suffix_of(std::string_view identifier) {
  if (identifier == "i") return ComplexSuffix::I;
  if (identifier == "j") return ComplexSuffix::J;
  return std::nullopt;
}

std::string part_text(double x) { return number_format::general_text(x); }

}  // namespace

Expected<ComplexNumber, std::string> parse_complex(std::string_view text) {
  std::string failure = "Not a complex number: ";
  failure.append(text);
  double sign = 1;
  std::string_view rest = text;
  if (!rest.empty() && rest.front() == '-') {
    sign = -1;
    rest.remove_prefix(1);
  }
  // A bare suffix stands for one unit, so "-j" gives an imaginary part of -1. It has to be tried
  // before read_number, which fails on a text without digits.
  if (const auto suffix = suffix_of(rest)) return ComplexNumber{0, sign, *suffix};
  std::size_t at = 0;
  const std::optional<double> first = read_number(rest, at);
  if (!first) return failure;
  // Nothing is left after the number, so it is real. Marking the suffix as not written lets
  // common_suffix pair it with "i" or "j".
  if (at == rest.size()) return ComplexNumber{sign * *first, 0, ComplexSuffix::I, false};
  if (const auto suffix = suffix_of(rest.substr(at))) return ComplexNumber{0, sign * *first, *suffix};
  // The two returns above rule out the end of the text, so `rest[at]` is within range here.
  if (rest[at] != '+' && rest[at] != '-') return failure;
  const double direction = rest[at] == '-' ? -1 : 1;
  ++at;
  if (const auto suffix = suffix_of(rest.substr(at))) return ComplexNumber{sign * *first, direction, *suffix};
  // read_number takes no sign of its own, so "3+-4i" is refused here.
  const std::optional<double> second = read_number(rest, at);
  if (!second) return failure;
  // The suffix must be the whole remainder: "3+4" and "3+4ix" both fall through to the failure.
  if (const auto suffix = suffix_of(rest.substr(at))) return ComplexNumber{sign * *first, direction * *second, *suffix};
  return failure;
}

std::optional<ComplexSuffix> common_suffix(const ComplexNumber& z, const ComplexNumber& w) {
  if (!z.suffix_written) return w.suffix;
  if (!w.suffix_written || z.suffix == w.suffix) return z.suffix;
  return std::nullopt;
}

std::string format_complex(const ComplexNumber& z) {
  // Rounding comes before the comparisons with 0, 1 and -1, so they judge the values that will be
  // printed. Returning a literal 0.0 also turns a negative zero into a plain one.
  auto rounded = [](double x) {
    const double r = number_format::format_general_value(x, 15);
    return std::fabs(r) <= 9e-20 ? 0.0 : r;
  };
  const double real = rounded(z.real);
  const double imaginary = rounded(z.imaginary);
  const char* suffix = z.suffix == ComplexSuffix::J ? "j" : "i";
  if (imaginary == 0) return real == 0 ? "0" : part_text(real);
  std::string imaginary_text = imaginary == 1 ? "" : (imaginary == -1 ? "-" : part_text(imaginary));
  imaginary_text += suffix;
  if (real == 0) return imaginary_text;
  std::string text = part_text(real);
  // Only a positive part needs a sign added, because a negative one brings its own: 3 and -1 give
  // "3" and "-i", joined as "3-i".
  if (imaginary > 0) text.push_back('+');
  text.append(imaginary_text);
  return text;
}

Arg<ComplexNumber> complex_argument(Model& model, const FormulaNode& node, CellReferenceIndex cell, bool empty_is_zero) {
  Arg<std::string> text = string_argument(model, node, cell);
  if (!text) return text.error();
  if (text->empty() && empty_is_zero) return ComplexNumber{0, 0, ComplexSuffix::I, false};
  Expected<ComplexNumber, std::string> parsed = parse_complex(*text);
  if (!parsed) return CalcValue::error(ErrorKind::NUM, parsed.error(), cell);
  return *parsed;
}

CalcValue complex_result(ComplexNumber z, ComplexSuffix suffix, CellReferenceIndex cell) {
  if (!std::isfinite(z.real) || !std::isfinite(z.imaginary))
    return CalcValue::error(ErrorKind::NUM, "Invalid operation", cell);
  // The trigonometric rules build their result with the default suffix I, so the wanted one has to
  // be set before formatting.
  z.suffix = suffix;
  return CalcValue::string(format_complex(z));
}

CalcValue complex_unary(Model& model, const NodeList& arguments, CellReferenceIndex cell, ComplexRule rule,
                        bool strict) {
  // The first argument is read without checking the count, so the list must hold at least one
  // node. `strict` is the opposite of `empty_is_zero`, hence the negation.
  const Arg<ComplexNumber> z = complex_argument(model, arguments[0], cell, !strict);
  if (!z) return z.error();
  return complex_result(rule(z->real, z->imaginary), z->suffix, cell);
}

}  // namespace vantrel::functions::engineering
