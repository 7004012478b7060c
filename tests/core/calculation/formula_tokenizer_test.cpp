// The formula tokenizer: token kinds, quotes, numbers, symbols and the token limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calculation/FormulaTokenizer.h"

namespace tarnell {
namespace {

using T = FormulaToken;

// Turns formula texts into tokens with tokenizeFormula and compares either the whole token list,
// closing end token included, or the error message. tokens() serves the accepted texts and
// failure() the refused ones, so a table row needs only a text and what should come of it. A text
// refused inside tokens() is reported there and gives an empty list, which equals none of the
// expected lists because they all close with an end token, and the loop goes on to the next row.
std::vector<T> tokens(const std::string& formula) {
  auto result = tokenizeFormula(formula);
  EXPECT_TRUE(result.ok()) << formula << ": " << (result.ok() ? "" : result.error().message);
  return result.ok() ? result.value() : std::vector<T>{};
}

// An accepted text comes back as "(accepted)" instead of failing here, so the caller's comparison
// fails and shows which way the formula went.
std::string failure(const std::string& formula) {
  auto result = tokenizeFormula(formula);
  return result.ok() ? "(accepted)" : result.error().message;
}

struct TokenCase {
  const char* formula;
  std::vector<T> expected;
};

// One leading "=" marks the formula and gives no token; a second is a symbol, so "==1" gives "="
// and 1. White space parts symbols: "<>" is one token, "< >" two. Double quotes make a string and
// single quotes a word, and a doubled quote inside stands for one. A letter after digits starts a
// new word, as in "2x", unless it is an "e", which is read as an exponent.
TEST(FormulaTokenizer, SplitsFormulasIntoTokens) {
  const TokenCase cases[] = {
      {"", {T::makeEnd()}},
      {"=", {T::makeEnd()}},
      {"   \t ", {T::makeEnd()}},
      {"=1+2", {T::makeNumber(1), T::makeSymbol("+"), T::makeNumber(2), T::makeEnd()}},
      {"==1", {T::makeSymbol("="), T::makeNumber(1), T::makeEnd()}},
      {"=A1 <> B1", {T::makeWord("A1"), T::makeSymbol("<>"), T::makeWord("B1"), T::makeEnd()}},
      {"=A1 < > B1",
       {T::makeWord("A1"), T::makeSymbol("<"), T::makeSymbol(">"), T::makeWord("B1"), T::makeEnd()}},
      {"=1<=2>=3", {T::makeNumber(1), T::makeSymbol("<="), T::makeNumber(2), T::makeSymbol(">="), T::makeNumber(3),
                    T::makeEnd()}},
      {"=\"say \"\"hi\"\"\"", {T::makeString("say \"hi\""), T::makeEnd()}},
      {"=\"it's\"", {T::makeString("it's"), T::makeEnd()}},
      {"='Bob''s'!A1", {T::makeWord("Bob's"), T::makeSymbol("!"), T::makeWord("A1"), T::makeEnd()}},
      {"='say \"x\"'", {T::makeWord("say \"x\""), T::makeEnd()}},
      {"=1e5", {T::makeNumber(100000), T::makeEnd()}},
      {"=1.e5", {T::makeNumber(100000), T::makeEnd()}},
      {"=2.5E-1", {T::makeNumber(0.25), T::makeEnd()}},
      {"=.5", {T::makeNumber(0.5), T::makeEnd()}},
      {"=5.", {T::makeNumber(5), T::makeEnd()}},
      {"=.", {T::makeSymbol("."), T::makeEnd()}},
      {"=A.B", {T::makeWord("A.B"), T::makeEnd()}},
      {"=SUM(1;2)", {T::makeWord("SUM"), T::makeSymbol("("), T::makeNumber(1), T::makeSymbol(";"), T::makeNumber(2),
                     T::makeSymbol(")"), T::makeEnd()}},
      {"=Sheet1!$A$1:B2", {T::makeWord("Sheet1"), T::makeSymbol("!"), T::makeWord("$A$1"), T::makeSymbol(":"),
                           T::makeWord("B2"), T::makeEnd()}},
      {"=_xlfn.XLOOKUP", {T::makeWord("_xlfn.XLOOKUP"), T::makeEnd()}},
      {"=2x", {T::makeNumber(2), T::makeWord("x"), T::makeEnd()}},
      {"=#REF!", {T::makeSymbol("#"), T::makeWord("REF"), T::makeSymbol("!"), T::makeEnd()}},
      // Words of any script, and user-perceived characters rather than code points.
      {"=Größe*Ωmega", {T::makeWord("Größe"), T::makeSymbol("*"), T::makeWord("Ωmega"), T::makeEnd()}},
      {"=日本+1", {T::makeWord("日本"), T::makeSymbol("+"), T::makeNumber(1), T::makeEnd()}},
      {"=a\u0301b", {T::makeWord("a\u0301b"), T::makeEnd()}},
      {"=1\u00A0+\u20032", {T::makeNumber(1), T::makeSymbol("+"), T::makeNumber(2), T::makeEnd()}},
      {"=\U0001F600", {T::makeSymbol("\U0001F600"), T::makeEnd()}},
      // Numerals that are letters (CJK numerals, Roman numeral letters) make names, not numbers.
      {"=一月*2", {T::makeWord("一月"), T::makeSymbol("*"), T::makeNumber(2), T::makeEnd()}},
      {"=2十", {T::makeNumber(2), T::makeWord("十"), T::makeEnd()}},
      {"=\u216B", {T::makeWord("\u216B"), T::makeEnd()}},
      // Names other programs write may begin with and hold backslashes.
      {"=HSI\\10_1\\1460_1\\1470_1___val<>\"\"",
       {T::makeWord("HSI\\10_1\\1460_1\\1470_1___val"), T::makeSymbol("<>"), T::makeString(""), T::makeEnd()}},
      {"=\\Total+1", {T::makeWord("\\Total"), T::makeSymbol("+"), T::makeNumber(1), T::makeEnd()}},
  };
  // The fractions expected above, 0.25 and 0.5, are exact in binary, so no row hangs on rounding.
  for (const auto& c : cases) EXPECT_EQ(tokens(c.formula), c.expected) << c.formula;
}

// In "a"" the last two quotes read as one quote inside the string, which leaves it open. 1e400 is
// beyond the range of a double, and "1e" and "2east" have no digits after the exponent letter.
// "1.2.3" is refused whole, not split into 1.2 and .3.
TEST(FormulaTokenizer, RefusesUnclosedQuotesAndBadNumbers) {
  const std::pair<const char*, const char*> cases[] = {
      {"=\"abc", "Unclosed quote"},
      {"='Sheet", "Unclosed quote"},
      {"=1+\"", "Unclosed quote"},
      {"=A1&'", "Unclosed quote"},
      {"=\"a\"\"", "Unclosed quote"},
      {"=1e400", "Invalid number"},
      {"=1e", "Invalid number"},
      {"=1e+", "Invalid number"},
      {"=1.2.3", "Invalid number"},
      {"=2east", "Invalid number"},
      {"=\u00BD", "Invalid number"},            // a fraction sign is numeric but not a decimal digit
      {"=\uFF11", "Invalid number"},            // full-width digit
      {"=\u0661\u0662", "Invalid number"},      // Arabic-Indic digits
  };
  for (const auto& [formula, message] : cases) EXPECT_EQ(failure(formula), message) << formula;
}

TEST(FormulaTokenizer, KeepsAtMostTheTokenLimit) {
  // Gives 2 * terms - 1 tokens before the end token: sum(3) is "=1+1+1", five tokens.
  auto sum = [](int terms) {
    std::string formula = "=1";
    for (int i = 1; i < terms; ++i) formula += "+1";
    return formula;
  };
  // 512 terms and 511 operators: 1,023 tokens; one more term crosses the limit.
  const auto atLimit = tokenizeFormula(sum(512) + "+");
  ASSERT_TRUE(atLimit.ok());
  // The trailing "+" brings 1,023 tokens to 1,024, the most accepted; the end token is added on
  // top and does not count towards the limit.
  EXPECT_EQ(atLimit.value().size(), 1025u);
  EXPECT_EQ(atLimit.value().back(), T::makeEnd());
  // 513 terms and 512 operators make 1,025 tokens, one too many.
  EXPECT_EQ(failure(sum(513)), "Formula has too many tokens");
  // The limit is decided after the whole text is read: a later fault still names itself.
  EXPECT_EQ(failure(sum(600) + "+\"open"), "Unclosed quote");
}

// The byte FF occurs nowhere in valid UTF-8. It comes out as one replacement character, a symbol
// like any other sign, and the tokens before it are kept.
TEST(FormulaTokenizer, MalformedUtf8DoesNotStopTheTokenizer) {
  const auto result = tokenizeFormula("=A1+\xFF");
  ASSERT_TRUE(result.ok());
  const std::vector<T> expected{T::makeWord("A1"), T::makeSymbol("+"), T::makeSymbol("\uFFFD"), T::makeEnd()};
  EXPECT_EQ(result.value(), expected);
}

}  // namespace
}  // namespace tarnell
