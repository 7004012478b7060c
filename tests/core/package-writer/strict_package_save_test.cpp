// A package in the Strict form is saved in the transitional form with every part it held: its
// theme, document properties, printer settings and any other part, converted to the
// transitional names where the forms differ, and LibreOffice reads the saved file with the same
// theme colours, properties and values.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/number_text.h"
#include "package-reader/ExcelImport.h"
#include "package-reader/ImportState.h"
#include "package-writer/SavePipeline.h"
#include "package-writer/TransitionalPackage.h"
#include "package/NativeArchive.h"
#include "save_fixture.h"

namespace tarnell {
namespace {

namespace fs = std::filesystem;

// Converts Strict markup to the transitional form, first as single part texts and then as whole
// saved packages. The part tests expand one template in either form, so input and expected output
// differ where the conversion should act. The package tests open the fixture, save it with and
// without an edit of B1, and compare the saved parts with the fixture's own and the reopened cells
// with known values. The last test has LibreOffice convert the edited file and looks for the same
// content in its output, or is skipped where LibreOffice is not installed.
const fs::path kStrictPartsFixture = fs::path(TARNELL_FIXTURES_DIR) / "strict-parts.xlsx";

// The names stand in pairs, Strict here and transitional below, in the same order; strictSaveForm
// picks one of each pair for its placeholder.
constexpr const char* kStrictSaveMain = "http://purl.oclc.org/ooxml/spreadsheetml/main";
constexpr const char* kStrictSaveRelationships = "http://purl.oclc.org/ooxml/officeDocument/relationships";
constexpr const char* kStrictSaveDrawing = "http://purl.oclc.org/ooxml/drawingml/main";
constexpr const char* kStrictSaveChart = "http://purl.oclc.org/ooxml/drawingml/chart";
constexpr const char* kTransitionalMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kTransitionalRelationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kTransitionalDrawing = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr const char* kTransitionalChart = "http://schemas.openxmlformats.org/drawingml/2006/chart";

// Applies the pairs in turn, each over the whole text as the earlier ones left it. A name must not
// be empty, as an empty one is found at every position and the loop would not end.
std::string strictSaveText(std::string text, const std::vector<std::pair<std::string, std::string>>& names) {
  // The search goes on behind the inserted address, so text just put in is not searched again for
  // the same name.
  for (const auto& [name, uri] : names)
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + uri.size()))
      text.replace(at, name.size(), uri);
  return text;
}

// A part written with the placeholders below, in the Strict form or in the transitional one
// ($SMAIN: the Strict namespace named as text, in both).
std::string strictSaveForm(const std::string& text, bool strict) {
  // $MAIN does not match inside $SMAIN, because the dollar sign must stand right before the M; the
  // order of these two pairs therefore does not matter.
  return strictSaveText(text, {{"$SMAIN", kStrictSaveMain},
                               {"$MAIN", strict ? kStrictSaveMain : kTransitionalMain},
                               {"$RELS", strict ? kStrictSaveRelationships : kTransitionalRelationships},
                               {"$DML", strict ? kStrictSaveDrawing : kTransitionalDrawing},
                               {"$CHART", strict ? kStrictSaveChart : kTransitionalChart}});
}

