#pragma once
// Weekend masks, holiday lists and the working-day arithmetic of NETWORKDAYS, NETWORKDAYS.INTL,
// WORKDAY and WORKDAY.INTL. Counting is done by whole weeks plus a search over the sorted
// holidays, so the cost does not grow with the number of days spanned or stepped.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/values.h"
#include "expressions/formula_node.h"

namespace vantrel {

class Model;

namespace functions {

// Seven flags, Monday first; a set flag marks a day that is not a working day.
using WeekendMask = std::array<bool, 7>;
inline constexpr WeekendMask kSaturdaySundayWeekend = {false, false, false, false, false, true, true};

// The weekend of an optional argument (nullptr or an empty value: Saturday and Sunday): a code
// 1-7 or 11-17, or a text of seven "0"/"1" characters, Monday first. A bad code is NUM
// "Invalid weekend" (0 is VALUE); a bad text or a value of another kind is VALUE "Invalid weekend".
Expected<WeekendMask, CalcValue> weekend_mask_argument(Model& model, const FormulaNode* node,
                                                       CellReferenceIndex cell);

// Monday 0 .. Sunday 6.
inline bool is_weekend_day(int weekday, const WeekendMask& mask) { return mask[static_cast<std::size_t>(weekday)]; }
// The weekday, Monday 0 .. Sunday 6, of a day number (dates::day_number).
int weekday_of_day_number(std::int64_t day_number);

// The floored holiday serials of a number, range or array, in reading order (rows, then
// columns); empty cells are skipped. A serial outside the date system gives the conversion's
// error, any other non-number VALUE "Invalid holiday date", an error value itself.
Expected<std::vector<std::int64_t>, CalcValue> networkdays_core(Model& model, const FormulaNode& node,
                                                                CellReferenceIndex cell);
// The same reading, giving the day numbers of the holidays (nullptr: none); a serial outside
// the date system gives NUM "Invalid holiday date".
Expected<std::vector<std::int64_t>, CalcValue> workday_core(Model& model, const FormulaNode* node,
                                                            CellReferenceIndex cell);

// Working days over day numbers: days outside the weekend that are not holidays.
class WorkingDayCalendar {
 public:
  WorkingDayCalendar(const WeekendMask& weekend, std::vector<std::int64_t> holiday_day_numbers);

  bool is_working_day(std::int64_t day_number) const;
  // The working days among first .. last inclusive; 0 when last < first.
  std::int64_t count(std::int64_t first, std::int64_t last) const;
  // The day reached from start by `days` working days (forward when positive, backward when
  // negative; start itself never counts), staying within lowest .. highest; empty when a
  // bound comes first.
  std::optional<std::int64_t> step(std::int64_t start, std::int64_t days, std::int64_t lowest,
                                   std::int64_t highest) const;

 private:
  WeekendMask weekend_;
  std::int64_t working_per_week_ = 0;
  std::vector<std::int64_t> holidays_;  // sorted, distinct, working weekdays only
};

// NETWORKDAYS over two whole serials: the working days from the smaller to the larger,
// inclusive, negated when start > end; a serial outside the date system gives its conversion
// error.
Expected<std::int64_t, CalcValue> network_days(std::int64_t start, std::int64_t end, const WeekendMask& weekend,
                                               const std::vector<std::int64_t>& holiday_serials,
                                               CellReferenceIndex cell);

// A double floored to a whole serial; values far outside every date system become a serial
// that no conversion accepts.
std::int64_t floor_to_serial(double x);

}  // namespace functions
}  // namespace vantrel
