// Several column edits carried in one structure call end exactly as the same edits applied one
// at a time: every cell formula, name, rule formula, validation, hyperlink location and merge.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../package-writer/save_fixture.h"
#include "model/ValidationRecord.h"
#include "package-reader/ExcelImport.h"
#include "structure/StructuralTransform.h"
#include "structure/StructureEdits.h"

namespace tarnell {
namespace {

constexpr const char* kColumnBatchDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";

std::string columnBatchLetters(int column) {
  std::string letters;
  for (; column > 0; column = (column - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (column - 1) % 26));
  return letters;
}

// Sheet1: 22 columns of values in row 1 and formulas below them reaching across the edits (and
// to the sheet's last column, whole rows and columns, unions), a rule with two ranges, a
// location link, a merge and two names; Sheet2 reads Sheet1 and a name.
savetest::Parts columnBatchParts() {
  savetest::Parts parts = savetest::twoSheetParts();
  parts.erase("xl/calcChain.xml");
  std::string& types = parts["[Content_Types].xml"];
  types.erase(types.find(R"(<Override PartName="/xl/calcChain.xml")"),
              std::string(R"(<Override PartName="/xl/calcChain.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml"/>)").size());
  parts["xl/workbook.xml"] =
      std::string(kColumnBatchDeclaration) +
      R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/><sheet name="Sheet2" sheetId="2" r:id="rId2"/></sheets><definedNames><definedName name="_xlnm.Print_Area" localSheetId="0">Sheet1!$A$1:$T$6</definedName><definedName name="Total">Sheet1!$C$1:$L$1</definedName></definedNames><calcPr calcId="191029"/></workbook>)";
  parts["xl/_rels/workbook.xml.rels"] =
      std::string(kColumnBatchDeclaration) +
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet2.xml"/><Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>)";
  std::string& styles = parts["xl/styles.xml"];
  styles.insert(styles.find("</styleSheet>"), R"(<dxfs count="1"><dxf><font><b/></font></dxf></dxfs>)");
  std::string values, doubled, running;
  for (int c = 1; c <= 22; ++c) {
    const std::string letters = columnBatchLetters(c);
    values += R"(<c r=")" + letters + R"(1"><v>)" + std::to_string(c) + "</v></c>";
    doubled += R"(<c r=")" + letters + R"(2"><f>)" + letters + "1*2</f></c>";
    running += R"(<c r=")" + letters + R"(3"><f>SUM($A1:)" + letters + "1)</f></c>";
  }
  const std::string rows =
      R"(<row r="1">)" + values + R"(</row><row r="2">)" + doubled + R"(</row><row r="3">)" + running +
      R"(</row><row r="5"><c r="A5"><f>SUM(B1:S1)+E1+$F1+G$1+Total</f></c></row>)"
      R"(<row r="6"><c r="A6"><f>XFD1+SUM(XEV1:XFD1)+SUM($B$1:$XFC$1)</f></c></row>)"
      R"(<row r="7"><c r="A7"><f>SUM(1:1)+SUM(B:C)+SUM((C1:D1,J1:O1))</f></c></row>)"
      R"(<row r="8"><c r="B8"><f>SUM(D2:H2,J2:K2)</f></c></row>)";
  parts["xl/worksheets/sheet1.xml"] =
      std::string(kColumnBatchDeclaration) +
      R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><dimension ref="A1:V8"/><sheetViews><sheetView workbookViewId="0"/></sheetViews><sheetFormatPr defaultRowHeight="15"/><sheetData>)" +
      rows +
      R"(</sheetData><mergeCells count="1"><mergeCell ref="D10:F11"/></mergeCells><conditionalFormatting sqref="D4:F4 L4:N4"><cfRule type="expression" dxfId="0" priority="1"><formula>D$1&gt;$T1</formula></cfRule></conditionalFormatting><hyperlinks><hyperlink ref="G9" location="Sheet1!J1:L2" display="Jump"/></hyperlinks><pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/></worksheet>)";
  parts["xl/worksheets/sheet2.xml"] =
      std::string(kColumnBatchDeclaration) +
      R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><dimension ref="A1:A3"/><sheetData><row r="1"><c r="A1"><f>Sheet1!E1*3</f></c></row><row r="2"><c r="A2"><f>SUM(Sheet1!B3:I3)</f></c></row><row r="3"><c r="A3"><f>Total</f></c></row></sheetData></worksheet>)";
  return parts;
}

