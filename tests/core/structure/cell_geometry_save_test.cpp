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
#include "model/ValidationRecord.h"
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

// A file's conditional and validation rules follow cells that are inserted or moved: they are
// written at their new places, read back there, and LibreOffice finds them there too.
Workbook ruledCellBook() {
  savetest::Parts parts = movedCellParts();
  std::string& sheet = parts["xl/worksheets/sheet1.xml"];
  sheet.insert(sheet.find("</sheetData>") + std::string("</sheetData>").size(),
               R"(<conditionalFormatting sqref="B2:B4"><cfRule type="cellIs" priority="1" operator="greaterThan">)"
               R"(<formula>5</formula></cfRule></conditionalFormatting><dataValidations count="1">)"
               R"(<dataValidation type="whole" operator="greaterThan" showErrorMessage="1" sqref="B2:B4">)"
               R"(<formula1>0</formula1></dataValidation></dataValidations>)");
  return movedCellBook(parts);
}

TEST(CellGeometrySave, RulesOfTheFileFollowInsertedAndMovedCells) {
  const Workbook book = ruledCellBook();
  ASSERT_TRUE(book.sheets[0].conditionalFormats);
  ASSERT_TRUE(book.sheets[0].validations);
  struct Case {
    const char* what;
    CellGeometryEdit edit;
    MergeRange expected;
    const char* libreOfficeRange;
  };
  CellGeometryEdit insert;
  insert.kind = CellGeometryKind::insertDown;
  insert.sheetID = book.sheets[0].id;
  insert.range = MergeRange{*parseAddress("B1"), *parseAddress("B1")};
  CellGeometryEdit move;
  move.kind = CellGeometryKind::moveCells;
  move.sheetID = book.sheets[0].id;
  move.range = MergeRange{*parseAddress("B2"), *parseAddress("B4")};
  move.target = *parseAddress("E6");
  const Case cases[] = {
      {"insert", insert, MergeRange{*parseAddress("B3"), *parseAddress("B5")}, "B3:Sheet1.B5"},
      {"move", move, MergeRange{*parseAddress("E6"), *parseAddress("E8")}, "E6:Sheet1.E8"},
  };
  const bool office = savetest::libreOfficeInstalled();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome<Workbook> edited = applyCellGeometryEdit(c.edit, book);
    ASSERT_TRUE(edited) << edited.error().message;
    savetest::ScratchFolder folder;
    const std::filesystem::path saved = folder.path() / "ruled.xlsx";
    ASSERT_TRUE(writeWorkbookPackage(*edited, saved));
    ImportOutcome reopened = importExcelWorkbook(saved.string());
    ASSERT_TRUE(reopened);
    const Sheet& sheet = reopened->sheets[0];
    ASSERT_TRUE(sheet.conditionalFormats);
    ASSERT_EQ(sheet.conditionalFormats->size(), 1u);
    EXPECT_EQ(sheet.conditionalFormats->front().ranges, std::vector<MergeRange>{c.expected});
    EXPECT_EQ(sheet.conditionalFormats->front().formulas, std::vector<std::string>{"5"});
    ASSERT_TRUE(sheet.validations);
    ASSERT_EQ(sheet.validations->size(), 1u);
    const ValidationFields rule = validationFields(sheet.validations->front());
    EXPECT_EQ(rule.ranges, std::vector<MergeRange>{c.expected});
    EXPECT_EQ(rule.kind, "whole");
    EXPECT_EQ(rule.first, "0");
    if (!office) continue;
    const std::string content = savetest::libreOfficeContent(saved);
    ASSERT_FALSE(content.empty());
    EXPECT_NE(content.find(c.libreOfficeRange), std::string::npos) << content.substr(0, 4000);
    EXPECT_NE(content.find("<table:content-validation "), std::string::npos);
  }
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
