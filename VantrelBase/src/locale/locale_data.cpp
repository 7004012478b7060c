#include "locale/locale_data.h"

namespace vantrel::locale_data {
namespace {

constexpr const char* kNnbsp = "\u202F";

Locale english() {
  Locale l;
  l.name = "en";
  l.day_names = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  l.day_names_short = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  l.month_names = {"January", "February", "March",     "April",   "May",      "June",
                   "July",    "August",   "September", "October", "November", "December"};
  l.month_names_short = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  l.month_letters = {"J", "F", "M", "A", "M", "J", "J", "A", "S", "O", "N", "D"};
  l.date_formats = {"dddd, mmmm d, yyyy", "mmmm d, yyyy", "mmm d, yyyy", "m/d/yy"};
  l.time_formats = {std::string("h:mm:ss") + kNnbsp + "a zzzz", std::string("h:mm:ss") + kNnbsp + "a z",
                    std::string("h:mm:ss") + kNnbsp + "a", std::string("h:mm") + kNnbsp + "a"};
  l.date_time_formats = {"{1}, {0}", "{1}, {0}", "{1}, {0}", "{1}, {0}"};
  l.decimal_separator = ".";
  l.group_separator = ",";
  l.list_separator = ";";
  l.percent_sign = "%";
  l.plus_sign = "+";
  l.minus_sign = "-";
  l.approximately_sign = "~";
  l.exponent_sign = "E";
  l.superscript_exponent_sign = "×";
  l.per_mille_sign = "‰";
  l.infinity_sign = "∞";
  l.nan_text = "NaN";
  l.time_separator = ":";
  l.decimal_pattern = "#,##0.###";
  l.currency_pattern = "¤#,##0.00";
  l.currency_pattern_alpha = "¤\u00A0#,##0.00";
  l.currency_pattern_no_symbol = "#,##0.00";
  l.accounting_pattern = "¤#,##0.00;(¤#,##0.00)";
  l.accounting_pattern_alpha = "¤\u00A0#,##0.00;(¤\u00A0#,##0.00)";
  l.accounting_pattern_no_symbol = "#,##0.00;(#,##0.00)";
  l.currency_code = "USD";
  l.currency_symbol = "$";
  return l;
}

}  // namespace

std::vector<Locale> decode_all() {
  std::vector<Locale> records;
  records.push_back(english());
  return records;
}

}  // namespace vantrel::locale_data
