#include "package-reader/DateCells.h"

#include <cmath>
#include <cstdint>
#include <optional>

#include "common/utf8.h"
#include "common/typed_number.h"

namespace tarnell {

namespace {

constexpr std::int64_t kDateCellSecondsPerDay = 86'400;

// A text read from its front: each reader takes what it knows and leaves the rest.
class DateCellCursor {
 public:
  explicit DateCellCursor(std::string_view text) : text_(text) {}

  bool atEnd() const { return at_ == text_.size(); }
  bool take(char c) {
    if (atEnd() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  bool takeAny(std::string_view choices) {
    if (atEnd() || choices.find(text_[at_]) == std::string_view::npos) return false;
    ++at_;
    return true;
  }
  char peek() const { return atEnd() ? '\0' : text_[at_]; }
  // Exactly `count` ASCII digits as a number.
  std::optional<int> digits(std::size_t count) {
    if (text_.size() - at_ < count) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const char c = text_[at_ + i];
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    at_ += count;
    return value;
  }
  // One or more ASCII digits after a decimal sign, as the fraction they write.
  std::optional<double> fraction() {
    double value = 0, scale = 1;
    const std::size_t start = at_;
    while (!atEnd() && text_[at_] >= '0' && text_[at_] <= '9') {
      scale /= 10;
      value += (text_[at_] - '0') * scale;
      ++at_;
    }
    if (at_ == start) return std::nullopt;
    return value;
  }
  bool looksLikeDate() const { return text_.size() - at_ >= 5 && text_[at_ + 4] == '-'; }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// hh:mm[:ss[.fff]] as seconds of the day; 24:00 (with zero seconds) is the day's end.
std::optional<double> dateCellTime(DateCellCursor& cursor) {
  const std::optional<int> hours = cursor.digits(2);
  if (!hours || !cursor.take(':')) return std::nullopt;
  const std::optional<int> minutes = cursor.digits(2);
  if (!minutes || *minutes > 59) return std::nullopt;
  double seconds = 0;
  if (cursor.take(':')) {
    const std::optional<int> whole = cursor.digits(2);
    if (!whole || *whole > 59) return std::nullopt;
    seconds = *whole;
    if (cursor.takeAny(".,")) {
      const std::optional<double> part = cursor.fraction();
      if (!part) return std::nullopt;
      seconds += *part;
    }
  }
  if (*hours > 24 || (*hours == 24 && (*minutes != 0 || seconds != 0))) return std::nullopt;
  return *hours * 3600.0 + *minutes * 60.0 + seconds;
}

// The zone at the end of a time: "Z", or a signed offset, as seconds east of UTC; 0 for none.
// Nothing when what follows is not a zone.
std::optional<std::int64_t> dateCellZone(DateCellCursor& cursor) {
  if (cursor.atEnd()) return 0;
  if (cursor.takeAny("Zz")) return cursor.atEnd() ? std::optional<std::int64_t>(0) : std::nullopt;
  const char sign = cursor.peek();
  if (!cursor.takeAny("+-")) return std::nullopt;
  const std::optional<int> hours = cursor.digits(2);
  if (!hours || *hours > 23) return std::nullopt;
  int minutes = 0;
  if (!cursor.atEnd()) {
    cursor.take(':');
    const std::optional<int> read = cursor.digits(2);
    if (!read || *read > 59) return std::nullopt;
    minutes = *read;
  }
  if (!cursor.atEnd()) return std::nullopt;
  const std::int64_t offset = (*hours * 60 + minutes) * 60;
  return sign == '-' ? -offset : offset;
}

}  // namespace

Expected<double, DateCellFault> dateCellSerial(std::string_view text, bool date1904) {
  DateCellCursor cursor(text);
  std::optional<std::int64_t> date;  // the day's serial
  if (cursor.looksLikeDate()) {
    const std::optional<int> year = cursor.digits(4);
    if (!year || !cursor.take('-')) return DateCellFault::unreadable;
    const std::optional<int> month = cursor.digits(2);
    if (!month || !cursor.take('-')) return DateCellFault::unreadable;
    const std::optional<int> day = cursor.digits(2);
    if (!day || *month < 1 || *month > 12 || *day < 1) return DateCellFault::unreadable;
    // The 1900 system has a 29 February 1900: serial 60, between the 28th (59) and 1 March (61).
    const bool fictitious = !date1904 && *year == 1900 && *month == 2 && *day == 29;
    const std::optional<std::int64_t> serial =
        fictitious ? std::optional<std::int64_t>(60)
                   : typed_number::day_serial(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day), date1904);
    if (!serial) return DateCellFault::unreadable;
    date = *serial;
  }
  double seconds = 0;
  const bool timeFollows = date ? cursor.takeAny("Tt ") : (cursor.takeAny("Tt"), true);
  if (timeFollows) {
    const std::optional<double> time = dateCellTime(cursor);
    if (!time) return DateCellFault::unreadable;
    seconds = *time;
  }
  const std::optional<std::int64_t> zone = dateCellZone(cursor);
  if (!zone) return DateCellFault::unreadable;

  if (!date) {
    // A time of day alone is the same fraction in either date system; a zone moves it within
    // the day.
    double utc = seconds - static_cast<double>(*zone);
    if (*zone != 0) utc -= std::floor(utc / kDateCellSecondsPerDay) * kDateCellSecondsPerDay;
    return utc / kDateCellSecondsPerDay;
  }
  // Taken to UTC, the time may pass into the day before or after: the serial moves by as much.
  const double serial = static_cast<double>(*date) + (seconds - static_cast<double>(*zone)) / kDateCellSecondsPerDay;
  const double first = date1904 ? 0 : 1;
  const double pastLast = static_cast<double>(*typed_number::day_serial(10'000, 1, 1, date1904));
  if (serial < first || serial >= pastLast) return DateCellFault::outsideDateSystem;
  return serial;
}

std::string dateCellNotice(const UnreadableDateCell& first, std::size_t others, bool date1904) {
  // A text of any length may stand in a file: the sentence shows its start.
  constexpr std::size_t kShown = 40;
  std::string shown;
  std::size_t count = 0;
  for (std::size_t at = 0, length = 0; at < first.text.size(); at += length) {
    if (++count > kShown) {
      shown += "\u2026";
      break;
    }
    utf8::decode_at(first.text, at, length);
    shown.append(first.text, at, length);
  }
  std::string notice = "The date \u201C" + shown + "\u201D in cell " + first.cell + " of the sheet \u201C" +
                       first.sheet + "\u201D ";
  if (first.fault == DateCellFault::unreadable) {
    notice += "cannot be read as an ISO 8601 date or time";
  } else {
    notice += "lies outside the dates the workbook\u2019s date system holds, ";
    notice += date1904 ? "1904-01-01" : "1900-01-01";
    notice += " to 9999-12-31";
  }
  notice += "; the cell shows it as text";
  if (others == 1) notice += ", as does 1 other date cell";
  if (others > 1) notice += ", as do " + std::to_string(others) + " other date cells";
  return notice + ".";
}

}  // namespace tarnell