TEST(StrictPackageSave, APartGetsTheTransitionalNamesAndKeepsEveryOtherByte) {
  // Both texts hold placeholders: the strict one is expanded with the Strict names as input, the
  // transitional one with the transitional names as the expected result.
  struct Case {
    const char* name;
    std::string strict;
    std::string transitional;
  };
  // The namespace of the relationships part itself is the same in both forms, so it is written out
  // and must come through unchanged; the Type values are what changes.
  const std::string packageRels = "http://schemas.openxmlformats.org/package/2006/relationships";
  // The factor depends on the element's namespace: in drawing markup 99.5% becomes 99500 and 63%
  // becomes 63000, while in chart markup 150% becomes 150 and -20% becomes -20. Quotes stay as
  // they were, single or double, and the white space before a removed attribute goes with it.
  // Names and typefaces that read 50% are text and stay. With a prefix redeclared to another
  // namespace, the outer 10% becomes 10000 and the inner one stays 10%.
  const std::vector<Case> cases = {
      {"relationship types, two of them renamed",
       "<Relationships xmlns=\"" + packageRels + "\"><Relationship Id=\"rId1\" Type=\"$RELS/extendedProperties\" "
       "Target=\"docProps/app.xml\"/><Relationship Id=\"rId2\" Type=\"$RELS/customProperties\" Target=\"c.xml\"/>"
       "<Relationship Id=\"rId3\" Type=\"$RELS/printerSettings\" Target=\"p.bin\"/></Relationships>",
       "<Relationships xmlns=\"" + packageRels + "\"><Relationship Id=\"rId1\" Type=\"$RELS/extended-properties\" "
       "Target=\"docProps/app.xml\"/><Relationship Id=\"rId2\" Type=\"$RELS/custom-properties\" Target=\"c.xml\"/>"
       "<Relationship Id=\"rId3\" Type=\"$RELS/printerSettings\" Target=\"p.bin\"/></Relationships>"},
      {"the workbook's conformance goes",
       "<?xml version=\"1.0\"?>\r\n<workbook xmlns=\"$MAIN\" xmlns:r=\"$RELS\"\n  conformance=\"strict\"><sheets>"
       "<sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>",
       "<?xml version=\"1.0\"?>\r\n<workbook xmlns=\"$MAIN\" xmlns:r=\"$RELS\"><sheets>"
       "<sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"drawing percentages in thousandths, free text kept",
       "<a:theme xmlns:a=\"$DML\" name=\"50%\"><a:gs pos=\"0%\"><a:lumMod val=\"99.5%\"/><a:tint val='67%'/></a:gs>"
       "<a:latin typeface=\"50%\"/><a:lin ang=\"5400000\"/></a:theme>",
       "<a:theme xmlns:a=\"$DML\" name=\"50%\"><a:gs pos=\"0\"><a:lumMod val=\"99500\"/><a:tint val='67000'/></a:gs>"
       "<a:latin typeface=\"50%\"/><a:lin ang=\"5400000\"/></a:theme>"},
      {"chart percentages in whole percents, its drawing parts in thousandths",
       "<c:chartSpace xmlns:c=\"$CHART\" xmlns:a=\"$DML\"><c:gapWidth val=\"150%\"/><c:overlap val=\"-20%\"/>"
       "<c:spPr><a:srgbClr val=\"FF0000\"><a:alpha val=\"63%\"/></a:srgbClr></c:spPr></c:chartSpace>",
       "<c:chartSpace xmlns:c=\"$CHART\" xmlns:a=\"$DML\"><c:gapWidth val=\"150\"/><c:overlap val=\"-20\"/>"
       "<c:spPr><a:srgbClr val=\"FF0000\"><a:alpha val=\"63000\"/></a:srgbClr></c:spPr></c:chartSpace>"},
      {"texts, comments, CDATA and other namespaces stay",
       "<!-- $SMAIN --><sst xmlns=\"$MAIN\"><si><t>$SMAIN 50% &amp; &#13;</t></si><si><t><![CDATA[<x xmlns=\"$SMAIN\">]]>"
       "</t></si><extLst><ext xmlns:a=\"http://example.com/a\" uri=\"{1}\"><a:b val=\"5%\"/></ext></extLst></sst>",
       "<!-- $SMAIN --><sst xmlns=\"$MAIN\"><si><t>$SMAIN 50% &amp; &#13;</t></si><si><t><![CDATA[<x xmlns=\"$SMAIN\">]]>"
       "</t></si><extLst><ext xmlns:a=\"http://example.com/a\" uri=\"{1}\"><a:b val=\"5%\"/></ext></extLst></sst>"},
      {"a prefix declared below the root, and one redeclared",
       "<x:worksheet xmlns:x=\"$MAIN\"><x:sheetData/><x:extLst><a:b xmlns:a=\"$DML\" l=\"10%\"><a:c xmlns:a=\"urn:other\" "
       "l=\"10%\"/></a:b></x:extLst></x:worksheet>",
       "<x:worksheet xmlns:x=\"$MAIN\"><x:sheetData/><x:extLst><a:b xmlns:a=\"$DML\" l=\"10000\"><a:c xmlns:a=\"urn:other\" "
       "l=\"10%\"/></a:b></x:extLst></x:worksheet>"},
  };
  for (const Case& c : cases) {
    // The result has two layers: the outcome says whether the markup could be read, and the
    // optional inside it is empty when there was nothing to convert.
    const Outcome<std::optional<std::string>> converted = transitionalPartText(strictSaveForm(c.strict, true));
    ASSERT_TRUE(converted.ok()) << c.name;
    ASSERT_TRUE(converted->has_value()) << c.name;
    // Compares the complete text, so a change to any byte outside the converted names and values
    // fails as well.
    EXPECT_EQ(**converted, strictSaveForm(c.transitional, false)) << c.name;
  }
  // Nothing of the Strict form, or only in its text: nothing to convert.
  for (const std::string& kept : {std::string("<a xmlns=\"urn:x\"/>"), strictSaveForm("<t>$MAIN</t>", true)}) {
    // The second text has the Strict address as element content and not as a namespace, so a plain
    // search for the address would wrongly report work to do.
    const Outcome<std::optional<std::string>> converted = transitionalPartText(kept);
    ASSERT_TRUE(converted.ok()) << kept;
    EXPECT_FALSE(converted->has_value()) << kept;
  }
  // Markup that cannot be read is not half converted.
  for (const std::string& broken :
       {strictSaveForm("<a xmlns=\"$MAIN\"><b c=\"d></a>", true), strictSaveForm("<a xmlns=\"$MAIN\"><b>", true),
        strictSaveForm("<a xmlns=\"$MAIN\"><!-- </a>", true)}) {
    // Three ways to be unreadable: an attribute value without its closing quote, elements without
    // end tags, and a comment that does not end. Each begins with a valid Strict namespace, so a
    // converter working as it reads would already have changed something.
    const Outcome<std::optional<std::string>> converted = transitionalPartText(broken);
    ASSERT_FALSE(converted.ok()) << broken;
    EXPECT_EQ(converted.error().message, kStrictConversionMessage);
  }
}

