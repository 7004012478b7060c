// The header and footer code language: sections, fields, styles, sizes, colours, fonts, the
// literal fallbacks with their warnings, and the text each page uses.
#include <gtest/gtest.h>

#include <string>

#include "printing/HeaderFooterCodes.h"

namespace tarnell {
namespace {

// Page 3 of 9 and the sheet name Budget are what &P, &N and &A turn into in the tests below. No
// workbook path is set, so &F gives Untitled.xlsx and &Z gives nothing. The two fonts differ so
// that a test can tell the body font from the heading font.
PrintHeaderContext headerCodesContext() {
  PrintHeaderContext context;
  context.sheetName = "Budget";
  context.page = 3;
  context.totalPages = 9;
  context.bodyFont = "Carlito";
  context.headingFont = "Liberation Sans";
  return context;
}

// One row of the table: the code text, the plain text expected in each of the three sections, and
// the single warning expected.
struct HeaderCodesCase {
  const char* text;
  const char* left;
  const char* centre;
  const char* right;
  const char* warning;  // "" for none
};

TEST(HeaderFooterCodes, CodesBecomeThreeSectionsOrLiteralTextWithAWarning) {
  // Text before any section code lands in the centre. An offset after &P takes at most nine
  // digits: &P+1234567890 adds 123456789 to page 3, giving 123456792, and the last 0 follows as
  // plain text. A sign with no digit after it stays literal, so &P-x gives 3-x. Size 12 is
  // accepted while 0 and 410 are not, and a refused code stays in the text whole, ampersand
  // included. Codes are case-sensitive, so &l is not the left section.
  const HeaderCodesCase cases[] = {
      {"plain", "", "plain", "", ""},
      {"&LLeft&RRight", "Left", "", "Right", ""},
      {"a&", "", "a&", "", ""},
      {"&&", "", "&", "", ""},
      {"&A &P of &N", "", "Budget 3 of 9", "", ""},
      {"&P+2", "", "5", "", ""},
      {"&P-x", "", "3-x", "", ""},
      {"&P+", "", "3+", "", ""},
      {"&P+1234567890", "", "1234567920", "", ""},
      {"&F|&Z|", "", "Untitled.xlsx||", "", ""},
      {"&12Big", "", "Big", "", ""},
      {"&410x", "", "&410x", "", "An unsupported header/footer font size is shown literally."},
      {"&0x", "", "&0x", "", "An unsupported header/footer font size is shown literally."},
      {"&KFF0000red", "", "red", "", ""},
      {"&K12", "", "&K12", "", "An incomplete header/footer color code is shown literally."},
      {"&KZZZZZZ", "", "&KZZZZZZ", "", "An unsupported header/footer color code is shown literally."},
      {"&\"Arial", "", "&\"Arial", "", "An incomplete header/footer font code is shown literally."},
      {"&lx", "", "&lx", "", "An unsupported header/footer code is shown literally."},
      {"&Gpic", "", "pic", "", "Header/footer pictures remain preserved in Excel; this PDF omits those pictures."},
      {"&Oo&Hh", "", "oh", "",
       "Header/footer outline and shadow font effects remain preserved in Excel; this PDF uses ordinary glyphs."},
  };
  const PrintHeaderContext context = headerCodesContext();
  for (const HeaderCodesCase& c : cases) {
    // Sections are indexed 0 for left, 1 for centre and 2 for right.
    const HeaderFooterParse parsed = parseHeaderFooterCodes(c.text, context);
    EXPECT_EQ(headerFooterSectionText(parsed.sections[0]), c.left) << c.text;
    EXPECT_EQ(headerFooterSectionText(parsed.sections[1]), c.centre) << c.text;
    EXPECT_EQ(headerFooterSectionText(parsed.sections[2]), c.right) << c.text;
    // The whole list is compared, so a repeated warning fails too: &O and &H in one text must
    // produce their shared warning once.
    if (*c.warning) EXPECT_EQ(parsed.warnings, std::vector<std::string>{c.warning}) << c.text;
    else EXPECT_TRUE(parsed.warnings.empty()) << c.text;
  }
}

TEST(HeaderFooterCodes, EachSectionKeepsItsOwnStyle) {
  const PrintHeaderContext context = headerCodesContext();
  // &B switches bold on for the left section only, so b in the centre stays plain. Returning with
  // the second &L finds bold still on, and c joins a in one run because their styles are equal.
  const HeaderFooterParse toggled = parseHeaderFooterCodes("&L&Ba&Cb&Lc", context);
  ASSERT_EQ(toggled.sections[0].size(), 1u);
  EXPECT_EQ(toggled.sections[0][0].text, "ac");
  EXPECT_TRUE(toggled.sections[0][0].style.bold);
  EXPECT_FALSE(toggled.sections[1][0].style.bold);

  // In a font code, "-" stands for the body font and "+" for the heading font, and the part after
  // the comma sets bold and italic. &14 and &KFF0000 come with no text between them, so they shape
  // one run, w, and the total is four: x, y, z and w.
  const HeaderFooterParse fonts = parseHeaderFooterCodes("&\"Arial,Bold Italic\"x&\"-,Regular\"y&\"+\"z&14&KFF0000w", context);
  const HeaderFooterSection& runs = fonts.sections[1];
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0].style.family, "Arial");
  EXPECT_TRUE(runs[0].style.bold && runs[0].style.italic);
  EXPECT_EQ(runs[1].style.family, "Carlito");
  EXPECT_FALSE(runs[1].style.bold || runs[1].style.italic);
  EXPECT_EQ(runs[2].style.family, "Liberation Sans");
  EXPECT_EQ(runs[3].style.size, 14);
  EXPECT_EQ(runs[3].style.color, "#FF0000");

