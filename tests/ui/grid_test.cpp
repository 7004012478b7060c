// The grid view offscreen: cell presentations as laid out by the text engine, pictures of a
// small sheet checked at chosen pixels, the workbooks of the corpus painted whole, and the
// grid inside the window.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTest>
#include <QTextLayout>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "grid/ui/GridView.h"
#include "package-reader/ExcelImport.h"
#include "base/InteractionMetrics.h"
#include "calculation/LocalEvaluation.h"
#include "shell/ui/SheetWindowController.h"
#include "theme/ui/ThemeCenter.h"
#include "theme/ui/ThemedControls.h"
#include "grid/ui/WorkbookScrollView.h"
#include "window_test_support.h"
#include "../support/heavy_test.h"
#include "../support/parallel_work.h"

namespace tarnell {
namespace {

// The input is stored just as given, with no value worked out from it, so callers pass or look up
// the value separately. The style goes in as a box from the shared style store; without a style
// argument the cell gets the box of a default CellStyle.
Cell styledCell(std::string input, const CellStyle& style = CellStyle{}) {
  Cell cell;
  cell.input = std::move(input);
  cell.styleBox = CellStyleStore::shared().box(style);
  return cell;
}

TEST(CellPresentationLayout, CostAndTextRectangle) {
  // A cell with nothing to show gets no text layout and a null rectangle, but still a flat cost of
  // 256.
  const CellPresentation blank = makeCellPresentation(styledCell(""), Value::blank(), {}, "", QSizeF(100, 29));
  EXPECT_EQ(blank.text, nullptr);
  EXPECT_EQ(blank.bytes, 256);
  EXPECT_TRUE(blank.textRect.isNull());

  const CellPresentation text = makeCellPresentation(styledCell("hello"), Value::text("hello"), {}, "hello", QSizeF(100, 29));
  ASSERT_NE(text.text, nullptr);
  // The cost of a plain text is two bytes a character plus 512: for "hello", 2 * 5 + 512 = 522.
  EXPECT_EQ(text.bytes, 2 * 5 + 512);
  // Text is inset by 4 points at either side: in a cell 100 wide it starts at 4 and has 100 - 2 *
  // 4 = 92 to use.
  EXPECT_DOUBLE_EQ(text.textRect.x(), 4);
  EXPECT_DOUBLE_EQ(text.textRect.width(), 92);
  // Centred vertically (a style made here): equal room above and below inside the inset box.
  const double height = text.textRect.height() - 1;
  // The inset box is 29 - 2 * 2 = 25 high. One point was taken off the rectangle's height above,
  // because the room is shared out by the text's own height.
  EXPECT_NEAR(text.textRect.y() - 2, (25 - height) / 2, 0.5);

  Cell rich = styledCell("ab");
  CellStyle bold;
  bold.bold = true;
  // Each rich run adds 256 to the cost, including the second one, whose style box is empty: 2 * 2
  // + 512 + 2 * 256 = 1028.
  rich.setRichRuns(std::vector<RichRun>{{"a", CellStyleStore::shared().box(bold)}, {"b", CellStyleBox()}});
  EXPECT_EQ(makeCellPresentation(rich, Value::text("ab"), {}, "ab", QSizeF(100, 29)).bytes, 2 * 2 + 512 + 2 * 256);
}

TEST(CellPresentationLayout, IconsRotationWrapAndVerticalAlignment) {
  ConditionalPaint iconRule;
  iconRule.icon = ConditionalIcon{"3Arrows", 1};
  const CellPresentation icon = makeCellPresentation(styledCell("5"), Value::number(5), iconRule, "5", QSizeF(100, 29));
  // An icon takes 20 points ahead of the text, so the text starts at 4 + 20 = 24 and its width
  // drops from 92 to 72.
  EXPECT_DOUBLE_EQ(icon.textRect.x(), 24);
  EXPECT_DOUBLE_EQ(icon.textRect.width(), 72);
  // In a cell 28 wide, the two insets of 4 and the icon's 20 use up everything, which leaves a
  // width of exactly 0.
  EXPECT_DOUBLE_EQ(makeCellPresentation(styledCell("5"), Value::number(5), iconRule, "5", QSizeF(28, 29)).textRect.width(), 0);

  CellStyle turned;
  turned.textRotation = 90;
  const CellPresentation up = makeCellPresentation(styledCell("x", turned), Value::text("x"), {}, "x", QSizeF(100, 60));
  EXPECT_DOUBLE_EQ(up.textRect.width(), 60 - 8);  // measured in the swapped box
  turned.textRotation = 45;
  // At 45 degrees the box is not swapped as it is at 90: the width is again 100 - 8, taken from
  // the cell's own width.
  EXPECT_DOUBLE_EQ(makeCellPresentation(styledCell("x", turned), Value::text("x"), {}, "x", QSizeF(100, 60)).textRect.width(),
                   92);

  CellStyle wrapped;
  wrapped.wrapText = true;
  wrapped.vertical = "top";
  const std::string words = "several words that cannot fit on one line of a narrow cell";
  const CellPresentation wrap = makeCellPresentation(styledCell(words, wrapped), Value::text(words), {}, words, QSizeF(60, 200));
  EXPECT_GT(wrap.text->lineCount(), 2);
  // Top alignment puts the text right at the vertical inset of 2, however much room is left in the
  // 200 points below.
  EXPECT_DOUBLE_EQ(wrap.textRect.y(), 2);

  CellStyle stacked;
  // A rotation of 255 stacks the characters upright, one to a line, so "abc" gives three lines.
  stacked.textRotation = 255;
  stacked.vertical = "bottom";
  const CellPresentation stack = makeCellPresentation(styledCell("abc", stacked), Value::text("abc"), {}, "abc", QSizeF(40, 100));
  EXPECT_EQ(stack.text->lineCount(), 3);
  // The inset box ends at 100 - 2 = 98. The point taken off is the same extra one in the
  // rectangle's height as in the centring check of the first test.
  EXPECT_NEAR(stack.textRect.bottom() - 1, 98, 0.01);  // bottom of the inset box

  // A megabyte of text is laid out only as far as the cell can show.
  const std::string huge(1 << 20, 'w');
  CellStyle wrapAll;
  wrapAll.wrapText = true;
  // The input has 1,048,576 characters and the cell is only 29 high, so both the text kept in the
  // layout and the number of lines have to stay bounded by what can be seen.
  const CellPresentation big = makeCellPresentation(styledCell(huge, wrapAll), Value::text(huge), {}, huge, QSizeF(100, 29));
  EXPECT_LE(big.text->text().size(), static_cast<qsizetype>(kShownTextLimit));
  EXPECT_LE(big.text->lineCount(), 3);
}

// A small sheet painted into a picture, checked at chosen pixels.
class GridPicture : public ::testing::Test {
 protected:
  // Addresses count from zero, row first, so (4, 1) is B5. The tests refer to these cells by
  // position, so moving one here means changing the pixels they check.
  void SetUp() override {
    sheet.id = "s1";
    CellStyle red;
    red.fill = "#FF0000";
    sheet.setCell(0, 0, styledCell("", red));  // A1
    CellStyle bordered;
    // The borders are optional and empty in a new style, so they have to be set before an edge can
    // be given.
    bordered.borders = CellBorders{};
    bordered.borders->bottom = BorderEdge{"thick", "#0000FF"};
    sheet.setCell(2, 2, styledCell("", bordered));  // C3
    CellStyle green;
    green.fill = "#00FF00";
    sheet.setCell(4, 1, styledCell("", green));  // B5:C6, merged
    // A range names its first and last cell, both included. Only B5 carries the green fill; the
    // rest of the block has to get it through the merge.
    sheet.merges = std::vector<MergeRange>{{Address{4, 1}, Address{5, 2}}};
    sheet.setCell(7, 0, styledCell("", green));  // A8 and B8 selected
    sheet.setCell(7, 1, styledCell("", green));
  }

