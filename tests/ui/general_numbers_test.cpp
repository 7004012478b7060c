// Numbers in the General format as people read them: a difference of two amounts shows
// rounded as other spreadsheets show it, not with the binary noise of its last digits, while the
// stored value keeps every digit; a chart's value axis in General labels its ticks as the cells
// show numbers; saved, LibreOffice reads the values as calculated.
#include <gtest/gtest.h>

#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "calculation/FormulaEngine.h"
#include "charts/ChartCreation.h"
#include "charts/ChartModel.h"
#include "charts/ChartPreviewData.h"
#include "charts/ui/ChartPreviewRenderer.h"
#include "common/number_text.h"
#include "corpus_copy.h"
#include "grid/ui/DrawingLayer.h"
#include "grid/ui/GridView.h"
#include "../support/input_cell.h"
#include "open_workbook_window.h"
#include "save_through_window.h"
#include "settled_drawings.h"
#include "shell/ui/SheetWindowController.h"
#include "../support/heavy_test.h"
#include "window_wait.h"

namespace tarnell {
namespace {

using charts::ChartKind;
using charts::WorkbookChart;

struct GeneralDifference {
  const char* paid;
  const char* billed;
  const char* formula;
  double value;       // what the formula calculates
  const char* shown;  // what the cell shows
};

const std::vector<GeneralDifference>& generalDifferences() {
  static const std::vector<GeneralDifference> rows{
      {"1579155.55", "1589019.74", "=B2-C2", 1579155.55 - 1589019.74, "-9864.19"},
      {"2694867.47", "2727485.42", "=B3-C3", 2694867.47 - 2727485.42, "-32617.95"},
      {"404646.88", "0.000000001", "=C4-B4", 0.000000001 - 404646.88, "-404646.88"},
  };
  return rows;
}

// "Data": amounts paid (B) and billed (C) and their differences (D); regions (F) and totals (G).
// "Charts": a column chart of the totals, its value axis from 0 to 4,000,000 in steps of a
// million, in General.
Workbook generalNumbersBook() {
  Workbook book = newWorkbook();
  Sheet& data = book.sheets[0];
  data.id = "data";
  data.name = "Data";
  const auto put = [&](std::int64_t row, std::int64_t col, const std::string& input) {
    data.setCell(row, col, inputCell(input));
  };
  put(0, 1, "Paid");
  put(0, 2, "Billed");
  put(0, 3, "Difference");
  const std::vector<GeneralDifference>& rows = generalDifferences();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto row = static_cast<std::int64_t>(i) + 1;
    put(row, 1, rows[i].paid);
    put(row, 2, rows[i].billed);
    put(row, 3, rows[i].formula);
  }
  put(0, 5, "Region");
  put(0, 6, "Total");
  put(1, 5, "North");
  put(1, 6, "3836667");
  put(2, 5, "South");
  put(2, 6, "1250000");
  // Wide enough for every digit of a difference: the cells are not shortened to fit.
  data.widths.edit()["3"] = 240;
  Outcome<WorkbookChart> chart = charts::newChartFromRange(data, {0, 5, 2, 6}, ChartKind::bar);
  Sheet shown = defaultSheet();
  shown.id = "charts";
  shown.name = "Charts";
  book.sheets.push_back(shown);
  if (!chart) return book;
  charts::ChartAxisOptions axis;
  axis.minimum = 0;
  axis.maximum = 4'000'000;
  axis.majorUnit = 1'000'000;
  chart->valueAxis = axis;
  chart->anchor.start = Address{0, 0};
  if (Outcome<Workbook> stored = charts::storeChart(*chart, "charts", book)) book = std::move(*stored);
  return book;
}

using GeneralNumbers = OpenWorkbookWindow;

TARNELL_HEAVY_TEST_F(GeneralNumbers, DifferencesAndChartTicksShowAsPeopleReadThemAndKeepTheirValues) {
  ASSERT_NO_FATAL_FAILURE(openWindowWith(generalNumbersBook));
  ASSERT_EQ(document->book().sheets.size(), 2u);
  ASSERT_TRUE(document->book().sheets[1].charts) << "the chart was not stored";

  // The painted texts of the difference cells, in a column wide enough for fifteen digits.
  window->showSheet("data");
  GridView* grid = window->grid;
  grid->reloadGeometry();
  grid->repaint();
  const auto shownText = [&](std::int64_t row, std::int64_t col) {
    const GridRect rect = grid->geometry().cellRect(row, col, grid->viewportRect());
    const CellPresentation presentation = grid->presentationAt(document->book().sheets[0], row, col, rect.width, rect.height);
    return presentation.text ? presentation.text->text().toStdString() : std::string();
  };
  const std::vector<GeneralDifference>& rows = generalDifferences();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto row = static_cast<std::int64_t>(i) + 1;
    EXPECT_EQ(shownText(row, 3), rows[i].shown) << rows[i].formula;
    // The value itself keeps every digit.
    const Value value = window->displayedValue(row, 3, document->book().sheets[0].cellAt(row, 3));
    EXPECT_EQ(value, Value::number(rows[i].value)) << rows[i].formula;
  }
  EXPECT_EQ(shownText(1, 6), "3836667");

