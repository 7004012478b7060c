// Resolving references of a formula being typed and cycling their "$" marks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editing/FormulaReferenceText.h"
#include "model/Workbook.h"

namespace tarnell {
namespace {

// Ids follow list position, not the sheet name: "Sheet2", third in the list, becomes S3. An
// expected id therefore shows which entry a name was matched to.
Workbook referenceTextBook(const std::vector<std::string>& names) {
  Workbook book;
  for (std::size_t i = 0; i < names.size(); ++i) {
    Sheet sheet = defaultSheet();
    sheet.id = "S" + std::to_string(i + 1);
    sheet.name = names[i];
    book.sheets.push_back(std::move(sheet));
  }
  return book;
}

// Resolves the first reference alone. An empty result can mean either that no reference was found
// or that the one found did not resolve. "HOME" is no sheet of the book, so getting it back for
// =D4 shows that an unqualified reference takes the given id.
std::optional<ResolvedReference> resolveFirst(const std::string& formula, const Workbook& book) {
  const auto tokens = formulaReferences(formula);
  if (tokens.empty()) return std::nullopt;
  return resolveReferenceToken(tokens.front(), book, "HOME");
}

TEST(FormulaReferenceText, ResolvesSheetsIgnoringCaseAndQuotes) {
  const Workbook book = referenceTextBook({"q1 PLAN", "It's", "Sheet2"});
  struct Case {
    const char* formula;
    std::optional<ResolvedReference> expected;
  };
  // Addresses are zero-based, row before column: $c$5 is {4, 2}.
  const Case cases[] = {
      {"='Q1 plan'!B2:C3", ResolvedReference{"S1", MergeRange{{1, 1}, {2, 2}}}},
      {"='It''s'!A1", ResolvedReference{"S2", MergeRange{{0, 0}, {0, 0}}}},
      {"=sheet2!$c$5", ResolvedReference{"S3", MergeRange{{4, 2}, {4, 2}}}},
      {"=D4", ResolvedReference{"HOME", MergeRange{{3, 3}, {3, 3}}}},
      {"=Sheet9!A1", std::nullopt},  // no such sheet
      {"=B2:A1", std::nullopt},      // reversed range
  };
  for (const Case& c : cases) EXPECT_EQ(resolveFirst(c.formula, book), c.expected) << c.formula;
}

// The first flag marks the column and the second the row. Marks already present are dropped when
// their flag is false.
TEST(FormulaReferenceText, RewritesMarksKeepingLetterCase) {
  EXPECT_EQ(rewriteAbsoluteMarks("$b$3", false, false), "b3");
  EXPECT_EQ(rewriteAbsoluteMarks("b3", true, true), "$b$3");
  EXPECT_EQ(rewriteAbsoluteMarks("$XFD100000", false, true), "XFD$100000");
}

TEST(FormulaReferenceText, CyclesTheReferencesAtTheCaretOrSelection) {
  struct Case {
    const char* formula;
    Utf16Span selection;
    const char* text;
    Utf16Span after;
  };
  // The first four cases form one full cycle, each starting from the text before it. Both ends of
  // a range get the same marks: $B$2 cycled alone would become B$2. The new selection covers all
  // rewritten references, so $A$1,$B$1 gives 4 + 1 + 4 = 9 units.
  const Case cases[] = {
      {"=a1", {3, 0}, "=$a$1", {1, 4}},
      {"=$a$1", {1, 0}, "=a$1", {1, 3}},
      {"=a$1", {2, 0}, "=$a1", {1, 3}},
      {"=$a1", {4, 0}, "=a1", {1, 2}},
      {"=A1:$B$2", {2, 0}, "=$A$1:$B$2", {1, 9}},
      {"=SUM(A1,B1)", {0, 11}, "=SUM($A$1,$B$1)", {5, 9}},
      {"=Sheet2!A1+B1", {1, 0}, "=Sheet2!$A$1+B1", {1, 11}},
      // Positions after an emoji and a combining mark are UTF-16 units.
      {"=\"\U0001F600e\u0301\"&B2", {9, 0}, "=\"\U0001F600e\u0301\"&$B$2", {8, 4}},
  };
  for (const Case& c : cases) {
    const auto cycled = cycleAbsoluteReferences(c.formula, c.selection);
    // Stops the test before an empty result is dereferenced below.
    ASSERT_TRUE(cycled) << c.formula;
    EXPECT_EQ(cycled->text, c.text) << c.formula;
    EXPECT_EQ(cycled->selection, c.after) << c.formula;
  }
  EXPECT_FALSE(cycleAbsoluteReferences("=SUM(A1)", Utf16Span{2, 0}));  // the caret is inside SUM
  EXPECT_FALSE(cycleAbsoluteReferences("A1", Utf16Span{1, 0}));        // not a formula
}

TEST(FormulaReferenceText, ReplacesUtf16SpansOfUtf8Text) {
  EXPECT_EQ(utf16Length("=\U0001F600\u4E2D"), 4);
  // The emoji takes units 1 and 2, so the plus sign is at 3.
  EXPECT_EQ(replaceUtf16Span("=\U0001F600+", Utf16Span{3, 1}, "B2"), "=\U0001F600B2");
  EXPECT_EQ(replaceUtf16Span("=A", Utf16Span{5, 3}, "1"), "=A1");  // clamped to the end
}

}  // namespace
}  // namespace tarnell
