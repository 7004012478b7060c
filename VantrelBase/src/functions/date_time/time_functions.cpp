// Worksheet functions over times of day and the clock: TIME, TIMEVALUE, HOUR, MINUTE, SECOND,
// NOW and TODAY.
#include <cmath>
#include <string>
#include <vector>

#include "formatter/dates.h"
#include "functions/arguments.h"
#include "functions/date_time/date_time.h"
#include "functions/bodies.h"
#include "model/model.h"

namespace vantrel::functions {

CalcValue fn_time(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  double parts[3];
  for (std::size_t i = 0; i < 3; ++i) {
    const Arg<double> x = number_argument(model, arguments[i], cell);
    if (!x) return x.error();
    parts[i] = std::floor(*x);
  }
  const CalcValue invalid = CalcValue::error(ErrorKind::NUM, "Invalid time", cell);
  for (double part : parts)
    if (!(part <= 32'767)) return invalid;  // also refuses NaN
  const double total = parts[0] * 3'600 + parts[1] * 60 + parts[2];
  if (!(total >= 0) || !std::isfinite(total)) return invalid;
  return CalcValue::number(std::fmod(total, 86'400.0) / 86'400.0);
}

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<std::int64_t> unsigned_integer(std::string_view text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// "h:mm" or "h:mm:ss" of plain numbers, with TIMEVALUE's leniency for 24:00 and leap seconds.
std::optional<double> plain_time(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(':', start);
    pieces.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  if (pieces.size() != 2 && pieces.size() != 3) return std::nullopt;
  std::int64_t values[3] = {0, 0, 0};
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::optional<std::int64_t> v = unsigned_integer(pieces[i]);
    if (!v) return std::nullopt;
    values[i] = *v;
  }
  if (!fn_timevalue(values[0], values[1], values[2])) return std::nullopt;
  return time_fraction(static_cast<std::int32_t>(values[0]), static_cast<std::int32_t>(values[1]),
                       static_cast<std::int32_t>(values[2]));
}

// A date followed by a time ("2024-01-05 13:30", "5-Jan-2024 1:30 PM", "2024-01-05T13:30:00Z"):
// the time of day, the date part only checked.
std::optional<double> time_after_date(std::string_view text) {
  // The date ends at the first space, or at a "T" of an ISO date and time ("...05T06:00").
  for (const char separator : {' ', 'T', 't'}) {
    const std::size_t split = text.find(separator);
    if (split == std::string_view::npos) continue;
    const std::string_view date = text.substr(0, split);
    if (!date_and_time::parse_datetime_text(date)) continue;
    std::string_view time = trim(text.substr(split + 1));
    // A zone designator of a full date-time: the local time of day is kept as written.
    if (!time.empty() && (time.back() == 'Z' || time.back() == 'z')) {
      time.remove_suffix(1);
    } else if (time.size() > 6 && (time[time.size() - 6] == '+' || time[time.size() - 6] == '-') &&
               time[time.size() - 3] == ':') {
      time.remove_suffix(6);
    }
    if (time.empty()) return std::nullopt;
    if (const std::optional<double> plain = plain_time(date_and_time::remove_space_around(time, ":"))) return plain;
    return dates::parse_date_time_text(time);
  }
  return std::nullopt;
}

}  // namespace

CalcValue fn_timevalue_body(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  const Arg<std::string> text = string_argument(model, arguments[0], cell);
  if (!text) return text.error();
  const std::string compact = date_and_time::remove_space_around(trim(*text), ":");
  if (const std::optional<double> plain = plain_time(compact)) return CalcValue::number(*plain);
  if (const std::optional<double> read = dates::parse_date_time_text(compact)) return CalcValue::number(*read);
  if (const std::optional<double> read = time_after_date(trim(*text))) return CalcValue::number(*read);
  return CalcValue::error(ErrorKind::VALUE, "Invalid time", cell);
}

namespace {

// The time-of-day argument of HOUR, MINUTE and SECOND, or "Invalid time".
Arg<double> time_serial(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  const Arg<double> x = number_argument(model, arguments[0], cell);
  if (!x) return x.error();
  if (!(*x >= 0) || !(*x < static_cast<double>(dates::last_serial() + 1)))
    return CalcValue::error(ErrorKind::NUM, "Invalid time", cell);
  return *x;
}

}  // namespace

CalcValue fn_hour(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  const Arg<double> x = time_serial(model, arguments, cell);
  if (!x) return x.error();
  return CalcValue::number(std::floor((*x - std::floor(*x)) * 24));
}

CalcValue fn_minute(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  const Arg<double> x = time_serial(model, arguments, cell);
  if (!x) return x.error();
  return CalcValue::number(static_cast<double>((fn_minute_second(*x) / 60) % 60));
}

CalcValue fn_second(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  const Arg<double> x = time_serial(model, arguments, cell);
  if (!x) return x.error();
  // The time of day rounded to the nearest whole second (10.6 seconds is 11), as files expect.
  const double fraction = *x - std::floor(*x);
  const auto seconds = static_cast<std::int64_t>(std::round(fraction * 86'400.0)) % 86'400;
  return CalcValue::number(static_cast<double>(seconds % 60));
}

namespace {

CalcValue current_serial(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  if (arguments.size() > 1) return CalcValue::error(ErrorKind::ERROR, "Wrong number of arguments", cell);
  std::string zone = model.timezone;
  if (arguments.size() == 1) {
    Arg<std::string> name = string_argument(model, arguments[0], cell);
    if (!name) return name.error();
    zone = std::move(*name);
    // A zone given in the call must name one; an empty text is not a zone.
    if (zone.empty()) return CalcValue::error(ErrorKind::VALUE, "Invalid timezone: ", cell);
  }
  return now_serial(zone, cell);
}

}  // namespace

CalcValue fn_now(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return current_serial(model, arguments, cell);
}

CalcValue fn_today(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  CalcValue value = current_serial(model, arguments, cell);
  if (auto* number = std::get_if<CalcValue::Number>(&value.data)) number->value = std::floor(number->value);
  return value;
}

}  // namespace vantrel::functions
