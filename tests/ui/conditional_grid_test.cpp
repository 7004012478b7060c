// Conditional formatting of real workbooks on the window's grid: files are opened as the
// program opens them, calculated, and the statistics job runs; the presentations the grid paints
// and the pixels of the real paint path then show the rules' fills, bars, scales and icons.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <vector>
#include <filesystem>
#include <string>

#include "conditional/ui/ConditionalGridSource.h"
#include "document/DirectOpen.h"
#include "editing/ui/CellTextEditor.h"
#include "grid/ui/GridView.h"
#include "platform/Alerts.h"
#include "shell/ui/SheetWindowController.h"
#include "window_test_support.h"
#include "../support/corpus_folder.h"
#include "../support/heavy_test.h"
#include "window_wait.h"

namespace tarnell {
namespace {

class ConditionalGrid : public WindowTest {
 protected:
  SheetWindowController* open(const std::string& name) {
    launch();
    Outcome<std::shared_ptr<TarnellDocument>> opened =
        openWorkbookFileDirectly((std::filesystem::path(TARNELL_CORPUS_DIR) / name).string());
    if (!opened) return nullptr;
    SheetWindowController* window = windowOf(**opened);
    if (!window || !shownCalculation(*window)) return nullptr;
    return window;
  }

  static ConditionalGridSource* sourceOf(SheetWindowController& window) {
    for (QObject* child : window.grid->children())
      if (auto* source = dynamic_cast<ConditionalGridSource*>(child)) return source;
    return nullptr;
  }

  // Paints once (which schedules the statistics of the shown generation) and waits for them.
  static bool statisticsArrived(SheetWindowController& window) {
    ConditionalGridSource* source = sourceOf(window);
    if (!source) return false;
    window.grid->repaint();
    return QTest::qWaitFor([&] { return !source->refresh().statistics().empty(); }, kWindowWaitMs);
  }

  static CellPresentation presentationOf(SheetWindowController& window, std::int64_t row, std::int64_t col) {
    GridView& grid = *window.grid;
    const GridRect viewport = grid.viewportRect();
    const GridRect rect = grid.geometry().cellRect(row, col, viewport);
    return grid.presentationAt(*window.currentSheet(), row, col, rect.width, rect.height);
  }

  static double numberAt(SheetWindowController& window, std::int64_t row, std::int64_t col) {
    const Sheet& sheet = *window.currentSheet();
    const Value value = window.grid->cellValue(row, col, sheet.cellAt(row, col));
    const auto* number = std::get_if<Value::Number>(&value.kind);
    return number ? number->value : std::nan("");
  }
};

TEST_F(ConditionalGrid, NewStyleRulesShowFillsBarsScalesAndIcons) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  SheetWindowController* window = open("NewStyleConditionalFormattings.xlsx");
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(statisticsArrived(*window));

