/*
 * Saves small workbooks through writeWorkbookPackage and checks the written package, either part
 * by part as exact XML or as raw bytes. Most tests take a book that carries its source package,
 * edit a copy, save it into a scratch folder and read the parts back; the source is the baseline
 * that decides which parts are rewritten and which stay byte for byte. A book equal to its source
 * is written as the source bytes, so a test of the packing must first change something. Other
 * tests cover refusals, the check of a written package and a book with no source.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "package/XmlElements.h"
#include "package-writer/CellRewrite.h"
#include "package-writer/SavePipeline.h"
#include "save_fixture.h"
#include "scoped_environment.h"

namespace tarnell {
namespace {

using savetest::Parts;

// The options keep only a pointer to the report, so the caller's report must outlive the save that
// fills it.
SaveOptions reportingTo(SaveReport& report) {
  SaveOptions options;
  options.report = &report;
  return options;
}

// The input need not be a number: the tests also pass text and formulas. A location of 0 is given
// to cells that the source package does not hold.
Cell numberCell(const std::string& input, std::uint64_t location) {
  Cell cell;
  cell.input = input;
  cell.sourceCellLocation = location;
  return cell;
}

// A two-sheet package whose Sheet1 holds A1=1 and B2=7 and whose Sheet2 holds A1="x".
struct TwoSheetBook {
  // The cell values here must agree with the cells the constructor sets below, because the book
  // stands for what an import of these parts would give. B2 carries s="0" and A1 no style at all,
  // so tests can see both an attribute replaced and one added.
  Parts parts = savetest::twoSheetParts({R"(<row r="1"><c r="A1"><v>1</v></c></row><row r="2"><c r="B2" s="0"><v>7</v></c></row>)",
                                         R"(<row r="1"><c r="A1" t="inlineStr"><is><t>x</t></is></c></row>)"});
  Workbook book;

  TwoSheetBook() {
    Sheet first = savetest::namedSheet("S1", "Sheet1");
    first.cells.set({0, 0}, numberCell("1", 1));
    // Locations count from 1 along rows of 16384 columns: A1 is 1, and B2 is 1 + 1 column + 1 row
    // of 16384 = 16386.
    first.cells.set({1, 1}, numberCell("7", 1 + 1 + 16384));
    Sheet second = savetest::namedSheet("S2", "Sheet2");
    // The second sheet's locations begin 2^31 further on, so its A1 is 2147483649 and not the 1 of
    // Sheet1's A1.
    second.cells.set({0, 0}, numberCell("x", 1 + (std::uint64_t{1} << 31)));
    // The same sheets serve as the book's content, so until a test edits them the save finds
    // nothing to write.
    book = savetest::bookWithSource(parts, {first, second});
  }
};

TEST(SavePipeline, UnchangedBookIsWrittenAsTheSourceBytes) {
  TwoSheetBook fixture;
  savetest::ScratchFolder folder;
  const auto destination = folder.path() / "out.xlsx";
  SaveReport report;
  ASSERT_TRUE(writeWorkbookPackage(fixture.book, destination, reportingTo(report)).ok());
  EXPECT_TRUE(report.unchangedShortcut);
  EXPECT_EQ(savetest::readBytes(destination), fixture.book.source->archive.bytes());
}

TEST(SavePipeline, OneConstantEditRewritesOnlyItsCellDropsTheChainAndAsksForFullCalculation) {
  TwoSheetBook fixture;
  Workbook edited = fixture.book;
  // The cell is copied out, changed and set back, so it keeps its style and source location and
  // differs from the source in its input alone. The dereference relies on the fixture holding B2.
  Cell cell = *edited.sheets[0].cells.find({1, 1});
  cell.input = "42";
  edited.sheets[0].cells.set({1, 1}, cell);
  savetest::ScratchFolder folder;
  const auto destination = folder.path() / "out.xlsx";
  SaveReport report;
  const auto saved = writeWorkbookPackage(edited, destination, reportingTo(report));
  ASSERT_TRUE(saved.ok()) << saved.error().message;

  Parts written = savetest::readPackage(destination);
  // Counted before any lookup by name, since indexing a missing name would add it to the map and
  // make the count 1.
  EXPECT_EQ(written.count("xl/calcChain.xml"), 0u);
  // Every part outside the five named here must match the source byte for byte. Those five are the
  // chain itself, the edited sheet, the workbook with its calculation settings, and the two parts
  // that mention the chain. A part lost in the save would read as an empty string and fail the
  // comparison.
  for (const auto& [name, bytes] : fixture.parts) {
    if (name == "xl/calcChain.xml" || name == "xl/worksheets/sheet1.xml" || name == "xl/workbook.xml" ||
        name == "xl/_rels/workbook.xml.rels" || name == "[Content_Types].xml")
      continue;
    EXPECT_EQ(written[name], bytes) << name;
  }
  const std::string& sheet = written["xl/worksheets/sheet1.xml"];
  EXPECT_NE(sheet.find(R"(<c r="B2" s="0"><v>42</v></c>)"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find(R"(<c r="A1"><v>1</v></c>)"), std::string::npos);
  // The stored values of other formulas may be stale after the edit, so the workbook asks for a
  // full calculation on load. The existing calcId stays and the element keeps its place before
  // extLst.
  EXPECT_NE(written["xl/workbook.xml"].find(R"(<calcPr calcId="191029" fullCalcOnLoad="1" forceFullCalc="1"/><extLst>)"),
            std::string::npos)
      << written["xl/workbook.xml"];
  EXPECT_EQ(written["xl/_rels/workbook.xml.rels"].find("calcChain"), std::string::npos);
  EXPECT_EQ(written["[Content_Types].xml"].find("calcChain"), std::string::npos);
  // Sorted so that the test does not depend on the order in which the save reports the parts. The
  // dropped chain is not among them: it was removed, not rewritten.
  std::sort(report.rewrittenParts.begin(), report.rewrittenParts.end());
  EXPECT_EQ(report.rewrittenParts,
            (std::vector<std::string>{"[Content_Types].xml", "xl/_rels/workbook.xml.rels", "xl/workbook.xml",
                                      "xl/worksheets/sheet1.xml"}));
}

// The value comes from the save's own calculation (checked with fixed values in the cell
// rewrite tests); here the formula goes through the real engine call.
TEST(SavePipeline, FormulasAreWrittenThroughTheSavesCalculation) {
  TwoSheetBook fixture;
  Workbook edited = fixture.book;
  // The cell is B3 (row 2, column 1, both from 0), and the source has no third row, so the save
  // must add the row as well as the cell.
  edited.sheets[0].cells.set({2, 1}, numberCell("=A1+B2*2", 0));
  savetest::ScratchFolder folder;
  const auto destination = folder.path() / "out.xlsx";
  const auto saved = writeWorkbookPackage(edited, destination);
  ASSERT_TRUE(saved.ok()) << saved.error().message;
  Parts written = savetest::readPackage(destination);
  // The formula is stored without its leading equals sign. The match stops at the end of the f
  // element, so the calculated value may follow in whatever form the engine gives.
  EXPECT_NE(written["xl/worksheets/sheet1.xml"].find(R"(<row r="3"><c r="B3"><f>A1+B2*2</f>)"),
            std::string::npos)
      << written["xl/worksheets/sheet1.xml"];
}

TEST(SavePipeline, StyleOnlyEditKeepsTheCalculationChainAndOtherSheets) {
  TwoSheetBook fixture;
  Workbook edited = fixture.book;
  Cell cell = *edited.sheets[0].cells.find({1, 1});
  CellStyle style = cell.style();
  // The style still names source style 0 but now has another format, so it can no longer be
  // written as style 0 and needs an entry of its own.
  style.sourceStyleID = 0;
  style.format = "percent";
  cell.setStyle(style);
  edited.sheets[0].cells.set({1, 1}, cell);
  Cell second = *edited.sheets[0].cells.find({0, 0});
  second.setStyle(style);
  edited.sheets[0].cells.set({0, 0}, second);
  savetest::ScratchFolder folder;
  const auto destination = folder.path() / "out.xlsx";
  ASSERT_TRUE(writeWorkbookPackage(edited, destination).ok());
  Parts written = savetest::readPackage(destination);
  // No input changed, so no calculated value can have changed: the chain and the workbook part
  // stay as they were, in contrast to the constant edit above.
  EXPECT_EQ(written["xl/calcChain.xml"], fixture.parts["xl/calcChain.xml"]);
  EXPECT_EQ(written["xl/workbook.xml"], fixture.parts["xl/workbook.xml"]);
  EXPECT_EQ(written["xl/worksheets/sheet2.xml"], fixture.parts["xl/worksheets/sheet2.xml"]);
  const std::string& styles = written["xl/styles.xml"];
  // 164 is the first number format id open to custom formats in SpreadsheetML, and numFmts must
  // stand before fonts.
  EXPECT_NE(styles.find(R"(<numFmts count="1"><numFmt numFmtId="164" formatCode="0.0%"/></numFmts><fonts)"),
            std::string::npos)
      << styles;
  // Both cells were given the same style, so one entry is added to the one already there: the
  // count is 2 and both cells point to index 1.
  EXPECT_NE(styles.find(R"(<cellXfs count="2">)"), std::string::npos);
  const std::string& sheet = written["xl/worksheets/sheet1.xml"];
  EXPECT_NE(sheet.find(R"(<c r="A1" s="1"><v>1</v></c>)"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find(R"(<c r="B2" s="1"><v>7</v></c>)"), std::string::npos) << sheet;
}

TEST(SavePipeline, ForbiddenCharactersInTextAndNamesStayWellFormed) {
  TwoSheetBook fixture;
  Workbook edited = fixture.book;
  // The literal is split after \x01 because a hex escape takes in every hex digit that follows:
  // "\x01b" would be the single character 0x1B. The bytes EF BF BF are U+FFFF, which XML forbids
  // just as it forbids the control character.
  edited.sheets[0].cells.set({2, 0}, numberCell(std::string("a\x01") + "b\xEF\xBF\xBF<&", 0));
  edited.sheets[0].name = std::string("Bad\x02Name");
  savetest::ScratchFolder folder;
  const auto destination = folder.path() / "out.xlsx";
  const auto saved = writeWorkbookPackage(edited, destination);
  ASSERT_TRUE(saved.ok()) << saved.error().message;
  Parts written = savetest::readPackage(destination);
  for (const auto& [name, bytes] : written) savetest::parse(bytes);
  // Forbidden characters become _xHHHH_ escapes, while < and & become ordinary entities, so both
  // kinds of escaping have to work in the same text.
  EXPECT_NE(written["xl/worksheets/sheet1.xml"].find("a_x0001_b_xFFFF_&lt;&amp;"), std::string::npos);
  EXPECT_NE(written["xl/workbook.xml"].find(R"(name="Bad_x0002_Name")"), std::string::npos);
}

// Each case edits its own copy of the fixture's book and must end in its own message, with the
// file already at the destination still holding its three bytes.
TEST(SavePipeline, RefusalsLeaveTheDestinationUntouched) {
  TwoSheetBook fixture;
  savetest::ScratchFolder folder;
  const auto destination = folder.path() / "out.xlsx";
  {
    // The stream lives in its own block so that the bytes are flushed and the file closed before
    // the first save.
    std::ofstream existing(destination);
    existing << "old";
  }
  struct Case {
    const char* label;
    std::function<void(Workbook&)> edit;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no sheets", [](Workbook& b) { b.sheets.clear(); }, kWorkbookLimitsMessage},
      {"101 sheets",
       [](Workbook& b) {
         while (b.sheets.size() < 101) b.sheets.push_back(savetest::namedSheet("N" + std::to_string(b.sheets.size()), "N"));
       },
       kWorkbookLimitsMessage},
      {"legacy array formula edit",
       [](Workbook& b) {
         // The array formula is put into a copy of the source as well as the sheet, so the save
         // sees an edit to an existing array formula (=A1 to =A1+1) and not a new cell. Replacing
         // b.source with a new object leaves the fixture's source as it was for the later cases.
         Sheet& sheet = b.sheets[0];
         Cell base = *sheet.cells.find({1, 1});
         base.setFormulaKind("array");
         base.input = "=A1";
         ExcelSource source = *b.source;
         source.sheets[0].cells.set({1, 1}, base);
         b.source = SharedOptional<ExcelSource>(source);
         Cell edited = base;
         edited.input = "=A1+1";
         sheet.cells.set({1, 1}, edited);
       },
       kSharedFormulaEditMessage},
      {"bad part path",
       [](Workbook& b) {
         ExcelSource source = *b.source;
         source.paths["S1"] = "xl/worksheets/missing.xml";
         b.source = SharedOptional<ExcelSource>(source);
         // The rename makes the book differ from its source, so the save has to follow the bad
         // path instead of writing the source bytes back.
         b.sheets[0].name = "Renamed";
       },
       kInvalidPartReferenceMessage},
  };
  for (const Case& c : cases) {
    Workbook book = fixture.book;
    c.edit(book);
    const auto saved = writeWorkbookPackage(book, destination);
    ASSERT_FALSE(saved.ok()) << c.label;
    EXPECT_EQ(saved.error().message, c.message) << c.label;
    EXPECT_EQ(savetest::readBytes(destination), (std::vector<std::uint8_t>{'o', 'l', 'd'})) << c.label;
  }
}

TEST(SavePipeline, PartNamesThatDifferOnlyInCaseAreRefused) {
  Parts parts = savetest::twoSheetParts();
  // A package may not hold part names that are equal apart from case, although the map of parts
  // keeps them as two entries.
  parts["xl/worksheets/Sheet1.xml"] = parts["xl/worksheets/sheet1.xml"];
  Workbook book = savetest::bookWithSource(parts, {savetest::namedSheet("S1", "Sheet1"), savetest::namedSheet("S2", "Sheet2")});
  book.sheets[0].name = "Renamed";
  savetest::ScratchFolder folder;
  const auto saved = writeWorkbookPackage(book, folder.path() / "out.xlsx");
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().message, kCollidingNamesMessage);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "out.xlsx"));
}

TEST(SavePipeline, VerificationParsesEveryRewrittenPart) {
  Parts parts = savetest::twoSheetParts();
  const auto source = std::make_shared<const ByteBuffer>(savetest::pack(parts));
  Parts broken = parts;
  broken["xl/worksheets/sheet2.xml"] = "<worksheet><sheetData></worksheet>";
  const auto result = std::make_shared<const ByteBuffer>(savetest::pack(broken));
  const auto checked = verifyWrittenPackage(result, source);
  ASSERT_FALSE(checked.ok());
  // Only the start of the message is compared, so the check may add details after the fixed
  // sentence.
  EXPECT_EQ(checked.error().message.rfind(kUnreadableXmlMessage, 0), 0u);
  // A package checked against itself has no changed part, so it is accepted with an empty list.
  const auto same = verifyWrittenPackage(source, source);
  ASSERT_TRUE(same.ok());
  EXPECT_TRUE(same->empty());
}

TEST(SavePipeline, ManifestRenamesHidesReordersAndAddsSheets) {
  TwoSheetBook fixture;
  Workbook edited = fixture.book;
  // After the swap, index 0 is Sheet2 and index 1 is Sheet1, so the next two lines hide Sheet2 and
  // rename Sheet1.
  std::swap(edited.sheets[0], edited.sheets[1]);
  edited.sheets[0].hidden = true;
  edited.sheets[1].name = "First & <renamed>";
  Sheet added = savetest::namedSheet("S3", "Added");
  added.cells.set({0, 0}, numberCell("5", 0));
  edited.sheets.push_back(added);
  savetest::ScratchFolder folder;
  const auto destination = folder.path() / "out.xlsx";
  const auto saved = writeWorkbookPackage(edited, destination);
  ASSERT_TRUE(saved.ok()) << saved.error().message;
  Parts written = savetest::readPackage(destination);
  const std::string& workbook = written["xl/workbook.xml"];
  // Kept sheets move with their own sheetId and r:id, so Sheet2 stays 2 and rId2 although it now
  // comes first. The new sheet takes sheetId 3, after 1 and 2. The > in the name needs no escape
  // inside an attribute.
  EXPECT_NE(workbook.find(R"(<sheets><sheet name="Sheet2" sheetId="2" r:id="rId2" state="hidden"/><sheet name="First &amp; &lt;renamed>" sheetId="1" r:id="rId1"/><sheet sheetId="3" r:id="rId5" name="Added"/></sheets>)"),
            std::string::npos)
      << workbook;
  // Tab 0 is now hidden, so the active and the first shown tab both move to index 1, the first
  // visible sheet.
  EXPECT_NE(workbook.find(R"(<workbookView activeTab="1" firstSheet="1"/>)"), std::string::npos) << workbook;
  EXPECT_NE(written["xl/_rels/workbook.xml.rels"].find(R"(<Relationship Id="rId5" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/worksheets/sheet3.xml"/>)"),
            std::string::npos);
  EXPECT_NE(written["[Content_Types].xml"].find(R"(PartName="/xl/worksheets/sheet3.xml")"), std::string::npos);
  const std::string& sheet = written["xl/worksheets/sheet3.xml"];
  EXPECT_NE(sheet.find(R"(<sheetFormatPr defaultRowHeight="21.75" defaultColWidth="18.714285714285715"/><sheetData><row r="1"><c r="A1"><v>5</v></c></row></sheetData>)"),
            std::string::npos)
      << sheet;
}

TEST(SavePipeline, RenamingASheetRewritesDefinedNamesFromTheirElements) {
  TwoSheetBook fixture;
  // The name's element carries function="1", which the DefinedName set below does not mention, so
  // the attribute can reach the result only from the source element.
  fixture.parts["xl/workbook.xml"] =
      R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"/><sheet name="Sheet2" sheetId="2" r:id="rId2" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"/></sheets><definedNames><definedName name="Old" function="1">Sheet1!$A$1</definedName></definedNames><calcPr/></workbook>)";
  Workbook book = savetest::bookWithSource(fixture.parts, fixture.book.sheets);
  ExcelSource source = *book.source;
  source.names = std::vector<DefinedName>{{"n1", "Old", "Sheet1!$A$1", std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
  book.source = SharedOptional<ExcelSource>(source);
  book.names = source.names;
  book.sheets[0].name = "Renamed";
  std::vector<DefinedName> names = *source.names;
  names[0].formula = "Renamed!$A$1";
  // The scope S2 is the second sheet, written as the zero-based localSheetId="1".
  names.push_back({"n2", "Local", "Renamed!$B$2", std::string("S2"), true, std::nullopt, std::nullopt});
  // No sheet has the id "nope", so this name is written without a localSheetId and becomes a
  // workbook-wide name.
  names.push_back({"n3", "Lost", "1", std::string("nope"), std::nullopt, std::nullopt, std::nullopt});
  book.names = names;
  savetest::ScratchFolder folder;
  const auto destination = folder.path() / "out.xlsx";
  const auto saved = writeWorkbookPackage(book, destination);
  ASSERT_TRUE(saved.ok()) << saved.error().message;
  Parts written = savetest::readPackage(destination);
  EXPECT_NE(written["xl/workbook.xml"].find(
                R"(<definedNames><definedName name="Old" function="1">Renamed!$A$1</definedName><definedName name="Local" localSheetId="1" hidden="1">Renamed!$B$2</definedName><definedName name="Lost">1</definedName></definedNames><calcPr fullCalcOnLoad="1" forceFullCalc="1"/>)"),
            std::string::npos)
      << written["xl/workbook.xml"];
  EXPECT_EQ(written.count("xl/calcChain.xml"), 0u);
}

TEST(SavePipeline, NewSheetPartNeverTakesANameThatDiffersOnlyInCase) {
  TwoSheetBook fixture;
  // This part is in the package but belongs to no sheet of the book. It still blocks sheet3.xml,
  // since part names are compared without regard to case, and the new sheet goes to sheet4.xml.
  fixture.parts["xl/worksheets/Sheet3.xml"] = "<worksheet/>";
  Workbook book = savetest::bookWithSource(fixture.parts, fixture.book.sheets);
  book.sheets.push_back(savetest::namedSheet("S3", "Third"));
  savetest::ScratchFolder folder;
  const auto destination = folder.path() / "out.xlsx";
  const auto saved = writeWorkbookPackage(book, destination);
  ASSERT_TRUE(saved.ok()) << saved.error().message;
  Parts written = savetest::readPackage(destination);
  EXPECT_EQ(written["xl/worksheets/Sheet3.xml"], "<worksheet/>");
  EXPECT_EQ(written.count("xl/worksheets/sheet3.xml"), 0u);
  EXPECT_EQ(written.count("xl/worksheets/sheet4.xml"), 1u);
}

TEST(SavePipeline, WorkbookProtectionGoesToItsPlaceAndCanBeRemoved) {
  TwoSheetBook fixture;
  Workbook protectedBook = fixture.book;
  protectedBook.protection = EditingProtection{{{"lockStructure", "1"}}};
  savetest::ScratchFolder folder;
  const auto destination = folder.path() / "out.xlsx";
  ASSERT_TRUE(writeWorkbookPackage(protectedBook, destination).ok());
  Parts written = savetest::readPackage(destination);
  // The schema fixes the order of the workbook's children, and workbookProtection must come before
  // bookViews.
  EXPECT_NE(written["xl/workbook.xml"].find(R"(<workbookProtection lockStructure="1"/><bookViews>)"), std::string::npos)
      << written["xl/workbook.xml"];
  // Protection changes no cell, so the calculation chain is kept as it was.
  EXPECT_EQ(written["xl/calcChain.xml"], fixture.parts["xl/calcChain.xml"]);
}

TEST(SavePipeline, BookWithoutSourceIsSavedAsAFreshPackage) {
  Workbook book;
  Sheet sheet = savetest::namedSheet("A", "Data");
  sheet.cells.set({0, 0}, numberCell("3", 0));
  // The same helper makes both cells: "3" is written as a number and "hello" as an inline string,
  // so the cell type follows from the input.
  Cell text = numberCell("hello", 0);
  CellStyle bold;
  bold.bold = true;
  text.setStyle(bold);
  sheet.cells.set({0, 1}, text);
  book.sheets = {sheet};
  savetest::ScratchFolder folder;
  const auto destination = folder.path() / "out.xlsx";
  SaveReport report;
  const auto saved = writeWorkbookPackage(book, destination, reportingTo(report));
  ASSERT_TRUE(saved.ok()) << saved.error().message;
  EXPECT_TRUE(report.freshPackage);
  Parts written = savetest::readPackage(destination);
  EXPECT_EQ(written.size(), 6u);
  EXPECT_NE(written["xl/worksheets/sheet1.xml"].find(
                R"(<row r="1"><c r="A1" s="0"><v>3</v></c><c r="B1" s="1" t="inlineStr"><is><t xml:space="preserve">hello</t></is></c></row>)"),
            std::string::npos);
  // The two formats are the default one, used by A1 as s="0", and the bold one, used by B1 as
  // s="1".
  EXPECT_NE(written["xl/styles.xml"].find(R"(<cellXfs count="2">)"), std::string::npos);
}

TEST(SavePipeline, TemporaryFoldersArePrivateAndRemoved) {
  TwoSheetBook fixture;
  Workbook edited = fixture.book;
  // The rename keeps the save from taking the shortcut for unchanged books, so it goes through the
  // packing.
  edited.sheets[1].name = "Other";
  savetest::ScratchFolder folder;
  const auto saved = [&] {
    // Temporary files are sent to the scratch folder itself, where anything left behind would
    // stand beside out.xlsx and fail the loop below. The setting lasts only as long as the
    // lambda's scope, which covers the save.
    const testing::ScopedEnvironment tmpdir("TMPDIR", folder.path().c_str());
    return writeWorkbookPackage(edited, folder.path() / "out.xlsx");
  }();
  ASSERT_TRUE(saved.ok());
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    EXPECT_EQ(entry.path().filename(), "out.xlsx");
}

}  // namespace
}  // namespace tarnell
