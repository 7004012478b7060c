#pragma once
// What number-format display needs of a locale: separators, month and day names and the
// day-period texts. Numbers keep Latin digits in every locale.
#include <array>
#include <string>
#include <string_view>

namespace tarnell {

struct FormatLocale {
  std::string identifier;  // "en_US", "de_DE", ...
  std::string decimalSeparator = ".";
  std::string groupSeparator = ",";
  std::array<std::string, 12> months;       // "January"
  std::array<std::string, 12> monthsShort;  // "Jan"
  // The short names a month has standing alone, read as well when typed ("Mär" where a
  // date shows "März").
  std::array<std::string, 12> monthsShortAlone;
  std::array<std::string, 7> days;          // Sunday first
  std::array<std::string, 7> daysShort;
  std::string am = "AM";
  std::string pm = "PM";
};

// The data of any ICU locale identifier ("de_DE"); English where ICU has none.
FormatLocale loadFormatLocale(const char* identifier);

// The locale number formats use when their code names none. Display does not follow the
// desktop's locale: a workbook shows the same on every machine, as the engine calculates it.
const FormatLocale& defaultFormatLocale();

// The locale of a Windows locale id (LCID) of a currency and locale tag ("[$€-407]"): one of
// en_US 409, en_GB 809, de_DE 407, fr_FR 40C, ar_SA 401, ja_JP 411, it_IT 410, es_ES 40A;
// the default locale for any other id.
const FormatLocale& formatLocaleForLCID(long long lcid);

}  // namespace tarnell
