// Worksheet functions over calendar dates: DATE, DAY, MONTH, YEAR, ISOWEEKNUM, WEEKDAY, WEEKNUM,
// EDATE, EOMONTH, DAYS, DAYS360, DATEDIF and DATEVALUE.
#include <algorithm>
#include <cmath>
#include <limits>

#include "formatter/dates.h"
#include "functions/arguments.h"
#include "functions/date_time/date_time.h"
#include "functions/bodies.h"
#include "model/model.h"
#include "number_format/parse_number.h"

namespace vantrel::functions {
namespace {

// A double far outside every serial becomes a value that no conversion accepts.
std::int64_t whole_serial(double x) {
  // The replacement is negative, so the range checks of the callers refuse it, and the cast below
  // never meets NaN, an infinity or a value too large for it.
  if (!std::isfinite(x) || std::abs(x) > 1e15) return std::numeric_limits<std::int32_t>::min();
  // Rounds down rather than toward zero, so -0.5 becomes -1 and is refused instead of passing as
  // serial 0.
  return static_cast<std::int64_t>(std::floor(x));
}

// An element of an array argument as a number, or the error element it becomes.
Expected<double, ErrorKind> element_number(const Model& model, const ArrayElement& element) {
  if (element.is_boolean()) return std::get<bool>(element.data) ? 1.0 : 0.0;
  if (element.is_number()) return std::get<double>(element.data);
  if (element.is_empty()) return 0.0;
  if (element.is_error()) return std::get<ErrorKind>(element.data);
  // What is left here must be text, as std::get throws for any other kind; the tests above have to
  // come first. Without a locale no text is read and the element becomes VALUE.
  if (model.locale) {
    if (std::optional<double> read = number_format::parse_formatted_number(*model.locale, std::get<std::string>(element.data)))
      return *read;
  }
  return ErrorKind::VALUE;
}

using SerialConversion = std::optional<double> (*)(double);

// One serial argument, element by element over arrays; a failing conversion is NUM.
CalcValue map_serial(Model& model, const NodeList& arguments, CellReferenceIndex cell, SerialConversion convert) {
  // get_number yields a number, an array or something else, such as an error, which is handed back
  // unchanged.
  CalcValue value = model.get_number(arguments[0], cell);
  if (const auto* number = value.get_if<CalcValue::Number>()) {
    const std::optional<double> result = convert(number->value);
    return result ? CalcValue::number(*result) : CalcValue::error(ErrorKind::NUM, "", cell);
  }
  auto* array = std::get_if<CalcValue::Array>(&value.data);
  if (!array) return value;
  // The array is rewritten in place inside value, which is then returned, so the result keeps the
  // argument's shape.
  for (auto& row : array->rows) {
    for (ArrayElement& element : row) {
      const Expected<double, ErrorKind> x = element_number(model, element);
      // An element that fails holds its own error while the rest are still converted.
      if (!x) {
        element = ArrayElement::error(x.error());
        continue;
      }
      const std::optional<double> result = convert(*x);
      element = result ? ArrayElement::number(*result) : ArrayElement::error(ErrorKind::NUM);
    }
  }
  return value;
}

// Works on calendar parts rather than a real date, so in the 1900 system serial 0 gives day 0 and
// serial 60 gives day 29.
std::optional<double> day_of(double x) {
  const auto parts = serial_to_parts(whole_serial(x));
  return parts ? std::optional<double>(static_cast<double>(parts->day)) : std::nullopt;
}
// Serials 0 and 60 of the 1900 system give months 1 and 2.
std::optional<double> month_of(double x) {
  const auto parts = serial_to_parts(whole_serial(x));
  return parts ? std::optional<double>(static_cast<double>(parts->month)) : std::nullopt;
}
// Serial 0 of the 1900 system belongs to 1900, not 1899.
std::optional<double> year_of(double x) {
  const auto parts = serial_to_parts(whole_serial(x));
  return parts ? std::optional<double>(static_cast<double>(parts->year)) : std::nullopt;
}
// Passes the raw double on, since fn_isoweeknum does its own range check and rounding down, and
// uses the unshifted conversion that the three functions above avoid below serial 61.
std::optional<double> iso_week_of(double x) {
  const auto week = fn_isoweeknum(x);
  return week ? std::optional<double>(*week) : std::nullopt;
}

}  // namespace

CalcValue fn_day_body(Model& m, const NodeList& a, CellReferenceIndex c) { return map_serial(m, a, c, day_of); }

CalcValue fn_month_body(Model& m, const NodeList& a, CellReferenceIndex c) { return map_serial(m, a, c, month_of); }

CalcValue fn_year_body(Model& m, const NodeList& a, CellReferenceIndex c) { return map_serial(m, a, c, year_of); }

CalcValue fn_isoweeknum_body(Model& m, const NodeList& a, CellReferenceIndex c) {
  return map_serial(m, a, c, iso_week_of);
}

namespace {

// Keeps the error's kind and replaces its message. The array path of fn_date does without it,
// because an error element stores only a kind.
CalcValue date_or_error(double year, double month, double day, CellReferenceIndex cell) {
  CalcValue result = dates::date_from_parts(year, month, day, cell);
  if (const auto* error = result.get_if<CalcValue::Error>())
    return CalcValue::error(error->kind, "Out of range parameters for date", cell);
  return result;
}

}  // namespace

// Computes a single date when all three arguments are numbers; otherwise builds an array as high
// and as wide as the largest argument. A 3 by 1 column of years with a 1 by 4 row of months gives
// 3 by 4 dates.
CalcValue fn_date(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  CalcValue parts[3];
  bool any_array = false;
  for (std::size_t i = 0; i < 3; ++i) {
    parts[i] = model.get_number(arguments[i], cell);
    // An argument that is an error as a whole ends the call, while errors inside an array only
    // spoil their own elements.
    if (parts[i].is<CalcValue::Error>()) return parts[i];
    any_array = any_array || parts[i].is<CalcValue::Array>();
  }
  if (!any_array) {
    // With errors and arrays excluded, each part is taken to be a number and read without a test.
    return date_or_error(parts[0].get_if<CalcValue::Number>()->value, parts[1].get_if<CalcValue::Number>()->value,
                         parts[2].get_if<CalcValue::Number>()->value, cell);
  }
  ArrayRows rows[3];
  std::size_t height = 0, width = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    // The rows are moved out, so parts must not be read as arrays after this loop. A plain number
    // becomes a 1 by 1 array and goes through the same loops.
    if (auto* array = std::get_if<CalcValue::Array>(&parts[i].data)) rows[i] = std::move(array->rows);
    else rows[i] = ArrayRows{{ArrayElement::number(parts[i].get_if<CalcValue::Number>()->value)}};
    height = std::max(height, rows[i].size());
    width = std::max(width, array_width(rows[i]));
  }
  // Checked before the result is allocated.
  if (std::optional<CalcValue> too_large = check_array_size(static_cast<std::int64_t>(height),
                                                            static_cast<std::int64_t>(width), cell))
    return *too_large;
  ArrayRows result(height, std::vector<ArrayElement>(width, ArrayElement::empty()));
  for (std::size_t r = 0; r < height; ++r) {
    for (std::size_t c = 0; c < width; ++c) {
      double x[3];
      std::optional<ErrorKind> failed;
      // Stops at the first part that fails, so the year's error wins over the month's and the
      // month's over the day's. x is read only when all three entries were set.
      for (std::size_t i = 0; i < 3 && !failed; ++i) {
        const Expected<double, ErrorKind> v = element_number(model, element_broadcast(rows[i], r, c));
        if (v) x[i] = *v;
        else failed = v.error();
      }
      if (failed) {
        result[r][c] = ArrayElement::error(*failed);
        continue;
      }
      // A date that cannot be built becomes an error in its own element, and the rest of the array
      // stands.
      const CalcValue date = dates::date_from_parts(x[0], x[1], x[2], cell);
      if (const auto* error = date.get_if<CalcValue::Error>()) result[r][c] = ArrayElement::error(error->kind);
      else result[r][c] = ArrayElement::number(date.get_if<CalcValue::Number>()->value);
    }
  }
  return CalcValue::array(std::move(result));
}