  // The text makes three runs. &E after &U leaves one underline value on a, not two. &X raises b,
  // and the &Y after it is ignored. &S then adds strike, which starts a new run for c.
  const HeaderFooterParse effects = parseHeaderFooterCodes("&U&Ea&X&Yb&S&Yc", context);
  EXPECT_EQ(effects.sections[1][0].style.underline, 9);
  EXPECT_EQ(effects.sections[1][1].style.baseline, 1);  // &Y does nothing while superscript is on
  EXPECT_TRUE(effects.sections[1][2].style.strike);
}

TEST(HeaderFooterCodes, ThemeColoursResolveThroughThePalette) {
  PrintHeaderContext context = headerCodesContext();
  // The palette is indexed from zero, so &K04 picks the fifth entry, 4472C4. A signed three-digit
  // shade follows the index.
  context.theme = {"FFFFFF", "000000", "E7E6E6", "44546A", "4472C4", "ED7D31",
                   "A5A5A5", "FFC000", "5B9BD5", "70AD47", "0563C1", "954F72"};
  const HeaderFooterParse accent = parseHeaderFooterCodes("&K04+000x", context);
  EXPECT_EQ(accent.sections[1][0].style.color, "#4472C4");
  const HeaderFooterParse darker = parseHeaderFooterCodes("&K04-025x", context);
  // With shade -025 the test pins only that the colour changes and is still a # with six digits,
  // not the exact result of the arithmetic.
  EXPECT_NE(darker.sections[1][0].style.color, "#4472C4");
  EXPECT_EQ(darker.sections[1][0].style.color.size(), 7u);
  EXPECT_TRUE(darker.warnings.empty());
}

