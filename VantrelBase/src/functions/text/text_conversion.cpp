// Worksheet functions between numbers or values and texts: TEXT, FIXED, DOLLAR, VALUE,
// NUMBERVALUE, VALUETOTEXT and ARRAYTOTEXT.
#include <algorithm>
#include <cmath>

#include "formatter/format.h"
#include "functions/text/text_common.h"
#include "functions/context.h"
#include "number_format/parse_number.h"
#include "common/number_text.h"

namespace vantrel::functions {
namespace {

using namespace text_support;

CalcValue invalid_format(CellReferenceIndex cell) {
  return CalcValue::error(ErrorKind::VALUE, "Invalid format code", cell);
}

// Digits with "," between groups of three, counted from the right.
std::string grouped(const std::string& digits) {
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
    const double scale = std::pow(10.0, -static_cast<double>(decimals));
    if (!std::isfinite(scale)) return "0";
    return integer_text(round_half_away(magnitude / scale) * scale);
  }
  const double scale = std::pow(10.0, static_cast<double>(decimals));
  double rounded = magnitude;
  if (std::isfinite(magnitude * scale)) rounded = round_half_away(magnitude * scale) / scale;
  const double whole = std::floor(rounded);
  std::string text = integer_text(whole);
  if (decimals == 0) return text;
  std::string fraction;
  if (decimals <= 17) {
    fraction = number_text::fixed(round_half_away((rounded - whole) * scale), 0);
    if (fraction.size() < static_cast<std::size_t>(decimals))
      fraction.insert(0, static_cast<std::size_t>(decimals) - fraction.size(), '0');
  } else {
    // More places than a double carries: the exact digits of the value.
    const std::string all = number_text::fixed(rounded - whole, decimals);
    fraction = all.substr(all.find('.') + 1);
  }
  return text + "." + fraction;
}

CalcValue fixed_or_dollar(Model& model, const NodeList& arguments, CellReferenceIndex cell, bool dollar) {
  Arg<double> number = number_argument(model, arguments[0], cell);
  if (!number) return number.error();
  std::int32_t decimals = 2;
  if (arguments.size() > 1) {
    Arg<double> d = number_argument(model, arguments[1], cell);
    if (!d) return d.error();
    const double f = std::floor(*d);
    decimals = std::isnan(f) ? 0 : f >= 2147483647.0 ? 2147483647 : f <= -2147483648.0 ? -2147483647 - 1
                                                                                          : static_cast<std::int32_t>(f);
  }
  bool grouping = true;
  if (!dollar && arguments.size() > 2) {
    Arg<bool> no_commas = boolean_argument(model, arguments[2], cell);
    if (!no_commas) return no_commas.error();
    grouping = !*no_commas;
  }
  // A number has at most 309 integer digits; more places than a cell can show are refused.
  if (decimals > 127) return CalcValue::error(ErrorKind::VALUE, "", cell);
  if (!std::isfinite(*number)) return CalcValue::error(ErrorKind::NUM, "", cell);
  const std::string text = fixed_text(std::fabs(*number), decimals, grouping);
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
      if (std::isfinite(x) && x == std::floor(x) && std::fabs(x) < 1e15) return number_text::fixed(x == 0 ? 0.0 : x, 0);
      return number_text::shortest_plain(x);
    }
    case 2: {
      const std::string& text = std::get<std::string>(element.data);
      if (!strict) return text;
      std::string out = "\"";
      for (char c : text) {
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
        if (!element.is_number() && !element.is_empty()) continue;
        const double x = element.is_number() ? std::get<double>(element.data) : 0.0;
        FormattedNumber formatted = format_for_text(*code, x, locale);
        element = formatted.error ? ArrayElement::error(ErrorKind::VALUE) : ArrayElement::string(std::move(formatted.text));
      }
    }
    return value;
  }
  if (value.is<CalcValue::String>() || value.is<CalcValue::Boolean>()) return value;
  if (value.is<CalcValue::Lambda>()) return CalcValue::error(ErrorKind::VALUE, "Expecting a value", cell);
  const auto* number = value.get_if<CalcValue::Number>();
  FormattedNumber formatted = format_for_text(*code, number ? number->value : 0.0, locale);
  if (formatted.error) return invalid_format(cell);
  return CalcValue::string(std::move(formatted.text));
}

