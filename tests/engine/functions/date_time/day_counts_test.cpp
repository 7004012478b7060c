/*
 * Checks how days and year fractions are counted between two dates under the different day-count
 * bases. The first half evaluates YEARFRAC and the COUP functions as formulas through the fixture,
 * with tables for values and for failures. The second half calls the underlying C++ functions
 * directly with civil dates or serials, which reaches variants and flags that the formulas do not
 * expose. The same date pairs recur in both halves, so a changed rule tends to show up in several
 * tests at once.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../../evaluation/support/evaluation_fixture.h"
#include "formatter/dates.h"
#include "functions/date_time/day_counts.h"

namespace vantrel {
namespace {

using namespace testing_support;

class DayCounts : public EvaluationFixture {};

::testing::AssertionResult near(const CalcValue& value, double expected) {
  // A null pointer means that the value is an error or another non-number; the failure then
  // reports which variant it holds.
  const auto* number = value.get_if<CalcValue::Number>();
  if (!number) return ::testing::AssertionFailure() << "not a number (variant " << value.data.index() << ")";
  // Expected values are quotients such as 731.0 / (1096.0 / 3), and the engine may round in
  // another order, so the last bits are allowed to differ.
  if (std::abs(number->value - expected) > 1e-12)
    return ::testing::AssertionFailure() << number->value << " is not " << expected;
  return ::testing::AssertionSuccess();
}

TEST_F(DayCounts, YearfracByBasis) {
  // Worked rows: from 2023 to 2025 basis 1 averages three years, (365 + 366 + 365) / 3 = 1096 / 3,
  // and divides the 731 days by that. Under basis 0, 28 February to 31 March 2023 is 31 days: the
  // start moves to the 30th but the end stays on the 31st. DAYS360 gives 30 for the same pair, so
  // the two must not be merged into one count. Swapping the dates never makes the result negative.
  const std::vector<NumberCase> cases = {
      // Basis 1 within a year: the length of the year the span lies in.
      {"YEARFRAC(DATE(2024,1,1),DATE(2025,1,1),1)", 1},
      {"YEARFRAC(DATE(2023,3,1),DATE(2024,3,1),1)", 1},  // the span holds 29 February 2024
      {"YEARFRAC(DATE(2023,3,1),DATE(2024,2,29),1)", 365.0 / 366},
      {"YEARFRAC(DATE(2024,3,1),DATE(2025,2,28),1)", 364.0 / 365},
      {"YEARFRAC(DATE(2024,1,15),DATE(2025,1,10),1)", 361.0 / 366},
      {"YEARFRAC(DATE(2024,1,1),DATE(2024,12,31),1)", 365.0 / 366},
      {"YEARFRAC(DATE(2023,1,1),DATE(2023,12,31),1)", 364.0 / 365},
      // Basis 1 over more than a year: the average length of the years touched.
      {"YEARFRAC(DATE(2023,1,1),DATE(2025,1,1),1)", 731.0 / (1096.0 / 3)},
      {"YEARFRAC(DATE(2025,1,1),DATE(2023,1,1),1)", 731.0 / (1096.0 / 3)},
      {"YEARFRAC(DATE(2025,1,1),DATE(2024,1,1),1)", 1},
      // Basis 0: the US 30/360 count with its end-of-February rules.
      {"YEARFRAC(DATE(2023,1,31),DATE(2023,2,28))", 28.0 / 360},
      {"YEARFRAC(DATE(2023,1,31),DATE(2023,2,28),0)", 28.0 / 360},
      {"YEARFRAC(DATE(2024,2,29),DATE(2025,2,28),0)", 1},   // both the last day of February
      {"YEARFRAC(DATE(2023,2,28),DATE(2023,3,31),0)", 31.0 / 360},  // start day 28: the 31st stays
      {"YEARFRAC(DATE(2023,1,30),DATE(2023,3,31),0)", 60.0 / 360},
      {"YEARFRAC(DATE(2023,1,31),DATE(2023,3,31),0)", 60.0 / 360},
      {"YEARFRAC(DATE(2024,1,1),DATE(2024,7,1),0)", 0.5},
      {"YEARFRAC(DATE(2024,7,1),DATE(2024,1,1),0)", 0.5},
      // Basis 4: DAYS360 with the European method.
      {"YEARFRAC(DATE(2023,1,31),DATE(2023,2,28),4)", 28.0 / 360},
      {"YEARFRAC(DATE(2023,2,28),DATE(2023,3,31),4)", 32.0 / 360},
      {"YEARFRAC(DATE(2024,2,29),DATE(2025,2,28),4)", 359.0 / 360},
      // Bases 2 and 3: actual days over 360 or 365, either order.
      {"YEARFRAC(DATE(2024,1,1),DATE(2024,7,1),2)", 182.0 / 360},
      {"YEARFRAC(DATE(2024,7,1),DATE(2024,1,1),2)", 182.0 / 360},
      {"YEARFRAC(DATE(2024,1,1),DATE(2024,7,1),3)", 182.0 / 365},
      {"YEARFRAC(DATE(2024,7,1),DATE(2024,1,1),3)", 182.0 / 365},
      {"YEARFRAC(DATE(2024,1,1),DATE(2024,7,1),2.9)", 182.0 / 360},  // truncated
      {"YEARFRAC(DATE(2024,1,1),DATE(2024,7,1),-0.5)", 0.5},          // truncated to 0
      {"YEARFRAC(DATE(2024,1,1)+0.75,DATE(2024,7,1)+0.25,3)", 182.0 / 365},
      {"YEARFRAC(DATE(2024,1,1),DATE(2024,1,1),1)", 0},
  };
  for (const NumberCase& c : cases) EXPECT_TRUE(near(eval(c.formula), c.expected)) << c.formula;
}

TEST_F(DayCounts, CouponDatesCountBackFromMaturity) {
  // With two coupons a year the step is six months, so a maturity of 31 December 2030 gives
  // coupons on 30 June and 31 December. A settlement on 15 May 2024 therefore lies between 31
  // December 2023 and 30 June 2024. Counting each date from the maturity, not from its neighbour,
  // is what keeps the August coupons on the 30th after a short February.
  const std::vector<DateCase> dates = {
      // End-of-month rule: maturity on the last day of December.
      {"COUPPCD(DATE(2024,5,15),DATE(2030,12,31),2)", "DATE(2023,12,31)"},
      {"COUPNCD(DATE(2024,5,15),DATE(2030,12,31),2)", "DATE(2024,6,30)"},
      // A settlement on a coupon date: that date, and the next one a full period later.
      {"COUPPCD(DATE(2024,6,30),DATE(2030,12,31),2)", "DATE(2024,6,30)"},
      {"COUPNCD(DATE(2024,6,30),DATE(2030,12,31),2)", "DATE(2024,12,31)"},
      {"COUPPCD(DATE(2024,5,15),DATE(2030,3,15),1)", "DATE(2024,3,15)"},
      {"COUPNCD(DATE(2024,5,15),DATE(2030,3,15),1)", "DATE(2025,3,15)"},
      {"COUPNCD(DATE(2024,5,15),DATE(2024,11,15),2)", "DATE(2024,11,15)"},
      // Maturity on the last day of February: every coupon is the last day of its month.
      {"COUPPCD(DATE(2028,10,15),DATE(2029,2,28),2)", "DATE(2028,8,31)"},
      {"COUPPCD(DATE(2025,1,1),DATE(2028,2,29),4)", "DATE(2024,11,30)"},
      {"COUPNCD(DATE(2025,1,1),DATE(2028,2,29),4)", "DATE(2025,2,28)"},
      {"COUPPCD(DATE(2024,3,15),DATE(2030,8,31),2)", "DATE(2024,2,29)"},
      // Maturity on the 30th of a 31-day month: a coupon cut to the end of February does not
      // move the later coupons off the 30th.
      {"COUPPCD(DATE(2024,1,15),DATE(2030,8,30),2)", "DATE(2023,8,30)"},
      {"COUPNCD(DATE(2024,1,15),DATE(2030,8,30),2)", "DATE(2024,2,29)"},
      {"COUPPCD(DATE(2024,3,15),DATE(2030,8,30),2)", "DATE(2024,2,29)"},
      {"COUPNCD(DATE(2024,3,15),DATE(2030,8,30),2)", "DATE(2024,8,30)"},
      {"COUPPCD(DATE(2024,5,15)+0.9,DATE(2030,12,31)+0.5,2.7,0.9)", "DATE(2023,12,31)"},  // floored
  };
  // Both sides are formulas, so the table can state its expected dates readably instead of as
  // serials.
  for (const DateCase& c : dates) EXPECT_EQ(eval(c.formula), eval(c.expected)) << c.formula;

  // COUPNUM counts coupons after the settlement up to and including maturity: from 15 May 2024 to
  // 31 December 2030 that is two in each of seven years, 14. Settling on the coupon of 30 June
  // 2024 leaves 13, as that coupon no longer counts. COUPDAYS under basis 3 is 365 / 4 = 91.25,
  // while basis 1 counts the real days. The parts around the settlement need not add up to
  // COUPDAYS: for the period from 29 February 2024, basis 4 gives 16 + 165 = 181.
  const std::vector<NumberCase> numbers = {
      {"COUPNUM(DATE(2024,5,15),DATE(2024,11,15),2)", 1},
      {"COUPNUM(DATE(2024,5,15),DATE(2030,12,31),2)", 14},
      {"COUPNUM(DATE(2024,6,30),DATE(2030,12,31),2)", 13},
      {"COUPNUM(DATE(2024,5,15),DATE(2030,3,15),1)", 6},
      {"COUPNUM(DATE(2028,10,15),DATE(2029,2,28),2)", 1},
      {"COUPNUM(DATE(2025,1,1),DATE(2028,2,29),4)", 13},
      {"COUPNUM(DATE(2024,5,15),DATE(2030,12,31),2,4)", 14},
      // COUPDAYS: the period's length by basis.
      {"COUPDAYS(DATE(2024,5,15),DATE(2030,12,31),4,3)", 91.25},
      {"COUPDAYS(DATE(2024,5,15),DATE(2030,12,31),2)", 180},
      {"COUPDAYS(DATE(2024,5,15),DATE(2030,12,31),2,1)", 182},
      {"COUPDAYS(DATE(2024,5,15),DATE(2030,12,31),2,2)", 180},
      {"COUPDAYS(DATE(2024,5,15),DATE(2030,12,31),2,4)", 180},
      {"COUPDAYS(DATE(2024,5,15),DATE(2030,3,15),1,1)", 365},
      {"COUPDAYS(DATE(2024,3,15),DATE(2030,8,31),2,1)", 184},
      // COUPDAYBS and COUPDAYSNC: the two parts of the period around the settlement.
      {"COUPDAYBS(DATE(2024,5,15),DATE(2030,12,31),2,0)", 135},
      {"COUPDAYSNC(DATE(2024,5,15),DATE(2030,12,31),2,0)", 45},
      {"COUPDAYBS(DATE(2024,5,15),DATE(2030,12,31),2,1)", 136},
      {"COUPDAYSNC(DATE(2024,5,15),DATE(2030,12,31),2,1)", 46},
      {"COUPDAYBS(DATE(2024,5,15),DATE(2030,3,15),1)", 60},
      {"COUPDAYSNC(DATE(2024,5,15),DATE(2030,3,15),1)", 300},
      {"COUPDAYSNC(DATE(2024,5,15),DATE(2030,3,15),1,3)", 304},
      // A period starting on 29 February: US 30/360 counts it as the 30th, European as the 29th.
      {"COUPDAYBS(DATE(2024,3,15),DATE(2030,8,31),2,0)", 15},
      {"COUPDAYSNC(DATE(2024,3,15),DATE(2030,8,31),2,0)", 165},
      {"COUPDAYBS(DATE(2024,3,15),DATE(2030,8,31),2,4)", 16},
      {"COUPDAYSNC(DATE(2024,3,15),DATE(2030,8,31),2,4)", 165},
      {"COUPDAYBS(DATE(2024,3,15),DATE(2030,8,31),2,1)", 15},
      {"COUPDAYSNC(DATE(2024,3,15),DATE(2030,8,31),2,1)", 169},
      // A coupon date before 1900 still measures the period.
      {"COUPDAYBS(1,DATE(1900,3,15),2,1)", 108},
  };
  for (const NumberCase& c : numbers) EXPECT_EQ(eval(c.formula), num(c.expected)) << c.formula;
}

TEST_F(DayCounts, FailuresGiveTheirKindAndMessage) {
  // Rows with two bad arguments pin the order of the checks. YEARFRAC looks at its dates before
  // the basis; the COUP functions look at the frequency, then the basis, and only then at the
  // order of settlement and maturity. Dates are floored before they are compared, so a settlement
  // 0.9 of a day after the maturity date's midnight counts as equal and is refused. Serial 0 is
  // refused here, although DAY(0) accepts it.
  const std::vector<ErrorCase> cases = {
      {"YEARFRAC(1)", ErrorKind::ERROR, "Wrong number of arguments"},
      {"YEARFRAC(1,2,3,4)", ErrorKind::ERROR, "Wrong number of arguments"},
      {"YEARFRAC(DATE(2024,1,1),DATE(2024,7,1),5)", ErrorKind::NUM, "Invalid basis"},
      {"YEARFRAC(DATE(2024,1,1),DATE(2024,7,1),-1)", ErrorKind::NUM, "Invalid basis"},
      {"YEARFRAC(0,DATE(2024,7,1))", ErrorKind::NUM, "Out of range parameters for date"},
      {"YEARFRAC(10,2958466,1)", ErrorKind::NUM, "Out of range parameters for date"},
      {"YEARFRAC(0,10,9)", ErrorKind::NUM, "Out of range parameters for date"},  // dates before the basis
      {"YEARFRAC(\"x\",10)", ErrorKind::VALUE, "Expecting number"},
      {"YEARFRAC(1,10,1/0)", ErrorKind::DIV, "Divide by 0"},
      {"COUPNCD(1,2)", ErrorKind::ERROR, "Wrong number of arguments"},
      {"COUPNCD(1,2,2,0,5)", ErrorKind::ERROR, "Wrong number of arguments"},
      {"COUPNUM(DATE(2024,5,15),DATE(2030,12,31),3)", ErrorKind::NUM, "frequency must be 1, 2, or 4"},
      {"COUPNUM(DATE(2024,5,15),DATE(2030,12,31),0.5)", ErrorKind::NUM, "frequency must be 1, 2, or 4"},
      {"COUPNUM(DATE(2024,5,15),DATE(2030,12,31),-2)", ErrorKind::NUM, "frequency must be 1, 2, or 4"},
      {"COUPDAYS(DATE(2024,5,15),DATE(2030,12,31),2,5)", ErrorKind::NUM, "basis must be 0\u20134"},
      {"COUPDAYS(DATE(2024,5,15),DATE(2030,12,31),3,5)", ErrorKind::NUM, "frequency must be 1, 2, or 4"},
      {"COUPPCD(DATE(2024,5,15),DATE(2024,5,15),2)", ErrorKind::NUM, "settlement must be before maturity"},
      {"COUPPCD(DATE(2024,5,15)+0.9,DATE(2024,5,15),2)", ErrorKind::NUM, "settlement must be before maturity"},
      {"COUPPCD(DATE(2025,5,15),DATE(2024,5,15),2,9)", ErrorKind::NUM, "basis must be 0\u20134"},
      {"COUPPCD(\"x\",DATE(2024,5,15),2)", ErrorKind::VALUE, "Expecting number"},
      {"COUPPCD(0,DATE(2024,5,15),2)", ErrorKind::NUM, "Out of range parameters for date"},
      {"COUPDAYS(0,DATE(2024,5,15),2)", ErrorKind::NUM, "Out of range parameters for date"},
      {"COUPNCD(10,2958466,2)", ErrorKind::NUM, "Out of range parameters for date"},
      {"COUPNUM(-1E+300,DATE(2024,5,15),2)", ErrorKind::NUM, "Out of range parameters for date"},
      // The coupon date before a settlement in January 1900 has no serial.
      {"COUPPCD(1,DATE(1900,3,15),2)", ErrorKind::NUM, "Out of range parameters for date"},
  };
  for (const ErrorCase& c : cases) EXPECT_TRUE(is_error(eval(c.formula), c.kind, c.message)) << c.formula;
}

TEST_F(DayCounts, YearfracReadsCellsAndThe1904System) {
  number("A1", 45292);  // 1 January 2024
  number("A2", 45474);  // 1 July 2024
  formula("B1", "YEARFRAC(A1,A2,3)");
  model.evaluate_workbook();
  EXPECT_TRUE(near(value("B1"), 182.0 / 365));

  // The cells above hold 1900 serials and are evaluated before this scope begins. Below it, serial
  // 0 is a real date and is accepted.
  dates::DateSystemScope scope(true);
  // Serial 0 is 1 January 1904, a leap year.
  EXPECT_TRUE(near(eval("YEARFRAC(0,366,1)"), 1));
  // Serial 60 is 1 March 1904, two 30-day months after serial 0.
  EXPECT_TRUE(near(eval("YEARFRAC(0,60,0)"), 60.0 / 360));
  // Settlement is 11 January 1904 and maturity 1 January 1905, so the coupon before the settlement
  // falls exactly on serial 0.
  EXPECT_EQ(eval("COUPPCD(10,366,2)"), num(0));
  EXPECT_TRUE(is_error(eval("YEARFRAC(-1,10)"), ErrorKind::NUM, "Out of range parameters for date"));
}

// The day counts below have no worksheet function of their own yet; the accrual and
// amortisation functions are built on them.
TEST(DayCountRules, ThirtyThreeSixtyVariantsDifferInTheirEndDay) {
  struct Case {
    CivilDate start, end;
    // One expected count per function; us and us_flagged are days_360_us with its last argument
    // false and true.
    std::int64_t nasd, period, us, us_flagged, european;
  };
  // From 15 January to 31 March, nasd and us keep the 31st because the start is not at a month
  // end, 2 * 30 + 16 = 76; the others cut it to the 30th and get 75. From 15 January to 28
  // February, period and us_flagged treat the last day of February as the 30th and get 45, the
  // others 43. The European count never stretches February, hence 359 for the leap-day row.
  // Reversed dates give a negative count.
  const std::vector<Case> cases = {
      {{2023, 1, 31}, {2023, 3, 31}, 60, 60, 60, 60, 60},
      {{2023, 1, 15}, {2023, 3, 31}, 76, 75, 76, 75, 75},
      {{2023, 2, 28}, {2023, 3, 31}, 31, 30, 30, 30, 32},
      {{2023, 1, 15}, {2023, 2, 28}, 43, 45, 43, 45, 43},
      {{2024, 2, 29}, {2025, 2, 28}, 360, 360, 360, 360, 359},
      {{2024, 2, 29}, {2024, 8, 31}, 181, 180, 180, 180, 181},
      {{2024, 3, 1}, {2024, 5, 1}, 60, 60, 60, 60, 60},
      {{2024, 5, 1}, {2024, 3, 1}, -60, -60, -60, -60, -60},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(functions::days_360_nasd(c.start, c.end), c.nasd) << c.start.month << "/" << int{c.start.day};
    EXPECT_EQ(functions::days_360_period(c.start, c.end), c.period) << c.start.month << "/" << int{c.start.day};
    EXPECT_EQ(functions::days_360_us(c.start, c.end, false), c.us) << c.start.month << "/" << int{c.start.day};
    EXPECT_EQ(functions::days_360_us(c.start, c.end, true), c.us_flagged) << c.start.month << "/" << int{c.start.day};
    EXPECT_EQ(functions::days_360_european(c.start, c.end), c.european) << c.start.month << "/" << int{c.start.day};
  }
}

TEST(DayCountRules, DaysByBasisAndFebruaryAdjustment) {
  // 15 January to 15 March 2023: 59 actual days, 60 by 30/360.
  const CivilDate start{2023, 1, 15}, end{2023, 3, 15};
  // Only basis 2 depends on the flag: 60 days by 30/360 without it, 59 actual days with it.
  const std::int64_t expected[5][2] = {{60, 60}, {59, 59}, {60, 59}, {59, 59}, {60, 60}};  // [basis][actual flag]
  for (std::uint32_t basis = 0; basis < 5; ++basis) {
    for (int actual = 0; actual < 2; ++actual) {
      const auto days = functions::days_between_by_basis(start, end, actual == 1, basis);
      ASSERT_TRUE(days.ok());
      EXPECT_EQ(*days, expected[basis][actual]) << basis << " " << actual;
    }
  }
  EXPECT_EQ(*functions::days_between_by_basis({2024, 1, 15}, {2024, 3, 15}, false, 0), 60);
  // In a leap year the actual count is 16 + 29 + 15 = 60, the same as by 30/360.
  EXPECT_EQ(*functions::days_between_by_basis({2024, 1, 15}, {2024, 3, 15}, true, 1), 60);
  EXPECT_EQ(*functions::days_between_by_basis({2023, 1, 31}, {2023, 3, 31}, true, 4), 60);
  // The two functions word the refusal of an unknown basis differently, and both texts are fixed
  // here.
  EXPECT_EQ(functions::days_between_by_basis({2023, 1, 31}, {2023, 3, 31}, true, 5).error(), "Invalid date");
  EXPECT_EQ(functions::coupon_days_by_basis({2023, 1, 31}, {2023, 3, 31}, 7).error(), "Invalid basis");

  // Only 29 February is ever moved, and only under bases 1 and 3 among those tried; basis 0 keeps
  // it.
  EXPECT_EQ(functions::february_28_for_basis({2024, 2, 29}, 1), (CivilDate{2024, 2, 28}));
  EXPECT_EQ(functions::february_28_for_basis({2024, 2, 29}, 3), (CivilDate{2024, 2, 28}));
  EXPECT_EQ(functions::february_28_for_basis({2024, 2, 29}, 0), (CivilDate{2024, 2, 29}));
  EXPECT_EQ(functions::february_28_for_basis({2024, 2, 27}, 1), (CivilDate{2024, 2, 27}));
  EXPECT_EQ(functions::february_28_for_basis({2023, 2, 28}, 1), (CivilDate{2023, 2, 28}));
  EXPECT_TRUE(functions::is_last_day_of_february({2023, 2, 28}));
  EXPECT_FALSE(functions::is_last_day_of_february({2024, 2, 28}));
  EXPECT_TRUE(functions::date_is_month_end({2024, 4, 30}));
  EXPECT_FALSE(functions::date_is_month_end({2024, 3, 30}));
}

TEST(DayCountRules, MonthSteppingKeepsOrCutsTheDay) {
  // The day is cut to the length of the target month. The last argument decides what happens to a
  // month-end start: with it, 29 February plus six months is 31 August, without it 29 August.
  EXPECT_EQ(*functions::add_months_eom({2024, 8, 31}, -6, false), (CivilDate{2024, 2, 29}));
  EXPECT_EQ(*functions::add_months_eom({2024, 2, 29}, 6, true), (CivilDate{2024, 8, 31}));
  EXPECT_EQ(*functions::add_months_eom({2024, 2, 29}, 6, false), (CivilDate{2024, 8, 29}));
  // Thirteen months back crosses two year boundaries: January 2024 to December 2022.
  EXPECT_EQ(*functions::add_months_eom({2024, 1, 15}, -13, false), (CivilDate{2022, 12, 15}));
  // One month further would be the year 100,000, which is refused; the next function does the same
  // on the negative side with its own message.
  EXPECT_EQ(functions::add_months_eom({99'999, 12, 1}, 1, false).error(), "Date arithmetic error");
  EXPECT_EQ(*functions::accrint_add_months({2024, 8, 31}, -6, true), (CivilDate{2024, 2, 29}));
  EXPECT_EQ(functions::accrint_add_months({-99'999, 1, 1}, -1, false).error(), "Invalid date");

  // The coupon dates from a first interest date of 31 August stepped by six months.
  auto periods = functions::accrint_periods({2024, 8, 31}, {2025, 5, 1}, 6, true);
  ASSERT_TRUE(periods.ok());
  EXPECT_EQ(periods->reached, (CivilDate{2025, 8, 31}));
  EXPECT_EQ(periods->before, (CivilDate{2025, 2, 28}));
  // Without the end-of-month rule a day cut in February is not carried on.
  periods = functions::accrint_periods({2024, 8, 30}, {2030, 9, 1}, 6, false);
  ASSERT_TRUE(periods.ok());
  EXPECT_EQ(periods->reached, (CivilDate{2031, 2, 28}));
  EXPECT_EQ(periods->before, (CivilDate{2030, 8, 30}));
  // Backward steps, and no step at all when the start is already past the end.
  periods = functions::accrint_periods({2024, 8, 31}, {2023, 12, 1}, -3, true);
  ASSERT_TRUE(periods.ok());
  EXPECT_EQ(periods->reached, (CivilDate{2023, 11, 30}));
  EXPECT_EQ(periods->before, (CivilDate{2024, 2, 29}));
  // With no step taken, reached is the start itself and before is the end date that was passed in.
  periods = functions::accrint_periods({2024, 8, 31}, {2024, 5, 1}, 6, true);
  ASSERT_TRUE(periods.ok());
  EXPECT_EQ(periods->reached, (CivilDate{2024, 8, 31}));
  EXPECT_EQ(periods->before, (CivilDate{2024, 5, 1}));
  // A step of nothing would never get past the end: refused instead of looping.
  EXPECT_EQ(functions::accrint_periods({2025, 1, 1}, {2024, 1, 1}, 0, false).error(), "Invalid date");
  // A backward step is finished once the start lies before the end, so this call returns without
  // stepping.
  periods = functions::accrint_periods({2024, 1, 1}, {2025, 1, 1}, 0, false);  // counts as a backward step
  ASSERT_TRUE(periods.ok());
  EXPECT_EQ(periods->reached, (CivilDate{2024, 1, 1}));
}

TEST(DayCountRules, SecurityYearFractions) {
  const CellReferenceIndex cell{0, 3, 4};
  // 1 January 2024 (45292), 1 July 2024 (45474), 1 January 2025 (45658).
  const auto discount = functions::discount_security_core(45292, 45474, 2, cell);
  ASSERT_TRUE(discount.ok());
  EXPECT_DOUBLE_EQ(*discount, 182.0 / 360);

  // The arguments are issue, settlement, maturity and basis. Issue to maturity is the first
  // fraction scaled by the ratio of the day counts, 182 / 366 * 366 / 182 = 1, which leaves 184 /
  // 366 from settlement to maturity.
  const auto actual = functions::maturity_year_fractions(45292, 45474, 45658, 1, cell);
  ASSERT_TRUE(actual.ok());
  EXPECT_DOUBLE_EQ(actual->issue_to_settlement, 182.0 / 366);
  EXPECT_DOUBLE_EQ(actual->issue_to_maturity, 182.0 / 366 * 366 / 182);
  EXPECT_DOUBLE_EQ(actual->settlement_to_maturity, actual->issue_to_maturity - actual->issue_to_settlement);

  const auto thirty = functions::maturity_year_fractions(45292, 45474, 45658, 0, cell);
  ASSERT_TRUE(thirty.ok());
  EXPECT_DOUBLE_EQ(thirty->issue_to_settlement, 0.5);
  EXPECT_DOUBLE_EQ(thirty->issue_to_maturity, 1);
  EXPECT_DOUBLE_EQ(thirty->settlement_to_maturity, 0.5);

  // The half day is dropped, so issue and settlement fall on the same day and the ratio of day
  // counts would divide by zero.
  const auto same_day = functions::maturity_year_fractions(45292, 45292.5, 45658, 1, cell);
  ASSERT_FALSE(same_day.ok());
  EXPECT_TRUE(is_error(same_day.error(), ErrorKind::DIV, "Division by zero"));
  const auto bad_basis = functions::maturity_year_fractions(45292, 45474, 45658, 7, cell);
  ASSERT_FALSE(bad_basis.ok());
  EXPECT_TRUE(is_error(bad_basis.error(), ErrorKind::NUM, "Invalid basis"));
}

}  // namespace
}  // namespace vantrel
