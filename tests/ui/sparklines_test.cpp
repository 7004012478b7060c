// Sparklines on screen: drawn in their cells by the grid's paint (sampled pixels), and the
// Sparklines dialog through the real window, creating and removing a group as undo steps.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include "grid/ui/GridView.h"
#include "model/Uuid.h"
#include "open_workbook_window.h"
#include "sparkline-commands/SparklineCommands.h"
#include "sparklines/SparklineDatasetCache.h"
#include "sparklines/SparklineModel.h"
#include "window_wait.h"

namespace tarnell {
namespace {

namespace sp = sparklines;

// Rows 1 to 12 hold four numbers each in A:D, the row number times 1, 2, 3, 4 (so row 3 of
// column B is 6); row 13 has a blank between two numbers.
Workbook sparklineWindowBook() {
  Workbook book = newWorkbook();
  for (std::int64_t r = 0; r < 12; ++r)
    for (std::int64_t c = 0; c < 4; ++c) {
      Cell cell;
      cell.input = std::to_string((r + 1) * (c + 1) * (c % 2 == 0 ? 1 : -1) + 50);
      book.sheets[0].setCell(r, c, std::move(cell));
    }
  for (const auto& [c, text] : {std::pair{0, "4"}, std::pair{2, "9"}}) {
    Cell cell;
    cell.input = text;
    book.sheets[0].setCell(12, c, std::move(cell));
  }
  return book;
}

class SparklinePicture : public ::testing::Test {
 protected:
  void SetUp() override { book = sparklineWindowBook(); }
  GridView makeView() {
    GridView::Source source;
    source.sheet = [this] { return &book.sheets[0]; };
    source.renderGeneration = [this] { return generation; };
    source.book = [this] { return &book; };
    source.sheetValue = [this](const std::string&, Address at) {
      return literalInputValue(book.sheets[0].cellAt(at.row, at.col).input);
    };
    return GridView(nullptr, std::move(source));
  }
  void addGroup(sp::SparklineGroup group) {
    std::vector<sp::SparklineGroup> groups = sp::sheetSparklineGroups(book.sheets[0]);
    groups.push_back(std::move(group));
    sp::storeSparklineGroups(book.sheets[0], groups);
    ++generation;
  }
  static sp::SparklineGroup group(const char* type, const char* location, const char* formula) {
    sp::SparklineGroup made = sp::newSparklineGroup();
    made.type = type;
    made.lines.push_back(sp::CellSparkline{newUUIDText(), location, formula});
    return made;
  }
  QImage paint(GridView& view) {
    QImage image(900, 500, QImage::Format_ARGB32);
    QPainter painter(&image);
    view.paintGrid(painter, GridRect{0, 0, 900, 500});
    return image;
  }
  static QColor at(const QImage& image, double x, double y) {
    return image.pixelColor(static_cast<int>(x), static_cast<int>(y));
  }
  static bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 && std::abs(a.blue() - b.blue()) < 40;
  }

