// Pictures on the real grid, offscreen: painted from their previews (sampled pixels), the
// topmost selected by a click, moved and resized by dragging as one undo step, preserved ones
// selected but never moved, deleted with the Delete key, pinned by frozen panes, mirrored on
// right-to-left sheets; and Insert Image through the file picker. Charts of real files: each one
// drawn or showing the sentence that says why, never left waiting; a chart sheet's chart drawn
// over the whole view, read-only, its parts saved as they were.
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <map>

#include "charts/ChartValidation.h"
#include "charts/DrawingModel.h"
#include "package-reader/ExcelImport.h"
#include "package-reader/WorkbookPart.h"
#include "package/ExcelArchive.h"
#include "grid/ui/DrawingLayer.h"
#include "grid/ui/GridView.h"
#include "grid/ui/WorkbookScrollView.h"
#include "model/Sheet.h"
#include "model/Workbook.h"
#include "model/WorkbookJSON.h"
#include "corpus_copy.h"
#include "open_file_window.h"
#include "open_workbook_window.h"
#include "settled_drawings.h"
#include "shell/ui/AppDelegate.h"
#include "../support/heavy_test.h"
#include "window_wait.h"

namespace tarnell {
namespace {

// Encodes a picture of one flat colour in memory. PNG loses nothing, so a pixel sampled later from
// the screen can be compared exactly with the colour given here.
std::vector<std::uint8_t> drawingTestPNG(int width, int height, QColor color) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// The encoded picture is 40 by 20 pixels whatever size the anchor asks for, so red at 200 by 100
// is stretched five times; a flat colour looks the same at any size. Passing a sentence in
// unsupported makes the picture a preserved one.
PreservedRecord drawingTestPicture(std::string id, std::int64_t row, std::int64_t col, double width, double height,
                                   QColor color, std::optional<std::string> unsupported = std::nullopt) {
  charts::WorkbookImage image;
  image.id = std::move(id);
  // Copied from image.id because the parameter id has already been moved from.
  image.name = image.id;
  image.data = drawingTestPNG(40, 20, color);
  image.fileExtension = "png";
  image.anchor.start = Address{row, col};
  image.anchor.width = width;
  image.anchor.height = height;
  image.unsupported = std::move(unsupported);
  return charts::imageRecord(image);
}

struct DrawingTestOptions {
  bool rightToLeft = false;
  std::int64_t frozenRows = 0;
};
// drawingTestBook is handed over as a function without arguments, so the wishes of a test reach it
// through this variable.
DrawingTestOptions drawingTestOptions;

Workbook drawingTestBook() {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets.front();
  // The order of this list is the stacking order: blue follows red and lies above it where they
  // overlap.
  sheet.images = std::vector<PreservedRecord>{
      drawingTestPicture("red", 1, 1, 200, 100, Qt::red), drawingTestPicture("blue", 2, 2, 200, 100, Qt::blue),
      drawingTestPicture("kept", 10, 1, 100, 60, Qt::green, "Cropped source pictures are preserved; positioning is read-only."),
      drawingTestPicture("top", 0, 4, 80, 20, Qt::yellow)};
  if (drawingTestOptions.rightToLeft) sheet.rightToLeft = true;
  if (drawingTestOptions.frozenRows) sheet.frozenRowCount = drawingTestOptions.frozenRows;
  return book;
}

class Drawings : public OpenWorkbookWindow {
 protected:
  void open(DrawingTestOptions options = {}) {
    // Must be set before the window opens, because drawingTestBook reads it while building the
    // workbook. Setting it on each open also clears what an earlier test asked for.
    drawingTestOptions = options;
    // A fatal failure inside a helper returns from that helper alone; the macro passes it on, here
    // and in the tests that call open().
    ASSERT_NO_FATAL_FAILURE(openWindowWith(drawingTestBook));
    grid = window->grid;
    grid->reloadGeometry();
    grid->repaint();
  }
  // The widget point of a grid point.
  QPoint at(double x, double y) const {
    // Subtracts the scroll origin and drops the fraction: with the viewport at y 2000, grid y
    // 2010.6 becomes widget y 10.
    const GridRect viewport = grid->viewportRect();
    return QPoint(static_cast<int>(x - viewport.x), static_cast<int>(y - viewport.y));
  }
  // Gives the place the anchor describes, before any pinning by frozen panes or mirroring; tests
  // of those pass the result through pinnedRect. An unknown id gives a default rectangle, not a
  // failure.
  GridRect rectOf(const std::string& id) const {
    for (const charts::DrawingItem& item : grid->drawings().items())
      if (item.id == id) return grid->drawings().anchorRect(item.anchor);
    return {};
  }
  // Neither rectOf nor at() pins or mirrors, so this point is right for left-to-right sheets
  // without frozen panes in play.
  QPoint centreOf(const std::string& id) const {
    const GridRect rect = rectOf(id);
    return at(rect.x + rect.width / 2, rect.y + rect.height / 2);
  }
  // Press, one single move and release, all delivered before the function returns, so the caller
  // can read the stored result straight away.
  void dragFrom(QPoint from, QPoint to) {
    QTest::mousePress(grid, Qt::LeftButton, Qt::NoModifier, from);
    // A move changes no button, hence NoButton as the cause, while LeftButton is given as held
    // down; without it the move would not count as a drag.
    QMouseEvent move(QEvent::MouseMove, to, grid->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid, &move);
    QTest::mouseRelease(grid, Qt::LeftButton, Qt::NoModifier, to);
  }
  // Reads the picture from the document's model, not from the layer that paints it, so it shows
  // what was really committed. The result is a copy and stays as it was through later edits and
  // undo.
  charts::WorkbookImage stored(const std::string& id) const {
    for (const PreservedRecord& record : *document->book().sheets.front().images)
      if (charts::imageFromRecord(record, false)->id == id) return *charts::imageFromRecord(record);
    return {};
  }
  // Paints until every preview is rendered, however long a busy machine takes; the grid's own
  // pixels after that.
  QImage settledGrid() {
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          // Painting comes before the count, so a zero left from before the first paint cannot end
          // the wait early.
          grid->repaint();
          QCoreApplication::processEvents();
          return grid->drawings().pendingRenders() == 0;
        },
        kWindowWaitMs));
    // The last preview may have arrived in processEvents, after that round's paint, so the grid is
    // painted once more before it is grabbed.
    grid->repaint();
    return grid->grab().toImage();
  }

  // Borrowed from the window and set by open(); null until then.
  GridView* grid = nullptr;
};

