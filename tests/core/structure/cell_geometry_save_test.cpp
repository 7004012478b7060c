// A moved cell read from a package is saved from its own element: its attributes and value
// stay, found by the address its reference reads as (also "b2"); a move whose cell element
// cannot be found is refused when it is made, never at save.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "../package-writer/save_fixture.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/MovedCells.h"
#include "package-writer/SavePipeline.h"
#include "model/ValidationRecord.h"
#include "structure/CellGeometry.h"
#include "structure/GeometrySourceTemplates.h"
#include "structure/StructureGuards.h"
#include "geometry_fixture.h"
#include "heavy_test.h"

namespace tarnell {
namespace {

// Builds the package that the moved-cell tests start from. B2 is written in lower case both as the
// cell's own reference and inside C2's formula, and it carries a ph attribute, so a save that
// rebuilt the cell from its value alone would show up as a lost attribute. C2 holds b2*2 with the
// cached result 84.
savetest::Parts movedCellParts() {
  savetest::Parts parts = savetest::twoSheetParts(
      {R"(<row r="2"><c r="b2" ph="1"><v>42</v></c><c r="C2"><f>b2*2</f><v>84</v></c></row>)"});
  std::string& workbook = parts["xl/workbook.xml"];
  // The block is cut out by its exact text length, so the literal here must match what the fixture
  // writes. If the text were not found, find would return npos and erase would throw
  // std::out_of_range.
  workbook.erase(workbook.find("<extLst>"), std::string("<extLst><ext uri=\"{x}\"/></extLst>").size());
  return parts;
}

// Packs the parts and imports them from memory, with no file on disk. EXPECT is used because a
// gtest ASSERT cannot stand in a function that returns a value. A failed import is therefore
// recorded and an empty Workbook comes back, which is why callers check the number of sheets
// before they index one.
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
  // Both corners of a range are inclusive, so equal corners name exactly one cell.
  edit.range = MergeRange{*parseAddress("B2"), *parseAddress("B2")};
  edit.target = *parseAddress("E5");
  Outcome<Workbook> moved = applyCellGeometryEdit(edit, book);
  ASSERT_TRUE(moved) << moved.error().message;
  // The file spelled the reference as b2, yet it still follows the cell to E5. In the model a
  // formula's input starts with an equals sign; in the saved XML below it does not.
  EXPECT_EQ(moved->sheets[0].cells.find(*parseAddress("C2"))->input, "=E5*2");

  savetest::ScratchFolder folder;
  const std::filesystem::path saved = folder.path() / "moved.xlsx";
  ASSERT_TRUE(writeWorkbookPackage(*moved, saved));
  const std::string sheet = savetest::readPackage(saved)["xl/worksheets/sheet1.xml"];
  // The whole element is matched as one string: only the reference may differ from the source,
  // while ph and the value 42 must come through as they were.
  EXPECT_NE(sheet.find(R"(<c r="E5" ph="1"><v>42</v></c>)"), std::string::npos) << sheet;
  // The search is in lower case because that is how the source spelled it. A leftover element
  // spelled B2 would pass here and is caught by the check on the reopened workbook.
  EXPECT_EQ(sheet.find(R"(r="b2")"), std::string::npos);
  EXPECT_NE(sheet.find("<f>E5*2</f>"), std::string::npos) << sheet;
  ImportOutcome reopened = importExcelWorkbook(saved.string());
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->sheets[0].cells.find(*parseAddress("E5"))->input, "42");
  // An absent cell and a stored cell with empty input both count as vacated, so the test does not
  // depend on which of the two the reader produces.
  const Cell* vacated = reopened->sheets[0].cells.find(*parseAddress("B2"));
  EXPECT_TRUE(!vacated || vacated->input.empty());
}

