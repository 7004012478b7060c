// PDF through the real renderer, read back with poppler's tools: page count and media boxes,
// the page number fields per page, title rows on every page, a two-line header, the gridlines
// and a filled cell as pixels, an unknown paper printed on A4 with its warning, and pictures,
// charts and sparklines from real files.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../support/corpus_folder.h"
#include "charts/DrawingModel.h"
#include "model/Workbook.h"
#include "package-reader/ExcelImport.h"
#include "printing/PrintAreas.h"
#include "printing/PrintJobContext.h"
#include "printing/PrintPlan.h"
#include "printing/PrintTitles.h"
#include "printing/ui/SheetPdfRenderer.h"
#include "sparklines/SparklineModel.h"
#include "../support/heavy_test.h"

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
  process.waitForFinished(-1);  // poppler's tool ends; one that hangs meets the test's own limit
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

// The text of a PDF reads back as the cells hold it: letters a font would join into one
// ligature glyph ("ti", "ft", "ffi", "fl") are each mapped to their characters, in plain cells,
// rich text runs, headers and headings alike.
TEST(PrintingPdf, TextReadsBackAsTheCellsHoldItWithoutLigatures) {
  if (!pdfToolsPresent()) GTEST_SKIP() << "poppler-utils (pdfinfo, pdftotext, pdftoppm) are not installed.";
  const std::vector<std::string> words = {"title", "after", "office", "fifty", "affluent", "shuffle"};
  Workbook book = pdfTestBook(1, 1);
  for (std::size_t i = 0; i < words.size(); ++i) {
    Cell cell;
    cell.input = words[i];
    CellStyle style;
    style.fontName = i % 2 ? "Liberation Serif" : "Carlito";
    style.bold = i == 2;
    cell.setStyle(style);
    book.sheets[0].setCell(static_cast<std::int64_t>(i), 0, cell);
  }
  Cell rich;
  rich.input = "official deftness";
  CellStyle plain;
  plain.fontName = "Carlito";
  CellStyle bold = plain;
  bold.bold = true;
  rich.setRichRuns(std::vector<RichRun>{RichRun{"official ", CellStyleStore::shared().box(plain)},
                                        RichRun{"deftness", CellStyleStore::shared().box(bold)}});
  book.sheets[0].setCell(static_cast<std::int64_t>(words.size()), 0, rich);
  SheetPrintSettings settings;
  settings.headerFooter = PrintHeaderFooter{};
  settings.headerFooter->oddHeader = "&CQuarterly affiliates";
  settings.headings = true;
  book.sheets[0].printSettings = settings;
  const Outcome<WorkbookPrintResult> result = renderSheetPDF(book, "S", std::nullopt, std::chrono::system_clock::now());
  ASSERT_TRUE(result.ok()) << result.error().message;
  QTemporaryDir folder;
  const QString text =
      pdfToolOutput(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdfWritten(*result, folder, "words.pdf"), QStringLiteral("-")});
  for (const std::string& word : words) EXPECT_TRUE(text.contains(QString::fromStdString(word))) << word << "\n" << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("official"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("deftness"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Quarterly affiliates"))) << text.toStdString();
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
  // Drawing objects the model does not hold are not drawn: the cells print and the warning is
  // listed once, after the settings' own (records that do not read are not drawn either).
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

// Pictures, charts and sparklines on printed pages, through real files and the real renderer:
// each page is rasterised by poppler with and without the sheet's drawings (or sparklines),
// and the pixels that differ must be where the object lies, as large as it is, cut at the
// page's edge and carried on to the next page, in the object's own colours.
namespace tarnell {
namespace {

bool drawnPdfToolsPresent() { return !QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty(); }

std::optional<Workbook> drawnPdfOpen(const std::filesystem::path& file) {
  ImportOutcome opened = importExcelWorkbook(file.string());
  if (!opened) return std::nullopt;
  return std::move(opened).value();
}

// Every page of the sheet's PDF at 72 dots per inch: one pixel to the point.
std::vector<QImage> drawnPdfPages(const Workbook& book, const std::string& sheetID, const QTemporaryDir& folder,
                                  const QString& name, std::vector<std::string>* warnings = nullptr) {
  const Outcome<WorkbookPrintResult> result = renderSheetPDF(book, sheetID, std::nullopt, std::chrono::system_clock::now());
  EXPECT_TRUE(result.ok()) << (result ? "" : result.error().message);
  if (!result) return {};
  if (warnings) *warnings = result->warnings;
  QDir(folder.path()).mkdir(name);
  const QString path = folder.filePath(name + QStringLiteral(".pdf"));
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(result->data);
  file.close();
  QProcess process;
  process.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"), path,
                                             folder.filePath(name + QStringLiteral("/page"))});
  process.waitForFinished(-1);  // poppler's tool ends; one that hangs meets the test's own limit
  const QDir pages(folder.filePath(name));
  std::vector<QImage> images;
  for (const QString& each : pages.entryList({QStringLiteral("page-*.png")}, QDir::Files, QDir::Name))
    images.emplace_back(pages.filePath(each));
  EXPECT_EQ(images.size(), result->plan.tiles.size());
  return images;
}

// Prints the bare copy's sheet over the cells the full workbook prints, so that taking an
// object away leaves the pages as they were but for the object.
void drawnPdfSameArea(Workbook& bare, const Workbook& book, const std::string& sheetID) {
  const auto sheet = std::find_if(book.sheets.begin(), book.sheets.end(), [&](const Sheet& s) { return s.id == sheetID; });
  ASSERT_NE(sheet, book.sheets.end());
  const Outcome<PrintPlan> plan = planPrintJob(book, *sheet);
  ASSERT_TRUE(plan.ok());
  MergeRange area = plan->tiles.front().range;
  for (const PrintTile& tile : plan->tiles) {
    area.start.row = std::min(area.start.row, tile.range.start.row);
    area.start.col = std::min(area.start.col, tile.range.start.col);
    area.end.row = std::max(area.end.row, tile.range.end.row);
    area.end.col = std::max(area.end.col, tile.range.end.col);
  }
  setPrintAreaName(bare, sheetID, printAreaRangeText(sheet->name, area));
}

// The box of pixels that differ between two renders of one page, or an empty box.
QRect drawnPdfDifference(const QImage& with, const QImage& without) {
  QRect box;
  if (with.size() != without.size()) return QRect(QPoint(0, 0), with.size());
  for (int y = 0; y < with.height(); ++y)
    for (int x = 0; x < with.width(); ++x) {
      const QColor a = with.pixelColor(x, y);
      const QColor b = without.pixelColor(x, y);
      if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 48)
        box = box.united(QRect(x, y, 1, 1));
    }
  return box;
}

// The size of an anchored object in sheet units, as the print geometry lays out its cells.
QSizeF drawnPdfAnchorSize(const Workbook& book, const Sheet& sheet, const DrawingAnchor& anchor, double* scale) {
  const Outcome<WorkbookPrintResult> result = renderSheetPDF(book, sheet.id, std::nullopt, std::chrono::system_clock::now());
  if (!result || !anchor.end) return {};
  *scale = result->plan.tiles.front().scale;
  const std::vector<double>& columns = result->plan.geometry.columns;
  const std::vector<double>& rows = result->plan.geometry.rows;
  const double x = columns[static_cast<std::size_t>(anchor.start.col)] + anchor.offsetX;
  const double y = rows[static_cast<std::size_t>(anchor.start.row)] + anchor.offsetY;
  return QSizeF(columns[static_cast<std::size_t>(anchor.end->col)] + anchor.endOffsetX.value_or(0) - x,
                rows[static_cast<std::size_t>(anchor.end->row)] + anchor.endOffsetY.value_or(0) - y);
}

// The mean colour of a rectangle of an image.
QColor drawnPdfMean(const QImage& image, const QRect& area) {
  double red = 0, green = 0, blue = 0;
  int count = 0;
  const QRect inside = area.intersected(image.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      red += c.red();
      green += c.green();
      blue += c.blue();
      ++count;
    }
  if (count == 0) return {};
  return QColor(static_cast<int>(red / count), static_cast<int>(green / count), static_cast<int>(blue / count));
}

TARNELL_HEAVY_TEST(PrintingDrawingsPdf, APictureIsPrintedAtItsAnchorInItsOwnColours) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  if (!drawnPdfToolsPresent()) GTEST_SKIP() << "poppler-utils (pdftoppm) are not installed.";
  // "Products1" holds one picture from E1 to K25 beside two shapes the model keeps as read.
  const std::optional<Workbook> opened =
      drawnPdfOpen(std::filesystem::path(TARNELL_CORPUS_DIR) / "ConditionalFormattingSamples.xlsx");
  ASSERT_TRUE(opened);
  Workbook book = *opened;
  const auto sheet = std::find_if(book.sheets.begin(), book.sheets.end(), [](const Sheet& s) { return s.name == "Products1"; });
  ASSERT_NE(sheet, book.sheets.end());
  const std::vector<charts::DrawingItem> items = charts::drawingItems(*sheet);
  ASSERT_EQ(items.size(), 1u);
  ASSERT_TRUE(items[0].image);
  double scale = 0;
  const QSizeF size = drawnPdfAnchorSize(book, *sheet, items[0].anchor, &scale);
  ASSERT_GT(size.width(), 200);

  QTemporaryDir folder;
  std::vector<std::string> warnings;
  const std::vector<QImage> with = drawnPdfPages(book, sheet->id, folder, QStringLiteral("with"), &warnings);
  // The shapes are not drawn and say so once; the picture prints without a warning of its own.
  EXPECT_EQ(std::count(warnings.begin(), warnings.end(), std::string(kUnsupportedDrawingsWarning)), 1);
  EXPECT_EQ(std::count(warnings.begin(), warnings.end(), std::string("Unsupported drawing")), 0);
  Workbook bare = book;
  std::find_if(bare.sheets.begin(), bare.sheets.end(), [&](const Sheet& s) { return s.id == sheet->id; })->images.reset();
  drawnPdfSameArea(bare, book, sheet->id);
  const std::vector<QImage> without = drawnPdfPages(bare, sheet->id, folder, QStringLiteral("without"));
  ASSERT_EQ(with.size(), without.size());

  std::vector<std::pair<std::size_t, QRect>> boxes;
  for (std::size_t page = 0; page < with.size(); ++page) {
    const QRect box = drawnPdfDifference(with[page], without[page]);
    if (!box.isEmpty()) boxes.emplace_back(page, box);
  }
  // Where it is wider than a page's printable width, the picture is cut at the page's edge and
  // goes on on the next page, at the same height and as tall.
  ASSERT_GE(boxes.size(), 1u);
  double widths = 0;
  for (const auto& [page, box] : boxes) {
    widths += box.width();
    EXPECT_NEAR(box.height(), size.height() * scale, 3) << page;
    EXPECT_NEAR(box.top(), boxes.front().second.top(), 1) << page;
  }
  EXPECT_NEAR(widths, size.width() * scale, 2.0 * static_cast<double>(boxes.size()) + 2);

  // The first page shows the picture's left part: its mean colour is the picture's there.
  Outcome<charts::WorkbookImage> image = charts::imageFromRecord(items[0].record);
  ASSERT_TRUE(image.ok());
  QImage picture;
  ASSERT_TRUE(picture.loadFromData(image->data.data(), static_cast<int>(image->data.size())));
  picture = picture.scaled(static_cast<int>(std::lround(size.width() * scale)), static_cast<int>(std::lround(size.height() * scale)),
                           Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  const QRect first = boxes.front().second;
  const QColor printed = drawnPdfMean(with[boxes.front().first], first.adjusted(2, 2, -2, -2));
  const QColor expected = drawnPdfMean(picture, QRect(2, 2, first.width() - 4, first.height() - 4));
  EXPECT_NEAR(printed.red(), expected.red(), 10);
  EXPECT_NEAR(printed.green(), expected.green(), 10);
  EXPECT_NEAR(printed.blue(), expected.blue(), 10);
}

TEST(PrintingDrawingsPdf, AChartIsDrawnFromTheJobsCalculationAndCutAtEachPage) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  if (!drawnPdfToolsPresent()) GTEST_SKIP() << "poppler-utils (pdftoppm) are not installed.";
  const std::optional<Workbook> opened = drawnPdfOpen(std::filesystem::path(TARNELL_CORPUS_DIR) / "60509.xlsx");
  ASSERT_TRUE(opened);
  const Workbook& book = *opened;
  const auto sheet = std::find_if(book.sheets.begin(), book.sheets.end(), [](const Sheet& s) { return s.charts && !s.charts->empty(); });
  ASSERT_NE(sheet, book.sheets.end());
  const std::vector<charts::DrawingItem> items = charts::drawingItems(*sheet);
  ASSERT_EQ(items.size(), 1u);
  ASSERT_TRUE(items[0].chart);
  double scale = 0;
  const QSizeF size = drawnPdfAnchorSize(book, *sheet, items[0].anchor, &scale);

  QTemporaryDir folder;
  std::vector<std::string> warnings;
  const std::vector<QImage> with = drawnPdfPages(book, sheet->id, folder, QStringLiteral("with"), &warnings);
  EXPECT_TRUE(warnings.empty()) << warnings.front();
  Workbook bare = book;
  std::find_if(bare.sheets.begin(), bare.sheets.end(), [&](const Sheet& s) { return s.id == sheet->id; })->charts.reset();
  drawnPdfSameArea(bare, book, sheet->id);
  const std::vector<QImage> without = drawnPdfPages(bare, sheet->id, folder, QStringLiteral("without"));
  ASSERT_EQ(with.size(), without.size());

  const Outcome<PrintPlan> plan = planPrintJob(book, *sheet);
  ASSERT_TRUE(plan.ok());
  const double contentRight = plan->pageWidth - plan->settings.right * 72;
  double widths = 0;
  int pagesWithChart = 0;
  int coloured = 0;
  std::vector<QRect> boxes;
  for (std::size_t page = 0; page < with.size(); ++page) {
    const QRect box = drawnPdfDifference(with[page], without[page]);
    if (box.isEmpty()) continue;
    boxes.push_back(box);
    ++pagesWithChart;
    widths += box.width();
    // The frame reaches the chart's top and bottom edges on every page it crosses.
    EXPECT_NEAR(box.height(), size.height() * scale, 3) << page;
    for (int y = box.top(); y <= box.bottom(); ++y)
      for (int x = box.left(); x <= box.right(); ++x)
        if (with[page].pixelColor(x, y).hsvSaturation() > 120) ++coloured;
  }
  // Wider than a page, the chart is cut at the edge of each page's content and goes on on the
  // next page from its left edge.
  EXPECT_GE(pagesWithChart, 2);
  for (std::size_t i = 0; i + 1 < boxes.size(); ++i) EXPECT_LE(boxes[i].right(), contentRight + 1) << i;
  for (std::size_t i = 1; i < boxes.size(); ++i) EXPECT_NEAR(boxes[i].left(), plan->settings.left * 72, 2) << i;
  EXPECT_NEAR(widths, size.width() * scale, 2.0 * pagesWithChart + 2);
  EXPECT_GT(coloured, 50) << "the series are drawn in colour";
}

