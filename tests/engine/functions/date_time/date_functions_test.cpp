/*
 * Checks the worksheet date functions by evaluating formula texts and comparing the results with
 * known serials, date parts and errors. Two large tables cover plain values and failures; smaller
 * tests cover array arguments, input from cells and the 1904 date system. One test skips the
 * formulas and calls the date text parser directly, because its messages are finer than those the
 * worksheet functions pass on. Serials count in the 1900 system unless a test opens a scope for
 * the other one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../evaluation/support/evaluation_fixture.h"
#include "formatter/dates.h"
#include "functions/date_time/date_time.h"

namespace vantrel {
namespace {

using namespace testing_support;

class DateFunctions : public EvaluationFixture {};

TEST_F(DateFunctions, FormulasGiveTheirSerialsAndParts) {
  // Serial 45292 is 1 January 2024, a handy anchor for checking rows by hand: DATE(2023,14,1)
  // rolls into February 2024, so 45292 + 31 = 45323. Two-digit years split between 29 and 30:
  // 1-1-29 is in 2029, 1-1-30 in 1930. Where both numbers could be the month, the first one is, so
  // 1/2/2024 is 2 January. Fractions are cut off: EDATE(43861,1.9) moves one month, from 31
  // January to 29 February 2020.
  const std::vector<NumberCase> cases = {
      // DATE: overflowing months and days roll into the next unit; 29 February 1900 is serial 60.
      {"DATE(2024,2,29)", 45351},
      {"DATE(2023,14,1)", 45323},
      {"DATE(2024,1,0)", 45291},
      {"DATE(2024,3,-0)", 45351},
      {"DATE(1900,2,29)", 60},
      {"DATE(1900,3,1)", 61},
      {"DATE(24,1,1)", 8767},  // years below 1900 count from 1900
      // DATEVALUE: either order of day and month, month names, two-digit years, extra days of a time.
      {"DATEVALUE(\"2024-02-29\")", 45351},
      {"DATEVALUE(\"2/29/2024\")", 45351},
      {"DATEVALUE(\"29/2/2024\")", 45351},
      {"DATEVALUE(\"13/1/2024\")", 45304},
      {"DATEVALUE(\"1/2/2024\")", 45293},
      {"DATEVALUE(\"5-Sept-2024\")", 45540},
      {"DATEVALUE(\"5 - sep - 2024\")", 45540},
      {"DATEVALUE(\"Jan/5/2024\")", 45296},
      {"DATEVALUE(\"10-OCT-2024\")", 45575},  // a capital T inside a month name is no time separator
      {"DATEVALUE(\"5-SEPT-2024 10:00\")", 45540},
      {"DATEVALUE(\"1-1-29\")", 47119},
      {"DATEVALUE(\"1-1-30\")", 10959},
      {"DATEVALUE(\"2/29/1900\")", 60},
      {"DATEVALUE(\"1/1/2024 36:00\")", 45293},
      {"DATEVALUE(\"1/1/2024 noon\")", 45292},
      {"DATEVALUE(\"2024-01-01T12:00:00\")", 45292},
      // DAY, MONTH, YEAR: serial 0 is day 0 of January 1900; serial 60 the fictitious leap day.
      {"DAY(0)", 0},
      {"MONTH(0)", 1},
      {"YEAR(0)", 1900},
      {"DAY(60)", 29},
      {"MONTH(60)", 2},
      {"DAY(59)", 28},
      {"DAY(61)", 1},
      {"DAY(45351.99)", 29},
      {"MONTH(45351)", 2},
      {"YEAR(2958465)", 9999},
      {"DAY(\"45351\")", 29},
      // EDATE and EOMONTH clamp the day to the month's length.
      {"EDATE(43861,1)", 43890},
      {"EDATE(43890,-12)", 43524},
      {"EDATE(43861,1.9)", 43890},
      {"EOMONTH(45292,0)", 45322},
      {"EOMONTH(45292,1)", 45351},
      {"EOMONTH(45292,-1)", 45291},
      // DAYS and DAYS360 (US and European methods).
      {"DAYS(10,3)", 7},
      {"DAYS(3.9,10.2)", -7},
      {"DAYS360(DATE(2023,1,31),DATE(2023,2,28))", 28},
      {"DAYS360(DATE(2023,1,31),DATE(2023,2,28),TRUE)", 28},
      {"DAYS360(DATE(2023,2,28),DATE(2023,3,31))", 30},
      {"DAYS360(DATE(2023,2,28),DATE(2023,3,31),TRUE)", 32},
      {"DAYS360(DATE(2024,3,31),DATE(2024,1,1))", -89},
      // WEEKDAY numberings; 10 March 2024 is a Sunday, serial 1 a Sunday.
      {"WEEKDAY(1)", 1},
      {"WEEKDAY(45361)", 1},
      {"WEEKDAY(45361,2)", 7},
      {"WEEKDAY(45361,3)", 6},
      {"WEEKDAY(45361,11)", 7},
      {"WEEKDAY(45361,12)", 6},
      {"WEEKDAY(45361,16)", 2},
      {"WEEKDAY(45361,17)", 1},
      // WEEKNUM and ISOWEEKNUM; 3 January 2021 is in ISO week 53 of 2020.
      {"WEEKNUM(45361)", 11},
      {"WEEKNUM(45361,2)", 10},
      {"WEEKNUM(45292,1)", 1},
      {"WEEKNUM(44199,21)", 53},
      {"ISOWEEKNUM(44199)", 53},
      {"ISOWEEKNUM(44200)", 1},
      {"ISOWEEKNUM(45361)", 10},
      {"WEEKNUM(8,1)", 2},
      {"WEEKNUM(7,2)", 2},
      // DATEDIF units, case-insensitive, and text dates.
      {"DATEDIF(DATE(2020,2,29),DATE(2024,2,28),\"Y\")", 3},
      {"DATEDIF(DATE(2020,2,29),DATE(2024,2,29),\"y\")", 4},
      {"DATEDIF(DATE(2024,1,31),DATE(2024,3,30),\"M\")", 1},
      {"DATEDIF(DATE(2024,1,1),DATE(2024,3,1),\"D\")", 60},
      {"DATEDIF(DATE(2020,5,10),DATE(2024,3,9),\"ym\")", 9},
      {"DATEDIF(DATE(2020,5,10),DATE(2024,3,9),\"YD\")", 304},
      {"DATEDIF(DATE(2020,2,29),DATE(2023,3,1),\"YD\")", 1},
      {"DATEDIF(DATE(2024,1,31),DATE(2024,3,30),\"MD\")", 30},
      {"DATEDIF(\"2024-01-01\",\"2024-12-31\",\"D\")", 365},
  };
  for (const NumberCase& c : cases) {
    // Exact equality works here because the expected values are whole numbers.
    EXPECT_EQ(eval(c.formula), num(c.expected)) << c.formula;
  }
}

TEST_F(DateFunctions, FailuresGiveTheirKindAndMessage) {
  // The limits are tested one step outside: 2958465 is the last day of 9999, so DAY(2958466) and
  // EDATE(2958465,1) fail. Unlike DATE, which rolls an overflowing day into the next month,
  // DATEVALUE refuses 2/30/2024. The message is part of the contract, so rewording one in the
  // engine breaks its row.
  const std::vector<ErrorCase> cases = {
      {"DATE(10000,1,1)", ErrorKind::NUM, "Out of range parameters for date"},
      {"DATE(-1,1,1)", ErrorKind::NUM, "Out of range parameters for date"},
      {"DATE(1,2)", ErrorKind::ERROR, "Wrong number of arguments"},
      {"DATE(1/0,1,1)", ErrorKind::DIV, "Divide by 0"},
      {"DATEVALUE(\"Sept 5 2024\")", ErrorKind::VALUE, "Invalid date"},
      {"DATEVALUE(\"2/30/2024\")", ErrorKind::VALUE, "Invalid date"},
      {"DATEVALUE(45351)", ErrorKind::VALUE, "Invalid date"},
      {"DATEVALUE({\"1/1/2024\"})", ErrorKind::NIMPL, "Arrays not supported yet"},
      {"DAY(2958466)", ErrorKind::NUM, ""},
      {"DAY(-1)", ErrorKind::NUM, ""},
      {"YEAR(\"soon\")", ErrorKind::VALUE, "Expecting number"},
      {"EDATE(2958465,1)", ErrorKind::NUM, "EDATE out of bounds"},
      {"EDATE(1,-1)", ErrorKind::NUM, "EDATE out of bounds"},
      {"EDATE(TRUE,1)", ErrorKind::VALUE, "Expecting number"},
      {"EOMONTH(-1,0)", ErrorKind::NUM,
       "Function EOMONTH parameter 1 value is negative. It should be positive or zero."},
      {"EOMONTH(45292,2^31)", ErrorKind::NUM, "EOMONTH out of bounds"},
      {"EOMONTH(2958465,1)", ErrorKind::NUM, "EOMONTH out of bounds"},
      {"DAYS(10,-1)", ErrorKind::NUM, "Out of range parameters for date"},
      {"DAYS(2958466,1)", ErrorKind::NUM, "Out of range parameters for date"},
      {"DAYS360(1)", ErrorKind::ERROR, "Wrong number of arguments"},
      {"DAYS360(-1,5)", ErrorKind::NUM, ""},
      {"WEEKDAY(45361,4)", ErrorKind::NUM, ""},
      {"WEEKDAY(-5)", ErrorKind::NUM, ""},
      {"WEEKDAY(45361,1/0)", ErrorKind::DIV, "Divide by 0"},
      {"WEEKNUM(45361,3)", ErrorKind::NUM, "Invalid return_type"},
      {"ISOWEEKNUM(-1)", ErrorKind::NUM, ""},
      {"DATEDIF(10,5,\"D\")", ErrorKind::NUM, "Start date greater than end date"},
      {"DATEDIF(5,10,\"W\")", ErrorKind::VALUE, "Invalid unit"},
      // A date text that does not read is "Invalid date", whatever the reader's own reason.
      {"DATEDIF(\"2/30/2024\",45400,\"D\")", ErrorKind::VALUE, "Invalid date"},
      {"DATEDIF(\"2024-13-01\",45400,\"D\")", ErrorKind::VALUE, "Invalid date"},
  };
  for (const ErrorCase& c : cases) EXPECT_TRUE(is_error(eval(c.formula), c.kind, c.message)) << c.formula;
}

TEST_F(DateFunctions, DateTextParserNamesThePieceThatFailed) {
  struct Case {
    const char* text;
    const char* message;
  };
  // A wrong number of pieces, or good pieces that form no real day such as 2/30/2024, blames the
  // whole date; otherwise the message names the piece. 13/13/2024 fails on the month because
  // neither order of day and month yields one.
  const std::vector<Case> cases = {
      {"2024", "Not a valid date"},
      {"1/2/3/2024", "Not a valid date"},
      {"123/1/2024", "Not a valid day"},
      {"1//2024", "Not a valid month"},
      {"1/Foo/2024", "Not a valid month"},
      {"13/13/2024", "Not a valid month"},
      {"1/1/202", "Not a valid year"},
      {"2/30/2024", "Not a valid date"},
      {"1/1/10000", "Not a valid year"},
  };
  for (const Case& c : cases) {
    const auto serial = date_and_time::parse_datetime_text(c.text);
    ASSERT_FALSE(serial) << c.text;
    EXPECT_EQ(serial.error(), c.message) << c.text;
  }
  // A huge time part saturates instead of overflowing, and then leaves the valid serials.
  const auto far = date_and_time::parse_datetime_text("1/1/2024 99999999999:00");
  // That many hours is over four billion days, more than a signed 32-bit day count can hold.
  ASSERT_FALSE(far);
  EXPECT_EQ(far.error(), "Not a valid date");
}

TEST_F(DateFunctions, DayOfAnArrayGoesElementByElement) {
  // The comma separates columns and the semicolon rows, giving a 2x2 result. A bad element becomes
  // an error in its own place and leaves its neighbours alone. TRUE counts as serial 1 here,
  // whereas a plain TRUE passed to EDATE is refused.
  const CalcValue result = eval("DAY({45351,\"soon\";TRUE,FALSE})");
  ASSERT_TRUE(result.is<CalcValue::Array>());
  // FALSE is serial 0, day 0 of January 1900.
  const ArrayRows expected = {{n(29), e(ErrorKind::VALUE)}, {n(1), n(0)}};
  EXPECT_EQ(result.get_if<CalcValue::Array>()->rows, expected);
}

TEST_F(DateFunctions, DateBroadcastsItsArrayArguments) {
  // A row of two years and a column of two days stretch to a 2x2 grid: years run across, days run
  // down.
  const CalcValue square = eval("DATE({2023,2024},1,{1;2})");
  ASSERT_TRUE(square.is<CalcValue::Array>());
  const ArrayRows expected = {{n(44927), n(45292)}, {n(44928), n(45293)}};
  EXPECT_EQ(square.get_if<CalcValue::Array>()->rows, expected);

  // Two arrays of unequal width are not stretched: the third year has no matching day and becomes
  // #N/A.
  const CalcValue ragged = eval("DATE({2023,2024,2025},1,{1,2})");
  ASSERT_TRUE(ragged.is<CalcValue::Array>());
  const ArrayRows expected_ragged = {{n(44927), n(45293), e(ErrorKind::NA)}};
  EXPECT_EQ(ragged.get_if<CalcValue::Array>()->rows, expected_ragged);
}

TEST_F(DateFunctions, WeekdayOfAnArrayWithAnErrorReturnTypeCarriesThatError) {
  // The element's own error wins over that of the return type: "x" stays #VALUE!, while the valid
  // serial 1 takes on the #DIV/0!.
  const CalcValue result = eval("WEEKDAY({1,\"x\"},1/0)");
  ASSERT_TRUE(result.is<CalcValue::Array>());
  const ArrayRows expected = {{e(ErrorKind::DIV), e(ErrorKind::VALUE)}};
  EXPECT_EQ(result.get_if<CalcValue::Array>()->rows, expected);
}

TEST_F(DateFunctions, DatesReadFromCellsAndStoredFormulas) {
  text("A1", "2024-03-10");
  number("A2", 45361);
  formula("B1", "DATEVALUE(A1)");
  formula("B2", "DAY(A2)+MONTH(A2)*100");
  // A2+366 is 11 March 2025, one day past the anniversary of A1, so one full year has gone by. A1
  // is text and has to be parsed; A2 is already a serial.
  formula("B3", "DATEDIF(A1,A2+366,\"Y\")");
  model.evaluate_workbook();
  EXPECT_EQ(value("B1"), num(45361));
  EXPECT_EQ(value("B2"), num(310));
  EXPECT_EQ(value("B3"), num(1));
}

TEST_F(DateFunctions, The1904SystemCountsFromItsOwnFirstDay) {
  // Kept in a named local so that it lives until the end of the test; a temporary would be gone
  // before the first formula. Serials here are 1462 lower than in the 1900 system: 10 March 2024
  // is 45361 - 1462 = 43899, and the last valid day is 2958465 - 1462 = 2957003. Dates before 1904
  // have no serial and fail.
  dates::DateSystemScope scope(true);
  const std::vector<NumberCase> cases = {
      {"DATE(1904,1,1)", 0},
      {"DATE(2024,3,10)", 43899},
      {"DAY(0)", 1},
      {"YEAR(0)", 1904},
      {"YEAR(2957003)", 9999},
      {"DATEVALUE(\"1/1/1904\")", 0},
      {"DATEVALUE(\"2024-03-10\")", 43899},
      {"EDATE(0,1)", 31},
      {"DAYS(2957003,0)", 2957003},
      {"WEEKDAY(43899)", 1},
  };
  for (const NumberCase& c : cases) EXPECT_EQ(eval(c.formula), num(c.expected)) << c.formula;
  EXPECT_TRUE(is_error(eval("DAY(2957004)"), ErrorKind::NUM, ""));
  EXPECT_TRUE(is_error(eval("DATE(1900,2,29)"), ErrorKind::NUM, "Out of range parameters for date"));
  EXPECT_TRUE(is_error(eval("DATEVALUE(\"2/29/1900\")"), ErrorKind::VALUE, "Invalid date"));
}

}  // namespace
}  // namespace vantrel
