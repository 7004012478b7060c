// Number formats in the grid: a small workbook with dates, custom codes, built-in formats by id
// and a red negative section is opened as the program opens files, calculated, and its cells'
// presentations and painted pixels are checked.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>

#include <map>
#include <string>

#include "document/DirectOpen.h"
#include "grid/ui/GridView.h"
#include "shell/ui/SheetWindowController.h"
#include "window_test_support.h"

namespace tarnell {
namespace {

// Builds a one-sheet xlsx package from XML strings, opens it in a real window and compares what
// column A shows with expected texts and colours. The writer puts the parts in a temporary folder
// and zips them, and the fixture opens the result, waits for its calculation and hands the window
// to the tests. A cell's s attribute is a zero-based position in the styles part's cellXfs, whose
// numFmtId leads to the format code, so the sheet, the styles and the expected values have to
// change together. Rows in the tests count from zero: row 3 is cell A4.
const char* kFormatContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/xl/workbook.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
    "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
    "<Override PartName=\"/xl/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/></Types>";

// The target is relative to the package root, so it has to match the path under which the writer
// stores the workbook part.
const char* kFormatRootRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/></Relationships>";

// The workbook part's sheet element refers to rId1, so that id must stay the same in both. Targets
// are relative to the xl folder: worksheets/sheet1.xml means xl/worksheets/sheet1.xml.
const char* kFormatWorkbookRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.xml\"/></Relationships>";

// Cell formats by position: 0 General, 1 yyyy-mm-dd, 2 built-in 22, 3 [h]:mm:ss, 4 a red negative
// section, 5 built-in 12 (fractions), 6 [Color10], 7 built-in 44 (accounting, not in the part),
// 8 a text section.
const char* kFormatStyles =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<numFmts count=\"5\">"
    "<numFmt numFmtId=\"164\" formatCode=\"yyyy\\-mm\\-dd\"/>"
    "<numFmt numFmtId=\"165\" formatCode=\"[h]:mm:ss\"/>"
    "<numFmt numFmtId=\"166\" formatCode=\"#,##0.00;[Red]\\-#,##0.00\"/>"
    "<numFmt numFmtId=\"167\" formatCode=\"[Color10]0\"/>"
    "<numFmt numFmtId=\"168\" formatCode=\"&quot;Name: &quot;@\"/></numFmts>"
    "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
    "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
    "<borders count=\"1\"><border/></borders>"
    "<cellXfs count=\"9\">"
    "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
    "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" applyNumberFormat=\"1\"/>"
    "<xf numFmtId=\"22\" fontId=\"0\" fillId=\"0\" borderId=\"0\" applyNumberFormat=\"1\"/>"
    "<xf numFmtId=\"165\" fontId=\"0\" fillId=\"0\" borderId=\"0\" applyNumberFormat=\"1\"/>"
    "<xf numFmtId=\"166\" fontId=\"0\" fillId=\"0\" borderId=\"0\" applyNumberFormat=\"1\"/>"
    "<xf numFmtId=\"12\" fontId=\"0\" fillId=\"0\" borderId=\"0\" applyNumberFormat=\"1\"/>"
    "<xf numFmtId=\"167\" fontId=\"0\" fillId=\"0\" borderId=\"0\" applyNumberFormat=\"1\"/>"
    "<xf numFmtId=\"44\" fontId=\"0\" fillId=\"0\" borderId=\"0\" applyNumberFormat=\"1\"/>"
    "<xf numFmtId=\"168\" fontId=\"0\" fillId=\"0\" borderId=\"0\" applyNumberFormat=\"1\"/>"
    "</cellXfs></styleSheet>";

// A4 and A5 share style 4, so just the sign of the value decides which section of the code
// applies. A10 has a formula and no stored value, so its date can come only from calculation. A9
// carries its text inline, which spares the package a shared strings part.
const char* kFormatSheet =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<cols><col min=\"1\" max=\"1\" width=\"30\" customWidth=\"1\"/></cols><sheetData>"
    "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>45000</v></c></row>"
    "<row r=\"2\"><c r=\"A2\" s=\"2\"><v>45000.75</v></c></row>"
    "<row r=\"3\"><c r=\"A3\" s=\"3\"><v>1.5</v></c></row>"
    "<row r=\"4\"><c r=\"A4\" s=\"4\"><v>-1234.5</v></c></row>"
    "<row r=\"5\"><c r=\"A5\" s=\"4\"><v>1234.5</v></c></row>"
    "<row r=\"6\"><c r=\"A6\" s=\"5\"><v>0.375</v></c></row>"
    "<row r=\"7\"><c r=\"A7\" s=\"6\"><v>5</v></c></row>"
    "<row r=\"8\"><c r=\"A8\" s=\"7\"><v>1234.5</v></c></row>"
    "<row r=\"9\"><c r=\"A9\" s=\"8\" t=\"inlineStr\"><is><t>Ann</t></is></c></row>"
    "<row r=\"10\"><c r=\"A10\" s=\"1\"><f>A1+1</f></c></row>"
    "<row r=\"11\"><c r=\"A11\" s=\"0\"><v>0.00001</v></c></row>"
    "</sheetData></worksheet>";

// Writes the package into the folder and packs it with the zip tool, as saving does.
QString writeFormatWorkbook(const QTemporaryDir& folder, bool date1904) {
  // The parts get a folder of their own, and the package is written beside it, so zipping the
  // folder cannot pick up the package itself.
  const QString parts = folder.filePath(QStringLiteral("parts"));
  // The keys are paths inside the package and have to agree with the part names in the content
  // types and with the relationship targets. The date1904 flag changes nothing but the workbook
  // part.
  const std::map<QString, std::string> files{
      {QStringLiteral("[Content_Types].xml"), kFormatContentTypes},
      {QStringLiteral("_rels/.rels"), kFormatRootRels},
      {QStringLiteral("xl/_rels/workbook.xml.rels"), kFormatWorkbookRels},
      {QStringLiteral("xl/styles.xml"), kFormatStyles},
      {QStringLiteral("xl/worksheets/sheet1.xml"), kFormatSheet},
      {QStringLiteral("xl/workbook.xml"),
       std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                   "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                   "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">") +
           (date1904 ? "<workbookPr date1904=\"1\"/>" : "") +
           "<sheets><sheet name=\"Formats\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
  };
  for (const auto& [name, text] : files) {
    const QString path = parts + QLatin1Char('/') + name;
    // Opening a file for writing does not create missing folders, so nested ones such as
    // xl/worksheets come first. An existing folder is fine here.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // An empty path stands for failure here and below; the fixture's open turns it into a null
    // window.
    if (!file.open(QIODevice::WriteOnly)) return {};
    file.write(text.data(), static_cast<qint64>(text.size()));
  }
  // Each date system has its own package name, because zip adds to an archive that already exists
  // instead of starting afresh.
  const QString package = folder.filePath(date1904 ? QStringLiteral("Formats1904.xlsx") : QStringLiteral("Formats.xlsx"));
  QProcess zip;
  // Running inside the parts folder makes the entry names start at the package root, as in
  // xl/workbook.xml, not parts/xl/workbook.xml.
  zip.setWorkingDirectory(parts);
  zip.start(QStringLiteral("/usr/bin/zip"), {QStringLiteral("-q"), QStringLiteral("-r"), package, QStringLiteral(".")});
  // The wait has no time limit. It also returns false when the tool could not be started, so the
  // exit code is read just for a process that ran.
  if (!zip.waitForFinished(-1) || zip.exitCode() != 0) return {};
  return package;
}

class GridFormats : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_TRUE(packages_.isValid());
    // Skipping in SetUp keeps the test body from running, so a machine without the tool reports a
    // skip and not a failure.
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/zip"))) GTEST_SKIP() << "The zip tool is absent.";
  }

