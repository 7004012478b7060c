// PDF through the real renderer, read back with poppler's tools: page count and media boxes,
// the page number fields per page, title rows on every page, a two-line header, the gridlines
// and a filled cell as pixels, and an unknown paper printed on A4 with its warning.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

#include "model/Workbook.h"
#include "printing/PrintAreas.h"
#include "printing/PrintJobContext.h"
#include "printing/PrintTitles.h"
#include "printing/ui/SheetPdfRenderer.h"

namespace tarnell {
namespace {

bool pdfToolsPresent() {
  return !QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty() &&
         !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty() &&
         !QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty();
}

QString pdfToolOutput(const QString& tool, const QStringList& arguments) {
  QProcess process;
  process.start(tool, arguments);
  process.waitForFinished(60'000);
  return QString::fromUtf8(process.readAllStandardOutput());
}

Workbook pdfTestBook(std::int64_t rows, std::int64_t columns) {
  Workbook book;
  Sheet sheet = defaultSheet();
  sheet.id = "S";
  sheet.name = "Ledger";
  for (std::int64_t r = 0; r < rows; ++r)
    for (std::int64_t c = 0; c < columns; ++c) {
      Cell cell;
      cell.input = r == 0 ? "Heading" + std::to_string(c) : "r" + std::to_string(r + 1) + "c" + std::to_string(c + 1);
      sheet.setCell(r, c, cell);
    }
  book.sheets = {sheet};
  return book;
}

QString pdfWritten(const WorkbookPrintResult& result, const QTemporaryDir& folder, const char* name) {
  const QString path = folder.filePath(QString::fromLatin1(name));
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(result.data);
  file.close();
  return path;
}

TEST(PrintingPdf, PagesCarryTheirNumbersTitlesAndPageSize) {
  if (!pdfToolsPresent()) GTEST_SKIP() << "poppler-utils (pdfinfo, pdftotext, pdftoppm) are not installed.";
  Workbook book = pdfTestBook(100, 9);
  SheetPrintSettings settings;
  settings.headerFooter = PrintHeaderFooter{};
  settings.headerFooter->oddHeader = "&LFirst line\nSecond line&RPage &P of &N";
  book.sheets[0].printSettings = settings;
  Outcome<Workbook> titled = writePrintTitles(book, PrintTitleRanges{IndexSpan{0, 0}, std::nullopt}, "S");
  ASSERT_TRUE(titled.ok());
  const Outcome<WorkbookPrintResult> result = renderSheetPDF(*titled, "S", std::nullopt, std::chrono::system_clock::now());
  ASSERT_TRUE(result.ok()) << result.error().message;
  const std::size_t pages = result->plan.tiles.size();
  EXPECT_EQ(pages, 12u);

  QTemporaryDir folder;
  const QString path = pdfWritten(*result, folder, "ledger.pdf");
  const QString info = pdfToolOutput(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"),
                                                                 QStringLiteral("-l"), QStringLiteral("12"), path});
  EXPECT_TRUE(info.contains(QStringLiteral("Pages:           12"))) << info.toStdString();
  // The PDF writer keeps the page size to whole points: A4 is 595 × 842.
  EXPECT_EQ(info.count(QStringLiteral("size:  595 x 842 pts")), 12) << info.toStdString();

  const QString text = pdfToolOutput(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
  const QStringList perPage = text.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
  ASSERT_GE(perPage.size(), 12);
  for (int page = 0; page < 12; ++page) {
    const QString& pageText = perPage[page];
    EXPECT_TRUE(pageText.contains(QStringLiteral("Page %1 of 12").arg(page + 1))) << page << pageText.toStdString();
    EXPECT_TRUE(pageText.contains(QStringLiteral("Heading"))) << page;  // the title row on every page
    const qsizetype first = pageText.indexOf(QStringLiteral("First line"));
    const qsizetype second = pageText.indexOf(QStringLiteral("Second line"));
    ASSERT_GE(first, 0) << page;
    ASSERT_GT(second, first);
    EXPECT_TRUE(pageText.mid(first, second - first).contains(QLatin1Char('\n'))) << "two lines, not one";
  }
  EXPECT_TRUE(perPage[0].contains(QStringLiteral("r2c1")));
  EXPECT_TRUE(perPage[1].contains(QStringLiteral("r34c1")));  // down, then across: page 2 holds rows 34 on
}

TEST(PrintingPdf, GridlinesAndAFilledCellArePainted) {
  if (!pdfToolsPresent()) GTEST_SKIP() << "poppler-utils are not installed.";
  Workbook book = pdfTestBook(3, 3);
  CellStyle style;
  style.fill = "#FF0000";
  Cell filled = book.sheets[0].cellAt(1, 1);
  filled.setStyle(style);
  book.sheets[0].setCell(1, 1, filled);
  SheetPrintSettings settings;
  settings.gridLines = true;
  book.sheets[0].printSettings = settings;
  const Outcome<WorkbookPrintResult> result = renderSheetPDF(book, "S", std::nullopt, std::chrono::system_clock::now());
  ASSERT_TRUE(result.ok()) << result.error().message;
  QTemporaryDir folder;
  // Rendered at 144 dots per inch: two pixels to the point.
  const auto rendered = [&](const WorkbookPrintResult& pdf, const char* name) {
    const QString path = pdfWritten(pdf, folder, name);
    const QString stem = folder.filePath(QString::fromLatin1(name) + QStringLiteral(".page"));
    pdfToolOutput(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("144"), QStringLiteral("-png"),
                                               QStringLiteral("-singlefile"), path, stem});
    return QImage(stem + QStringLiteral(".png"));
  };
  const QImage image = rendered(*result, "grid.pdf");
  ASSERT_FALSE(image.isNull());
  // B2 lies one column (102 points) and one row (21.75 points) past the 0.7 and 0.75 inch margins.
  const QColor inside = image.pixelColor(2 * (50 + 102 + 51), 2 * (54 + 22 + 11));
  EXPECT_GT(inside.red(), 200);
  EXPECT_LT(inside.green(), 60);
  // A gridline runs down A1's right edge (x = 50.4 + 102 points); without gridlines it does not.
  const auto darkestAcrossEdge = [](const QImage& page) {
    int darkest = 255;
    for (int x = 2 * 150; x <= 2 * 155; ++x) darkest = std::min(darkest, page.pixelColor(x, 2 * 64).lightness());
    return darkest;
  };
  EXPECT_LT(darkestAcrossEdge(image), 250);
  EXPECT_EQ(image.pixelColor(1000, 1400).lightness(), 255);
  book.sheets[0].printSettings->gridLines = false;
  const Outcome<WorkbookPrintResult> plain = renderSheetPDF(book, "S", std::nullopt, std::chrono::system_clock::now());
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(darkestAcrossEdge(rendered(*plain, "plain.pdf")), 255);
}

TEST(PrintingPdf, ATablesShadingIsPrintedAsTheGridPaintsIt) {
  if (!pdfToolsPresent()) GTEST_SKIP() << "poppler-utils are not installed.";
  Workbook book = pdfTestBook(3, 3);
  SpreadsheetTable table;
  table.id = "t";
  table.name = "Table1";
  table.range = MergeRange{Address{0, 0}, Address{2, 2}};
  for (const char* name : {"A", "B", "C"}) {
    TableColumn column;
    column.name = name;
    table.columns.push_back(column);
  }
  table.styleName = "Tarnell Slate";
  book.sheets[0].tables = std::vector<SpreadsheetTable>{table};
  const Outcome<WorkbookPrintResult> result = renderSheetPDF(book, "S", std::nullopt, std::chrono::system_clock::now());
  ASSERT_TRUE(result.ok()) << result.error().message;
  QTemporaryDir folder;
  const QString path = pdfWritten(*result, folder, "table.pdf");
  const QString stem = folder.filePath(QStringLiteral("table.page"));
  pdfToolOutput(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("144"), QStringLiteral("-png"),
                                             QStringLiteral("-singlefile"), path, stem});
  const QImage image(stem + QStringLiteral(".png"));
  ASSERT_FALSE(image.isNull());
  // Inside A1, the header cell, right of its text and above its middle: the slate fill.
  const QColor header = image.pixelColor(2 * (50 + 95), 2 * (54 + 4));
  EXPECT_EQ(header.name(), QColor(QStringLiteral("#465361")).name());
}

TEST(PrintingPdf, UnknownPaperPrintsOnA4WithAWarningAndAMissingSheetIsRefused) {
  Workbook book = pdfTestBook(2, 2);
  SheetPrintSettings settings;
  settings.paper = 256;
  book.sheets[0].printSettings = settings;
  const Outcome<WorkbookPrintResult> result = renderSheetPDF(book, "S", std::nullopt, std::chrono::system_clock::now());
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result->warnings, std::vector<std::string>{std::string(kUnknownPaperWarning)});
  EXPECT_NEAR(result->plan.pageWidth, 595.2756, 1e-6);
  // A chart is not drawn yet: its cells print and the warning is listed once, after the
  // settings' own.
  book.sheets[0].charts = std::vector<WorkbookChart>{PreservedRecord(nlohmann::json{{"id", "C1"}}),
                                                     PreservedRecord(nlohmann::json{{"id", "C2"}})};
  book.sheets[0].drawingUnmodeledCount = 1;
  const Outcome<WorkbookPrintResult> drawn = renderSheetPDF(book, "S", std::nullopt, std::chrono::system_clock::now());
  ASSERT_TRUE(drawn.ok()) << drawn.error().message;
  EXPECT_EQ(drawn->warnings,
            (std::vector<std::string>{std::string(kUnknownPaperWarning), std::string(kUnsupportedDrawingsWarning)}));
  const Outcome<WorkbookPrintResult> missing = renderSheetPDF(book, "nope", std::nullopt, std::chrono::system_clock::now());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, kSheetMissingMessage);
}

}  // namespace
}  // namespace tarnell

