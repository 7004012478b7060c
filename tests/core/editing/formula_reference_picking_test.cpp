// Reference colours and outlines, and the text that picking cells writes into a formula.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editing/FormulaReferencePicking.h"
#include "editing/FormulaReferenceText.h"
#include "model/Workbook.h"

namespace tarnell {
namespace {

Workbook pickingBook() {
  Workbook book;
  for (const auto& [id, name] : {std::pair{"S1", "Sheet1"}, std::pair{"S2", "Sheet2"}}) {
    Sheet sheet = defaultSheet();
    sheet.id = id;
    sheet.name = name;
    book.sheets.push_back(std::move(sheet));
  }
  return book;
}

TEST(FormulaReferencePicking, ColoursCountEveryReferenceAndOutlinesOnlyTheShownSheet) {
  const Workbook book = pickingBook();
  const std::string formula = "=SUM(A1,Sheet2!B1:B3,Nowhere!C1)+D1+E1+F1+G1";
  const auto spans = referenceColorSpans(formula);
  ASSERT_EQ(spans.size(), 7u);
  EXPECT_EQ(spans[0], (ReferenceColorSpan{Utf16Span{5, 2}, 0}));
  EXPECT_EQ(spans[2].colorIndex, 2);
  EXPECT_EQ(spans[3].colorIndex, 3);
  EXPECT_EQ(spans[6].colorIndex, 0);  // the seventh takes the first colour again
  EXPECT_EQ(referenceOutlines(formula, book, "S1", "S2"),
            (std::vector<ReferenceOutline>{{1, MergeRange{{0, 1}, {2, 1}}}}));
  const auto onSheet1 = referenceOutlines("=A1+Sheet2!A1", book, "S1", "S1");
  EXPECT_EQ(onSheet1, (std::vector<ReferenceOutline>{{0, MergeRange{{0, 0}, {0, 0}}}}));
  EXPECT_EQ(referenceOutlines("=A1+Sheet2!A1", book, "S1", "S2"),
            (std::vector<ReferenceOutline>{{1, MergeRange{{0, 0}, {0, 0}}}}));
  EXPECT_TRUE(referenceOutlines("A1", book, "S1", "S1").empty());
  EXPECT_EQ(referenceHighlightColors()[0], (RGBColor{0, 122 / 255.0, 1, 1}));
}

TEST(FormulaReferencePicking, PickedTextIsTheRectangleQuotedOnAnotherSheet) {
  const struct {
    Address start, current;
    bool otherSheet;
    const char* name;
    const char* expected;
  } cases[] = {
      {{0, 0}, {0, 0}, false, "", "A1"},
      {{2, 2}, {0, 0}, false, "", "A1:C3"},
      {{0, 0}, {0, 0}, true, "Sales", "'Sales'!A1"},
      {{0, 0}, {1, 1}, true, "O'Neil", "'O''Neil'!A1:B2"},
  };
  for (const auto& c : cases) EXPECT_EQ(pickedReferenceText(c.start, c.current, c.otherSheet, c.name), c.expected);
}

TEST(FormulaReferencePicking, ClicksDragsAndReplacements) {
  FormulaReferencePicker picker;
  // "=", click A1, click B1: the second click replaces the first reference.
  PickedText picked = picker.begin({0, 0}, "=", Utf16Span{1, 0}, false, "");
  EXPECT_EQ(picked, (PickedText{"=A1", Utf16Span{1, 2}, 3, Utf16Span{1, 0}, "A1"}));
  picker.end();
  picked = picker.begin({0, 1}, picked.text, Utf16Span{3, 0}, false, "");
  EXPECT_EQ(picked.text, "=B1");
  picker.end();
  // Typing "+" then clicking keeps both.
  picked = picker.begin({0, 2}, "=B1+", Utf16Span{4, 0}, false, "");
  EXPECT_EQ(picked.text, "=B1+C1");
  // Dragging from C3 up to A1 and back onto C3 on the same pick.
  picker.reset();
  picked = picker.begin({2, 2}, "=SUM(", Utf16Span{5, 0}, false, "");
  const PickedText grown = *picker.dragTo({0, 0}, false, "");
  EXPECT_EQ(grown.text, "=SUM(A1:C3");
  EXPECT_EQ(grown.replaced, (Utf16Span{5, 2}));  // the C3 written by the click
  EXPECT_EQ(grown.referenceText, "A1:C3");
  EXPECT_EQ(picker.dragTo({2, 2}, false, "")->text, "=SUM(C3");
  picker.end();
  EXPECT_FALSE(picker.dragTo({1, 1}, false, ""));
  // A selection is replaced.
  picker.reset();
  EXPECT_EQ(picker.begin({2, 2}, "=SUM", Utf16Span{1, 3}, false, "").text, "=C3");
}

TEST(FormulaReferencePicking, PositionsAreUtf16UnitsWithEmojiCombiningMarksAndCjk) {
  FormulaReferencePicker picker;
  // "=\"😀é中\"&" : = 1, quote 1, emoji 2, e + combining 2, 中 1, quote 1, & 1 = 9 units.
  const std::string text = "=\"\U0001F600e\u0301\u4E2D\"&";
  ASSERT_EQ(utf16Length(text), 9);
  PickedText picked = picker.begin({1, 1}, text, Utf16Span{9, 0}, false, "");
  EXPECT_EQ(picked.text, text + "B2");
  EXPECT_EQ(picked.reference, (Utf16Span{9, 2}));
  EXPECT_EQ(picked.caret, 11);
  // The reference then takes the first colour at those units.
  EXPECT_EQ(referenceColorSpans(picked.text), (std::vector<ReferenceColorSpan>{{Utf16Span{9, 2}, 0}}));
  // Inserting in the middle, before the emoji text, keeps the rest intact.
  picker.reset();
  EXPECT_EQ(picker.begin({0, 0}, "=+\"\U0001F600\"", Utf16Span{1, 0}, true, "\u4E2D").text,
            "='\u4E2D'!A1+\"\U0001F600\"");
}

}  // namespace
}  // namespace tarnell
