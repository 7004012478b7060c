// Page setup in the worksheet part: what the reader takes from it, what the writer changes in
// it, and round trips of real workbooks through open and save.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "../package-writer/save_fixture.h"
#include "corpus_folder.h"
#include "package-reader/ExcelImport.h"
#include "package-reader/PageSetupImport.h"
#include "package-writer/PageSetupWriter.h"
#include "package-writer/SavePipeline.h"
#include "package/PackageText.h"
#include "printing/PrintAreas.h"
#include "printing/PrintTitles.h"
#include "heavy_test.h"
#include "parallel_work.h"

namespace tarnell {
namespace {

// Sets the odd header and leaves the other texts and flags unset, so a comparison also shows when
// one of them appears unasked.
PrintHeaderFooter pageSetupOddHeader(std::string text) {
  PrintHeaderFooter texts;
  texts.oddHeader = std::move(text);
  return texts;
}

constexpr const char* kPageSetupNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// Wraps the elements in a minimal worksheet. They come after an empty sheetData, where the page
// setup elements belong, and the r prefix is declared so that inner may carry r:id attributes.
std::string pageSetupWorksheet(const std::string& inner) {
  return std::string("<worksheet xmlns=\"") + kPageSetupNamespace +
         "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheetData/>" + inner +
         "</worksheet>";
}

// Raw format adds no indentation or line ends, so equal strings mean an equal tree with its
// attributes in the same order.
std::string pageSetupText(pugi::xml_node node) {
  std::ostringstream out;
  node.print(out, "", pugi::format_raw);
  return out.str();
}

TEST(PageSetupPackage, ReadingTakesEachAttributeWithItsReadingDefault) {
  {
    XmlDocument doc = savetest::parse(pageSetupWorksheet(
        R"(<pageMargins left="1" right="1" top="1" bottom="1" header="0.5" footer="0.5"/>)"));
    const std::optional<SheetPrintSettings> read = readPageSetup(doc.root());
    ASSERT_TRUE(read);
    // Only margins are present, so paper and fitHeight show what a missing pageSetup element
    // means: 1 and 1. A default SheetPrintSettings differs, since a new sheet is written with
    // paper 9 and fitToHeight 0.
    SheetPrintSettings expected;
    expected.paper = 1;
    expected.fitHeight = 1;
    expected.left = expected.right = expected.top = expected.bottom = 1;
    expected.header = expected.footer = 0.5;
    EXPECT_EQ(*read, expected);
  }
  // A worksheet with no page setup elements gives no settings at all, which is not the same as
  // settings full of defaults.
  EXPECT_FALSE(readPageSetup(savetest::parse(pageSetupWorksheet("")).root()));
  {
    XmlDocument doc = savetest::parse(pageSetupWorksheet(
        R"(<printOptions horizontalCentered="true" gridLines="1" headings="yes"/>)"
        R"(<pageSetup paperSize="9" paperWidth="210mm" paperHeight="297mm" orientation="landscape" scale="x" )"
        R"(fitToWidth="2" fitToHeight="0" pageOrder="overThenDown" firstPageNumber="+5" useFirstPageNumber="1" )"
        R"(cellComments="atEnd" draft="1" blackAndWhite="true"/>)"
        R"(<headerFooter differentFirst="0" scaleWithDoc="1"><oddHeader>&amp;CLine_x000A_Two</oddHeader>)"
        R"(<firstFooter>a
b</firstFooter></headerFooter>)"
        R"(<colBreaks count="4"><brk id="0"/><brk id="5" man="true"/><brk id="16384" man="1"/><brk id="x"/></colBreaks>)"));
    const std::optional<SheetPrintSettings> read = readPageSetup(doc.root());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->paper, 9);
    // Lengths become points, 72 to the inch: 210 mm / 25.4 * 72 = 595.2756, and 297 mm gives
    // 841.8898.
    EXPECT_NEAR(*read->customWidth, 595.2756, 1e-3);
    EXPECT_NEAR(*read->customHeight, 841.8898, 1e-3);
    EXPECT_TRUE(read->landscape);
    // The scale "x" is not a number, so the default of 100 applies instead of the whole element
    // being refused.
    EXPECT_EQ(read->scale, 100);
    EXPECT_EQ(read->fitWidth, 2);
    EXPECT_EQ(read->fitHeight, 0);
    EXPECT_TRUE(read->acrossFirst);
    // A leading plus sign is accepted, so "+5" reads as 5.
    EXPECT_EQ(read->firstPageNumber, 5);
    EXPECT_EQ(read->useFirstPageNumber, true);
    EXPECT_TRUE(read->centered);
    EXPECT_TRUE(read->gridLines);
    // "yes" is not an XML boolean and counts as false, while "true" and "1" are both accepted
    // above.
    EXPECT_FALSE(read->headings);
    // Of four breaks one survives. Id 0 would break before the first column, 16384 lies past the
    // last possible break, and "x" is not a number. The missing min and max read as 0, and the
    // count attribute plays no part.
    EXPECT_EQ(read->columnBreaks, (std::vector<PrintBreak>{PrintBreak{5, 0, 0, true}}));
    ASSERT_TRUE(read->headerFooter);
    // The escaped line break in the odd header and the real one in the first footer both arrive as
    // a plain newline.
    EXPECT_EQ(read->headerFooter->oddHeader, "&CLine\nTwo");
    EXPECT_EQ(read->headerFooter->firstFooter, "a\nb");
    EXPECT_FALSE(read->headerFooter->oddFooter);
    EXPECT_EQ(read->headerFooter->differentFirst, false);
    EXPECT_EQ(read->headerFooter->scaleWithDocument, true);
    // The flags have three states: one written as "0" is false, while one that is absent stays
    // unset, so saving need not invent an attribute.
    EXPECT_FALSE(read->headerFooter->alignWithMargins);
    // Comments come first and draft second. blackAndWhite is also set in this sheet but adds no
    // warning.
    EXPECT_EQ(read->previewWarnings,
              (std::vector<std::string>{std::string(kPrintedCommentsWarning), std::string(kPrinterDraftWarning)}));
  }
  // A length needs digits first and a known unit directly after them, so a missing unit, a space,
  // an unknown unit, a missing number and a leading point are all refused.
  for (const char* length : {"210", "210 mm", "210inch", "mm", ".5in"}) EXPECT_FALSE(readPaperLength(length)) << length;
  // 8.5 in * 72 = 612 points, and a pica is 12 points.
  EXPECT_NEAR(*readPaperLength("8.5in"), 612, 1e-9);
  EXPECT_NEAR(*readPaperLength("1pc"), 12, 1e-9);
}