// The package read, with a validation rule of two ranges whose formulas follow the edits.
Workbook openedColumnBatchBook() {
  const std::vector<std::uint8_t> bytes = savetest::pack(columnBatchParts());
  ImportOutcome opened = importExcelWorkbook(std::make_shared<const ByteBuffer>(bytes.begin(), bytes.end()));
  EXPECT_TRUE(opened) << (opened ? "" : opened.error().error.message);
  if (!opened) return Workbook{};
  Workbook book = std::move(opened).value();
  ValidationFields rule;
  rule.id = "column-batch-rule";
  rule.ranges = {MergeRange{{3, 2}, {3, 9}}, MergeRange{{3, 15}, {3, 16}}};
  rule.kind = "custom";
  rule.first = "C4>$B$1+U1";
  rule.second = "SUM($A$1:B1)";
  book.sheets[0].validations = std::vector<ValidationRule>{validationRecord(rule)};
  return book;
}

struct ColumnBatchCase {
  const char* name;
  std::vector<StructureEdit> edits;  // columns; each `at` as the edits before it left the sheet
  int calls;                         // engine calls the batch needs
};

// The batch against the edits one at a time, and the engine calls it took.
void expectColumnBatchAsOneAtATime(const Workbook& book, const ColumnBatchCase& test) {
  SCOPED_TRACE(test.name);
  const std::string id = book.sheets[0].id;
  Workbook single = book;
  for (const StructureEdit& edit : test.edits) {
    Outcome<Workbook> next = applyRowColumnEdit(single, id, false, edit.at, edit.count, edit.deleting);
    ASSERT_TRUE(next) << next.error().message;
    single = std::move(*next);
  }
  int calls = 0;
  const TransformEngine counting{[&](const std::uint8_t* request, std::size_t length, const char* command) {
                                   ++calls;
                                   return nativeTransformEngine().transform(request, length, command);
                                 },
                                 nativeTransformEngine().release};
  Outcome<Workbook> batched = applyRowColumnEdits(book, id, test.edits, nullptr, counting);
  ASSERT_TRUE(batched) << batched.error().message;
  EXPECT_EQ(calls, test.calls);
  ASSERT_EQ(batched->sheets.size(), single.sheets.size());
  for (std::size_t s = 0; s < single.sheets.size(); ++s) {
    const Sheet& want = single.sheets[s];
    const Sheet& got = batched->sheets[s];
    for (const auto& [at, cell] : want.cells)
      EXPECT_EQ(got.cellAt(at.row, at.col).input, cell.input) << s << " " << cellKey(at);
    EXPECT_EQ(got.cells.size(), want.cells.size());
    EXPECT_EQ(got.conditionalFormats, want.conditionalFormats);
    EXPECT_EQ(got.validations, want.validations);
    EXPECT_EQ(got.hyperlinks, want.hyperlinks);
    EXPECT_EQ(got.tables, want.tables);
    EXPECT_EQ(got.merges, want.merges);
    EXPECT_EQ(got.structureEdits, want.structureEdits);
    EXPECT_TRUE(got == want) << "sheet " << s;
  }
  EXPECT_EQ(batched->names, single.names);
  EXPECT_TRUE(*batched == single);
}