TEST_F(Drawings, PreviewsPaintAndTheTopmostIsSelected) {
  ASSERT_NO_FATAL_FAILURE(open());
  const QImage shown = settledGrid();
  const QPoint red = centreOf("red");
  // Ten pixels inside red's upper-left corner is clear of blue, which starts one row and one
  // column further on. Red's centre may lie under blue, so it is not used for sampling.
  const QPoint redOnly = at(rectOf("red").x + 10, rectOf("red").y + 10);
  EXPECT_EQ(QColor(shown.pixel(redOnly)), QColor(Qt::red));
  EXPECT_EQ(QColor(shown.pixel(centreOf("blue"))), QColor(Qt::blue));
  // The preserved picture shows its sentence on a white placeholder.
  const GridRect kept = rectOf("kept");
  // The stored picture of "kept" is green, so white here proves the placeholder was painted in its
  // place. Three pixels in from the corner keeps the sample away from the sentence.
  EXPECT_EQ(QColor(shown.pixel(at(kept.x + 3, kept.y + 3))), QColor(Qt::white));
  // Where red and blue overlap, blue (later) lies above and takes the click.
  const GridRect blue = rectOf("blue");
  // Blue's upper-left corner falls within red's 200 by 100, so this point belongs to both pictures
  // and the click has to choose.
  QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier, at(blue.x + 5, blue.y + 5));
  EXPECT_EQ(grid->drawings().selectedID(), std::optional<std::string>("blue"));
  QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier, red);
  // A click outside every drawing goes back to the cells.
  QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier, at(rectOf("red").x + 5, rectOf("red").y + 5));
  EXPECT_EQ(grid->drawings().selectedID(), std::optional<std::string>("red"));
  QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier, at(900, 600));
  EXPECT_FALSE(grid->drawings().selectedID());
}