TEST(PageSetupPackage, WritingTouchesOnlyWhatChanged) {
  // The attributes and neighbours are chosen for what the writer must leave alone: cellComments
  // and r:id stay inside pageSetup, and hyperlinks and drawing fix where new elements may go.
  const std::string inner =
      R"(<hyperlinks/><pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>)"
      R"(<pageSetup paperSize="7" paperWidth="500pt" paperHeight="700pt" orientation="portrait" cellComments="atEnd" r:id="rId1"/>)"
      R"(<drawing r:id="rId2"/>)";
  XmlDocument doc = savetest::parse(pageSetupWorksheet(inner));
  const std::optional<SheetPrintSettings> read = readPageSetup(doc.root());
  ASSERT_TRUE(read);
  const std::string before = pageSetupText(doc.root());

  // writePageSetup takes the settings as they were and as they should be, and applies the
  // difference to the tree. With equal settings there is no difference, so the text must stay
  // identical.
  ASSERT_TRUE(writePageSetup(read, read, doc.root()).ok());
  EXPECT_EQ(pageSetupText(doc.root()), before);

  SheetPrintSettings turned = *read;
  turned.landscape = true;
  ASSERT_TRUE(writePageSetup(read, turned, doc.root()).ok());
  std::string expected = before;
  // orientation="portrait" is 22 characters long. Replacing just those in the old text gives the
  // full expected result, so any other change to the worksheet would show up.
  expected.replace(expected.find("orientation=\"portrait\""), 22, "orientation=\"landscape\"");
  EXPECT_EQ(pageSetupText(doc.root()), expected);

  // Another paper drops the custom size; a new printOptions goes after hyperlinks and before
  // pageMargins; a header makes headerFooter before drawing.
  SheetPrintSettings edited = turned;
  // Only the paper number changes here; customWidth and customHeight are still set in the copy.
  // The writer itself has to see that a size made for paper 7 no longer applies.
  edited.paper = 1;
  edited.centered = true;
  edited.headerFooter = pageSetupOddHeader(std::string("&CTop line\nSecond &P"));
  // The fields are id, min, max and whether the break is manual, as the expected XML below shows.
  // One of the two is not manual, so count and manualBreakCount have to differ: 2 and 1.
  edited.rowBreaks = {PrintBreak{20, 0, 16'383, true}, PrintBreak{40, 0, 16'383, false}};
  ASSERT_TRUE(writePageSetup(turned, edited, doc.root()).ok());
  const std::string written = pageSetupText(doc.root());
  EXPECT_EQ(written.find("paperWidth"), std::string::npos);
  // cellComments is not among the edited fields, so it has to survive a rewrite of other
  // attributes in the same element.
  EXPECT_NE(written.find("cellComments=\"atEnd\""), std::string::npos);
  EXPECT_NE(written.find(R"(<hyperlinks/><printOptions horizontalCentered="1"/><pageMargins)"), std::string::npos);
  EXPECT_NE(written.find("<headerFooter><oddHeader>&amp;CTop line\nSecond &amp;P</oddHeader></headerFooter>"
                         "<rowBreaks count=\"2\" manualBreakCount=\"1\"><brk id=\"20\" min=\"0\" max=\"16383\" man=\"1\"/>"
                         "<brk id=\"40\" min=\"0\" max=\"16383\" man=\"0\"/></rowBreaks><drawing"),
            std::string::npos)
      << written;
  // Reading the tree back must give the same header, which shows that the escaped ampersands and
  // the raw newline undo cleanly.
  EXPECT_EQ(readPageSetup(doc.root())->headerFooter, edited.headerFooter);

  // Removing the breaks and the texts removes their elements.
  SheetPrintSettings cleared = edited;
  cleared.rowBreaks.clear();
  cleared.headerFooter.reset();
  ASSERT_TRUE(writePageSetup(edited, cleared, doc.root()).ok());
  EXPECT_EQ(pageSetupText(doc.root()).find("rowBreaks"), std::string::npos);
  EXPECT_EQ(pageSetupText(doc.root()).find("headerFooter"), std::string::npos);

  SheetPrintSettings invalid = cleared;
  invalid.scale = 5;
  // A scale of 5 is outside the accepted range, and the writer reports this as an error with the
  // shared message instead of writing or clamping the value.
  const Outcome<void> refused = writePageSetup(cleared, invalid, doc.root());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, kPrintSettingsMessage);
}

