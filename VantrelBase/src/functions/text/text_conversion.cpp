// Worksheet functions between numbers or values and texts: TEXT, FIXED, DOLLAR, VALUE,
// NUMBERVALUE, VALUETOTEXT and ARRAYTOTEXT.
#include <algorithm>
#include <cmath>

#include "formatter/format.h"
#include "functions/text/text_common.h"
#include "functions/context.h"
#include "number_format/parse_number.h"
#include "common/number_text.h"
#include "common/utf8.h"

namespace vantrel::functions {
namespace {

using namespace text_support;

CalcValue invalid_format(CellReferenceIndex cell) {
  return CalcValue::error(ErrorKind::VALUE, "Invalid format code", cell);
}

// Digits with "," between groups of three, counted from the right.
std::string grouped(const std::string& digits) {
  // A comma goes before a digit when the digits left, itself included, are a multiple of three.
  // For "1234567" that happens at index 1 (6 left) and index 4 (3 left), giving "1,234,567"; the
  // test for i > 0 avoids a leading comma in "123".
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

// Half away from zero, after the product is cut to the 15 digits a number shows, so that
// 2.675 x 100 (267.49999999999997 as a double) rounds as the 267.5 it stands for.
double round_half_away(double x) { return std::round(values::round_to_15_digits(x)); }

// The text of a non-negative magnitude rounded half away from zero to `decimals` places
// (negative decimals round to tens, hundreds...), "." before the fraction and, when grouping,
// "," between groups of three integer digits, whatever the locale.
std::string fixed_text(double magnitude, std::int32_t decimals, bool grouping) {
  auto integer_text = [grouping](double whole) {
    const std::string digits = number_text::fixed(whole, 0);
    return grouping ? grouped(digits) : digits;
  };
  if (decimals < 0) {
    // For 1234.5 with -2 decimals the scale is 100, 12.345 rounds to 12, and the text is "1200",
    // or "1,200" with grouping.
    const double scale = std::pow(10.0, -static_cast<double>(decimals));
    // Below about -308 decimals the power overflows to infinity. No finite magnitude reaches half
    // of such a unit, so the result is 0.
    if (!std::isfinite(scale)) return "0";
    return integer_text(round_half_away(magnitude / scale) * scale);
  }
  const double scale = std::pow(10.0, static_cast<double>(decimals));
  double rounded = magnitude;
  // The product can overflow for a very large magnitude, which is then used as it is. With the
  // places limited by fixed_or_dollar, a double of that size has no fraction to round.
  if (std::isfinite(magnitude * scale)) rounded = round_half_away(magnitude * scale) / scale;
  // Taken from the rounded value so that a carry reaches the integer part: 9.999 with 2 decimals
  // rounds to 10, giving "10" and "00".
  const double whole = std::floor(rounded);
  std::string text = integer_text(whole);
  if (decimals == 0) return text;
  std::string fraction;
  if (decimals <= 17) {
    // The fraction is written as a whole number: 2.675 with 2 decimals has become 2.68, and the
    // remaining 0.68 times 100 gives "68". Rounding again removes the small error left by the
    // subtraction.
    fraction = number_text::fixed(round_half_away((rounded - whole) * scale), 0);
    // Leading zeros are lost when the fraction is written as a whole number, so 3.05 with 2
    // decimals yields "5" and is padded to "05".
    if (fraction.size() < static_cast<std::size_t>(decimals))
      fraction.insert(0, static_cast<std::size_t>(decimals) - fraction.size(), '0');
  } else {
    // More places than a double carries: the exact digits of the value.
    const std::string all = number_text::fixed(rounded - whole, decimals);
    fraction = all.substr(all.find('.') + 1);
  }
  return text + "." + fraction;
}

// Shared body of FIXED and DOLLAR. Arguments are read from left to right, and the first one that
// fails is the result. Only after that are the places limited and the number checked, so
// fixed_text receives a finite magnitude and at most 127 decimals.
CalcValue fixed_or_dollar(Model& model, const NodeList& arguments, CellReferenceIndex cell, bool dollar) {
  Arg<double> number = number_argument(model, arguments[0], cell);
  if (!number) return number.error();
  std::int32_t decimals = 2;
  if (arguments.size() > 1) {
    Arg<double> d = number_argument(model, arguments[1], cell);
    if (!d) return d.error();
    // Floor rather than truncation: 1.9 places count as 1, and -1.5 as -2.
    const double f = std::floor(*d);
    // Converting an out-of-range double to an integer is undefined, so both ends are clamped first
    // and NaN counts as 0. The lowest value is written as a subtraction because 2147483648 does
    // not fit a 32-bit int.
    decimals = std::isnan(f) ? 0 : f >= 2147483647.0 ? 2147483647 : f <= -2147483648.0 ? -2147483647 - 1
                                                                                          : static_cast<std::int32_t>(f);
  }
  bool grouping = true;
  // DOLLAR does not read a third argument and keeps its grouping on.
  if (!dollar && arguments.size() > 2) {
    Arg<bool> no_commas = boolean_argument(model, arguments[2], cell);
    if (!no_commas) return no_commas.error();
    grouping = !*no_commas;
  }
  // A number has at most 309 integer digits; more places than a cell can show are refused.
  if (decimals > 127) return CalcValue::error(ErrorKind::VALUE, "", cell);
  if (!std::isfinite(*number)) return CalcValue::error(ErrorKind::NUM, "", cell);
  const std::string text = fixed_text(std::fabs(*number), decimals, grouping);
  // fixed_text works on a magnitude, so the sign is added back here: -5 with 2 places gives
  // "-5.00" for FIXED and "($5.00)" for DOLLAR.
  const bool negative = *number < 0;
  if (dollar) return CalcValue::string(negative ? "($" + text + ")" : "$" + text);
  return CalcValue::string(negative ? "-" + text : text);
}

std::string error_code_text(ErrorKind kind) { return english_error_text(kind); }

// One array element as ARRAYTOTEXT writes it.
std::string array_element_text(const ArrayElement& element, bool strict) {
  switch (element.data.index()) {
    case 0: return std::get<bool>(element.data) ? "TRUE" : "FALSE";
    case 1: {
      const double x = std::get<double>(element.data);
      // Whole numbers below 1e15 in size are written with all their digits. The comparison with 0
      // also catches negative zero and replaces it, so that it is written as "0".
      if (std::isfinite(x) && x == std::floor(x) && std::fabs(x) < 1e15) return number_text::fixed(x == 0 ? 0.0 : x, 0);
      return number_text::shortest_plain(x);
    }
    case 2: {
      const std::string& text = std::get<std::string>(element.data);
      // The concise form leaves a text as it is; TEXT relies on this when it passes texts and
      // booleans through a format code.
      if (!strict) return text;
      std::string out = "\"";
      for (char c : text) {
        // A quote inside the text is doubled, so a"b becomes "a""b" and the end of the text stays
        // recognisable.
        if (c == '"') out.push_back('"');
        out.push_back(c);
      }
      out.push_back('"');
      return out;
    }
    case 3: return error_code_text(std::get<ErrorKind>(element.data));
    default: return std::string();
  }
}

}  // namespace

CalcValue fn_fixed(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return fixed_or_dollar(model, arguments, cell, false);
}

CalcValue fn_dollar(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return fixed_or_dollar(model, arguments, cell, true);
}

namespace {

// A number through a format code; an empty code shows nothing.
FormattedNumber format_for_text(std::string_view code, double value, const Locale& locale) {
  if (code.empty()) return FormattedNumber{};
  return number_format::format_number(code, value, locale);
}

}  // namespace

// An error in the value wins over one in the format code, because the code argument is read after
// that check. A range is turned into an array and then formatted element by element; single values
// follow the separate branches below.
CalcValue fn_text(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  CalcValue value = evaluate(model, arguments[0], cell);
  if (value.is<CalcValue::Error>()) return value;
  Arg<std::string> code = string_argument(model, arguments[1], cell);
  if (!code) return code.error();
  const Locale& locale = locale_of(model);
  if (const auto* range = value.get_if<CalcValue::Range>()) {
    if (range->left.sheet != range->right.sheet)
      return CalcValue::error(ErrorKind::ERROR, "3D ranges are not allowed", cell);
    value = range_array(model, range->left, range->right, cell);
    if (value.is<CalcValue::Error>()) return value;
  }
  if (auto* array = std::get_if<CalcValue::Array>(&value.data)) {
    for (auto& row : array->rows) {
      for (ArrayElement& element : row) {
        if (element.is_string() || element.is_boolean()) {
          FormattedNumber formatted = number_format::format_text(*code, array_element_text(element, false));
          // A code that cannot be applied marks just this element, without the message a single
          // value gets.
          element = formatted.error ? ArrayElement::error(ErrorKind::VALUE) : ArrayElement::string(std::move(formatted.text));
          continue;
        }
        // Error elements stay as they are, while an empty element is formatted as 0.
        if (!element.is_number() && !element.is_empty()) continue;
        const double x = element.is_number() ? std::get<double>(element.data) : 0.0;
        FormattedNumber formatted = format_for_text(*code, x, locale);
        element = formatted.error ? ArrayElement::error(ErrorKind::VALUE) : ArrayElement::string(std::move(formatted.text));
      }
    }
    return value;
  }
  // A text, and a logical as its text ("TRUE"), goes through the code's text section.
  if (value.is<CalcValue::String>() || value.is<CalcValue::Boolean>()) {
    FormattedNumber formatted = number_format::format_text(*code, array_element_text(value_to_array_element(value), false));
    if (formatted.error) return invalid_format(cell);
    return CalcValue::string(std::move(formatted.text));
  }
  if (value.is<CalcValue::Lambda>()) return CalcValue::error(ErrorKind::VALUE, "Expecting a value", cell);
  const auto* number = value.get_if<CalcValue::Number>();
  // A value that reaches this point without being a number, such as an empty cell, is formatted as
  // 0.
  FormattedNumber formatted = format_for_text(*code, number ? number->value : 0.0, locale);
  if (formatted.error) return invalid_format(cell);
  return CalcValue::string(std::move(formatted.text));
}

namespace {

// Reads unsigned digits alone; a sign, a space or an empty piece gives no result. At most 15
// digits are accepted, which cannot overflow the integer and which a double holds exactly.
std::optional<std::uint64_t> whole_digits(std::string_view digits) {
  if (digits.empty() || digits.size() > 15) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// A mixed fraction, "1 1/2" or "-3 3/4": a whole number, spaces, then numerator/denominator.
// ("1/2" alone is a date, as a cell reads it.)
std::optional<double> mixed_fraction(std::string_view text) {
  // The sign is taken off first and applied to the whole sum, so "-3 3/4" is -(3 + 0.75) = -3.75
  // and not -3 + 0.75.
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  // Several spaces may stand before the numerator. In "1 1/2" the space is at 1, the fraction
  // starts at 2 and the slash is at 3, so the pieces are "1", "1" and "2", giving 1.5.
  const std::size_t fraction_start = text.find_first_not_of(' ', space);
  const std::size_t slash = text.find('/', space);
  if (fraction_start == std::string_view::npos || slash == std::string_view::npos) return std::nullopt;
  const std::optional<std::uint64_t> whole = whole_digits(text.substr(0, space));
  const std::optional<std::uint64_t> numerator = whole_digits(text.substr(fraction_start, slash - fraction_start));
  const std::optional<std::uint64_t> denominator = whole_digits(text.substr(slash + 1));
  // This also refuses "1 /2", whose numerator is empty, and a zero denominator before it is
  // divided by.
  if (!whole || !numerator || !denominator || *denominator == 0) return std::nullopt;
  const double value = static_cast<double>(*whole) + static_cast<double>(*numerator) / static_cast<double>(*denominator);
  return negative ? -value : value;
}

// A text VALUE reads: a number with separators and currency, a mixed fraction, a time or a date
// as a cell reads them; a number in parentheses is negative ("(5)" is -5).
std::optional<double> value_text_number(const Locale& locale, std::string_view text, bool in_parentheses = false) {
  const std::string_view trimmed = utf8::trim(text);
  // The flag lets one pair of parentheses be removed: the inner call does not strip another pair,
  // so "((5))" is not unwrapped twice. The size test leaves "()" to the readers below.
  if (!in_parentheses && trimmed.size() > 2 && trimmed.front() == '(' && trimmed.back() == ')') {
    const std::string_view inside = utf8::trim(trimmed.substr(1, trimmed.size() - 2));
    // The parentheses already stand for the minus sign, so a second sign inside, as in "(-5)", is
    // refused.
    if (inside.empty() || inside.front() == '-' || inside.front() == '+') return std::nullopt;
    const std::optional<double> read = value_text_number(locale, inside, true);
    if (read) return -*read;
    return std::nullopt;
  }
  // The readers are tried from the plainest form to the broadest, and the first finite result is
  // used.
  Result<number_format::SeparatedNumber> read =
      number_format::parse_number_with_separators(std::string(trimmed), {"$", "\xE2\x82\xAC"}, locale);
  if (read && std::isfinite(read->value)) return read->value;
  if (const std::optional<double> fraction = mixed_fraction(trimmed)) return fraction;
  // A time of day ("12:00") or a date the locale writes is read as the cell would read it.
  if (std::optional<double> other = number_format::parse_formatted_number(locale, std::string(trimmed));
      other && std::isfinite(*other))
    return other;
  return std::nullopt;
}

}  // namespace

// A text goes through value_text_number, a number or an error is returned as it came, and an empty
// argument counts as 0. Booleans are refused rather than read as 1 or 0.
CalcValue fn_value(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  CalcValue value = evaluate(model, arguments[0], cell);
  if (const auto* string = value.get_if<CalcValue::String>()) {
    if (const std::optional<double> read = value_text_number(locale_of(model), string->text))
      return CalcValue::number(*read);
    return CalcValue::error(ErrorKind::VALUE, "Invalid number", cell);
  }
  if (value.is<CalcValue::Number>() || value.is<CalcValue::Error>()) return value;
  if (value.is<CalcValue::EmptyCell>() || value.is<CalcValue::EmptyArg>()) return CalcValue::number(0);
  if (value.is<CalcValue::Boolean>() || value.is<CalcValue::Range>())
    return CalcValue::error(ErrorKind::VALUE, "Invalid number", cell);
  return CalcValue::error(ErrorKind::NIMPL, "Arrays not supported yet", cell);
}

namespace {

// The first character of a separator argument (NUMBERVALUE uses only that one), or "".
std::string first_character(const std::string& text) {
  if (text.empty()) return text;
  const std::size_t length = utf8::sequence_length(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  // A malformed sequence has length 0; one byte is taken then, so that a non-empty argument still
  // yields a non-empty separator.
  return text.substr(0, length == 0 ? 1 : length);
}

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

// The text is cleaned in stages that depend on their order: spaces are removed, then trailing
// percent signs, then separators. What is left is plain decimal text with "." as its point,
// whatever separators were given.
CalcValue fn_numbervalue(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  Arg<std::string> text = string_argument(model, arguments[0], cell);
  if (!text) return text.error();
  std::string decimal = ".", group = ",";
  if (arguments.size() > 1) {
    Arg<std::string> d = string_argument(model, arguments[1], cell);
    if (!d) return d.error();
    decimal = first_character(*d);
  }
  if (arguments.size() > 2) {
    Arg<std::string> g = string_argument(model, arguments[2], cell);
    if (!g) return g.error();
    group = first_character(*g);
  }
  // The two separators must differ for a character to have one meaning. An empty group separator
  // is accepted and means that nothing is dropped; an empty decimal separator is not.
  if (decimal.empty() || decimal == group) return CalcValue::error(ErrorKind::VALUE, "Invalid separators", cell);
  // Spaces are ignored wherever they stand, unless a space is a separator; an empty text is 0.
  std::string t;
  t.reserve(text->size());
  for (const char c : *text)
    if (!is_ascii_space(c) || decimal == std::string(1, c) || group == std::string(1, c)) t.push_back(c);
  int percents = 0;
  // Percent signs at the end are counted and each divides by 100 below, so "5%%" gives 0.0005.
  // Spaces are already gone unless they are a separator, so "5 %" normally works as well.
  while (!t.empty() && t.back() == '%') {
    t.pop_back();
    ++percents;
  }
  // Reached by a text of spaces or percent signs alone as well as by an empty one.
  if (t.empty()) return CalcValue::number(0);
  // Group separators before the decimal separator are dropped; one after it is refused.
  std::string plain;
  plain.reserve(t.size());
  bool after_decimal = false;
  // With "," as decimal and "." as group, "1.234,5" becomes "1234.5". The index advances by the
  // separator's byte length because a separator may be a multi-byte character.
  for (std::size_t i = 0; i < t.size();) {
    // Without the check for an empty group, compare would match zero bytes here and the index
    // would not advance, so the loop would not end.
    if (!group.empty() && t.compare(i, group.size(), group) == 0) {
      if (after_decimal) return CalcValue::error(ErrorKind::VALUE, "Group separator after the decimal separator", cell);
      i += group.size();
    } else if (t.compare(i, decimal.size(), decimal) == 0) {
      if (after_decimal) return CalcValue::error(ErrorKind::VALUE, "Multiple decimal separators", cell);
      after_decimal = true;
      plain.push_back('.');
      i += decimal.size();
    } else {
      plain.push_back(t[i++]);
    }
  }
  std::optional<double> read = number_text::parse_decimal(plain);
  if (!read || !std::isfinite(*read)) return CalcValue::error(ErrorKind::VALUE, "Cannot parse number", cell);
  double x = *read;
  for (int i = 0; i < percents; ++i) x /= 100;
  return CalcValue::number(x);
}

namespace {

// The optional format argument of VALUETOTEXT and ARRAYTOTEXT: 0 concise (the default), 1 strict.
Arg<bool> strict_format_argument(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  // An argument left out and one left blank between commas both mean concise.
  if (arguments.size() < 2 || arguments[1].kind() == NodeKind::EmptyArgument) return false;
  Arg<double> format = number_argument(model, arguments[1], cell);
  if (!format) return format.error();
  // Floored before the comparison, so 1.9 means strict, while -0.5 becomes -1 and is refused. NaN
  // counts as 0.
  const double f = std::isnan(*format) ? 0 : std::floor(*format);
  if (f != 0 && f != 1) return CalcValue::error(ErrorKind::VALUE, "format must be 0 or 1", cell);
  return f == 1;
}

}  // namespace

// The format is read before the value, so a bad format is reported even when the value is an error
// itself.
CalcValue fn_valuetotext(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  const Arg<bool> strict = strict_format_argument(model, arguments, cell);
  if (!strict) return strict.error();
  CalcValue value = evaluate(model, arguments[0], cell);
  // An error in the value does not spread; its code is returned as a text.
  if (const auto* error = value.get_if<CalcValue::Error>()) return CalcValue::string(error_code_text(error->kind));
  // The strict format quotes a text, so that the result reads back as that text.
  if (*strict && value.is<CalcValue::String>())
    return CalcValue::string(array_element_text(value_to_array_element(value), true));
  Arg<std::string> text = value_to_text(model, std::move(value), cell);
  // A value that cannot be converted to a text gives an empty text instead of passing the failure
  // on.
  if (!text) return CalcValue::string(std::string());
  return CalcValue::string(std::move(*text));
}

CalcValue fn_arraytotext(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  const Arg<bool> strict_read = strict_format_argument(model, arguments, cell);
  if (!strict_read) return strict_read.error();
  const bool strict = *strict_read;
  CalcValue value = evaluate(model, arguments[0], cell);
  // An argument that is an error as a whole is returned as that error, whereas an error element
  // inside an array is written out as its code.
  if (value.is<CalcValue::Error>()) return value;
  if (value.is<CalcValue::EmptyCell>() || value.is<CalcValue::EmptyArg>()) return CalcValue::string(std::string());
  if (value.is<CalcValue::Lambda>()) return CalcValue::error(ErrorKind::VALUE, "Lambda not supported", cell);
  if (const auto* range = value.get_if<CalcValue::Range>()) {
    if (range->left.sheet != range->right.sheet)
      return CalcValue::error(ErrorKind::ERROR, "3D ranges are not allowed", cell);
    value = range_array(model, range->left, range->right, cell);
    if (value.is<CalcValue::Error>()) return value;
  }
  const auto* array = value.get_if<CalcValue::Array>();
  // A single value takes the same element writer as the array cells, so numbers and quotes look
  // alike in both cases.
  if (!array) return CalcValue::string(array_element_text(value_to_array_element(value), strict));
  std::string out;
  std::size_t characters = 0;
  auto append = [&](std::string_view piece) {
    // The limit applies to characters, not bytes, so the count is kept apart from the size of out;
    // pieces must go through this helper to be counted.
    characters += character_count(piece);
    out.append(piece);
  };
  if (strict) append("{");
  for (std::size_t r = 0; r < array->rows.size(); ++r) {
    // For the rows 1, a and TRUE, 2 the strict text is {1,"a";TRUE,2} and the concise text is 1,
    // a, TRUE, 2. Rows can be told apart in the strict form but not in the concise one.
    if (r > 0) append(strict ? ";" : ", ");
    for (std::size_t c = 0; c < array->rows[r].size(); ++c) {
      if (c > 0) append(strict ? "," : ", ");
      append(array_element_text(array->rows[r][c], strict));
      // Tested after each element so that a large array stops early instead of building its whole
      // text first.
      if (characters > kMaxTextCharacters) return text_too_long(cell);
    }
  }
  if (strict) append("}");
  // Tested once more because the closing brace may be the character that passes the limit; exactly
  // 32767 characters are still accepted.
  if (characters > kMaxTextCharacters) return text_too_long(cell);
  return CalcValue::string(std::move(out));
}

}  // namespace vantrel::functions
