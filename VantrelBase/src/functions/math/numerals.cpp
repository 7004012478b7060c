// Numbers written in other forms (BASE, DECIMAL, ROMAN, ARABIC) and the counts of
// combinations (COMBIN, COMBINA).
#include <cmath>
#include <string>
#include <utility>

#include "functions/math/math_support.h"
#include "functions/bodies.h"
#include "functions/context.h"
#include "common/number_text.h"

namespace vantrel::functions {
namespace math {

std::optional<std::int64_t> decimal_step(std::string_view text, int radix) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) return std::nullopt;
  // Accumulated as a negative number, whose range holds the most negative value too.
  std::int64_t value = 0;
  constexpr std::int64_t kLowest = std::numeric_limits<std::int64_t>::min();
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'A' && c <= 'Z') digit = c - 'A' + 10;
    else if (c >= 'a' && c <= 'z') digit = c - 'a' + 10;
    else return std::nullopt;
    if (digit >= radix) return std::nullopt;
    if (value < (kLowest + digit) / radix) return std::nullopt;
    value = value * radix - digit;
  }
  if (!negative) {
    if (value == kLowest) return std::nullopt;
    return -value;
  }
  return value;
}

}  // namespace math

namespace {

CalcValue num_error(const char* message, CellReferenceIndex cell) {
  return CalcValue::error(ErrorKind::NUM, message, cell);
}

constexpr std::pair<int, const char*> kRomanPairs[] = {{1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"},
                                                       {90, "XC"},  {50, "L"},   {40, "XL"}, {10, "X"},   {9, "IX"},
                                                       {5, "V"},    {4, "IV"},   {1, "I"}};

// Each form rewrites the numeral of the form below it into a shorter one.
constexpr std::pair<const char*, const char*> kForm1[] = {{"CDXC", "LDXL"}, {"CMXC", "LMXL"}, {"CDL", "LD"},
                                                          {"CML", "LM"},    {"XLIX", "VLIV"}, {"XCIX", "VCIV"},
                                                          {"XLV", "VL"},    {"XCV", "VC"}};
constexpr std::pair<const char*, const char*> kForm2[] = {{"VLIV", "IL"},  {"VCIV", "IC"},  {"LDXL", "XD"},
                                                          {"LMXL", "XM"},  {"LDVL", "XDV"}, {"LMVL", "XMV"},
                                                          {"LDIL", "XDIX"}, {"LMIL", "XMIX"}};
constexpr std::pair<const char*, const char*> kForm3[] = {
    {"XDV", "VD"}, {"XMV", "VM"}, {"XDIX", "VDIV"}, {"XMIX", "VMIV"}};
constexpr std::pair<const char*, const char*> kForm4[] = {{"VDIV", "ID"}, {"VMIV", "IM"}};

template <std::size_t N>
void roman_step(std::string& text, const std::pair<const char*, const char*> (&pairs)[N]) {
  for (const auto& [pattern, replacement] : pairs) {
    const std::string_view from(pattern);
    std::string out;
    std::size_t start = 0;
    for (std::size_t found; (found = text.find(from, start)) != std::string::npos; start = found + from.size()) {
      out.append(text, start, found - start);
      out += replacement;
    }
    out.append(text, start, std::string::npos);
    text = std::move(out);
  }
}

int arabic_step(char c) {
  switch (c) {
    case 'I': return 1;
    case 'V': return 5;
    case 'X': return 10;
    case 'L': return 50;
    case 'C': return 100;
    case 'D': return 500;
    case 'M': return 1000;
    default: return 0;
  }
}

bool subtractive_pair_allowed(char first, char second) {
  const bool to_high = second == 'L' || second == 'C' || second == 'D' || second == 'M';
  switch (first) {
    case 'I': return true;
    case 'V':
    case 'X': return to_high;
    case 'L':
    case 'C': return second == 'D' || second == 'M';
    default: return false;
  }
}

// The value of a Roman numeral, or the detail of why it is none.
Expected<double, std::string> read_roman(const std::string& text) {
  double total = 0;
  char previous = 0;
  int run = 0;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    const int value = arabic_step(c);
    if (value == 0) return "invalid character '" + std::string(1, c) + "'";
    run = c == previous ? run + 1 : 1;
    if (run > 1 && (c == 'D' || c == 'L' || c == 'V')) return "invalid repetition of '" + std::string(1, c) + "'";
    if (run > 3) return "invalid repetition of '" + std::string(1, c) + "'";
    const int next = i + 1 < text.size() ? arabic_step(text[i + 1]) : 0;
    if (next > value) {
      if (!subtractive_pair_allowed(c, text[i + 1]))
        return "invalid subtractive pair '" + std::string(1, c) + std::string(1, text[i + 1]) + "'";
      if (run > 1) return "malformed numeral near position " + std::to_string(i);
      total += next - value;
      previous = text[i + 1];
      run = 1;
      i += 2;
      continue;
    }
    total += value;
    previous = c;
    ++i;
  }
  return total;
}

// The number of ways to choose k of n, rounded to the whole number it is: the running
// product takes the shorter side (k or n - k), so it ends after at most a few thousand steps
// before it either finishes or leaves the range of doubles.
double combinations(double n, double k) {
  if (k > n - k) k = n - k;
  double product = 1;
  for (double i = 0; i < k && std::isfinite(product); ++i) product *= (n - i) / (i + 1);
  return std::round(product);
}

}  // namespace