TEST(PrintingDrawingsPdf, ASparklineIsDrawnInsideItsCellAndAFailingGroupIsListedOnce) {
  if (!drawnPdfToolsPresent()) GTEST_SKIP() << "poppler-utils (pdftoppm) are not installed.";
  // 60509.xlsx with a line sparkline of C3:J3 in K3, red markers on every point.
  const std::optional<Workbook> opened =
      drawnPdfOpen(std::filesystem::path(__FILE__).parent_path().parent_path() / "fixtures" / "sparklines-60509.xlsx");
  ASSERT_TRUE(opened);
  Workbook book = *opened;
  Sheet& sheet = book.sheets.front();
  ASSERT_TRUE(sheet.sparklines);
  sheet.charts.reset();  // the chart is the other test's; here only the sparkline differs
  QTemporaryDir folder;
  std::vector<std::string> warnings;
  const std::vector<QImage> with = drawnPdfPages(book, sheet.id, folder, QStringLiteral("with"), &warnings);
  EXPECT_TRUE(warnings.empty());
  Workbook bare = book;
  bare.sheets.front().sparklines.reset();
  drawnPdfSameArea(bare, book, sheet.id);
  const std::vector<QImage> without = drawnPdfPages(bare, sheet.id, folder, QStringLiteral("without"));
  ASSERT_EQ(with.size(), without.size());

  const Outcome<WorkbookPrintResult> plan = renderSheetPDF(book, sheet.id, std::nullopt, std::chrono::system_clock::now());
  ASSERT_TRUE(plan.ok());
  const double scale = plan->plan.tiles.front().scale;
  const double cellWidth = (plan->plan.geometry.columns[11] - plan->plan.geometry.columns[10]) * scale;
  const double cellHeight = (plan->plan.geometry.rows[3] - plan->plan.geometry.rows[2]) * scale;
  int pagesWithSparkline = 0;
  for (std::size_t page = 0; page < with.size(); ++page) {
    const QRect box = drawnPdfDifference(with[page], without[page]);
    if (box.isEmpty()) continue;
    ++pagesWithSparkline;
    // Inside K3, inset from its edges, with the red markers.
    EXPECT_LE(box.width(), cellWidth);
    EXPECT_LE(box.height(), cellHeight);
    EXPECT_GT(box.width(), cellWidth / 2);
    bool red = false;
    for (int y = box.top(); y <= box.bottom() && !red; ++y)
      for (int x = box.left(); x <= box.right() && !red; ++x) {
        const QColor c = with[page].pixelColor(x, y);
        red = c.red() > 150 && c.green() < 90 && c.blue() < 90;
      }
    EXPECT_TRUE(red) << page;
  }
  EXPECT_EQ(pagesWithSparkline, 1);

  // A group whose source cannot be read prints its cells without it, and says why once.
  std::vector<sparklines::SparklineGroup> groups = sparklines::sheetSparklineGroups(sheet);
  ASSERT_EQ(groups.size(), 1u);
  ASSERT_EQ(groups[0].lines.size(), 1u);
  groups[0].lines[0].formula = "Sheet1!C3:J4";  // two rows: not one row or column
  sparklines::storeSparklineGroups(sheet, groups);
  const Outcome<WorkbookPrintResult> failed = renderSheetPDF(book, sheet.id, std::nullopt, std::chrono::system_clock::now());
  ASSERT_TRUE(failed.ok()) << failed.error().message;
  ASSERT_EQ(failed->warnings.size(), 1u);
  EXPECT_EQ(failed->warnings[0].rfind("Some sparklines cannot be previewed: ", 0), 0u) << failed->warnings[0];
}

}  // namespace
}  // namespace tarnell
