#pragma once
// The locale typed entries are read in: which separators, currency symbol, date order and
// month names a person types with, and the forms the editor shows a date or a time in so
// that they read back as the same number. It is the desktop's locale (LC_ALL, LC_NUMERIC,
// then LANG; en_US without one): what a person types follows the keyboard's habits, while
// the cells store numbers, so a workbook still shows and saves the same everywhere.
#include <string>
#include <string_view>

#include "common/typed_number.h"
#include "formatting/FormatLocale.h"

namespace tarnell {

struct EntryLocale {
  FormatLocale names;              // identifier, separators, month names
  std::string currencySymbol = "$";
  bool dayFirst = false;           // the short date puts the day before the month
  std::string shortDateCode = "m/d/yyyy";    // the short date as a number-format code, four-digit year
  std::string timeCode = "h:mm:ss AM/PM";    // a time of day with seconds, 12- or 24-hour
};

// The entry locale of this process.
const EntryLocale& entryLocale();
// Makes entries read in the locale of an ICU identifier ("de_DE") from now on; the locale
// data of an identifier is built once and kept for the life of the process.
void setEntryLocale(std::string_view identifier);

// What the shared reader needs of it, in the workbook's date system.
typed_number::EntryLocale entryReadingLocale(const EntryLocale& locale, bool date1904);

}  // namespace tarnell