CalcValue fn_value(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  CalcValue value = evaluate(model, arguments[0], cell);
  if (const auto* string = value.get_if<CalcValue::String>()) {
    Result<number_format::SeparatedNumber> read =
        number_format::parse_number_with_separators(string->text, {"$", "\xE2\x82\xAC"}, locale_of(model));
    if (read && std::isfinite(read->value)) return CalcValue::number(read->value);
    // A time of day ("12:00") or a date the locale writes is read as the cell would read it.
    if (std::optional<double> other = number_format::parse_formatted_number(locale_of(model), string->text);
        other && std::isfinite(*other))
      return CalcValue::number(*other);
    return CalcValue::error(ErrorKind::VALUE, "Invalid number", cell);
  }
  if (value.is<CalcValue::Number>() || value.is<CalcValue::Error>()) return value;
  if (value.is<CalcValue::EmptyCell>() || value.is<CalcValue::EmptyArg>()) return CalcValue::number(0);
  if (value.is<CalcValue::Boolean>() || value.is<CalcValue::Range>())
    return CalcValue::error(ErrorKind::VALUE, "Invalid number", cell);
  return CalcValue::error(ErrorKind::NIMPL, "Arrays not supported yet", cell);
}

CalcValue fn_numbervalue(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  Arg<std::string> text = string_argument(model, arguments[0], cell);
  if (!text) return text.error();
  std::string decimal = ".", group = ",";
  if (arguments.size() > 1) {
    Arg<std::string> d = string_argument(model, arguments[1], cell);
    if (!d) return d.error();
    decimal = std::move(*d);
  }
  if (arguments.size() > 2) {
    Arg<std::string> g = string_argument(model, arguments[2], cell);
    if (!g) return g.error();
    group = std::move(*g);
  }
  if (decimal.empty() || decimal == group) return CalcValue::error(ErrorKind::VALUE, "Invalid separators", cell);
  std::string t = std::move(*text);
  int percents = 0;
  while (!t.empty() && t.back() == '%') {
    t.pop_back();
    ++percents;
  }
  if (t.find_first_not_of(" \t\n\r\f\v") == std::string::npos)
    return CalcValue::error(ErrorKind::VALUE, "Empty string", cell);
  std::string plain;
  plain.reserve(t.size());
  for (std::size_t i = 0; i < t.size();) {
    if (!group.empty() && t.compare(i, group.size(), group) == 0) {
      i += group.size();
    } else if (t.compare(i, decimal.size(), decimal) == 0) {
      plain.push_back('.');
      i += decimal.size();
    } else {
      plain.push_back(t[i++]);
    }
  }
  if (std::count(plain.begin(), plain.end(), '.') >= 2)
    return CalcValue::error(ErrorKind::VALUE, "Multiple decimal separators", cell);
  std::optional<double> read = number_text::parse_decimal(plain);
  if (!read || !std::isfinite(*read)) return CalcValue::error(ErrorKind::VALUE, "Cannot parse number", cell);
  double x = *read;
  for (int i = 0; i < percents; ++i) x /= 100;
  return CalcValue::number(x);
}

CalcValue fn_valuetotext(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  CalcValue value = evaluate(model, arguments[0], cell);
  if (const auto* error = value.get_if<CalcValue::Error>()) return CalcValue::string(error_code_text(error->kind));
  Arg<std::string> text = value_to_text(model, std::move(value), cell);
  if (!text) return CalcValue::string(std::string());
  return CalcValue::string(std::move(*text));
}

CalcValue fn_arraytotext(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  bool strict = false;
  if (arguments.size() > 1) {
    Arg<double> format = number_argument(model, arguments[1], cell);
    if (!format) return format.error();
    const double f = std::isnan(*format) ? 0 : std::floor(*format);
    if (f != 0 && f != 1) return CalcValue::error(ErrorKind::VALUE, "format must be 0 or 1", cell);
    strict = f == 1;
  }
  CalcValue value = evaluate(model, arguments[0], cell);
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
  if (!array) return CalcValue::string(array_element_text(value_to_array_element(value), strict));
  std::string out;
  std::size_t characters = 0;
  auto append = [&](std::string_view piece) {
    characters += character_count(piece);
    out.append(piece);
  };
  if (strict) append("{");
  for (std::size_t r = 0; r < array->rows.size(); ++r) {
    if (r > 0) append(strict ? ";" : ", ");
    for (std::size_t c = 0; c < array->rows[r].size(); ++c) {
      if (c > 0) append(strict ? "," : ", ");
      append(array_element_text(array->rows[r][c], strict));
      if (characters > kMaxTextCharacters) return text_too_long(cell);
    }
  }
  if (strict) append("}");
  if (characters > kMaxTextCharacters) return text_too_long(cell);
  return CalcValue::string(std::move(out));
}

}  // namespace vantrel::functions