TEST(PageSetupPackage, ANewSheetGetsEveryElementItNeeds) {
  XmlDocument doc = savetest::parse(pageSetupWorksheet(""));
  // nullopt as the old settings means the sheet had none, so values equal to the defaults are
  // written out as well.
  ASSERT_TRUE(writePageSetup(std::nullopt, SheetPrintSettings{}, doc.root()).ok());
  // The exact text pins the order of the elements, which the worksheet schema fixes: sheetPr goes
  // before sheetData and the rest after it. Empty break lists and absent header texts produce no
  // element.
  EXPECT_EQ(pageSetupText(doc.root()),
            std::string("<worksheet xmlns=\"") + kPageSetupNamespace +
                "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                "<sheetPr><pageSetUpPr fitToPage=\"0\"/></sheetPr><sheetData/>"
                "<printOptions horizontalCentered=\"0\" verticalCentered=\"0\" gridLines=\"0\" headings=\"0\"/>"
                "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>"
                "<pageSetup paperSize=\"9\" orientation=\"portrait\" scale=\"100\" fitToWidth=\"1\" fitToHeight=\"0\" "
                "pageOrder=\"downThenOver\"/></worksheet>");
}

TEST(PageSetupPackage, HeaderTextsKeepLineBreaksAndEscapeOnlyWhatXmlCannotHold) {
  EXPECT_EQ(headerFooterElementText("&LOne\nTwo\tThree"), "&LOne\nTwo\tThree");
  // A carriage return has to be escaped because an XML parser turns a bare one into a newline, and
  // the text would come back changed.
  EXPECT_EQ(headerFooterElementText("a\rb"), "a_x000D_b");
  // The literal is split in two because a hex escape takes every hex digit that follows: "\x01b"
  // would be one character, not 0x01 and then b.
  EXPECT_EQ(headerFooterElementText(std::string("a\x01") + "b"), "a_x0001_b");
  // Text that already looks like an escape would decode to the letter A. Escaping its first
  // underscore as _x005F_ makes it come back as typed.
  EXPECT_EQ(headerFooterElementText("_x0041_"), "_x005F_x0041_");
  for (const char* text : {"&LOne\nTwo", "a\rb\n_x0041_\n", "\t_x000A_"})
    EXPECT_EQ(decodeEscapedText(headerFooterElementText(text)), text);
}

