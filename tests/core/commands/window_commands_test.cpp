/*
 * Calls the logic behind window commands directly on sheets, workbooks, styles and menu entries,
 * and compares the values it returns. Commands that can be turned down give back either a result
 * or a refusal with its message, so the tests check which of the two came back as well as what it
 * holds. The order of the checks inside a command shows in which message wins when several could
 * apply. The menu tests walk the whole tree of entries, so a shortcut added anywhere in it has to
 * be added here too.
 */
#include <gtest/gtest.h>

#include <set>

#include "commands/MainMenu.h"
#include "commands/WindowCommands.h"

namespace tarnell {
namespace {

// A sheet drawn as text, one character per cell: "n" a number, "t" a text, "." blank.
struct Grid {
  std::vector<std::string> rows;
  // A cell past the last row or past the end of its line is no number, so lines may be short. The
  // row must not be negative, as only its upper end is tested; a negative column turns into a huge
  // size_t and fails the length test.
  bool isNumber(std::int64_t row, std::int64_t col) const {
    if (row >= static_cast<std::int64_t>(rows.size())) return false;
    const std::string& line = rows[static_cast<std::size_t>(row)];
    return static_cast<std::size_t>(col) < line.size() && line[static_cast<std::size_t>(col)] == 'n';
  }
};

TEST(AutoSum, SumsTheRunAboveElseTheRunToTheLeft) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;  // columns A, B, C; row 10 (index 9) holds the active cell C10
    std::variant<std::string, Refusal> expected;
  };
  // Indexes 1 to 8 hold numbers in the third column, which are cells C2 to C9; C1 and the active
  // cell C10 are blank.
  const std::vector<std::string> numbersInC = {"...", "..n", "..n", "..n", "..n", "..n", "..n", "..n", "..n", "..."};
  std::vector<std::string> textAtC9 = numbersInC;
  textAtC9[8] = "..t";
  std::vector<std::string> textAndLeft = textAtC9;
  textAndLeft[9] = "nn.";
  std::vector<std::string> gapAtC5 = numbersInC;
  // Index 4 is C5, so the run going up from C9 stops at C6.
  gapAtC5[4] = "...";
  std::vector<std::string> both = numbersInC;
  both[9] = "nn.";
  const std::vector<Case> cases = {
      {"column of numbers", numbersInC, std::string("=SUM(C2:C9)")},
      {"text above, numbers to the left", textAndLeft, std::string("=SUM(A10:B10)")},
      {"text above, nothing to the left", textAtC9, Refusal{kAutoSumNoNumbersMessage}},
      {"an empty cell ends the run", gapAtC5, std::string("=SUM(C6:C9)")},
      {"the column wins over the row", both, std::string("=SUM(C2:C9)")},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const Grid grid{test.rows};
    const Sheet sheet = defaultSheet();
    // Addresses count from zero, so {9, 2} is C10. The sheet itself stays empty and the callback
    // alone says where the numbers are; the target cell is therefore free.
    EXPECT_EQ(autoSumFormula(sheet, Address{9, 2}, [&](std::int64_t r, std::int64_t c) { return grid.isNumber(r, c); }),
              test.expected);
  }
}

TEST(AutoSum, TheFirstRowSumsToTheLeftAndAnOccupiedCellIsRefused) {
  Sheet sheet = defaultSheet();
  const auto leftOnly = [](std::int64_t row, std::int64_t col) { return row == 0 && col < 3; };
  // {0, 3} is D1, which has no row above it, so the run to the left, A1 to C1, is taken.
  EXPECT_EQ(autoSumFormula(sheet, Address{0, 3}, leftOnly), (std::variant<std::string, Refusal>(std::string("=SUM(A1:C1)"))));
  Cell space;
  // One space is enough to make the cell occupied, so the test is for stored input and not for
  // visible text.
  space.input = " ";
  sheet.setCell(0, 3, space);
  EXPECT_EQ(autoSumFormula(sheet, Address{0, 3}, leftOnly),
            (std::variant<std::string, Refusal>(Refusal{kAutoSumOccupiedMessage})));
}