// A failed open is recorded without ending the test and gives an empty workbook; the sheet count
// check in expectStrictSaveCells then reports it under its label.
Workbook strictSaveOpen(const fs::path& file) {
  ImportOutcome opened = importExcelWorkbook(file.string());
  EXPECT_TRUE(opened) << file << ": " << (opened ? "" : opened.error().error.message);
  return opened ? std::move(opened).value() : Workbook{};
}

// Returns the names as the archive lists them, unsorted, because the caller compares their order
// too.
std::vector<std::string> strictSaveMembers(const fs::path& file) {
  Outcome<NativeArchive> archive = NativeArchive::open(file.string());
  EXPECT_TRUE(archive.ok()) << file;
  return archive ? archive->names() : std::vector<std::string>();
}

// What the fixture's sheet holds, as read from it or from a saved copy.
void expectStrictSaveCells(const Workbook& book, const std::string& b1, const std::string& label) {
  // Ends this helper alone, not the calling test; it keeps the index below from reaching into an
  // empty list.
  ASSERT_EQ(book.sheets.size(), 1u) << label;
  const Sheet& sheet = book.sheets[0];
  EXPECT_EQ(sheet.name, "Data") << label;
  EXPECT_EQ(sheet.cellAt(0, 0).input, "Name") << label;
  EXPECT_EQ(sheet.cellAt(0, 1).input, b1) << label;
  // The theme's colour A1B2C3 resolved to a fill. It is checked after the edit of this very cell
  // as well, so the edit has to keep the style.
  EXPECT_EQ(sheet.cellAt(0, 1).style().fill, "#A1B2C3") << label;
  // 2024-03-15T08:15:00 as a day number: day 45366 plus 8.25 / 24 = 0.34375. An unreadable input
  // falls back to 0, which fails the comparison.
  EXPECT_NEAR(number_text::parse_decimal(sheet.cellAt(1, 0).input).value_or(0), 45'366.34375, 1e-9) << label;
  EXPECT_EQ(sheet.cellAt(1, 0).style().numberCode, std::optional<std::string>("yyyy-mm-dd hh:mm")) << label;
  EXPECT_EQ(sheet.cellAt(2, 0).input, "=A2+1") << label;
}

// The saved package holds every part of the fixture, in its order, converted, and the parts the
// model holds nothing of as they were.
void expectStrictSavePackage(const fs::path& saved, const std::string& label) {
  // Equal lists mean no part lost, none added and none moved; this holds for the edited save too.
  EXPECT_EQ(strictSaveMembers(saved), strictSaveMembers(kStrictPartsFixture)) << label;
  // Not const, because the checks below use operator[]: a part missing from the saved file reads
  // as empty text and fails its search, whereas a name missing from the fixture throws through
  // at().
  savetest::Parts parts = savetest::readPackage(saved);
  const savetest::Parts source = savetest::readPackage(kStrictPartsFixture);
  // Searches every part, whatever its type, for the host that all the Strict names above share.
  for (const auto& [name, bytes] : parts) EXPECT_EQ(bytes.find("purl.oclc.org"), std::string::npos) << label << " " << name;
  EXPECT_EQ(parts["xl/printerSettings/printerSettings1.bin"], source.at("xl/printerSettings/printerSettings1.bin"));
  EXPECT_EQ(parts["docProps/core.xml"], source.at("docProps/core.xml")) << label;
  const std::string& theme = parts["xl/theme/theme1.xml"];
  // Percentages must appear as thousandths, such as 99500 for 99.5%, while colours and typefaces
  // have no unit to convert.
  for (const char* kept : {"<a:srgbClr val=\"A1B2C3\"/>", "<a:gs pos=\"0\">", "<a:lumMod val=\"110000\"/>",
                           "<a:lumMod val=\"99500\"/>", "<a:alpha val=\"63000\"/>", "<a:latin typeface=\"Liberation Sans\"/>"})
    EXPECT_NE(theme.find(kept), std::string::npos) << label << " " << kept;
  const std::string& packageRels = parts["_rels/.rels"];
  // Here the new namespace alone is not enough: the last segment is spelled with a hyphen in the
  // transitional form, extendedProperties becoming extended-properties. The custom properties
  // below follow the same pattern.
  EXPECT_NE(packageRels.find("Type=\"" + std::string(kTransitionalRelationships) + "/extended-properties\" Target=\"docProps/app.xml\""),
            std::string::npos)
      << packageRels;
  EXPECT_NE(packageRels.find("Type=\"" + std::string(kTransitionalRelationships) + "/custom-properties\" Target=\"docProps/custom.xml\""),
            std::string::npos)
      << packageRels;
  EXPECT_NE(parts["docProps/app.xml"].find("<Company>Fixture Company</Company>"), std::string::npos) << label;
  EXPECT_NE(parts["docProps/custom.xml"].find("<vt:lpwstr>Fixture Project</vt:lpwstr>"), std::string::npos) << label;
  EXPECT_EQ(parts["xl/workbook.xml"].find("conformance"), std::string::npos) << label;
  // This relationship is what the r:id of the sheet's pageSetup, checked below, refers to; both
  // have to survive for the printer settings to stay attached.
  EXPECT_NE(parts["xl/worksheets/_rels/sheet1.xml.rels"].find(std::string(kTransitionalRelationships) + "/printerSettings"),
            std::string::npos)
      << label;
  const std::string& sheet = parts["xl/worksheets/sheet1.xml"];
  // The date stays ISO text with t="d", although the model holds it as a day number; neither save
  // may rewrite this cell, as the edit touches only B1.
  EXPECT_NE(sheet.find("<c r=\"A2\" s=\"1\" t=\"d\"><v>2024-03-15T08:15:00</v></c>"), std::string::npos) << label;
  EXPECT_NE(sheet.find("<pageSetup paperSize=\"9\" orientation=\"landscape\" r:id=\"rId1\"/>"), std::string::npos) << label;
  EXPECT_EQ(parts["[Content_Types].xml"], source.at("[Content_Types].xml")) << label;
}

// Takes the workbook by value, so the caller's copy stays as opened. The cell is copied before its
// input changes, which carries its style along.
Workbook strictSaveEdited(Workbook book) {
  Cell cell = book.sheets[0].cellAt(0, 1);
  cell.input = "43";
  book.sheets[0].cells.set(Address{0, 1}, cell);
  return book;
}

TEST(StrictPackageSave, EveryPartIsKeptWithAndWithoutAnEdit) {
  const Workbook book = strictSaveOpen(kStrictPartsFixture);
  expectStrictSaveCells(book, "42", "as opened");
  // Refers into the opened workbook, which lives to the end of the test.
  const std::vector<std::string>& warnings = book.source->warnings;
  EXPECT_NE(std::find(warnings.begin(), warnings.end(), import_warnings::kStrictForm), warnings.end());

  savetest::ScratchFolder folder;
  const fs::path unedited = folder.path() / "unedited.xlsx";
  // Nothing has changed in the model, yet the parts still have to be converted: an unedited save
  // may not simply copy the Strict file.
  const Outcome<void> plain = saveWorkbook(book, unedited);
  ASSERT_TRUE(plain.ok()) << plain.error().message;
  expectStrictSavePackage(unedited, "saved without an edit");
  const Workbook reopened = strictSaveOpen(unedited);
  expectStrictSaveCells(reopened, "42", "saved without an edit");
  // The Strict form warning seen on the first open must be gone, which shows that the importer now
  // takes the file for a transitional one.
  EXPECT_TRUE(reopened.source->warnings.empty());

  const fs::path edited = folder.path() / "edited.xlsx";
  // Starts again from the workbook as opened, not from the reopened copy, so this save too
  // converts from the Strict source.
  const Outcome<void> saved = saveWorkbook(strictSaveEdited(book), edited);
  ASSERT_TRUE(saved.ok()) << saved.error().message;
  expectStrictSavePackage(edited, "saved after an edit");
  const Workbook reopenedEdit = strictSaveOpen(edited);
  expectStrictSaveCells(reopenedEdit, "43", "saved after an edit");
  // A3 holds =A2+1, so its saved result is 45366.34375 + 1 = 45367.34375. A missing or unreadable
  // result turns into 0 and fails.
  EXPECT_NEAR(number_text::parse_decimal(reopenedEdit.sheets[0].cellAt(2, 0).cachedValue.value_or("")).value_or(0),
              45'367.34375, 1e-9);
}

TEST(StrictPackageSave, LibreOfficeReadsTheThemePropertiesAndValuesOfTheSavedFile) {
  // Skipping ends the test here, before anything is saved, and is reported apart from a pass.
  if (!savetest::libreOfficeInstalled()) GTEST_SKIP() << "LibreOffice (soffice) is not installed.";
  savetest::ScratchFolder folder;
  const fs::path edited = folder.path() / "edited.xlsx";
  // Uses the edited save, so one conversion shows both the kept parts and the new value of B1.
  const Outcome<void> saved = saveWorkbook(strictSaveEdited(strictSaveOpen(kStrictPartsFixture)), edited);
  ASSERT_TRUE(saved.ok()) << saved.error().message;
  savetest::Parts converted = savetest::libreOfficeParts(edited);
  // A part missing from the conversion reads as empty text, so the searches below fail instead of
  // throwing.
  const std::string& content = converted["content.xml"];
  const std::string& meta = converted["meta.xml"];
  // The fill of the theme's first accent, resolved from the kept theme.
  EXPECT_NE((content + converted["styles.xml"]).find("fo:background-color=\"#a1b2c3\""), std::string::npos);
  EXPECT_NE(meta.find("<dc:title>Quarterly fixture</dc:title>"), std::string::npos) << meta;
  EXPECT_NE(meta.find("Fixture Author"), std::string::npos) << meta;
  // The property's name and its value are looked for separately, so the checks do not depend on
  // the other attributes LibreOffice writes between them.
  EXPECT_NE(meta.find("meta:name=\"Project\""), std::string::npos) << meta;
  EXPECT_NE(meta.find("Fixture Project"), std::string::npos) << meta;
  EXPECT_NE(content.find("office:date-value=\"2024-03-15T08:15:00\""), std::string::npos) << content;
  // One day after the date above: this is the result of A3, =A2+1, and shows that the formula cell
  // is read as a date too.
  EXPECT_NE(content.find("office:date-value=\"2024-03-16T08:15:00\""), std::string::npos) << content;
  EXPECT_NE(content.find("office:value=\"43\""), std::string::npos) << content;
}

}  // namespace
}  // namespace tarnell
