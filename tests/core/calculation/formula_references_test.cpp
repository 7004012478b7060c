// References in formula text: finding them, moving relative references, resolving range texts.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "calculation/FormulaReferences.h"
#include "calculation/FormulaTextSupport.h"
#include "model/Workbook.h"

namespace tarnell {
namespace {

struct Found {
  std::string qualifier;
  std::string first;
  std::optional<std::string> last;
  Utf16Span span;
};

std::vector<Found> found(const std::string& formula) {
  std::vector<Found> result;
  for (const auto& token : formulaReferences(formula))
    result.push_back({token.qualifier, token.first, token.last, token.span});
  return result;
}

TEST(FormulaReferences, FindsReferencesWithTheirSheetPrefixesAndSpans) {
  const auto refs = found("=SUM(A1:B2)+'My Sheet'!$C$3");
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs[0].qualifier, "");
  EXPECT_EQ(refs[0].first, "A1");
  EXPECT_EQ(refs[0].last, "B2");
  EXPECT_EQ(refs[0].span, (Utf16Span{5, 5}));
  EXPECT_EQ(refs[1].qualifier, "'My Sheet'!");
  EXPECT_EQ(refs[1].first, "$C$3");
  EXPECT_EQ(refs[1].last, std::nullopt);
  EXPECT_EQ(refs[1].span, (Utf16Span{12, 15}));
}

TEST(FormulaReferences, SpansCountUtf16Units) {
  // "é" is one unit, the emoji two: the reference after them starts at unit 9.
  const auto refs = found("=\"é\U0001F600\"&Größe!B2");
  ASSERT_EQ(refs.size(), 1u);
  EXPECT_EQ(refs[0].qualifier, "Größe!");
  EXPECT_EQ(refs[0].span, (Utf16Span{7, 8}));
}

TEST(FormulaReferences, SkipsWhatIsNotAReference) {
  const std::pair<const char*, std::size_t> cases[] = {
      {"=\"A1\"&B1", 1},            // inside a text
      {"=\"say \"\"A1\"\"\"&C3", 1},  // doubled quotes stay inside the text
      {"=LOG10(2)", 0},             // a function that looks like an address
      {"=ATAN2 (1,2)", 0},          // also with a space before "("
      {"A1+B2", 0},                 // not a formula
      {"=A1+ZZZ1", 1},              // ZZZ lies beyond XFD
      {"=A0", 0},                   // rows start at 1
      {"=A100001", 0},              // beyond the last row
      {"=Data.Q1+_A1+ÄB1", 0},      // tails of names
      {"=A1B", 0},
      {"=HSI\\A1+A1.x+x\\B2\\y", 0},  // names holding backslashes and points
  };
  for (const auto& [formula, count] : cases) EXPECT_EQ(found(formula).size(), count) << formula;
  EXPECT_EQ(found("=A1+ZZZ1")[0].first, "A1");
}

TEST(FormulaReferences, BoundsItsWork) {
  std::string many = "=A1";
  for (int i = 0; i < 300; ++i) many += "+A1";
  EXPECT_EQ(formulaReferences(many).size(), kMaxFormulaReferences);
  std::string longText = "=A1+\"" + std::string(kMaxReferenceFormulaBytes, 'x') + "\"";
  EXPECT_TRUE(formulaReferences(longText).empty());
}

TEST(FormulaReferences, MovesRelativeReferences) {
  struct Case {
    const char* formula;
    int rows;
    int columns;
    const char* moved;
  };
  const Case cases[] = {
      {"=A1+$B$2+C$3", 1, 1, "=B2+$B$2+D$3"},
      {"=A1", -1, 0, "=#REF!"},
      {"=A1", 0, -1, "=#REF!"},
      {"=XFD1", 0, 1, "=#REF!"},
      {"=A100000", 1, 0, "=#REF!"},
      {"=$A$1", -5, -5, "=$A$1"},
      {"=$A1+A$1", 2, 2, "=$A3+C$1"},
      {"=Sheet1!A1", 1, 0, "=Sheet1!A2"},
      {"=AB1!A1", 1, 0, "=AB1!A2"},
      {"=LOG10(A1)", 1, 0, "=LOG10(A2)"},
      {"=a1+$b$2", 1, 0, "=A2+$B$2"},  // every valid address comes out in upper case
      {"=A1:B2*2", 10, 0, "=A11:B12*2"},
      {"=A99999999999999999999", 1, 0, "=A99999999999999999999"},
      {"=ZZZ1", 1, 0, "=ZZZ1"},
      {"=A1", 0, 0, "=A1"},
      {"=a1", 0, 0, "=a1"},  // a distance of 0 leaves the text alone
      {"A1", 1, 1, "A1"},    // not a formula
      // Text in quotes and bracketed runs is copied as it stands.
      {"=\"A1\"&A1", 1, 0, "=\"A1\"&A2"},
      {"='A1 x'!A1", 1, 0, "='A1 x'!A2"},
      {"='Bob''s A1'!B1", 1, 0, "='Bob''s A1'!B2"},
      {"=Table1[[#This Row],[A1]]+A1", 1, 0, "=Table1[[#This Row],[A1]]+A2"},
      {"=A1&\"B1", 1, 0, "=A2&\"B1"},  // an unclosed quote keeps the rest
      {"=A1&[B1", 1, 0, "=A2&[B1"},
      {"=T[x']A1]+A1", 1, 0, "=T[x']A1]+A2"},  // an escaped bracket does not end the run
      {"=T[\"x]+A1", 1, 0, "=T[\"x]+A2"},      // a double quote inside brackets is content
      {"=\"é\"&A1&\"\U0001F600\"&B2", 1, 0, "=\"é\"&A2&\"\U0001F600\"&B3"},
      // The areas of a union and a run of sheets move like any reference; the sheet names stay.
      {"=RANK(A1,(B1,B2:B3))", 1, 0, "=RANK(A2,(B2,B3:B4))"},
      {"=SUM(Sheet2:Sheet5!A11)", 1, 1, "=SUM(Sheet2:Sheet5!B12)"},
      {"=SUM('Jan 1:Mar'!$A1:B2)", 1, 0, "=SUM('Jan 1:Mar'!$A2:B3)"},
  };
  for (const auto& c : cases) EXPECT_EQ(offsetFormulaReferences(c.formula, c.rows, c.columns), c.moved) << c.formula;
}

TEST(FormulaReferences, LeavesTheAddressLikeTailsOfNamesAlone) {
  // A name ending in something that looks like an address is one name, whatever its script.
  const std::pair<const char*, const char*> cases[] = {
      {"=Data.Q1+A1", "=Data.Q1+B2"},
      {"=ÄB1+A1", "=ÄB1+B2"},
      {"=_A1+A1", "=_A1+B2"},
      {"=日本A1+A1", "=日本A1+B2"},
      {"=\u0661A1+A1", "=\u0661A1+B2"},
      {"=A1Ä+A1", "=A1Ä+B2"},
      {"=Q1.Total+A1", "=Q1.Total+B2"},
      {"=Q1.Data!A1", "=Q1.Data!B2"},  // sheet names with a point, on either side
      {"=Sales.Q1!A1", "=Sales.Q1!B2"},
      {"=HSI\\A1+A1", "=HSI\\A1+B2"},  // names may hold backslashes
      {"=A1\\x+A1", "=A1\\x+B2"},
  };
  for (const auto& [formula, moved] : cases) EXPECT_EQ(offsetFormulaReferences(formula, 1, 1), moved) << formula;
}

TEST(FormulaReferences, ShiftsPlainPiecesWithACallersPattern) {
  const auto pattern = FormulaPattern::compile("(?<![A-Za-z])([$]?)([A-Za-z]{1,3})([$]?)([0-9]+)");
  ASSERT_TRUE(pattern);
  EXPECT_EQ(shiftRelativeReferences("A1+\"B1\"", *pattern, 1, 0), "A2+\"B2\"");
  EXPECT_EQ(offsetReferencesOutsideQuotes("=A1+\"B1\"", *pattern, 1, 0), "=A2+\"B1\"");
  EXPECT_FALSE(FormulaPattern::compile("([unclosed"));
}

TEST(FormulaReferences, AsciiFormulasMoveAsTheExpressionMovesThem) {
  // Plain ASCII text is scanned by hand; the compiled expression (a copy of the moving pattern,
  // so that the hand scanner is not chosen) is the reference. Random texts over the characters
  // that decide a match: letters either side of the three-letter limit, "$", digits, the
  // characters that make a run part of a name, quotes and brackets, and rows near the edges.
  const auto expression = FormulaPattern::compile(
      R"((?<![\p{L}\p{N}_.])([$]?)([A-Za-z]{1,3})([$]?)([0-9]+)(?![\p{L}\p{N}_.!(]))");
  ASSERT_TRUE(expression);
  const std::vector<std::string> pieces = {"A", "b", "XFD", "XFE", "ZZ", "ABCD", "$", "0", "1", "9", "12",
                                           "1048576", "1048577", "_", ".", "!", "(", ")", ":", "+", " ",
                                           "\"", "'", "[", "]", ",", "-", "\r\n", "SUM(", "Sheet1!"};
  std::mt19937 random(68);
  for (int round = 0; round < 20'000; ++round) {
    std::string formula = "=";
    const int length = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < length; ++i) formula += pieces[random() % pieces.size()];
    const int rows = static_cast<int>(random() % 7) - 3 + (round % 50 == 0 ? 1'048'570 : 0);
    const int columns = static_cast<int>(random() % 5) - 2;
    ASSERT_EQ(offsetFormulaReferences(formula, rows, columns),
              (rows == 0 && columns == 0) ? formula : offsetReferencesOutsideQuotes(formula, *expression, rows, columns))
        << formula << " by " << rows << ", " << columns;
    // ASCII text is split at its quotes and brackets by bytes; with one letter beyond ASCII in
    // front the same text goes through the character boundaries of any script.
    const auto marked = [](std::string_view piece) { return "<" + std::string(piece) + ">"; };
    std::string wide = formula;
    wide.insert(1, "\u00E9");
    std::string split = formula_text::rewriteOutsideQuotes(wide, marked);
    const std::size_t letter = split.find("\u00E9");
    ASSERT_NE(letter, std::string::npos);
    split.erase(letter, std::string("\u00E9").size());
    ASSERT_EQ(formula_text::rewriteOutsideQuotes(formula, marked), split) << formula;
  }
}