  // Opens the workbook as the program opens a file (without noting it among the recent
  // workbooks, which other tests read) and waits for its calculation.
  SheetWindowController* open(bool date1904) {
    const QString path = writeFormatWorkbook(packages_, date1904);
    if (path.isEmpty()) return nullptr;
    launch();
    Outcome<std::shared_ptr<TarnellDocument>> opened = openWorkbookFileDirectly(path.toStdString());
    if (!opened) return nullptr;
    SheetWindowController* window = windowOf(**opened);
    // The wait has to come before any reading of cells, since A10 has no value until it is
    // calculated. Every failure in this method ends as a null pointer, which the tests assert on
    // before they use the window.
    if (!window || !shownCalculation(*window)) return nullptr;
    return window;
  }

  // Asks the grid for the presentation of a cell in column A at the size the cell has in the
  // current geometry, because the layout depends on it: the accounting format spreads over the
  // width. The row is zero-based, and the window must have a current sheet.
  static CellPresentation presentationOf(SheetWindowController& window, std::int64_t row) {
    GridView& grid = *window.grid;
    const Sheet& sheet = *window.currentSheet();
    const GridRect viewport = grid.viewportRect();
    const GridRect rect = grid.geometry().cellRect(row, 0, viewport);
    return grid.presentationAt(sheet, row, 0, rect.width, rect.height);
  }

  // The fallback matches none of the expected texts, so a cell without text fails its comparison
  // with a readable message.
  static std::string textOf(const CellPresentation& presentation) {
    return presentation.look.text.value_or("(no text)");
  }

  // Held by the fixture so that the package outlives open; the folder is removed when the fixture
  // is destroyed.
  QTemporaryDir packages_;
};