// A file's conditional and validation rules follow cells that are inserted or moved: they are
// written at their new places, read back there, and LibreOffice finds them there too.
Workbook ruledCellBook(const std::string& validationExtra = {}) {
  // validationExtra is pasted between two attributes of the dataValidation element, so it must be
  // complete attribute text such as errorTitle="Numbers only". With the default empty string the
  // element simply has no extra attribute.
  savetest::Parts parts = movedCellParts();
  std::string& sheet = parts["xl/worksheets/sheet1.xml"];
  // The rules go directly after sheetData, with conditional formatting before the validations,
  // which is the order the worksheet schema asks for. Both rules cover B2:B4, so one edit of
  // column B has to carry both.
  sheet.insert(sheet.find("</sheetData>") + std::string("</sheetData>").size(),
               R"(<conditionalFormatting sqref="B2:B4"><cfRule type="cellIs" priority="1" operator="greaterThan">)"
               R"(<formula>5</formula></cfRule></conditionalFormatting><dataValidations count="1">)"
               R"(<dataValidation type="whole" operator="greaterThan" showErrorMessage="1" )" + validationExtra +
               R"( sqref="B2:B4">)"
               R"(<formula1>0</formula1></dataValidation></dataValidations>)");
  return movedCellBook(parts);
}

TARNELL_HEAVY_TEST(CellGeometrySave, RulesOfTheFileFollowInsertedAndMovedCells) {
  const Workbook book = ruledCellBook();
  ASSERT_TRUE(book.sheets[0].conditionalFormats);
  ASSERT_TRUE(book.sheets[0].validations);
  struct Case {
    const char* what;
    CellGeometryEdit edit;
    MergeRange expected;
    const char* libreOfficeRange;
  };
  // One cell inserted at B1 pushes the rest of column B down by one row, so B2:B4 becomes B3:B5.
  CellGeometryEdit insert;
  insert.kind = CellGeometryKind::insertDown;
  insert.sheetID = book.sheets[0].id;
  insert.range = MergeRange{*parseAddress("B1"), *parseAddress("B1")};
  // B2 lands on E6, three columns right and four rows down, so the far corner B4 lands on E8 and
  // the rules must read E6:E8.
  CellGeometryEdit move;
  move.kind = CellGeometryKind::moveCells;
  move.sheetID = book.sheets[0].id;
  move.range = MergeRange{*parseAddress("B2"), *parseAddress("B4")};
  move.target = *parseAddress("E6");
  const Case cases[] = {
      {"insert", insert, MergeRange{*parseAddress("B3"), *parseAddress("B5")}, "B3:Sheet1.B5"},
      {"move", move, MergeRange{*parseAddress("E6"), *parseAddress("E8")}, "E6:Sheet1.E8"},
  };
  savetest::ScratchFolder folder;
  savetest::LibreOfficeChecks libreOffice;  // LibreOffice's reading of both saved files, in one run at the end
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome<Workbook> edited = applyCellGeometryEdit(c.edit, book);
    ASSERT_TRUE(edited) << edited.error().message;
    // Each case needs its own file name: LibreOffice reads the files only after the loop, so a
    // shared name would leave it nothing but the last case's workbook.
    const std::filesystem::path saved = folder.path() / (std::string(c.what) + ".xlsx");
    ASSERT_TRUE(writeWorkbookPackage(*edited, saved));
    ImportOutcome reopened = importExcelWorkbook(saved.string());
    ASSERT_TRUE(reopened);
    const Sheet& sheet = reopened->sheets[0];
    ASSERT_TRUE(sheet.conditionalFormats);
    ASSERT_EQ(sheet.conditionalFormats->size(), 1u);
    // Comparing the whole vector also shows that the rule stayed in one piece and that no range
    // was left at B2:B4.
    EXPECT_EQ(sheet.conditionalFormats->front().ranges, std::vector<MergeRange>{c.expected});
    EXPECT_EQ(sheet.conditionalFormats->front().formulas, std::vector<std::string>{"5"});
    ASSERT_TRUE(sheet.validations);
    ASSERT_EQ(sheet.validations->size(), 1u);
    const ValidationFields rule = validationFields(sheet.validations->front());
    EXPECT_EQ(rule.ranges, std::vector<MergeRange>{c.expected});
    EXPECT_EQ(rule.kind, "whole");
    EXPECT_EQ(rule.first, "0");
    // The expected range is captured as a string by value because the check runs later, when the
    // loop's c is out of scope. Only the first 4000 characters of the content are printed on
    // failure.
    libreOffice.content(saved, c.what, [range = std::string(c.libreOfficeRange)](const std::string& content) {
      ASSERT_FALSE(content.empty());
      EXPECT_NE(content.find(range), std::string::npos) << content.substr(0, 4000);
      EXPECT_NE(content.find("<table:content-validation "), std::string::npos);
    });
  }
  // The queued checks run here, while the scratch folder still exists. Without this call the
  // LibreOffice expectations would not be reached.
  libreOffice.run();
}

