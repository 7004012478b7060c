#include <gtest/gtest.h>

#include <cmath>

#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "formatting/BorderStroke.h"
#include "model/ValueText.h"
#include "formatting/CellValueText.h"
#include "formatting/CustomNumberFormat.h"

namespace tarnell {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(GeneralText, FifteenDigitsAndFixedTexts) {
  struct Case {
    Value value;
    const char* text;
  };
  const Case cases[] = {
      {Value::number(0.1 + 0.2), "0.3"},
      {Value::number(1.0 / 3), "0.333333333333333"},
      {Value::number(1e15), "1e+15"},
      {Value::number(-0.0), "0"},
      {Value::number(kInf), "#NUM!"},
      {Value::number(std::nan("")), "#NUM!"},
      {Value::boolean(true), "TRUE"},
      {Value::error("#DIV/0!"), "#DIV/0!"},
      {Value::text("abc"), "abc"},
      {Value::blank(), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(generalText(c.value), c.text) << c.text;
}

TEST(ExportText, ShortestRoundTripAndNeverInfOrNan) {
  EXPECT_EQ(exportText(Value::number(0.1 + 0.2)), "0.30000000000000004");
  EXPECT_EQ(exportText(Value::number(42)), "42");
  EXPECT_EQ(exportText(Value::number(1e20)), "1E+20");
  EXPECT_EQ(exportText(Value::number(0.00001)), "1E-05");
  EXPECT_EQ(exportText(Value::number(kInf)), "#NUM!");
  EXPECT_EQ(exportText(Value::number(-kInf)), "#NUM!");
  EXPECT_EQ(exportText(Value::number(std::nan(""))), "#NUM!");
  EXPECT_EQ(exportText(Value::boolean(false)), "FALSE");
}

TEST(FormattedText, NumberCurrencyAndPercent) {
  CellStyle style;
  style.format = "currency";
  EXPECT_EQ(formattedText(Value::number(1234.5), style), "$1,234.50");
  EXPECT_EQ(formattedText(Value::number(-12), style), "$-12.00");
  style.format = "number";
  EXPECT_EQ(formattedText(Value::number(1234567.891), style), "1,234,567.89");
  EXPECT_EQ(formattedText(Value::number(-125), style), "-125.00");
  style.format = "percent";
  EXPECT_EQ(formattedText(Value::number(0.256), style), "25.6%");
  EXPECT_EQ(formattedText(Value::text("On track"), style), "On track");
  style.format = "general";
  EXPECT_EQ(formattedText(Value::number(4500), style), "4500");
}

TEST(DoubleFromString, AcceptsFiniteDecimalSyntaxOnly) {
  EXPECT_EQ(doubleFromString("1e3"), 1000);
  EXPECT_EQ(doubleFromString("-0.5"), -0.5);
  for (const char* bad : {"", " 1", "1 ", "1,5", "nan", "inf", "Infinity", "0x1p3", "12abc", "1e999"}) {
    EXPECT_FALSE(doubleFromString(bad)) << bad;
  }
}

}  // namespace
}  // namespace tarnell

namespace tarnell {
namespace {

TEST(FormulaBarText, NumbersBeyondFifteenDigitsShowAsTheCellShowsThem) {
  EXPECT_EQ(formulaBarText("1.0032134017094001"), "1.0032134017094");
  EXPECT_EQ(formulaBarText("0.30000000000000004"), "0.3");
  // Fifteen digits or fewer, formulas, texts and forced texts stay as they were typed.
  for (const char* kept : {"1.5", "00123", "123456789012345", "=1/3", "hello", "'1.0032134017094001", ""}) {
    EXPECT_EQ(formulaBarText(kept), kept);
  }
}

}  // namespace
}  // namespace tarnell

namespace tarnell {
namespace {

// A General number in a column too narrow for it drops decimals, then goes to the exponent
// form, and only when not one digit fits gives nothing (the cell shows "#" signs). Widths are
// in characters of a font where every character is one unit wide.
TEST(GeneralNumberFit, DropsDecimalsThenUsesTheExponentForm) {
  const auto characters = [](std::string_view text) { return static_cast<double>(text.size()); };
  struct Case {
    double value;
    double width;
    std::optional<std::string> shown;
  };
  const Case cases[] = {
      {5715.0464, 9, "5715.0464"},     // fits as it is
      {5715.0464, 8, "5715.046"},
      {5715.0464, 7, "5715.05"},
      {5715.0464, 6, "5715"},          // one decimal rounds to 5715.0, written without it
      {5715.0464, 4, "5715"},
      {5715.0464, 3, std::nullopt},    // the whole part is never rounded into zeros
      {-5715.0464, 8, "-5715.05"},
      {-5715.0464, 7, "-5715"},
      {9.96, 2, "10"},                 // rounding carries into a new digit
      {0.000123456, 6, "0.0001"},
      {0.000123456, 5, "1E-04"},
      {123456789012.0, 11, "1.23457E+11"},
      {123456789012.0, 5, "1E+11"},
      {1.234e-12, 8, "1.23E-12"},
      {1e20, 3, std::nullopt},
      {0, 1, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " in " + std::to_string(c.width));
    EXPECT_EQ(fitGeneralNumberText(c.value, c.width, characters), c.shown);
  }
}

// Only a number shown in the General form may be shortened: a code of its own keeps its
// digits (and shows "#" signs when they do not fit).
TEST(GeneralNumberFit, OnlyTheGeneralFormIsMarked) {
  struct Case {
    std::optional<std::string> code;
    std::string format;
    bool general;
  };
  const Case cases[] = {
      {std::nullopt, "general", true}, {"General", "general", true}, {"[Red]General", "general", true},
      {"", "general", true},           {"0.00", "number", false},    {"0", "number", false},
      {std::nullopt, "number", false}, {"General\" kg\"", "number", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code.value_or("(none)") + " " + c.format);
    CellStyle style;
    style.numberCode = c.code;
    style.format = c.format;
    const FormattedText shown = cellDisplayText(Value::number(5715.0464), style, false, nullptr);
    EXPECT_EQ(shown.generalNumber.has_value(), c.general) << shown.text;
  }
  EXPECT_FALSE(cellDisplayText(Value::text("5715.0464"), CellStyle{}, false, nullptr).generalNumber);
}

}  // namespace
}  // namespace tarnell
