// The save with the package importer in the loop: a book without a source goes through its
// fresh package read back and patched, and every written result must import again.
#include <gtest/gtest.h>

#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"
#include "save_fixture.h"

namespace tarnell {
namespace {

using savetest::Parts;

Cell typed(const std::string& input, const CellStyle& style = CellStyle{}) {
  Cell cell;
  cell.input = input;
  cell.setStyle(style);
  return cell;
}

TEST(SaveWithImporter, BookWithoutSourceReopensWithItsCellsStylesAndFormulas) {
  CellStyle bold;
  bold.bold = true;
  CellStyle percent;
  percent.format = "percent";
  Sheet data = savetest::namedSheet("A", "Data");
  data.cells.set({0, 0}, typed("3"));
  data.cells.set({0, 1}, typed("hello", bold));
  data.cells.set({1, 0}, typed("0.25", percent));
  data.cells.set({2, 0}, typed("=A1*2"));
  data.cells.set({2, 1}, typed("=SUM(A1:A2)", bold));
  Sheet other = savetest::namedSheet("B", "My Sheet");
  other.cells.set({4, 3}, typed("='Data'!A1+1"));
  other.cells.set({0, 0}, typed("TRUE"));
  Workbook book;
  book.sheets = {data, other};

  savetest::ScratchFolder folder;
  const auto destination = folder.path() / "fresh.xlsx";
  ASSERT_TRUE(saveWorkbook(book, destination).ok());
  ImportOutcome reopened = importExcelWorkbook(destination.string());
  ASSERT_TRUE(reopened) << reopened.error().error.message;
  ASSERT_EQ(reopened->sheets.size(), 2u);
  for (std::size_t s = 0; s < book.sheets.size(); ++s) {
    const Sheet& expected = book.sheets[s];
    const Sheet& actual = reopened->sheets[s];
    EXPECT_EQ(actual.name, expected.name);
    EXPECT_EQ(actual.cells.size(), expected.cells.size()) << expected.name;
    for (const auto& [address, cell] : expected.cells) {
      const Cell* found = actual.cells.find(address);
      ASSERT_NE(found, nullptr) << expected.name << " " << cellKey(address);
      EXPECT_EQ(found->input, cell.input) << expected.name << " " << cellKey(address);
      EXPECT_EQ(found->style(), cell.style()) << expected.name << " " << cellKey(address);
    }
  }
}

// The same book saved through the importer and without it gives the same parts: the read-back
// patch adds nothing a fresh package does not already hold.
TEST(SaveWithImporter, FreshPackageReadBackMatchesThePlainFreshPackage) {
  Sheet data = savetest::namedSheet("A", "Data");
  data.cells.set({0, 0}, typed("7"));
  data.cells.set({1, 0}, typed("=A1+1"));
  Workbook book;
  book.sheets = {data};
  savetest::ScratchFolder folder;
  SaveReport report;
  SaveOptions withImporter;
  withImporter.importer = importSavedPackage;
  withImporter.report = &report;
  ASSERT_TRUE(writeWorkbookPackage(book, folder.path() / "a.xlsx", withImporter).ok());
  EXPECT_TRUE(report.freshPackage);
  ASSERT_TRUE(writeWorkbookPackage(book, folder.path() / "b.xlsx").ok());
  const Parts viaImporter = savetest::readPackage(folder.path() / "a.xlsx");
  const Parts plain = savetest::readPackage(folder.path() / "b.xlsx");
  ASSERT_EQ(viaImporter.size(), plain.size());
  for (const auto& [name, bytes] : plain) {
    const auto found = viaImporter.find(name);
    ASSERT_NE(found, viaImporter.end()) << name;
    EXPECT_EQ(found->second, bytes) << name;
  }
}

// Well-formed parts that do not make a workbook: the check refuses the result with the
// importer's own sentence, and a save never delivers it.
TEST(SaveWithImporter, ResultThatDoesNotImportIsRefusedWithTheImportersSentence) {
  const Parts parts = savetest::twoSheetParts();
  const auto source = std::make_shared<const ByteBuffer>(savetest::pack(parts));
  const struct {
    const char* what;
    std::string part;
    std::string xml;
  } cases[] = {
      {"no sheets", "xl/workbook.xml",
       R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheets/></workbook>)"},
      {"sheet part missing its relationship", "xl/_rels/workbook.xml.rels",
       R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"/>)"},
  };
  for (const auto& c : cases) {
    Parts broken = parts;
    broken[c.part] = c.xml;
    const auto result = std::make_shared<const ByteBuffer>(savetest::pack(broken));
    const ImportOutcome imported = importExcelWorkbook(result);
    ASSERT_FALSE(imported) << c.what;
    const auto checked = verifyWrittenPackage(result, source);
    ASSERT_FALSE(checked.ok()) << c.what;
    EXPECT_EQ(checked.error().message, imported.error().error.message) << c.what;
  }
}

}  // namespace
}  // namespace tarnell