  // C2:C17 greater than 0 is filled green; H2:H17 carries arrows, the greatest value the last.
  // E2:E17's bar links to a second copy in the sheet's extension list, whose lengths (0 % to
  // 100 % of the cell) are the ones drawn, as other programs draw them.
  int filled = 0;
  int unfilled = 0;
  double least = 1e300, most = -1e300;
  std::int64_t leastRow = 0, mostRow = 0;
  double leastBar = 1e300, mostBar = -1e300;
  std::int64_t leastBarRow = 0, mostBarRow = 0;
  for (std::int64_t row = 1; row <= 16; ++row) {
    const double e = numberAt(*window, row, 4);
    if (!std::isnan(e)) {
      EXPECT_TRUE(presentationOf(*window, row, 4).look.bar) << row;
      if (e < leastBar) leastBar = e, leastBarRow = row;
      if (e > mostBar) mostBar = e, mostBarRow = row;
    }
    const double c = numberAt(*window, row, 2);
    ASSERT_FALSE(std::isnan(c)) << row;
    const CellPresentation cell = presentationOf(*window, row, 2);
    if (c > 0) {
      EXPECT_EQ(cell.look.style.fill, "#C6EFCE") << row;
      ++filled;
    } else {
      EXPECT_NE(cell.look.style.fill, "#C6EFCE") << row;
      ++unfilled;
    }
    const double f = numberAt(*window, row, 5);
    if (f < least) least = f, leastRow = row;
    if (f > most) most = f, mostRow = row;
    EXPECT_TRUE(presentationOf(*window, row, 7).look.icon.has_value()) << row;
  }
  EXPECT_GT(filled, 0);
  EXPECT_GT(unfilled, 0);
  ASSERT_TRUE(presentationOf(*window, mostRow, 7).look.icon && presentationOf(*window, leastRow, 7).look.icon);
  EXPECT_EQ(presentationOf(*window, mostRow, 7).look.icon->index, 2);
  EXPECT_EQ(presentationOf(*window, leastRow, 7).look.icon->index, 0);
  ASSERT_LT(leastBar, mostBar);
  ASSERT_TRUE(presentationOf(*window, leastBarRow, 4).look.bar && presentationOf(*window, mostBarRow, 4).look.bar);
  EXPECT_NEAR(presentationOf(*window, leastBarRow, 4).look.bar->end, 0, 1e-9);
  EXPECT_NEAR(presentationOf(*window, mostBarRow, 4).look.bar->end, 1, 1e-9);
  EXPECT_EQ(presentationOf(*window, mostBarRow, 4).look.bar->color, "#63C384");

  // F2:F17 is a red-yellow-green scale: the least value red, the greatest green, on screen too.
  EXPECT_EQ(presentationOf(*window, leastRow, 5).look.style.fill, "#F8696B");
  EXPECT_EQ(presentationOf(*window, mostRow, 5).look.style.fill, "#63BE7B");
  GridView& grid = *window->grid;
  const GridRect viewport = grid.viewportRect();
  QImage image(static_cast<int>(viewport.width), static_cast<int>(viewport.height), QImage::Format_ARGB32);
  {
    QPainter painter(&image);
    painter.translate(-viewport.x, -viewport.y);
    grid.paintGrid(painter, viewport);
  }
  const auto cornerPixel = [&](std::int64_t row, std::int64_t col) {
    const GridRect rect = grid.geometry().cellRect(row, col, viewport);
    return image.pixelColor(static_cast<int>(rect.x - viewport.x) + 3, static_cast<int>(rect.y - viewport.y) + 3);
  };
  EXPECT_EQ(cornerPixel(leastRow, 5).name().toStdString(), "#f8696b");
  EXPECT_EQ(cornerPixel(mostRow, 5).name().toStdString(), "#63be7b");
  EXPECT_EQ(cornerPixel(1, 2).name().toStdString(), numberAt(*window, 1, 2) > 0 ? "#c6efce" : "#ffffff");
}

// B2:B4 (620, 250, 130) carry a bar from 0 up to the defined name TotalMonthlyIncome (1000)
// with their numbers hidden; the rule links to a second copy in the sheet's extension list, as
// a recent producer writes every bar, and that copy's lengths (0 % to 100 %) are drawn. The
// threshold formula is evaluated, and 620 of 1000 is a bar over 62 % of the cell, without the
// number, as LibreOffice shows it.
TEST_F(ConditionalGrid, ADataBarUpToADefinedNameDrawsItsBarWithoutTheNumber) {
  launch();
  Outcome<std::shared_ptr<TarnellDocument>> opened = openWorkbookFileDirectly(
      (std::filesystem::path(TARNELL_FIXTURES_DIR) / "databar-named-threshold.xlsx").string());
  ASSERT_TRUE(opened) << opened.error().message;
  SheetWindowController* window = windowOf(**opened);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(shownCalculation(*window));
  ASSERT_TRUE(statisticsArrived(*window));
  const std::vector<std::pair<std::int64_t, double>> bars = {{1, 620}, {2, 250}, {3, 130}};
  for (const auto& [row, amount] : bars) {
    EXPECT_EQ(numberAt(*window, row, 1), amount) << row;
    const CellPresentation cell = presentationOf(*window, row, 1);
    ASSERT_TRUE(cell.look.bar) << row;
    EXPECT_NEAR(cell.look.bar->end, amount / 1000, 1e-9) << row;
    EXPECT_EQ(cell.look.bar->color, "#638EC6") << row;
    EXPECT_FALSE(cell.look.text) << row;
  }
  EXPECT_FALSE(presentationOf(*window, 4, 1).look.bar);  // the income itself is outside the rule
  EXPECT_TRUE(presentationOf(*window, 4, 1).look.text);
}

// An edit reaches the formatting once its calculation lands: F2 (=$A2 under a red-yellow-green
// scale) turns green when A2 becomes the greatest value.
TEST_F(ConditionalGrid, AnEditUpdatesTheFormattingOnceItsCalculationLands) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  SheetWindowController* window = open("NewStyleConditionalFormattings.xlsx");
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(statisticsArrived(*window));
  ASSERT_NE(presentationOf(*window, 1, 5).look.style.fill, "#63BE7B");
  GridView& grid = *window->grid;
  grid.setFocus();
  window->setSelection(Selection{{1, 0}, {1, 0}});
  QTest::keyClicks(&grid, QStringLiteral("1"));  // the first key opens the editor
  ASSERT_NE(grid.editor(), nullptr);
  QTest::keyClicks(grid.editor(), QStringLiteral("00000"));
  QTest::keyClick(grid.editor(), Qt::Key_Return);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        grid.repaint();
        return presentationOf(*window, 1, 5).look.style.fill == "#63BE7B";
      },
      kWindowWaitMs))
      << window->currentSheet()->cellAt(1, 0).input << " " << numberAt(*window, 1, 5) << " "
      << presentationOf(*window, 1, 5).look.style.fill << " " << sourceOf(*window)->refresh().statistics().size() << " "
      << sourceOf(*window)->refresh().warning().value_or("-");
}