TEST(StructureColumnBatch, SeveralColumnEditsEndAsOneAtATime) {
  const Workbook book = openedColumnBatchBook();
  ASSERT_EQ(book.sheets.size(), 2u);
  ASSERT_TRUE(book.sheets[0].conditionalFormats && book.sheets[0].validations && book.sheets[0].hyperlinks &&
              book.sheets[0].merges && book.names);
  const std::vector<ColumnBatchCase> cases = {
      {"insertions from the right", {{false, 19, 1, false}, {false, 9, 2, false}, {false, 3, 1, false}}, 1},
      {"deletions right of the rules", {{false, 21, 1, true}, {false, 20, 1, true}, {false, 19, 1, true}}, 1},
      // The last deletion takes the first column of the validation rule and of the rule: their
      // formulas are anchored anew on the column to the right, which one more call does.
      {"deletions from the right", {{false, 19, 1, true}, {false, 8, 1, true}, {false, 2, 1, true}}, 2},
      {"edits that touch each other's columns",
       {{false, 4, 3, false}, {false, 3, 4, true}, {false, 5, 1, false}, {false, 1, 1, true}, {false, 6, 2, true}},
       2},
      {"columns at the sheet's end: the last column's references pushed off, then columns deleted left of them",
       {{false, 16'370, 5, false}, {false, 16'360, 3, true}, {false, 20, 2, false}, {false, 17, 1, true}},
       1},
      {"ranges crossing several inserted and deleted columns",
       {{false, 12, 1, false}, {false, 9, 2, true}, {false, 10, 3, false}, {false, 11, 2, true},
        {false, 14, 1, false}, {false, 8, 1, true}, {false, 19, 2, false}, {false, 13, 3, true}},
       1},
  };
  for (const ColumnBatchCase& test : cases) expectColumnBatchAsOneAtATime(book, test);
}

TEST(StructureColumnBatch, ARefusedEditLeavesTheWorkbookAndNamesItsReason) {
  const Workbook book = openedColumnBatchBook();
  const std::string id = book.sheets[0].id;
  // Row 1's values end at V1 and the validation rule at Q4: the seventeenth insertion of 1,000
  // columns would push both off, and the rule is named first, in the batch as alone.
  const std::vector<StructureEdit> pushed(17, StructureEdit{false, 0, 1'000, false});
  Workbook single = book;
  std::string alone;
  std::size_t reached = 0;
  for (const StructureEdit& edit : pushed) {
    ++reached;
    Outcome<Workbook> next = applyRowColumnEdit(single, id, false, edit.at, edit.count, edit.deleting);
    if (!next) {
      alone = next.error().message;
      break;
    }
    single = std::move(*next);
  }
  EXPECT_EQ(reached, 17u);
  EXPECT_EQ(alone, structure_messages::kObjectLimit);
  Outcome<Workbook> batched = applyRowColumnEdits(book, id, pushed);
  ASSERT_FALSE(batched);
  EXPECT_EQ(batched.error().message, alone);
  // Past the last column: refused before any call.
  Outcome<Workbook> beyond = applyRowColumnEdits(book, id, {{false, 2, 1, false}, {false, kMaxColumns, 1, false}});
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error().message, structure_messages::kRowColumnBounds);
}

// A sheet with a table takes its column edits one call each (a column edit renames and
// renumbers the table's columns from its own place) and ends as they do.
TEST(StructureColumnBatch, ASheetWithATableTakesOneCallAnEdit) {
  const std::vector<std::uint8_t> bytes = savetest::pack(columnBatchParts());
  ImportOutcome opened = importExcelWorkbook(std::make_shared<const ByteBuffer>(bytes.begin(), bytes.end()));
  ASSERT_TRUE(opened);
  Workbook book = std::move(opened).value();
  SpreadsheetTable table;
  table.id = "column-batch-table";
  table.name = "Prices";
  table.range = MergeRange{{12, 3}, {15, 5}};
  for (const char* name : {"One", "Two", "Three"}) {
    TableColumn column;
    column.name = name;
    table.columns.push_back(column);
  }
  book.sheets[0].tables = std::vector<SpreadsheetTable>{table};
  expectColumnBatchAsOneAtATime(book, {"a table's columns", {{false, 4, 1, false}, {false, 1, 1, true}, {false, 5, 1, true}}, 3});
}

}  // namespace
}  // namespace tarnell
