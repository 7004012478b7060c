// Reading date texts: day, month and year pieces in either order, month names, two-digit
// years, and an optional time of day that adds whole days.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "formatter/dates.h"
#include "functions/date_time/date_time.h"
#include "common/number_text.h"

namespace vantrel::date_and_time {
namespace {

// Turns a date text into a day serial, with parse_datetime_text driving the helpers. It drops
// white space around the date separators, cuts the text into a date part and a time part, and
// splits the date part into three pieces. The pieces become year, month and day by their shape and
// position, are checked in turn, and go through the dates functions to a serial. The time part
// counts only for the whole days it adds. A failure comes back as a message text, and the order of
// the checks decides which one.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Empty pieces are kept, so "1//2024" gives "1", "" and "2024", and the result has at least one
// piece. The views point into the given text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

// Expects digits only, so callers test all_digits first. Stopping at 1,000,000,000 keeps the
// multiplication far from overflow however long the text is.
std::int64_t small_number(std::string_view digits) {
  std::int64_t value = 0;
  for (char c : digits) {
    value = value * 10 + (c - '0');
    if (value > 1'000'000'000) return 1'000'000'000;  // far beyond any valid piece
  }
  return value;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Whole days a time part adds ("36:00" adds one); a part that is not a time adds none.
std::int64_t extra_days(std::string_view time_text) {
  if (time_text.empty()) return 0;
  const std::string compact = remove_space_around(time_text, ":");
  const std::vector<std::string_view> pieces = split(compact, ':');
  if (pieces.size() != 2 && pieces.size() != 3) return 0;
  if (!all_digits(pieces[0]) || !all_digits(pieces[1])) return 0;
  double seconds = 0;
  if (pieces.size() == 3) {
    const std::string_view s = pieces[2];
    // Signs and exponents are refused before parsing, so "1e5" as seconds makes the whole time
    // part add no days.
    if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; }))
      return 0;
    const std::optional<double> read = number_text::parse_decimal(s);
    if (!read || !(*read >= 0) || !std::isfinite(*read)) return 0;
    seconds = *read;
  }
  const double total = static_cast<double>(small_number(pieces[0])) * 3600.0 +
                       static_cast<double>(small_number(pieces[1])) * 60.0 + seconds;
  // "36:00" is 129,600 seconds, or 1.5 days, and adds 1. The cap comes before the cast because
  // converting a double too large for the integer type is undefined.
  return static_cast<std::int64_t>(std::min(std::floor(total / 86'400.0), 2'147'483'647.0));
}

std::optional<std::int64_t> month_from_text(std::string_view text) {
  static constexpr std::array<std::string_view, 12> kShort = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static constexpr std::array<std::string_view, 12> kLong = {"January", "February", "March",     "April",
                                                             "May",     "June",     "July",      "August",
                                                             "September", "October", "November", "December"};
  // Three or more characters can only be a name, so "012" is refused although "12" is a month.
  if (text.size() >= 3) {
    for (std::size_t i = 0; i < 12; ++i)
      if (equals_ignoring_case(text, kShort[i])) return static_cast<std::int64_t>(i + 1);
    if (equals_ignoring_case(text, "Sept")) return 9;
    for (std::size_t i = 0; i < 12; ++i)
      if (equals_ignoring_case(text, kLong[i])) return static_cast<std::int64_t>(i + 1);
    return std::nullopt;
  }
  if (!all_digits(text)) return std::nullopt;
  const std::int64_t month = small_number(text);
  if (month < 1 || month > 12) return std::nullopt;
  return month;
}

}  // namespace

std::string remove_space_around(std::string_view text, std::string_view separators) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_space(text[i])) {
      out.push_back(text[i++]);
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && is_space(text[end])) ++end;
    // A run is dropped when a separator stands on either side: "1 / 2 / 2024 10:00" becomes
    // "1/2/2024 10:00". The blank between date and time survives, and the date parser needs it to
    // find the time.
    const bool before_separator = end < text.size() && separators.find(text[end]) != std::string_view::npos;
    const bool after_separator = !out.empty() && separators.find(out.back()) != std::string_view::npos;
    if (!before_separator && !after_separator) out.append(text.substr(i, end - i));
    i = end;
  }
  return out;
}