  Workbook book;
  std::uint64_t generation = 1;
};

TEST_F(SparklinePicture, ColumnsLinesAndTheHighMarkerArePaintedInTheirCells) {
  // E1: columns over A1:D1 (51, 49, 53, 46); the highest (C1) in the high colour.
  sp::SparklineGroup columns = group("column", "E1", "A1:D1");
  columns.high = true;
  columns.colors["colorHigh"] = "#FF0000";
  addGroup(columns);
  // E2: a line over A13:C13 with a gap in the middle; its high point (9, C13) is marked.
  sp::SparklineGroup line = group("line", "E2", "A13:D13");
  line.high = true;
  line.weight = 2;
  line.colors["colorHigh"] = "#0000FF";
  addGroup(line);

  GridView view = makeView();
  const QImage image = paint(view);
  const GridRect viewport{0, 0, 900, 500};
  const GridRect e1 = view.geometry().cellRect(0, 4, viewport);
  const GridRect e2 = view.geometry().cellRect(1, 4, viewport);
  const double plotWidth = e1.width - 6;
  const auto barCentre = [&](int i) { return e1.x + 3 + (i + 0.5) / 4 * plotWidth; };
  // The tallest bar reaches the top of the plot; its colour is the high colour.
  EXPECT_TRUE(near(at(image, barCentre(2), e1.y + 4), QColor(255, 0, 0))) << at(image, barCentre(2), e1.y + 4).name().toStdString();
  EXPECT_TRUE(near(at(image, barCentre(0), e1.y + e1.height - 5), QColor(0x17, 0x6B, 0x57)));
  // Between the bars the background stays.
  EXPECT_EQ(at(image, (barCentre(0) + barCentre(1)) / 2, e1.y + e1.height - 5), QColor(255, 255, 255));
  // The line's high point (the last of three positions, at the right edge of the plot, at
  // its top) carries the high colour; the gap leaves the middle of the cell empty.
  const QColor high = at(image, e2.x + 3 + plotWidth * 2.0 / 3.0, e2.y + 3);
  EXPECT_TRUE(near(high, QColor(0, 0, 255))) << high.name().toStdString();
  EXPECT_EQ(at(image, e2.x + 3 + plotWidth / 3.0, e2.y + e2.height / 2), QColor(255, 255, 255));
  EXPECT_EQ(view.sparklines().builtDatasets(), 2u);

  // A second paint of the same generation builds nothing again.
  paint(view);
  EXPECT_EQ(view.sparklines().builtDatasets(), 2u);
}

TEST_F(SparklinePicture, AGroupThatCannotBeDrawnLeavesTheCellAndKeepsItsSentence) {
  sp::SparklineGroup dated = group("line", "F1", "A1:D1");
  dated.dates = "A13:D13";  // a blank among the dates
  addGroup(dated);
  GridView view = makeView();
  const QImage image = paint(view);
  const GridRect f1 = view.geometry().cellRect(0, 5, GridRect{0, 0, 900, 500});
  EXPECT_EQ(at(image, f1.x + f1.width / 2, f1.y + f1.height / 2), QColor(255, 255, 255));
  EXPECT_EQ(view.sparklines().failure(Address{0, 5}),
            std::optional<std::string>("Sparkline date-axis cells need matching finite numeric dates."));
}

// Twenty-five line groups in B1:F5, each of one sparkline of 12,000 points, together far more
// than the dataset cache may hold: the even ones rise over H1:H12000, the odd ones fall over
// I1:I12000. Each cell still draws its own group's line, and the cache stays in its bounds.
TEST_F(SparklinePicture, ManyLargeGroupsStayWithinTheCacheBoundsAndPaintTheirOwnLines) {
  for (std::int64_t r = 0; r < 12'000; ++r)
    for (const auto& [c, value] : {std::pair{7, r}, std::pair{8, 11'999 - r}}) {
      Cell cell;
      cell.input = std::to_string(value);
      book.sheets[0].setCell(r, c, std::move(cell));
    }
  std::vector<sp::SparklineGroup> groups;
  for (int g = 0; g < 25; ++g) {
    const std::string location = std::string(1, static_cast<char>('B' + g % 5)) + std::to_string(g / 5 + 1);
    sp::SparklineGroup made = group("line", location.c_str(), g % 2 == 0 ? "H1:H12000" : "I1:I12000");
    made.weight = 2;
    groups.push_back(std::move(made));
  }
  sp::storeSparklineGroups(book.sheets[0], groups);
  ++generation;
  GridView view = makeView();
  const GridRect viewport{0, 0, 900, 500};
  const auto checkLines = [&](const QImage& image) {
    for (int g = 0; g < 25; ++g) {
      SCOPED_TRACE(g);
      const GridRect cell = view.geometry().cellRect(g / 5, 1 + g % 5, viewport);
      const double left = cell.x + 3, top = cell.y + 3, width = cell.width - 6, height = cell.height - 6;
      // A quarter of the way across, a rising line is three quarters down, a falling one a
      // quarter down.
      const double rising = top + height * 0.75, falling = top + height * 0.25;
      const double x = left + width * 0.25;
      const QColor series(0x17, 0x6B, 0x57), paper(255, 255, 255);
      EXPECT_TRUE(near(at(image, x, g % 2 == 0 ? rising : falling), series));
      EXPECT_TRUE(near(at(image, x, g % 2 == 0 ? falling : rising), paper));
    }
  };
  const QImage first = paint(view);
  checkLines(first);
  const sp::SparklineDatasetCache& cache = view.sparklines().datasets();
  EXPECT_LE(cache.cost(), sp::kSparklineDatasetCostLimit);
  EXPECT_LE(cache.count(), sp::kSparklineDatasetCountLimit);
  EXPECT_EQ(cache.count(), 13u);  // 288,256 each
  EXPECT_EQ(view.sparklines().builtDatasets(), 25u);
  // The groups let go are read again and draw the same picture.
  const QImage second = paint(view);
  EXPECT_GT(view.sparklines().builtDatasets(), 25u);
  EXPECT_LE(cache.cost(), sp::kSparklineDatasetCostLimit);
  EXPECT_EQ(second, first);
}

QPushButton* sparklineDialogButton(QWidget* dialog, const QString& text) {
  for (QPushButton* button : dialog->findChildren<QPushButton*>())
    if (button->text() == text) return button;
  return nullptr;
}

QLineEdit* sparklineDialogField(QWidget* dialog, const QString& name) {
  for (QLineEdit* field : dialog->findChildren<QLineEdit*>())
    if (field->accessibleName() == name) return field;
  return nullptr;
}

class SparklineDialogWindow : public OpenWorkbookWindow {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(openWindowWith(sparklineWindowBook));
  }
  void answerNextDialog(std::function<void(QWidget*)> act) {
    answered = false;
    QTimer::singleShot(0, [this, act = std::move(act)] {
      QWidget* modal = nullptr;
      if (!QTest::qWaitFor([&] { return (modal = QApplication::activeModalWidget()) != nullptr; }, kWindowWaitMs)) return;
      act(modal);
      answered = true;
    });
  }
  std::vector<sp::SparklineGroup> groups() const { return sp::sheetSparklineGroups(document->book().sheets[0]); }
  std::size_t undoSteps() const { return document->undoManager().undoCount(); }
  bool answered = false;
};

TEST_F(SparklineDialogWindow, CreatesTwelveSparklinesAndRemovesTheGroupEachAsOneUndoStep) {
  ASSERT_TRUE(window->answers(kEditSparklinesCommand));
  window->setSelection(Selection{Address{0, 0}, Address{11, 3}});
  const std::size_t before = undoSteps();
  answerNextDialog([](QWidget* dialog) {
    QLineEdit* source = sparklineDialogField(dialog, QStringLiteral("Source range"));
    QLineEdit* destination = sparklineDialogField(dialog, QStringLiteral("First destination"));
    ASSERT_NE(source, nullptr);
    ASSERT_NE(destination, nullptr);
    EXPECT_EQ(source->text(), QStringLiteral("A1:D12"));
    EXPECT_EQ(destination->text(), QStringLiteral("E1"));
    for (QComboBox* box : dialog->findChildren<QComboBox*>())
      if (box->accessibleName() == QStringLiteral("Chart type")) box->setCurrentText(QStringLiteral("Column"));
    QTest::mouseClick(sparklineDialogButton(dialog, QStringLiteral("Apply")), Qt::LeftButton);
  });
  window->perform(kEditSparklinesCommand);
  ASSERT_TRUE(answered);
  EXPECT_TRUE(alerts.empty()) << (alerts.empty() ? "" : alerts.front());
  ASSERT_EQ(groups().size(), 1u);
  const sp::SparklineGroup created = groups()[0];
  EXPECT_EQ(created.type, "column");
  ASSERT_EQ(created.lines.size(), 12u);
  EXPECT_EQ(created.lines[11].location, "E12");
  EXPECT_EQ(created.lines[11].formula, "'" + document->book().sheets[0].name + "'!A12:D12");
  EXPECT_EQ(undoSteps(), before + 1);
  EXPECT_EQ(document->undoManager().undoActionName(), kCreateSparklinesAction);
  // Once painted, a window of sparklines has nothing left to do: no paint follows on its own.
  window->grid->repaint();
  QTest::qWait(50);
  const std::uint64_t painted = window->grid->paintCount();
  QTest::qWait(400);
  EXPECT_EQ(window->grid->paintCount(), painted);
  EXPECT_EQ(window->grid->sparklines().builtDatasets(), 1u);

  // On a cell of the group the dialog edits it: its sources are shown as a count, and Remove
  // Group removes it.
  window->setSelection(Selection{Address{4, 4}, Address{4, 4}});
  answerNextDialog([](QWidget* dialog) {
    QLineEdit* source = sparklineDialogField(dialog, QStringLiteral("Source range"));
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->text(), QStringLiteral("12 source ranges"));
    EXPECT_FALSE(source->isEnabled());
    EXPECT_FALSE(sparklineDialogField(dialog, QStringLiteral("First destination"))->isEnabled());
    QTest::mouseClick(sparklineDialogButton(dialog, QStringLiteral("Remove Group")), Qt::LeftButton);
  });
  window->perform(kEditSparklinesCommand);
  ASSERT_TRUE(answered);
  EXPECT_TRUE(groups().empty());
  EXPECT_FALSE(document->book().sheets[0].sparklines.has_value());
  EXPECT_EQ(undoSteps(), before + 2);
  EXPECT_EQ(document->undoManager().undoActionName(), kRemoveSparklinesAction);

  document->undoManager().undo();
  ASSERT_EQ(groups().size(), 1u);
  EXPECT_EQ(groups()[0].lines.size(), 12u);
  document->undoManager().undo();
  EXPECT_TRUE(groups().empty());

  // A cancelled dialog changes nothing; a bad width is refused with its sentence.
  window->setSelection(Selection{Address{0, 0}, Address{0, 3}});
  answerNextDialog([](QWidget* dialog) { QTest::mouseClick(sparklineDialogButton(dialog, QStringLiteral("Cancel")), Qt::LeftButton); });
  window->perform(kEditSparklinesCommand);
  ASSERT_TRUE(answered);
  EXPECT_TRUE(groups().empty());
  answerNextDialog([](QWidget* dialog) {
    QLineEdit* width = sparklineDialogField(dialog, QStringLiteral("Line width (points)"));
    ASSERT_NE(width, nullptr);
    width->setText(QStringLiteral("wide"));
    QTest::mouseClick(sparklineDialogButton(dialog, QStringLiteral("Apply")), Qt::LeftButton);
  });
  window->perform(kEditSparklinesCommand);
  ASSERT_TRUE(answered);
  EXPECT_TRUE(groups().empty());
  ASSERT_FALSE(alerts.empty());
  EXPECT_EQ(alerts.back(), "Use finite numbers for sparkline bounds and line width.");
}

}  // namespace
}  // namespace tarnell
