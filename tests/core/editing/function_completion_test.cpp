// Function-name completion and the argument hint of a formula being typed.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "editing/FunctionCompletion.h"

namespace tarnell {
namespace {

TEST(FunctionCompletion, OffersCatalogNamesBeginningWithTheWord) {
  const std::vector<std::string> names = {"SUMIF", "SUM", "SUBTOTAL", "AVERAGE", "SUMPRODUCT"};
  EXPECT_EQ(functionCompletions("=su", Utf16Span{1, 2}, names),
            (std::vector<std::string>{"SUBTOTAL(", "SUM(", "SUMIF(", "SUMPRODUCT("}));
  EXPECT_EQ(functionCompletions("=A1+sUmI", Utf16Span{4, 4}, names), (std::vector<std::string>{"SUMIF("}));
  EXPECT_EQ(functionCompletions("=", Utf16Span{1, 0}, names).size(), 5u);  // an empty word matches all
  EXPECT_TRUE(functionCompletions("su", Utf16Span{0, 2}, names).empty());   // not a formula
  EXPECT_TRUE(functionCompletions("=su", Utf16Span{1, 5}, names).empty());  // the word runs past the text
  // After an emoji the word is found by UTF-16 units.
  EXPECT_EQ(functionCompletions("=\"\U0001F600\"&av", Utf16Span{6, 2}, names), (std::vector<std::string>{"AVERAGE("}));
}

TEST(FunctionCompletion, TheEngineCatalogGivesAtMostThirtyNames) {
  const auto all = functionCompletions("=", Utf16Span{1, 0});
  ASSERT_EQ(all.size(), kMaxFunctionCompletions);
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
  const auto su = functionCompletions("=su", Utf16Span{1, 2});
  ASSERT_FALSE(su.empty());
  EXPECT_NE(std::find(su.begin(), su.end(), "SUM("), su.end());
  for (const std::string& name : su) EXPECT_EQ(name.rfind("SU", 0), 0u) << name;
}

TEST(FunctionCompletion, PartialWordEndsAtTheCaret) {
  EXPECT_EQ(partialFunctionWord("=SUM(A1)+co", 11), (Utf16Span{9, 2}));
  EXPECT_EQ(partialFunctionWord("=\u4E2D\U0001F600vl", 5), (Utf16Span{4, 1}));
  EXPECT_EQ(partialFunctionWord("=(", 2), (Utf16Span{2, 0}));
}

TEST(FunctionCompletion, NoWordInsideATextOrAQuotedSheetName) {
  // Inside an unfinished text nothing is offered, so Tab has nothing to take.
  EXPECT_EQ(partialFunctionWord("=\"day", 5), (Utf16Span{5, 0}));
  EXPECT_EQ(partialFunctionWord("=A1&\"say \"\"hi", 13), (Utf16Span{13, 0}));
  EXPECT_EQ(partialFunctionWord("='Sales da", 10), (Utf16Span{10, 0}));
  // After the text or the sheet name closes, words complete again.
  EXPECT_EQ(partialFunctionWord("=\"day\"&da", 9), (Utf16Span{7, 2}));
  EXPECT_EQ(partialFunctionWord("='My ''x'''!A1+su", 17), (Utf16Span{15, 2}));
}

TEST(FunctionCompletion, ArgumentHints) {
  const std::string sum = "SUM(number1, [number2], \u2026)";
  const struct {
    std::string formula;
    std::optional<std::string> hint;
  } cases[] = {
      {"=ROUND(A1,", "ROUND(number, num_digits)  \u00B7  Argument 2"},
      {"=IF(A1>0,SUM(B1", sum + "  \u00B7  Argument 1"},
      {"=IF(A1>0,SUM(B1),", "IF(logical_test, value_if_true, [value_if_false])  \u00B7  Argument 3"},
      {"=SUM(\"a,b\",", sum + "  \u00B7  Argument 2"},
      {"=SUM(\"say \"\"x,\"\"\",", sum + "  \u00B7  Argument 2"},
      {"={1,2,3}", std::nullopt},
      {"=SUM({1,2},", sum + "  \u00B7  Argument 2"},
      {"=xlookup(", "XLOOKUP(lookup_value, lookup_array, return_array, [if_not_found], [match_mode], "
                    "[search_mode])  \u00B7  Argument 1"},
      {"=MYFUNC(1,", "MYFUNC  \u00B7  Argument 2"},
      {"=(A1+", std::nullopt},
      {"=_X(", std::nullopt},
      {"=SUM (1,2", sum + "  \u00B7  Argument 2"},
      {"=SUM(1)", std::nullopt},
      {"SUM(1,", std::nullopt},
      // Emoji, combining marks and CJK text inside and outside texts.
      {"=LEFT(\"\U0001F600,e\u0301\u4E2D\",", "LEFT(text, [num_chars])  \u00B7  Argument 2"},
      {"=\u4E2D\u6587(1,", "\u4E2D\u6587  \u00B7  Argument 2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(argumentHint(c.formula, 1'000'000), c.hint) << c.formula;
  }
  // The caret decides: inside ROUND's first argument, counted in UTF-16 units.
  EXPECT_EQ(argumentHint("=ROUND(\"\U0001F600\",2)", 10), "ROUND(number, num_digits)  \u00B7  Argument 1");
  EXPECT_EQ(argumentHint("=ROUND(\"\U0001F600\",2)", 12), "ROUND(number, num_digits)  \u00B7  Argument 2");
  EXPECT_EQ(argumentHint("=" + std::string(20'000, 'A'), 3), std::nullopt);
}

}  // namespace
}  // namespace tarnell