  // Paints the part of the sheet inside the viewport. The shift by the viewport's origin lets the
  // view draw in sheet coordinates, so a sheet point (x, y) ends up at pixel (x - viewport.x, y -
  // viewport.y). The picture is not filled beforehand: a pixel may be checked only where paintGrid
  // draws.
  QImage paint(GridView& view, const GridRect& viewport) {
    QImage image(static_cast<int>(viewport.width), static_cast<int>(viewport.height), QImage::Format_ARGB32);
    QPainter painter(&image);
    painter.translate(-viewport.x, -viewport.y);
    view.paintGrid(painter, viewport);
    return image;
  }

  // The callbacks read the fixture's members through `this` at each call, so a test can change the
  // sheet, the values or the generation after making the view and see the effect at the next
  // paint. The view must not outlive the fixture.
  GridView makeView() {
    GridView::Source source;
    source.sheet = [this] { return &sheet; };
    source.value = [this](std::int64_t row, std::int64_t col, const Cell& cell) {
      // A value recorded by the test wins over the cell's input. Nothing calculates here, so a
      // test with a formula has to put its result into `values`.
      if (const auto found = values.find(Address{row, col}); found != values.end()) return found->second;
      return literalInputValue(cell.input);
    };
    source.renderGeneration = [this] { return generation; };
    source.conditional = [](const Sheet&, std::int64_t row, std::int64_t col) {
      ConditionalPaint paint;
      // A10 alone gets a data bar, running from 0 to half of the cell's width.
      if (row == 9 && col == 0) paint.bar = ConditionalBar{0, 0.5, "#0000FF"};
      return paint;
    };
    return GridView(nullptr, std::move(source));
  }