  // The chart's ticks read as the cells show numbers: the window's picture is the chart drawn
  // with its value axis under the code "0", which writes 1,000,000 as a General cell does, and
  // not the one under "0.0".
  const Workbook book = document->book();
  const Sheet& chartSheet = book.sheets[1];
  ASSERT_EQ(chartSheet.charts->size(), 1u);
  Outcome<WorkbookChart> chart = charts::chartFromRecord(chartSheet.charts->front());
  ASSERT_TRUE(chart) << chart.error().message;
  window->showSheet("charts");
  grid->scrollToCell(chart->anchor.start.row, chart->anchor.start.col);
  grid->reloadGeometry();
  ASSERT_TRUE(paintUntilDrawingsSettle(*grid));
  const std::optional<charts::DrawingBitmap> shown = grid->drawings().shownPreview(chart->id);
  ASSERT_TRUE(shown);
  ASSERT_FALSE(shown->message) << *shown->message;
  FormulaEngine engine([book] { return book; });
  engine.calculateNow();
  Outcome<charts::ChartPreviewData> data = charts::chartPreviewSeries(*chart, chartSheet, book, engine);
  ASSERT_TRUE(data) << data.error().message;
  const auto drawnUnder = [&](const char* code) {
    WorkbookChart coded = *chart;
    charts::ChartAxisOptions axis = coded.valueAxis.value_or(charts::ChartAxisOptions{});
    axis.numberFormat = code;
    coded.valueAxis = axis;
    Outcome<charts::ChartPreviewPicture> picture = charts::renderChartPreview(coded, *data, shown->image.size());
    EXPECT_TRUE(picture);
    return picture ? picture->image : QImage();
  };
  EXPECT_TRUE(shown->image == drawnUnder("0")) << "the ticks are not labelled as the cells show numbers";
  EXPECT_FALSE(shown->image == drawnUnder("0.0"));

  // Saved and read by LibreOffice: the differences as calculated, not as shown.
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const std::filesystem::path file = std::filesystem::path(folder.path().toStdString()) / "General.xlsx";
  ASSERT_TRUE(saveThroughWindow(*window, *document, file)) << (document->lastSaveError ? *document->lastSaveError : "");
  const std::string read = libreOfficeFlatReading(file, folder.path());
  if (read.empty()) GTEST_SKIP() << "LibreOffice is not installed; its reading of the saved values is not checked.";
  std::vector<double> values;
  const QRegularExpression valueAttribute(QStringLiteral("office:value=\"([^\"]+)\""));
  for (QRegularExpressionMatchIterator it = valueAttribute.globalMatch(QString::fromStdString(read)); it.hasNext();) {
    if (const std::optional<double> number = number_text::parse_decimal(it.next().captured(1).toStdString()))
      values.push_back(*number);
  }
  for (const GeneralDifference& row : rows) {
    // LibreOffice keeps fifteen digits: its value is the calculated one to those, not the shown one.
    const double fifteen = *number_text::parse_decimal(number_text::general(row.value, 15));
    const auto near = [&](double expected) {
      for (double v : values)
        if (std::fabs(v - expected) <= std::fabs(expected) * 1e-15) return true;
      return false;
    };
    EXPECT_TRUE(near(fifteen)) << row.formula;
    EXPECT_FALSE(near(*number_text::parse_decimal(row.shown))) << row.formula;
  }
}

}  // namespace
}  // namespace tarnell
