// Pictures on the real grid, offscreen: painted from their previews (sampled pixels), the
// topmost selected by a click, moved and resized by dragging as one undo step, preserved ones
// selected but never moved, deleted with the Delete key, pinned by frozen panes, mirrored on
// right-to-left sheets; and Insert Image through the file picker.
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>

#include "charts/DrawingModel.h"
#include "grid/ui/DrawingLayer.h"
#include "grid/ui/GridView.h"
#include "grid/ui/WorkbookScrollView.h"
#include "model/Sheet.h"
#include "model/Workbook.h"
#include "open_workbook_window.h"
#include "shell/ui/AppDelegate.h"

namespace tarnell {
namespace {

std::vector<std::uint8_t> drawingTestPNG(int width, int height, QColor color) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

PreservedRecord drawingTestPicture(std::string id, std::int64_t row, std::int64_t col, double width, double height,
                                   QColor color, std::optional<std::string> unsupported = std::nullopt) {
  charts::WorkbookImage image;
  image.id = std::move(id);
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
DrawingTestOptions drawingTestOptions;

Workbook drawingTestBook() {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets.front();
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
    drawingTestOptions = options;
    ASSERT_NO_FATAL_FAILURE(openWindowWith(drawingTestBook));
    grid = window->grid;
    grid->reloadGeometry();
    grid->repaint();
  }
  // The widget point of a grid point.
  QPoint at(double x, double y) const {
    const GridRect viewport = grid->viewportRect();
    return QPoint(static_cast<int>(x - viewport.x), static_cast<int>(y - viewport.y));
  }
  GridRect rectOf(const std::string& id) const {
    for (const charts::DrawingItem& item : grid->drawings().items())
      if (item.id == id) return grid->drawings().anchorRect(item.anchor);
    return {};
  }
  QPoint centreOf(const std::string& id) const {
    const GridRect rect = rectOf(id);
    return at(rect.x + rect.width / 2, rect.y + rect.height / 2);
  }
  void dragFrom(QPoint from, QPoint to) {
    QTest::mousePress(grid, Qt::LeftButton, Qt::NoModifier, from);
    QMouseEvent move(QEvent::MouseMove, to, grid->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid, &move);
    QTest::mouseRelease(grid, Qt::LeftButton, Qt::NoModifier, to);
  }
  charts::WorkbookImage stored(const std::string& id) const {
    for (const PreservedRecord& record : *document->book().sheets.front().images)
      if (charts::imageFromRecord(record, false)->id == id) return *charts::imageFromRecord(record);
    return {};
  }
  // Paints until every preview is rendered; the grid's own pixels after that.
  QImage settledGrid() {
    for (int i = 0; i < 50; ++i) {
      grid->repaint();
      QCoreApplication::processEvents();
      if (grid->drawings().pendingRenders() == 0) break;
      QTest::qWait(20);
    }
    grid->repaint();
    return grid->grab().toImage();
  }

  GridView* grid = nullptr;
};

TEST_F(Drawings, PreviewsPaintAndTheTopmostIsSelected) {
  ASSERT_NO_FATAL_FAILURE(open());
  const QImage shown = settledGrid();
  const QPoint red = centreOf("red");
  const QPoint redOnly = at(rectOf("red").x + 10, rectOf("red").y + 10);
  EXPECT_EQ(QColor(shown.pixel(redOnly)), QColor(Qt::red));
  EXPECT_EQ(QColor(shown.pixel(centreOf("blue"))), QColor(Qt::blue));
  // The preserved picture shows its sentence on a white placeholder.
  const GridRect kept = rectOf("kept");
  EXPECT_EQ(QColor(shown.pixel(at(kept.x + 3, kept.y + 3))), QColor(Qt::white));
  // Where red and blue overlap, blue (later) lies above and takes the click.
  const GridRect blue = rectOf("blue");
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
  dragFrom(at(red.x + 10, red.y + 10), at(red.x + 10 + 136, red.y + 10 + 29));
  const charts::WorkbookImage moved = stored("red");
  EXPECT_EQ(moved.anchor.start, (Address{2, 2}));
  EXPECT_DOUBLE_EQ(moved.anchor.width, 200);
  EXPECT_EQ(moved.data, before.data);
  EXPECT_EQ(document->undoManager().undoActionName(), "Position Object");
  ASSERT_TRUE(document->undo());
  EXPECT_EQ(stored("red").anchor, before.anchor);

  // Resizing from the lower-right corner stops at 40 by 30.
  const GridRect placed = rectOf("top");
  dragFrom(at(placed.right() - 3, placed.bottom() - 3), at(placed.x + 5, placed.y + 2));
  EXPECT_DOUBLE_EQ(stored("top").anchor.width, 40);
  EXPECT_DOUBLE_EQ(stored("top").anchor.height, 30);

  // A preserved picture is selected but does not move; Delete removes it.
  const charts::WorkbookImage kept = stored("kept");
  dragFrom(centreOf("kept"), centreOf("kept") + QPoint(100, 100));
  EXPECT_EQ(grid->drawings().selectedID(), std::optional<std::string>("kept"));
  EXPECT_EQ(stored("kept").anchor, kept.anchor);
  QTest::keyClick(grid, Qt::Key_Delete);
  EXPECT_EQ(document->book().sheets.front().images->size(), 3u);
  EXPECT_EQ(document->undoManager().undoActionName(), "Delete Object");
  // A click without a drag commits nothing.
  const std::string last = document->undoManager().undoActionName();
  QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier, centreOf("blue"));
  EXPECT_EQ(document->undoManager().undoActionName(), last);
  EXPECT_TRUE(alerts.empty()) << alerts.front();
}

TEST_F(Drawings, FrozenRowsPinAndRightToLeftMirrors) {
  ASSERT_NO_FATAL_FAILURE(open({false, 3}));
  const GridRect red = rectOf("red");
  // Scrolled down, a picture anchored in the frozen rows stays where it was on screen.
  window->scrollView->scrollToOrigin(ScrollPoint{0, 2'000});
  QCoreApplication::processEvents();
  const GridRect viewport = grid->viewportRect();
  ASSERT_GT(viewport.y, 1'000);
  const GridRect pinned = grid->drawings().pinnedRect(1, red, viewport);
  EXPECT_DOUBLE_EQ(pinned.y - viewport.y, red.y);
  const QImage shown = settledGrid();
  EXPECT_EQ(QColor(shown.pixel(at(pinned.x + 10, pinned.y + 10))), QColor(Qt::red));
}

TEST_F(Drawings, RightToLeftSheetsMirrorTheirDrawings) {
  ASSERT_NO_FATAL_FAILURE(open({true, 0}));
  const GridRect red = rectOf("red");
  const double mirrored = grid->geometry().width() - (red.x + red.width);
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
  EXPECT_NEAR(rectOf("red").x, red.x - 20, 1e-9);
  EXPECT_NE(after, before);
}

TEST_F(Drawings, InsertImageThroughThePicker) {
  ASSERT_NO_FATAL_FAILURE(open());
  AppDelegate::current()->filePickerExecutable = QStringLiteral(TARNELL_FILE_PICKER_PATH);
  QTemporaryDir folder;
  const std::filesystem::path file = std::filesystem::path(folder.path().toStdString()) / "wide.png";
  const std::vector<std::uint8_t> png = drawingTestPNG(1'200, 300, Qt::darkGreen);
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  grid->moveActiveCell(3, 2, false, false);
  qputenv("TARNELL_FILE_PICKER_SCRIPT", QByteArray("choose:") + QByteArray::fromStdString(file.string()));
  window->perform("insertImage:");
  qunsetenv("TARNELL_FILE_PICKER_SCRIPT");
  ASSERT_TRUE(alerts.empty()) << alerts.front();
  ASSERT_EQ(document->book().sheets.front().images->size(), 5u);
  const charts::WorkbookImage inserted = *charts::imageFromRecord(document->book().sheets.front().images->back());
  EXPECT_EQ(inserted.anchor.start, (Address{3, 2}));
  EXPECT_DOUBLE_EQ(inserted.anchor.width, 600);
  EXPECT_DOUBLE_EQ(inserted.anchor.height, 150);
  EXPECT_EQ(inserted.fileExtension, "png");
  EXPECT_EQ(inserted.name, "wide.png");
  EXPECT_EQ(inserted.data, png);
  EXPECT_EQ(document->undoManager().undoActionName(), "Insert Image");
  EXPECT_EQ(grid->drawings().selectedID(), std::optional<std::string>(inserted.id));
}

}  // namespace
}  // namespace tarnell