CalcValue fn_weekday(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  CalcValue serial = model.get_number(arguments[0], cell);
  if (serial.is<CalcValue::Error>()) return serial;
  double return_type = 1;
  // An error in the type is held back instead of returned at once, because over an array each
  // element's own error takes precedence over it. An error in the serial has already ended the
  // call.
  std::optional<CalcValue> type_error;
  if (arguments.size() == 2) {
    const Arg<double> type = number_argument(model, arguments[1], cell);
    if (type) return_type = *type;
    else type_error = type.error();
  }
  if (const auto* number = serial.get_if<CalcValue::Number>()) {
    if (type_error) return *type_error;
    const std::optional<int> w = fn_weekday_number(return_type, number->value);
    return w ? CalcValue::number(*w) : CalcValue::error(ErrorKind::NUM, "", cell);
  }
  auto* array = std::get_if<CalcValue::Array>(&serial.data);
  if (!array) return serial;
  const ErrorKind type_kind =
      type_error ? type_error->get_if<CalcValue::Error>()->kind : ErrorKind::NUM;
  for (auto& row : array->rows) {
    for (ArrayElement& element : row) {
      // The order decides which error an element shows: its own, then that of the type, then NUM
      // for a serial or type that fn_weekday_number refuses.
      const Expected<double, ErrorKind> x = element_number(model, element);
      if (!x) element = ArrayElement::error(x.error());
      else if (type_error) element = ArrayElement::error(type_kind);
      else if (const std::optional<int> w = fn_weekday_number(return_type, *x)) element = ArrayElement::number(*w);
      else element = ArrayElement::error(ErrorKind::NUM);
    }
  }
  return serial;
}