TEST(FormulaReferences, MalformedUtf8IsCopiedAsItStands) {
  const std::string formula = "=A1&\"\xC3\x28\"&\xFF B1";
  EXPECT_EQ(offsetFormulaReferences(formula, 1, 0), "=A2&\"\xC3\x28\"&\xFF B2");
}

TEST(FormulaReferences, ServesSeveralThreadsAtOnce) {
  // The compiled patterns are shared and the character breaking is per thread.
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < 200; ++i) {
        const std::string formula = "=\"é\"&Größe!A" + std::to_string(t + 1) + "+ÄB1";
        const std::string expected = "=\"é\"&Größe!A" + std::to_string(t + 1 + i % 3) + "+ÄB1";
        if (offsetFormulaReferences(formula, i % 3, 0) != (i % 3 == 0 ? formula : expected)) ++wrong[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(FormulaReferences, ResolvesSheetRangeTexts) {
  const std::vector<SheetNameEntry> sheets{
      {"s1", "Sheet1", false}, {"s2", "Bob's", false}, {"s3", "Locked", true}, {"s4", "locked", false},
      {"s5", "Größe", false}};
  struct Case {
    const char* text;
    std::optional<ResolvedSheetRange> expected;
  };
  const Case cases[] = {
      {"='Bob''s'!A1:B2", ResolvedSheetRange{"s2", {0, 0}, {1, 1}}},
      {"sheet1!$C$3", ResolvedSheetRange{"s1", {2, 2}, {2, 2}}},
      {"LOCKED!A1", ResolvedSheetRange{"s4", {0, 0}, {0, 0}}},  // the read-only sheet is passed over
      {"'GRÖSSE'!A1", ResolvedSheetRange{"s5", {0, 0}, {0, 0}}},
      {"Sheet1!B2:A1", std::nullopt},
      {"A1:B2", std::nullopt},
      {"Sheet1!A1:", std::nullopt},
      {"Sheet1! A1", std::nullopt},
      {"Nowhere!A1", std::nullopt},
      {"'!A1", std::nullopt},
      {"Sheet1!XFE1", std::nullopt},
      {"Sheet1!:A1", std::nullopt},
      {"'Bob's'!A1", std::nullopt},  // a quote inside a quoted name must be doubled
      {"Sheet1!\u017F1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(resolveSheetRange(c.text, sheets), c.expected) << c.text;
}

TEST(FormulaReferences, ResolvesSheetRangeTextsInAWorkbook) {
  Workbook workbook;
  for (const auto& [id, name] : {std::pair{"s1", "Sheet1"}, {"s2", "Bob's"}, {"s3", "Locked"}, {"s4", "locked"}}) {
    Sheet sheet = defaultSheet();
    sheet.id = id;
    sheet.name = name;
    workbook.sheets.push_back(std::move(sheet));
  }
  workbook.sheets[2].readOnlyReason = "Imported from a protected package.";
  EXPECT_EQ(resolveSheetRange("='Bob''s'!A1:B2", workbook), (ResolvedSheetRange{"s2", {0, 0}, {1, 1}}));
  EXPECT_EQ(resolveSheetRange("LOCKED!$C$3", workbook), (ResolvedSheetRange{"s4", {2, 2}, {2, 2}}));
  EXPECT_EQ(resolveSheetRange("Sheet1!B2:A1", workbook), std::nullopt);
  EXPECT_EQ(resolveSheetRange("Nowhere!A1", workbook), std::nullopt);
}

}  // namespace
}  // namespace tarnell
