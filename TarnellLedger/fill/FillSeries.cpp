/*
 * Builds the new cells of a fill without touching the sheet: results gather in a change set, and a
 * refusal at any point returns a message in its place. Each line of the area, a column when
 * filling down or up and a row otherwise, is worked out from its own seeds. Its first one or two
 * seeds give the number, the step and the typed form. Each target is then either a copy of a seed
 * or the first seed plus k steps, turned back into input text. Calendar kinds go from serial to
 * Unix days to a civil date and back, so both date systems share one arithmetic.
 */
#include "fill/FillSeries.h"

#include <array>
#include <cmath>
#include <cstdlib>

#include "base/OperationCancellation.h"
#include "calculation/FormulaReferences.h"
#include "common/typed_number.h"
#include "formatting/EntryLocale.h"
#include "formatting/TextRuns.h"
#include "model/ValueText.h"
#include "common/number_text.h"

namespace tarnell {
namespace {

// Indexed by the enum's numeric value in both directions, so the order here must stay that of
// FillSeriesKind.
constexpr std::array<std::string_view, 6> kFillKindRaw = {"copy", "linear", "days", "weekdays", "months", "years"};

// The days kind is left out on purpose: a day is one unit of the serial, so plain addition, as for
// linear, already gives the right date.
bool fillIsCalendar(FillSeriesKind kind) {
  return kind == FillSeriesKind::weekdays || kind == FillSeriesKind::months || kind == FillSeriesKind::years;
}

// Numbered text: the prefix, the last run of digits (with a sign only when nothing precedes
// it, so ID-005 continues as ID-006) and the suffix.
struct NumberedText {
  std::string prefix;
  std::string digits;  // as typed, the sign included
  std::string suffix;
  double number = 0;
};

// Scans back from the end to the last digit, then to the start of that run. "A1B22C" splits into
// "A1B", "22" and "C", so the earlier 1 stays fixed text. A leading apostrophe is dropped first,
// and the result is none when no digit exists.
std::optional<NumberedText> fillNumberedText(std::string_view input) {
  if (input.starts_with("'")) input.remove_prefix(1);
  std::size_t end = input.size();
  while (end > 0 && !(input[end - 1] >= '0' && input[end - 1] <= '9')) --end;
  if (end == 0) return std::nullopt;
  std::size_t begin = end;
  while (begin > 0 && input[begin - 1] >= '0' && input[begin - 1] <= '9') --begin;
  NumberedText parts;
  // A minus joins the number only as the very first character: "-5 kg" counts from -5, while in
  // "ID-005" the dash stays in the prefix.
  if (begin == 1 && input[0] == '-') begin = 0;
  parts.prefix = std::string(input.substr(0, begin));
  parts.digits = std::string(input.substr(begin, end - begin));
  parts.suffix = std::string(input.substr(end));
  const std::optional<double> number = doubleFromString(parts.digits);
  if (!number) return std::nullopt;
  parts.number = *number;
  return parts;
}

// Below 9e15 a double holds each whole number exactly and the value fits a long long, which
// fillIntegerText relies on for its cast.
bool fillIntegral(double value) { return std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 9e15; }

std::string fillIntegerText(double magnitude) {
  return std::to_string(static_cast<long long>(magnitude));  // locale-free for integers
}

// ---- Calendar arithmetic on serial day numbers (proleptic Gregorian, no time zone).

struct CivilDate {
  std::int64_t year;
  int month;  // 1…12
  int day;    // 1…31
};

// Days since 1970-01-01 of a civil date, and back.
std::int64_t fillDaysFromCivil(std::int64_t y, int m, int d) {
  // Years are counted from March, so January and February belong to the year before and the leap
  // day falls at the very end of a year.
  y -= m <= 2;
  // Division in C++ rounds toward zero, so negative years are shifted first to get the 400-year
  // block below them. That keeps yoe within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // Day of the March-based year, counting from 0: 1 March gives 0, and 1 April gives (153 + 2) / 5
  // = 31.
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year block has 146097 days, and 719468 is the count from 1 March of year 0 to 1 January
  // 1970, so that this last date comes out as 0.
  return era * 146097 + doe - 719468;
}

// Exact inverse of fillDaysFromCivil: it finds the 400-year block, the year in it, the March-based
// day and then the month. January and February get their calendar year back in the last line.
CivilDate fillCivilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // The three corrections take out the leap days gathered so far, so that the division by 365 does
  // not slip into the next year near a year's end.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return CivilDate{yoe + era * 400 + (m <= 2), m, d};
}

// The month must be 1 to 12, since it indexes the table directly.
int fillDaysInMonth(std::int64_t year, int month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

bool fillWeekend(std::int64_t days) {
  // The added 7 keeps the result in 0 to 6 for days before 1970, where % gives a negative
  // remainder. Sunday is 0 and Saturday 6: day 2, 3 January 1970, gives 13 % 7 = 6.
  const std::int64_t weekday = ((days % 7) + 7 + 4) % 7;  // 1970-01-01 was a Thursday (4)
  return weekday == 0 || weekday == 6;
}

// Unix days of a serial's whole part, and back, as the workbook's date system counts them
// (serials before 1 March 1900 count the day that never was, 29 February 1900).
std::int64_t fillUnixDays(double serial, bool date1904) {
  const std::int64_t whole = static_cast<std::int64_t>(std::floor(serial));
  // In the 1900 system, 1 January 1970 is serial 25569. Serial 1 becomes 1 + 1 - 25569 = -25567,
  // which is 1 January 1900. Serials 59 and 60 both land on 28 February 1900. The 1904 system
  // starts 1462 days later and has no such gap.
  const std::int64_t shift = date1904 ? 1462 : (serial < 60 ? 1 : 0);
  return whole + shift - 25569;
}

double fillSerialFromUnixDays(std::int64_t days, bool date1904) {
  std::int64_t serial = days + 25569;
  if (date1904) {
    // The test below uses 61 because the serial is still unadjusted here: 28 February 1900 arrives
    // as 60 and goes back to 59, while 1 March stays 61. The nonexistent day is therefore never
    // produced.
    serial -= 1462;
  } else if (serial < 61) {
    serial -= 1;
  }
  return static_cast<double>(serial);
}

// Moves index steps away from the first seed, not from the previous result, so a month shortened
// by clamping does not shorten later ones: from 31 January 2024, monthly steps give 29 February
// and then 31 March.
Outcome<double> fillCalendarValue(double first, double step, std::int64_t index, FillSeriesKind kind, bool date1904) {
  const double travel = step * static_cast<double>(index);
  // These bounds come before the casts to integers below, which need finite values in range, and
  // they also limit how far a date can travel.
  if (std::trunc(step) != step || !std::isfinite(travel) || std::fabs(travel) > 1'000'000 || !std::isfinite(first) ||
      std::fabs(first) >= 2'000'000)
    return FileError(kFillCalendarMessage);
  // The time of day is set aside here and added back at the end, so a seed at noon gives results
  // at noon.
  const double fraction = first - std::floor(first);
  std::int64_t days = fillUnixDays(first, date1904);
  const std::int64_t amount = static_cast<std::int64_t>(travel);
  if (kind == FillSeriesKind::weekdays) {
    std::int64_t n = std::llabs(amount);
    const std::int64_t direction = step < 0 ? -1 : 1;
    if (n >= 1) {
      // From a weekend seed, the first weekday reached counts as one step. Saturday plus 1 is
      // therefore Monday, not Tuesday.
      while (fillWeekend(days) && n > 0) {
        days += direction;
        if (!fillWeekend(days)) --n;
      }
      // Five weekdays always span seven calendar days once the start is a weekday, so whole weeks
      // are jumped and at most four steps remain. Friday plus 6 jumps to the next Friday, then
      // walks over the weekend to Monday.
      days += 7 * direction * (n / 5);
      for (std::int64_t i = 0; i < n % 5; ++i) {
        do {
          days += direction;
        } while (fillWeekend(days));
      }
    }
  } else {
    const CivilDate start = fillCivilFromDays(days);
    const std::int64_t months = kind == FillSeriesKind::months ? amount : amount * 12;
    // Months are counted from 0 across all years, so a carry into another year needs no special
    // case. The next line rounds down for negative totals too: -1 gives year -1 and month 12.
    const std::int64_t total = start.year * 12 + (start.month - 1) + months;
    const std::int64_t year = total >= 0 ? total / 12 : -((-total + 11) / 12);
    const int month = static_cast<int>(total - year * 12) + 1;
    // A day the target month lacks becomes its last day: 29 February 2024 plus one year is 28
    // February 2025.
    const int day = std::min(start.day, fillDaysInMonth(year, month));
    days = fillDaysFromCivil(year, month, day);
  }
  return fillSerialFromUnixDays(days, date1904) + fraction;
}

// ---- The form a seed was typed in, so a series continues in it.

struct SeedForm {
  enum class Kind { plain, percent, currency, grouped, date } kind = Kind::plain;
  std::string symbol;   // currency
  // Set for currency as well as grouped seeds, so "$1,000" continues with commas and "$1000"
  // without.
  bool grouping = false;
  // Dates: the order of the three parts ('d', 'm', 'y'), their separators and widths.
  std::array<char, 3> order{};
  // Minimum digits of each part, in the same sequence as order.
  std::array<std::size_t, 3> widths{};
  char separator = '/';
};

// Expects number text with an optional minus and a decimal point. A comma follows a digit when a
// multiple of three integer digits is left after it, so "-1234567.5" becomes "-1,234,567.5".
std::string fillGroupedDigits(std::string text) {
  const std::size_t point = text.find('.');
  const std::size_t integerEnd = point == std::string::npos ? text.size() : point;
  std::size_t start = text.starts_with("-") ? 1 : 0;
  std::string out = text.substr(0, start);
  for (std::size_t i = start; i < integerEnd; ++i) {
    out.push_back(text[i]);
    const std::size_t left = integerEnd - i - 1;
    if (left > 0 && left % 3 == 0) out.push_back(',');
  }
  out.append(text.substr(integerEnd));
  return out;
}

bool fillDigitsOnly(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Accepts three digit groups with one repeated separator, and only if they spell the date that the
// serial stands for. The serial thereby settles the order: "01/02/2024" is day first when it means
// 1 February and month first when it means 2 January. Serials with a time part give none.
std::optional<SeedForm> fillDateForm(std::string_view input, double serial, bool date1904) {
  if (std::floor(serial) != serial) return std::nullopt;
  std::array<std::string_view, 3> groups;
  char separator = 0;
  std::size_t at = 0;
  for (std::size_t g = 0; g < 3; ++g) {
    std::size_t end = at;
    while (end < input.size() && input[end] >= '0' && input[end] <= '9') ++end;
    groups[g] = input.substr(at, end - at);
    if (!fillDigitsOnly(groups[g]) || groups[g].size() > 4) return std::nullopt;
    if (g < 2) {
      if (end >= input.size()) return std::nullopt;
      const char sep = input[end];
      if (sep != '/' && sep != '-' && sep != '.') return std::nullopt;
      if (separator && sep != separator) return std::nullopt;
      separator = sep;
      at = end + 1;
    } else if (end != input.size()) {
      return std::nullopt;
    }
  }
  const CivilDate date = fillCivilFromDays(fillUnixDays(serial, date1904));
  const auto matches = [&](char part, std::string_view group) {
    const long long n = std::atoll(std::string(group).c_str());
    if (part == 'd') return n == date.day;
    if (part == 'm') return n == date.month;
    return group.size() <= 2 ? n == date.year % 100 : n == date.year;
  };
  // When several orders fit, as in 05/05/2024, the first listed wins, so day first comes before
  // month first.
  for (const std::array<char, 3>& order : {std::array<char, 3>{'d', 'm', 'y'}, std::array<char, 3>{'m', 'd', 'y'},
                                           std::array<char, 3>{'y', 'm', 'd'}}) {
    if (matches(order[0], groups[0]) && matches(order[1], groups[1]) && matches(order[2], groups[2])) {
      SeedForm form;
      form.kind = SeedForm::Kind::date;
      form.order = order;
      form.separator = separator;
      // Days and months are padded to two digits when the seed pads either of them.
      bool padded = false;
      for (std::size_t g = 0; g < 3; ++g)
        padded = padded || (order[g] != 'y' && groups[g].size() == 2 && groups[g].front() == '0');
      // A seed such as 10/12/2024 shows no leading zero, so its width is 1 and the day before is
      // written 9/12/2024. The year keeps its typed width.
      for (std::size_t g = 0; g < 3; ++g)
        form.widths[g] = order[g] == 'y' ? groups[g].size() : (padded ? 2 : 1);
      return form;
    }
  }
  return std::nullopt;
}

// The date test runs first, as it is the only one that checks the text against the value. The rest
// go by the marks found: a percent sign at the end, then a currency symbol after an optional
// minus, then commas.
SeedForm fillSeedForm(std::string_view input, double value, bool date1904) {
  SeedForm form;
  std::string_view text = input;
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (std::optional<SeedForm> date = fillDateForm(text, value, date1904)) return *date;
  if (text.ends_with("%")) {
    form.kind = SeedForm::Kind::percent;
    return form;
  }
  std::string_view body = text.starts_with("-") ? text.substr(1) : text;
  for (const char* symbol : {"$", "\u20AC"}) {
    if (body.starts_with(symbol)) {
      form.kind = SeedForm::Kind::currency;
      form.symbol = symbol;
      body.remove_prefix(std::string_view(symbol).size());
    }
  }
  form.grouping = body.find(',') != std::string_view::npos;
  if (form.kind == SeedForm::Kind::plain && form.grouping) form.kind = SeedForm::Kind::grouped;
  return form;
}

std::string fillPadded(std::int64_t number, std::size_t width) {
  std::string digits = std::to_string(number);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

// The input that reads back as `value` in the seed's form; plain number text when the form
// cannot hold it.
std::string fillTextInForm(const SeedForm& form, double value, bool date1904) {
  // A case that breaks out of the switch falls back to plain number text at the end.
  switch (form.kind) {
    case SeedForm::Kind::plain:
      break;
    case SeedForm::Kind::percent:
      return number_text::general(value * 100, 15) + "%";
    case SeedForm::Kind::currency: {
      // The sign is taken off here and put before the symbol, so -1234.5 with grouping reads
      // -$1,234.5.
      std::string digits = fillNumberText(std::fabs(value));
      if (form.grouping) digits = fillGroupedDigits(digits);
      return (value < 0 ? "-" : "") + form.symbol + digits;
    }
    case SeedForm::Kind::grouped:
      return fillGroupedDigits(fillNumberText(value));
    case SeedForm::Kind::date: {
      // A part of a day cannot be shown in a date-only form, and the limit is checked before the
      // conversion to whole days.
      if (std::floor(value) != value || std::fabs(value) >= 2'000'000) break;
      const CivilDate date = fillCivilFromDays(fillUnixDays(value, date1904));
      if (date.year < 1 || date.year > 9999) break;
      std::string text;
      for (std::size_t g = 0; g < 3; ++g) {
        if (g > 0) text.push_back(form.separator);
        const char part = form.order[g];
        const std::int64_t n = part == 'd' ? date.day : part == 'm' ? date.month : date.year;
        // A two-digit year is always padded, so 2005 is written 05.
        if (part == 'y' && form.widths[g] <= 2) {
          text += fillPadded(n % 100, 2);
        } else {
          text += fillPadded(n, form.widths[g]);
        }
      }
      return text;
    }
  }
  return fillNumberText(value);
}

// ---- One rectangle.

struct FillLine {
  // Cells along the fill direction, seeds included; count is the number of parallel lines. Filling
  // three columns down over ten rows gives length 10 and count 3.
  std::int64_t length = 0;  // L
  std::int64_t count = 0;   // X
};

// Turns line and index into a sheet address, with index 0 at the seed edge whatever the direction.
// Filling up over rows 2 to 6, index 0 is row 6 and index 1 is row 5. The series code can thus
// always count upward.
Address fillAddressAt(const FillRequest& request, std::int64_t line, std::int64_t index) {
  const MergeRange& area = request.area;
  const bool vertical = (request.direction == FillDirection::down || request.direction == FillDirection::up);
  const bool forward = isForward(request.direction);
  if (vertical) {
    const std::int64_t row = forward ? area.start.row + index : area.end.row - index;
    return Address{row, area.start.col + line};
  }
  const std::int64_t col = forward ? area.start.col + index : area.end.col - index;
  return Address{area.start.row + line, col};
}

// The seed's number: its input as a plain number, else what the calculation reads in it; none
// for formulas and literal text.
std::optional<double> fillSeedValue(const Cell& cell, const Address& at, const FillSeedNumber& seedNumber) {
  if (std::optional<double> number = doubleFromString(cell.input)) return number;
  if (cell.input.empty() || cell.input.starts_with("=") || cell.input.starts_with("'")) return std::nullopt;
  // The reader is an optional argument. Without it, seeds that are not plain numbers count as
  // text.
  if (!seedNumber) return std::nullopt;
  return seedNumber(at);
}

// Keeps the seed's other properties and shifts the relative references by the distance from seed
// to target.
Cell fillCopiedCell(const Cell& source, const Address& from, const Address& to) {
  Cell cell = source;
  const std::string input = offsetFormulaReferences(source.input, static_cast<int>(to.row - from.row),
                                                    static_cast<int>(to.col - from.col));
  const auto runs = source.richRuns();
  cell.retype(input);
  // Formatting of parts of a text is carried over for literal input only. The apostrophe is
  // removed first so that the runs are matched against the text without it.
  if (!input.starts_with("=") && runs && !runs->empty()) {
    std::string_view text = input;
    if (text.starts_with("'")) text.remove_prefix(1);
    cell.setRichRuns(remapTextRuns(*runs, text));
  }
  return cell;
}

}  // namespace

std::string_view fillSeriesKindRawValue(FillSeriesKind kind) { return kFillKindRaw[static_cast<std::size_t>(kind)]; }

// Names must match exactly, case included; an unknown one gives none.
std::optional<FillSeriesKind> fillSeriesKindFromRawValue(std::string_view raw) {
  for (std::size_t i = 0; i < kFillKindRaw.size(); ++i)
    if (kFillKindRaw[i] == raw) return static_cast<FillSeriesKind>(i);
  return std::nullopt;
}

std::string fillTitle(std::string_view raw) {
  std::string title(raw);
  // Only a plain a to z is raised, so an empty text or another first character comes back
  // unchanged.
  if (!title.empty() && title[0] >= 'a' && title[0] <= 'z') title[0] = static_cast<char>(title[0] - 'a' + 'A');
  return title;
}

std::optional<double> fillStepFromText(std::string_view text, bool date1904) {
  const std::optional<typed_number::TypedNumber> number =
      typed_number::read_entry(text, entryReadingLocale(entryLocale(), date1904));
  if (!number || !std::isfinite(number->value)) return std::nullopt;
  return number->value;
}

std::string fillNumberText(double value) {
  // The sign is added by hand because the helper gets the magnitude. Negative zero is not below
  // zero, so it is written as 0.
  if (fillIntegral(value)) return (value < 0 ? "-" : "") + fillIntegerText(std::fabs(value));
  return number_text::shortest(value);
}

Outcome<CellChangeSet> computeFillSeries(const Sheet& sheet, const FillRequest& request,
                                         const FillSeedNumber& seedNumber) {
  const MergeRange& area = request.area;
  const std::int64_t rows = area.end.row - area.start.row + 1;
  const std::int64_t cols = area.end.col - area.start.col + 1;
  const bool vertical = (request.direction == FillDirection::down || request.direction == FillDirection::up);
  const FillLine line{vertical ? rows : cols, vertical ? cols : rows};
  // The limit counts the whole area, seeds included. An area holding nothing but seeds passes and
  // gives an empty change set. A typed step must be finite, while an inferred one is found later
  // for each line.
  if (rows < 1 || cols < 1 || request.seedCount < 1 || line.length < request.seedCount ||
      rows * cols > kFillCellLimit || (!request.stepInferred && !std::isfinite(request.step)))
    return FileError(kFillSeedCountMessage);
  if (sheet.merges) {
    for (const MergeRange& merge : *sheet.merges) {
      // Two rectangles overlap when neither ends before the other starts, in rows and in columns.
      // A merge over the seeds refuses the fill too.
      if (merge.start.row <= area.end.row && merge.end.row >= area.start.row && merge.start.col <= area.end.col &&
          merge.end.col >= area.start.col)
        return FileError(kFillMergedMessage);
    }
  }
  CellChangeSet changes;
  for (std::int64_t i = 0; i < line.count; ++i) {
    const Address edgeAt = fillAddressAt(request, i, 0);
    const Cell edge = sheet.cellAt(edgeAt.row, edgeAt.col);
    std::optional<Cell> second;
    Address secondAt{};
    if (request.seedCount >= 2) {
      secondAt = fillAddressAt(request, i, 1);
      second = sheet.cellAt(secondAt.row, secondAt.col);
    }
    const std::optional<double> firstNumber = fillSeedValue(edge, edgeAt, seedNumber);
    const std::optional<double> secondNumber = second ? fillSeedValue(*second, secondAt, seedNumber) : std::nullopt;
    const std::optional<NumberedText> firstText = fillNumberedText(edge.input);
    const std::optional<NumberedText> secondText = second ? fillNumberedText(second->input) : std::nullopt;
    // With a single seed, or a pair that cannot be compared, an inferred series moves by 1.
    // Otherwise the step is the difference of the first two seeds: 3 and 5 give 2, and "Item 001"
    // with "Item 003" gives 2 as well. Further seeds do not affect it.
    double step = 1;
    if (!request.stepInferred) {
      step = request.step;
    } else if (firstNumber && secondNumber) {
      step = *secondNumber - *firstNumber;
    } else if (firstText && secondText) {
      step = secondText->number - firstText->number;
    }
    // A formula in the line's first cell turns the whole line into copies, whatever kind was asked
    // for.
    const bool copying = request.kind == FillSeriesKind::copy || edge.input.starts_with("=");
    // A seed typed as a plain number keeps the default form, so only numbers read through
    // seedNumber have their typing examined.
    const SeedForm form =
        firstNumber && !doubleFromString(edge.input) ? fillSeedForm(edge.input, *firstNumber, request.date1904)
                                                     : SeedForm{};
    for (std::int64_t k = request.seedCount; k < line.length; ++k) {
      checkCancellation();
      const Address target = fillAddressAt(request, i, k);
      if (copying) {
        // Seeds repeat in turn: with two of them, indexes 2, 3 and 4 copy from 0, 1 and 0.
        const Address from = fillAddressAt(request, i, k % request.seedCount);
        if (const Cell* seed = sheet.cells.find(from)) {
          changes[target] = fillCopiedCell(*seed, from, target);
        } else {
          // A blank seed clears the cell to what its place shows; a place storing nothing stays
          // so (the change leaves it as it looks), and never gains an empty cell.
          Cell cleared;
          cleared.setStyle(sheet.inheritedStyle(target.row, target.col));
          changes[target] = std::move(cleared);
        }
        continue;
      }
      // Targets of a series start as a copy of the line's first seed, which gives them its style;
      // only the input is replaced.
      Cell cell = edge;
      if (!firstNumber) {
        if (!firstText || request.kind != FillSeriesKind::linear) return FileError(kFillSeedKindMessage);
        const double value = firstText->number + step * static_cast<double>(k);
        if (!fillIntegral(value)) return FileError(kFillNumberedTextMessage);
        std::string digits = fillIntegerText(std::fabs(value));
        // The typed width is measured without the sign. Zeros are added only if the seed had a
        // leading one: "Item 009" leads to "Item 010", but "Item 9" to "Item 10".
        const std::string_view typed =
            firstText->digits.starts_with("-") ? std::string_view(firstText->digits).substr(1) : firstText->digits;
        if (typed.starts_with("0") && digits.size() < typed.size()) digits.insert(0, typed.size() - digits.size(), '0');
        // The apostrophe keeps the result as text even when nothing but digits is left, as for a
        // seed typed '12.
        cell.retype("'" + firstText->prefix + (value < 0 ? "-" : "") + digits + firstText->suffix);
        changes[target] = std::move(cell);
        continue;
      }
      double value = 0;
      if (fillIsCalendar(request.kind)) {
        Outcome<double> calendar = fillCalendarValue(*firstNumber, step, k, request.kind, request.date1904);
        if (!calendar) return FileError(calendar.error().message);
        value = *calendar;
      } else {
        // Multiplying from the first seed keeps rounding errors from building up along a long
        // line, as repeated addition would.
        value = *firstNumber + step * static_cast<double>(k);
      }
      if (!std::isfinite(value)) return FileError(kFillNonFiniteMessage);
      cell.retype(fillTextInForm(form, value, request.date1904));
      changes[target] = std::move(cell);
    }
  }
  return changes;
}

}  // namespace tarnell
