/*
 * Checks how cell values are ordered, rounded to 15 significant digits and read as finite numbers.
 * Small builders make the operands, and tables or generated numbers feed them to the functions
 * under test. Comparison rests on rounding, so the rounding is first checked against fixed results
 * and against a text round trip, and the comparison of numbers is then checked against the rounded
 * values. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/values.h"

namespace vantrel {
namespace {

CalcValue num(double v) { return CalcValue::number(v); }
CalcValue text(const char* t) { return CalcValue::string(t); }
CalcValue boolean(bool b) { return CalcValue::boolean(b); }
// The message is empty and the origin default-built, because the expectations in these tests
// depend on the error kind alone.
CalcValue err(ErrorKind k) { return CalcValue::error(k, "", CellReferenceIndex{}); }
CalcValue blank() { return CalcValue::empty_cell(); }

// The result is -1, 0 or 1. A blank takes the neutral value of the other side: 0 beside a number,
// "" beside a text, FALSE beside a boolean. The result 1 also covers pairs without an order: NaN
// gives 1 on either side, and so does a lambda against an equal lambda. Swapping the operands
// therefore does not reliably flip the sign.
TEST(CompareValues, OrdersWithinAndAcrossKinds) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    CalcValue left, right;
    int expected;
  } cases[] = {
      {"15-digit rounding", num(0.1 + 0.2), num(0.3), 0},
      {"numbers", num(1), num(2), -1},
      {"numbers reversed", num(2), num(1), 1},
      {"nan on the left", num(nan), num(1), 1},
      {"nan on the right", num(1), num(nan), 1},
      {"case-blind texts", text("a"), text("A"), 0},
      {"full case mapping", text("straße"), text("STRASSE"), 0},
      {"texts by bytes", text("abc"), text("abd"), -1},
      {"prefix first", text("ab"), text("abc"), -1},
      {"number before text", num(1), text("1"), -1},
      {"boolean after text", boolean(true), text("z"), 1},
      {"FALSE before TRUE", boolean(false), boolean(true), -1},
      {"text before error", text("x"), err(ErrorKind::REF), -1},
      {"error ranks", err(ErrorKind::NA), err(ErrorKind::DIV), 1},
      {"NULL first", err(ErrorKind::NULL_), err(ErrorKind::DIV), -1},
      {"shared rank 8", err(ErrorKind::SPILL), err(ErrorKind::CALC), 0},
      {"blank as 0", blank(), num(0), 0},
      {"blank below 1", blank(), num(1), -1},
      {"blank above -1", blank(), num(-1), 1},
      {"blank as empty text", blank(), text(""), 0},
      {"blank before text", blank(), text("a"), -1},
      {"text after blank", text("a"), blank(), 1},
      {"blank as FALSE", blank(), boolean(false), 0},
      {"TRUE after blank", boolean(true), blank(), 1},
      {"two blanks", blank(), blank(), 0},
      {"blank before error", blank(), err(ErrorKind::NA), -1},
      {"error after blank", err(ErrorKind::NA), blank(), 1},
      {"range before error", CalcValue::range({}, {}), err(ErrorKind::NA), -1},
      {"range after number", CalcValue::range({}, {}), num(1), 1},
      {"number before omitted argument", num(1), CalcValue::empty_arg(), 1},
      {"lambda against lambda", CalcValue::lambda(1), CalcValue::lambda(1), 1},
      {"blank against a range", blank(), CalcValue::range({}, {}), 1},
  };
  for (const Case& c : cases) EXPECT_EQ(values::compare_values(c.left, c.right), c.expected) << c.what;
}

// Two overloads are covered: one applies an operator to a ready three-way result, the other takes
// the two values and compares them first.
TEST(CompareValues, OperatorsHoldOnTheThreeWayResult) {
  using Op = CompareOperator;
  struct Case {
    Op op;
    // The expected answers for the three-way results -1, 0 and 1, in that order. LessOrEqualThan,
    // for instance, holds for -1 and 0 but not for 1.
    bool less, equal, greater;
  } cases[] = {
      {Op::LessThan, true, false, false},          {Op::GreaterThan, false, false, true},
      {Op::Equal, false, true, false},             {Op::LessOrEqualThan, true, true, false},
      {Op::GreaterOrEqualThan, false, true, true}, {Op::NonEqual, true, false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(values::comparison_holds(-1, c.op), c.less) << static_cast<int>(c.op);
    EXPECT_EQ(values::comparison_holds(0, c.op), c.equal) << static_cast<int>(c.op);
    EXPECT_EQ(values::comparison_holds(1, c.op), c.greater) << static_cast<int>(c.op);
  }
  EXPECT_TRUE(values::comparison_holds(Op::Equal, text("abc"), text("ABC")));
  EXPECT_TRUE(values::comparison_holds(Op::LessThan, num(1), text("1")));
  EXPECT_TRUE(values::comparison_holds(Op::Equal, num(0.1 + 0.2), num(0.3)));
}

// compare_values gives errors a rank, but an operator must hand an error operand on as its result.
// Equal on #N/A and 1 gives the #N/A element, not FALSE, and with two errors the left one is kept.
TEST(CompareValues, ErrorsWinOverTheComparison) {
  EXPECT_EQ(values::compare_for_operator(CompareOperator::Equal, err(ErrorKind::NA), num(1)),
            ArrayElement::error(ErrorKind::NA));
  EXPECT_EQ(values::compare_for_operator(CompareOperator::Equal, num(1), err(ErrorKind::DIV)),
            ArrayElement::error(ErrorKind::DIV));
  EXPECT_EQ(values::compare_for_operator(CompareOperator::NonEqual, err(ErrorKind::REF), err(ErrorKind::DIV)),
            ArrayElement::error(ErrorKind::REF))
      << "the left error first";
  // Without an error the answer is a boolean element. It is TRUE here because booleans rank after
  // texts, whatever the text holds.
  EXPECT_EQ(values::compare_for_operator(CompareOperator::GreaterThan, boolean(true), text("z")),
            ArrayElement::boolean(true));
}

// The results are compared exactly, not within a tolerance: a rounded value must be the very
// double that the 15-digit literal denotes.
TEST(CompareValues, RoundingTo15Digits) {
  EXPECT_EQ(values::round_to_15_digits(0.1 + 0.2), 0.3);
  // Ten digits stand before the point, so five decimals remain and .12345678 becomes .12346.
  EXPECT_EQ(values::round_to_15_digits(1234567890.12345678), 1234567890.12346);
  EXPECT_EQ(values::round_to_15_digits(-1e-300 / 3), -3.33333333333333e-301);
  // Whole numbers: 15 digits stay as they are, a 16th digit is rounded away.
  EXPECT_EQ(values::round_to_15_digits(999999999999999.0), 999999999999999.0);
  EXPECT_EQ(values::round_to_15_digits(-123456789012345.0), -123456789012345.0);
  EXPECT_EQ(values::round_to_15_digits(1000000000000001.0), 1e15);
  // The literal is 2^53 + 1, which a double cannot hold, so it is read as 9007199254740992.
  // Dropping the sixteenth digit, a 2, leaves 900719925474099 followed by a zero.
  EXPECT_EQ(values::round_to_15_digits(9007199254740993.0), 9.00719925474099e15);
  // Infinity and NaN have no digits to round and must come through as they are.
  EXPECT_TRUE(std::isinf(values::round_to_15_digits(std::numeric_limits<double>::infinity())));
  EXPECT_TRUE(std::isnan(values::round_to_15_digits(std::numeric_limits<double>::quiet_NaN())));
}

// Rounding works on the number's own binary value without writing it as text where it can: its
// answer is the one of writing 15 significant digits and reading them back, for every number
// in and around that range, at exact ties of the sixteenth digit, where the rounding carries
// into another power of ten, and on either side of every power of ten.
TEST(CompareValues, RoundingTo15DigitsIsTheTextRounding) {
  // The reference answer. Precision 15 in the general format means 15 significant digits, not 15
  // decimals, and 40 characters leave room for sign, point and exponent. No terminator is written,
  // so written.ptr marks where reading has to stop.
  const auto by_text = [](double x) {
    char text[40];
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, x, std::chars_format::general, 15);
    double read = 0;
    std::from_chars(text, written.ptr, read);
    return read;
  };
  std::vector<double> numbers = {0.1 + 0.2,        455.651428571429,  1234567890.12345678, 0.1234567890123455,
                                 12345678901234.5, -12345678901234.5, 999.99999999999999,  9.9999999999999995e-9,
                                 1e-8,             1e-8 * (1 - 1e-16), 99999999999999.95,  999999999999999.5,
                                 0.30000000000000004, 1.0000000000000002, 2.675, 1.005, 8.345e-5};
  for (int power = -10; power <= 16; ++power) {
    const double p = std::pow(10.0, power);
    double below = p, above = p;
    // Walks six neighbouring doubles down and six up from the power of ten, where the digit count
    // changes and a carry can reach the next power.
    for (int step = 0; step < 6; ++step) {
      numbers.push_back(below = std::nextafter(below, 0.0));
      numbers.push_back(above = std::nextafter(above, 1e300));
    }
    // Exact ties at the sixteenth digit where the number holds one: whole numbers and halves.
    numbers.push_back(std::trunc(p * 1.2345678901234) + 0.5);
  }
  // The fixed seed makes the engine give the same sequence on each run, so a failing number can be
  // found again.
  std::mt19937_64 random(68);
  // Drawing the exponent rather than the number spreads the samples evenly over the magnitudes; a
  // uniform draw up to 1e17 would hardly touch the small ones.
  std::uniform_real_distribution<double> exponent(-12, 17);
  std::uniform_int_distribution<int> divisor(1, 400);
  for (int i = 0; i < 200'000; ++i) {
    const double x = std::pow(10.0, exponent(random));
    numbers.push_back(i % 2 ? x : -x);
    numbers.push_back(std::round(x * 1000) / 1000 / divisor(random));  // like a quotient of typed values
    numbers.push_back(static_cast<double>(i) * 0.37 / 7);
  }
  for (const double x : numbers) {
    ASSERT_TRUE(std::isfinite(x));
    const double expected = by_text(x);
    const double rounded = values::round_to_15_digits(x);
    // Comparing the bytes is stricter than ==, which would take 0.0 and -0.0 for the same result.
    // The assertion stops at the first mismatch instead of reporting many thousands.
    ASSERT_EQ(std::memcmp(&rounded, &expected, sizeof rounded), 0)
        << std::setprecision(17) << x << " gave " << rounded << ", the text rounding " << expected;
  }
}

// Numbers compare as their values rounded to 15 significant digits do, however near or far
// apart they are: the comparison of values far apart needs no rounding, and gives the same.
TEST(CompareValues, NumbersCompareAsTheirRoundedValues) {
  // The reference order. The tolerance is absolute, so tiny numbers fall together: 1e-16 and 3e-16
  // differ by 2e-16 and count as equal, while 1e-16 and 4e-16 do not. For 1.7e308 and its negative
  // the difference overflows to infinity, and the sign still comes from x < y.
  const auto rounded = [](double a, double b) {
    const double x = values::round_to_15_digits(a), y = values::round_to_15_digits(b);
    if (std::fabs(x - y) < 2.220446049250313e-16) return 0;
    return x < y ? -1 : 1;
  };
  std::vector<double> numbers = {0, 1e-300, 2e-300, 1e-16, 3e-16, 4e-16, 5e-16, 1e-15, 0.3, 0.1 + 0.2, 1, 5000,
                                 123456789.123456789, 1e15, 1e15 + 1, 9007199254740993.0, 1e300, 1.7e308};
  for (const double base : {0.1 + 0.2, 1.0, 5000.0, 123456789.123456789, 1e-5, 1e20}) {
    // The steps are finer than or close to the fifteenth digit. Near 5000 one step is 5e-12 and
    // the last kept digit is worth 1e-11, so some neighbours round together and others apart.
    for (int step = -40; step <= 40; ++step) numbers.push_back(base * (1 + step * 1e-15));
    double near = base;
    for (int step = 0; step < 8; ++step) numbers.push_back(near = std::nextafter(near, 2 * base));
  }
  // The count is taken before the loop because the loop appends to the same vector; testing
  // against numbers.size() would never end.
  const std::size_t count = numbers.size();
  for (std::size_t i = 0; i < count; ++i) numbers.push_back(-numbers[i]);
  // Runs over ordered pairs, so each number meets itself and both orders of a pair are checked.
  for (const double a : numbers)
    for (const double b : numbers) ASSERT_EQ(values::compare_values(num(a), num(b)), rounded(a, b)) << a << " " << b;
}

// Only plain decimal text converts. Spaces, a decimal comma, a percent or currency sign, "inf" and
// a number too large for a double such as "1e999" give VALUE. An element that is already an error
// keeps its own kind, and an empty one counts as 0.
TEST(ArrayArithmetic, ElementsAsFiniteNumbers) {
  struct Case {
    ArrayElement element;
    double number;  // used when kind is empty
    std::optional<ErrorKind> kind;
  } cases[] = {
      {ArrayElement::boolean(true), 1, std::nullopt},
      {ArrayElement::boolean(false), 0, std::nullopt},
      {ArrayElement::number(-7.25), -7.25, std::nullopt},
      {ArrayElement::string("2"), 2, std::nullopt},
      {ArrayElement::string("1e3"), 1000, std::nullopt},
      {ArrayElement::string("-.5"), -0.5, std::nullopt},
      {ArrayElement::string("1,5"), 0, ErrorKind::VALUE},
      {ArrayElement::string("12%"), 0, ErrorKind::VALUE},
      {ArrayElement::string(" 2"), 0, ErrorKind::VALUE},
      {ArrayElement::string("inf"), 0, ErrorKind::VALUE},
      {ArrayElement::string("1e999"), 0, ErrorKind::VALUE},
      {ArrayElement::string(""), 0, ErrorKind::VALUE},
      {ArrayElement::string("$3"), 0, ErrorKind::VALUE},
      {ArrayElement::error(ErrorKind::NUM), 0, ErrorKind::NUM},
      {ArrayElement::empty(), 0, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto result = value_to_finite_number(c.element);
    if (c.kind) {
      // The printed index is the position of the alternative the element holds, which tells the
      // failing row's type. The assertion has to stop here, as error() is read next.
      ASSERT_FALSE(result.ok()) << c.element.data.index();
      EXPECT_EQ(result.error(), *c.kind);
    } else {
      ASSERT_TRUE(result.ok()) << c.element.data.index();
      EXPECT_EQ(result.value(), c.number);
    }
  }
}

}  // namespace
}  // namespace vantrel