TARNELL_HEAVY_TEST_F(ConditionalGrid, SampleSheetsShowBarsAndTopRanks) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  SheetWindowController* window = open("ConditionalFormattingSamples.xlsx");
  ASSERT_NE(window, nullptr);
  const auto show = [&](const std::string& name) {
    for (const Sheet& sheet : window->sheetDocument.book().sheets)
      if (sheet.name == name) window->showSheet(sheet.id);
    return window->currentSheet() && window->currentSheet()->name == name;
  };

  // Mountains: D3:D24 bars run from 10 % at the least value to 90 % at the greatest; G3:G24
  // hides its values behind the bars.
  ASSERT_TRUE(show("Mountains"));
  ASSERT_TRUE(statisticsArrived(*window));
  double least = 1e300, most = -1e300;
  std::int64_t leastRow = 0, mostRow = 0;
  for (std::int64_t row = 2; row <= 23; ++row) {
    const double d = numberAt(*window, row, 3);
    if (std::isnan(d)) continue;
    if (d < least) least = d, leastRow = row;
    if (d > most) most = d, mostRow = row;
    const CellPresentation cell = presentationOf(*window, row, 3);
    ASSERT_TRUE(cell.look.bar) << row;
    EXPECT_EQ(cell.look.bar->color, "#63C384");
    const CellPresentation hidden = presentationOf(*window, row, 6);
    if (!std::isnan(numberAt(*window, row, 6))) {
      EXPECT_TRUE(hidden.look.bar) << row;
      EXPECT_FALSE(hidden.look.text) << row;
    }
  }
  ASSERT_LT(least, most);
  EXPECT_NEAR(presentationOf(*window, leastRow, 3).look.bar->end, 0.1, 1e-9);
  EXPECT_NEAR(presentationOf(*window, mostRow, 3).look.bar->end, 0.9, 1e-9);

  // Book tour: the top 20 % of C4:C25 are marked (the count rounded down), ties included.
  ASSERT_TRUE(show("Book tour"));
  ASSERT_TRUE(statisticsArrived(*window));
  std::vector<double> numbers;
  for (std::int64_t row = 3; row <= 24; ++row)
    if (const double c = numberAt(*window, row, 2); !std::isnan(c)) numbers.push_back(c);
  ASSERT_FALSE(numbers.empty());
  std::sort(numbers.begin(), numbers.end());
  const std::size_t n = std::max<std::size_t>(1, numbers.size() * 20 / 100);
  const double threshold = numbers[numbers.size() - n];
  int marked = 0;
  for (std::int64_t row = 3; row <= 24; ++row) {
    const double c = numberAt(*window, row, 2);
    if (std::isnan(c)) continue;
    const bool styled = presentationOf(*window, row, 2).look.style != window->currentSheet()->cellAt(row, 2).style();
    EXPECT_EQ(styled, c >= threshold) << row << " " << c;
    marked += styled ? 1 : 0;
  }
  EXPECT_GE(marked, static_cast<int>(n));
}