Expected<std::int64_t, std::string> parse_datetime_text(std::string_view text) {
  // Every view below points into this string, so it has to live until the function returns.
  const std::string compact = remove_space_around(text, "/-");
  std::string_view date_part = compact;
  std::string_view time_part;
  // "T" separates date and time only after a digit ("2024-01-05T10:00"): a month name written
  // in capitals ("5-OCT-2024", "SEPT") is not split.
  std::size_t t = date_part.find('T');
  // The test for t == 0 comes first so that the character before the "T" is read only when there
  // is one. In "5-OCT-2024T10:00" the first "T" follows "C" and is passed over; the second follows
  // "4" and splits.
  while (t != std::string_view::npos && (t == 0 || date_part[t - 1] < '0' || date_part[t - 1] > '9'))
    t = date_part.find('T', t + 1);
  if (t != std::string_view::npos) {
    time_part = date_part.substr(t + 1);
    date_part = date_part.substr(0, t);
  }
  if (const std::size_t space = date_part.find(' '); space != std::string_view::npos) {
    time_part = date_part.substr(space + 1);
    date_part = date_part.substr(0, space);
  }
  const std::int64_t days = extra_days(time_part);

  char separator = 0;
  // Only one separator is used for the split, with "/" taking precedence: "1/2-2024" gives two
  // pieces and fails.
  if (date_part.find('/') != std::string_view::npos) separator = '/';
  else if (date_part.find('-') != std::string_view::npos) separator = '-';
  else return std::string("Not a valid date");
  const std::vector<std::string_view> pieces = split(date_part, separator);
  if (pieces.size() != 3) return std::string("Not a valid date");

  // The first piece of exactly four digits is the year. Without one the last piece is taken, as in
  // "5/3/24".
  std::size_t year_index = 2;
  for (std::size_t i = 0; i < 3; ++i) {
    if (pieces[i].size() == 4 && all_digits(pieces[i])) {
      year_index = i;
      break;
    }
  }
  std::string_view p, q;
  if (year_index == 0) {
    p = pieces[1];
    q = pieces[2];
  } else {
    p = pieces[0];
    q = year_index == 1 ? pieces[2] : pieces[1];
  }
  std::string_view month_text, day_text;
  // After a leading year the order is fixed as month, day, with no swapping: "2024-13-05" fails on
  // its month.
  if (year_index == 0) {
    month_text = p;
    day_text = q;
  } else if (all_digits(p) && all_digits(q)) {
    // Month first wins when both readings are possible: "3/4/2024" is 4 March. "25/12/2024" is
    // swapped to 25 December because 25 cannot be a month.
    if (small_number(p) < 13) {
      month_text = p;
      day_text = q;
    } else if (small_number(q) < 13) {
      month_text = q;
      day_text = p;
    } else {
      // Neither number can be a month, so this choice leads to a refusal by the checks below.
      month_text = p;
      day_text = q;
    }
  } else if (all_digits(p)) {
    month_text = q;
    day_text = p;
  } else {
    month_text = p;
    day_text = q;
  }

  if (day_text.empty() || day_text.size() > 2 || !all_digits(day_text)) return std::string("Not a valid day");
  const std::int64_t day = small_number(day_text);
  if (month_text.empty()) return std::string("Not a valid month");
  const std::optional<std::int64_t> month = month_from_text(month_text);
  if (!month) return std::string("Not a valid month");
  const std::string_view year_text = pieces[year_index];
  if ((year_text.size() != 2 && year_text.size() != 4) || !all_digits(year_text)) return std::string("Not a valid year");
  std::int64_t year = small_number(year_text);
  // Two-digit years run from 1930 to 2029: "29" is 2029 and "30" is 1930.
  if (year_text.size() == 2) year += year < 30 ? 2000 : 1900;

  // The 1900 system gives serial 60 to a day the calendar lacks, so it is answered before the
  // month-length check.
  if (!dates::uses_1904_system() && day == 29 && *month == 2 && year == 1900) return std::int64_t{60};
  if (day < 1 || day > dates::days_in_month(year, static_cast<int>(*month))) return std::string("Not a valid date");
  const Result<std::int64_t> serial = dates::ymd_to_serial(day, *month, year);
  if (!serial) return std::string("Not a valid date");
  const std::int64_t total = std::clamp<std::int64_t>(*serial + days, std::numeric_limits<std::int32_t>::min(),
                                                      std::numeric_limits<std::int32_t>::max());
  // The range is tested on the sum because the added days can carry a valid date past the last
  // serial. In the 1900 system "1/1/2024 36:00" is 45292 + 1 = 45293.
  if (total < 0 || total > dates::last_serial()) return std::string("Not a valid date");
  return total;
}

}  // namespace vantrel::date_and_time