// --- round trips of real workbooks ---

Workbook pageSetupOpened(const std::filesystem::path& file) {
  ImportOutcome opened = importExcelWorkbook(file.string());
  // A function that returns a value cannot use ASSERT, so a failed import is recorded here and an
  // empty workbook is handed back.
  EXPECT_TRUE(opened) << file << (opened ? "" : opened.error().error.message);
  return opened ? std::move(opened).value() : Workbook{};
}

TEST(PageSetupPackage, RealWorkbooksReadTheirSettings) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  const std::filesystem::path corpus(TARNELL_CORPUS_DIR);
  const Workbook header = pageSetupOpened(corpus / "45540_classic_Header.xlsx");
  ASSERT_EQ(header.sheets.size(), 7u);
  int footers = 0;
  for (const Sheet& sheet : header.sheets) {
    ASSERT_TRUE(sheet.printSettings) << sheet.name;
    ASSERT_TRUE(sheet.printSettings->headerFooter);
    // Compared with false and not just tested for being falsy, because an unset flag must fail
    // here.
    EXPECT_EQ(sheet.printSettings->headerFooter->alignWithMargins, false);
    // rfind with position 0 only tries the start of the text, so this is a test for the prefix.
    if (sheet.printSettings->headerFooter->oddFooter &&
        sheet.printSettings->headerFooter->oddFooter->rfind("&L&F", 0) == 0)
      ++footers;
  }
  EXPECT_GE(footers, 6);

  const Workbook breaks = pageSetupOpened(corpus / "ConditionalFormattingSamples.xlsx");
  int withBreaks = 0;
  for (const Sheet& sheet : breaks.sheets)
    if (sheet.printSettings && !sheet.printSettings->rowBreaks.empty()) ++withBreaks;
  EXPECT_GE(withBreaks, 1);

  const Workbook paper = pageSetupOpened(corpus / "sheetProtection_not_protected.xlsx");
  ASSERT_TRUE(paper.sheets.front().printSettings);
  EXPECT_EQ(paper.sheets.front().printSettings->paper, 10);
  // Settings taken from a real file must also pass the validation that guards saving, or opening
  // and saving that file would be refused.
  EXPECT_EQ(validatePrintSettings(*paper.sheets.front().printSettings).ok(), true);

  const Workbook tables = pageSetupOpened(corpus / "Tables.xlsx");
  // The result has two layers: the outcome says whether the lookup worked, and the optional inside
  // says whether the sheet has a print area. Hence the two assertions and the double star below.
  const Outcome<std::optional<std::vector<MergeRange>>> area = resolvePrintAreas(tables, tables.sheets.front());
  ASSERT_TRUE(area.ok());
  ASSERT_TRUE(*area);
  EXPECT_EQ((**area).front(), (MergeRange{{0, 0}, {25, 9}}));

  const Workbook titles = pageSetupOpened(corpus / "bug66675.xlsx");
  const Outcome<PrintTitleRanges> repeated = resolvePrintTitles(titles, titles.sheets.front());
  ASSERT_TRUE(repeated.ok()) << repeated.error().message;
  EXPECT_EQ(repeated->rows, (IndexSpan{0, 5}));
  EXPECT_FALSE(repeated->columns);
}

// Saves the workbook and returns the parts of the result.
savetest::Parts pageSetupSaved(const Workbook& book, const savetest::ScratchFolder& folder, const char* name) {
  const std::filesystem::path target = folder.path() / name;
  // A failed save is recorded but does not stop the test, because this function has to return the
  // parts it reads from the target.
  const Outcome<void> saved = saveWorkbook(book, target);
  EXPECT_TRUE(saved.ok()) << (saved ? "" : saved.error().message);
  return savetest::readPackage(target);
}