TEST(CellGeometrySave, AMoveWhoseElementIsMissingIsRefusedWhenMade) {
  Workbook book = movedCellBook(movedCellParts());
  ASSERT_EQ(book.sheets.size(), 2u);
  // B2 claims to come from B50, which the part does not hold.
  Cell* b2 = book.sheets[0].cells.findMutable(*parseAddress("B2"));
  ASSERT_NE(b2, nullptr);
  // Rows and columns count from zero in this location, so row 49 and column 1 mean B50. The cell
  // stays at B2 in the model; only its link back to the imported element is wrong.
  b2->sourceCellLocation = SourceCellLocation::pack(SourceCellLocation{49, 1, 0, false});
  CellGeometryEdit edit;
  // Inserting at B1 pushes B2 to B3, which makes B2 a moved cell whose source element has to be
  // found.
  edit.kind = CellGeometryKind::insertDown;
  edit.sheetID = book.sheets[0].id;
  edit.range = MergeRange{*parseAddress("B1"), *parseAddress("B1")};
  const Outcome<Workbook> refused = applyCellGeometryEdit(edit, book);
  // No save is attempted: the refusal must come from the edit itself, with the message meant for
  // this case.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, kMovedCellXMLMessage);
}


// A spilled array saved by us and read back carries its anchor's range and its results' parent;
// cells inserted above it, or a move of the whole array, carry both to the new places, so the
// saved array formula covers the cells its results land in.
TEST(CellGeometrySave, ASpilledArrayKeepsItsMarksWhereItMoves) {
  Workbook made = geometry_fixture::geometryBook();
  // SEQUENCE(3,2) fills three rows and two columns with 1 to 6, so it spills over B2:C4 and the
  // far corner C4 holds 6. That value is looked for again after each edit is saved and reopened.
  geometry_fixture::putCell(made, 0, "B2", "=SEQUENCE(3,2)");
  geometry_fixture::putCell(made, 0, "A9", "=SUM(B2:C4)");
  savetest::ScratchFolder folder;
  const std::filesystem::path first = folder.path() / "spill.xlsx";
  ASSERT_TRUE(saveWorkbook(made, first));
  ImportOutcome opened = importExcelWorkbook(first.string());
  ASSERT_TRUE(opened);
  const Workbook book = *opened;
  // The two marks that the edits must carry along: the anchor B2 knows its range, and a result
  // cell such as C4 knows its anchor. They are asserted here first, so that a failure further down
  // points to the edit and not to the first save or import.
  ASSERT_EQ(book.sheets[0].cells.find(*parseAddress("B2"))->arrayRef(), OptionalText("B2:C4"));
  ASSERT_EQ(book.sheets[0].cells.find(*parseAddress("C4"))->spillParent(), OptionalText("B2"));

  struct Case {
    const char* what;
    CellGeometryEdit edit;
    std::size_t sheet;
    const char* anchor;
    const char* range;
    const char* last;  // the result cell at the range's far corner
  };
  // Each edit takes the array as a whole. Inserting over A1:D1 spans both of its columns and moves
  // it one row down; inserting over A1:A9 spans all three of its rows and moves it one column
  // right. Moving B2 to E6 takes C4 to F8, and moving B2 to D3 takes C4 to E5.
  const Case cases[] = {
      {"insert above", geometry_fixture::geometryEdit(CellGeometryKind::insertDown, "A1:D1"), 0, "B3", "B3:C5", "C5"},
      {"insert left", geometry_fixture::geometryEdit(CellGeometryKind::insertRight, "A1:A9"), 0, "C2", "C2:D4", "D4"},
      {"move", geometry_fixture::geometryEdit(CellGeometryKind::moveCells, "B2:C4", "E6"), 0, "E6", "E6:F8", "F8"},
      {"move to another sheet",
       geometry_fixture::geometryEdit(CellGeometryKind::moveCells, "B2:C4", "D3", std::string(book.sheets[1].id)), 1,
       "D3", "D3:E5", "E5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CellGeometryEdit edit = c.edit;
    // The edits in the table are built without knowing the ids of the imported workbook, so the
    // source sheet is set here. The last case already names its target sheet by the imported id.
    edit.sheetID = book.sheets[0].id;
    Outcome<Workbook> edited = applyCellGeometryEdit(edit, book);
    ASSERT_TRUE(edited) << edited.error().message;
    const Sheet& landed = edited->sheets[c.sheet];
    const Cell* anchor = landed.cells.find(*parseAddress(c.anchor));
    ASSERT_NE(anchor, nullptr);
    EXPECT_EQ(anchor->arrayRef(), OptionalText(c.range));
    EXPECT_EQ(anchor->dynamicArray, true);
    ASSERT_TRUE(landed.arrayRanges);
    // The map is compared as a whole, so an entry left under the old anchor B2 would fail just as
    // a missing new one would.
    EXPECT_EQ(*landed.arrayRanges, (std::map<std::string, std::string>{{c.anchor, c.range}}));
    const Cell* last = landed.cells.find(*parseAddress(c.last));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->spillParent(), OptionalText(c.anchor));

    const std::filesystem::path saved = folder.path() / (std::string(c.what) + ".xlsx");
    ASSERT_TRUE(writeWorkbookPackage(*edited, saved));
    const std::string part = savetest::readPackage(saved)[c.sheet == 0 ? "xl/worksheets/sheet1.xml" : "xl/worksheets/sheet2.xml"];
    // The raw part is searched as well as the reopened model, so a reader that worked out the
    // range again by itself could not hide a wrong ref attribute.
    EXPECT_NE(part.find(std::string("ref=\"") + c.range + "\""), std::string::npos) << part;
    ImportOutcome reopened = importExcelWorkbook(saved.string());
    ASSERT_TRUE(reopened);
    const Sheet& back = reopened->sheets[c.sheet];
    EXPECT_EQ(back.cells.find(*parseAddress(c.anchor))->arrayRef(), OptionalText(c.range));
    const Cell* lastBack = back.cells.find(*parseAddress(c.last));
    ASSERT_NE(lastBack, nullptr);
    EXPECT_EQ(lastBack->cachedValue, OptionalText("6"));
    EXPECT_EQ(lastBack->spillParent(), OptionalText(c.anchor));
  }
}


