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

// A date cell whose text is no date the workbook's date system holds. Another program shows
// such a cell's text, and so does this one: the cell holds the text, and a save that does not
// edit it writes it back as the file held it.
struct UnreadableDateCell {
  DateCellFault fault = DateCellFault::unreadable;
  std::string text;
  std::string cell;   // its address ("A4")
  std::string sheet;  // its sheet's name
};

// The one notice of a workbook with such cells: names the first one's text (cut when long),
// address and sheet, and counts the `others`.
std::string dateCellNotice(const UnreadableDateCell& first, std::size_t others, bool date1904);

}  // namespace tarnell
