// A workbook saved as a whole new package (a new workbook, an imported text file, a file in the
// Strict form) keeps the look of every cell: each cell's font, fill and number format, and the
// workbook's normal style for a cell without a style of its own or one just cleared. Checked by
// opening the saved file again and, for the normal style, by another program.
#include <gtest/gtest.h>

#include "corpus_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "common/number_text.h"
#include "delimited/DelimitedFile.h"
#include "model/Address.h"
#include "model/StandardCellLook.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/FreshPackage.h"
#include "package-writer/SavePipeline.h"
#include "package-writer/StyleWriter.h"
#include "save_fixture.h"
#include "libreoffice_heap.h"

namespace fs = std::filesystem;

namespace tarnell {
namespace {

// What a cell looks like: its font as the grid draws it (a style without a font in the standard
// font, in the application's text colour), its fill, its number format and where its text sits.
std::string freshFontsLook(const CellStyle& style) {
  return style.fontName.value_or(kStandardFontName) + " " + number_text::shortest(style.fontSize.value_or(kStandardFontSize)) +
         (style.bold ? " bold" : "") + (style.italic.value_or(false) ? " italic" : "") +
         (style.underline && *style.underline != "none" ? " underline" : "") + (style.strike.value_or(false) ? " strike" : "") +
         " " + argbHexForColor(style.foreground) + " fill " + argbHexForColor(style.fill) + " " + numberFormatCode(style) +
         " " + shownVerticalAlignment(style);
}

Workbook freshFontsReopen(const fs::path& file) {
  Outcome<Workbook> opened = importSavedPackage(file);
  EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error().message);
  return opened.ok() ? std::move(opened).value() : Workbook{};
}

// Every cell of the area (stored or not) looks the same in both workbooks' first sheets.
void expectSameLooks(const Workbook& before, const Workbook& after, std::int64_t rows, std::int64_t cols) {
  ASSERT_FALSE(after.sheets.empty());
  for (std::int64_t row = 0; row < rows; ++row)
    for (std::int64_t col = 0; col < cols; ++col)
      EXPECT_EQ(freshFontsLook(after.sheets[0].cellAt(row, col).style()), freshFontsLook(before.sheets[0].cellAt(row, col).style()))
          << columnLetters(col) << row + 1;
}

// Saves `book` to `file` and opens it again: every cell of the area looks as in `looks`, and the
// normal style (what a cell without a format shows) looks like `normal`.
Workbook freshFontsSaveAndReopen(const Workbook& book, const fs::path& file, const Workbook& looks, std::int64_t rows,
                                 std::int64_t cols, const CellStyle& normal) {
  const Outcome<void> saved = saveWorkbook(book, file);
  EXPECT_TRUE(saved.ok()) << (saved.ok() ? "" : saved.error().message);
  Workbook reopened = freshFontsReopen(file);
  expectSameLooks(looks, reopened, rows, cols);
  EXPECT_TRUE(!reopened.sheets.empty() && reopened.sheets[0].defaultStyle);
  if (!reopened.sheets.empty() && reopened.sheets[0].defaultStyle) {
    EXPECT_EQ(freshFontsLook(*reopened.sheets[0].defaultStyle), freshFontsLook(normal));
  }
  return reopened;
}

std::string freshFontsStylesPart(const fs::path& file) { return savetest::readPackage(file)["xl/styles.xml"]; }

// The number of cell formats of a styles part, leaving out the copies that only mark a text
// typed after an apostrophe.
std::size_t freshFontsCellFormatCount(const std::string& styles) {
  std::smatch match;
  if (!std::regex_search(styles, match, std::regex("<cellXfs count=\"([0-9]+)\""))) return 0;
  std::size_t quoted = 0;
  for (std::size_t at = styles.find("quotePrefix=\"1\""); at != std::string::npos; at = styles.find("quotePrefix=\"1\"", at + 1))
    ++quoted;
  return static_cast<std::size_t>(std::stoul(match[1].str())) - quoted;
}

void freshFontsType(Sheet& sheet, std::int64_t row, std::int64_t col, const std::string& input) {
  Cell cell = sheet.cellAt(row, col);
  cell.retype(input);
  ASSERT_TRUE(sheet.setCell(row, col, std::move(cell)));
}

bool freshFontsLibreOfficeInstalled() { return std::system("command -v soffice > /dev/null 2>&1") == 0; }

// The flat document LibreOffice makes of a package ("" when it made none).
std::string freshFontsAsLibreOfficeReadsIt(const fs::path& package, const fs::path& folder) {
  const std::string command = "cd '" + folder.string() + "' && HOME='" + folder.string() +
                              "' " + testlibreoffice::kHeapSetting +
                              "timeout 300 soffice --headless --norestore -env:UserInstallation=file://" +
                              (folder / "profile").string() + " --convert-to fods --outdir '" + folder.string() + "' '" +
                              package.string() + "' > /dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(folder / (package.stem().string() + ".fods"), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The text properties of a cell style of a flat document, with those of the style it is based
// on before them ("" when the document has no such style).
std::string freshFontsCellStyleText(const std::string& flat, const std::string& name) {
  const std::size_t at = flat.find("<style:style style:name=\"" + name + "\" style:family=\"table-cell\"");
  if (at == std::string::npos) return "";
  return flat.substr(at, flat.find("</style:style>", at) - at);
}

// The style of the first cell whose paragraph is `text`, as LibreOffice wrote it.
std::string freshFontsStyleOfCellHolding(const std::string& flat, const std::string& text) {
  const std::size_t paragraph = flat.find("<text:p>" + text + "</text:p>");
  if (paragraph == std::string::npos) return "";
  const std::size_t cell = flat.rfind("<table:table-cell", paragraph);
  const std::string tag = flat.substr(cell, flat.find('>', cell) - cell);
  std::smatch named;
  if (!std::regex_search(tag, named, std::regex("table:style-name=\"([^\"]+)\""))) return "";
  return freshFontsCellStyleText(flat, named[1].str());
}

TEST(FreshPackageFonts, ANewWorkbookKeepsEveryFontAndItsNormalStyle) {
  Workbook book;
  book.sheets = {savetest::namedSheet("N1", "Sheet1")};
  Sheet& sheet = book.sheets[0];
  freshFontsType(sheet, 0, 0, "plain");
  CellStyle heading;
  heading.fontName = "Liberation Serif";
  heading.fontSize = 14;
  heading.bold = true;
  heading.italic = true;
  heading.underline = "single";
  heading.foreground = "#C00000";
  heading.fill = "yellow";
  heading.borders = CellBorders{BorderEdge{"thin", "#000000"}, {}, {}, BorderEdge{"double", "#176B57"}};
  Cell title = sheet.cellAt(0, 1);
  title.retype("Title");
  title.setStyle(heading);
  ASSERT_TRUE(sheet.setCell(0, 1, title));
  CellStyle measure;
  measure.numberCode = "0.000";
  measure.format = "number";
  measure.strike = true;
  measure.fontSize = 12;
  Cell number = sheet.cellAt(1, 2);
  number.retype("3.25");
  number.setStyle(measure);
  ASSERT_TRUE(sheet.setCell(1, 2, number));
  // A cleared cell keeps its style; a cleared cell of the normal style is no cell at all.
  Cell cleared = sheet.cellAt(2, 1);
  cleared.setStyle(heading);
  ASSERT_TRUE(sheet.setCell(2, 1, cleared));
  freshFontsType(sheet, 2, 0, "");

  savetest::ScratchFolder folder;
  const fs::path file = folder.path() / "new.xlsx";
  const Workbook reopened = freshFontsSaveAndReopen(book, file, book, 5, 5, CellStyle{});
  ASSERT_FALSE(reopened.sheets.empty());
  const CellStyle& border = reopened.sheets[0].cellAt(0, 1).style();
  ASSERT_TRUE(border.borders);
  ASSERT_TRUE(border.borders->left && border.borders->bottom);
  EXPECT_EQ(border.borders->left->style, "thin");
  EXPECT_EQ(argbHexForColor(border.borders->left->color), "FF000000");
  EXPECT_EQ(border.borders->bottom->style, "double");
  EXPECT_EQ(argbHexForColor(border.borders->bottom->color), "FF176B57");
  // One cell format per distinct style: the save that goes on from the fresh package reuses
  // them instead of adding copies.
  EXPECT_EQ(freshFontsCellFormatCount(freshFontsStylesPart(file)), freshStyleList(book).size());

  // Another program reads the heading's own font and the normal style's.
  if (freshFontsLibreOfficeInstalled()) {
    const std::string flat = freshFontsAsLibreOfficeReadsIt(file, folder.path());
    const std::string title = freshFontsStyleOfCellHolding(flat, "Title");
    EXPECT_NE(title.find("style:font-name=\"Liberation Serif\""), std::string::npos) << title;
    EXPECT_NE(title.find("fo:font-size=\"14pt\""), std::string::npos) << title;
    EXPECT_NE(title.find("fo:font-weight=\"bold\""), std::string::npos) << title;
    EXPECT_NE(title.find("fo:font-style=\"italic\""), std::string::npos) << title;
    const std::string normal = freshFontsCellStyleText(flat, "Default");
    EXPECT_NE(normal.find("style:font-name=\"Carlito\""), std::string::npos) << normal;
    EXPECT_NE(normal.find("fo:font-size=\"11pt\""), std::string::npos) << normal;
    EXPECT_NE(normal.find("style:vertical-align=\"middle\""), std::string::npos) << normal;
  }

  // Saved again after opening: the same looks, and still no copies.
  const fs::path again = folder.path() / "again.xlsx";
  freshFontsSaveAndReopen(reopened, again, book, 5, 5, CellStyle{});
  EXPECT_EQ(freshFontsCellFormatCount(freshFontsStylesPart(again)), freshStyleList(book).size());
}

// A style that writes the same record as one before it (a flag turned off reads as never set)
// still has a place of its own, so every style after it keeps its own font and indent.
TEST(FreshPackageFonts, AStyleWrittenLikeAnEarlierOneLeavesTheLaterStylesInPlace) {
  Workbook book;
  book.sheets = {savetest::namedSheet("N1", "Sheet1")};
  Sheet& sheet = book.sheets[0];
  CellStyle notItalic;
  notItalic.italic = false;
  CellStyle coloured;
  coloured.foreground = "#905743";
  CellStyle indented;
  indented.indent = 2;
  indented.fill = "#DEEBF7";
  const std::vector<CellStyle> styles{notItalic, coloured, indented};
  for (std::size_t col = 0; col < styles.size(); ++col) {
    Cell cell = sheet.cellAt(0, static_cast<std::int64_t>(col));
    cell.retype("x");
    cell.setStyle(styles[col]);
    ASSERT_TRUE(sheet.setCell(0, static_cast<std::int64_t>(col), cell));
  }
  savetest::ScratchFolder folder;
  const fs::path file = folder.path() / "folded.xlsx";
  const Workbook reopened = freshFontsSaveAndReopen(book, file, book, 2, 4, CellStyle{});
  ASSERT_FALSE(reopened.sheets.empty());
  EXPECT_EQ(argbHexForColor(reopened.sheets[0].cellAt(0, 1).style().foreground), "FF905743");
  EXPECT_EQ(reopened.sheets[0].cellAt(0, 2).style().indent, 2);
  EXPECT_NE(argbHexForColor(reopened.sheets[0].cellAt(0, 0).style().foreground), "FF905743");
}

TEST(FreshPackageFonts, AnImportedTextFileKeepsItsFontsThroughSaveAndClearing) {
  savetest::ScratchFolder folder;
  const fs::path text = folder.path() / "prices.csv";
  std::ofstream(text) << "Item,Price,Bought\nTea,3.50,2024-01-05\nCake,12,2024-02-10\n";
  Outcome<Workbook> imported = importDelimitedFile(text.string());
  ASSERT_TRUE(imported.ok()) << imported.error().message;
  Workbook book = std::move(imported).value();
  ASSERT_FALSE(book.source);
  freshFontsType(book.sheets[0], 1, 0, "");  // cleared: keeps its style
  const fs::path file = folder.path() / "prices.xlsx";
  const Workbook reopened = freshFontsSaveAndReopen(book, file, book, 5, 5, CellStyle{});
  ASSERT_FALSE(reopened.sheets.empty());
  EXPECT_EQ(reopened.sheets[0].cellAt(1, 0).input, "");
  const std::string styles = freshFontsStylesPart(file);
  EXPECT_EQ(freshFontsCellFormatCount(styles), freshStyleList(book).size()) << styles;
}

TEST(FreshPackageFonts, AStrictFormWorkbookKeepsItsNormalStyleAndFonts) {
  // Its normal style is Calibri 11 and its cells name no style; it is saved as a new package.
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  const fs::path source = fs::path(TARNELL_CORPUS_DIR) / "57914.xlsx";
  if (!fs::exists(source)) GTEST_SKIP() << source << " is absent";
  const Workbook original = freshFontsReopen(source);
  ASSERT_FALSE(original.sheets.empty());
  ASSERT_TRUE(original.sheets[0].defaultStyle);
  EXPECT_EQ(original.sheets[0].defaultStyle->fontName, std::optional<std::string>("Calibri"));

  Workbook book = original;
  freshFontsType(book.sheets[0], 1, 1, "");       // B2 cleared
  freshFontsType(book.sheets[0], 8, 3, "typed");  // D9, an empty cell typed into
  savetest::ScratchFolder folder;
  const fs::path file = folder.path() / "strict.xlsx";
  const Workbook reopened = freshFontsSaveAndReopen(book, file, original, 10, 6, *original.sheets[0].defaultStyle);
  ASSERT_FALSE(reopened.sheets.empty());
  EXPECT_EQ(reopened.sheets[0].cellAt(8, 3).input, "typed");
  const std::string styles = freshFontsStylesPart(file);
  EXPECT_EQ(styles.find("Arial"), std::string::npos) << styles;

  if (!freshFontsLibreOfficeInstalled()) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  const std::string flat = freshFontsAsLibreOfficeReadsIt(file, folder.path());
  const std::string normal = freshFontsCellStyleText(flat, "Default");
  ASSERT_FALSE(normal.empty()) << flat.substr(0, 2000);
  EXPECT_NE(normal.find("style:font-name=\"Calibri\""), std::string::npos) << normal;
  EXPECT_NE(normal.find("fo:font-size=\"11pt\""), std::string::npos) << normal;
}

}  // namespace
}  // namespace tarnell