// Rules that leave their sheet with the cells they cover are written on the other sheet from
// their own imported elements: what the model does not hold of them (here the validation's
// error title) is still there, and the rules read back at the new place.
TARNELL_HEAVY_TEST(CellGeometrySave, RulesMovedToAnotherSheetKeepTheirImportedDefinitions) {
  const Workbook book = ruledCellBook(R"(errorTitle="Numbers only")");
  CellGeometryEdit move;
  move.kind = CellGeometryKind::moveCells;
  move.sheetID = book.sheets[0].id;
  move.range = MergeRange{*parseAddress("B2"), *parseAddress("B4")};
  move.target = *parseAddress("E6");
  // The target sheet id is what turns this into a move between sheets; the other fields are the
  // same as for a move within one sheet.
  move.targetSheetID = book.sheets[1].id;
  Outcome<Workbook> moved = applyCellGeometryEdit(move, book);
  ASSERT_TRUE(moved) << moved.error().message;
  savetest::ScratchFolder folder;
  const std::filesystem::path saved = folder.path() / "elsewhere.xlsx";
  ASSERT_TRUE(writeWorkbookPackage(*moved, saved));
  savetest::Parts parts = savetest::readPackage(saved);
  const std::string& other = parts["xl/worksheets/sheet2.xml"];
  EXPECT_NE(other.find(R"(errorTitle="Numbers only")"), std::string::npos) << other;
  // Either rule could satisfy this search, since both cover E6:E8. The reopened model below checks
  // the validation and the conditional format separately.
  EXPECT_NE(other.find(R"(sqref="E6:E8")"), std::string::npos) << other;
  // The space after the name matters: it matches the start tag of a single rule but not the
  // dataValidations container, so an empty container left on the first sheet would not fail this
  // line.
  EXPECT_EQ(parts["xl/worksheets/sheet1.xml"].find("dataValidation "), std::string::npos);
  ImportOutcome reopened = importExcelWorkbook(saved.string());
  ASSERT_TRUE(reopened);
  const Sheet& landed = reopened->sheets[1];
  ASSERT_TRUE(landed.validations);
  ASSERT_EQ(landed.validations->size(), 1u);
  EXPECT_EQ(validationFields(landed.validations->front()).ranges,
            (std::vector<MergeRange>{{*parseAddress("E6"), *parseAddress("E8")}}));
  ASSERT_TRUE(landed.conditionalFormats);
  ASSERT_EQ(landed.conditionalFormats->size(), 1u);
  EXPECT_EQ(landed.conditionalFormats->front().formulas, std::vector<std::string>{"5"});
  EXPECT_EQ(landed.conditionalFormats->front().ranges,
            (std::vector<MergeRange>{{*parseAddress("E6"), *parseAddress("E8")}}));
  // The checks above already cover the saved XML and our own reading of it, so the test still has
  // value on a machine without LibreOffice and ends here.
  if (!savetest::libreOfficeInstalled()) return;
  const std::string content = savetest::libreOfficeContent(saved);
  EXPECT_NE(content.find("E6:Sheet2.E8"), std::string::npos) << content.substr(0, 4000);
  EXPECT_NE(content.find(R"(table:title="Numbers only")"), std::string::npos) << content.substr(0, 4000);
}

