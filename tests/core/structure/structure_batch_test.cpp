// Several row edits carried in one structure call end exactly as the same edits applied one at
// a time: every cell formula, name, rule formula, hyperlink location, table and moved record.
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
Workbook openedBatchBook() {
  const std::vector<std::uint8_t> bytes = savetest::pack(batchEditParts());
  ImportOutcome opened = importExcelWorkbook(std::make_shared<const ByteBuffer>(bytes.begin(), bytes.end()));
  EXPECT_TRUE(opened) << (opened ? "" : opened.error().error.message);
  if (!opened) return Workbook{};
  Workbook book = std::move(opened).value();
  ValidationFields rule;
  rule.id = "batch-rule";
  rule.ranges = {MergeRange{{2, 2}, {9, 2}}, MergeRange{{15, 2}, {16, 2}}};
  rule.kind = "custom";
  rule.first = "C3>$A$2+A21";
  rule.second = "SUM($A$1:A2)";
  book.sheets[0].validations = std::vector<ValidationRule>{validationRecord(rule)};
  return book;
}

struct BatchCase {
  const char* name;
  std::vector<StructureEdit> edits;  // rows; each `at` as the edits before it left the sheet
  int calls;                         // engine calls the batch needs
};

TEST(StructureBatch, SeveralRowEditsEndAsOneAtATime) {
  const Workbook book = openedBatchBook();
  ASSERT_EQ(book.sheets.size(), 2u);
  const std::string id = book.sheets[0].id;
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
  for (const BatchCase& test : cases) {
    SCOPED_TRACE(test.name);
    Workbook single = book;
    for (const StructureEdit& edit : test.edits) {
      Outcome<Workbook> next = applyRowColumnEdit(single, id, true, edit.at, edit.count, edit.deleting);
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

}  // namespace
}  // namespace tarnell
