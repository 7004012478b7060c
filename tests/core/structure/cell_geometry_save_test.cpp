// A moved cell read from a package is saved from its own element: its attributes and value
// stay, found by the address its reference reads as (also "b2"); a move whose cell element
// cannot be found is refused when it is made, never at save.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "../package-writer/save_fixture.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/MovedCells.h"
#include "package-writer/SavePipeline.h"
#include "structure/CellGeometry.h"

namespace tarnell {
namespace {

savetest::Parts movedCellParts() {
  savetest::Parts parts = savetest::twoSheetParts(
      {R"(<row r="2"><c r="b2" ph="1"><v>42</v></c><c r="C2"><f>b2*2</f><v>84</v></c></row>)"});
  std::string& workbook = parts["xl/workbook.xml"];
  workbook.erase(workbook.find("<extLst>"), std::string("<extLst><ext uri=\"{x}\"/></extLst>").size());
  return parts;
}

Workbook movedCellBook(const savetest::Parts& parts) {
  const std::vector<std::uint8_t> bytes = savetest::pack(parts);
  ImportOutcome imported = importExcelWorkbook(std::make_shared<const ByteBuffer>(bytes.begin(), bytes.end()));
  EXPECT_TRUE(imported);
  return imported ? *imported : Workbook{};
}

TEST(CellGeometrySave, AMovedCellKeepsItsElement) {
  const Workbook book = movedCellBook(movedCellParts());
  ASSERT_EQ(book.sheets.size(), 2u);
  CellGeometryEdit edit;
  edit.kind = CellGeometryKind::moveCells;
  edit.sheetID = book.sheets[0].id;
  edit.range = MergeRange{*parseAddress("B2"), *parseAddress("B2")};
  edit.target = *parseAddress("E5");
  Outcome<Workbook> moved = applyCellGeometryEdit(edit, book);
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(moved->sheets[0].cells.find(*parseAddress("C2"))->input, "=E5*2");

  savetest::ScratchFolder folder;
  const std::filesystem::path saved = folder.path() / "moved.xlsx";
  ASSERT_TRUE(writeWorkbookPackage(*moved, saved));
  const std::string sheet = savetest::readPackage(saved)["xl/worksheets/sheet1.xml"];
  EXPECT_NE(sheet.find(R"(<c r="E5" ph="1"><v>42</v></c>)"), std::string::npos) << sheet;
  EXPECT_EQ(sheet.find(R"(r="b2")"), std::string::npos);
  EXPECT_NE(sheet.find("<f>E5*2</f>"), std::string::npos) << sheet;
  ImportOutcome reopened = importExcelWorkbook(saved.string());
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->sheets[0].cells.find(*parseAddress("E5"))->input, "42");
  const Cell* vacated = reopened->sheets[0].cells.find(*parseAddress("B2"));
  EXPECT_TRUE(!vacated || vacated->input.empty());
}

TEST(CellGeometrySave, AMoveWhoseElementIsMissingIsRefusedWhenMade) {
  Workbook book = movedCellBook(movedCellParts());
  ASSERT_EQ(book.sheets.size(), 2u);
  // B2 claims to come from B50, which the part does not hold.
  Cell* b2 = book.sheets[0].cells.findMutable(*parseAddress("B2"));
  ASSERT_NE(b2, nullptr);
  b2->sourceCellLocation = SourceCellLocation::pack(SourceCellLocation{49, 1, 0, false});
  CellGeometryEdit edit;
  edit.kind = CellGeometryKind::insertDown;
  edit.sheetID = book.sheets[0].id;
  edit.range = MergeRange{*parseAddress("B1"), *parseAddress("B1")};
  const Outcome<Workbook> refused = applyCellGeometryEdit(edit, book);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, kMovedCellXMLMessage);
}

}  // namespace
}  // namespace tarnell