// Takes single numbers only, with no element-by-element path as in fn_weekday. Week 1 is the week
// that contains 1 January, except under type 21, which counts ISO weeks.
CalcValue fn_weeknum(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  const Arg<double> serial_value = numeric_argument(model, arguments[0], cell);
  if (!serial_value) return serial_value.error();
  double type_value = 1;
  if (arguments.size() == 2) {
    const Arg<double> type = numeric_argument(model, arguments[1], cell);
    if (!type) return type.error();
    type_value = *type;
  }
  const std::int64_t serial = whole_serial(*serial_value);
  const Expected<CivilDate, CalcValue> date = dates::serial_to_date_value(serial, cell);
  if (!date) return date.error();
  // A type of 2.7 counts as 2 here, while fn_weekday_number refuses fractions.
  const double type = std::trunc(type_value);
  int first;  // Sunday 0 .. Saturday 6
  // Types 12 to 16 start the week on Tuesday to Saturday: 12 gives 12 - 10 = 2, Tuesday.
  if (type == 1 || type == 17) first = 0;
  else if (type == 2 || type == 11) first = 1;
  else if (type >= 12 && type <= 16) first = static_cast<int>(type) - 10;
  else if (type == 21) return CalcValue::number(static_cast<double>(iso_week_number(*date)));
  else return CalcValue::error(ErrorKind::NUM, "Invalid return_type", cell);
  // The first 60 serials of the 1900 system are counted by serial, not by calendar date, with
  // serial 1 taken as a Sunday.
  if (!dates::uses_1904_system() && serial >= 1 && serial <= 60) {
    // k is the place of serial 1 in its week. Weeks from Monday have first = 1 and k = 6, so
    // serial 1 gives (0 + 6) / 7 + 1 = 1 and serial 2 gives 7 / 7 + 1 = 2.
    const std::int64_t k = ((0 - first) % 7 + 7) % 7;
    return CalcValue::number(static_cast<double>((serial - 1 + k) / 7 + 1));
  }
  std::optional<CivilDate> start = CivilDate{date->year, 1, 1};
  // Steps back from 1 January to the day its week starts, at most six days away. For weeks from
  // Monday, Sunday 1 January 2023 leads to 26 December 2022, so 2 January is 7 / 7 + 1 = week 2.
  for (int step = 0; start && step < 7 && dates::weekday_sunday_first(*start) != first; ++step)
    start = dates::add_days(*start, -1);
  // The search can step off the start of the calendar, which leaves no date.
  if (!start) return CalcValue::error(ErrorKind::NUM, "Out of range parameters for date", cell);
  return CalcValue::number(static_cast<double>((dates::day_number(*date) - dates::day_number(*start)) / 7 + 1));
}