TEST(HeaderFooterCodes, LongTextsAreCutAtTheCharacterLimit) {
  // 40,000 characters are cut to 32,767, and the cut is reported by one warning rather than by a
  // failure.
  const HeaderFooterParse parsed = parseHeaderFooterCodes(std::string(40'000, 'x'), headerCodesContext());
  EXPECT_EQ(headerFooterSectionText(parsed.sections[1]).size(), 32'767u);
  EXPECT_EQ(parsed.warnings.size(), 1u);
}

TEST(HeaderFooterCodes, PagesChooseFirstEvenOrOddTexts) {
  PrintHeaderFooter texts;
  texts.oddHeader = "odd";
  texts.differentFirst = true;
  // The arguments are the texts, true for a header or false for a footer, the page's position from
  // zero, and its printed number. differentFirst goes by the position, odd and even by the printed
  // number.
  EXPECT_EQ(headerFooterPageText(texts, true, 0, 1), "");  // first page without its own text
  EXPECT_EQ(headerFooterPageText(texts, true, 1, 2), "odd");
  texts.differentOddEven = true;
  EXPECT_EQ(headerFooterPageText(texts, true, 1, 2), "odd");  // no even text: the odd one
  texts.evenHeader = "even";
  texts.differentFirst = false;
  // The position is 0 but the printed number is 2. With differentFirst off, the number decides and
  // the even text wins.
  EXPECT_EQ(headerFooterPageText(texts, true, 0, 2), "even");  // first page numbered 2 is even
  EXPECT_EQ(headerFooterPageText(texts, true, 1, 3), "odd");
  // Only header texts were set, so the footer of the same page is empty instead of borrowing the
  // header.
  EXPECT_EQ(headerFooterPageText(texts, false, 1, 3), "");
}

}  // namespace
}  // namespace tarnell

#include <filesystem>

#include "corpus_folder.h"
#include "package-reader/ExcelImport.h"
#include "printing/PrintJobContext.h"
#include "platform/TemporaryFolder.h"
#include "scoped_environment.h"
#include "heavy_test.h"

namespace tarnell {
namespace {

// The header fields' theme comes from the package bytes the workbook holds; a workbook without
// a package gets Calibri and the default palette.
TARNELL_HEAVY_TEST(HeaderFooterCodes, TheJobContextReadsTheThemeFromThePackageInMemory) {
  // This first half needs no corpus, so it is checked before the skip below can end the test.
  Workbook fresh;
  fresh.sheets = {defaultSheet()};
  const Outcome<PrintHeaderContext> plain =
      makePrintHeaderContext(fresh, fresh.sheets.front(), std::nullopt, std::chrono::system_clock::now());
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->bodyFont, "Calibri");
  EXPECT_EQ(plain->headingFont, "Calibri");
  // Entry 4 is the first accent colour. The default palette holds 4472C4 there and the corpus
  // workbook 4F81BD, so the second half cannot pass on defaults alone.
  EXPECT_EQ(plain->theme.at(4), "4472C4");

  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  ImportOutcome opened = importExcelWorkbook((std::filesystem::path(TARNELL_CORPUS_DIR) / "Tables.xlsx").string());
  ASSERT_TRUE(opened);
  // A private temporary folder, so files other tests write meanwhile cannot be counted here.
  auto scratch = TemporaryFolder::create("tarnell-theme-");
  ASSERT_TRUE(scratch);
  // Set only after scratch exists, so scratch itself sits in the real temporary directory. From
  // here until the end of the scope, anything that follows TMPDIR writes into scratch and would be
  // counted.
  const testing::ScopedEnvironment tmpdir("TMPDIR", scratch->path().c_str());
  // Counts the direct entries of scratch by walking from the first to the end iterator. Each call
  // opens the folder anew, so the two counts are independent.
  const auto entriesIn = [&] {
    return std::distance(std::filesystem::directory_iterator(scratch->path()), std::filesystem::directory_iterator());
  };
  const auto tempBefore = entriesIn();
  // The path is given only as text for the header fields; the test creates no file there.
  const Outcome<PrintHeaderContext> themed =
      makePrintHeaderContext(*opened, opened->sheets.front(), std::string("/data/books/plan.xlsx"), std::chrono::system_clock::now());
  ASSERT_TRUE(themed.ok()) << themed.error().message;
  EXPECT_EQ(themed->bodyFont, "Calibri");
  EXPECT_EQ(themed->headingFont, "Cambria");
  EXPECT_EQ(themed->theme.at(4), "4F81BD");
  EXPECT_EQ(entriesIn(), tempBefore);  // nothing of the workbook lands in the temporary folder
  const HeaderFooterParse parsed = parseHeaderFooterCodes("&F|&Z|&\"+\"x", *themed);
  // &F gives the file name and &Z the folder with its closing slash, so the two pieces put
  // together in the order &Z&F form the full path.
  EXPECT_EQ(headerFooterSectionText(parsed.sections[1]), "plan.xlsx|/data/books/|x");
  // The last run is x, set in the heading font by the "+" code, which now resolves to the Cambria
  // of the package's theme.
  EXPECT_EQ(parsed.sections[1].back().style.family, "Cambria");
}

}  // namespace
}  // namespace tarnell
