#include "formatting/EntryLocale.h"

#include <unicode/datefmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "common/local_calendar.h"
#include "common/utf8.h"

namespace tarnell {

namespace {

std::string entryLocaleUtf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// An ICU date pattern ("M/d/yy", "dd.MM.yy") as a number-format code with a four-digit year
// ("m/d/yyyy", "dd.mm.yyyy"): typed back, the year cannot be read as another century.
std::string entryLocaleDateCode(const std::string& pattern) {
  std::string code;
  bool quoted = false;
  bool yearWritten = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\'') {
      quoted = !quoted;
      continue;
    }
    if (quoted) {
      code += c;
      continue;
    }
    std::size_t run = 1;
    while (i + run < pattern.size() && pattern[i + run] == c) ++run;
    if (c == 'y') {
      if (!yearWritten) code += "yyyy";
      yearWritten = true;
    } else if (c == 'M' || c == 'L') {
      code += run >= 2 ? "mm" : "m";
    } else if (c == 'd') {
      code += run >= 2 ? "dd" : "d";
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      // Other fields (eras, weekdays) do not belong in a short date typed back.
    } else {
      code.append(pattern, i, run);
    }
    i += run - 1;
  }
  return code;
}

EntryLocale loadEntryLocale(const std::string& identifier) {
  EntryLocale locale;
  locale.names = loadFormatLocale(identifier.c_str());
  const icu::Locale icuLocale((identifier + "@numbers=latn").c_str());
  UErrorCode status = U_ZERO_ERROR;
  const icu::DecimalFormatSymbols symbols(icuLocale, status);
  if (U_SUCCESS(status)) {
    const std::string currency = entryLocaleUtf8(symbols.getSymbol(icu::DecimalFormatSymbols::kCurrencySymbol));
    if (!currency.empty()) locale.currencySymbol = currency;
  }
  const std::unique_ptr<icu::DateFormat> date(icu::DateFormat::createDateInstance(icu::DateFormat::kShort, icuLocale));
  if (const auto* simple = dynamic_cast<const icu::SimpleDateFormat*>(date.get())) {
    icu::UnicodeString pattern;
    simple->toPattern(pattern);
    const std::string text = entryLocaleUtf8(pattern);
    const std::size_t first = text.find_first_of("dMLy");
    locale.dayFirst = first != std::string::npos && text[first] == 'd';
    const std::string code = entryLocaleDateCode(text);
    // Only a code with the three fields, in an order the reader knows, is shown for typing back.
    if (code.find('d') != std::string::npos && code.find('m') != std::string::npos && code.find('y') != std::string::npos)
      locale.shortDateCode = code;
  }
  const std::unique_ptr<icu::DateFormat> time(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, icuLocale));
  if (const auto* simple = dynamic_cast<const icu::SimpleDateFormat*>(time.get())) {
    icu::UnicodeString pattern;
    simple->toPattern(pattern);
    const std::string text = entryLocaleUtf8(pattern);
    locale.timeCode = text.find('a') != std::string::npos ? "h:mm:ss AM/PM" : "h:mm:ss";
  }
  return locale;
}

// "de_DE.UTF-8@euro" -> "de_DE"; "C" and "POSIX" name no language.
std::string entryLocaleFromEnvironment() {
  for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    std::string text(value);
    text = text.substr(0, text.find_first_of(".@"));
    if (text.empty() || text == "C" || text == "POSIX") return "en_US";
    return text;
  }
  return "en_US";
}

struct EntryLocaleTable {
  std::mutex mutex;
  std::deque<std::pair<std::string, EntryLocale>> loaded;  // never shrinks: references stay valid
  std::atomic<const EntryLocale*> current{nullptr};

  const EntryLocale* find(const std::string& identifier) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& [name, locale] : loaded)
      if (name == identifier) return &locale;
    loaded.emplace_back(identifier, loadEntryLocale(identifier));
    return &loaded.back().second;
  }
};

EntryLocaleTable& entryLocaleTable() {
  static EntryLocaleTable table;
  return table;
}

}  // namespace

const EntryLocale& entryLocale() {
  EntryLocaleTable& table = entryLocaleTable();
  const EntryLocale* current = table.current.load(std::memory_order_acquire);
  if (current) return *current;
  const EntryLocale* found = table.find(entryLocaleFromEnvironment());
  const EntryLocale* expected = nullptr;
  table.current.compare_exchange_strong(expected, found, std::memory_order_acq_rel);
  return *table.current.load(std::memory_order_acquire);
}

void setEntryLocale(std::string_view identifier) {
  EntryLocaleTable& table = entryLocaleTable();
  table.current.store(table.find(std::string(identifier)), std::memory_order_release);
}

typed_number::EntryLocale entryReadingLocale(const EntryLocale& locale, bool date1904) {
  typed_number::EntryLocale reading;
  const std::vector<char32_t> decimal = utf8::code_points(locale.names.decimalSeparator);
  const std::vector<char32_t> group = utf8::code_points(locale.names.groupSeparator);
  if (!decimal.empty()) reading.decimal_separator = decimal.front();
  if (!group.empty()) reading.group_separator = group.front();
  reading.currency_symbol = locale.currencySymbol;
  reading.day_first = locale.dayFirst;
  reading.month_names = &locale.names.months;
  reading.month_names_short = &locale.names.monthsShort;
  reading.month_names_short_alone = &locale.names.monthsShortAlone;
  reading.date1904 = date1904;
  // A date typed without a year takes the year of the person's own calendar: the local date in
  // this computer's zone, the calendar the engine reads TODAY and such a date in (each request
  // carries the same zone).
  if (const std::optional<std::int64_t> now = local_calendar::now_millis())
    reading.current_year = local_calendar::local_year(local_calendar::host_zone(), *now).value_or(0);
  return reading;
}

}  // namespace tarnell
