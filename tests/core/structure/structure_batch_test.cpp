// Several row (or column) edits carried in one structure call end exactly as the same edits
// applied one at a time: every cell formula, name, rule formula, hyperlink location, table and
// moved record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../package-writer/save_fixture.h"
#include "model/Address.h"
#include "model/ValidationRecord.h"
#include "package-reader/ExcelImport.h"
#include "structure/StructuralTransform.h"
#include "structure/StructureEdits.h"
#include "heavy_test.h"

namespace tarnell {
namespace {

const char* kBatchDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";

// Sheet1: 22 rows of values and formulas reaching across the edits (and to the sheet's last
// row, whole columns and rows, unions), a rule with two ranges, a location
// link, a table with a totals row and two names; Sheet2 reads Sheet1 and a name.
savetest::Parts batchEditParts() {
  savetest::Parts parts = savetest::twoSheetParts();
  parts.erase("xl/calcChain.xml");
  parts["[Content_Types].xml"] =
      std::string(kBatchDeclaration) +
      R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/><Override PartName="/xl/worksheets/sheet2.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/><Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/><Override PartName="/xl/tables/table1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml"/></Types>)";
  parts["xl/workbook.xml"] =
      std::string(kBatchDeclaration) +
      R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/><sheet name="Sheet2" sheetId="2" r:id="rId2"/></sheets><definedNames><definedName name="_xlnm.Print_Area" localSheetId="0">Sheet1!$A$1:$F$20</definedName><definedName name="Total">Sheet1!$A$3:$A$12</definedName></definedNames><calcPr calcId="191029"/></workbook>)";
  parts["xl/_rels/workbook.xml.rels"] =
      std::string(kBatchDeclaration) +
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet2.xml"/><Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>)";
  std::string& styles = parts["xl/styles.xml"];
  styles.insert(styles.find("</styleSheet>"), R"(<dxfs count="1"><dxf><font><b/></font></dxf></dxfs>)");
  std::string rows;
  for (int r = 1; r <= 22; ++r) {
    const std::string n = std::to_string(r);
    rows += R"(<row r=")" + n + R"("><c r="A)" + n + R"("><v>)" + n + R"(</v></c><c r="B)" + n + R"("><f>A)" + n +
            R"(*2</f></c><c r="C)" + n + R"("><f>SUM(A$1:A)" + n + ")</f></c>";
    if (r == 1)
      rows += R"(<c r="E1"><f>SUM(A2:A19)+A5+A$6+$A7+Total</f></c><c r="F1"><f>SUM(Items[Qty])</f></c>)"
              R"(<c r="L1"><f>A100000+SUM(A99990:A100000)+SUM($A$2:$A$99999)</f></c>)"
              R"(<c r="M1"><f>SUM(A:A)+SUM(2:3)+SUM((A3:A4,A10:A15))</f></c>)";
    if (r == 2) rows += R"(<c r="E2"><f>SUM(B4:B8,B10:B11)</f></c>)";
    if (r == 14) rows += R"(<c r="H14" t="inlineStr"><is><t>Qty</t></is></c>)";
    if (r > 14 && r < 18) rows += R"(<c r="H)" + n + R"("><v>)" + std::to_string(r * 10) + "</v></c>";
    if (r == 18) rows += R"(<c r="H18"><f>SUBTOTAL(109,Items[Qty])</f></c>)";
    rows += "</row>";
  }
  parts["xl/worksheets/sheet1.xml"] =
      std::string(kBatchDeclaration) +
      R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><dimension ref="A1:H22"/><sheetViews><sheetView workbookViewId="0"/></sheetViews><sheetFormatPr defaultRowHeight="15"/><sheetData>)" +
      rows +
      R"(</sheetData><mergeCells count="1"><mergeCell ref="J4:K6"/></mergeCells><conditionalFormatting sqref="B4:B6 B12:B14"><cfRule type="expression" dxfId="0" priority="1"><formula>$A4&gt;A$20</formula></cfRule></conditionalFormatting><hyperlinks><hyperlink ref="G5" location="Sheet1!A10:B12" display="Jump"/></hyperlinks><pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/><tableParts count="1"><tablePart r:id="rId1"/></tableParts></worksheet>)";
  parts["xl/worksheets/_rels/sheet1.xml.rels"] =
      std::string(kBatchDeclaration) +
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/table" Target="../tables/table1.xml"/></Relationships>)";
  parts["xl/tables/table1.xml"] =
      std::string(kBatchDeclaration) +
      R"(<table xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" id="1" name="Items" displayName="Items" ref="H14:H18" totalsRowCount="1"><autoFilter ref="H14:H17"/><tableColumns count="1"><tableColumn id="1" name="Qty" totalsRowFunction="sum"/></tableColumns><tableStyleInfo name="TableStyleMedium2" showFirstColumn="0" showLastColumn="0" showRowStripes="1" showColumnStripes="0"/></table>)";
  parts["xl/worksheets/sheet2.xml"] =
      std::string(kBatchDeclaration) +
      R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><dimension ref="A1:A3"/><sheetData><row r="1"><c r="A1"><f>Sheet1!A5*3</f></c></row><row r="2"><c r="A2"><f>SUM(Sheet1!C2:C9)</f></c></row><row r="3"><c r="A3"><f>Total</f></c></row></sheetData></worksheet>)";
  return parts;
}

