/*
 * Checks helpers that turn stored or typed text into values, tokens, styles and colours, and back
 * into text. Most tests are tables that pin edge cases: which input is refused, which falls back
 * to a default and which is taken literally. The cases are independent except in the formula token
 * test, where one map collects placeholders across all formulas and the row order fixes their
 * numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "calculation/TableTokens.h"
#include "formatting/BorderStroke.h"
#include "formatting/NumberFormatCode.h"
#include "model/FeatureTypes.h"
#include "model/TextLists.h"
#include "model/ValueText.h"
#include "protection/PasswordDigest.h"

namespace tarnell {
namespace {

TEST(AllValuesTruthy, FollowsEachKindsTruth) {
  struct Case {
    std::vector<Value> values;
    bool expected;
  };
  // An empty list is true, and one false value makes the whole list false. Text that reads as a
  // number follows that number, so "0" is false, while other text is true unless empty. A single
  // blank therefore counts as true, and so does an error value.
  const std::vector<Case> cases = {
      {{}, true},
      {{Value::text("0")}, false},
      {{Value::text(" ")}, true},
      {{Value::text("")}, false},
      {{Value::text("abc")}, true},
      {{Value::text("2.5")}, true},
      {{Value::text(" 1")}, true},  // leading blank: not a number, not empty
      {{Value::error("#N/A")}, true},
      {{Value::blank()}, false},
      {{Value::number(0)}, false},
      {{Value::number(-3)}, true},
      {{Value::boolean(true), Value::number(1)}, true},
      {{Value::boolean(true), Value::boolean(false)}, false},
  };
  // The index is printed because the cases have no name to identify a failing row.
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(allValuesTruthy(cases[i].values), cases[i].expected) << i;
}

TEST(ValueTexts, WritesNumbersWithFifteenDigits) {
  // Fifteen significant digits decide the form: 1e15 would need sixteen, so it switches to an
  // exponent, and 0.000015 does so for being small. Negative zero loses its sign, and NaN or
  // either infinity becomes #NUM! because a cell has no numeral for them.
  const std::vector<std::pair<Value, std::string>> cases = {
      {Value::number(-0.0), "0"},
      {Value::number(1.0 / 3.0), "0.333333333333333"},
      {Value::number(1e15), "1e+15"},
      {Value::number(0.000015), "1.5e-05"},
      {Value::number(123456.5), "123456.5"},
      {Value::number(std::nan("")), "#NUM!"},
      {Value::number(std::numeric_limits<double>::infinity()), "#NUM!"},
      {Value::number(-std::numeric_limits<double>::infinity()), "#NUM!"},
      {Value::boolean(true), "TRUE"},
      {Value::boolean(false), "FALSE"},
      {Value::text("x"), "x"},
      {Value::error("#DIV/0!"), "#DIV/0!"},
      {Value::blank(), ""},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(valueText(value), text) << text;
}

TEST(FormulaIdentifierTokens, ProtectsTableNamesAndStructuredReferences) {
  // The map lives through the whole table. A new token takes the next number and a repeated one
  // gets its old placeholder back, so inserting or reordering rows renumbers the expectations
  // after them.
  TableTokenMap map;
  map.prefix = "P";
  // The table name is listed in lower case yet matches both sales and Sales. The tokens keep their
  // spelling, which is why those two get separate placeholders, P1 and P2.
  map.tableNames = {"sales"};
  // Quoted strings and names followed by an exclamation mark stay as they are, since there Sales
  // is text or a sheet. A closed bracket is enough to make a token even for the unlisted name
  // Other, while an unclosed one leaves the formula unchanged. Inside brackets an apostrophe
  // escapes the next character, so it'[s holds a literal bracket. For an external function the
  // name is replaced and its arguments stay.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"=SUM(Sales[Amount])", "=SUM(P0)"},
      {"=Sales!A1", "=Sales!A1"},
      {"=sales+Sales", "=P1+P2"},
      {"=Sales[Amount]*2", "=P0*2"},
      {"='Sales'!A1", "='Sales'!A1"},
      {"=\"Sales\"&Sales", "=\"Sales\"&P2"},
      {"=\"a\"\"Sales\"\"b\"", "=\"a\"\"Sales\"\"b\""},
      {"=Sales[[#Headers],[Amount]]", "=P3"},
      {"=Sales[it'[s]", "=P4"},
      {"=Sales[open", "=Sales[open"},
      {"=Other[x]+A1", "=P5+A1"},
      {"=Sales", "=P2"},
      {"='unclosed", "='unclosed"},
      // References to other workbooks, whose places no edit of this one moves.
      {"=[1]Data!A1+B2", "=P6+B2"},
      {"=SUM(B2,'[1]Data'!B2:B3)", "=SUM(B2,P7)"},
      {"=[1]!Far*2", "=P8*2"},
      {"=[1]!Rate(B2,\"[1]Data!A1\")", "=P9(B2,\"[1]Data!A1\")"},
      {"=Sales[Amount]+[other.xlsx]Data!$A$1:$B$2", "=P0+P10"},
  };
  for (const auto& [formula, rewritten] : cases) EXPECT_EQ(formulaIdentifierTokens(formula, map), rewritten) << formula;
  EXPECT_EQ(map.tokensByPlaceholder.at("P7"), "'[1]Data'!B2:B3");
  EXPECT_EQ(map.tokensByPlaceholder.at("P9"), "[1]!Rate");
  EXPECT_EQ(map.tokensByPlaceholder.at("P0"), "Sales[Amount]");
  EXPECT_EQ(map.tokensByPlaceholder.at("P4"), "Sales[it'[s]");
  // The two maps must be exact inverses, otherwise putting the tokens back could restore the wrong
  // text. Equal sizes plus the lookup of each entry below prove it.
  EXPECT_EQ(map.tokensByPlaceholder.size(), map.placeholdersByToken.size());
  for (const auto& [placeholder, token] : map.tokensByPlaceholder) EXPECT_EQ(map.placeholdersByToken.at(token), placeholder);
}

TEST(BoolAttribute, OnlyOneAndTrueAreOn) {
  const std::map<std::string, std::string> attributes = {
      {"a", "1"}, {"b", "TRUE"}, {"c", "true"}, {"d", "01"}, {"e", "yes"}, {"f", ""}, {"g", "0"}, {"h", "false"}};
  const std::vector<std::pair<std::string, bool>> cases = {{"a", true},  {"b", true},  {"c", true},  {"d", false},
                                                           {"e", false}, {"f", false}, {"g", false}, {"h", false}};
  // The default passed is the opposite of the expected answer, so a result that merely echoed the
  // default would fail. A present but unrecognised value such as "yes" or "" therefore means off;
  // the default applies when the key is missing.
  for (const auto& [key, expected] : cases) EXPECT_EQ(boolAttribute(attributes, key, !expected), expected) << key;
  EXPECT_TRUE(boolAttribute(attributes, "missing", true));
  EXPECT_FALSE(boolAttribute(attributes, "missing", false));
}

TEST(ValidateNumberFormatCode, ChecksSizeSectionsBracketsQuotesAndEscapes) {
  const std::string sections = "Use one to four Excel format sections, up to 1,024 bytes.";
  const std::string brackets = "Balance number-format brackets.";
  const std::string balance = "Balance quotes, brackets and escapes in the format.";
  // An empty sentence marks an accepted code. Length is limited to 1,024 bytes, and sections are
  // counted by separators outside quotes and escapes: the case with "a;b" has five semicolons but
  // three count, giving four sections. A nested or stray closing bracket gets the bracket
  // sentence, while anything still open at the end, be it quote, escape or bracket, gets the
  // balance sentence.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", sections},
      {std::string(1025, '0'), sections},
      {std::string(1024, '0'), ""},
      {"0;0;0;0;0", sections},
      {"0;0;0;0", ""},
      {"0;\"a;b\";0;0\\;", ""},  // quoted and escaped separators do not count
      {"[Red]0", ""},
      {"[[Red]]0", brackets},
      {"]0", brackets},
      {"0\"open", balance},
      {"0\\", balance},
      {"[Red", balance},
      {"\"[\"0", ""},
      {"\\[0", ""},
      {"\"\\\"\"0", ""},  // an escaped quote inside quotes
  };
  for (const auto& [code, sentence] : cases) {
    const Outcome<void> checked = validateNumberFormatCode(code);
    if (sentence.empty()) {
      EXPECT_TRUE(checked.ok()) << code << ": " << (checked.ok() ? "" : checked.error().message);
    } else {
      // The failure is asserted first because the error is read on the next line.
      ASSERT_FALSE(checked.ok()) << code;
      EXPECT_EQ(checked.error().message, sentence) << code;
    }
  }
}

TEST(Sha256Hex, WritesLowerCaseDigits) {
  // A 32-byte digest becomes 64 digits, and the exact string comparison also fixes their case.
  EXPECT_EQ(sha256Hex(sha256Digest("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256Hex(sha256Digest("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The arguments are the maximum number of splits, whether empty pieces are dropped, and the text.
// Dropped pieces do not use up a split: "  a  b c" with one split skips the leading blanks, cuts
// after a, and keeps the rest untouched, including its remaining leading blank. Zero splits return
// the text whole.
TEST(Split, FollowsMaximumSplitsAndOmitFlag) {
  using Pieces = std::vector<std::string>;
  EXPECT_EQ(splitOnWhitespace(kUnlimitedSplits, true, "  a  b\tc\n"), (Pieces{"a", "b", "c"}));
  EXPECT_EQ(splitOnWhitespace(kUnlimitedSplits, false, " a  b"), (Pieces{"", "a", "", "b"}));
  EXPECT_EQ(splitOnWhitespace(kUnlimitedSplits, true, ""), Pieces{});
  EXPECT_EQ(splitOnWhitespace(kUnlimitedSplits, false, ""), Pieces{""});
  EXPECT_EQ(splitOnWhitespace(1, true, "a b c"), (Pieces{"a", "b c"}));
  EXPECT_EQ(splitOnWhitespace(1, true, "  a  b c"), (Pieces{"a", " b c"}));
  EXPECT_EQ(splitOnWhitespace(0, true, " a b"), (Pieces{" a b"}));
  // No-break and em spaces separate like ordinary blanks, and CR LF leaves no empty piece when
  // those are dropped.
  EXPECT_EQ(splitOnWhitespace(kUnlimitedSplits, true, "a\u00A0b\u2003c\r\nd"), (Pieces{"a", "b", "c", "d"}));
  EXPECT_EQ(splitOnListSeparators(kUnlimitedSplits, true, "A, B;C  D"), (Pieces{"A", "B", "C", "D"}));
  EXPECT_EQ(splitOnListSeparators(kUnlimitedSplits, false, "A,,B"), (Pieces{"A", "", "B"}));
}

TEST(LowercasedStrings, UsesFullCaseMapping) {
  EXPECT_EQ(lowercasedStrings({"ABC", "ÄÖÜ", "İ"}), (std::vector<std::string>{"abc", "äöü", "i\u0307"}));
}

TEST(BorderLineStroke, WidthByExactStyleAndOneDashPattern) {
  struct Case {
    std::optional<std::string> style;
    std::optional<BorderStroke> stroke;
  };
  // Style names match exactly, so Thin and DOTTED fall to a plain line of width 1, and DOTTED
  // loses its dash pattern. The width does not follow the word medium either: mediumDashed is 1
  // wide where medium is 2. A missing style means no stroke at all.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt},
      {"hair", BorderStroke{0.5, {}}},
      {"thin", BorderStroke{1, {}}},
      {"Thin", BorderStroke{1, {}}},
      {"medium", BorderStroke{2, {}}},
      {"thick", BorderStroke{3, {}}},
      {"double", BorderStroke{3, {}}},
      {"mediumDashed", BorderStroke{1, {4, 3}}},
      {"slantDashDot", BorderStroke{1, {4, 3}}},
      {"dotted", BorderStroke{1, {1, 2}}},
      {"DOTTED", BorderStroke{1, {}}},
  };
  for (const Case& c : cases) EXPECT_EQ(borderLineStroke(c.style), c.stroke) << c.style.value_or("(none)");
  // The hex pair 80 is 128, giving 128/255. A colour that cannot be read leaves the default ink
  // and does not suppress the stroke.
  EXPECT_EQ(borderLineStroke(std::string("thin"), "#FF0080")->color, (RGBColor{1, 0, 128 / 255.0, 1}));
  EXPECT_EQ(borderLineStroke(std::string("thin"), "#")->color, kDefaultInkColor);
}

TEST(ColorFromHex, ReadsHexNamesAndWhiteElseFallsBack) {
  // Mid grey differs from the colours the readable cases produce, so an unexpected fallback shows
  // up in the comparison.
  const RGBColor fallback{0.5, 0.5, 0.5, 1};
  const RGBColor teal{0x17 / 255.0, 0x6B / 255.0, 0x57 / 255.0, 1};
  struct Case {
    const char* text;
    RGBColor color;
  };
  // The digits are read as one number of which the low 24 bits count. Seven digits 1234567
  // therefore give 23, 45 and 67, and FFF gives 00, 0F and FF. Names are case-sensitive, so Teal
  // falls back, while "none" yields white instead of the fallback.
  const Case cases[] = {
      {"#000000", {0, 0, 0, 1}},
      {"FFFFFF", {1, 1, 1, 1}},
      {"176B57", teal},
      {"#176B57", teal},
      {"FF176B57", teal},        // ARGB: the alpha digits are dropped
      {"#1234567", {0x23 / 255.0, 0x45 / 255.0, 0x67 / 255.0, 1}},
      {"#FFF", {0, 0x0F / 255.0, 1, 1}},  // read as the number FFF, not expanded
      {"teal", teal},
      {"mint", {0xEA / 255.0, 0xF5 / 255.0, 0xF0 / 255.0, 1}},
      {"white", {1, 1, 1, 1}},
      {"none", {1, 1, 1, 1}},
      {"Teal", fallback},
      {"#", fallback},
      {"", fallback},
      {"#GG0000", fallback},
      {"chartreuse", fallback},
  };
  for (const Case& c : cases) EXPECT_EQ(colorFromHex(c.text, fallback), c.color) << c.text;
}

}  // namespace
}  // namespace tarnell
