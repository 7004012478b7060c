// Dates and times on a chart's axes are labelled as their cells show them: the line chart of
// monthly totals shows its months as dates and the scatter of times shows times on its X axis,
// in the window and in the printed PDF alike, while the value axis keeps its ticks; saved,
// LibreOffice shows the same labels.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "calculation/FormulaEngine.h"
#include "charts/ChartCreation.h"
#include "charts/ChartModel.h"
#include "charts/ChartPreviewData.h"
#include "charts/ui/ChartPreviewRenderer.h"
#include "corpus_copy.h"
#include "grid/ui/DrawingLayer.h"
#include "grid/ui/GridView.h"
#include "open_workbook_window.h"
#include "package-reader/ExcelImport.h"
#include "printing/ui/SheetPdfRenderer.h"
#include "save_through_window.h"
#include "settled_drawings.h"
#include "shell/ui/SheetWindowController.h"
#include "../support/heavy_test.h"
#include "window_wait.h"

namespace tarnell {
namespace {

using charts::ChartKind;
using charts::WorkbookChart;

// "Data": months (A2:A4, yyyy-mm-dd) with totals 0, 50 and 100 (B), times (D2:D4, h:mm) with
// calls (E). "Charts": a line chart of the totals by month and a scatter of the calls by time.
Workbook chartDateBook() {
  Workbook book = newWorkbook();
  Sheet& data = book.sheets[0];
  data.id = "data";
  data.name = "Data";
  CellStyle date;
  date.format = "date";
  date.numberCode = "yyyy-mm-dd";
  CellStyle time;
  time.format = "date";
  time.numberCode = "h:mm";
  const char* rows[][5] = {{"Month", "Total", "", "Time", "Calls"},
                           {"45658", "0", "", "0.375", "10"},
                           {"45689", "50", "", "0.5", "20"},
                           {"45717", "100", "", "0.625", "30"}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 5; ++c) {
      if (c == 2) continue;
      Cell cell;
      cell.input = rows[r][c];
      if (r > 0 && c == 0) cell.setStyle(date);
      if (r > 0 && c == 3) cell.setStyle(time);
      data.setCell(r, c, cell);
    }
  Outcome<WorkbookChart> line = charts::newChartFromRange(data, {0, 0, 3, 1}, ChartKind::line);
  Outcome<WorkbookChart> scatter = charts::newChartFromRange(data, {0, 3, 3, 4}, ChartKind::scatter);
  Sheet shown = defaultSheet();
  shown.id = "charts";
  shown.name = "Charts";
  book.sheets.push_back(shown);
  if (!line || !scatter) return book;
  line->anchor.start = Address{0, 0};
  scatter->anchor.start = Address{20, 0};
  for (const WorkbookChart* chart : {&*line, &*scatter}) {
    Outcome<Workbook> stored = charts::storeChart(*chart, "charts", book);
    if (stored) book = std::move(*stored);
  }
  return book;
}

std::vector<WorkbookChart> chartDateCharts(const Workbook& book) {
  std::vector<WorkbookChart> found;
  for (const Sheet& sheet : book.sheets)
    if (sheet.charts)
      for (const PreservedRecord& record : *sheet.charts)
        if (Outcome<WorkbookChart> chart = charts::chartFromRecord(record)) found.push_back(*chart);
  return found;
}

// The words of a PDF as poppler's pdftotext reads them; empty without the tool.
QStringList chartDatePdfWords(const QString& pdf) {
  if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) return {};
  QProcess process;
  process.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
  process.waitForFinished(-1);  // poppler's tool ends; one that hangs meets the test's own limit
  return QString::fromUtf8(process.readAllStandardOutput()).split(QRegularExpression(QStringLiteral("\\s+")),
                                                                   Qt::SkipEmptyParts);
}

class ChartDateLabels : public OpenWorkbookWindow {
 protected:
  // Shows the sheet from the cell and paints until no chart picture is under way.
  void settle(const std::string& sheetID, Address from) {
    window->showSheet(sheetID);
    window->grid->scrollToCell(from.row, from.col);
    window->grid->reloadGeometry();
    ASSERT_TRUE(paintUntilDrawingsSettle(*window->grid));
  }
};

TARNELL_HEAVY_TEST_F(ChartDateLabels, DatesAndTimesShowAsTheirCellsInTheWindowThePdfAndLibreOffice) {
  ASSERT_NO_FATAL_FAILURE(openWindowWith(chartDateBook));
  const Workbook book = document->book();
  const std::vector<WorkbookChart> stored = chartDateCharts(book);
  ASSERT_EQ(stored.size(), 2u);
  const WorkbookChart& line = stored[0];
  const WorkbookChart& scatter = stored[1];
  ASSERT_EQ(line.kind, ChartKind::line);
  ASSERT_EQ(scatter.kind, ChartKind::scatter);

  // The window's pictures, against the same charts drawn with the labels their cells show: the
  // months as the dates under them, and the scatter's X ticks under the times' own format.
  FormulaEngine engine([book] { return book; });
  engine.calculateNow();
  const Sheet& chartSheet = book.sheets[1];
  const auto shownPicture = [&](const WorkbookChart& chart) -> QImage {
    settle("charts", chart.anchor.start);
    const std::optional<charts::DrawingBitmap> shown = window->grid->drawings().shownPreview(chart.id);
    EXPECT_TRUE(shown);
    if (!shown) return {};
    EXPECT_FALSE(shown->message) << *shown->message;
    return shown->image;
  };
  const auto drawn = [](const WorkbookChart& chart, const charts::ChartPreviewData& data, QSize size) {
    Outcome<charts::ChartPreviewPicture> picture = charts::renderChartPreview(chart, data, size);
    EXPECT_TRUE(picture);
    return picture ? picture->image : QImage();
  };

  const QImage lineShown = shownPicture(line);
  ASSERT_FALSE(lineShown.isNull());
  Outcome<charts::ChartPreviewData> lineData = charts::chartPreviewSeries(line, chartSheet, book, engine);
  ASSERT_TRUE(lineData) << lineData.error().message;
  ASSERT_EQ(lineData->series.size(), 1u);
  ASSERT_EQ(lineData->series[0].points.size(), 3u);
  charts::ChartPreviewData asDates = *lineData;
  charts::ChartPreviewData asSerials = *lineData;
  const char* dates[] = {"2025-01-01", "2025-02-01", "2025-03-01"};
  const char* serials[] = {"45658", "45689", "45717"};
  for (std::size_t i = 0; i < 3; ++i) {
    asDates.series[0].points[i].label = dates[i];
    asSerials.series[0].points[i].label = serials[i];
  }
  EXPECT_TRUE(lineShown == drawn(line, asDates, lineShown.size())) << "the months are not labelled as dates";
  EXPECT_FALSE(lineShown == drawn(line, asSerials, lineShown.size()));

  const QImage scatterShown = shownPicture(scatter);
  ASSERT_FALSE(scatterShown.isNull());
  Outcome<charts::ChartPreviewData> scatterData = charts::chartPreviewSeries(scatter, chartSheet, book, engine);
  ASSERT_TRUE(scatterData) << scatterData.error().message;
  charts::ChartPreviewData plain = *scatterData;
  plain.xDateFormat.reset();
  WorkbookChart timed = scatter;
  charts::ChartAxisOptions axis = timed.categoryAxis.value_or(charts::ChartAxisOptions{});
  axis.numberFormat = "h:mm";
  axis.numberFormatSourceLinked = false;
  timed.categoryAxis = axis;
  EXPECT_TRUE(scatterShown == drawn(timed, plain, scatterShown.size())) << "the X axis does not show times";
  EXPECT_FALSE(scatterShown == drawn(scatter, plain, scatterShown.size()));

  // Printed: the same labels, from the same drawing; the value axes keep their numbers.
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const Outcome<WorkbookPrintResult> printed =
      renderSheetPDF(book, "charts", std::nullopt, std::chrono::system_clock::now());
  ASSERT_TRUE(printed) << printed.error().message;
  const QString pdf = folder.filePath(QStringLiteral("charts.pdf"));
  {
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(printed->data);
  }
  // Times as a clock shows them, and serial fractions of a day, among the words of a page.
  const QRegularExpression clock(QStringLiteral("^\\d{1,2}:\\d\\d$"));
  const QRegularExpression fraction(QStringLiteral("^0\\.\\d+$"));
  const QStringList words = chartDatePdfWords(pdf);
  if (!words.isEmpty()) {
    for (const char* text : dates) EXPECT_TRUE(words.contains(QString::fromLatin1(text))) << text << "\n" << words.join(' ').toStdString();
    for (const char* text : serials) EXPECT_FALSE(words.contains(QString::fromLatin1(text))) << text;
    for (const char* tick : {"-5", "17", "39", "61", "83", "105"}) EXPECT_TRUE(words.contains(QString::fromLatin1(tick))) << tick;
    EXPECT_GE(words.filter(clock).size(), 4) << words.join(' ').toStdString();
    EXPECT_TRUE(words.filter(fraction).isEmpty()) << words.filter(fraction).join(' ').toStdString();
  }

  const std::filesystem::path file = std::filesystem::path(folder.path().toStdString()) / "Charts.xlsx";
  ASSERT_TRUE(saveThroughWindow(*window, *document, file)) << (document->lastSaveError ? *document->lastSaveError : "");
  // The saved axes linked to their cells name the dates' and times' format, as other programs
  // write such an axis.
  ImportOutcome reread = importExcelWorkbook(file.string());
  ASSERT_TRUE(reread) << reread.error().error.message;
  const std::vector<WorkbookChart> saved = chartDateCharts(*reread);
  ASSERT_EQ(saved.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    ASSERT_TRUE(saved[i].categoryAxis) << i;
    EXPECT_EQ(saved[i].categoryAxis->numberFormat, std::optional<std::string>(i == 0 ? "yyyy-mm-dd" : "h:mm"));
    EXPECT_NE(saved[i].categoryAxis->numberFormatSourceLinked, std::optional<bool>(false));
    ASSERT_TRUE(saved[i].valueAxis) << i;
    EXPECT_EQ(saved[i].valueAxis->numberFormat.value_or("General"), "General");
  }
  const std::filesystem::path office = libreOfficeConverted(file, folder.path(), QStringLiteral("pdf"));
  if (office.empty()) GTEST_SKIP() << "LibreOffice is not installed; its reading of the saved charts is not checked.";
  const QStringList read = chartDatePdfWords(QString::fromStdString(office.string()));
  if (read.isEmpty()) GTEST_SKIP() << "pdftotext is not installed; LibreOffice's reading is not checked.";
  // LibreOffice prints the data sheet, then the charts with its own scales: each month shows
  // under its cell and on the line chart's axis, and the scatter's X axis shows times beside
  // the three time cells.
  for (const char* text : dates) EXPECT_EQ(read.count(QString::fromLatin1(text)), 2) << text << "\n" << read.join(' ').toStdString();
  for (const char* text : serials) EXPECT_FALSE(read.contains(QString::fromLatin1(text))) << text;
  EXPECT_GE(read.filter(clock).size(), 3 + 4) << read.join(' ').toStdString();
  EXPECT_TRUE(read.filter(fraction).isEmpty()) << read.filter(fraction).join(' ').toStdString();
}

}  // namespace
}  // namespace tarnell
