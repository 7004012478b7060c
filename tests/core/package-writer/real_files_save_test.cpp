// Saving packages other programs wrote: the archive keeps the source's list of members (no
// folder entries), a package without styles gains its styles part only when a save needs it,
// a Strict package becomes a new transitional one, and a save whose calculation failed says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "../package-reader/package_builder.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"
#include "package/ExcelArchive.h"
#include "save_fixture.h"

namespace tarnell {
namespace {

// Every member of a package file, folders included, sorted.
std::set<std::string> realFilesMembers(const std::filesystem::path& file) {
  // The names are copied as the archive lists them, so a folder entry would show up in the set and
  // break a comparison. readPackage leaves such entries out, which makes it unfit for this
  // purpose.
  Outcome<ExcelArchive> archive = ExcelArchive::open(file.string());
  EXPECT_TRUE(archive.ok());
  // EXPECT only records the failure, so the function has to leave here before it dereferences an
  // archive that did not open.
  if (!archive) return {};
  return {archive->names().begin(), archive->names().end()};
}

// The same kind of set for a package still in memory, taken from the map's keys, so that a source
// and the file saved from it can be compared directly.
std::set<std::string> realFilesMembers(const savetest::Parts& parts) {
  std::set<std::string> names;
  for (const auto& [name, bytes] : parts) names.insert(name);
  return names;
}

// Uses EXPECT because gtest's ASSERT macros need a function that returns void. After a failed
// import the test goes on with a default Workbook, and the import's own message is in the failure.
Workbook realFilesOpened(const std::vector<std::uint8_t>& bytes) {
  ImportOutcome opened = importExcelWorkbook(std::make_shared<const ByteBuffer>(bytes.begin(), bytes.end()));
  EXPECT_TRUE(opened) << (opened ? "" : opened.error().error.message);
  return opened ? std::move(opened).value() : Workbook{};
}

// The book is taken by value, so the caller's workbook keeps its cells and one import can serve
// several edits. It needs at least one sheet, since the edit goes to the first.
Workbook realFilesWithInput(Workbook book, Address address, const std::string& input) {
  Cell cell;
  // An existing cell is copied first so that what it holds besides its input, such as its style,
  // survives the edit. An address without a cell starts from a default one.
  if (const Cell* old = book.sheets.front().cells.find(address)) cell = *old;
  cell.input = input;
  book.sheets.front().cells.set(address, cell);
  return book;
}

TEST(RealFilesSave, SavedPackagesListTheSourcesMembersAndNoFolders) {
  const savetest::Parts parts = savetest::twoSheetParts({R"(<row r="1"><c r="A1"><v>1</v></c></row>)"});
  const Workbook book = realFilesOpened(savetest::pack(parts));
  savetest::ScratchFolder folder;
  const auto edited = folder.path() / "edited.xlsx";
  const auto saved = saveWorkbook(realFilesWithInput(book, Address{0, 0}, "5"), edited);
  ASSERT_TRUE(saved.ok()) << saved.error().message;
  // The edit drops the calculation chain, which no longer matches the cells; nothing else goes
  // and nothing comes.
  std::set<std::string> expected = realFilesMembers(parts);
  expected.erase("xl/calcChain.xml");
  // Comparing whole sets catches a lost member and an added one alike, folder entries included.
  EXPECT_EQ(realFilesMembers(edited), expected);

  // This workbook has no source package, so there is no list of members to keep and the writer has
  // to choose them all. With one sheet and one formula that comes to exactly six, without a
  // calculation chain.
  Workbook fresh;
  Sheet sheet = savetest::namedSheet("N", "Data");
  Cell cell;
  cell.input = "=1+1";
  sheet.cells.set(Address{0, 0}, cell);
  fresh.sheets = {sheet};
  const auto created = folder.path() / "fresh.xlsx";
  ASSERT_TRUE(saveWorkbook(fresh, created).ok());
  const std::set<std::string> members = realFilesMembers(created);
  EXPECT_EQ(members, (std::set<std::string>{"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml",
                                            "xl/_rels/workbook.xml.rels", "xl/styles.xml",
                                            "xl/worksheets/sheet1.xml"}));
}

TEST(RealFilesSave, APackageWithoutStylesGainsThemOnlyWhenTheSaveNeedsThem) {
  savetest::Parts parts = savetest::twoSheetParts({R"(<row r="1"><c r="A1"><v>1</v></c></row>)"});
  // The part, its relationship and its content type are taken out together, so the package stays
  // consistent and simply has no styles, rather than pointing at a part that is gone.
  parts.erase("xl/styles.xml");
  // Cuts one exact piece of text out of a part. The ASSERT returns from the lambda and not from
  // the test, but a fixture whose wording has changed still fails here, with the part's name.
  const auto without = [&](const std::string& name, const std::string& element) {
    std::string& text = parts[name];
    const std::size_t at = text.find(element);
    ASSERT_NE(at, std::string::npos) << name;
    text.erase(at, element.size());
  };
  without("xl/_rels/workbook.xml.rels",
          R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)");
  without("[Content_Types].xml",
          R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)");
  const Workbook book = realFilesOpened(savetest::pack(parts));
  savetest::ScratchFolder folder;

  // Changing only a value asks for no style, so neither the part nor a relationship to it may
  // appear.
  const auto plain = folder.path() / "plain.xlsx";
  ASSERT_TRUE(saveWorkbook(realFilesWithInput(book, Address{0, 0}, "2"), plain).ok());
  EXPECT_EQ(realFilesMembers(plain).count("xl/styles.xml"), 0u);
  EXPECT_EQ(savetest::readPackage(plain)["xl/_rels/workbook.xml.rels"].find("styles"), std::string::npos);

  // Starts again from the imported book and not from the plain save, so this save too has a source
  // without styles.
  Workbook bold = realFilesWithInput(book, Address{0, 0}, "3");
  Cell cell = *bold.sheets.front().cells.find(Address{0, 0});
  CellStyle style = cell.style();
  style.bold = true;
  cell.setStyle(style);
  bold.sheets.front().cells.set(Address{0, 0}, cell);
  const auto styled = folder.path() / "styled.xlsx";
  const auto saved = saveWorkbook(bold, styled);
  ASSERT_TRUE(saved.ok()) << saved.error().message;
  savetest::Parts written = savetest::readPackage(styled);
  ASSERT_EQ(written.count("xl/styles.xml"), 1u);
  // The search text fixes the written form: Target follows Type directly and is an absolute path
  // with a leading slash. A relative target such as the fixture's own styles.xml would not match.
  EXPECT_NE(written["xl/_rels/workbook.xml.rels"].find("relationships/styles\" Target=\"/xl/styles.xml\""),
            std::string::npos)
      << written["xl/_rels/workbook.xml.rels"];
  EXPECT_NE(written["[Content_Types].xml"].find(
                R"(PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml")"),
            std::string::npos);
  // Reading the file back shows that the cell really refers to the bold style, which the presence
  // of the part alone would not prove.
  ImportOutcome reopened = importExcelWorkbook(styled.string());
  ASSERT_TRUE(reopened);
  EXPECT_TRUE(reopened->sheets.front().cells.find(Address{0, 0})->style().bold);
}

TEST(RealFilesSave, AStrictPackageIsSavedAsANewTransitionalOne) {
  const std::string main = "http://purl.oclc.org/ooxml/spreadsheetml/main";
  const std::string relationships = "http://purl.oclc.org/ooxml/officeDocument/relationships";
  packagetest::Package strict;
  strict.set("[Content_Types].xml", packagetest::contentTypesXml())
      .set("xl/workbook.xml", "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + relationships +
                                  "\"><sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>")
      .set("xl/_rels/workbook.xml.rels",
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
           "Id=\"rId1\" Type=\"" + relationships + "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>")
      .set("xl/worksheets/sheet1.xml", "<worksheet xmlns=\"" + main +
                                           "\"><sheetData><row r=\"1\"><c r=\"A1\"><v>4</v></c><c r=\"B1\"><f>A1+1</f>"
                                           "<v>5</v></c></row></sheetData></worksheet>");
  // A1 holds 4 and B1 holds A1+1 with the stored result 5, so a result left over from the source
  // can be told from a new one after the edit.
  ImportOutcome opened = importExcelWorkbook(strict.bytes());
  ASSERT_TRUE(opened) << opened.error().error.message;
  savetest::ScratchFolder folder;
  const auto destination = folder.path() / "out.xlsx";
  const auto saved = saveWorkbook(realFilesWithInput(*opened, Address{0, 0}, "6"), destination);
  ASSERT_TRUE(saved.ok()) << saved.error().message;
  savetest::Parts written = savetest::readPackage(destination);
  // Both Strict namespaces and the relationship type built from them contain this host name, so
  // one search through every part finds whatever was carried over unchanged.
  for (const auto& [name, bytes] : written) EXPECT_EQ(bytes.find("purl.oclc.org"), std::string::npos) << name;
  // A1 became 6, so B1 must be written as 7. The stored 5 would mean the formula was kept but not
  // calculated again.
  EXPECT_NE(written["xl/worksheets/sheet1.xml"].find("<f>A1+1</f><v>7"), std::string::npos)
      << written["xl/worksheets/sheet1.xml"];
  ImportOutcome reopened = importExcelWorkbook(destination.string());
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->sheets.front().name, "Data");
  EXPECT_TRUE(reopened->source->warnings.empty());
}

// A calculation that fails leaves every formula without its result; the save refuses rather
// than write that and report success. (Text that is not UTF-8 cannot reach the model through
// the import or the cell entry any more; a workbook value built by hand still can.)
TEST(RealFilesSave, ASaveWhoseCalculationFailedSaysSo) {
  const savetest::Parts parts = savetest::twoSheetParts({R"(<row r="1"><c r="A1"><v>1</v></c></row>)"});
  Workbook book = realFilesOpened(savetest::pack(parts));
  // The byte 0xFF cannot occur in UTF-8. The space after it also ends the escape, because a hex
  // escape takes in all hex digits that follow it.
  book = realFilesWithInput(book, Address{0, 0}, "bad \xFF text");
  book = realFilesWithInput(book, Address{0, 1}, "=LEN(A1)");
  savetest::ScratchFolder folder;
  const auto destination = folder.path() / "out.xlsx";
  const auto saved = saveWorkbook(book, destination);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().message, kCalculationFailedMessage);
  // The refusal must come before anything is left at the destination, or a user could take a
  // partial file for a good one.
  EXPECT_FALSE(std::filesystem::exists(destination));

  // Taking over only the sheets leaves the source package behind, so the same refusal is checked
  // for a workbook that is written from nothing.
  Workbook fresh;
  fresh.sheets = book.sheets;
  EXPECT_EQ(saveWorkbook(fresh, destination).error().message, kCalculationFailedMessage);
  EXPECT_FALSE(std::filesystem::exists(destination));
}

}  // namespace
}  // namespace tarnell