TEST_F(ConditionalGrid, ExpressionRulesMatchThroughTheEngine) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  SheetWindowController* window = open("55406_Conditional_formatting_sample.xlsx");
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(statisticsArrived(*window));
  // ISEVEN(ROW()) holds in row 2 only: A2 takes its rule's style, A1 none.
  const CellPresentation a1 = presentationOf(*window, 0, 0);
  const CellPresentation a2 = presentationOf(*window, 1, 0);
  EXPECT_NE(a2.look.style, a1.look.style);
  ConditionalGridSource* source = sourceOf(*window);
  ASSERT_NE(source, nullptr);
  EXPECT_FALSE(source->refresh().warning().has_value());
}

// Typing into validated cells of a real workbook goes through the editor and the commit; the
// rules read from the file refuse what they forbid with their sentence and leave the cell.
TEST_F(ConditionalGrid, TypingIntoValidatedCellsIsCheckedByTheFilesRules) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  SheetWindowController* window = open("DataValidationEvaluations.xlsx");
  ASSERT_NE(window, nullptr);
  std::vector<std::string> alerts;
  const AlertPresenter previous = setAlertPresenter([&](const std::string& message) { alerts.push_back(message); });
  GridView& grid = *window->grid;
  grid.setFocus();
  const auto typeInto = [&](std::int64_t row, std::int64_t col, const QString& text) {
    window->setSelection(Selection{{row, col}, {row, col}});
    QWidget* target = grid.editor() ? static_cast<QWidget*>(grid.editor()) : &grid;
    QTest::keyClicks(target, text.left(1));
    if (grid.editor() && text.size() > 1) QTest::keyClicks(grid.editor(), text.mid(1));
    QTest::keyClick(grid.editor() ? static_cast<QWidget*>(grid.editor()) : &grid, Qt::Key_Return);
    if (grid.editor()) QTest::keyClick(grid.editor(), Qt::Key_Escape);
  };
  const auto input = [&](std::int64_t row, std::int64_t col) { return window->currentSheet()->cellAt(row, col).input; };

  const std::string before = input(4, 1);
  typeInto(4, 1, QStringLiteral("0"));  // B5: a whole number greater than 0
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts.back(), "The value in B5 does not meet this cell\u2019s validation rule.");
  EXPECT_EQ(input(4, 1), before);
  typeInto(4, 1, QStringLiteral("7"));
  EXPECT_EQ(alerts.size(), 1u);
  EXPECT_EQ(input(4, 1), "7");
  typeInto(16, 1, QStringLiteral("1"));  // B17: a date rule is kept and never refuses
  EXPECT_EQ(alerts.size(), 1u);
  EXPECT_EQ(input(16, 1), "1");
  setAlertPresenter(previous);
}

}  // namespace
}  // namespace tarnell
