#include "base/values.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <system_error>
#include <string_view>

#include "base/text_case.h"
#include "common/number_text.h"

namespace vantrel {

std::string to_string(const CellReferenceIndex& index) {
  return "CellReferenceIndex { sheet: " + std::to_string(index.sheet) + ", column: " + std::to_string(index.column) +
         ", row: " + std::to_string(index.row) + " }";
}

const char* english_error_text(ErrorKind kind) {
  static constexpr const char* kTexts[kErrorKindCount] = {"#REF!",    "#NAME?",  "#VALUE!", "#DIV/0!",
                                                          "#N/A",     "#NUM!",   "#ERROR!", "#N/IMPL!",
                                                          "#SPILL!",  "#CALC!",  "#CIRC!",  "#NULL!"};
  const auto index = static_cast<std::uint8_t>(kind);
  return index < kErrorKindCount ? kTexts[index] : "#ERROR!";
}

CalcValue CalcValue::from_array_element(const ArrayElement& element, CellReferenceIndex origin) {
  switch (element.data.index()) {
    case 0: return boolean(std::get<0>(element.data));
    case 1: return number(std::get<1>(element.data));
    case 2: return string(std::get<2>(element.data));
    case 3: return error(std::get<3>(element.data), std::string(), origin);
    default: return empty_cell();
  }
}

Expected<double, ErrorKind> value_to_finite_number(const ArrayElement& element) {
  switch (element.data.index()) {
    case 0: return std::get<0>(element.data) ? 1.0 : 0.0;
    case 1: return std::get<1>(element.data);
    case 2: {
      if (std::optional<double> value = number_text::parse_decimal(std::get<2>(element.data))) return *value;
      return ErrorKind::VALUE;
    }
    case 3: return std::get<3>(element.data);
    default: return 0.0;
  }
}

namespace values {

namespace {
constexpr std::string_view kArrayLimitSentence = "An operation on a range or array is limited to 100,000 cells.";
constexpr std::string_view kElementWorkSentence =
    "The operations of one formula on ranges and arrays are limited to 1,000,000 cells in all.";
}  // namespace

CalcValue array_limit_error(CellReferenceIndex cell) {
  return CalcValue::error(ErrorKind::ERROR, std::string(kArrayLimitSentence), cell);
}

CalcValue element_work_limit_error(CellReferenceIndex cell) {
  return CalcValue::error(ErrorKind::ERROR, std::string(kElementWorkSentence), cell);
}

bool is_array_limit_error(const CalcValue& value) {
  const auto* error = value.get_if<CalcValue::Error>();
  return error && error->kind == ErrorKind::ERROR &&
         (error->message == kArrayLimitSentence || error->message == kElementWorkSentence);
}
namespace {

int compare_numbers(double a, double b) {
  // Rounding to 15 significant digits moves a finite value by at most 5e-15 of itself: numbers
  // further apart than that (and than the equality margin below) compare as they stand, without
  // writing either as text.
  if (std::isfinite(a) && std::isfinite(b) && std::fabs(a - b) > 1e-13 * (std::fabs(a) + std::fabs(b)) + 4.5e-16)
    return a < b ? -1 : 1;
  const double x = round_to_15_digits(a);
  const double y = round_to_15_digits(b);
  if (std::fabs(x - y) < 2.220446049250313e-16) return 0;
  return x < y ? -1 : 1;
}

int compare_texts(const std::string& a, const std::string& b) {
  const int c = upper_case(a).compare(upper_case(b));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int compare_booleans(bool a, bool b) { return a == b ? 0 : (a ? 1 : -1); }

// NULL 1, DIV 2, VALUE 3, REF 4, NAME 5, NUM 6, NA 7, every other kind 8.
int error_rank(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::NULL_: return 1;
    case ErrorKind::DIV: return 2;
    case ErrorKind::VALUE: return 3;
    case ErrorKind::REF: return 4;
    case ErrorKind::NAME: return 5;
    case ErrorKind::NUM: return 6;
    case ErrorKind::NA: return 7;
    default: return 8;
  }
}

// Position of the scalar kinds in the cross-kind order; -1 for any other kind.
int scalar_rank(const CalcValue& v) {
  if (v.is<CalcValue::Number>()) return 0;
  if (v.is<CalcValue::String>()) return 1;
  if (v.is<CalcValue::Boolean>()) return 2;
  if (v.is<CalcValue::Error>()) return 3;
  return -1;
}

// A blank cell against a scalar of another kind: as 0, the empty text or FALSE; before an
// error. Nothing for the other pairings.
std::optional<int> compare_blank(const CalcValue& other) {
  if (other.is<CalcValue::EmptyCell>()) return 0;
  if (const auto* n = other.get_if<CalcValue::Number>()) return compare_numbers(0, n->value);
  if (const auto* s = other.get_if<CalcValue::String>()) return s->text.empty() ? 0 : compare_texts(std::string(), s->text);
  if (const auto* b = other.get_if<CalcValue::Boolean>()) return compare_booleans(false, b->value);
  if (other.is<CalcValue::Error>()) return -1;
  return std::nullopt;
}

// Exact powers of ten: each is a double without rounding up to 10^22, and an integer of at most
// 74 bits.
constexpr int kValuesLargestExactPower = 22;
constexpr std::array<double, kValuesLargestExactPower + 1> kValuesPowersOfTen = [] {
  std::array<double, kValuesLargestExactPower + 1> powers{};
  double power = 1;
  for (double& p : powers) {
    p = power;
    power *= 10;
  }
  return powers;
}();

// x rounded to 15 significant digits without writing it as text, where that is exact: the
// rounding is done on x's own binary value in 128-bit integers, and the rounded digits M make
// M / 10^s, both exact doubles, whose quotient is the double nearest the rounded decimal (as
// reading its text gives). Nothing for |x| outside [10^-8, 10^15), where 10^s is no exact
// double, and for an exact tie at the sixteenth digit: the text rounding decides those.
std::optional<double> values_round_15_exactly(double x) {
  __extension__ using Wide = unsigned __int128;
  const double a = std::fabs(x);
  if (!(a >= 1e-8 && a < 1e15)) return std::nullopt;
  int binary_exponent = 0;
  const double fraction = std::frexp(a, &binary_exponent);  // a = fraction * 2^binary_exponent
  // a = m / 2^t exactly, m below 2^53; t is 3 to 80 in this range.
  const auto m = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  const int t = 53 - binary_exponent;
  if (t < 1 || t > 100) return std::nullopt;
  // The scale s that brings a to 15 digits before the point: 10^14 <= a * 10^s < 10^15.
  int s = 14 - static_cast<int>(std::floor(std::log10(a)));
  constexpr std::uint64_t kLow = 100'000'000'000'000ull;    // 10^14
  constexpr std::uint64_t kHigh = 1'000'000'000'000'000ull;  // 10^15
  for (int tries = 0; tries < 3; ++tries) {
    if (s < 0 || s > kValuesLargestExactPower) return std::nullopt;
    Wide power = 1;
    for (int i = 0; i < s; ++i) power *= 10;
    const Wide scaled = static_cast<Wide>(m) * power;  // below 2^53 * 10^22 < 2^127
    const Wide whole = scaled >> t;
    if (whole < kLow) {
      ++s;
      continue;
    }
    if (whole >= kHigh) {
      --s;
      continue;
    }
    const Wide rest = scaled - (whole << t);
    const Wide half = static_cast<Wide>(1) << (t - 1);
    if (rest == half) return std::nullopt;
    const auto digits = static_cast<std::uint64_t>(whole) + (rest > half ? 1 : 0);  // at most 10^15
    const double rounded = static_cast<double>(digits) / kValuesPowersOfTen[static_cast<std::size_t>(s)];
    return x < 0 ? -rounded : rounded;
  }
  return std::nullopt;
}

}  // namespace

double round_to_15_digits(double x) {
  if (!std::isfinite(x)) return x;
  // A whole number below 10^15 has at most 15 digits already: nothing to round.
  if (std::fabs(x) < 1e15 && std::trunc(x) == x) return x;
  if (std::optional<double> rounded = values_round_15_exactly(x)) return *rounded;
  // The General form with 15 significant digits rounds correctly from the exact value. Written
  // into a buffer on the stack rather than a string: every ROUND and many comparisons pass
  // through here, and a 15-digit text is mostly too long to be held inside a string itself.
  char text[40];
  const std::to_chars_result written = std::to_chars(text, text + sizeof text, x, std::chars_format::general, 15);
  if (written.ec != std::errc()) return x;
  if (std::optional<double> rounded = number_text::parse_decimal(std::string_view(text, written.ptr))) return *rounded;
  return x;
}

int compare_values(const CalcValue& left, const CalcValue& right) {
  if (const auto* a = left.get_if<CalcValue::Number>())
    if (const auto* b = right.get_if<CalcValue::Number>()) return compare_numbers(a->value, b->value);
  if (const auto* a = left.get_if<CalcValue::String>())
    if (const auto* b = right.get_if<CalcValue::String>()) return compare_texts(a->text, b->text);
  if (const auto* a = left.get_if<CalcValue::Boolean>())
    if (const auto* b = right.get_if<CalcValue::Boolean>()) return compare_booleans(a->value, b->value);
  if (const auto* a = left.get_if<CalcValue::Error>())
    if (const auto* b = right.get_if<CalcValue::Error>()) {
      const int x = error_rank(a->kind), y = error_rank(b->kind);
      return x == y ? 0 : (x < y ? -1 : 1);
    }
  if (left.is<CalcValue::EmptyCell>())
    if (std::optional<int> c = compare_blank(right)) return *c;
  if (right.is<CalcValue::EmptyCell>())
    if (std::optional<int> c = compare_blank(left)) return -*c;
  const int x = scalar_rank(left), y = scalar_rank(right);
  if (x >= 0 && y >= 0) return x < y ? -1 : 1;  // equal kinds were decided above
  // A range, omitted argument, array or lambda on either side.
  return right.is<CalcValue::Error>() ? -1 : 1;
}

bool comparison_holds(int r, CompareOperator op) {
  switch (op) {
    case CompareOperator::LessThan: return r == -1;
    case CompareOperator::GreaterThan: return r == 1;
    case CompareOperator::Equal: return r == 0;
    case CompareOperator::LessOrEqualThan: return r <= 0;
    case CompareOperator::GreaterOrEqualThan: return r >= 0;
    case CompareOperator::NonEqual: return r != 0;
  }
  return false;
}

bool comparison_holds(CompareOperator op, const CalcValue& left, const CalcValue& right) {
  return comparison_holds(compare_values(left, right), op);
}

ArrayElement compare_for_operator(CompareOperator op, const CalcValue& left, const CalcValue& right) {
  if (const auto* e = left.get_if<CalcValue::Error>()) return ArrayElement::error(e->kind);
  if (const auto* e = right.get_if<CalcValue::Error>()) return ArrayElement::error(e->kind);
  return ArrayElement::boolean(comparison_holds(op, left, right));
}

}  // namespace values

}  // namespace vantrel
