/*
 * Checks time-of-day and clock functions, mostly by evaluating formula text and comparing the
 * number or error that comes back. Tables pair a formula with its outcome, and the formula is
 * streamed into the failure message so that a bad row can be found. Tests of NOW and TODAY first
 * put a fixed clock in scope, because their results would otherwise change from run to run. The
 * zone comes from the argument or else from the model. Helpers are also called directly, without
 * the fixture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../../evaluation/support/evaluation_fixture.h"
#include "common/local_calendar.h"
#include "formatter/dates.h"
#include "functions/date_time/date_time.h"

namespace vantrel {
namespace {

using namespace testing_support;

class TimeFunctions : public EvaluationFixture {};

// NaN stands for a result that is not a number. EXPECT_NEAR fails on NaN, so an error value cannot
// pass as 0 in the rows that expect 0.
double number_of(const CalcValue& value) {
  const auto* number = value.get_if<CalcValue::Number>();
  return number ? number->value : std::nan("");
}

TEST_F(TimeFunctions, TimesOfDayAndTheirParts) {
  // Times are fractions of a day: 10:30 is 37,800 of 86,400 seconds, or 0.4375. Whole days drop
  // out, so 25 hours leave 1/24. A zone offset in the text is not applied. The value 0.999999999
  // lies 86.4 microseconds before midnight; rounded to milliseconds it becomes midnight, hence
  // minute 0 but hour 23.
  const std::vector<NumberCase> cases = {
      {"TIME(12,0,0)", 0.5},
      {"TIME(25,0,0)", 1.0 / 24},
      {"TIME(24,0,0)", 0},
      {"TIME(0,90,0)", 1.5 / 24},
      {"TIME(1.9,0,0)", 1.0 / 24},
      {"TIMEVALUE(\"12:00\")", 0.5},
      {"TIMEVALUE(\"24:00:00\")", 0},
      {"TIMEVALUE(\"23:59:60\")", 0},
      {"TIMEVALUE(\"24:30\")", 0.5 / 24},
      {"TIMEVALUE(\"25:00\")", 1.0 / 24},
      {"TIMEVALUE(\"48:30:00\")", 0.5 / 24},
      {"TIMEVALUE(\"23:60:00\")", 0},
      {"TIMEVALUE(\"10 : 30\")", 0.4375},
      {"TIMEVALUE(\"  6:00  \")", 0.25},
      {"TIMEVALUE(\"6:00 PM\")", 0.75},
      {"TIMEVALUE(\"2024-01-05 18:00\")", 0.75},
      {"TIMEVALUE(\"2024-01-05T06:00:00Z\")", 0.25},
      {"TIMEVALUE(\"2024-01-05T06:00:00+02:00\")", 0.25},
      {"TIMEVALUE(\"5-Jan-2024 6:00 PM\")", 0.75},
      {"TIMEVALUE(\"5-Oct-2024 06:00\")", 0.25},
      {"HOUR(0.75)", 18},
      {"HOUR(45361.5)", 12},
      {"MINUTE(TIME(13,45,30))", 45},
      {"SECOND(TIME(13,45,30))", 30},
      // HOUR does not round; MINUTE rounds to milliseconds first.
      {"HOUR(0.999999999)", 23},
      {"MINUTE(0.999999999)", 0},
      {"SECOND(0.999999999)", 0},
      {"SECOND(\"0.5\")", 0},
      // SECOND rounds to the nearest second.
      {"SECOND(10.6/86400)", 11},
      {"SECOND(0.5/86400)", 1},
  };
  for (const NumberCase& c : cases) EXPECT_NEAR(number_of(eval(c.formula)), c.expected, 1e-12) << c.formula;
}

TEST_F(TimeFunctions, TimeFailures) {
  // Numbers out of range give NUM, unreadable text gives VALUE, and an error in the argument comes
  // through as itself. 2958466 is one past the serial of 31 December 9999.
  const std::vector<ErrorCase> cases = {
      {"TIME(0,-1,0)", ErrorKind::NUM, "Invalid time"},
      {"TIME(32768,0,0)", ErrorKind::NUM, "Invalid time"},
      {"TIME(1,2)", ErrorKind::ERROR, "Wrong number of arguments"},
      {"TIMEVALUE(\"25:60:00\")", ErrorKind::VALUE, "Invalid time"},
      {"TIMEVALUE(\"23:59:61\")", ErrorKind::VALUE, "Invalid time"},
      {"TIMEVALUE(\"lunch\")", ErrorKind::VALUE, "Invalid time"},
      {"TIMEVALUE(\"\")", ErrorKind::VALUE, "Invalid time"},
      {"HOUR(-0.5)", ErrorKind::NUM, "Invalid time"},
      {"HOUR(2958466)", ErrorKind::NUM, "Invalid time"},
      {"MINUTE(\"soon\")", ErrorKind::VALUE, "Expecting number"},
      {"SECOND(1/0)", ErrorKind::DIV, "Divide by 0"},
  };
  for (const ErrorCase& c : cases) EXPECT_TRUE(is_error(eval(c.formula), c.kind, c.message)) << c.formula;
}

TEST(TimeHelpers, FractionWrapsAndTimevalueAcceptsOnlyItsThreeExtraTimes) {
  EXPECT_DOUBLE_EQ(functions::time_fraction(24, 30, 0), 0.5 / 24);
  // Minus 60 seconds wraps up to 86,340. The helper accepts the negative minute that TIME refuses,
  // so that refusal is made outside it.
  EXPECT_DOUBLE_EQ(functions::time_fraction(0, -1, 0), 86'340.0 / 86'400);
  EXPECT_TRUE(functions::fn_timevalue(24, 59, 59));
  EXPECT_TRUE(functions::fn_timevalue(23, 60, 59));
  EXPECT_TRUE(functions::fn_timevalue(23, 59, 60));
  EXPECT_FALSE(functions::fn_timevalue(24, 60, 0));
  EXPECT_FALSE(functions::fn_timevalue(22, 60, 0));
  EXPECT_FALSE(functions::fn_timevalue(23, 58, 60));
}

// 10 March 2024, 12:34:56.789 UTC: the day the United States move their clocks forward.
constexpr std::int64_t kInstant = 1'710'074'096'789;
// 45,296 seconds are 12:34:56. The 789 milliseconds are left out because NOW gives whole seconds;
// a tolerance of 1e-9 days, about 86 microseconds, would expose them.
constexpr double kUtcSerial = 45361 + 45296.0 / 86'400;

TEST_F(TimeFunctions, NowAndTodayReadTheClockInAZone) {
  local_calendar::FixedClockScope clock(kInstant);
  struct Case {
    const char* formula;
    double expected;
  };
  // At 12:34 UTC it is 02:34 on 11 March in Kiritimati, so that row catches a TODAY that ignores
  // the zone or shifts the wrong way.
  const std::vector<Case> cases = {
      {"NOW()", kUtcSerial},  // the model has no zone of its own: UTC
      {"TODAY()", 45361},
      {"NOW(\"UTC\")", kUtcSerial},
      {"NOW(\"Asia/Tokyo\")", kUtcSerial + 9.0 / 24},
      {"NOW(\"America/New_York\")", kUtcSerial - 4.0 / 24},  // already summer time
      {"NOW(\"America/Los_Angeles\")", kUtcSerial - 7.0 / 24},
      {"TODAY(\"Pacific/Kiritimati\")", 45362},  // +14 hours is already the next day
      {"TODAY(\"Pacific/Honolulu\")", 45361},
  };
  for (const Case& c : cases) EXPECT_NEAR(number_of(eval(c.formula)), c.expected, 1e-9) << c.formula;

  // The model's zone becomes the default, but a zone in the formula still wins. London is on UTC
  // at this date, so using the model's zone there would be 5.5 hours off.
  model.timezone = "Asia/Kolkata";
  EXPECT_NEAR(number_of(eval("NOW()")), kUtcSerial + 5.5 / 24, 1e-9);
  EXPECT_NEAR(number_of(eval("NOW(\"Europe/London\")")), kUtcSerial, 1e-9);
}

TEST_F(TimeFunctions, NowIsWholeSecondsInThe1904System) {
  // For the same date a 1904 serial is 1462 lower: 45361 - 1462 = 43899.
  dates::DateSystemScope scope(true);
  local_calendar::FixedClockScope clock(kInstant);
  EXPECT_NEAR(number_of(eval("NOW()")), 43899 + 45296.0 / 86'400, 1e-9);
  EXPECT_EQ(eval("TODAY()"), num(43899));
}

TEST_F(TimeFunctions, UnknownZonesAndBadCallsAreErrorValues) {
  local_calendar::FixedClockScope clock(kInstant);
  const std::vector<ErrorCase> cases = {
      {"TODAY(\"Mars/Olympus_Mons\")", ErrorKind::VALUE, "Invalid timezone: Mars/Olympus_Mons"},
      {"NOW(\"asia/tokyo\")", ErrorKind::VALUE, "Invalid timezone: asia/tokyo"},  // names are exact
      {"NOW(\"GMT+5\")", ErrorKind::VALUE, "Invalid timezone: GMT+5"},          // not a database name
      {"NOW(\"\")", ErrorKind::VALUE, "Invalid timezone: "},
      {"NOW(\"UTC\",1)", ErrorKind::ERROR, "Wrong number of arguments"},
      {"TODAY(1/0)", ErrorKind::DIV, "Divide by 0"},
  };
  for (const ErrorCase& c : cases) EXPECT_TRUE(is_error(eval(c.formula), c.kind, c.message)) << c.formula;

  model.timezone = "Nowhere/Special";
  EXPECT_TRUE(is_error(eval("TODAY()"), ErrorKind::VALUE, "Invalid timezone: Nowhere/Special"));
}

TEST_F(TimeFunctions, AClockBefore1970IsAnErrorInTheCellOnly) {
  // One day before 1970, in milliseconds. A3 does not read the clock, so its value shows that
  // evaluation goes on after the two failures.
  local_calendar::FixedClockScope clock(-86'400'000);
  formula("A1", "NOW()");
  formula("A2", "TODAY(\"Europe/Paris\")");
  formula("A3", "DATE(2024,1,1)");
  model.evaluate_workbook();
  EXPECT_TRUE(is_error(value("A1"), ErrorKind::ERROR, "Invalid date"));
  EXPECT_TRUE(is_error(value("A2"), ErrorKind::ERROR, "Invalid date"));
  EXPECT_EQ(value("A3"), num(45292));
}

TEST(TimeZones, DatabaseNamesAreKnownAndOthersRefused) {
  EXPECT_TRUE(functions::parse_time_zone("Europe/Berlin"));
  EXPECT_TRUE(functions::parse_time_zone("America/Argentina/Buenos_Aires"));
  const Result<std::string> unknown = functions::parse_time_zone("Europe/Atlantis");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "Invalid timezone: Europe/Atlantis");
}

TEST(Clock, TheRealClockReadsAfter1970) {
  // The strict comparison with kInstant would also fail if a fixed clock from a test above were
  // still in force.
  const std::optional<std::int64_t> now = local_calendar::now_millis();
  ASSERT_TRUE(now);
  EXPECT_GT(*now, kInstant);
}

}  // namespace
}  // namespace vantrel