  Sheet sheet = defaultSheet();
  std::unordered_map<Address, Value, AddressHash> values;
  // To be raised after a change to values or protection that follows a paint, as a finished
  // calculation would do.
  std::uint64_t generation = 1;
};

// Coordinates are cut down to whole pixels, not rounded.
QColor pixel(const QImage& image, double x, double y) { return image.pixelColor(static_cast<int>(x), static_cast<int>(y)); }

TEST_F(GridPicture, FillsBordersMergesTintAndBars) {
  GridView view = makeView();
  view.selection = Selection{Address{7, 0}, Address{7, 1}};  // A8 active (where it started), B8 tinted
  const GridRect viewport{0, 0, 800, 600};
  const QImage image = paint(view, viewport);
  const GridGeometry& g = view.geometry();
  const auto centre = [&](std::int64_t row, std::int64_t col) {
    // Rectangles come in sheet coordinates. They can be used as pixels directly in this test
    // because its viewport starts at (0, 0).
    const GridRect r = g.cellRect(row, col, viewport);
    return QPointF(r.x + r.width / 2, r.y + r.height / 2);
  };
  EXPECT_EQ(pixel(image, centre(0, 0).x(), centre(0, 0).y()), QColor(255, 0, 0));
  // The merged range is one green block, without a grid line between its cells.
  const GridRect merged = g.cellRect(5, 2, viewport);
  // Asking for C6, the last cell of the range, gives the rectangle of the whole range: two columns
  // of 136.
  EXPECT_DOUBLE_EQ(merged.width, 2 * 136);
  // One column and one row into the block is the point where its four cells meet, where grid lines
  // would cross if they were drawn.
  EXPECT_EQ(pixel(image, merged.x + 136, merged.y + 29), QColor(0, 255, 0));
  // The thick blue bottom border of C3: all three points of it inside the cell, none under the
  // next row's fill.
  const GridRect c3 = g.cellRect(2, 2, viewport);
  EXPECT_EQ(pixel(image, c3.x + 60, c3.bottom() - 1), QColor(0, 0, 255));
  EXPECT_EQ(pixel(image, c3.x + 60, c3.bottom() - 3), QColor(0, 0, 255));
  // Five points up is already past the border, so this also catches a line drawn too thick.
  EXPECT_EQ(pixel(image, c3.x + 60, c3.bottom() - 5), QColor(255, 255, 255));
  // The active cell is not tinted; the other selected cell is.
  EXPECT_EQ(pixel(image, centre(7, 0).x(), centre(7, 0).y()), QColor(0, 255, 0));
  const QColor tinted = pixel(image, centre(7, 1).x(), centre(7, 1).y());
  EXPECT_NE(tinted, QColor(0, 255, 0));
  // The tint lies over the fill without hiding it: the colour is no longer pure green, yet green
  // still dominates.
  EXPECT_GT(tinted.green(), 200);
  // Data bar over the left half of A10.
  const GridRect a10 = g.cellRect(9, 0, viewport);
  // The bar covers about 68 of the 136 points. The point at 30 lies inside it, where blue lowers
  // the red of the white cell; the one at 110 lies beyond it and stays white.
  EXPECT_LT(pixel(image, a10.x + 30, a10.y + 14).red(), 200);
  EXPECT_EQ(pixel(image, a10.x + 110, a10.y + 14), QColor(255, 255, 255));
  // The strips: paper behind the letters and numbers.
  const QColor paper = toQColor(ThemeCenter::shared().palette().paper);
  // rgb() reports an opaque alpha, so only the colour channels are compared.
  EXPECT_EQ(pixel(image, 5, 5).rgb(), paper.rgb());
  EXPECT_EQ(pixel(image, 5, 300).rgb(), paper.rgb());
}

TEST_F(GridPicture, FrozenPanesPinTheirCellsWhileTheBodyScrolls) {
  sheet.frozenRowCount = 1;
  sheet.frozenColumnCount = 1;
  GridView view = makeView();
  // The selection sits at F51, away from A1, so that A1's pixel shows its plain fill.
  view.selection = Selection{Address{50, 5}, Address{50, 5}};
  const GridRect viewport{2000, 3000, 800, 600};
  const QImage image = paint(view, viewport);
  // A1 stays in the frozen corner, right under the strips.
  EXPECT_EQ(pixel(image, 54 + 60, 30 + 14), QColor(255, 0, 0));
}

TEST_F(GridPicture, ANewRenderGenerationShowsRecalculatedValues) {
  sheet.setCell(0, 1, styledCell("=1+1"));
  values[Address{0, 1}] = Value::number(2);
  GridView view = makeView();
  const GridRect viewport{0, 0, 800, 600};
  paint(view, viewport);
  const GridRect b1 = view.geometry().cellRect(0, 1, viewport);
  EXPECT_EQ(view.presentationAt(sheet, 0, 1, b1.width, b1.height).text->text(), QStringLiteral("2"));
  // The sheet itself stays untouched between the two paints; only the answer of the value callback
  // and the generation differ.
  values[Address{0, 1}] = Value::number(3);
  ++generation;  // a finished calculation raises the generation
  paint(view, viewport);
  EXPECT_EQ(view.presentationAt(sheet, 0, 1, b1.width, b1.height).text->text(), QStringLiteral("3"));
}

TEST_F(GridPicture, ShowFormulasShowsInputUnlessTheProtectedSheetHidesIt) {
  CellStyle hides;
  hides.hiddenFormula = true;
  sheet.setCell(0, 1, styledCell("=1+1"));
  sheet.setCell(0, 2, styledCell("=2+2", hides));
  values[Address{0, 1}] = Value::number(2);
  values[Address{0, 2}] = Value::number(4);
  GridView view = makeView();
  // Paints before reading, so that the presentation reflects the present settings and generation.
  const auto shown = [&](std::int64_t col) {
    paint(view, GridRect{0, 0, 800, 600});
    return view.presentationAt(sheet, 0, col, 136, 29).text->text();
  };
  EXPECT_EQ(shown(1), QStringLiteral("2"));
  view.setShowFormulas(true);
  EXPECT_EQ(shown(1), QStringLiteral("=1+1"));
  // Hiding the formula has no effect by itself: C1 still shows its input while the sheet is
  // unprotected.
  EXPECT_EQ(shown(2), QStringLiteral("=2+2"));
  sheet.protection = EditingProtection{{{"sheet", "1"}}};
  ++generation;
  EXPECT_EQ(shown(1), QStringLiteral("=1+1"));
  // With protection on, C1 falls back to its value, while B1, whose style does not hide the
  // formula, goes on showing its input.
  EXPECT_EQ(shown(2), QStringLiteral("4"));
}

TEST_F(GridPicture, EveryPaintIsTimed) {
  GridView view = makeView();
  const std::size_t before = InteractionMetrics::shared().samples("grid.draw").size();
  paint(view, GridRect{0, 0, 400, 300});
  const std::size_t after = InteractionMetrics::shared().samples("grid.draw").size();
  // The samples are shared by the whole process and capped in number. Once earlier paints have
  // filled the store the count stays at the cap, so growth by one cannot be demanded.
  EXPECT_TRUE(after == before + 1 || after == InteractionMetrics::kSamplesPerMetric);
}

TARNELL_HEAVY_TEST(GridCorpus, EveryWorkbookPaints) {
  const std::filesystem::path folder = TARNELL_CORPUS_DIR;
  if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "The shared corpus folder is absent: " << folder;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string extension = entry.path().extension().string();
    // The extension is compared exactly, so a file ending in ".XLSX" is passed over.
    if (extension == ".xlsx" || extension == ".xlsm") files.push_back(entry.path());
  }
  // The workbooks are read several at once, a handful at a time; each is painted on the test's
  // own thread, the widgets' thread.
  int painted = 0;
  // The batch also limits how many workbooks are held in memory: with 10 files and 4 workers the
  // loop reads 4, 4 and then 2, and each batch is released before the next is read.
  const std::size_t batch = testparallel::workerCount();
  for (std::size_t first = 0; first < files.size(); first += batch) {
    const std::vector<std::filesystem::path> some(files.begin() + static_cast<std::ptrdiff_t>(first),
                                                  files.begin() + static_cast<std::ptrdiff_t>(std::min(files.size(), first + batch)));
    const std::vector<std::optional<Workbook>> books = testparallel::eachInParallel<std::optional<Workbook>>(
        some, [](const std::filesystem::path& file, std::optional<Workbook>& read) {
          ImportOutcome outcome = importExcelWorkbook(file.string());
          if (outcome.ok()) read = std::move(outcome).value();  // the reader's refusals are its own tests' business
        });
    for (std::size_t i = 0; i < some.size(); ++i) {
      if (!books[i]) continue;
      const std::filesystem::path& entry = some[i];
      const Workbook& book = *books[i];
      for (const Sheet& sheet : book.sheets) {
        GridView::Source source;
        // The callback holds a reference into the current workbook, which is sound because the
        // view ends with this pass of the loop, before the batch's workbooks do.
        source.sheet = [&sheet] { return &sheet; };
        source.value = [](std::int64_t, std::int64_t, const Cell& cell) {
          // The result stored in the file is used where there is one, so painting the corpus needs
          // no calculation.
          if (const std::optional<Value> stored = typedStoredResult(cell)) return *stored;
          return literalInputValue(cell.input);
        };
        GridView view(nullptr, std::move(source));
        QImage image(1280, 800, QImage::Format_ARGB32);
        QPainter painter(&image);
        view.paintGrid(painter, GridRect{0, 0, 1280, 800});
        EXPECT_GT(view.geometry().rowOffsets().size(), 1u) << entry.filename() << " " << sheet.name;
        ++painted;
      }
    }
  }
  // Without this the test would pass having painted nothing, for instance with an empty folder or
  // when each import is refused.
  EXPECT_GT(painted, 0);
}

TEST(GridMoves, ClampGrowTheGridAndLandOnMergedRanges) {
  Sheet sheet = defaultSheet();
  sheet.merges = std::vector<MergeRange>{{Address{1, 1}, Address{2, 2}}};  // B2:C3
  GridView::Source source;
  source.sheet = [&sheet] { return &sheet; };
  GridView view(nullptr, std::move(source));
  // The target is an absolute row and column, and both ends are clamped: -5 becomes row 0, and
  // 20,000 becomes 16,383, the last of 16,384 columns.
  view.moveActiveCell(-5, 20'000, false, false);
  EXPECT_EQ(view.selection.head, (Address{0, 16'383}));
  EXPECT_EQ(view.navigationExtent.navigationCols, 16'384);
  view.moveActiveCell(12'000, 0, false, false);
  // The grid grows to 100 rows past the active one: row index 12,000 needs 12,001 rows, plus 100
  // makes 12,101.
  EXPECT_EQ(view.navigationExtent.navigationRows, 12'101);
  EXPECT_EQ(view.geometry().displayedRowCount(), 12'101);
  view.moveActiveCell(99'950, 0, false, false);
  // The same sum would give 100,051 here, so the growth stops at the limit of 100,000 rows.
  EXPECT_EQ(view.navigationExtent.navigationRows, 100'000);
  view.moveActiveCell(2, 2, false, false);
  // The target C3 lies inside the merged B2:C3, so the active cell becomes the range's first cell,
  // B2.
  EXPECT_EQ(view.selection.head, (Address{1, 1}));
  view.additionalSelections.push_back(Selection{Address{7, 7}, Address{8, 8}});
  view.visibleCellsOnly = true;
  // The third argument extends the selection: the anchor stays at B2 and only the head moves.
  // Additional selections and the visible-cells mode survive an extension, whereas the plain move
  // below clears both.
  view.moveActiveCell(5, 5, true, false);
  EXPECT_EQ(view.selection.anchor, (Address{1, 1}));
  EXPECT_EQ(view.selection.head, (Address{5, 5}));
  EXPECT_EQ(view.additionalSelections.size(), 1u);
  EXPECT_TRUE(view.visibleCellsOnly);
  view.moveActiveCell(0, 0, false, false);
  EXPECT_TRUE(view.additionalSelections.empty());
  EXPECT_FALSE(view.visibleCellsOnly);
}

class GridWindow : public WindowTest {
 protected:
  // Opens a new workbook made by `builder` in its window: the window's grid, focused, once it
  // shows the first calculation; null when it does not.
  GridView* openGridWith(const std::function<Workbook()>& builder) {
    documents_.push_back(openNewWorkbookDocument(builder, false));
    SheetWindowController* window = windowOf(*documents_.back());
    if (window == nullptr || !shownCalculation(*window)) return nullptr;
    window->grid->setFocus();
    return window->grid;
  }

 private:
  // Holds each opened document until the fixture goes, since openGridWith hands out only a bare
  // pointer to the grid.
  std::vector<std::shared_ptr<TarnellDocument>> documents_;
};

TEST_F(GridWindow, ArrowKeysMoveTheActiveCellAndTheAddressFollows) {
  launch({"--demo"});
  SheetWindowController* window = firstWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(shownCalculation(*window));
  GridView* grid = window->grid;
  QTest::keyClick(grid, Qt::Key_Down);
  QTest::keyClick(grid, Qt::Key_Right);
  EXPECT_EQ(grid->selection.head, (Address{1, 1}));
  EXPECT_EQ(window->activeCell, (Address{1, 1}));
  QTest::keyClick(grid, Qt::Key_Down, Qt::ShiftModifier);
  // Shift leaves the anchor at B2 and moves only the head, to B3.
  EXPECT_EQ(grid->selection.anchor, (Address{1, 1}));
  EXPECT_EQ(grid->selection.head, (Address{2, 1}));
  // Far down the sheet: the view follows the active cell.
  grid->moveActiveCell(9'000, 3, false, true);
  // At 29 points a row, row index 9,000 starts near 261,000, so the bound leaves ample room for
  // the height of the view.
  EXPECT_GT(window->scrollView->origin().y, 200'000);
  const GridRect viewport = grid->viewportRect();
  const GridRect cell = grid->geometry().cellRect(9'000, 3, viewport);
  // The strip of column letters covers the top 30 points of the viewport, so the cell has to start
  // below it to be seen.
  EXPECT_GE(cell.y, viewport.y + 30);
  EXPECT_LE(cell.bottom(), viewport.bottom());
}

TEST_F(GridWindow, ControlArrowsRunAcrossHiddenRowsInsideABlock) {
  presetSetting(QStringLiteral("hasOpenedTarnell"), true);
  launch();
  // A1:A10 filled with rows 4 and 5 hidden, then A14 after a gap.
  GridView* grid = openGridWith([] {
    Workbook book = newWorkbook();
    Sheet& sheet = book.sheets.front();
    for (std::int64_t row = 0; row < 10; ++row) {
      Cell cell;
      cell.input = std::to_string(row + 1);
      sheet.setCell(row, 0, cell);
    }
    Cell after;
    after.input = "after";
    sheet.setCell(13, 0, after);
    // Row indices count from zero: 3 and 4 are rows 4 and 5.
    sheet.hiddenRows = std::vector<std::int64_t>{3, 4};
    return book;
  });
  ASSERT_NE(grid, nullptr);
  QTest::keyClick(grid, Qt::Key_Down, Qt::ControlModifier);
  // The hidden rows do not end the block: the run goes on past A3 to A10, the last filled cell
  // before the gap.
  EXPECT_EQ(grid->selection.head, (Address{9, 0}));
  QTest::keyClick(grid, Qt::Key_Down, Qt::ControlModifier);
  // From the edge of a block the next run crosses the empty cells and stops at the next filled
  // one, A14. The two upward runs below retrace the same stops.
  EXPECT_EQ(grid->selection.head, (Address{13, 0}));
  QTest::keyClick(grid, Qt::Key_Up, Qt::ControlModifier);
  EXPECT_EQ(grid->selection.head, (Address{9, 0}));
  QTest::keyClick(grid, Qt::Key_Up, Qt::ControlModifier);
  EXPECT_EQ(grid->selection.head, (Address{0, 0}));
}

// Control+Home selects A1 and shows the top of the sheet: under frozen rows or columns, which
// show A1 wherever the rest is scrolled, the rest goes back to its first row and column too
// (to the right edge of a right-to-left sheet).
TEST_F(GridWindow, ControlHomeShowsTheStartOfTheSheetBesideFrozenPanes) {
  // `from` is the cell to scroll to before the key is pressed. It lies far off along at least one
  // direction that is not frozen, so there is a scrolled position to come back from.
  const struct {
    const char* name;
    std::int64_t frozenRows, frozenColumns;
    bool rightToLeft;
    Address from;
  } cases[] = {
      {"a frozen header row", 1, 0, false, {6'423, 2}},
      {"a frozen first column", 0, 1, false, {3, 40}},
      {"two frozen rows and a column", 2, 1, false, {6'423, 40}},
      {"right to left, a frozen header row and column", 1, 1, true, {6'423, 40}},
  };
  presetSetting(QStringLiteral("hasOpenedTarnell"), true);
  launch();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GridView* grid = openGridWith([&c] {
      Workbook book = newWorkbook();
      Sheet& sheet = book.sheets.front();
      sheet.frozenRowCount = c.frozenRows;
      sheet.frozenFirstRow = c.frozenRows == 1;
      sheet.frozenColumnCount = c.frozenColumns;
      if (c.rightToLeft) sheet.rightToLeft = true;
      // Numbers down column A to row index 7,500 make the sheet reach beyond the furthest starting
      // row, 6,423.
      for (std::int64_t row = 0; row < 8'000; row += 500) {
        Cell cell;
        cell.input = std::to_string(row);
        sheet.setCell(row, 0, cell);
      }
      return book;
    });
    ASSERT_NE(grid, nullptr);
    grid->moveActiveCell(c.from.row, c.from.col, false, true);
    const GridRect away = grid->viewportRect();
    QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(grid->selection, (Selection{Address{0, 0}, Address{0, 0}}));
    const GridRect viewport = grid->viewportRect();
    // Makes sure the key really scrolled the view; otherwise the position checks below could pass
    // on a sheet that had never left its start.
    EXPECT_TRUE(viewport.x != away.x || viewport.y != away.y);
    // The first cell beside the frozen panes shows right under them and beside them.
    const GridGeometry& geometry = grid->geometry();
    // Since indices count from zero, the number of frozen rows is also the index of the first row
    // that scrolls: with two frozen, index 2 is row 3. The same holds for columns.
    const GridRect first = geometry.cellRect(c.frozenRows, c.frozenColumns, viewport);
    ASSERT_FALSE(first.isZero());
    EXPECT_DOUBLE_EQ(first.y, viewport.y + GridGeometry::kHeaderHeight + geometry.frozenRowsHeight());
    const double leading = GridGeometry::kHeaderWidth + geometry.frozenColumnsWidth();
    // In a right-to-left sheet the row numbers and the frozen columns stand at the right, so the
    // leading width is measured back from the viewport's right edge.
    if (c.rightToLeft) EXPECT_DOUBLE_EQ(first.right(), viewport.right() - leading);
    else EXPECT_DOUBLE_EQ(first.x, viewport.x + leading);
  }
}

}  // namespace
}  // namespace tarnell