TEST_F(Drawings, DragsMoveAndResizeAsOneUndoStep) {
  ASSERT_NO_FATAL_FAILURE(open());
  const charts::WorkbookImage before = stored("red");
  const GridRect red = rectOf("red");
  // Grabs red where blue does not cover it and moves it 136 right and 29 down, enough to carry its
  // corner from cell 1, 1 into cell 2, 2.
  dragFrom(at(red.x + 10, red.y + 10), at(red.x + 10 + 136, red.y + 10 + 29));
  const charts::WorkbookImage moved = stored("red");
  EXPECT_EQ(moved.anchor.start, (Address{2, 2}));
  // A move must leave the size and the picture's own bytes alone.
  EXPECT_DOUBLE_EQ(moved.anchor.width, 200);
  EXPECT_EQ(moved.data, before.data);
  EXPECT_EQ(document->undoManager().undoActionName(), "Position Object");
  // One undo has to bring back the whole starting anchor; if the drag had committed more than one
  // step, a single undo would not reach it.
  ASSERT_TRUE(document->undo());
  EXPECT_EQ(stored("red").anchor, before.anchor);

  // Resizing from the lower-right corner stops at 40 by 30.
  const GridRect placed = rectOf("top");
  // Three pixels inside the corner catches the resize handle. The pointer travels 72 left and 15
  // up, which would leave 8 by 5 of the 80 by 20 picture, so both limits apply and the height even
  // grows from 20 to 30.
  dragFrom(at(placed.right() - 3, placed.bottom() - 3), at(placed.x + 5, placed.y + 2));
  EXPECT_DOUBLE_EQ(stored("top").anchor.width, 40);
  EXPECT_DOUBLE_EQ(stored("top").anchor.height, 30);

  // A preserved picture is selected but does not move; Delete removes it.
  const charts::WorkbookImage kept = stored("kept");
  dragFrom(centreOf("kept"), centreOf("kept") + QPoint(100, 100));
  EXPECT_EQ(grid->drawings().selectedID(), std::optional<std::string>("kept"));
  EXPECT_EQ(stored("kept").anchor, kept.anchor);
  QTest::keyClick(grid, Qt::Key_Delete);
  // Three of the four pictures of drawingTestBook remain.
  EXPECT_EQ(document->book().sheets.front().images->size(), 3u);
  EXPECT_EQ(document->undoManager().undoActionName(), "Delete Object");
  // A click without a drag commits nothing.
  const std::string last = document->undoManager().undoActionName();
  QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier, centreOf("blue"));
  EXPECT_EQ(document->undoManager().undoActionName(), last);
  EXPECT_TRUE(alerts.empty()) << alerts.front();
}

