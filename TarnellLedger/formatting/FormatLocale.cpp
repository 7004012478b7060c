/*
 * Keeps a table of eight locales filled from ICU data and answers lookups by Windows locale id.
 * The table is built on the first lookup: each row starts with English names and default
 * separators, and ICU's values are then copied over them where it has any. Lookups return
 * references into that static table, so a caller may hold on to the address of a result. An id
 * outside the table gets the first row.
 */
#include "formatting/FormatLocale.h"

#include <unicode/datefmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <utility>
#include <vector>

namespace tarnell {

namespace {

struct LocaleRow {
  long long lcid;
  const char* identifier;
};

// The first row is the one defaultFormatLocale returns, so en_US has to stay in front.
constexpr LocaleRow kLocales[] = {{0x409, "en_US"}, {0x809, "en_GB"}, {0x407, "de_DE"}, {0x40C, "fr_FR"},
                                  {0x401, "ar_SA"}, {0x411, "ja_JP"}, {0x410, "it_IT"}, {0x40A, "es_ES"}};

std::string utf8Of(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// Overwrites `into` slot by slot. A null list, an index past `count` and an empty name each leave
// the default that is already there. With `first` = 1 and N = 7, source entries 1 to 7 fill slots
// 0 to 6.
template <std::size_t N>
void copyNames(std::array<std::string, N>& into, const icu::UnicodeString* names, int32_t count, int32_t first) {
  for (std::size_t i = 0; i < N; ++i) {
    const int32_t at = first + static_cast<int32_t>(i);
    if (names && at < count && !names[at].isEmpty()) into[i] = utf8Of(names[at]);
  }
}

}  // namespace

// Built from ICU's locale data; the English defaults stay where ICU has nothing.
FormatLocale loadFormatLocale(const char* identifier) {
  FormatLocale locale;
  locale.identifier = identifier;
  locale.months = {"January", "February", "March",     "April",   "May",      "June",
                   "July",    "August",   "September", "October", "November", "December"};
  locale.monthsShort = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  locale.monthsShortAlone = locale.monthsShort;
  locale.days = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  locale.daysShort = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

  // Latin digits everywhere, so the separators must be those that go with them.
  const icu::Locale icuLocale((std::string(identifier) + "@numbers=latn").c_str());
  UErrorCode status = U_ZERO_ERROR;
  const icu::DecimalFormatSymbols symbols(icuLocale, status);
  if (U_SUCCESS(status)) {
    const std::string decimal = utf8Of(symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol));
    const std::string group = utf8Of(symbols.getSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol));
    if (!decimal.empty()) locale.decimalSeparator = decimal;
    if (!group.empty()) locale.groupSeparator = group;
  }
  // ICU calls do nothing when the status handed in already holds a failure, so it is reset here;
  // otherwise missing number symbols would also cost the month and day names.
  status = U_ZERO_ERROR;
  const icu::DateFormatSymbols dates(icu::Locale(identifier), status);
  if (U_SUCCESS(status)) {
    using Symbols = icu::DateFormatSymbols;
    int32_t count = 0;
    const icu::UnicodeString* names = dates.getMonths(count, Symbols::FORMAT, Symbols::WIDE);
    copyNames(locale.months, names, count, 0);
    names = dates.getMonths(count, Symbols::FORMAT, Symbols::ABBREVIATED);
    copyNames(locale.monthsShort, names, count, 0);
    names = dates.getMonths(count, Symbols::STANDALONE, Symbols::ABBREVIATED);
    copyNames(locale.monthsShortAlone, names, count, 0);
    // ICU's weekday lists start with an empty entry; Sunday is at 1.
    names = dates.getWeekdays(count, Symbols::FORMAT, Symbols::WIDE);
    copyNames(locale.days, names, count, 1);
    names = dates.getWeekdays(count, Symbols::FORMAT, Symbols::ABBREVIATED);
    copyNames(locale.daysShort, names, count, 1);
    const icu::UnicodeString* periods = dates.getAmPmStrings(count);
    // The two texts are replaced together or not at all, so an English AM is not paired with a
    // local PM.
    if (periods && count >= 2) {
      locale.am = utf8Of(periods[0]);
      locale.pm = utf8Of(periods[1]);
    }
  }
  return locale;
}

namespace {

const std::vector<std::pair<long long, FormatLocale>>& allLocales() {
  // Built once on first use (thread-safe initialisation) and never changed.
  static const std::vector<std::pair<long long, FormatLocale>> locales = [] {
    std::vector<std::pair<long long, FormatLocale>> rows;
    for (const LocaleRow& row : kLocales) rows.emplace_back(row.lcid, loadFormatLocale(row.identifier));
    return rows;
  }();
  return locales;
}

}  // namespace

// kLocales is not empty, so front() has an element to return.
const FormatLocale& defaultFormatLocale() { return allLocales().front().second; }

const FormatLocale& formatLocaleForLCID(long long lcid) {
  // The binding is by reference, so what is returned is the table's own element and not a copy
  // that ends with the loop.
  for (const auto& [id, locale] : allLocales())
    if (id == lcid) return locale;
  return defaultFormatLocale();
}

}  // namespace tarnell