TARNELL_HEAVY_TEST(PageSetupPackage, RealWorkbooksRoundTripByteForByte) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  const std::filesystem::path corpus(TARNELL_CORPUS_DIR);
  // The folder is shared by all workbooks. The prefixes same- and turned- in front of the
  // workbook's own name keep the parallel saves from writing to one file.
  savetest::ScratchFolder folder;
  const std::vector<std::string> names = {"45540_classic_Header.xlsx", "ConditionalFormattingSamples.xlsx", "Tables.xlsx",
                                          "bug66675.xlsx", "sheetProtection_not_protected.xlsx", "customIndexedColors.xlsx"};
  // The workbooks several at once, each saved to files of its own.
  testparallel::forEachInParallel(names, [&](const std::string& name) {
    // Traces are kept per thread, so this one is set inside the callback, where it names the right
    // workbook for a failure.
    SCOPED_TRACE(name);
    const savetest::Parts source = savetest::readPackage(corpus / name);
    Workbook book = pageSetupOpened(corpus / name);
    // Saved unchanged: every worksheet keeps its bytes.
    const savetest::Parts same = pageSetupSaved(book, folder, ("same-" + name).c_str());
    // The loop goes over the source, and at throws if the saved package lacks one of its worksheet
    // parts, so a dropped part cannot pass unnoticed.
    for (const auto& [part, bytes] : source) {
      if (part.rfind("xl/worksheets/", 0) == 0) {
        EXPECT_EQ(same.at(part), bytes) << part;
      }
    }

    // One sheet's orientation: only that attribute of that part changes.
    Sheet& first = book.sheets.front();
    // A sheet without settings starts from the defaults. Flipping landscape instead of setting it
    // guarantees a real change whichever way the sheet was turned.
    SheetPrintSettings settings = first.printSettings.value_or(SheetPrintSettings{});
    settings.landscape = !settings.landscape;
    first.printSettings = settings;
    const savetest::Parts turned = pageSetupSaved(book, folder, ("turned-" + name).c_str());
    const Workbook reopened = pageSetupOpened(folder.path() / ("turned-" + name));
    ASSERT_TRUE(reopened.sheets.front().printSettings);
    EXPECT_EQ(reopened.sheets.front().printSettings->landscape, settings.landscape);
    // Starts at 1 because sheet 0 is the one that was edited; the others must read back with the
    // settings they had.
    for (std::size_t i = 1; i < reopened.sheets.size(); ++i)
      EXPECT_EQ(reopened.sheets[i].printSettings, book.sheets[i].printSettings) << reopened.sheets[i].name;
    int changedParts = 0;
    for (const auto& [part, bytes] : source)
      if (part.rfind("xl/worksheets/sheet", 0) == 0 && turned.at(part) != bytes) ++changedParts;
    // The longer prefix leaves out the relationship parts under xl/worksheets, so exactly one
    // sheet part may differ from the source.
    EXPECT_EQ(changedParts, 1);
  });
}

TARNELL_HEAVY_TEST(PageSetupPackage, BreaksAreaTitlesAndATwoLineHeaderSurviveASave) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  const std::filesystem::path corpus(TARNELL_CORPUS_DIR);
  savetest::ScratchFolder folder;
  Workbook book = pageSetupOpened(corpus / "ConditionalFormattingSamples.xlsx");
  // The last sheet is edited, not the first as in the other tests, so code that always works on
  // sheet 0 would be caught.
  const std::string id = book.sheets.back().id;
  Outcome<Workbook> broken = insertPageBreak(book, id, true, 12);
  ASSERT_TRUE(broken.ok());
  book = *broken;
  setPrintAreaName(book, id, printAreaRangeText(book.sheets.back().name, MergeRange{{0, 0}, {40, 5}}));
  Outcome<Workbook> titled = writePrintTitles(book, PrintTitleRanges{IndexSpan{0, 1}, std::nullopt}, id);
  ASSERT_TRUE(titled.ok());
  book = *titled;
  // Taken after the break went in, so that writing the settings back keeps it.
  SheetPrintSettings settings = *book.sheets.back().printSettings;
  settings.headerFooter = pageSetupOddHeader(std::string("&LFirst line\nPage &P of &N"));
  book.sheets.back().printSettings = settings;

  const savetest::Parts source = savetest::readPackage(corpus / "ConditionalFormattingSamples.xlsx");
  const savetest::Parts saved = pageSetupSaved(book, folder, "edited.xlsx");
  const Workbook reopened = pageSetupOpened(folder.path() / "edited.xlsx");
  const Sheet& sheet = reopened.sheets.back();
  // All settings are compared at once, so the new break and header must survive and nothing else
  // may change.
  EXPECT_EQ(sheet.printSettings, book.sheets.back().printSettings);
  const auto area = resolvePrintAreas(reopened, sheet);
  ASSERT_TRUE(area.ok() && *area);
  EXPECT_EQ((**area).front(), (MergeRange{{0, 0}, {40, 5}}));
  const auto titles = resolvePrintTitles(reopened, sheet);
  ASSERT_TRUE(titles.ok());
  EXPECT_EQ(titles->rows, (IndexSpan{0, 1}));
  // Saving new names recalculates, which may refresh cached results in other sheets' cells;
  // what follows their cells, page setup included, keeps its bytes.
  int changedSheets = 0;
  const auto afterCells = [](const std::string& part) {
    // find gives npos, the largest possible value, for a form that is missing, so min picks the
    // form that is present. Cutting there removes the cells and everything before them; a part
    // with neither form is compared whole.
    const std::size_t at = std::min(part.find("</sheetData>"), part.find("<sheetData/>"));
    return at == std::string::npos ? part : part.substr(at);
  };
  for (const auto& [part, bytes] : source)
    if (part.rfind("xl/worksheets/sheet", 0) == 0 && afterCells(saved.at(part)) != afterCells(bytes)) ++changedSheets;
  // Only the edited sheet has new breaks and a new header after its cells, so it is the only one
  // allowed to differ there.
  EXPECT_EQ(changedSheets, 1);
}

}  // namespace
}  // namespace tarnell

