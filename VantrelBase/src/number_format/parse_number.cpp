#include "number_format/parse_number.h"

#include <unicode/uchar.h>

#include <cmath>

#include "formatter/dates.h"
#include "formatter/lexer.h"
#include "formatter/text_scan.h"
#include "common/number_text.h"

namespace vantrel {

std::optional<double> parse_finite_f64(std::string_view text) {
  auto value = number_text::parse_decimal(text);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

bool chars_all_numeric(std::string_view text) {
  for (char32_t c : utf8_code_points(text)) {
    if (c >= '0' && c <= '9') continue;
    const auto type = u_charType(static_cast<UChar32>(c));
    if (type != U_DECIMAL_DIGIT_NUMBER && type != U_LETTER_NUMBER && type != U_OTHER_NUMBER) return false;
  }
  return true;
}

namespace number_format {
namespace {

bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }

char32_t first_char(const std::string& text, char32_t fallback) {
  if (text.empty()) return fallback;
  return utf8_code_points(text).front();
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}
bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A whole number written with ASCII digits only.
std::optional<std::int64_t> unsigned_decimal(std::string_view text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  std::int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

std::size_t char_count(std::string_view text) { return utf8_code_points(text).size(); }

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return parts;
}

}  // namespace

std::vector<std::string> currency_symbols_for(const Locale& locale) {
  std::vector<std::string> symbols = {"$", "€"};
  if (!locale.currency_symbol.empty() && locale.currency_symbol != "$" && locale.currency_symbol != "€") {
    symbols.push_back(locale.currency_symbol);
  }
  return symbols;
}

Result<NumberReading> parse_text_to_number(std::string_view text, char32_t decimal_separator,
                                           char32_t group_separator) {
  const Failure cannot = Failure{"Cannot parse number"};
  const std::vector<char32_t> chars = utf8_code_points(text);
  if (chars.empty()) return cannot;
  std::size_t i = 0;
  double sign = 1;
  if (chars[0] == '-' || chars[0] == '+') {
    sign = chars[0] == '-' ? -1 : 1;
    ++i;
  }
  if (i >= chars.size() || chars[i] == group_separator) return cannot;

  std::string collected;
  std::vector<std::size_t> groups;
  std::size_t digits = 0;
  for (; i < chars.size(); ++i) {
    if (is_digit(chars[i])) {
      collected.push_back(static_cast<char>(chars[i]));
      ++digits;
    } else if (chars[i] == group_separator) {
      groups.push_back(digits);
    } else {
      break;
    }
  }
  // Groups of three up to the decimal separator; only the leftmost group may be shorter. A
  // separator with no digits after it ("1,") or two in a row ("1,,234") is not a grouping.
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const std::size_t after = digits - groups[g];
    if (after == 0 || after % 3 != 0) return cannot;
    if (g > 0 && groups[g] == groups[g - 1]) return cannot;
  }

  NumberReading reading;
  if (i < chars.size() && chars[i] == decimal_separator) {
    collected.push_back('.');
    reading.decimal_mark = static_cast<std::uint32_t>(decimal_separator);
    for (++i; i < chars.size() && is_digit(chars[i]); ++i) collected.push_back(static_cast<char>(chars[i]));
  }
  if (i + 1 < chars.size() && (chars[i] == 'e' || chars[i] == 'E') &&
      (chars[i + 1] == '+' || chars[i + 1] == '-' || is_digit(chars[i + 1]))) {
    collected.push_back('e');
    collected.push_back(static_cast<char>(chars[i + 1]));
    for (i += 2; i < chars.size() && is_digit(chars[i]); ++i) collected.push_back(static_cast<char>(chars[i]));
    reading.scientific = 1;
  }
  if (i != chars.size()) return fail("Could not parse number");
  const auto value = parse_finite_f64(collected);
  if (!value) return fail("Failed to parse to double");
  reading.value = sign * *value;
  reading.grouped = groups.empty() ? 0 : 1;
  return reading;
}

Result<DateReading> parse_text_to_date(std::string_view text, const Locale& locale) {
  const Failure not_date = Failure{"Not a valid date"};
  char separator = 0;
  for (char c : {'/', '-', '.'}) {
    if (text.find(c) != std::string_view::npos) {
      separator = c;
      break;
    }
  }
  if (separator == 0) return not_date;
  const std::vector<std::string_view> parts = split(text, separator);
  if (parts.size() != 3) return not_date;

  std::string_view day_text, month_text, year_text;
  const bool year_first = char_count(parts[0]) == 4;
  bool day_before_month = true;
  if (year_first) {
    year_text = parts[0];
    month_text = parts[1];
    day_text = parts[2];
    if (!chars_all_numeric(month_text) || !chars_all_numeric(day_text)) return not_date;
  } else if (!locale.date_formats.short_.empty() && locale.date_formats.short_[0] == 'd') {
    day_text = parts[0];
    month_text = parts[1];
    year_text = parts[2];
  } else {
    month_text = parts[0];
    day_text = parts[1];
    year_text = parts[2];
    day_before_month = false;
  }

  const std::size_t day_chars = char_count(day_text);
  const auto day = day_chars >= 3 ? std::nullopt : unsigned_decimal(day_text);
  if (!day) return fail("Not a valid day");
  const std::string day_format = day_chars == 2 ? "dd" : "d";

  std::int64_t month = 0;
  std::string month_format;
  const std::size_t month_chars = char_count(month_text);
  if (month_chars <= 2) {
    const auto m = unsigned_decimal(month_text);
    if (!m) return fail("Not a valid month");
    month = *m;
    month_format = month_chars == 2 ? "mm" : "m";
  } else {
    for (std::size_t k = 0; k < 12 && month == 0; ++k) {
      if (month_text == locale.month_names_short[k]) {
        month = static_cast<std::int64_t>(k) + 1;
        month_format = "mmm";
      }
    }
    for (std::size_t k = 0; k < 12 && month == 0; ++k) {
      if (month_text == locale.month_names[k]) {
        month = static_cast<std::int64_t>(k) + 1;
        month_format = "mmmm";
      }
    }
    if (month == 0) return fail("Not a valid month");
  }

  const std::size_t year_chars = char_count(year_text);
  const auto year_value = (year_chars == 2 || year_chars == 4) ? unsigned_decimal(year_text) : std::nullopt;
  if (!year_value) return fail("Not a valid year");
  std::int64_t year = *year_value;
  std::string year_format = "yyyy";
  if (year < 30) {
    year += 2000;
    year_format = "yy";
  } else if (year < 100) {
    year += 1900;
    year_format = "yy";
  }

  const auto serial = dates::ymd_to_serial(*day, month, year);
  // A date the workbook's date system cannot hold would be stored as a serial that no date
  // format can show.
  if (!serial || *serial < dates::first_serial() || *serial > dates::last_serial()) return not_date;

  const std::string sep(1, separator);
  DateReading reading;
  reading.serial = static_cast<std::int32_t>(*serial);
  if (year_first) {
    reading.format = "yyyy" + sep + month_format + sep + day_format;
  } else if (day_before_month) {
    reading.format = day_format + sep + month_format + sep + year_format;
  } else {
    reading.format = month_format + sep + day_format + sep + year_format;
  }
  return reading;
}

Result<SeparatedNumber> parse_number_with_separators(std::string_view text,
                                                      const std::vector<std::string>& currency_symbols,
                                                      const Locale& locale) {
  const std::string_view t = text_scan::trim(text);
  const char32_t decimal = first_char(locale.decimal_separator, '.');
  const char32_t group = first_char(locale.group_separator, ',');

  if (ends_with(t, "%")) {
    auto read = parse_text_to_number(text_scan::trim(t.substr(0, t.size() - 1)), decimal, group);
    if (!read) return std::move(read).error();
    SeparatedNumber r;
    r.value = read->value / 100;
    r.format = read->scientific ? "0.00E+00" : read->decimal_mark ? "#,##0.00%" : "#,##0%";
    return r;
  }

  for (const std::string& c : currency_symbols) {
    if (c.empty()) continue;
    const std::string negative_prefix = "-" + c;
    std::string_view rest;
    double sign = 1;
    bool symbol_first = true;
    if (starts_with(t, negative_prefix)) {
      rest = t.substr(negative_prefix.size());
      sign = -1;
    } else if (starts_with(t, c)) {
      rest = t.substr(c.size());
    } else if (ends_with(t, c)) {
      rest = t.substr(0, t.size() - c.size());
      symbol_first = false;
    } else {
      continue;
    }
    auto read = parse_text_to_number(text_scan::trim(rest), decimal, group);
    if (!read) return std::move(read).error();
    SeparatedNumber r;
    r.value = sign * read->value;
    const std::string amount = read->decimal_mark ? "#,##0.00" : "#,##0";
    if (read->scientific) r.format = "0.00E+00";
    else r.format = symbol_first ? c + amount : amount + c;
    return r;
  }

  if (auto date = parse_text_to_date(text, locale)) {
    SeparatedNumber r;
    r.value = date->serial;
    r.format = std::move(date->format);
    return r;
  }

  auto read = parse_text_to_number(t, decimal, group);
  if (!read) return std::move(read).error();
  SeparatedNumber r;
  r.value = read->value;
  if (read->scientific) r.format = "0.00E+00";
  else if (read->grouped) r.format = read->decimal_mark ? "#,##0.00" : "#,##0";
  return r;
}

std::optional<double> parse_formatted_number(const Locale& locale, std::string_view text) {
  const std::string_view t = text_scan::trim(text);
  if (auto v = parse_finite_f64(t)) return v;
  if (auto r = parse_number_with_separators(t, currency_symbols_for(locale), locale)) return r->value;
  return dates::parse_date_time_text(text);
}

}  // namespace number_format
}  // namespace vantrel