namespace {

// The date of the start argument moved by the months argument, the day clamped to the target
// month's length; EDATE and EOMONTH differ only in what they make of it. A move out of the
// date system gives NUM "<NAME> out of bounds"; EOMONTH also refuses a negative start.
Expected<CivilDate, CalcValue> moved_by_months(Model& model, const NodeList& arguments, CellReferenceIndex cell,
                                               const char* name, bool refuse_negative_start) {
  // Both arguments are read before either is checked for range, so an error in the months argument
  // comes before a complaint about the start.
  const Arg<double> start = numeric_argument(model, arguments[0], cell);
  if (!start) return start.error();
  const Arg<double> months = numeric_argument(model, arguments[1], cell);
  if (!months) return months.error();
  const std::int64_t serial = whole_serial(*start);
  if (serial < 0 && refuse_negative_start)
    return CalcValue::error(ErrorKind::NUM,
                            "Function EOMONTH parameter 1 value is negative. It should be positive or zero.", cell);
  // Serial 0 of the 1900 system is day 0 of January 1900: EDATE moves 31 December 1899 (EDATE(0,1)
  // is 31), EOMONTH ends months counted from January 1900 (EOMONTH(0,0) is 31).
  const bool day_zero = serial == 0 && !dates::uses_1904_system();
  // refuse_negative_start also tells the two callers apart here: true for EOMONTH, false for
  // EDATE.
  const Expected<CivilDate, CalcValue> date =
      day_zero ? Expected<CivilDate, CalcValue>(refuse_negative_start ? CivilDate{1900, 1, 1} : CivilDate{1899, 12, 31})
               : dates::serial_to_date_value(serial, cell);
  if (!date) return date.error();
  const CalcValue out_of_bounds = CalcValue::error(ErrorKind::NUM, std::string(name) + " out of bounds", cell);
  // Part months are dropped toward zero: 1.9 moves by 1 and -1.9 by -1.
  const double count = std::trunc(*months);
  // The limits make the cast to an integer below well defined; NaN and infinities are refused with
  // the rest.
  if (!std::isfinite(count) || count < std::numeric_limits<std::int32_t>::min() ||
      count > std::numeric_limits<std::int32_t>::max())
    return out_of_bounds;
  const std::optional<CivilDate> moved = dates::add_months(*date, static_cast<std::int64_t>(count));
  if (!moved) return out_of_bounds;
  return *moved;
}

}  // namespace

CalcValue fn_edate(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  const Expected<CivilDate, CalcValue> moved = moved_by_months(model, arguments, cell, "EDATE", false);
  if (!moved) return moved.error();
  const std::int64_t serial = dates::date_to_serial(*moved);
  const bool day_zero = serial == 0 && !dates::uses_1904_system();
  // Serial 0 of the 1900 system is let through even where it lies below first_serial, to match the
  // start that moved_by_months accepts.
  if ((serial < dates::first_serial() && !day_zero) || serial > dates::last_serial())
    return CalcValue::error(ErrorKind::NUM, "EDATE out of bounds", cell);
  return CalcValue::number(static_cast<double>(serial));
}

namespace {

// The last day of the month the start moves to.
}  // namespace

// Uses only the year and month of the moved date. The last day is found as the day before the
// first of the next month, so no month length is needed: 15 January 2023 moved by 1 reaches
// February, 1 March is serial 44986, and the result is 44985.
CalcValue fn_eomonth(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  const Expected<CivilDate, CalcValue> moved = moved_by_months(model, arguments, cell, "EOMONTH", true);
  if (!moved) return moved.error();
  // December is followed by January of the next year.
  const std::int64_t next_year = moved->month == 12 ? moved->year + 1 : moved->year;
  const std::int64_t next_month = moved->month == 12 ? 1 : moved->month + 1;
  const Result<std::int64_t> first_of_next = dates::ymd_to_serial(1, next_month, next_year);
  if (!first_of_next) return CalcValue::error(ErrorKind::NUM, first_of_next.error().message, cell);
  const std::int64_t end = *first_of_next - 1;
  if (end < dates::first_serial() || end > dates::last_serial())
    return CalcValue::error(ErrorKind::NUM, "EOMONTH out of bounds", cell);
  return CalcValue::number(static_cast<double>(end));
}

// The end comes first and the start second, and the result is negative when the end is earlier:
// DAYS(10, 15) is -5.
CalcValue fn_days(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  const Arg<double> end = number_argument(model, arguments[0], cell);
  if (!end) return end.error();
  const Arg<double> start = number_argument(model, arguments[1], cell);
  if (!start) return start.error();
  // Times of day are dropped before subtracting, so 2.9 and 1.1 are one day apart.
  const std::int64_t s = whole_serial(*start), e = whole_serial(*end);
  // Serial 0 is accepted, and the replacement whole_serial makes for huge values fails the test as
  // a negative.
  for (std::int64_t x : {s, e})
    if (x < 0 || x > dates::last_serial())
      return CalcValue::error(ErrorKind::NUM, "Out of range parameters for date", cell);
  return CalcValue::number(static_cast<double>(e - s));
}

CalcValue fn_days360_body(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return fn_days360(model, arguments, cell);
}