// The package read, with a validation rule of two ranges whose formulas follow the edits (a
// rule made here: the guard keeps a file's own validation formulas from moving).
Workbook openedBatchPackage(const savetest::Parts& parts, std::vector<MergeRange> ranges, std::string first,
                            std::string second) {
  const std::vector<std::uint8_t> bytes = savetest::pack(parts);
  ImportOutcome opened = importExcelWorkbook(std::make_shared<const ByteBuffer>(bytes.begin(), bytes.end()));
  EXPECT_TRUE(opened) << (opened ? "" : opened.error().error.message);
  if (!opened) return Workbook{};
  Workbook book = std::move(opened).value();
  ValidationFields rule;
  rule.id = "batch-rule";
  rule.ranges = std::move(ranges);
  rule.kind = "custom";
  rule.first = std::move(first);
  rule.second = std::move(second);
  book.sheets[0].validations = std::vector<ValidationRule>{validationRecord(rule)};
  return book;
}

Workbook openedBatchBook() {
  return openedBatchPackage(batchEditParts(), {MergeRange{{2, 2}, {9, 2}}, MergeRange{{15, 2}, {16, 2}}},
                            "C3>$A$2+A21", "SUM($A$1:A2)");
}

struct BatchCase {
  const char* name;
  std::vector<StructureEdit> edits;  // each `at` as the edits before it left the sheet
  int calls;                         // engine calls the batch needs
};

// The batch against the edits one at a time, and the engine calls it took.
void expectBatchAsOneAtATime(const Workbook& book, const BatchCase& test) {
  SCOPED_TRACE(test.name);
  const std::string id = book.sheets[0].id;
  Workbook single = book;
  for (const StructureEdit& edit : test.edits) {
    Outcome<Workbook> next = applyRowColumnEdit(single, id, edit.rows, edit.at, edit.count, edit.deleting);
    ASSERT_TRUE(next) << next.error().message;
    single = std::move(*next);
  }
  int calls = 0;
  const TransformEngine counting{[&](const std::uint8_t* request, std::size_t length, const char* command) {
                                   ++calls;
                                   return nativeTransformEngine().transform(request, length, command);
                                 },
                                 nativeTransformEngine().release};
  Outcome<Workbook> batched = applyRowColumnEdits(book, id, test.edits, counting);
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

TARNELL_HEAVY_TEST(StructureBatch, SeveralRowEditsEndAsOneAtATime) {
  const Workbook book = openedBatchBook();
  ASSERT_EQ(book.sheets.size(), 2u);
  ASSERT_TRUE(book.sheets[0].conditionalFormats && book.sheets[0].validations && book.sheets[0].hyperlinks &&
              book.sheets[0].tables && book.names);
  const std::vector<BatchCase> cases = {
      {"insertions from the bottom up", {{true, 19, 1, false}, {true, 9, 2, false}, {true, 3, 1, false}}, 1},
      // The last deletion takes the validation rule's first row: its formulas are anchored anew
      // on the row below, which one more call does.
      {"deletions from the bottom up", {{true, 19, 1, true}, {true, 8, 1, true}, {true, 2, 1, true}}, 2},
      {"deletions below the rules", {{true, 20, 1, true}, {true, 18, 1, true}, {true, 17, 1, true}}, 1},
      {"edits that touch each other's rows",
       {{true, 4, 3, false}, {true, 3, 4, true}, {true, 5, 1, false}, {true, 1, 1, true}, {true, 6, 2, true}},
       2},
      {"insertions into the table and above it", {{true, 16, 2, false}, {true, 14, 1, false}, {true, 0, 1, false}}, 1},
      // The rule's first range B4:B6 goes whole in the second edit: its formula is anchored
      // anew there, so the batch ends before that edit and a second call carries the rest.
      {"a rule's first range deleted", {{true, 19, 1, false}, {true, 3, 3, true}, {true, 1, 1, false}}, 2},
      {"the validation range and the link deleted",
       {{true, 20, 1, false}, {true, 2, 8, true}, {true, 0, 2, true}, {true, 5, 1, false}},
       2},
      {"rows at the sheet's end: the last row's references pushed off, then rows deleted above",
       {{true, 99'990, 5, false}, {true, 99'980, 3, true}, {true, 20, 2, false}, {true, 9, 4, true}},
       1},
      {"ranges crossing several inserted and deleted rows",
       {{true, 12, 1, false}, {true, 9, 2, true}, {true, 10, 3, false}, {true, 11, 2, true}, {true, 14, 1, false},
        {true, 8, 1, true}, {true, 19, 2, false}, {true, 13, 3, true}},
       1},
  };
  for (const BatchCase& test : cases) expectBatchAsOneAtATime(book, test);
}

TEST(StructureBatch, ARefusedEditLeavesTheWorkbookAndNamesItsReason) {
  const Workbook book = openedBatchBook();
  const std::string id = book.sheets[0].id;
  // The second edit would delete the table's header row and keep its data.
  const std::vector<StructureEdit> edits{{true, 20, 1, false}, {true, 13, 1, true}};
  Outcome<Workbook> single = applyRowColumnEdit(book, id, true, 20, 1, false);
  ASSERT_TRUE(single);
  Outcome<Workbook> refusedAlone = applyRowColumnEdit(*single, id, true, 13, 1, true);
  ASSERT_FALSE(refusedAlone);
  Outcome<Workbook> refused = applyRowColumnEdits(book, id, edits);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, refusedAlone.error().message);
  // Past the last row: refused before any call.
  Outcome<Workbook> beyond = applyRowColumnEdits(book, id, {{true, 2, 1, false}, {true, kMaxRows, 1, false}});
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error().message, structure_messages::kRowColumnBounds);
}