TEST_F(GridFormats, CellsShowTheirNumberFormatsAndColours) {
  SheetWindowController* window = open(false);
  ASSERT_NE(window, nullptr);
  struct Expected {
    std::int64_t row;
    const char* text;
    const char* foreground;
  };
  // Serial 45000 is 2023-03-15, and the .75 in A2 is 18 hours. In A3, 1.5 days are 36 hours, which
  // [h] does not wrap at 24. A4 takes the second section, whose own literal minus supplies the
  // sign. A6 is 0.375, or 3/8; its leading space stays after the empty whole-number place. Row 7
  // is left out because the accounting cell is checked on its own below.
  const Expected cases[] = {
      {0, "2023-03-15", "#000000"},          // custom date code
      {1, "3/15/23 18:00", "#000000"},       // built-in 22 by id
      {2, "36:00:00", "#000000"},            // elapsed hours
      {3, "-1,234.50", "#FF0000"},           // the red negative section
      {4, "1,234.50", "#000000"},
      {5, " 3/8", "#000000"},                // built-in 12: fractions
      {6, "5", "#008000"},                   // [Color10]
      {8, "Name: Ann", "#000000"},           // a text section
      {9, "2023-03-16", "#000000"},          // a formula's value under a date code
      {10, "0.00001", "#000000"},            // General
  };
  for (const Expected& c : cases) {
    const CellPresentation presentation = presentationOf(*window, c.row);
    EXPECT_EQ(textOf(presentation), c.text) << "row " << c.row + 1;
    EXPECT_EQ(presentation.look.style.foreground, c.foreground) << "row " << c.row + 1;
  }

  // Built-in 44 (accounting): "$" at the left edge, the amount at the right, spaces between.
  const CellPresentation accounting = presentationOf(*window, 7);
  // The presentation's plain text has no fill between the sign and the amount; the padding appears
  // in the laid-out text checked next.
  EXPECT_EQ(textOf(accounting), " $1,234.50 ");
  ASSERT_TRUE(accounting.text);
  const QString laidOut = accounting.text->text();
  EXPECT_TRUE(laidOut.startsWith(QStringLiteral(" $ ")));
  EXPECT_TRUE(laidOut.endsWith(QStringLiteral(" 1,234.50 ")));
  // The short amount reaches this width only if the repeated spaces stretch it across the cell.
  EXPECT_GT(accounting.text->lineAt(0).naturalTextWidth(), accounting.textRect.width() * 0.8);
}

TEST_F(GridFormats, TheRedNegativeSectionPaintsRedText) {
  SheetWindowController* window = open(false);
  ASSERT_NE(window, nullptr);
  GridView& grid = *window->grid;
  const GridRect viewport = grid.viewportRect();
  QImage image(static_cast<int>(viewport.width), static_cast<int>(viewport.height), QImage::Format_ARGB32);
  {
    QPainter painter(&image);
    // Moves the viewport's corner to the image's origin; the pixel search below subtracts the same
    // offset from the cell rectangles.
    painter.translate(-viewport.x, -viewport.y);
    grid.paintGrid(painter, viewport);
  }
  // The darkest pixel of each cell's text is its ink: red in A4, black in A5.
  const auto ink = [&](std::int64_t row) {
    const GridRect rect = grid.geometry().cellRect(row, 0, viewport);
    // Starting from white means a cell without ink yields white, which fails the checks for low
    // green, blue or red.
    QColor darkest(255, 255, 255);
    // The margin of two pixels keeps lines along the cell's edges from being taken for ink.
    for (int y = static_cast<int>(rect.y - viewport.y) + 2; y < static_cast<int>(rect.bottom() - viewport.y) - 2; ++y) {
      for (int x = static_cast<int>(rect.x - viewport.x) + 2; x < static_cast<int>(rect.right() - viewport.x) - 2; ++x) {
        const QColor c = image.pixelColor(x, y);
        // Antialiased edges blend with the background and come out lighter, so the darkest pixel
        // lies in the core of a stroke. Pure red has about half of full lightness and still wins
        // over white.
        if (c.lightness() < darkest.lightness()) darkest = c;
      }
    }
    return darkest;
  };
  const QColor negative = ink(3);
  // The limits leave room for antialiasing around #FF0000 and yet rule out black, whose red is 0.
  EXPECT_GT(negative.red(), 200) << negative.name().toStdString();
  EXPECT_LT(negative.green(), 60) << negative.name().toStdString();
  EXPECT_LT(negative.blue(), 60) << negative.name().toStdString();
  const QColor positive = ink(4);
  EXPECT_LT(positive.red(), 60) << positive.name().toStdString();
  const QColor green = ink(6);
  EXPECT_LT(green.red(), 60) << green.name().toStdString();
  // The expected colour #008000 has a green of 128, so the limit lies well below it but above
  // black.
  EXPECT_GT(green.green(), 90) << green.name().toStdString();
}

// The same serials count from a start 1,462 days later, four years and a day: 45000 moves from
// 2023-03-15 to 2027-03-16. The fraction .75 still gives 18:00, and the elapsed 36 hours are a
// duration that depends on no start date. A10 adds one day to A1 and so shows the 17th.
TEST_F(GridFormats, The1904DateSystemShiftsDatesButNotTimes) {
  SheetWindowController* window = open(true);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(textOf(presentationOf(*window, 0)), "2027-03-16");
  EXPECT_EQ(textOf(presentationOf(*window, 1)), "3/16/27 18:00");
  EXPECT_EQ(textOf(presentationOf(*window, 2)), "36:00:00");
  EXPECT_EQ(textOf(presentationOf(*window, 9)), "2027-03-17");
}

}  // namespace
}  // namespace tarnell
