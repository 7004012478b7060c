/*
 * Checks the counting of working days between two dates and the stepping by working days from a
 * date, with weekends given as codes or mask texts and holidays as values, arrays or ranges.
 * Tables of formulas fix the results and the errors, including which error wins when several
 * apply. Tests with stored cells fill the sheet, evaluate the workbook and only then read the
 * results. The last tests call the arithmetic directly and compare it with a slow day-by-day walk
 * over random spans, in both the 1900 and the 1904 date system.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "../../evaluation/support/evaluation_fixture.h"
#include "formatter/dates.h"
#include "functions/date_time/working_days.h"

namespace vantrel {
namespace {

using namespace testing_support;

class WorkingDays : public EvaluationFixture {};

// Serials used below: 15 March 2024 (a Friday) is 45366, 16 March (a Saturday) 45367.
TEST_F(WorkingDays, NetworkdaysCountsWorkingDaysBothWays) {
  // March 2024 begins on a Friday and holds five Saturdays and five Sundays: 31 - 10 = 21.
  // Reversed dates give the same count, negated. A mask text starts on Monday and 1 marks a day
  // off, so 1111110 leaves the five Sundays. Serials 1 to 59 run from a Monday over eight weeks
  // and three days, giving 43 working days; serials 60 and 61 add two more, hence 45.
  const std::vector<NumberCase> cases = {
      {"NETWORKDAYS(DATE(2024,3,9),DATE(2024,3,10))", 0},  // one Saturday and Sunday
      {"NETWORKDAYS(DATE(2024,3,1),DATE(2024,3,31))", 21},
      {"NETWORKDAYS(DATE(2024,3,31),DATE(2024,3,1))", -21},
      {"NETWORKDAYS(DATE(2024,3,8),DATE(2024,3,8))", 1},
      {"NETWORKDAYS(DATE(2024,3,9),DATE(2024,3,9))", 0},
      {"NETWORKDAYS(DATE(2024,3,1)+0.9,DATE(2024,3,31)+0.1)", 21},  // times of day are dropped
      // A holiday on a weekend changes nothing; a repeated holiday counts once.
      {"NETWORKDAYS(DATE(2024,3,1),DATE(2024,3,31),{45366,45366,45367})", 20},
      {"NETWORKDAYS(DATE(2024,3,1),DATE(2024,3,31),45366.7)", 20},
      {"NETWORKDAYS(DATE(2024,3,1),DATE(2024,3,31),{45300})", 21},  // outside the span
      {"NETWORKDAYS(DATE(2024,3,1),DATE(2024,3,31),)", 21},
      // Weekend codes and texts.
      {"NETWORKDAYS.INTL(DATE(2024,3,1),DATE(2024,3,31))", 21},
      {"NETWORKDAYS.INTL(DATE(2024,3,1),DATE(2024,3,31),1)", 21},
      {"NETWORKDAYS.INTL(DATE(2024,3,1),DATE(2024,3,31),11)", 26},  // Saturdays work
      {"NETWORKDAYS.INTL(DATE(2024,3,1),DATE(2024,3,31),7)", 21},   // Friday and Saturday off
      {"NETWORKDAYS.INTL(DATE(2024,3,1),DATE(2024,3,31),2)", 22},   // Sunday and Monday off
      {"NETWORKDAYS.INTL(DATE(2024,3,1),DATE(2024,3,31),16)", 26},  // Fridays off
      {"NETWORKDAYS.INTL(DATE(2024,3,1),DATE(2024,3,31),\"0000011\")", 21},
      {"NETWORKDAYS.INTL(DATE(2024,3,1),DATE(2024,3,31),\"0000000\")", 31},
      {"NETWORKDAYS.INTL(DATE(2024,3,1),DATE(2024,3,31),\"1111111\")", 0},
      {"NETWORKDAYS.INTL(DATE(2024,3,1),DATE(2024,3,31),\"1111110\")", 5},  // Sundays only
      {"NETWORKDAYS.INTL(DATE(2024,3,1),DATE(2024,3,31),,{45366})", 20},
      {"NETWORKDAYS.INTL(DATE(2024,3,1),DATE(2024,3,31),11,{45367})", 25},  // a working Saturday
      // Early 1900: serials 59 and 60 are both 28 February 1900 (a Wednesday) and count apart.
      {"NETWORKDAYS(1,61)", 45},
      {"NETWORKDAYS(59,62)", 4},
      {"NETWORKDAYS(59,62,{60})", 3},
      {"NETWORKDAYS(59,62,{59,61})", 2},
      // The whole date system, in one call.
      {"NETWORKDAYS(1,2958465)", 2113191},
  };
  for (const NumberCase& c : cases) EXPECT_EQ(eval(c.formula), num(c.expected)) << c.formula;
}

TEST_F(WorkingDays, WorkdayStepsOverWeekendsAndHolidays) {
  // The start date itself is never counted. With 15 March a holiday, ten days from Friday 8 March
  // are 11 to 14 (four), 18 to 22 (nine) and 25 (ten). Day counts are floored, so 1.9 is 1 but
  // -1.5 is -2. Stepping goes by calendar day: from serial 59 one step reaches 61, although
  // NETWORKDAYS counts 59 and 60 separately.
  const std::vector<DateCase> cases = {
      {"WORKDAY(DATE(2024,3,8),1)", "DATE(2024,3,11)"},   // Friday to Monday
      {"WORKDAY(DATE(2024,3,8),0)", "DATE(2024,3,8)"},
      {"WORKDAY(DATE(2024,3,9),0)", "DATE(2024,3,9)"},    // a Saturday start stays with 0 days
      {"WORKDAY(DATE(2024,3,9),1)", "DATE(2024,3,11)"},
      {"WORKDAY(DATE(2024,3,11),-1)", "DATE(2024,3,8)"},  // Monday back to Friday
      {"WORKDAY(DATE(2024,3,10),-1)", "DATE(2024,3,8)"},
      {"WORKDAY(DATE(2024,3,8),5)", "DATE(2024,3,15)"},
      {"WORKDAY(DATE(2024,3,8),1.9)", "DATE(2024,3,11)"},
      {"WORKDAY(DATE(2024,3,13),-1.5)", "DATE(2024,3,11)"},  // floored to -2
      {"WORKDAY(DATE(2024,3,8),10,{45366})", "DATE(2024,3,25)"},
      {"WORKDAY(DATE(2024,3,8),10,{45366,45366,45367})", "DATE(2024,3,25)"},
      {"WORKDAY(DATE(2024,3,18),-1,45366)", "DATE(2024,3,14)"},
      {"WORKDAY(DATE(2024,1,1),2608)", "DATE(2033,12,29)"},
      {"WORKDAY(DATE(2033,12,29),-2608)", "DATE(2024,1,1)"},
      {"WORKDAY(DATE(9999,12,30),1)", "DATE(9999,12,31)"},
      {"WORKDAY(2,-1)", "1"},
      {"WORKDAY(60,0)", "59"},  // the fictitious 29 February 1900 is read as 28 February
      {"WORKDAY(59,1)", "61"},
      {"WORKDAY.INTL(DATE(2024,3,8),1)", "DATE(2024,3,11)"},
      {"WORKDAY.INTL(DATE(2024,3,8),1,\"0000011\")", "DATE(2024,3,11)"},
      {"WORKDAY.INTL(DATE(2024,3,8),1,7)", "DATE(2024,3,10)"},   // Friday and Saturday off
      {"WORKDAY.INTL(DATE(2024,3,8),1,11)", "DATE(2024,3,9)"},   // only Sunday off
      {"WORKDAY.INTL(DATE(2024,3,8),2,\"1111110\")", "DATE(2024,3,17)"},
      {"WORKDAY.INTL(DATE(2024,3,17),-1,\"1111110\",{45361})", "DATE(2024,3,3)"},
      {"WORKDAY.INTL(DATE(2024,3,8),1,,{45362})", "DATE(2024,3,12)"},
  };
  // The expected side is a formula too, so the rows can name calendar dates instead of serials.
  for (const DateCase& c : cases) EXPECT_EQ(eval(c.formula), eval(c.expected)) << c.formula;
}

TEST_F(WorkingDays, FailuresGiveTheirKindAndMessage) {
  // The two families differ in places. A holiday of 0 is reported as an out-of-range date by
  // NETWORKDAYS but as an invalid holiday by WORKDAY. A mask with all seven days off gives a count
  // of 0 in NETWORKDAYS.INTL, yet WORKDAY.INTL refuses it even for 0 days, and only after the
  // holidays have been read. Weekend code 0 is VALUE, while other unknown codes are NUM.
  const std::vector<ErrorCase> cases = {
      {"NETWORKDAYS(1)", ErrorKind::ERROR, "Wrong number of arguments"},
      {"NETWORKDAYS(1,2,3,4)", ErrorKind::ERROR, "Wrong number of arguments"},
      {"NETWORKDAYS.INTL(1,2,3,4,5)", ErrorKind::ERROR, "Wrong number of arguments"},
      {"WORKDAY(1)", ErrorKind::ERROR, "Wrong number of arguments"},
      {"WORKDAY(1,2,3,4)", ErrorKind::ERROR, "Wrong number of arguments"},
      {"WORKDAY.INTL(1,2,3,4,5)", ErrorKind::ERROR, "Wrong number of arguments"},
      {"NETWORKDAYS(TRUE,5)", ErrorKind::VALUE, "Expecting number"},
      {"NETWORKDAYS(1/0,5)", ErrorKind::DIV, "Divide by 0"},
      {"NETWORKDAYS(0,10)", ErrorKind::NUM, "Out of range parameters for date"},
      {"NETWORKDAYS(10,2958466)", ErrorKind::NUM, "Out of range parameters for date"},
      {"NETWORKDAYS(10,1E+300)", ErrorKind::NUM, "Out of range parameters for date"},
      {"NETWORKDAYS.INTL(10,20,8)", ErrorKind::NUM, "Invalid weekend"},
      {"NETWORKDAYS.INTL(10,20,1.5)", ErrorKind::NUM, "Invalid weekend"},
      {"NETWORKDAYS.INTL(10,20,0)", ErrorKind::VALUE, "Invalid weekend"},
      {"NETWORKDAYS.INTL(10,20,-1)", ErrorKind::NUM, "Invalid weekend"},
      {"NETWORKDAYS.INTL(10,20,18)", ErrorKind::NUM, "Invalid weekend"},
      {"NETWORKDAYS.INTL(10,20,\"000001\")", ErrorKind::VALUE, "Invalid weekend"},
      {"NETWORKDAYS.INTL(10,20,\"00000011\")", ErrorKind::VALUE, "Invalid weekend"},
      {"NETWORKDAYS.INTL(10,20,\"0000012\")", ErrorKind::VALUE, "Invalid weekend"},
      {"NETWORKDAYS.INTL(10,20,TRUE)", ErrorKind::VALUE, "Invalid weekend"},
      {"NETWORKDAYS.INTL(10,20,{1,2})", ErrorKind::VALUE, "Invalid weekend"},
      {"NETWORKDAYS.INTL(10,20,1/0)", ErrorKind::DIV, "Divide by 0"},
      // The weekend is read before the holidays, and both before the dates are checked.
      {"NETWORKDAYS.INTL(0,20,8,\"x\")", ErrorKind::NUM, "Invalid weekend"},
      {"NETWORKDAYS(0,20,\"x\")", ErrorKind::VALUE, "Invalid holiday date"},
      {"NETWORKDAYS(10,20,{45366,\"x\"})", ErrorKind::VALUE, "Invalid holiday date"},
      {"NETWORKDAYS(10,20,TRUE)", ErrorKind::VALUE, "Invalid holiday date"},
      {"NETWORKDAYS(10,20,0)", ErrorKind::NUM, "Out of range parameters for date"},
      {"NETWORKDAYS(10,20,{5,1}/{1,0})", ErrorKind::DIV, ""},
      {"NETWORKDAYS(10,20,1/0)", ErrorKind::DIV, "Divide by 0"},
      {"WORKDAY(0,1)", ErrorKind::NUM, "Out of range parameters for date"},
      {"WORKDAY(0,1/0)", ErrorKind::NUM, "Out of range parameters for date"},  // start comes first
      {"WORKDAY(10,\"x\")", ErrorKind::VALUE, "Expecting number"},
      {"WORKDAY(10,1,0)", ErrorKind::NUM, "Invalid holiday date"},
      {"WORKDAY(10,1,2958466)", ErrorKind::NUM, "Invalid holiday date"},
      {"WORKDAY(10,1,{\"x\"})", ErrorKind::VALUE, "Invalid holiday date"},
      {"WORKDAY(1,-1)", ErrorKind::NUM, "Out of range parameters for date"},
      {"WORKDAY(DATE(9999,12,31),1)", ErrorKind::NUM, "Out of range parameters for date"},
      {"WORKDAY(DATE(9999,12,29),3)", ErrorKind::NUM, "Out of range parameters for date"},
      // Counts far beyond the date system end at its bound at once instead of walking there.
      {"WORKDAY(DATE(2024,1,1),1E+9)", ErrorKind::NUM, "Out of range parameters for date"},
      {"WORKDAY(DATE(2024,1,1),-1E+9)", ErrorKind::NUM, "Out of range parameters for date"},
      {"WORKDAY(DATE(2024,1,1),1E+300)", ErrorKind::NUM, "Out of range parameters for date"},
      {"WORKDAY.INTL(DATE(2024,3,8),1,\"1111111\")", ErrorKind::VALUE, "Invalid weekend mask"},
      {"WORKDAY.INTL(DATE(2024,3,8),0,\"1111111\")", ErrorKind::VALUE, "Invalid weekend mask"},
      {"WORKDAY.INTL(DATE(2024,3,8),1,\"1111111\",\"x\")", ErrorKind::VALUE, "Invalid holiday date"},
      {"WORKDAY.INTL(DATE(2024,3,8),1,99)", ErrorKind::NUM, "Invalid weekend"},
  };
  for (const ErrorCase& c : cases) EXPECT_TRUE(is_error(eval(c.formula), c.kind, c.message)) << c.formula;
}

TEST_F(WorkingDays, HolidaysComeFromRangesWithFormulasAndGaps) {
  number("A1", 45366);
  // A2 stays empty and is skipped.
  formula("A3", "45366+3");  // Monday 18 March
  number("B1", 45367);       // a Saturday
  text("C1", "15 March");
  // The area holds the 15th, the 18th and a Saturday, besides empty cells. Only the first two
  // remove a working day: 21 - 2 = 19.
  formula("D1", "NETWORKDAYS(DATE(2024,3,1),DATE(2024,3,31),A1:B3)");
  // From Thursday the 14th, the 15th and 18th are holidays and the 16th and 17th a weekend, so two
  // steps land on the 19th and then the 20th.
  formula("D2", "WORKDAY(DATE(2024,3,14),2,A1:A3)");
  // This row takes in the text in C1. Text in a holiday range is an error, unlike an empty cell,
  // which is skipped.
  formula("D3", "NETWORKDAYS(DATE(2024,3,1),DATE(2024,3,31),A1:C1)");
  formula("D4", "NETWORKDAYS(DATE(2024,3,1),DATE(2024,3,31),A:A)");
  formula("D5", "NETWORKDAYS(DATE(2024,3,1),DATE(2024,3,31),A1)");
  // A weekend read from a cell; an empty cell is the default weekend.
  text("C2", "1111110");
  formula("D6", "NETWORKDAYS.INTL(DATE(2024,3,1),DATE(2024,3,31),C2)");
  formula("D7", "NETWORKDAYS.INTL(DATE(2024,3,1),DATE(2024,3,31),E1)");
  model.evaluate_workbook();
  EXPECT_EQ(value("D1"), num(19));
  EXPECT_EQ(value("D2"), eval("DATE(2024,3,20)"));
  EXPECT_TRUE(is_error(value("D3"), ErrorKind::VALUE, "Invalid holiday date"));
  EXPECT_EQ(value("D4"), num(19));
  EXPECT_EQ(value("D5"), num(20));
  EXPECT_EQ(value("D6"), num(5));
  EXPECT_EQ(value("D7"), num(21));
}

TEST_F(WorkingDays, AHugeHolidayAreaCostsOnlyItsStoredCells) {
  // 1.6 billion cells in the reference, two of them stored.
  number("A1", 45366);
  number("XFD99999", 45369);
  // The formulas sit in row 100000, just below the area, because inside it they would refer to
  // themselves.
  formula("A100000", "NETWORKDAYS(DATE(2024,3,1),DATE(2024,3,31),A1:XFD99999)");
  formula("B100000", "WORKDAY(DATE(2024,3,14),2,A1:XFD99999)");
  model.evaluate_workbook();
  EXPECT_EQ(value("A100000"), num(19));
  EXPECT_EQ(value("B100000"), eval("DATE(2024,3,20)"));
}

TEST_F(WorkingDays, TheErrorOfAHolidayCellIsTheResult) {
  // The cell's own error comes through with its kind and message. It is not turned into the
  // invalid holiday error that text gives.
  formula("A1", "1/0");
  formula("B1", "NETWORKDAYS(10,20,A1:A2)");
  formula("B2", "WORKDAY(10,2,A1:A2)");
  model.evaluate_workbook();
  EXPECT_TRUE(is_error(value("B1"), ErrorKind::DIV, "Divide by 0"));
  EXPECT_TRUE(is_error(value("B2"), ErrorKind::DIV, "Divide by 0"));
}

TEST_F(WorkingDays, The1904SystemHasItsOwnBounds) {
  dates::DateSystemScope scope(true);
  // Serial 0 is Friday 1 January 1904.
  EXPECT_EQ(eval("WORKDAY(1,-1)"), num(0));
  EXPECT_TRUE(is_error(eval("WORKDAY(0,-1)"), ErrorKind::NUM, "Out of range parameters for date"));
  // Friday, then Monday to Thursday, make five; serials 1 and 2 are the weekend.
  EXPECT_EQ(eval("NETWORKDAYS(0,6)"), num(5));
  // 2957003 is 2958465 - 1462, the last day of 9999 in this system. It can still be reached, but
  // one serial more is out of range.
  EXPECT_EQ(eval("WORKDAY(2957002,1)"), num(2957003));
  EXPECT_TRUE(is_error(eval("NETWORKDAYS(0,2957004)"), ErrorKind::NUM, "Out of range parameters for date"));
}

// The counting by whole weeks against the day-by-day walk over serials that defines it.
TEST(WorkingDayArithmetic, AgreesWithTheDayByDayWalk) {
  // A fixed seed, with plain remainders instead of library distributions, gives the same cases on
  // each run and platform, so a failure can be repeated.
  std::mt19937 random(20240315);
  // Going through the date gives serials 59 and 60 of the 1900 system the same weekday, since both
  // read as 28 February.
  const auto weekday_of_serial = [](std::int64_t serial) {
    return functions::weekday_of_day_number(dates::day_number(*dates::serial_to_date(serial)));
  };
  for (bool use_1904 : {false, true}) {
    dates::DateSystemScope scope(use_1904);
    for (int round = 0; round < 400; ++round) {
      functions::WeekendMask weekend{};
      // Each weekday is off with a chance of about one in three, so weeks with no day off or with
      // all seven off can also occur.
      for (bool& day : weekend) day = random() % 3 == 0;
      // Spans near the start of the date system (and its doubled 28 February 1900) and elsewhere.
      const std::int64_t base = round % 2 ? 1 + static_cast<std::int64_t>(random() % 100)
                                          : 1 + static_cast<std::int64_t>(random() % 2'950'000);
      // Start, end and holidays share a window of 60 serials, so holidays often hit the span and
      // the ends come in either order. The highest serial possible is 2,950,059, which is valid in
      // both date systems.
      const std::int64_t start = base + static_cast<std::int64_t>(random() % 60);
      const std::int64_t end = base + static_cast<std::int64_t>(random() % 60);
      std::vector<std::int64_t> holidays;
      for (int i = 0; i < 6; ++i) holidays.push_back(base + static_cast<std::int64_t>(random() % 60));
      // The set removes repeated holidays for the walk, while the function under test gets the
      // vector with its repeats and must count them once.
      const std::unordered_set<std::int64_t> holiday_set(holidays.begin(), holidays.end());

      std::int64_t expected = 0;
      // Both ends belong to the span, so equal start and end still test one day.
      for (std::int64_t d = std::min(start, end); d <= std::max(start, end); ++d)
        if (!weekend[static_cast<std::size_t>(weekday_of_serial(d))] && !holiday_set.count(d)) ++expected;
      if (start > end) expected = -expected;
      const auto counted = functions::network_days(start, end, weekend, holidays, CellReferenceIndex{});
      ASSERT_TRUE(counted.ok());
      EXPECT_EQ(*counted, expected) << start << " " << end;

      // With all seven days off there is no working day to land on, so only the count is compared.
      if (std::count(weekend.begin(), weekend.end(), true) == 7) continue;
      std::vector<std::int64_t> holiday_days;
      // The calendar works on day numbers, not serials. In the 1900 system holidays 59 and 60
      // therefore become one and the same day.
      for (std::int64_t h : holidays) holiday_days.push_back(dates::day_number(*dates::serial_to_date(h)));
      const std::unordered_set<std::int64_t> holiday_day_set(holiday_days.begin(), holiday_days.end());
      const functions::WorkingDayCalendar calendar(weekend, holiday_days);
      const std::int64_t lowest = dates::day_number(*dates::serial_to_date(dates::first_serial()));
      const std::int64_t highest = dates::day_number(*dates::serial_to_date(dates::last_serial()));
      const std::int64_t from = dates::day_number(*dates::serial_to_date(start));
      // Steps run from -20 to 20. With 0 the walk never starts, and the start day must come back
      // unchanged even if it is a day off.
      const std::int64_t steps = static_cast<std::int64_t>(random() % 41) - 20;
      std::optional<std::int64_t> walked = from;
      for (std::int64_t n = steps; n != 0 && walked;) {
        // The bound is tested before moving, so landing exactly on the first or last day is
        // allowed. If steps remain there, the result is empty.
        if ((n > 0 && *walked >= highest) || (n < 0 && *walked <= lowest)) {
          walked.reset();
          break;
        }
        *walked += n > 0 ? 1 : -1;
        const bool weekend_day = weekend[static_cast<std::size_t>(functions::weekday_of_day_number(*walked))];
        // Only a working day brings the remaining count closer to 0; weekends and holidays are
        // passed over without using up a step.
        if (!weekend_day && !holiday_day_set.count(*walked)) n += n > 0 ? -1 : 1;
      }
      // Both sides are optional, so they agree when both are empty or both hold the same day.
      EXPECT_EQ(calendar.step(from, steps, lowest, highest), walked) << start << " " << steps;
    }
  }
}

TEST(WorkingDayArithmetic, WeekdaysOfDayNumbersMatchTheCalendar) {
  for (const CivilDate date : {CivilDate{1900, 1, 1}, CivilDate{2024, 3, 10}, CivilDate{9999, 12, 31},
                               CivilDate{1, 1, 1}, CivilDate{-5, 6, 7}}) {
    // Adding 6 modulo 7 moves the start of the week on by one day: 0 becomes 6 and 1 becomes 0.
    // Years 1 and -5 lie far before either date system and check that the weekday stays right
    // there too.
    EXPECT_EQ(functions::weekday_of_day_number(dates::day_number(date)),
              (dates::weekday_sunday_first(date) + 6) % 7)
        << date.year;
  }
}

}  // namespace
}  // namespace vantrel