TEST(Selection, UpTo100000CellsAreSelected) {
  const Sheet sheet = newWorkbook().sheets[0];
  // Both corners are included: rows 0 to 9,999 and columns 0 to 9 make 10,000 x 10 = 100,000
  // cells, exactly the limit.
  const auto exact = selectedAddresses(Selection{{0, 0}, {9'999, 9}}, {}, sheet, false, std::nullopt);
  ASSERT_TRUE(exact.ok());
  EXPECT_EQ(exact.value().size(), 100'000u);
  // The corners are given in reverse, so they have to be put in order before counting: 10,001 x 11
  // = 110,011 cells.
  const auto over = selectedAddresses(Selection{{10'000, 10}, {0, 0}}, {}, sheet, false, std::nullopt);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().message, "Select up to 100,000 cells per operation.");
}

TEST(StyleControls, ARunFollowsTheAttributesTheCommandChanged) {
  // The run differs from the default cell style in three attributes, so each one shows whether a
  // command kept it or took the cell's.
  CellStyle runStyle;
  runStyle.bold = true;
  runStyle.italic = true;
  runStyle.strike = true;
  const RichRun run{"Total", internStyle(runStyle)};
  CellStyle oldStyle;
  CellStyle newStyle = oldStyle;
  newStyle.fontSize = 14;

  // Font size changed: the run takes it, and keeps its own bold and italic.
  RichRun sized = applyStyleControlChange(run, false, oldStyle, newStyle, "Font Size");
  EXPECT_EQ(sized.styleBox.value().fontSize, 14);
  EXPECT_TRUE(sized.styleBox.value().bold);
  EXPECT_EQ(sized.text, "Total");
  // "Bold" gives the run the cell's bold even though the cell's bold did not change.
  EXPECT_FALSE(applyStyleControlChange(run, false, oldStyle, oldStyle, "Bold").styleBox.value().bold);
  // Forced (format painter): all six attributes; strike-through is never touched.
  const CellStyle painted = applyStyleControlChange(run, true, oldStyle, oldStyle, "Format Painter").styleBox.value();
  EXPECT_FALSE(painted.bold);
  EXPECT_EQ(painted.italic, oldStyle.italic);
  EXPECT_EQ(painted.strike, true);
}

TEST(StyleControls, PopUpIndexesFollowThePresets) {
  EXPECT_EQ(kFillPresets[2], "teal");  // shown as "Forest"
  EXPECT_EQ(fillPresetIndex("rose"), 5);
  // A name that is not a preset falls back to index 0, and so does the number format "0.00" below.
  EXPECT_EQ(fillPresetIndex("crimson"), 0);
  EXPECT_EQ(formatPresetIndex("percent"), 3);
  EXPECT_EQ(formatPresetIndex("0.00"), 0);
}

TEST(Freeze, FreezeFirstRowTogglesRowsAndKeepsColumns) {
  Sheet sheet = defaultSheet();
  sheet.frozenRowCount = 3;
  sheet.frozenColumnCount = 2;
  // Three frozen rows are not the first-row state, so the toggle goes to one row instead of
  // switching off; the two columns are passed through.
  EXPECT_EQ(toggleFirstRowRequest(sheet), (FreezeRequest{1, 2}));
  Sheet flagOnly = defaultSheet();
  flagOnly.frozenFirstRow = true;
  // With no count stored, the flag alone means one frozen row, so the toggle takes it to zero.
  EXPECT_EQ(toggleFirstRowRequest(flagOnly), (FreezeRequest{0, 0}));
  Sheet countWins = defaultSheet();
  countWins.frozenFirstRow = true;
  // A stored count of 0 is different from no count: it overrides the flag.
  countWins.frozenRowCount = 0;
  EXPECT_EQ(effectiveFrozenRows(countWins), 0);

  Workbook book = newWorkbook();
  book.sheets[0].frozenFirstRow = true;
  // Unfreezing has to clear the flag and store explicit zeros, since a flag left alone would still
  // read as one frozen row.
  const auto unfrozen = freezePanes(book, book.sheets[0].id, FreezeRequest{0, 0}, 10'000, 52);
  ASSERT_TRUE(std::holds_alternative<Workbook>(unfrozen));
  const Sheet& result = std::get<Workbook>(unfrozen).sheets[0];
  EXPECT_EQ(result.frozenRowCount, 0);
  EXPECT_EQ(result.frozenColumnCount, 0);
  EXPECT_FALSE(result.frozenFirstRow);
}

TEST(Freeze, RequestsOutsideTheLimitsOrAcrossMergesAreRefused) {
  Workbook book = newWorkbook();
  // The merge covers A1:A2. Freezing one row would cut through it and is refused, while freezing
  // two puts the line just below it and is allowed.
  book.sheets[0].merges = std::vector<MergeRange>{MergeRange{{0, 0}, {1, 0}}};
  const std::string id = book.sheets[0].id;
  struct Case {
    FreezeRequest request;
    std::int64_t displayedRows;
    std::optional<std::string> refusal;
  };
  // With 52 columns shown, 101 frozen columns get the scroll message although they also pass the
  // column limit. Freezing 10 of 10 displayed rows is refused too, because at least one row has to
  // be left to scroll.
  const std::vector<Case> cases = {
      {{1001, 0}, 5000, kFreezeLimitMessage},   {{0, 101}, 5000, kFreezeScrollMessage},
      {{1000, 0}, 5000, std::nullopt},   {{10, 0}, 10, kFreezeScrollMessage},
      {{-1, 0}, 5000, kFreezeScrollMessage},    {{1, 0}, 5000, kFreezeMergeMessage},
      {{2, 0}, 5000, std::nullopt},
  };
  for (const Case& test : cases) {
    const auto outcome = freezePanes(book, id, test.request, test.displayedRows, 52);
    if (test.refusal) {
      ASSERT_TRUE(std::holds_alternative<Refusal>(outcome)) << test.request.rows;
      EXPECT_EQ(std::get<Refusal>(outcome).message, *test.refusal) << test.request.rows;
    } else {
      EXPECT_TRUE(std::holds_alternative<Workbook>(outcome));
    }
  }
  // Columns beyond the 100 limit are refused by the limit when the grid shows enough columns.
  const auto wide = freezePanes(newWorkbook(), id, FreezeRequest{0, 101}, 5000, 500);
  ASSERT_TRUE(std::holds_alternative<Refusal>(wide));
  EXPECT_EQ(std::get<Refusal>(wide).message, kFreezeLimitMessage);
  // A grid showing more rows than the sheet holds: the sheet grows to the request.
  Workbook small = newWorkbook();
  small.sheets[0].rowCount = 5;
  const auto grown = freezePanes(small, small.sheets[0].id, FreezeRequest{8, 0}, 60, 52);
  ASSERT_TRUE(std::holds_alternative<Workbook>(grown));
  // Eight frozen rows plus one row left to scroll make nine.
  EXPECT_EQ(std::get<Workbook>(grown).sheets[0].rowCount, 9);
}

TEST(MainMenu, EveryKeyEquivalentIsUniqueAndTheSetIsTheMenusOwn) {
  // The set folds equal pairs into one, so its size matches the count only when no shortcut is
  // used twice. The modifiers are part of the pair: "s" with and without shift are two shortcuts.
  std::set<std::pair<std::string, unsigned>> keys;
  std::size_t count = 0;
  std::function<void(const std::vector<MenuEntry>&)> walk = [&](const std::vector<MenuEntry>& items) {
    for (const MenuEntry& item : items) {
      // Submenus are walked before the key test, so children are counted even under an entry
      // without a key of its own.
      walk(item.items);
      if (item.key.empty()) continue;
      ++count;
      keys.insert({item.key, item.modifiers});
    }
  };
  walk(mainMenuItems());
  EXPECT_EQ(keys.size(), count);
  EXPECT_EQ(count, 30u);
  // Ctrl+H is Replace; nothing takes Ctrl+R or hides the program from a key.
  const std::set<std::pair<std::string, unsigned>> expected = {
      {"h", kCommand}, {"q", kCommand}, {"n", kCommand}, {"o", kCommand}, {"w", kCommand},
      {"s", kCommand}, {"s", kCommand | kShift}, {"e", kCommand | kShift}, {"p", kCommand | kShift},
      {"p", kCommand}, {"z", kCommand}, {"z", kCommand | kShift}, {"x", kCommand}, {"c", kCommand}, {"v", kCommand},
      {"a", kCommand}, {"f", kCommand}, {"v", kCommand | kControl}, {"g", kCommand}, {";", kCommand | kShift},
      {"f", kCommand | kShift}, {"f", kCommand | kControl}, {"1", kCommand}, {"b", kCommand}, {"d", kCommand},
      {kDownArrowKey, kOption}, {"t", kCommand}, {"`", kControl}, {"k", kCommand}, {"m", kCommand}};
  EXPECT_EQ(keys, expected);
}

TEST(MainMenu, OpenRecentListsFilesOrSaysThereAreNone) {
  const std::vector<MenuEntry> none = openRecentItems({});
  // An empty list still gives one entry, a placeholder whose empty action means that choosing it
  // runs nothing.
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].title, "No Recent Workbooks");
  EXPECT_TRUE(none[0].action.empty());

  const std::vector<MenuEntry> two = openRecentItems({"/a/Budget.xlsx", "/b/Budget.xlsx"});
  // Two files, a separator and the clearing entry. Equal file names keep equal titles, and the
  // full path in representedObject tells them apart.
  ASSERT_EQ(two.size(), 4u);
  EXPECT_EQ(two[0].title, "Budget.xlsx");
  EXPECT_EQ(two[1].title, "Budget.xlsx");
  EXPECT_EQ(two[1].representedObject, "/b/Budget.xlsx");
  EXPECT_TRUE(two[2].separator);
  EXPECT_EQ(two[3].title, "Clear Menu");
  EXPECT_EQ(two[3].target, MenuTarget::documentController);
}

}  // namespace
}  // namespace tarnell