CalcValue fn_base(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  double read[3] = {0, 0, 0};
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const Arg<double> value = number_argument(model, arguments[i], cell);
    if (!value) return value.error();
    read[i] = *value;
  }
  const double min_length = std::trunc(read[2]);
  if (min_length < 0) return num_error("Minimum length must be non-negative", cell);
  if (min_length > 255) return num_error("Minimum length must be at most 255", cell);
  const double radix = std::trunc(read[1]);
  if (!(radix >= 2 && radix <= 36)) return num_error("Radix must be between 2 and 36", cell);
  if (read[0] < 0) return num_error("Number must be non-negative", cell);
  double n = std::trunc(read[0]);
  if (!std::isfinite(n)) return num_error("Number must be non-negative", cell);
  std::string digits;
  do {
    const double digit = std::fmod(n, radix);
    const int d = static_cast<int>(digit);
    digits.insert(digits.begin(), static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10));
    n = std::trunc((n - digit) / radix);
  } while (n >= 1);
  if (digits.size() < static_cast<std::size_t>(min_length))
    digits.insert(0, static_cast<std::size_t>(min_length) - digits.size(), '0');
  return CalcValue::string(std::move(digits));
}

CalcValue fn_decimal(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  Arg<std::string> text = string_argument(model, arguments[0], cell);
  if (!text) return text.error();
  const Arg<double> read_radix = number_argument(model, arguments[1], cell);
  if (!read_radix) return read_radix.error();
  const double radix = std::trunc(*read_radix);
  if (!(radix >= 2 && radix <= 36)) return num_error("Radix must be between 2 and 36", cell);
  if (text->empty()) return CalcValue::number(0);
  std::size_t characters = 0;
  for (const char c : *text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  if (characters >= 256) return CalcValue::error(ErrorKind::VALUE, "Text must be at most 255 characters", cell);
  std::string_view digits(*text);
  while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
  const std::optional<std::int64_t> value = math::decimal_step(digits, static_cast<int>(radix));
  if (!value)
    return CalcValue::error(ErrorKind::NUM,
                            "'" + *text + "' is not a valid number in base " + number_text::shortest(radix), cell);
  return CalcValue::number(static_cast<double>(*value));
}

CalcValue fn_roman(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  const Arg<double> number = number_argument(model, arguments[0], cell);
  if (!number) return number.error();
  const double n = std::floor(*number);
  if (!(n >= 0 && n <= 3999)) return CalcValue::error(ErrorKind::VALUE, "Number must be between 0 and 3999", cell);
  if (n == 0) return CalcValue::string("");
  double form = 0;
  if (arguments.size() == 2) {
    CalcValue value = value_to_scalar(model, evaluate(model, arguments[1], cell), cell);
    if (const auto* boolean = value.get_if<CalcValue::Boolean>()) {
      form = boolean->value ? 0 : 4;
    } else {
      const Arg<double> read = value_to_number(model, std::move(value), cell);
      if (!read) return read.error();
      form = std::trunc(*read);
    }
  }
  if (!(form >= 0 && form <= 4)) return CalcValue::error(ErrorKind::VALUE, "Form must be between 0 and 4", cell);
  std::string text;
  int rest = static_cast<int>(n);
  for (const auto& [value, letters] : kRomanPairs) {
    for (; rest >= value; rest -= value) text += letters;
  }
  if (form >= 1) roman_step(text, kForm1);
  if (form >= 2) roman_step(text, kForm2);
  if (form >= 3) roman_step(text, kForm3);
  if (form >= 4) roman_step(text, kForm4);
  return CalcValue::string(std::move(text));
}

CalcValue fn_arabic(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  CalcValue value = value_to_scalar(model, evaluate(model, arguments[0], cell), cell);
  if (value.is<CalcValue::Error>()) return value;
  const auto* string = value.get_if<CalcValue::String>();
  if (!string) return CalcValue::error(ErrorKind::VALUE, "Argument must be a text string", cell);
  std::string text = string->text;
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  const Expected<double, std::string> read = read_roman(text);
  if (!read) return CalcValue::error(ErrorKind::VALUE, "Invalid Roman numeral: " + read.error(), cell);
  return CalcValue::number(*read);
}

CalcValue fn_combin(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  const Arg<double> n = number_argument(model, arguments[0], cell);
  if (!n) return n.error();
  const Arg<double> k = number_argument(model, arguments[1], cell);
  if (!k) return k.error();
  const double whole_n = std::floor(*n);
  const double whole_k = std::floor(*k);
  if (whole_n < 0 || whole_k < 0) return num_error("Arguments must be non-negative integers", cell);
  if (whole_k > whole_n) return num_error("k cannot be greater than n", cell);
  return math::finite_number(combinations(whole_n, whole_k), cell);
}

CalcValue fn_combina(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  const Arg<double> n = number_argument(model, arguments[0], cell);
  if (!n) return n.error();
  const Arg<double> k = number_argument(model, arguments[1], cell);
  if (!k) return k.error();
  const double whole_n = std::floor(*n);
  const double whole_k = std::floor(*k);
  if (whole_n < 0 || whole_k < 0) return num_error("Arguments must be non-negative integers", cell);
  if (whole_k == 0) return CalcValue::number(1);
  if (whole_n == 0) return num_error("Arguments must be non-negative integers", cell);
  // Choosing k of n with repetition is choosing k of n + k - 1.
  return math::finite_number(combinations(whole_n + whole_k - 1, whole_k), cell);
}

}  // namespace vantrel::functions
