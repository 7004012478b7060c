/*
 * Looks up locale records by name in a table filled on the first lookup, and turns a record's
 * stored patterns into the number formats of typed currency amounts, dates and date-times. Every
 * lookup goes through table(), so whichever caller comes first pays for the decoding. The format
 * functions edit copies of the record's strings, since the records themselves are shared.
 */
#include "locale/locale.h"

#include <mutex>
#include <unordered_map>

#include "locale/locale_data.h"

namespace vantrel::locale {
namespace {

const std::unordered_map<std::string, Locale>& table() {
  static std::once_flag once;
  static std::unordered_map<std::string, Locale>* instance = nullptr;
  std::call_once(once, [] {
    auto* t = new std::unordered_map<std::string, Locale>();
    for (Locale& record : locale_data::decode_all()) {
      // Copied, not moved out: the record goes into the table whole and must keep its own name.
      std::string name = record.name;
      t->emplace(std::move(name), std::move(record));
    }
    instance = t;
  });
  return *instance;
}

}  // namespace

Result<const Locale*> get_locale(std::string_view name) {
  const auto& t = table();
  auto it = t.find(std::string(name));
  if (it == t.end()) return fail("Invalid locale: '" + std::string(name) + "'");
  return &it->second;
}

const Locale& default_locale() {
  auto result = get_locale("en");
  if (!result) engine_stop("Failed parsing locale");
  return **result;
}

namespace {

// Builds a new text rather than replacing in place.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  // The search resumes behind the match in the old text, so `to` may contain `from`, as when "yy"
  // becomes "yyyy". `from` must not be empty, or `start` would stop advancing.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
    out.append(text, start, at - start);
    out.append(to);
    start = at + from.size();
  }
  out.append(text, start, std::string::npos);
  text = std::move(out);
}

constexpr std::string_view kNbsp = "\u00A0";
constexpr std::string_view kNnbsp = "\u202F";

std::string trim_spaces(std::string text) {
  auto is_space = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && is_space(text.back())) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && is_space(text[start])) ++start;
  return text.substr(start);
}

}  // namespace

std::string typed_currency_format(const Locale& locale) {
  std::string format = locale.currency_pattern;
  replace_all(format, "¤", locale.currency_symbol);
  replace_all(format, kNbsp, " ");
  return format;
}

std::string date_result_format(const Locale& locale) { return locale.date_formats.short_; }

std::string date_time_result_format(const Locale& locale) {
  std::string date = locale.date_formats.short_;
  // "yyyy" holds "yy" twice and would grow to eight letters, so only two-digit years are widened:
  // "dd.mm.yy" becomes "dd.mm.yyyy".
  if (date.find("yyyy") == std::string::npos) {
    replace_all(date, "yy", "yyyy");
  }
  std::string time = locale.time_formats.short_;
  replace_all(time, "a", "AM/PM");
  time = trim_spaces(time);
  std::string format = locale.date_time_formats.short_;
  replace_all(format, "{1}", date);
  replace_all(format, "{0}", time);
  // trim_spaces knows only blanks and tabs, so the narrow space before "AM/PM" is still here.
  replace_all(format, kNnbsp, " ");
  return format;
}

}  // namespace vantrel::locale
