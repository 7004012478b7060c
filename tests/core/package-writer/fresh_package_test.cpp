/*
 * Checks the parts of a fresh package as loose files in a scratch folder, before any zipping. Two
 * tests build a small workbook, have writeFreshPackageParts write it with literal as the source of
 * cell values, and read single parts back through written. The last test calls writeWorksheetRows
 * directly with made-up results, so formulas and their cached values are checked without a
 * calculation. Much of the expected text is exact XML, so a change in attribute order or number
 * spelling fails here too.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "model/StandardCellLook.h"
#include "package-reader/StylesImport.h"
#include "package-writer/FreshPackage.h"
#include "package-writer/StyleWriter.h"
#include "platform/FileAccess.h"
#include "save_fixture.h"

namespace tarnell {
namespace {

// Looks in the stored cells only, so a position with no cell gives a blank value. It matches the
// CellValueSource shape that the writers ask for each cell's value.
Value literal(const Sheet& sheet, std::int64_t row, std::int64_t col) {
  const Cell* cell = sheet.cells.find({row, col});
  return cell ? literalCellValue(*cell) : Value::blank();
}

std::string written(const savetest::ScratchFolder& folder, const std::string& path) {
  return readFileBytes(folder.path() / path, 1'000'000).value();
}

// The sheet name holds &, < and > to prove that names are escaped in the workbook part.
TEST(FreshPackage, EmptySheetGivesTheMinimalParts) {
  Workbook book;
  book.sheets = {savetest::namedSheet("A", "Tom & <Jerry>")};
  savetest::ScratchFolder folder;
  writeFreshPackageParts(book, literal, folder.path());
  std::size_t files = 0;
  // The walk also visits folders, which add 0 to the sum. The six files are the worksheet and the
  // five parts parsed at the end of the test.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 6u);
  EXPECT_EQ(written(folder, "xl/worksheets/sheet1.xml"),
            R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetViews><sheetView workbookViewId="0"></sheetView></sheetViews><sheetFormatPr defaultRowHeight="21.75" defaultColWidth="18.714285714285715"/><sheetData></sheetData></worksheet>)");
  EXPECT_NE(written(folder, "xl/workbook.xml").find(R"(<sheet name="Tom &amp; &lt;Jerry&gt;" sheetId="1" r:id="rId1"/>)"),
            std::string::npos);
  // One cell format, the application's normal style (the font the grid draws, the text in the
  // middle), whose font the normal named style takes.
  const std::string styles = written(folder, "xl/styles.xml");
  EXPECT_NE(styles.find(R"(<cellXfs count="1"><xf fontId="0")"), std::string::npos) << styles;
  EXPECT_NE(styles.find(R"(<fonts count="1"><font><name val="Carlito"/><sz val="11.0"/><color rgb="FF243931"/></font></fonts>)"),
            std::string::npos)
      << styles;
  // Both lists point at font 0, so the named style and the one cell format share the single font
  // record.
  EXPECT_NE(styles.find(R"(<cellStyleXfs count="1"><xf fontId="0")"), std::string::npos) << styles;
  for (const char* part : {"xl/styles.xml", "xl/workbook.xml", "xl/_rels/workbook.xml.rels", "_rels/.rels", "[Content_Types].xml"})
    savetest::parse(written(folder, part));
}

// The three sheets cover the three pane shapes: rows and columns frozen, columns only, rows only.
TEST(FreshPackage, StylesWidthsPanesAndSizes) {
  Workbook book;
  Sheet sheet = savetest::namedSheet("A", "A");
  Cell cell;
  cell.input = "1";
  CellStyle style;
  style.bold = true;
  style.foreground = "teal";
  style.format = "percent";
  style.fill = "mint";
  cell.setStyle(style);
  sheet.cells.set({0, 0}, cell);
  Cell italic;
  italic.input = "x";
  CellStyle italicStyle;
  italicStyle.italic = true;
  italic.setStyle(italicStyle);
  sheet.cells.set({0, 1}, italic);
  // Width keys are zero-based column numbers as text: "2" is column C, written as min and max 3,
  // and 75 comes out as 10.0. The key "bad" is no number and must leave no col element.
  sheet.widths.edit()["2"] = 75;
  sheet.widths.edit()["bad"] = 75;
  sheet.frozenRowCount = 2;
  sheet.frozenColumnCount = 1;
  // Comes out as 15.0 in the sheet part, three quarters of the value set here.
  sheet.defaultRowHeight = 20;
  Sheet second = savetest::namedSheet("B", "B");
  second.frozenColumnCount = 3;
  Sheet third = savetest::namedSheet("C", "C");
  // More frozen rows than the sheet has: the split is held to the 10 rows, so the scrolling pane
  // starts at A11.
  third.frozenRowCount = 50;
  third.rowCount = 10;
  book.sheets = {sheet, second, third};
  savetest::ScratchFolder folder;
  writeFreshPackageParts(book, literal, folder.path());
  // Read back, each cell format renders its style: the normal one first, then in order of use.
  const XmlDocument styles = savetest::parse(written(folder, "xl/styles.xml"));
  const std::vector<CellStyle> read =
      readCellStyles(styles.root(), defaultThemePalette(), readNumberFormatCodes(styles.root()));
  ASSERT_EQ(read.size(), 3u);
  // Compares what a cell shows instead of whole styles, because a style read back can name its
  // font where the source left it unset. With the standard values filled in, an unset font equals
  // Carlito 11.
  const auto looks = [](const CellStyle& look) {
    return std::make_tuple(look.fontName.value_or(kStandardFontName), look.fontSize.value_or(kStandardFontSize), look.bold,
                           look.italic.value_or(false), argbHexForColor(look.foreground), argbHexForColor(look.fill),
                           numberFormatCode(look), shownVerticalAlignment(look));
  };
  EXPECT_EQ(looks(read[0]), looks(CellStyle{}));
  EXPECT_EQ(looks(read[1]), looks(style));
  EXPECT_EQ(looks(read[2]), looks(italicStyle));
  const std::string first = written(folder, "xl/worksheets/sheet1.xml");
  // One frozen column and two frozen rows put the first scrolling cell at column B, row 3.
  EXPECT_NE(first.find(R"(<pane xSplit="1" ySplit="2" topLeftCell="B3" activePane="bottomRight" state="frozen"/>)"), std::string::npos);
  EXPECT_NE(first.find(R"(<sheetFormatPr defaultRowHeight="15.0" defaultColWidth="18.714285714285715"/><cols><col min="3" max="3" width="10.0" customWidth="1"/></cols>)"),
            std::string::npos)
      << first;
  // Index 0 stays with the normal style, so the bold cell gets 1 and the italic one 2, matching
  // the order of the formats read above.
  EXPECT_NE(first.find(R"(<row r="1"><c r="A1" s="1"><v>1</v></c><c r="B1" s="2" t="inlineStr">)"), std::string::npos);
  EXPECT_NE(written(folder, "xl/worksheets/sheet2.xml").find(R"(xSplit="3" ySplit="0" topLeftCell="D1" activePane="topRight")"),
            std::string::npos);
  EXPECT_NE(written(folder, "xl/worksheets/sheet3.xml").find(R"(xSplit="0" ySplit="10" topLeftCell="A11" activePane="bottomLeft")"),
            std::string::npos);
  EXPECT_NE(written(folder, "xl/_rels/workbook.xml.rels").find(R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet2.xml"/>)"),
            std::string::npos);
}

TEST(FreshPackage, RowsCarryFormulasAndCachedValues) {
  Sheet sheet = savetest::namedSheet("A", "A");
  const auto put = [&](std::int64_t col, const char* input) {
    Cell cell;
    cell.input = input;
    sheet.cells.set({2, col}, cell);
  };
  // B is put before A, yet the written row must run from A to D.
  put(1, "=A1&\"<\"");
  put(0, "=BAD()");
  put(2, "=1/0");
  put(3, "=NOTHING()");
  // Picks the result by column alone: an error for a circular formula, a text needing escapes, a
  // number that is not finite, and a blank.
  const CellValueSource values = [](const Sheet&, std::int64_t, std::int64_t col) {
    switch (col) {
      case 0: return Value::error("#CIRC!");
      case 1: return Value::text("a<");
      case 2: return Value::number(std::numeric_limits<double>::infinity());
      default: return Value::blank();
    }
  };
  std::map<std::int64_t, std::vector<std::pair<Address, Cell>>> byRow;
  for (const auto& [address, cell] : sheet.cells) byRow[address.row].emplace_back(address, cell);
  // Row 2 is zero-based and becomes r="3". The style list holds just the normal style, so each
  // cell carries s="0".
  const auto rows = writeWorksheetRows({2}, byRow, {CellStyle{}}, values, sheet);
  ASSERT_EQ(rows.size(), 1u);
  // The circular formula gets no cached value and no type, infinity is stored as the error #NUM!,
  // and a blank result leaves an empty v element. The leading equals sign is dropped from each
  // formula.
  EXPECT_EQ(rows[0],
            R"(<row r="3"><c r="A3" s="0"><f>BAD()</f></c><c r="B3" s="0" t="str"><f>A1&amp;&quot;&lt;&quot;</f><v>a&lt;</v></c><c r="C3" s="0" t="e"><f>1/0</f><v>#NUM!</v></c><c r="D3" s="0"><f>NOTHING()</f><v></v></c></row>)");
}

}  // namespace
}  // namespace tarnell