namespace tarnell {
namespace {

// Where A1's red fill lands, in points from the page's left edge, sampled along its middle.
std::pair<int, int> pdfFilledSpan(const WorkbookPrintResult& result, const QTemporaryDir& folder, const char* name, int y) {
  const QString path = pdfWritten(result, folder, name);
  const QString stem = folder.filePath(QString::fromLatin1(name) + QStringLiteral(".page"));
  pdfToolOutput(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                                             QStringLiteral("-singlefile"), path, stem});
  const QImage image(stem + QStringLiteral(".png"));
  int first = -1, last = -1;
  for (int x = 0; x < image.width(); ++x) {
    const QColor c = image.pixelColor(x, y);
    if (c.red() > 200 && c.green() < 80) {
      if (first < 0) first = x;
      last = x;
    }
  }
  return {first, last};
}

TEST(PrintingPdf, CentringHeadingsAndRightToLeftMoveTheContent) {
  if (!pdfToolsPresent()) GTEST_SKIP() << "poppler-utils are not installed.";
  Workbook book = pdfTestBook(2, 2);
  CellStyle red;
  red.fill = "#FF0000";
  Cell a1 = book.sheets[0].cellAt(0, 0);
  a1.setStyle(red);
  book.sheets[0].setCell(0, 0, a1);
  book.sheets[0].printSettings = SheetPrintSettings{};
  QTemporaryDir folder;
  const auto render = [&](const char* name, int y) {
    const Outcome<WorkbookPrintResult> result = renderSheetPDF(book, "S", std::nullopt, std::chrono::system_clock::now());
    EXPECT_TRUE(result.ok());
    return result ? pdfFilledSpan(*result, folder, name, y) : std::pair<int, int>{-1, -1};
  };
  // Plain: A1 starts at the 0.7 inch margin and is 102 points wide.
  auto [left, right] = render("plain.pdf", 64);
  EXPECT_NEAR(left, 50, 2);
  EXPECT_NEAR(right, 152, 2);
  // Centred: two columns (204 points) in 494.5 points move right by 145 points.
  book.sheets[0].printSettings->centered = true;
  std::tie(left, right) = render("centred.pdf", 64);
  EXPECT_NEAR(left, 50 + 145, 2);
  book.sheets[0].printSettings->centered = false;
  // Headings: a 30-point band at the left and a 20-point band above, with letters and numbers.
  book.sheets[0].printSettings->headings = true;
  std::tie(left, right) = render("headings.pdf", 84);
  EXPECT_NEAR(left, 80, 2);
  const QString text = pdfToolOutput(QStringLiteral("pdftotext"),
                                     {QStringLiteral("-layout"), folder.filePath(QStringLiteral("headings.pdf")), QStringLiteral("-")});
  EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("\\bA\\s+B\\b")))) << text.toStdString();
  EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("(^|\\n)\\s*1\\s+Heading0")))) << text.toStdString();
  book.sheets[0].printSettings->headings = false;
  // Right to left: A1 is the rightmost column of the block.
  book.sheets[0].rightToLeft = true;
  std::tie(left, right) = render("mirrored.pdf", 64);
  EXPECT_NEAR(left, 152, 2);
  EXPECT_NEAR(right, 254, 2);
}

}  // namespace
}  // namespace tarnell

