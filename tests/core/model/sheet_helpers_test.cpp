/*
 * Checks small helpers that work on whole sheets and workbooks: range texts, read-only and filter
 * checks, array cleanup, the choice of a visible sheet, and font searches. Most tests build a
 * workbook, change it or a copy of it, and compare the helper's answer before and after. The two
 * font helpers differ in strictness: one lists the exact names that are unavailable, the other
 * says only whether an edit can be ruled out as a font change.
 */
#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "model/SheetHelpers.h"
#include "input_cell.h"

namespace tarnell {
namespace {

TEST(RangeTexts, NormalizeOrKeepTheCorners) {
  EXPECT_EQ(normalizedRangeText(3, 2, 0, 0), "A1:C4");
  EXPECT_EQ(normalizedRangeText(1, 1, 1, 1), "B2");
  // Rows and columns are ordered separately: the corners (0, 27) and (4, 0) give rows 0 to 4 and
  // columns 0 to 27. Column 25 is Z and 26 is AA, so 27 is AB.
  EXPECT_EQ(normalizedRangeText(0, 27, 4, 0), "A1:AB5");
  EXPECT_EQ(rangeText(1, 1, 1, 1), "B2:B2");
  EXPECT_EQ(rangeText(3, 2, 0, 0), "C4:A1");
}

TEST(ChangedReadOnlySheet, FindsTheFirstChangedOrMissingReadOnlySheet) {
  Workbook book = newWorkbook();
  book.sheets[0].readOnlyReason = "This sheet was opened read-only.";
  Sheet writable = defaultSheet();
  book.sheets.push_back(writable);

  Workbook proposed = book;
  EXPECT_EQ(changedReadOnlySheet(book.sheets, proposed), nullptr);
  proposed.sheets[1].setCell(0, 0, inputCell("x"));  // a writable sheet may change
  EXPECT_EQ(changedReadOnlySheet(book.sheets, proposed), nullptr);
  proposed.sheets[0].setCell(0, 0, inputCell("y"));
  // The result points into the first list, not at a copy or at the proposed sheet, so it is usable
  // only while that list stays alive and unchanged.
  EXPECT_EQ(changedReadOnlySheet(book.sheets, proposed), &book.sheets[0]);
  // Removing a read-only sheet counts as changing it.
  proposed.sheets.erase(proposed.sheets.begin());
  EXPECT_EQ(changedReadOnlySheet(book.sheets, proposed), &book.sheets[0]);
}

TEST(ResetArrayFormulaCells, DropsArraysWhoseAnchorIsGone) {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets[0];
  Cell anchor = inputCell("=SEQUENCE(2)");
  // The anchor and its member both refer to A1, and A1 itself holds the array, so this pair must
  // survive the reset.
  anchor.setArrayRef("A1");
  anchor.cachedValue = "1";
  sheet.setCell(0, 0, anchor);
  Cell member;
  member.setArrayRef("A1");
  member.cachedValue = "2";
  member.setCachedType("n");
  member.setSpillParent("A1");
  sheet.setCell(1, 0, member);
  Cell orphan;
  orphan.input = "kept";
  orphan.setArrayRef("C1");
  orphan.cachedValue = "9";
  // This is C2, which refers to C1, where no cell is stored. That makes its array an orphan.
  sheet.setCell(1, 2, orphan);
  sheet.arrayRanges.editOrCreate() = {{"A1", "A1:A2"}, {"C1", "C1:C2"}};

  resetArrayFormulaCells(book);
  EXPECT_EQ(sheet.arrayRanges->size(), 1u);
  EXPECT_TRUE(sheet.arrayRanges->count("A1"));
  EXPECT_EQ(sheet.cellAt(1, 0).cachedValue, "2");  // its anchor still holds the array
  // The typed input is kept; the array reference, cached value, cached type and spill parent are
  // all cleared.
  const Cell reset = sheet.cellAt(1, 2);
  EXPECT_EQ(reset.input, "kept");
  EXPECT_FALSE(reset.arrayRef() || reset.cachedValue || reset.cachedType() || reset.spillParent());
}

TEST(HasActiveFilter, NeedsAConditionOrUnsupportedCriteria) {
  Sheet sheet = defaultSheet();
  EXPECT_FALSE(hasActiveFilter(sheet));
  // Excluded rows without a column condition do not make a filter active.
  sheet.recordFilter = RecordFilter(nlohmann::json{{"columns", nlohmann::json::array()}, {"excluded", {3, 4}}});
  EXPECT_FALSE(hasActiveFilter(sheet));
  sheet.recordFilter = RecordFilter(nlohmann::json{{"columns", nlohmann::json::array()}, {"hasUnsupportedCriteria", true}});
  EXPECT_TRUE(hasActiveFilter(sheet));
  // The sheet's own filter is removed first, so the next answer can come only from the table's
  // filter.
  sheet.recordFilter.reset();
  SpreadsheetTable filtered;
  filtered.filter = RecordFilter(nlohmann::json{{"columns", {{{"column", 0}}}}});
  sheet.tables.editOrCreate() = {filtered};
  EXPECT_TRUE(hasActiveFilter(sheet));
}

TEST(FillDirection, ForwardIsDownAndRight) {
  EXPECT_TRUE(isForward(FillDirection::down));
  EXPECT_TRUE(isForward(FillDirection::right));
  EXPECT_FALSE(isForward(FillDirection::up));
  EXPECT_FALSE(isForward(FillDirection::left));
  EXPECT_EQ(fillDirectionFromRawValue("left"), FillDirection::left);
  // Raw values are matched with their exact letter case.
  EXPECT_FALSE(fillDirectionFromRawValue("Left"));
}

TEST(FirstVisibleSheet, SkipsHiddenSheetsUnlessAllAreHidden) {
  Workbook book = newWorkbook();
  book.sheets.push_back(defaultSheet());
  book.sheets[0].hidden = true;
  EXPECT_EQ(firstVisibleSheetID(book), book.sheets[1].id);
  // When every sheet is hidden, the first one is returned, so a workbook with sheets still gets an
  // ID to show.
  book.sheets[1].hidden = true;
  EXPECT_EQ(firstVisibleSheetID(book), book.sheets[0].id);
  EXPECT_EQ(firstVisibleSheetID(Workbook{}), "");
}

TEST(ClampToSheet, KeepsCoordinatesInside) {
  Sheet sheet = defaultSheet();
  // Row -4 rises to 0 and column 60 falls to 51, the last of the default sheet's 52 columns.
  EXPECT_EQ(clampToSheet(sheet, -4, 60), (std::pair<std::int64_t, std::int64_t>{0, 51}));
  // With no rows the last index would be -1, and the result must still not go below 0.
  sheet.rowCount = 0;
  EXPECT_EQ(clampToSheet(sheet, 7, 3).first, 0);
}

// A text cell whose style names `font`.
Cell namedFontCell(const char* font) {
  Cell cell = inputCell("x");
  CellStyle style;
  style.fontName = font;
  cell.setStyle(style);
  return cell;
}

TEST(MissingWorkbookFonts, ListsUnavailableNamesOnceSorted) {
  Workbook book = newWorkbook();
  book.sheets[0].setCell(0, 0, namedFontCell("Zapf"));
  book.sheets[0].setCell(1, 0, namedFontCell("Carlito"));
  book.sheets[0].setCell(2, 0, namedFontCell("Zapf"));
  Cell rich = namedFontCell("Carlito");
  CellStyle runStyle;
  runStyle.fontName = "Aptos";
  // The cell's own font is available but its run's font is not, so Aptos is found only if the runs
  // are searched too.
  rich.setRichRuns(std::vector<RichRun>{RichRun{"x", internStyle(runStyle)}});
  book.sheets[0].setCell(3, 0, rich);
  const auto available = [](const std::string& name) { return name == "Carlito"; };
  // Zapf is used by two cells but listed once, and Aptos comes first by sorting although its cell
  // is the last.
  EXPECT_EQ(missingWorkbookFonts(book, available), (std::vector<std::string>{"Aptos", "Zapf"}));
  EXPECT_TRUE(missingWorkbookFonts(book, [](const std::string&) { return true; }).empty());
}

// Each edit against a book whose A1 holds "Zapf" text and A2 plain text.
TEST(CellFontsUnchanged, HoldsOnlyWhenNoCellCanGainOrLoseAFont) {
  Workbook book = newWorkbook();
  book.sheets[0].setCell(0, 0, namedFontCell("Zapf"));
  book.sheets[0].setCell(1, 0, inputCell("plain"));
  struct FontCase {
    const char* edit;
    std::function<void(Workbook&)> apply;
    bool unchanged;
  };
  // The check may say false when the set of fonts is in fact the same, as with a second Zapf cell
  // or an added sheet. It must not say true when a font could have come or gone.
  const std::vector<FontCase> cases = {
      {"typing into the styled cell", [](Workbook& b) { b.sheets[0].cells.findMutable(Address{0, 0})->input = "42"; }, true},
      {"typing into an empty cell", [](Workbook& b) { b.sheets[0].setCell(5, 5, inputCell("7")); }, true},
      {"clearing the plain cell", [](Workbook& b) { b.sheets[0].cells.erase(Address{1, 0}); }, true},
      {"clearing the styled cell", [](Workbook& b) { b.sheets[0].cells.erase(Address{0, 0}); }, false},
      {"another font", [](Workbook& b) { b.sheets[0].setCell(1, 0, namedFontCell("Aptos")); }, false},
      {"the same font in a new cell", [](Workbook& b) { b.sheets[0].setCell(2, 0, namedFontCell("Zapf")); }, false},
      {"rich text", [](Workbook& b) {
         Cell cell = inputCell("ab");
         // The run's style names no font, yet rich text alone is enough for the answer false.
         cell.setRichRuns(std::vector<RichRun>{RichRun{"ab", internStyle(CellStyle{})}});
         b.sheets[0].setCell(1, 0, cell);
       }, false},
      {"a sheet added", [](Workbook& b) { b.sheets.push_back(defaultSheet()); b.sheets.back().id = "other"; }, false},
  };
  for (const FontCase& c : cases) {
    // Each edit starts from a fresh copy, so the cases do not build on one another.
    Workbook after = book;
    c.apply(after);
    EXPECT_EQ(cellFontsUnchanged(book, after), c.unchanged) << c.edit;
  }
}

}  // namespace
}  // namespace tarnell
