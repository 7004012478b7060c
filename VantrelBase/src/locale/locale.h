#pragma once
// The engine's fixed table of six locales ("en", "en-GB", "es", "fr", "de", "it").
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vantrel {

struct PatternSet {
  std::string full;
  std::string long_;
  std::string medium;
  std::string short_;
};

struct Locale {
  std::string name;  // the table key, e.g. "en-GB"
  // dates
  std::array<std::string, 7> day_names;        // Sunday first
  std::array<std::string, 7> day_names_short;
  std::array<std::string, 12> month_names;     // January first
  std::array<std::string, 12> month_names_short;
  std::array<std::string, 12> month_letters;
  PatternSet date_formats;       // number-format codes
  PatternSet time_formats;       // CLDR pattern notation
  PatternSet date_time_formats;  // "{1}" date, "{0}" time
  // numbers
  std::string decimal_separator;
  std::string group_separator;
  std::string list_separator;
  std::string percent_sign;
  std::string plus_sign;
  std::string minus_sign;
  std::string approximately_sign;
  std::string exponent_sign;
  std::string superscript_exponent_sign;
  std::string per_mille_sign;
  std::string infinity_sign;
  std::string nan_text;
  std::string time_separator;
  std::string decimal_pattern;
  std::string currency_pattern;
  std::optional<std::string> currency_pattern_alpha;
  std::string currency_pattern_no_symbol;
  std::string accounting_pattern;
  std::optional<std::string> accounting_pattern_alpha;
  std::string accounting_pattern_no_symbol;
  // currency
  std::string currency_code;
  std::string currency_symbol;
};

namespace locale {
// The record of that name (compared byte for byte), or "Invalid locale: '<name>'".
// The table is decoded once per process; references stay valid for the life of the process.
Result<const Locale*> get_locale(std::string_view name);
// The "en" record.
const Locale& default_locale();

// The number format of a typed currency amount: currency_pattern with "¤" replaced by the
// currency symbol and every no-break space by a plain one ("#,##0.00 €" in "es").
std::string typed_currency_format(const Locale& locale);
// The number format of a date result (DATE, TODAY): the short date pattern.
std::string date_result_format(const Locale& locale);
// The number format of a date-and-time result (NOW): the short date-time join of the short date
// (two-digit years widened to four) and the short time (its "a" as "AM/PM"), narrow no-break
// spaces made plain ("m/d/yyyy, h:mm AM/PM" in "en").
std::string date_time_result_format(const Locale& locale);
}  // namespace locale

}  // namespace vantrel
