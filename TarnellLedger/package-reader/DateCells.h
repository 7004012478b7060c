#pragma once
// Cells of date type (`t="d"`): the value is an ISO 8601 text, which the sheet keeps as the
// serial number of the workbook's date system. Several producers write such cells, in Strict
// and transitional packages alike.
#include <string>
#include <string_view>

#include "common/expected.h"

namespace tarnell {

enum class DateCellFault {
  unreadable,         // not an ISO 8601 date, date and time, or time of day
  outsideDateSystem,  // a date before the system's first day (or after 9999-12-31)
};

// The serial of a date cell's text in the 1900 or the 1904 date system:
// - a date "1990-01-01", a date and time "1990-01-01T12:30:00" ("t" or a space may stand for
//   "T"; seconds and their fraction, after "." or ",", may be left out), either followed by a
//   zone: "Z", or an offset "+02:00", "+0200" or "+02", by which the time is taken to UTC;
// - a time of day "12:30:00" or "T12:30:00" (with a zone, taken to UTC within the day): the
//   fraction of a day alone, in either date system.
// 24:00 (and nothing past it) is the end of the day. Dates follow the rules of the rest of the
// program: in the 1900 system 1900-01-01 is 1 and the days before 1900-03-01 count the 29
// February 1900 that never was; in the 1904 system 1904-01-01 is 0.
Expected<double, DateCellFault> dateCellSerial(std::string_view text, bool date1904);

// The sentence that refuses a workbook whose date cell cannot be read: names the text (cut
// when long), the cell's address ("A4") and its sheet.
std::string dateCellMessage(DateCellFault fault, std::string_view text, std::string_view cell, std::string_view sheet,
                            bool date1904);

}  // namespace tarnell