TEST_F(Drawings, FrozenRowsPinAndRightToLeftMirrors) {
  // Three frozen rows, left to right. Red is anchored in row 1 and so lies in the frozen band.
  ASSERT_NO_FATAL_FAILURE(open({false, 3}));
  const GridRect red = rectOf("red");
  // Scrolled down, a picture anchored in the frozen rows stays where it was on screen.
  window->scrollView->scrollToOrigin(ScrollPoint{0, 2'000});
  QCoreApplication::processEvents();
  const GridRect viewport = grid->viewportRect();
  // Without a real scroll the next check would pass for a picture that is not pinned at all.
  ASSERT_GT(viewport.y, 1'000);
  // Index 1 is the region of the frozen rows here; the right-to-left test, which has no frozen
  // panes, uses 0.
  const GridRect pinned = grid->drawings().pinnedRect(1, red, viewport);
  // The pinned rectangle is still in grid coordinates and moves along with the viewport: scrolled
  // to 2000, a picture at y 40 is placed at 2040, which is 40 on screen again.
  EXPECT_DOUBLE_EQ(pinned.y - viewport.y, red.y);
  const QImage shown = settledGrid();
  EXPECT_EQ(QColor(shown.pixel(at(pinned.x + 10, pinned.y + 10))), QColor(Qt::red));
}

TEST_F(Drawings, RightToLeftSheetsMirrorTheirDrawings) {
  ASSERT_NO_FATAL_FAILURE(open({true, 0}));
  const GridRect red = rectOf("red");
  // The distance from the right edge becomes the distance from the left: on a grid 10,000 wide, a
  // picture at x 100 and 200 wide lands at 9,700.
  const double mirrored = grid->geometry().width() - (red.x + red.width);
  // Leaves 300 pixels to the left of the picture, so that the points of the drag below are inside
  // the view.
  window->scrollView->scrollToOrigin(ScrollPoint{mirrored - 300, 0});
  QCoreApplication::processEvents();
  const GridRect viewport = grid->viewportRect();
  const GridRect placed = grid->drawings().pinnedRect(0, red, viewport);
  EXPECT_DOUBLE_EQ(placed.x, mirrored);
  // Dragging right moves the anchor left.
  const DrawingAnchor before = stored("red").anchor;
  dragFrom(at(placed.x + 10, placed.y + 10), at(placed.x + 10 + 20, placed.y + 10));
  const DrawingAnchor after = stored("red").anchor;
  EXPECT_EQ(grid->drawings().selectedID(), std::optional<std::string>("red"))
      << placed.x << " " << viewport.x << " " << viewport.width << " " << grid->geometry().width();
  // rectOf is not mirrored, so 20 pixels to the right on screen show as 20 less in x.
  EXPECT_NEAR(rectOf("red").x, red.x - 20, 1e-9);
  EXPECT_NE(after, before);
}

TEST_F(Drawings, InsertImageThroughThePicker) {
  ASSERT_NO_FATAL_FAILURE(open());
  AppDelegate::current()->filePickerExecutable = QStringLiteral(TARNELL_FILE_PICKER_PATH);
  QTemporaryDir folder;
  const std::filesystem::path file = std::filesystem::path(folder.path().toStdString()) / "wide.png";
  const std::vector<std::uint8_t> png = drawingTestPNG(1'200, 300, Qt::darkGreen);
  // The stream is a temporary and closes at the end of this statement, so the file is complete
  // before the picker hands it over.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  // The active cell decides where the inserted picture is anchored.
  grid->moveActiveCell(3, 2, false, false);
  // Has to be set before the command starts the picker; it is removed right afterwards so that
  // later tests in this process are not answered by this script.
  qputenv("TARNELL_FILE_PICKER_SCRIPT", QByteArray("choose:") + QByteArray::fromStdString(file.string()));
  window->perform("insertImage:");
  qunsetenv("TARNELL_FILE_PICKER_SCRIPT");
  ASSERT_TRUE(alerts.empty()) << alerts.front();
  ASSERT_EQ(document->book().sheets.front().images->size(), 5u);
  const charts::WorkbookImage inserted = *charts::imageFromRecord(document->book().sheets.front().images->back());
  EXPECT_EQ(inserted.anchor.start, (Address{3, 2}));
  // The 1200 by 300 picture is placed at half size, keeping its four to one shape.
  EXPECT_DOUBLE_EQ(inserted.anchor.width, 600);
  EXPECT_DOUBLE_EQ(inserted.anchor.height, 150);
  EXPECT_EQ(inserted.fileExtension, "png");
  EXPECT_EQ(inserted.name, "wide.png");
  // The size limit touches the anchor alone; the file's bytes are stored unscaled.
  EXPECT_EQ(inserted.data, png);
  EXPECT_EQ(document->undoManager().undoActionName(), "Insert Image");
  EXPECT_EQ(grid->drawings().selectedID(), std::optional<std::string>(inserted.id));
}

// Real files opened in the window, as a person opens them.
class DrawingsOfAFile : public OpenFileWindow {
 protected:
  static std::filesystem::path corpus() { return std::filesystem::path(TARNELL_CORPUS_DIR); }
  // Shows the sheet and paints until no preview is under way, however long a busy machine takes.
  static void settle(SheetWindowController& window, const std::string& sheetID) {
    window.showSheet(sheetID);
    window.grid->reloadGeometry();
    EXPECT_TRUE(paintUntilDrawingsSettle(*window.grid));
  }
  // Writes the altered workbook into the test's own folder, leaving the corpus file as it is. An
  // empty path means the copy could not be made.
  std::filesystem::path changedCopy(const std::string& source, const std::string& name,
                                    const CorpusPartChanges& changes) {
    return changedCorpusCopy(corpus() / source, folder_.path(), name, changes);
  }
  std::string officeReading(const std::filesystem::path& file) { return libreOfficeFlatReading(file, folder_.path()); }
};

// Pairs each readable chart with the id of its sheet, in sheet order. Records that do not read as
// a chart are left out, so callers check that the list is not empty or has the expected length.
std::vector<std::pair<std::string, charts::WorkbookChart>> drawingFileCharts(const Workbook& book) {
  std::vector<std::pair<std::string, charts::WorkbookChart>> found;
  for (const Sheet& sheet : book.sheets)
    if (sheet.charts)
      for (const PreservedRecord& record : *sheet.charts)
        if (Outcome<charts::WorkbookChart> chart = charts::chartFromRecord(record)) found.emplace_back(sheet.id, *chart);
  return found;
}

// Every chart either shows its picture or its one sentence once the previews have settled: one
// whose values cannot be read as a series, one whose titles name no cells (they show the text
// the file showed), and every chart of the real files that have them.
TARNELL_HEAVY_TEST_F(DrawingsOfAFile, AChartIsDrawnOrShowsWhyNeverLeftPreparing) {
  if (!std::filesystem::exists(corpus() / "WithTwoCharts.xlsx")) GTEST_SKIP() << "The shared corpus is absent";
  // A title reference whose formula, "standard", names no cell, with the text held in its cache;
  // the percent sign marks where titled() puts that text.
  const std::string unreadableTitle =
      "<c:strRef><c:f>standard</c:f><c:strCache><c:ptCount val=\"1\"/><c:pt idx=\"0\"><c:v>%</c:v></c:pt>"
      "</c:strCache></c:strRef>";
  const auto titled = [&](const std::string& text) {
    std::string xml = unreadableTitle;
    xml.replace(xml.find('%'), 1, text);
    return xml;
  };
  // The first chart gains a title, and its literal series name becomes a reference of the same
  // kind. The second chart's values widen from column E to columns D and E, which cannot be read
  // as one series.
  const std::filesystem::path changed = changedCopy(
      "WithTwoCharts.xlsx", "changed.xlsx",
      {{"xl/charts/chart1.xml",
        {{"<c:chart>", "<c:chart><c:title><c:tx>" + titled("Yearly profile") + "</c:tx><c:overlay val=\"0\"/></c:title>"},
         {"<c:tx><c:v>2nd Column</c:v></c:tx>", "<c:tx>" + titled("2nd Column") + "</c:tx>"}}},
       {"xl/charts/chart2.xml", {{"<c:f>Sheet1!$E$1:$E$6</c:f>", "<c:f>Sheet1!$D$1:$E$6</c:f>"}}}});
  ASSERT_FALSE(changed.empty());
  // The two empty values differ in meaning: no sentence demands that the chart be drawn, while no
  // title means the title is not checked.
  struct Expected {
    std::string part;
    std::optional<std::string> sentence;  // none: drawn
    std::optional<std::string> title;
  };
  std::map<std::string, std::vector<Expected>> files = {
      {changed.string(),
       {{"xl/charts/chart1.xml", std::nullopt, std::string("Yearly profile")},
        {"xl/charts/chart2.xml", std::string(charts::chart_messages::kSeriesRange), std::nullopt}}}};
  // These files have no expectations of their own, so their charts are held to the general
  // promise: a picture or a sentence.
  for (const char* name : {"60509.xlsx", "64450.xlsx", "45540_classic_Header.xlsx", "chartTitle_noTitle.xlsx",
                           "SimpleScatterChart.xlsx", "WithChartSheet.xlsx"})
    files[(corpus() / name).string()] = {};

  for (const auto& [file, expected] : files) {
    SCOPED_TRACE(file);
    std::shared_ptr<TarnellDocument> document = openFile(file);
    ASSERT_TRUE(document);
    SheetWindowController* window = windowOf(*document);
    const auto charts = drawingFileCharts(document->book());
    // With no charts the loop below would check nothing and still pass.
    ASSERT_FALSE(charts.empty());
    for (const auto& [sheetID, chart] : charts) {
      const std::string part = chart.origin && chart.origin->partPath ? *chart.origin->partPath : "?";
      SCOPED_TRACE(part);
      settle(*window, sheetID);
      const std::optional<charts::DrawingBitmap> shown = window->grid->drawings().shownPreview(chart.id);
      // An empty optional means the preview is not finished; a finished one carries either a
      // sentence or a picture with its summary.
      ASSERT_TRUE(shown) << "still preparing";
      if (shown->message) {
        EXPECT_FALSE(shown->message->empty());
      } else {
        EXPECT_FALSE(shown->image.isNull());
        EXPECT_FALSE(shown->summary.empty());
      }
      for (const Expected& each : expected) {
        if (each.part != part) continue;
        // Compares the optionals themselves, so a chart expected to be drawn fails if it shows any
        // sentence.
        EXPECT_EQ(shown->message, each.sentence);
        if (each.title) {
          EXPECT_EQ(chart.title, *each.title);
        }
      }
    }
    EXPECT_TRUE(alerts.empty()) << alerts.front();
    quit();
  }
}

// The chart of a chart sheet is drawn over the whole view; the sheet stays read-only (moving,
// deleting or editing its chart is refused with the sheet's reason); an edit elsewhere saves
// the chart sheet's parts as they were, and LibreOffice still reads its chart.
TARNELL_HEAVY_TEST_F(DrawingsOfAFile, AChartSheetShowsItsChartOverTheViewAndKeepsItsParts) {
  const std::filesystem::path source = corpus() / "chart_sheet.xlsx";
  if (!std::filesystem::exists(source)) GTEST_SKIP() << "The shared corpus is absent";
  const std::filesystem::path file = path("chart sheet.xlsx");
  // The test saves over this copy; the source stays untouched for the comparison of parts at the
  // end.
  std::filesystem::copy_file(source, file);
  std::shared_ptr<TarnellDocument> document = openFile(file);
  ASSERT_TRUE(document);
  SheetWindowController* window = windowOf(*document);
  const Workbook& book = document->book();
  // Index 2 is the chart sheet and index 3 the worksheet edited later, so the count is checked
  // before either is used.
  ASSERT_EQ(book.sheets.size(), 4u);
  const Sheet& chartSheet = book.sheets[2];
  ASSERT_EQ(chartSheet.readOnlyReason, std::optional<std::string>(kReadOnlySheetReason));
  const auto charts = drawingFileCharts(book);
  ASSERT_EQ(charts.size(), 1u);
  ASSERT_EQ(charts[0].first, chartSheet.id);
  // Taken by value, since its id and anchor are needed while commands run against the document.
  const charts::WorkbookChart chart = charts[0].second;
  EXPECT_FALSE(chart.unsupported) << *chart.unsupported;

  settle(*window, chartSheet.id);
  GridView* grid = window->grid;
  EXPECT_TRUE(grid->drawings().fillsView());
  const std::optional<charts::DrawingBitmap> shown = grid->drawings().shownPreview(chart.id);
  ASSERT_TRUE(shown);
  ASSERT_FALSE(shown->message) << *shown->message;
  ASSERT_FALSE(shown->image.isNull());
  // The picture covers the area under the headers, and is what the grid shows there.
  const GridRect viewport = grid->viewportRect();
  const std::vector<GridRegion> regions = grid->geometry().visibleRegions(viewport);
  const GridRect body = regions[0].rect;
  // Preview pixels per grid unit, taken from the width: a 1600 pixel preview over a body 800 wide
  // gives 2, and its height divided by 2 must then match the body within 2.
  const double scale = shown->image.width() / body.width;
  EXPECT_NEAR(shown->image.height() / scale, body.height, 2);
  const QImage grabbed = grid->grab().toImage();
  int same = 0, compared = 0;
  // Fifteen points at the same fractions of the body and of the preview, so the two images can
  // differ in resolution.
  for (double fx : {0.2, 0.35, 0.5, 0.65, 0.8})
    for (double fy : {0.3, 0.5, 0.7}) {
      const QPoint at(static_cast<int>(body.x - viewport.x + fx * body.width),
                      static_cast<int>(body.y - viewport.y + fy * body.height));
      // The grabbed image is in device pixels, so the widget point is scaled up by the pixel
      // ratio.
      const QColor painted = grabbed.pixelColor(at * grabbed.devicePixelRatio());
      const QColor drawn = shown->image.pixelColor(static_cast<int>(fx * shown->image.width()),
                                                   static_cast<int>(fy * shown->image.height()));
      ++compared;
      // The differences of the three channels are added, and up to 30 in total passes as the same
      // colour.
      if (std::abs(painted.red() - drawn.red()) + std::abs(painted.green() - drawn.green()) +
              std::abs(painted.blue() - drawn.blue()) <= 30)
        ++same;
    }
  // Thirteen of the fifteen are enough, which allows for points that fall on an edge or a line of
  // the chart.
  EXPECT_GE(same, compared - 2) << "the grid does not show the chart over its view";

  // Read-only: the object commands answer with the sheet's reason and change nothing.
  const std::size_t steps = document->undoManager().undoCount();
  DrawingAnchor moved = chart.anchor;
  // The absolute placement is dropped so that the request is an ordinary anchor at a cell with its
  // own size.
  moved.absolute.reset();
  moved.start = Address{3, 3};
  moved.width = 200;
  moved.height = 100;
  window->perform("positionObject:", nlohmann::json{{"object", chart.id}, {"anchor", *toJSONValue(moved)}});
  window->perform("deleteSelectedObject:", nlohmann::json{{"object", chart.id}});
  // The double click selects the chart, which is allowed, and then asks to edit it, which is not;
  // that makes the third alert after the move and the delete.
  QTest::mouseDClick(grid, Qt::LeftButton, Qt::NoModifier,
                     QPoint(static_cast<int>(body.x - viewport.x + body.width / 2),
                            static_cast<int>(body.y - viewport.y + body.height / 2)));
  EXPECT_EQ(grid->drawings().selectedID(), std::optional<std::string>(chart.id));
  ASSERT_EQ(alerts.size(), 3u);
  for (const std::string& alert : alerts) EXPECT_EQ(alert, kReadOnlySheetReason);
  // An unchanged count shows that the refused commands left no undo step behind.
  EXPECT_EQ(document->undoManager().undoCount(), steps);
  EXPECT_EQ(drawingFileCharts(document->book()).size(), 1u);

  // An edit on a worksheet the chart does not read, saved: the chart sheet's parts are as read.
  Workbook edited = document->book();
  Cell typed;
  typed.input = "7";
  edited.sheets[3].setCell(4, 4, typed);
  ASSERT_TRUE(document->commitWorkbookEdit(edited, "Typing"));
  QTest::keyClick(window->window(), Qt::Key_S, Qt::ControlModifier);
  // Both conditions are needed: savingCount is also 0 before a save begins, and isEdited turning
  // false shows that the edit was saved.
  ASSERT_TRUE(QTest::qWaitFor([&] { return document->savingCount == 0 && !document->isEdited(); }, kWindowWaitMs))
      << (document->lastSaveError ? *document->lastSaveError : "");
  // Collects the chart sheet, drawing and chart parts by name, so their order in the package does
  // not matter. A package that cannot be opened gives an empty map.
  const auto partsOf = [](const std::filesystem::path& package) {
    Outcome<ExcelArchive> archive = ExcelArchive::open(package.string());
    std::map<std::string, std::string> parts;
    if (!archive) return parts;
    for (const std::string& name : archive->names())
      if (name.starts_with("xl/chartsheets/") || name.starts_with("xl/drawings/") || name.starts_with("xl/charts/"))
        if (Outcome<SharedBytes> bytes = archive->partData(name); bytes && *bytes)
          parts[name] = std::string((*bytes)->begin(), (*bytes)->end());
    return parts;
  };
  const auto before = partsOf(source);
  // Rules out two empty maps passing as equal in the next check.
  EXPECT_EQ(before.size(), 5u);
  EXPECT_EQ(partsOf(file), before);
  // Reads the saved file afresh: the chart sheet must still be read-only and the typed 7 must be
  // in its cell.
  ImportOutcome reread = importExcelWorkbook(file.string());
  ASSERT_TRUE(reread) << reread.error().error.message;
  EXPECT_TRUE(reread->sheets[2].readOnlyReason);
  EXPECT_EQ(reread->sheets[3].cells.find(Address{4, 4})->input, "7");
  ASSERT_EQ(drawingFileCharts(*reread).size(), 1u);

  // Comes last because it may skip the test; by then the checks that need no LibreOffice have run.
  const std::string flat = officeReading(file);
  if (flat.empty()) GTEST_SKIP() << "LibreOffice is not installed or did not convert the file.";
  EXPECT_NE(flat.find("chart:class="), std::string::npos) << "LibreOffice finds no chart in the saved file";
}

}  // namespace
}  // namespace tarnell