namespace tarnell {
namespace {

TEST(PrintingPdf, HeaderLayoutWarningsAreListedOnceAndNumbersStartWhereAsked) {
  Workbook book = pdfTestBook(70, 1);  // three pages
  SheetPrintSettings settings;
  settings.headerFooter = PrintHeaderFooter{};
  settings.headerFooter->alignWithMargins = false;
  settings.headerFooter->oddHeader = "&L" + std::string(60, 'L') + "&C" + std::string(60, 'C') + "&R&72Tall";
  settings.headerFooter->oddFooter = "&CPage &P of &N";
  settings.firstPageNumber = 5;
  settings.useFirstPageNumber = true;
  book.sheets[0].printSettings = settings;
  const Outcome<WorkbookPrintResult> result = renderSheetPDF(book, "S", std::nullopt, std::chrono::system_clock::now());
  ASSERT_TRUE(result.ok()) << result.error().message;
  ASSERT_EQ(result->plan.tiles.size(), 3u);
  const std::vector<std::string> expected = {std::string(kHeaderFooterFixedAlignmentWarning),
                                             std::string(kHeaderFooterIntoAreaWarning),
                                             std::string(kHeaderFooterOverlapWarning)};
  std::vector<std::string> sorted = result->warnings;
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::string> sortedExpected = expected;
  std::sort(sortedExpected.begin(), sortedExpected.end());
  EXPECT_EQ(sorted, sortedExpected);
  if (!pdfToolsPresent()) GTEST_SKIP() << "poppler-utils are not installed.";
  QTemporaryDir folder;
  const QString text =
      pdfToolOutput(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdfWritten(*result, folder, "numbers.pdf"), QStringLiteral("-")});
  for (int page : {5, 6, 7}) EXPECT_TRUE(text.contains(QStringLiteral("Page %1 of 3").arg(page))) << page;
}

}  // namespace
}  // namespace tarnell