// Sheet1: 22 columns of values in row 1 and formulas below them reaching across the edits (and
// to the sheet's last column, whole rows and columns, unions), a rule with two ranges, a
// location link, a merge and two names; Sheet2 reads Sheet1 and a name.
savetest::Parts columnBatchParts() {
  savetest::Parts parts = batchEditParts();
  parts.erase("xl/worksheets/_rels/sheet1.xml.rels");
  parts.erase("xl/tables/table1.xml");
  const auto replaced = [](std::string& text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  };
  replaced(parts["[Content_Types].xml"],
           R"(<Override PartName="/xl/tables/table1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml"/>)",
           "");
  replaced(parts["xl/workbook.xml"], "Sheet1!$A$1:$F$20", "Sheet1!$A$1:$T$6");
  replaced(parts["xl/workbook.xml"], "Sheet1!$A$3:$A$12", "Sheet1!$C$1:$L$1");
  std::string values, doubled, running;
  for (int c = 1; c <= 22; ++c) {
    const std::string letters = columnLetters(c - 1);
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
      std::string(kBatchDeclaration) +
      R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><dimension ref="A1:V8"/><sheetViews><sheetView workbookViewId="0"/></sheetViews><sheetFormatPr defaultRowHeight="15"/><sheetData>)" +
      rows +
      R"(</sheetData><mergeCells count="1"><mergeCell ref="D10:F11"/></mergeCells><conditionalFormatting sqref="D4:F4 L4:N4"><cfRule type="expression" dxfId="0" priority="1"><formula>D$1&gt;$T1</formula></cfRule></conditionalFormatting><hyperlinks><hyperlink ref="G9" location="Sheet1!J1:L2" display="Jump"/></hyperlinks><pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/></worksheet>)";
  parts["xl/worksheets/sheet2.xml"] =
      std::string(kBatchDeclaration) +
      R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><dimension ref="A1:A3"/><sheetData><row r="1"><c r="A1"><f>Sheet1!E1*3</f></c></row><row r="2"><c r="A2"><f>SUM(Sheet1!B3:I3)</f></c></row><row r="3"><c r="A3"><f>Total</f></c></row></sheetData></worksheet>)";
  return parts;
}

Workbook openedColumnBatchBook() {
  return openedBatchPackage(columnBatchParts(), {MergeRange{{3, 2}, {3, 9}}, MergeRange{{3, 15}, {3, 16}}},
                            "C4>$B$1+U1", "SUM($A$1:B1)");
}

TEST(StructureColumnBatch, SeveralColumnEditsEndAsOneAtATime) {
  const Workbook book = openedColumnBatchBook();
  ASSERT_EQ(book.sheets.size(), 2u);
  ASSERT_TRUE(book.sheets[0].conditionalFormats && book.sheets[0].validations && book.sheets[0].hyperlinks &&
              book.sheets[0].merges && book.names);
  const std::vector<BatchCase> cases = {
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
  for (const BatchCase& test : cases) expectBatchAsOneAtATime(book, test);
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
  Workbook book = openedColumnBatchBook();
  ASSERT_FALSE(book.sheets.empty());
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
  expectBatchAsOneAtATime(book, {"a table's columns", {{false, 4, 1, false}, {false, 1, 1, true}, {false, 5, 1, true}}, 3});
}

}  // namespace
}  // namespace tarnell
