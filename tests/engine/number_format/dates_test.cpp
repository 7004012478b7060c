/*
 * Checks the conversions between date serials and civil dates in the 1900 and 1904 systems, and
 * the reading of time texts as fractions of a day. The system in use is a per-thread flag that a
 * scope object sets and puts back on destruction, so the same call gives other results inside
 * another scope. The fixture pins the 1900 system, some tests nest a 1904 scope in it, and the
 * flag itself is tested without the fixture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "formatter/dates.h"

namespace vantrel {
namespace {

// The casts are needed because braces refuse to narrow an int. They do not check the range, so
// callers must pass a month and day that fit in a byte.
constexpr CivilDate date(int y, int m, int d) {
  return CivilDate{y, static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(d)};
}

// Each test starts in the 1900 system and leaves the thread as it found it.
class Dates : public ::testing::Test {
 protected:
  dates::DateSystemScope scope_{false};
};

// Serials 59 and 60 both give 28 February, since CivilDate has no 29 February 1900 to return. From
// 61 on the serials run in step with the calendar again. The accepted range is 1 to 2958465, and
// the loop below tries the values just outside it.
TEST_F(Dates, Serials1900) {
  struct Case {
    std::int64_t serial;
    CivilDate date;
  };
  for (const Case& c : std::vector<Case>{{1, date(1900, 1, 1)},
                                         {59, date(1900, 2, 28)},
                                         {60, date(1900, 2, 28)},  // the fictitious 29 February
                                         {61, date(1900, 3, 1)},
                                         {36526, date(2000, 1, 1)},
                                         {45366, date(2024, 3, 15)},
                                         {2958465, date(9999, 12, 31)}}) {
    auto d = dates::serial_to_date(c.serial);
    ASSERT_TRUE(d.ok()) << c.serial;
    EXPECT_EQ(*d, c.date) << c.serial;
  }
  for (std::int64_t bad : {0, -1, 2958466}) {
    auto d = dates::serial_to_date(bad);
    ASSERT_FALSE(d.ok()) << bad;
    EXPECT_EQ(d.error().message, "Date serial outside the workbook date system");
  }
}

TEST_F(Dates, Serials1904) {
  // Nested in the fixture's scope, so it is destroyed first and hands back the 1900 system.
  dates::DateSystemScope scope(true);
  EXPECT_EQ(*dates::serial_to_date(0), date(1904, 1, 1));
  // The last day is the same in both systems, only its serial moves: 2958465 - 1462 = 2957003.
  // Serial 0 is a real date here, unlike in the 1900 system.
  EXPECT_EQ(*dates::serial_to_date(2957003), date(9999, 12, 31));
  EXPECT_FALSE(dates::serial_to_date(-1).ok());
  EXPECT_FALSE(dates::serial_to_date(2957004).ok());
  EXPECT_EQ(dates::date_to_serial(date(1904, 1, 2)), 1);
  EXPECT_EQ(*dates::serial_to_date_unshifted(0), date(1904, 1, 1));
}

// Unshifted serials count straight from 30 December 1899, so below 60 they lie one day before
// serial_to_date: serial 1 is 31 December 1899 instead of 1 January 1900. That makes the weekday
// of serial 1 a Sunday. From 61 on both functions agree.
TEST_F(Dates, UnshiftedSerialsGiveTheShownWeekdays) {
  EXPECT_EQ(*dates::serial_to_date_unshifted(0), date(1899, 12, 30));
  EXPECT_EQ(*dates::serial_to_date_unshifted(1), date(1899, 12, 31));
  EXPECT_EQ(*dates::serial_to_date_unshifted(60), date(1900, 2, 28));
  EXPECT_EQ(*dates::serial_to_date_unshifted(61), date(1900, 3, 1));
  EXPECT_EQ(dates::weekday_sunday_first(*dates::serial_to_date_unshifted(1)), 0);  // Sunday
  EXPECT_EQ(dates::weekday_sunday_first(date(2024, 3, 15)), 5);                    // Friday
  EXPECT_FALSE(dates::serial_to_date_unshifted(-1).ok());
}

TEST_F(Dates, DateToSerialSkipsSerial60) {
  EXPECT_EQ(dates::date_to_serial(date(1899, 12, 31)), 0);
  EXPECT_EQ(dates::date_to_serial(date(1900, 1, 1)), 1);
  EXPECT_EQ(dates::date_to_serial(date(1900, 2, 28)), 59);
  EXPECT_EQ(dates::date_to_serial(date(1900, 3, 1)), 61);
  EXPECT_EQ(dates::date_to_serial(date(9999, 12, 31)), 2958465);
  // Every serial but 60 goes to a date and back.
  for (std::int64_t serial = 1; serial <= 2958465; serial += (serial < 800 ? 1 : 997)) {
    // Serial 60 gives 28 February, which goes back to 59, so it cannot make the round trip.
    if (serial == 60) continue;
    EXPECT_EQ(dates::date_to_serial(*dates::serial_to_date(serial)), serial);
  }
}

// The arguments come as day, month, year. Parts outside the calendar are refused, not carried over
// as date_from_parts does, and 29 February 1900 is refused too.
TEST_F(Dates, YmdToSerial) {
  EXPECT_EQ(*dates::ymd_to_serial(1, 3, 1900), 61);
  EXPECT_EQ(*dates::ymd_to_serial(29, 2, 2024), 45351);
  for (auto [d, m, y] : std::vector<std::array<std::int64_t, 3>>{{29, 2, 1900}, {29, 2, 2023}, {31, 4, 2024},
                                                                 {0, 1, 2024}, {1, 13, 2024}, {1, 0, 2024}}) {
    auto r = dates::ymd_to_serial(d, m, y);
    ASSERT_FALSE(r.ok()) << d << "/" << m << "/" << y;
    EXPECT_EQ(r.error().message, "Out of range parameters for date");
  }
}

TEST_F(Dates, DateFromParts) {
  // Returns -1 when the result is no number. No valid serial is negative, so -1 cannot be mistaken
  // for a date.
  auto serial = [](double y, double m, double d) {
    const CalcValue v = dates::date_from_parts(y, m, d);
    return v.is<CalcValue::Number>() ? v.as<CalcValue::Number>().value : -1.0;
  };
  // The fictitious day has a serial of its own here, although ymd_to_serial rejects it.
  EXPECT_EQ(serial(1900, 2, 29), 60);
  // A small year is counted from 1900, so 100 means 2000.
  EXPECT_EQ(serial(100, 1, 1), dates::date_to_serial(date(2000, 1, 1)));
  EXPECT_EQ(serial(2024, 14, 1), dates::date_to_serial(date(2025, 2, 1)));
  EXPECT_EQ(serial(2024, 1, 0), dates::date_to_serial(date(2023, 12, 31)));
  EXPECT_EQ(serial(2024, 0, 1), dates::date_to_serial(date(2023, 12, 1)));
  // Fractions are cut, not rounded: 2024.9, 3.7 and 15.2 mean 15 March 2024.
  EXPECT_EQ(serial(2024.9, 3.7, 15.2), 45366);
  // Month 0 is December 2023, so -11 is January 2023 and -23 is January 2022.
  EXPECT_EQ(serial(2024, -23, 1), dates::date_to_serial(date(2022, 1, 1)));
  EXPECT_EQ(serial(9999, 12, 31), 2958465);
  // Day 0 of January 1900 is serial 0 in the 1900 system.
  EXPECT_EQ(serial(1900, 1, 0), 0);
  // Besides dates just past either end, these include NaN, infinity and magnitudes that fit no
  // integer type, which have to end in NUM as well.
  for (auto [y, m, d] : std::vector<std::array<double, 3>>{{-1, 1, 1},
                                                           {10000, 1, 1},
                                                           {9999, 12, 32},
                                                           {1900, 1, -1},
                                                           {1900, 1, -1e15},
                                                           {2024, 1e300, 1},
                                                           {NAN, 1, 1},
                                                           {2024, 1, HUGE_VAL}}) {
    const CalcValue v = dates::date_from_parts(y, m, d);
    ASSERT_TRUE(v.is<CalcValue::Error>()) << y << "," << m << "," << d;
    EXPECT_EQ(v.as<CalcValue::Error>().kind, ErrorKind::NUM);
  }
  dates::DateSystemScope scope(true);
  EXPECT_EQ(serial(1904, 1, 1), 0);
  // No fictitious leap day in the 1904 system.
  EXPECT_EQ(serial(1900, 2, 29), -1.0);
}

TEST_F(Dates, SerialToDateValue) {
  // The three parts differ, so an origin that was lost or mixed up on its way into the error would
  // show.
  const CellReferenceIndex origin{1, 2, 3};
  auto ok = dates::serial_to_date_value(61, origin);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, date(1900, 3, 1));
  auto bad = dates::serial_to_date_value(0, origin);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), CalcValue::error(ErrorKind::NUM, "Out of range parameters for date", origin));
}

TEST(DateSystem, FlagIsPerThreadAndRestored) {
  EXPECT_FALSE(dates::uses_1904_system());
  {
    dates::DateSystemScope outer(true);
    EXPECT_TRUE(dates::uses_1904_system());
    // Starts as true so that the false checked below can only come from the other thread. It is
    // read after join, when the write is finished.
    bool other_thread = true;
    std::thread([&] { other_thread = dates::uses_1904_system(); }).join();
    EXPECT_FALSE(other_thread);
    {
      dates::DateSystemScope inner(false);
      EXPECT_FALSE(dates::uses_1904_system());
    }
    EXPECT_TRUE(dates::uses_1904_system());
  }
  EXPECT_FALSE(dates::uses_1904_system());
  try {
    // The exception leaves the scope early, and unwinding must still restore the flag.
    dates::DateSystemScope failing(true);
    throw 1;
  } catch (int) {
  }
  EXPECT_FALSE(dates::uses_1904_system());
}

TEST(DateSystem, TwoThreadsWithDifferentSystems) {
  std::int64_t serial_1900 = 0, serial_1904 = 0;
  auto run = [](bool use_1904, std::int64_t& out) {
    dates::DateSystemScope scope(use_1904);
    for (int i = 0; i < 1000; ++i) out = dates::date_to_serial(date(2024, 3, 15));
  };
  // std::thread copies its arguments; std::ref makes the lambda write to the variables checked
  // below.
  std::thread a(run, false, std::ref(serial_1900));
  std::thread b(run, true, std::ref(serial_1904));
  a.join();
  b.join();
  EXPECT_EQ(serial_1900, 45366);
  // The 1904 system starts 1462 days later, so the same date has a serial smaller by that much.
  EXPECT_EQ(serial_1904, 45366 - 1462);
}

TEST(TimeText, FractionsOfADay) {
  struct Case {
    const char* text;
    // Given in seconds for readability and divided by 86400 for the check: "5 pm" is 61200
    // seconds, about 0.7083 of a day.
    double seconds;
  };
  for (const Case& c : std::vector<Case>{{"5 pm", 17 * 3600},
                                         {"12 AM", 0},
                                         {"12 pm", 12 * 3600},
                                         {"11 am.", 11 * 3600},
                                         {"13:30", 13.5 * 3600},
                                         {"1:30 PM", 13.5 * 3600},
                                         {"12:15 am", 15 * 60},
                                         {"  07:05:09  ", 7 * 3600 + 5 * 60 + 9},
                                         {"07:05:09.25", 7 * 3600 + 5 * 60 + 9.25},
                                         {"1:02:03 pm", 13 * 3600 + 2 * 60 + 3},
                                         {"0:00", 0}}) {
    auto v = dates::parse_date_time_text(c.text);
    ASSERT_TRUE(v.has_value()) << c.text;
    EXPECT_DOUBLE_EQ(*v, c.seconds / 86400) << c.text;
  }
  // One dot after "am" is accepted above, but "a.m." is not. A bare "1.5" has neither a colon nor
  // a day half, 12-hour times run from 1 to 12, and the last text holds an hour too large for 64
  // bits.
  for (const char* text : {"12 p.m", "11 a.m.", "25:00", "13 pm", "0 am", "12:60", "", "noon", "1:30 XM", "1.5", "12:00:00.",
                           "99999999999999999999 pm"}) {
    EXPECT_FALSE(dates::parse_date_time_text(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace vantrel
