// How a typed constant reads, and the input that gives a text back as itself.
#include <gtest/gtest.h>

#include "model/Cell.h"

namespace tarnell {
namespace {

TEST(CellInput, TypedConstantsReadAsTheCalculationReadsThem) {
  const struct {
    const char* input;
    Value value;
  } cases[] = {
      {"", Value::blank()},
      {"42", Value::number(42)},
      {" \t42 ", Value::number(42)},
      {"\u00a0" "1E3\u2003", Value::number(1000)},  // no-break and em spaces are blanks too
      {"+.5", Value::number(0.5)},
      {"1E400", Value::text("1E400")},  // beyond a double: no number
      {"0x10", Value::text("0x10")},
      {"true", Value::boolean(true)},
      {"False", Value::boolean(false)},
      {"'42", Value::text("42")},
      {"'", Value::text("")},
      {"hello", Value::text("hello")},
      {"#N/A", Value::text("#N/A")},
  };
  for (const auto& c : cases) EXPECT_EQ(literalInputValue(c.input), c.value) << c.input;
}

TEST(CellInput, TextsTakeAnApostropheOnlyWhereTheyWouldReadAsSomethingElse) {
  const struct {
    const char* text;
    const char* input;
  } cases[] = {
      {"hello", "hello"},   {"  padded ", "  padded "}, {"#DIV/0!", "#DIV/0!"}, {"-x", "-x"},
      {"42", "'42"},        {" 1e5 ", "' 1e5 "},        {"TRUE", "'TRUE"},      {"false", "'false"},
      {"=A1", "'=A1"},      {"'tis", "''tis"},          {"", "'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(inputForText(c.text), c.input) << c.text;
    EXPECT_EQ(literalInputValue(inputForText(c.text)), Value::text(c.text)) << c.text;
  }
}

}  // namespace
}  // namespace tarnell