namespace tarnell {
namespace {

TEST(PageSetupPackage, ANewWorkbookSavesItsPageSetup) {
  // This workbook was never opened from a file, so there is no worksheet part to change and
  // everything in the saved one is newly made.
  Workbook book;
  Sheet sheet = savetest::namedSheet("N", "Plan");
  Cell cell;
  cell.input = "1";
  sheet.cells.set(Address{0, 0}, cell);
  SheetPrintSettings settings;
  settings.landscape = true;
  settings.paper = 1;
  settings.rowBreaks = {PrintBreak{10, 0, 16'383, true}};
  settings.headerFooter = PrintHeaderFooter{};
  // An odd footer with a line break covers the text that the other save tests, which set only an
  // odd header, leave out.
  settings.headerFooter->oddFooter = "&CPage &P\nof &N";
  sheet.printSettings = settings;
  book.sheets = {sheet};
  savetest::ScratchFolder folder;
  const auto target = folder.path() / "fresh.xlsx";
  ASSERT_TRUE(saveWorkbook(book, target).ok());
  ImportOutcome reopened = importExcelWorkbook(target.string());
  ASSERT_TRUE(reopened);
  ASSERT_TRUE(reopened->sheets.front().printSettings);
  SheetPrintSettings read = *reopened->sheets.front().printSettings;
  // Full equality means that fields left at their defaults also have to be written out and read
  // back, not only the five set above.
  EXPECT_EQ(read, settings);
  // The same invalid scale as in the writer's own test, this time through the whole save: the
  // error must reach the caller with the same message.
  settings.scale = 5;
  book.sheets[0].printSettings = settings;
  const Outcome<void> refused = saveWorkbook(book, folder.path() / "refused.xlsx");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, kPrintSettingsMessage);
}

}  // namespace
}  // namespace tarnell

namespace tarnell {
namespace {

// A worksheet with a million breaks reads them (invalid ones dropped) and saves untouched
// settings without rewriting them; the plan only looks at breaks inside its area.
TARNELL_HEAVY_TEST(PageSetupPackage, AMillionBreaksStayBounded) {
  std::string breaks = "<rowBreaks>";
  // An entry is at most 39 bytes long, with the seven-digit id 1000000, so a million of them fit
  // into the reserved 40 million without growing the string again.
  breaks.reserve(40'000'000);
  // The ids run from 1 to 1,000,000, which stays below the sheet's last row, 1,048,576, so each of
  // them is a valid break.
  for (int i = 0; i < 1'000'000; ++i) breaks += "<brk id=\"" + std::to_string(i % 2'000'000 + 1) + "\" max=\"16383\" man=\"1\"/>";
  // A negative id and one too large for 32 bits end the list. Both must be dropped without harm to
  // the breaks before them, so the count stays at exactly one million.
  breaks += "<brk id=\"-4\"/><brk id=\"99999999999\"/></rowBreaks>";
  XmlDocument doc = savetest::parse(pageSetupWorksheet(breaks));
  const std::optional<SheetPrintSettings> read = readPageSetup(doc.root());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->rowBreaks.size(), 1'000'000u);
  const std::string before = pageSetupText(doc.root());
  // Old and new settings are the same object, so the writer should find nothing to change even
  // with lists of this length.
  ASSERT_TRUE(writePageSetup(read, read, doc.root()).ok());
  // Only the sizes are compared, so a failure prints two numbers instead of two texts of many
  // megabytes.
  EXPECT_EQ(pageSetupText(doc.root()).size(), before.size());
}

}  // namespace
}  // namespace tarnell