namespace {

// The anniversary of (month, day) in a year; a 29 February that the year lacks is its last
// day of February.
Expected<CivilDate, std::string> anniversary(std::int64_t year, int month, int day) {
  // The year is tested first, so days_in_month is asked only about years of the calendar.
  if (year >= dates::kFirstCalendarYear && year <= dates::kLastCalendarYear &&
      day <= dates::days_in_month(year, month))
    return CivilDate{static_cast<std::int32_t>(year), static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day)};
  // Reached for a day the month lacks, which gives the month's last day, and for a year outside
  // the calendar, which gives an error.
  return datedif_step(year, month);
}

}  // namespace

// Evaluates all three arguments before judging any of them, so their own errors come first, then
// the order of the dates, then dates out of range, and an unknown unit last.
CalcValue fn_datedif(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  const Expected<std::int64_t, CalcValue> s = dates::evaluate_date_argument(model, arguments[0], cell);
  if (!s) return s.error();
  const Expected<std::int64_t, CalcValue> e = dates::evaluate_date_argument(model, arguments[1], cell);
  if (!e) return e.error();
  Arg<std::string> unit = string_argument(model, arguments[2], cell);
  if (!unit) return unit.error();
  // Equal dates pass and give 0.
  if (*e - *s < 0) return CalcValue::error(ErrorKind::NUM, "Start date greater than end date", cell);
  const Expected<CivilDate, CalcValue> start = dates::serial_to_date_value(*s, cell);
  if (!start) return start.error();
  const Expected<CivilDate, CalcValue> end = dates::serial_to_date_value(*e, cell);
  if (!end) return end.error();
  std::string u = *unit;
  // Changes ASCII letters only, so the result does not hang on the C locale.
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // Counts completed months: from 31 January to 1 March 2023 is 2 less 1, as day 1 comes before
  // day 31.
  const std::int64_t months = 12 * (static_cast<std::int64_t>(end->year) - start->year) + end->month - start->month -
                              (end->day < start->day ? 1 : 0);
  auto number = [](std::int64_t x) { return CalcValue::number(static_cast<double>(x)); };
  if (u == "Y") {
    // Compares month first, then day. From 15 June 2020 to 14 June 2023 the last anniversary is
    // still ahead, so the result is 3 - 1 = 2.
    const bool before = std::pair(end->month, end->day) < std::pair(start->month, start->day);
    return number(static_cast<std::int64_t>(end->year) - start->year - (before ? 1 : 0));
  }
  if (u == "M") return number(months);
  // Subtracts serials, while YD and MD below subtract calendar day numbers.
  if (u == "D") return number(*e - *s);
  // Brings the months into 0 to 11, so 26 months leave 2.
  if (u == "YM") return number(((months % 12) + 12) % 12);
  if (u == "YD") {
    Expected<CivilDate, std::string> mark = anniversary(end->year, start->month, start->day);
    // An anniversary still ahead of the end is replaced by the one a year earlier. From 20
    // November 2020 to 10 January 2023 the mark moves from November 2023 to 20 November 2022,
    // which gives 51 days.
    if (mark && *mark > *end) mark = anniversary(static_cast<std::int64_t>(end->year) - 1, start->month, start->day);
    if (!mark) return CalcValue::error(ErrorKind::NUM, mark.error(), cell);
    return number(dates::day_number(*end) - dates::day_number(*mark));
  }
  if (u == "MD") {
    // Moves the start forward by the completed months and counts the days left. From 31 January to
    // 1 March 2023 one month leads to 28 February, the day being clamped, and 1 day remains.
    const std::optional<CivilDate> mark = dates::add_months(*start, months);
    if (!mark) return CalcValue::error(ErrorKind::NUM, "Invalid date", cell);
    return number(dates::day_number(*end) - dates::day_number(*mark));
  }
  return CalcValue::error(ErrorKind::VALUE, "Invalid unit", cell);
}

// Accepts text only: a number, even a valid serial, ends in VALUE.
CalcValue fn_datevalue(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  const CalcValue value = model.evaluate_node(arguments[0], cell);
  if (value.is<CalcValue::Error>()) return value;
  // The argument is not reduced to a single value first, as evaluate_date_argument does, so a
  // range is refused here.
  if (value.is<CalcValue::Range>() || value.is<CalcValue::Array>() || value.is<CalcValue::Lambda>())
    return CalcValue::error(ErrorKind::NIMPL, "Arrays not supported yet", cell);
  if (const auto* text = value.get_if<CalcValue::String>()) {
    if (const auto serial = date_and_time::parse_datetime_text(text->text)) return CalcValue::number(static_cast<double>(*serial));
  }
  return CalcValue::error(ErrorKind::VALUE, "Invalid date", cell);
}

}  // namespace vantrel::functions