// The capture of a rule's imported element: its stand-alone text with the namespaces it uses,
// its group without the rules, and refusals where the element is missing or carries more than
// the save can write again.
TEST(GeometrySourceTemplates, CapturesImportedElementsOrRefuses) {
  savetest::Parts parts = movedCellParts();
  std::string& worksheet = parts["xl/worksheets/sheet1.xml"];
  // Group 0 covers B2:B4, holds two rules and declares the prefix q on the group, while only its
  // first rule uses it. Group 1 carries an extLst. The first validation is plain, and the second
  // has a child sqref element besides its attribute. Every case below points into this layout by
  // zero-based index.
  worksheet.insert(
      worksheet.find("</sheetData>") + std::string("</sheetData>").size(),
      R"(<conditionalFormatting sqref="B2:B4" xmlns:q="urn:q"><cfRule type="cellIs" priority="1" operator="greaterThan" q:mark="7">)"
      R"(<formula>5</formula></cfRule><cfRule type="cellIs" priority="2" operator="lessThan"><formula>0</formula></cfRule>)"
      R"(</conditionalFormatting><conditionalFormatting sqref="C2"><cfRule type="cellIs" priority="3" operator="equal">)"
      R"(<formula>1</formula></cfRule><extLst/></conditionalFormatting><dataValidations count="2">)"
      R"(<dataValidation type="whole" errorTitle="Whole" sqref="B2"><formula1>0</formula1></dataValidation>)"
      R"(<dataValidation type="list" sqref="B3"><formula1>1</formula1><sqref>B3</sqref></dataValidation>)"
      R"(</dataValidations>)");
  const Workbook book = movedCellBook(parts);
  const Sheet& sheet = book.sheets[0];

  struct ConditionalCase {
    std::optional<std::int64_t> group, index;
    const char* message;  // null: captured when `captured`, else unchanged
    bool captured;
  };
  // A known group and an unknown one are treated differently. Group 0 has two rules, so index 2 is
  // refused as missing, but group 5 does not exist and the rule passes unchanged, as does a rule
  // with no group. Group 1 is found and refused because of its extLst.
  const ConditionalCase conditional[] = {
      {0, 0, nullptr, true},
      {0, 2, template_messages::kConditionalMissing, false},
      {5, 0, nullptr, false},
      {std::nullopt, 0, nullptr, false},
      {1, 0, template_messages::kConditionalExtensions, false},
  };
  for (const ConditionalCase& c : conditional) {
    SCOPED_TRACE(std::to_string(c.group.value_or(-1)) + "/" + std::to_string(c.index.value_or(-1)));
    // A new object for each case keeps one case's captures from reaching the next.
    GeometrySourceTemplates templates(book);
    ConditionalStyleRule rule;
    rule.sourceGroup = c.group;
    rule.sourceIndex = c.index;
    rule.fields = {"font"};
    const Outcome<ConditionalStyleRule> result = templates.portableConditionalRule(rule, sheet);
    if (c.message) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message, c.message);
      continue;
    }
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->portableRuleXML.has_value(), c.captured);
    if (!c.captured) continue;
    const std::string& ruleText = *result->portableRuleXML;
    // rfind with position 0 tests for a prefix: the captured text must begin with the rule element
    // itself, not with its group.
    EXPECT_EQ(ruleText.rfind("<cfRule ", 0), 0u) << ruleText;
    // The prefix was declared on the group, so the declaration has to be copied onto the rule.
    // Without it q:mark would use an undeclared prefix once the rule stands alone.
    EXPECT_NE(ruleText.find(R"(xmlns:q="urn:q")"), std::string::npos) << ruleText;
    EXPECT_NE(ruleText.find(R"(q:mark="7")"), std::string::npos) << ruleText;
    // lessThan belongs to the second rule of the same group, so finding it would mean that the
    // capture took in a neighbour.
    EXPECT_EQ(ruleText.find("lessThan"), std::string::npos) << ruleText;
    const std::string& groupText = *result->portableGroupXML;
    EXPECT_NE(groupText.find(R"(sqref="B2:B4")"), std::string::npos) << groupText;
    EXPECT_EQ(groupText.find("cfRule"), std::string::npos) << groupText;
    // The fields are the imported rule's (it styles nothing), not what the rule holds now.
    EXPECT_EQ(result->portableFields, std::vector<std::string>{});
    // Captured once, kept as it is.
    ConditionalStyleRule again = *result;
    // Index 1 is the lessThan rule. Getting the same text as before shows that a rule which
    // already has its portable text is not captured again from its new index.
    again.sourceIndex = 1;
    EXPECT_EQ(templates.portableConditionalRule(again, sheet)->portableRuleXML, result->portableRuleXML);
  }

  struct ValidationCase {
    std::int64_t index;
    const char* message;
  };
  // The indexes count through both validations of the sheet. Index 1 is found but refused for its
  // child sqref; 2 lies past the end and -1 before the start, and both are reported as missing.
  const ValidationCase validation[] = {
      {0, nullptr},
      {1, structure_messages::kValidationFormulas},
      {2, template_messages::kValidationMissing},
      {-1, template_messages::kValidationMissing},
  };
  for (const ValidationCase& c : validation) {
    SCOPED_TRACE(c.index);
    GeometrySourceTemplates templates(book);
    const ValidationRule rule(nlohmann::json{{"id", "v"}, {"sourceIndex", c.index}});
    const Outcome<ValidationRule> result = templates.portableValidationRule(rule, sheet);
    if (c.message) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message, c.message);
      continue;
    }
    ASSERT_TRUE(result) << result.error().message;
    const std::optional<std::string> text = validationFields(*result).portableXML;
    ASSERT_TRUE(text);
    EXPECT_NE(text->find(R"(errorTitle="Whole")"), std::string::npos) << *text;
  }

  // A workbook made here has no imported elements: rules pass unchanged.
  Workbook fresh = book;
  // Only the link to the imported package is cleared; the sheets stay the same. Group 0 with index
  // 0, which was captured above, must now come back without any XML.
  fresh.source = std::nullopt;
  GeometrySourceTemplates none(fresh);
  ConditionalStyleRule rule;
  rule.sourceGroup = 0;
  rule.sourceIndex = 0;
  EXPECT_FALSE(none.portableConditionalRule(rule, sheet)->portableRuleXML);
  const ValidationRule validationRule(nlohmann::json{{"id", "v"}, {"sourceIndex", 0}});
  EXPECT_FALSE(validationFields(*none.portableValidationRule(validationRule, sheet)).portableXML);
}

}  // namespace
}  // namespace tarnell
