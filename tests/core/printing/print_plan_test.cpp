// The print plan: the default area, print areas, the four-by-33 page of defaults, breaks,
// titles inside and outside the area, fitting, page order and the limits.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "model/Sheet.h"
#include "model/Workbook.h"
#include "printing/PrintAreas.h"
#include "printing/PrintPlan.h"
#include "printing/PrintTitles.h"
#include "sparklines/SparklineModel.h"

namespace tarnell {
namespace {

// Builds a book with one sheet whose filled block starts at A1. With a count of 0 the loops store
// nothing, which gives the empty sheet some tests start from. The id "S" is what defined names
// attach to, while formulas refer to the sheet as "Sheet1", so changing either breaks the area and
// title tests.
Workbook printPlanBook(std::int64_t rows, std::int64_t columns) {
  Workbook book;
  Sheet sheet = defaultSheet();
  sheet.id = "S";
  sheet.name = "Sheet1";
  for (std::int64_t r = 0; r < rows; ++r)
    for (std::int64_t c = 0; c < columns; ++c) {
      Cell cell;
      cell.input = "1";
      sheet.setCell(r, c, cell);
    }
  book.sheets = {sheet};
  return book;
}

// Keeps only tiles whose columns start where the first tile's do, so a plan several column pages
// wide still lists each row page once. The first tile must have a column body, because it is read
// without a check. An empty plan skips the loop and gives an empty list.
std::vector<std::pair<std::int64_t, std::int64_t>> printPlanRowBodies(const PrintPlan& plan) {
  std::vector<std::pair<std::int64_t, std::int64_t>> out;
  for (const PrintTile& tile : plan.tiles)
    if (tile.columnPage->body && tile.columnPage->body->first == plan.tiles.front().columnPage->body->first)
      out.emplace_back(tile.range.start.row, tile.range.end.row);
  return out;
}

// Turns the result into text so that one comparison covers both outcomes: an empty string means
// the plan succeeded, anything else is the refusal's message. Only the first sheet is planned.
std::string printPlanFailure(const Workbook& book) {
  const Outcome<PrintPlan> plan = planPrintJob(book, book.sheets.front());
  return plan ? "" : plan.error().message;
}

TEST(PrintPlan, DefaultsGiveFourColumnsAnd33RowsPerA4Page) {
  // A sheet without any content still plans one page, holding just A1, rather than failing as an
  // empty job.
  const Workbook empty = printPlanBook(0, 0);
  const Outcome<PrintPlan> single = planPrintJob(empty, empty.sheets.front());
  ASSERT_TRUE(single.ok());
  ASSERT_EQ(single->tiles.size(), 1u);
  EXPECT_EQ(single->tiles.front().range, (MergeRange{{0, 0}, {0, 0}}));

  const Workbook book = printPlanBook(100, 9);
  const Outcome<PrintPlan> plan = planPrintJob(book, book.sheets.front());
  ASSERT_TRUE(plan.ok());
  // 100 rows in pages of 33, 9 columns in pages of 4: 4 × 3 pages, down then across.
  ASSERT_EQ(plan->tiles.size(), 12u);
  // Going down first, the four row pages of columns A to D take indexes 0 to 3, so index 4 is the
  // top of the second column page. The last tile is the single cell I100, since 100 = 3 × 33 + 1
  // and 9 = 2 × 4 + 1.
  EXPECT_EQ(plan->tiles[0].range, (MergeRange{{0, 0}, {32, 3}}));
  EXPECT_EQ(plan->tiles[1].range, (MergeRange{{33, 0}, {65, 3}}));
  EXPECT_EQ(plan->tiles[4].range, (MergeRange{{0, 4}, {32, 7}}));
  EXPECT_EQ(plan->tiles[11].range, (MergeRange{{99, 8}, {99, 8}}));
  EXPECT_DOUBLE_EQ(plan->tiles[0].scale, 0.75);
  // The width is measured before scaling. Four columns make 544 units, or 408 points at 0.75. A
  // fifth would make 680 units, or 510 points, more than the 494.4756 points between the default
  // side margins.
  EXPECT_DOUBLE_EQ(plan->tiles[0].width, 4 * 136);
  EXPECT_NEAR(plan->pageWidth, 595.2756, 1e-9);

  Workbook across = book;
  across.sheets[0].printSettings = SheetPrintSettings{};
  // With across first, index 1 moves to the next four columns of the same rows instead of to row
  // 34.
  across.sheets[0].printSettings->acrossFirst = true;
  const Outcome<PrintPlan> acrossPlan = planPrintJob(across, across.sheets.front());
  ASSERT_TRUE(acrossPlan.ok());
  EXPECT_EQ(acrossPlan->tiles[1].range, (MergeRange{{0, 4}, {32, 7}}));

  Workbook headings = book;
  headings.sheets[0].printSettings = SheetPrintSettings{};
  headings.sheets[0].printSettings->headings = true;  // 30 points across: still four columns; 20 down: 32 rows
  const Outcome<PrintPlan> headed = planPrintJob(headings, headings.sheets.front());
  ASSERT_TRUE(headed.ok());
  EXPECT_EQ(headed->tiles[0].range, (MergeRange{{0, 0}, {31, 3}}));
}

TEST(PrintPlan, ManualBreaksStartPagesAndPartialOnesAreRefused) {
  Workbook book = printPlanBook(100, 2);
  book.sheets[0].printSettings = SheetPrintSettings{};
  // A break's index is the first row of the new page, so 20 ends the first page at row index 19.
  // Counting then restarts: 20 + 33 gives 53, then 86. The break at 50 is not manual and has no
  // effect, or a page would end at 49. The one at 0 has no rows before it and adds no blank page.
  book.sheets[0].printSettings->rowBreaks = {PrintBreak{20, 0, 16'383, true}, PrintBreak{50, 0, 16'383, false},
                                             PrintBreak{0, 0, 16'383, true}};
  const Outcome<PrintPlan> plan = planPrintJob(book, book.sheets.front());
  ASSERT_TRUE(plan.ok());
  EXPECT_EQ(printPlanRowBodies(*plan),
            (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 19}, {20, 52}, {53, 85}, {86, 99}}));

  // This break covers column 0 only, not the full width 0 to 16'383, and that is what makes it
  // partial. The plan is refused with a message rather than drawn with the break dropped or
  // widened.
  book.sheets[0].printSettings->rowBreaks = {PrintBreak{20, 0, 0, true}};
  EXPECT_EQ(printPlanFailure(book), kPartialBreaksMessage);
  book.sheets[0].printSettings->fit = true;  // fitting ignores breaks
  EXPECT_EQ(printPlanFailure(book), "");
}

TEST(PrintPlan, TitlesRepeatOutsideTheAreaAndStayWholeInside) {
  Workbook book = printPlanBook(200, 2);
  // The area is rows 10 to 200, index 9 to 199, so the title rows 0 and 1 lie wholly above it and
  // have to be added to each page, the first included.
  setPrintAreaName(book, "S", "'Sheet1'!$A$10:$B$200");
  Outcome<Workbook> titled = writePrintTitles(book, PrintTitleRanges{IndexSpan{0, 1}, std::nullopt}, "S");
  ASSERT_TRUE(titled.ok());
  Outcome<PrintPlan> plan = planPrintJob(*titled, titled->sheets.front());
  ASSERT_TRUE(plan.ok());
  for (const PrintTile& tile : plan->tiles) EXPECT_EQ(tile.rowPage->title, (IndexSpan{0, 1}));
  EXPECT_EQ(plan->tiles[0].rowPage->body, (IndexSpan{9, 39}));  // 31 rows beside the 2 title rows

  // Here no area is set, so title rows 4 and 5 are part of the printed rows. The first page shows
  // them in their normal place and keeps all 33 rows. From the second page on they are repeated,
  // which leaves 33 − 2 = 31 rows, index 33 to 63.
  Workbook inside = printPlanBook(200, 2);
  titled = writePrintTitles(inside, PrintTitleRanges{IndexSpan{4, 5}, std::nullopt}, "S");
  ASSERT_TRUE(titled.ok());
  plan = planPrintJob(*titled, titled->sheets.front());
  ASSERT_TRUE(plan.ok());
  EXPECT_FALSE(plan->tiles[0].rowPage->title);
  EXPECT_EQ(plan->tiles[0].rowPage->body, (IndexSpan{0, 32}));
  EXPECT_EQ(plan->tiles[1].rowPage->title, (IndexSpan{4, 5}));
  EXPECT_EQ(plan->tiles[1].rowPage->body, (IndexSpan{33, 63}));

  // When the titles cover every printed row, one page still comes out, with a title and no body.
  // Code that reads a row page's body therefore has to allow for its absence.
  Workbook onlyTitles = printPlanBook(2, 1);
  titled = writePrintTitles(onlyTitles, PrintTitleRanges{IndexSpan{0, 1}, std::nullopt}, "S");
  ASSERT_TRUE(titled.ok());
  plan = planPrintJob(*titled, titled->sheets.front());
  ASSERT_TRUE(plan.ok());
  ASSERT_EQ(plan->tiles.size(), 1u);
  EXPECT_FALSE(plan->tiles[0].rowPage->body);
  EXPECT_EQ(plan->tiles[0].rowPage->title, (IndexSpan{0, 1}));
}

TEST(PrintPlan, FittingScalesDownToThePageCounts) {
  // At the usual 0.75 scale twelve columns need 1,224 points and would take three pages; fitting
  // them on one brings the scale to about 0.303.
  Workbook book = printPlanBook(10, 12);
  book.sheets[0].printSettings = SheetPrintSettings{};
  book.sheets[0].printSettings->fit = true;  // 1 wide, unlimited tall
  Outcome<PrintPlan> plan = planPrintJob(book, book.sheets.front());
  ASSERT_TRUE(plan.ok());
  ASSERT_EQ(plan->tiles.size(), 1u);
  // Twelve columns of 136 units across the 494.4756 printable points, just below an exact fit.
  EXPECT_NEAR(plan->tiles[0].scale, 494.4756 / 1632, 1e-5);

  // A count of 0 sets no limit on that axis, so with both at 0 nothing forces a reduction. The
  // scale still ends a hair under 0.75, which is why the test brackets it instead of expecting the
  // exact value.
  book.sheets[0].printSettings->fitWidth = 0;
  book.sheets[0].printSettings->fitHeight = 0;
  plan = planPrintJob(book, book.sheets.front());
  ASSERT_TRUE(plan.ok());
  EXPECT_LT(plan->tiles[0].scale, 0.75);
  EXPECT_GT(plan->tiles[0].scale, 0.7499);
}

TEST(PrintPlan, AreasAndLimits) {
  Workbook book = printPlanBook(10, 6);
  // Each part of the name is paged separately, and a tile's area number is the part's position
  // counted from 0. The sheet name is accepted here without quotes, and in other tests with them.
  setPrintAreaName(book, "S", "Sheet1!$A$1:$C$10,Sheet1!$E$1:$F$5");
  Outcome<PrintPlan> plan = planPrintJob(book, book.sheets.front());
  ASSERT_TRUE(plan.ok());
  ASSERT_EQ(plan->tiles.size(), 2u);
  EXPECT_EQ(plan->tiles[1].area, 1);
  EXPECT_EQ(plan->tiles[1].range, (MergeRange{{0, 4}, {4, 5}}));

  const std::string unsupported(kUnsupportedPrintAreaMessage);
  // In turn: a range on another sheet, whole columns, an empty part after the last comma, and a
  // broken reference. One bad part refuses the whole name, so the valid range before the trailing
  // comma is not printed alone.
  for (const char* formula : {"Other!$A$1:$B$2", "Sheet1!$A:$C", "Sheet1!$A$1:$B$2,", "#REF!"}) {
    setPrintAreaName(book, "S", formula);
    EXPECT_EQ(printPlanFailure(book), unsupported) << formula;
  }
  std::string parts;
  // Parts are counted as written: 33 copies of the same cell are too many although they cover one
  // cell. Dropping the first five characters, "$A$1,", leaves 32, which is accepted.
  for (int i = 0; i < 33; ++i) parts += std::string(i ? "," : "") + "$A$1";
  setPrintAreaName(book, "S", parts);
  EXPECT_EQ(printPlanFailure(book), unsupported);
  setPrintAreaName(book, "S", parts.substr(5));  // 32 parts
  EXPECT_EQ(printPlanFailure(book), "");

  setPrintAreaName(book, "S", "$A$1:$ALL$1000");  // 1,000 × 1,000 cells
  const std::string tooLarge(kPrintAreaLimitMessage);
  // Only the area limit is ruled out here, not success. At four columns and 33 rows a page this
  // range needs 250 by 31 pages, far beyond the 1,040 refused below, so an empty message cannot be
  // expected. ALL is column 1,000 and ALM is 1,001, which makes the next range 1,001,000 cells.
  EXPECT_NE(printPlanFailure(book), tooLarge);
  setPrintAreaName(book, "S", "$A$1:$ALM$1000");
  EXPECT_EQ(printPlanFailure(book), tooLarge);

  // 40 row pages by 26 column pages pass each axis but not the job.
  setPrintAreaName(book, "S", "$A$1:$CZ$1320");
  // CZ is column 104, so 104 / 4 = 26 and 1,320 / 33 = 40, or 1,040 pages. The range has only
  // 137,280 cells, so it passes the cell limit and it is the page total that refuses it.
  EXPECT_EQ(printPlanFailure(book), kEmptyPrintJobMessage);

  // An imported name in another letter case is the print area.
  Workbook upper = printPlanBook(10, 6);
  DefinedName name;
  name.id = "N";
  name.name = "_XLNM.PRINT_AREA";
  name.formula = "'Sheet1'!$B$2:$C$3";
  name.sheetID = "S";
  upper.names = std::vector<DefinedName>{name};
  plan = planPrintJob(upper, upper.sheets.front());
  ASSERT_TRUE(plan.ok());
  EXPECT_EQ(plan->tiles.front().range, (MergeRange{{1, 1}, {2, 2}}));
}

TEST(PrintPlan, HiddenRowsCarryAndATooTallRowFails) {
  Workbook book = printPlanBook(40, 1);
  // Rows 0 to 32 already fill the page. Hidden rows take up no height, so 33 and 34 join it and
  // the next page starts at row 35.
  book.sheets[0].hiddenRows = std::vector<std::int64_t>{33, 34};
  Outcome<PrintPlan> plan = planPrintJob(book, book.sheets.front());
  ASSERT_TRUE(plan.ok());
  EXPECT_EQ(plan->tiles[0].range.end.row, 34);  // hidden rows ride along on the first page
  // At the 0.75 scale 2,000 units come to 1,500 points, while a whole A4 page is under 842 points
  // high. Such a row fits on no page, and the job is refused instead of cutting the row.
  book.sheets[0].heights = IndexMap<double>{{"3", 2'000}};
  EXPECT_EQ(printPlanFailure(book), kEmptyPrintJobMessage);
}

TEST(PrintPlan, DrawingsWidenTheDefaultArea) {
  Workbook book = printPlanBook(0, 0);
  // No cell is stored, so the drawing alone decides how far the area reaches. It begins at row 2,
  // column 1, yet the printed range still starts at A1.
  nlohmann::json anchor = {{"start", {{"row", 2}, {"col", 1}}}, {"offsetX", 0}, {"offsetY", 0}, {"width", 200}, {"height", 100}};
  book.sheets[0].charts = std::vector<WorkbookChart>{PreservedRecord(nlohmann::json{{"id", "C"}, {"anchor", anchor}})};
  const Outcome<PrintPlan> plan = planPrintJob(book, book.sheets.front());
  ASSERT_TRUE(plan.ok());
  EXPECT_EQ(plan->tiles.front().range, (MergeRange{{0, 0}, {6, 3}}));
}

TEST(PrintPlan, ASparklinesCellWidensTheDefaultAreaThoughNothingIsStoredThere) {
  Workbook book = printPlanBook(3, 3);
  sparklines::SparklineGroup group = sparklines::newSparklineGroup();
  group.lines.push_back(sparklines::CellSparkline{"L", "F7", "Sheet1!A1:C1"});
  sparklines::storeSparklineGroups(book.sheets[0], {group});
  const Outcome<PrintPlan> plan = planPrintJob(book, book.sheets.front());
  ASSERT_TRUE(plan.ok());
  // F7 is row 6, column 5, well outside the stored cells, which end at C3. The area is six columns
  // wide and splits after four, so its far corner is in the last tile, not the first.
  EXPECT_EQ(plan->tiles.back().range.end, (Address{6, 5}));
}

}  // namespace
}  // namespace tarnell
