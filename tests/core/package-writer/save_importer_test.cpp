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
  // Inputs come back as typed; the styles keep what was set on them.
  const struct {
    std::size_t sheet;
    Address address;
    const char* input;
    bool bold;
    const char* format;
  } expected[] = {
      {0, {0, 0}, "3", false, "general"},          {0, {0, 1}, "hello", true, "general"},
      {0, {1, 0}, "0.25", false, "percent"},       {0, {2, 0}, "=A1*2", false, "general"},
      {0, {2, 1}, "=SUM(A1:A2)", true, "general"}, {1, {4, 3}, "='Data'!A1+1", false, "general"},
      {1, {0, 0}, "TRUE", false, "general"},
  };
  EXPECT_EQ(reopened->sheets[0].name, "Data");
  EXPECT_EQ(reopened->sheets[1].name, "My Sheet");
  EXPECT_EQ(reopened->sheets[0].cells.size(), 5u);
  EXPECT_EQ(reopened->sheets[1].cells.size(), 2u);
  for (const auto& e : expected) {
    const Cell* found = reopened->sheets[e.sheet].cells.find(e.address);
    ASSERT_NE(found, nullptr) << cellKey(e.address);
    EXPECT_EQ(found->input, e.input) << cellKey(e.address);
    EXPECT_EQ(found->style().bold, e.bold) << cellKey(e.address);
    EXPECT_EQ(found->style().format, e.format) << cellKey(e.address);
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
