// Weekend masks, holiday readers and working-day counting by whole weeks.
#include "functions/date_time/working_days.h"

#include <algorithm>
#include <cmath>

#include "formatter/dates.h"
#include "model/model.h"

namespace vantrel::functions {
namespace {

// Turns weekend and holiday arguments into masks and lists, then counts or steps over working days
// with them. The argument readers evaluate formula nodes through the model and give back either
// plain values or the error to show in the cell. Two numberings are in use: networkdays_core
// returns serials and workday_core returns day numbers, which are what WorkingDayCalendar works
// on. The calendar puts its holidays in order once, on construction; count relies on that order,
// and step bisects over count. network_days builds its own calendar and walks the earliest serials
// of the 1900 system separately.
CalcValue invalid_weekend(ErrorKind kind, CellReferenceIndex cell) {
  return CalcValue::error(kind, "Invalid weekend", cell);
}

// Gives an empty result for anything that is not a weekend code and leaves the choice of error
// kind to weekend_mask_argument.
std::optional<WeekendMask> weekend_of_code(double x) {
  if (!std::isfinite(x)) return std::nullopt;
  const double whole = std::trunc(x);
  // Truncation goes toward zero, so 2.5 is refused, and so is a value just below 2, whose distance
  // from 1 is almost a whole unit.
  if (std::abs(x - whole) > std::ldexp(1.0, -52)) return std::nullopt;
  WeekendMask mask{};
  if (whole >= 1 && whole <= 7) {
    // Code 1 is Saturday and Sunday; each further code moves the pair one day back.
    const auto code = static_cast<int>(whole);
    // Indexes are Monday 0 to Sunday 6. Code 1 sets 5 and 6, code 2 sets 6 and 0 (Sunday and
    // Monday), and code 7 sets 4 and 5 (Friday and Saturday).
    mask[static_cast<std::size_t>((code + 4) % 7)] = true;
    mask[static_cast<std::size_t>((code + 5) % 7)] = true;
    return mask;
  }
  // Subtracting 5 modulo 7 gives the index: 11 becomes 6, 12 becomes 0 and 17 becomes 5.
  if (whole >= 11 && whole <= 17) {
    // Code 11 is Sunday alone, 12 Monday alone, ... 17 Saturday alone.
    mask[static_cast<std::size_t>((static_cast<int>(whole) - 5) % 7)] = true;
    return mask;
  }
  return std::nullopt;
}

// The text is matched exactly, with no trimming: "0000011" is Saturday and Sunday. "1111111" is
// accepted here; workday_call refuses it later, while network_days counts zero days with it.
std::optional<WeekendMask> weekend_of_text(const std::string& text) {
  if (text.size() != 7) return std::nullopt;
  WeekendMask mask{};
  for (std::size_t i = 0; i < 7; ++i) {
    if (text[i] != '0' && text[i] != '1') return std::nullopt;
    mask[i] = text[i] == '1';
  }
  return mask;
}

CalcValue invalid_holiday(ErrorKind kind, CellReferenceIndex cell) {
  return CalcValue::error(kind, "Invalid holiday date", cell);
}

// Reads a holiday argument and hands every number to on_number, which may end the reading
// with an error value. A range is walked over its stored cells only, so a reference to a huge
// area of mostly empty cells costs its rows and stored cells, not its area.
template <typename OnNumber>
std::optional<CalcValue> read_holidays(Model& model, const FormulaNode& node, CellReferenceIndex cell,
                                       OnNumber on_number) {
  CalcValue value = model.evaluate_node(node, cell);
  if (const auto* range = value.get_if<CalcValue::Range>()) {
    const CellReferenceIndex left = range->left, right = range->right;
    // The walk below uses only the left corner's sheet, so both corners must lie on the same one.
    if (left.sheet != right.sheet) return CalcValue::error(ErrorKind::ERROR, "3D ranges are not allowed", cell);
    // There are no stored cells to walk for such a sheet index, so one corner is evaluated to pick
    // up an error; without one the range holds no holidays.
    if (left.sheet >= model.worksheets.size()) {
      CalcValue corner = model.evaluate_cell(left);
      if (corner.is<CalcValue::Error>()) return corner;
      return std::nullopt;
    }
    // The whole rectangle is recorded, because the walk never evaluates the empty cells it skips.
    model.record_range_read(left.sheet, left.column, left.row, right.column, right.row);
    std::vector<std::int32_t> columns;
    for (std::int32_t row = left.row; row <= right.row; ++row) {
      // The stored columns first: evaluating a formula may change the row being walked.
      columns.clear();
      CellsInColumnRange stored = model.worksheets[left.sheet].cells.cells_in_column_range(row, left.column, right.column);
      while (std::optional<RowCell> item = stored.next())
        if ((*item->view).kind() != StoredCellKind::Empty) columns.push_back(item->column);
      for (const std::int32_t column : columns) {
        CalcValue item = model.evaluate_cell({left.sheet, column, row});
        if (const auto* number = item.get_if<CalcValue::Number>()) {
          // The first failure ends the reading, and later cells are not evaluated.
          if (std::optional<CalcValue> failed = on_number(number->value)) return failed;
        } else if (item.is<CalcValue::Error>()) {
          return item;
        } else if (!item.is<CalcValue::EmptyCell>() && !item.is<CalcValue::EmptyArg>()) {
          // Text is refused rather than parsed, even if it looks like a date.
          return invalid_holiday(ErrorKind::VALUE, cell);
        }
      }
    }
    return std::nullopt;
  }
  if (const auto* array = value.get_if<CalcValue::Array>()) {
    for (const auto& row : array->rows) {
      for (const ArrayElement& element : row) {
        if (element.is_number()) {
          if (std::optional<CalcValue> failed = on_number(std::get<double>(element.data))) return failed;
        } else if (element.is_error()) {
          return CalcValue::from_array_element(element, cell);
        } else if (!element.is_empty()) {
          return invalid_holiday(ErrorKind::VALUE, cell);
        }
      }
    }
    return std::nullopt;
  }
  if (const auto* number = value.get_if<CalcValue::Number>()) return on_number(number->value);
  if (value.is<CalcValue::Error>()) return value;
  if (value.is<CalcValue::EmptyCell>() || value.is<CalcValue::EmptyArg>()) return std::nullopt;
  return invalid_holiday(ErrorKind::VALUE, cell);
}

// The serial must already be known to lie in the date system, since the conversion result is
// dereferenced unchecked.
std::int64_t day_number_of_serial(std::int64_t serial) { return dates::day_number(*dates::serial_to_date(serial)); }

}  // namespace

std::int64_t floor_to_serial(double x) {
  // Saturation keeps the order of huge values while leaving them outside every date system.
  constexpr double kFar = 1e15;
  // Clamping leaves NaN as it is, and converting NaN to an integer is undefined, so it is mapped
  // to the low extreme first.
  if (std::isnan(x)) return static_cast<std::int64_t>(-kFar);
  return static_cast<std::int64_t>(std::clamp(std::floor(x), -kFar, kFar));
}

Expected<WeekendMask, CalcValue> weekend_mask_argument(Model& model, const FormulaNode* node,
                                                       CellReferenceIndex cell) {
  if (!node) return kSaturdaySundayWeekend;
  CalcValue value = model.evaluate_node(*node, cell);
  if (value.is<CalcValue::Error>()) return value;
  if (value.is<CalcValue::EmptyArg>() || value.is<CalcValue::EmptyCell>()) return kSaturdaySundayWeekend;
  if (const auto* number = value.get_if<CalcValue::Number>()) {
    if (std::optional<WeekendMask> mask = weekend_of_code(number->value)) return *mask;
    // Code 0 is no weekend code at all rather than one out of range (#VALUE!, as other
    // spreadsheets answer).
    return invalid_weekend(number->value == 0 ? ErrorKind::VALUE : ErrorKind::NUM, cell);
  }
  if (const auto* text = value.get_if<CalcValue::String>()) {
    if (std::optional<WeekendMask> mask = weekend_of_text(text->text)) return *mask;
  }
  // Reached by text that is not a valid mask and by values of other kinds.
  return invalid_weekend(ErrorKind::VALUE, cell);
}

// Adding 7 before the second remainder keeps days before day 1 in range: day 0 gives -1, then 6, a
// Sunday.
int weekday_of_day_number(std::int64_t day_number) {
  // Day 1, 1 January of year 1, was a Monday.
  return static_cast<int>(((day_number - 1) % 7 + 7) % 7);
}

Expected<std::vector<std::int64_t>, CalcValue> networkdays_core(Model& model, const FormulaNode& node,
                                                                CellReferenceIndex cell) {
  std::vector<std::int64_t> serials;
  std::optional<CalcValue> failed = read_holidays(model, node, cell, [&](double x) -> std::optional<CalcValue> {
    const std::int64_t serial = floor_to_serial(x);
    // The converted date is used only as a range check. The serial itself is kept, because serials
    // 59 and 60 can share one day number.
    Expected<CivilDate, CalcValue> date = dates::serial_to_date_value(serial, cell);
    if (!date) return std::move(date).error();
    serials.push_back(serial);
    return std::nullopt;
  });
  if (failed) return std::move(*failed);
  return serials;
}

Expected<std::vector<std::int64_t>, CalcValue> workday_core(Model& model, const FormulaNode* node,
                                                            CellReferenceIndex cell) {
  std::vector<std::int64_t> day_numbers;
  if (!node) return day_numbers;
  std::optional<CalcValue> failed = read_holidays(model, *node, cell, [&](double x) -> std::optional<CalcValue> {
    const Result<CivilDate> date = dates::serial_to_date(floor_to_serial(x));
    if (!date) return invalid_holiday(ErrorKind::NUM, cell);
    day_numbers.push_back(dates::day_number(*date));
    return std::nullopt;
  });
  if (failed) return std::move(*failed);
  return day_numbers;
}

WorkingDayCalendar::WorkingDayCalendar(const WeekendMask& weekend, std::vector<std::int64_t> holiday_day_numbers)
    : weekend_(weekend), holidays_(std::move(holiday_day_numbers)) {
  // Counts the unset flags, so a Saturday and Sunday weekend gives 5.
  working_per_week_ = std::count(weekend_.begin(), weekend_.end(), false);
  // A holiday on a weekend day changes nothing; duplicates count once.
  std::erase_if(holidays_, [&](std::int64_t day) { return is_weekend_day(weekday_of_day_number(day), weekend_); });
  // Sorting must come before unique, which drops only neighbouring duplicates, and the binary
  // searches in the other methods need this order.
  std::sort(holidays_.begin(), holidays_.end());
  holidays_.erase(std::unique(holidays_.begin(), holidays_.end()), holidays_.end());
}

bool WorkingDayCalendar::is_working_day(std::int64_t day_number) const {
  return !is_weekend_day(weekday_of_day_number(day_number), weekend_) &&
         !std::binary_search(holidays_.begin(), holidays_.end(), day_number);
}

std::int64_t WorkingDayCalendar::count(std::int64_t first, std::int64_t last) const {
  // An empty span is a normal case: step asks for one when the start already lies on a bound.
  if (last < first) return 0;
  const std::int64_t span = last - first + 1;
  // Ten days from a Monday with a Saturday and Sunday weekend are one full week, 5, plus Monday to
  // Wednesday, 3, making 8. The leftover days have the same weekdays as the first days of the
  // span.
  std::int64_t total = span / 7 * working_per_week_;
  const int weekday = weekday_of_day_number(first);
  for (std::int64_t i = 0; i < span % 7; ++i)
    if (!is_weekend_day(static_cast<int>((weekday + i) % 7), weekend_)) ++total;
  // Each stored holiday falls on a working weekday, so each one inside the span takes exactly one
  // off the total.
  const auto from = std::lower_bound(holidays_.begin(), holidays_.end(), first);
  const auto to = std::upper_bound(from, holidays_.end(), last);
  return total - (to - from);
}

std::optional<std::int64_t> WorkingDayCalendar::step(std::int64_t start, std::int64_t days, std::int64_t lowest,
                                                     std::int64_t highest) const {
  if (days == 0) return start;
  if (days > 0) {
    // This check guarantees that `highest` satisfies the search condition, so the bisection has an
    // answer to close in on. Bisection works because the count never falls as the span grows.
    if (count(start + 1, highest) < days) return std::nullopt;
    // The first day whose running count reaches `days`: that day is itself a working day.
    std::int64_t low = start + 1, high = highest;
    while (low < high) {
      const std::int64_t middle = low + (high - low) / 2;
      // From a Friday with one day to go and no holidays, Saturday and Sunday still count 0 and
      // Monday counts 1, so the search settles on Monday.
      if (count(start + 1, middle) >= days) high = middle;
      else low = middle + 1;
    }
    return low;
  }
  const std::int64_t wanted = -days;
  if (count(lowest, start - 1) < wanted) return std::nullopt;
  std::int64_t low = lowest, high = start - 1;
  while (low < high) {
    // The midpoint rounds up here. With `low = middle` below, rounding down would loop forever
    // once the two ends are neighbours.
    const std::int64_t middle = high - (high - low) / 2;
    // Looks for the latest day from which `wanted` working days remain before the start, which is
    // itself a working day.
    if (count(middle, start - 1) >= wanted) low = middle;
    else high = middle - 1;
  }
  return low;
}

Expected<std::int64_t, CalcValue> network_days(std::int64_t start, std::int64_t end, const WeekendMask& weekend,
                                               const std::vector<std::int64_t>& holiday_serials,
                                               CellReferenceIndex cell) {
  const std::int64_t lo = std::min(start, end), hi = std::max(start, end);
  // Once both ends convert, the serials between them are converted without further checks.
  for (const std::int64_t serial : {lo, hi}) {
    Expected<CivilDate, CalcValue> date = dates::serial_to_date_value(serial, cell);
    if (!date) return std::move(date).error();
  }
  // The sorted copy of serials serves the early stretch below, while the calendar gets the same
  // holidays as day numbers.
  std::vector<std::int64_t> serials = holiday_serials;
  std::sort(serials.begin(), serials.end());
  serials.erase(std::unique(serials.begin(), serials.end()), serials.end());
  std::vector<std::int64_t> day_numbers;
  day_numbers.reserve(serials.size());
  for (const std::int64_t serial : serials) day_numbers.push_back(day_number_of_serial(serial));
  const WorkingDayCalendar calendar(weekend, std::move(day_numbers));

  std::int64_t count = 0;
  std::int64_t first_regular = lo;
  if (!dates::uses_1904_system() && lo <= 60) {
    // Serials 59 and 60 of the 1900 system are both 28 February 1900; each counts as a day of
    // its own, and the holiday list names serials, so this short stretch is walked serial by serial.
    for (std::int64_t serial = lo; serial <= std::min<std::int64_t>(hi, 60); ++serial) {
      const bool weekend_day = is_weekend_day(weekday_of_day_number(day_number_of_serial(serial)), weekend);
      // Matching by serial means a holiday given as 60 removes serial 60 but leaves 59 counted.
      if (!weekend_day && !std::binary_search(serials.begin(), serials.end(), serial)) ++count;
    }
    // If the span ends at 60 or earlier, this start lies past `hi` and the calendar is not used.
    first_regular = 61;
  }
  if (first_regular <= hi) {
    const std::int64_t first_day = day_number_of_serial(first_regular);
    // From here on serials and day numbers advance together, so the last day comes from adding the
    // serial distance.
    count += calendar.count(first_day, first_day + (hi - first_regular));
  }
  return start > end ? -count : count;
}

}  // namespace vantrel::functions
