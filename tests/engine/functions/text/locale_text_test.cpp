#include <gtest/gtest.h>

#include "../../evaluation/support/evaluation_fixture.h"
#include "language/language.h"
#include "locale/locale.h"

namespace vantrel {
namespace {

using namespace testing_support;

// A model in a locale that writes 1.234,5: texts are read and numbers formatted with its
// separators where the functions follow the locale, and with "." and "," where they do not.
class CommaDecimalLocale : public EvaluationFixture {
 protected:
  CommaDecimalLocale() {
    const Result<const Locale*> german = locale::get_locale("de");
    EXPECT_TRUE(german.ok());
    model = Model(**german, language::default_language(), "");
    model.worksheets.emplace_back("Sheet1", 1);
  }

  std::string text_of(std::string_view formula) {
    const CalcValue value = eval(formula);
    const auto* text = value.get_if<CalcValue::String>();
    EXPECT_NE(text, nullptr) << formula;
    return text ? text->text : std::string();
  }

  double number_of(std::string_view formula) {
    const CalcValue value = eval(formula);
    const auto* number = value.get_if<CalcValue::Number>();
    EXPECT_NE(number, nullptr) << formula;
    return number ? number->value : -1;
  }
};

// Formulas are written as this locale types them: ";" between arguments, "," before decimals.
TEST_F(CommaDecimalLocale, ValueReadsTheLocalesSeparators) {
  EXPECT_EQ(number_of("VALUE(\"1,5\")"), 1.5);
  EXPECT_EQ(number_of("VALUE(\"1.234,5\")"), 1234.5);
  EXPECT_EQ(number_of("VALUE(\"12,5%\")"), 0.125);
  EXPECT_TRUE(is_error(eval("VALUE(\"1,2,3\")"), ErrorKind::VALUE, "Invalid number"));
}

TEST_F(CommaDecimalLocale, TextFormatsWithTheLocalesSeparators) {
  EXPECT_EQ(text_of("TEXT(1234,5;\"#,##0.00\")"), "1.234,50");
  EXPECT_EQ(text_of("TEXT(0,5;\"0.0\")"), "0,5");
  EXPECT_EQ(text_of("TEXT(\"0,5\";\"0.0\")"), "0,5");  // a text is returned as it is
}

TEST_F(CommaDecimalLocale, FixedAndDollarKeepPointAndComma) {
  EXPECT_EQ(text_of("FIXED(1234,567)"), "1,234.57");
  EXPECT_EQ(text_of("FIXED(1234,567;1;TRUE)"), "1234.6");
  EXPECT_EQ(text_of("DOLLAR(-1234,5)"), "($1,234.50)");
  // A number given as text is read in the locale.
  EXPECT_EQ(text_of("FIXED(\"2,5\";0)"), "3");
}

TEST_F(CommaDecimalLocale, NumberValueUsesTheSeparatorsItIsGiven) {
  EXPECT_EQ(number_of("NUMBERVALUE(\"1.234,5\";\",\";\".\")"), 1234.5);
  EXPECT_EQ(number_of("NUMBERVALUE(\"1,234.5\")"), 1234.5);
  EXPECT_TRUE(is_error(eval("NUMBERVALUE(\"1,5\";\",\";\",\")"), ErrorKind::VALUE, "Invalid separators"));
}

TEST_F(CommaDecimalLocale, CountsGivenAsTextAreReadInTheLocale) {
  EXPECT_EQ(text_of("REPT(\"a\";\"2,5\")"), "aa");
  EXPECT_EQ(text_of("REPLACE(\"abc\";\"2,0\";1;\"X\")"), "aXc");
}

}  // namespace
}  // namespace vantrel
