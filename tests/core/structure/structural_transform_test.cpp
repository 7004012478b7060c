// The structural transform through the real engine (formulas, names, rules, tables, sheet
// actions) and through stand-in engines whose answers are incomplete or malformed.
#include <gtest/gtest.h>

#include <cstring>

#include <nlohmann/json.hpp>

#include "model/WorkbookJSON.h"
#include "structure/StructuralTransform.h"
#include "structure/StructureEdits.h"
#include "structure/TransformRequests.h"
#include "input_cell.h"
#include "sheet_table.h"

namespace tarnell {
namespace {

using json = nlohmann::json;

// Data is sheet 0 and Report is sheet 1. The tests reach sheets by these indexes, write the names
// into formulas such as =Data!A5*2, and list both names in the scripted replies, so a change of
// name or order here breaks their expected texts.
Workbook twoSheetBook() {
  Workbook book = newWorkbook();
  book.sheets[0].name = "Data";
  Sheet second = defaultSheet();
  second.name = "Report";
  book.sheets.push_back(second);
  return book;
}

// Gives the stored input of a cell addressed in A1 style, counting sheets from 0. A cell that does
// not exist reads as an empty text, just as an empty input would, so a comparison with "" does not
// tell the two apart. The key must be a valid address and the sheet must exist, since neither is
// checked here.
std::string inputAt(const Workbook& book, std::size_t sheet, const std::string& key) {
  const std::optional<Address> address = parseAddress(key);
  const Cell* cell = book.sheets[sheet].cells.find(*address);
  return cell ? cell->input : std::string();
}

// Three rows go in before zero-based row 2, so whatever stands at index 2 or later moves down by
// three while rows 1 and 2 stay. A5 (index 4) becomes A8 (index 7), and the sum over A1:A5, which
// spans the insertion, grows to A1:A8 and itself moves from A6 to A9.
TEST(StructuralTransform, InsertingRowsRewritesCellsNamesRulesAndRecordsTheEdit) {
  Workbook book = twoSheetBook();
  book.sheets[0].setCell(0, 0, inputCell("1"));
  book.sheets[0].setCell(4, 0, inputCell("5"));
  book.sheets[0].setCell(5, 0, inputCell("=SUM(A1:A5)"));
  book.sheets[1].setCell(0, 0, inputCell("=Data!A5*2"));
  // The print area has two areas so that each is judged on its own: A1:B5 spans the insertion and
  // grows to A1:B8, while D1:D2 ends just above it and must come back unchanged, still joined by
  // the comma.
  book.names = std::vector<DefinedName>{DefinedName{"N1", "Totals", "Data!$A$5", {}, {}, {}, {}},
                                        DefinedName{"N2", "_xlnm.Print_Area", "Data!$A$1:$B$5,Data!$D$1:$D$2",
                                                    book.sheets[0].id, {}, {}, {}}};
  ConditionalStyleRule rule;
  rule.id = "R";
  // Ranges are zero-based row and column pairs: {4,1} to {9,1} is B5:B10, which moves whole to
  // B8:B13. The rule's formula names row 5, the range's first row, so it has to move by the same
  // three rows or the rule would test other records than the ones it styles.
  rule.ranges = {MergeRange{{4, 1}, {9, 1}}};
  rule.kind = "expression";
  rule.formulas = std::vector<std::string>{"$A5>0"};
  book.sheets[0].conditionalFormats = std::vector<ConditionalStyleRule>{rule};

  // After the sheet's id come rows (true) or columns, the zero-based place, the count, and whether
  // to delete. The result is a new workbook, and the checks below read that one.
  const Outcome<Workbook> done = applyRowColumnEdit(book, book.sheets[0].id, true, 2, 3, false);
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(inputAt(*done, 0, "A8"), "5");
  EXPECT_EQ(inputAt(*done, 0, "A9"), "=SUM(A1:A8)");
  EXPECT_EQ(inputAt(*done, 1, "A1"), "=Data!A8*2");
  EXPECT_EQ((*done->names)[0].formula, "Data!$A$8");
  EXPECT_EQ((*done->names)[1].formula, "Data!$A$1:$B$8,Data!$D$1:$D$2");
  const ConditionalStyleRule& moved = (*done->sheets[0].conditionalFormats)[0];
  EXPECT_EQ(moved.ranges, (std::vector<MergeRange>{MergeRange{{7, 1}, {12, 1}}}));
  EXPECT_EQ((*moved.formulas)[0], "$A8>0");
  // The edit is recorded with the very arguments of the call, and only on the sheet whose rows
  // moved. Report had a formula rewritten, but its own rows stayed in place, so it must carry no
  // record.
  EXPECT_EQ(*done->sheets[0].structureEdits, (std::vector<StructureEdit>{StructureEdit{true, 2, 3, false}}));
  EXPECT_FALSE(done->sheets[1].structureEdits);
  // Address{8, 0} is A9, where the sum now stands with its new range. It must hold no cached
  // value, because a result kept from before would belong to the old formula text.
  EXPECT_FALSE(done->sheets[0].cells.find(Address{8, 0})->cachedValue.has_value());
}

// The formula stands on Report, so inserting two rows at the top of Data leaves it in A3 and
// changes only what it names: Data!A3 becomes Data!A5. The name Total covers twelve cells but is
// used where one value is wanted, which is what makes the calculation's reading differ from the
// stored text. The formula kind must survive the round trip as well.
TEST(StructuralTransform, FormulasReadFromAPackageComeBackAsStored) {
  Workbook book = twoSheetBook();
  book.names = std::vector<DefinedName>{DefinedName{"N1", "Total", "Data!$A$1:$A$12", {}, {}, {}, {}}};
  Cell legacy = inputCell("=Total+Data!A3");
  legacy.setFormulaKind(std::string("normal"));
  book.sheets[1].setCell(2, 0, legacy);
  const Outcome<Workbook> done = applyRowColumnEdit(book, book.sheets[0].id, true, 0, 2, false);
  ASSERT_TRUE(done) << done.error().message;
  // The calculation reads it with "@" where its program intersected; the stored text has none.
  EXPECT_EQ(inputAt(*done, 1, "A3"), "=Total+Data!A5");
  EXPECT_EQ(done->sheets[1].cells.find(Address{2, 0})->formulaKind(), std::string("normal"));
}

// Each action starts from the same unchanged book, since each returns its result as a new
// workbook. That is why the removal below still finds a sheet called Data after the rename, and
// why the order of the three blocks does not matter.
TEST(StructuralTransform, SheetActionsRenameRemoveAndCopy) {
  Workbook book = twoSheetBook();
  book.sheets[0].setCell(0, 0, inputCell("7"));
  book.sheets[1].setCell(0, 0, inputCell("=Data!A1+1"));
  book.sheets[0].setCell(1, 0, inputCell("=A1*2"));
  book.names = std::vector<DefinedName>{DefinedName{"S", "Local", "Data!$A$1", book.sheets[0].id, {}, {}, {}}};

  const Outcome<Workbook> renamed = renameSheetInWorkbook(book, book.sheets[0].id, "Q1 Data");
  ASSERT_TRUE(renamed) << renamed.error().message;
  EXPECT_EQ(renamed->sheets[0].name, "Q1 Data");
  // The new name holds a space, so references to it need quotes around the sheet name. A rename
  // moves no rows or columns and therefore leaves no structure edit behind.
  EXPECT_EQ(inputAt(*renamed, 1, "A1"), "='Q1 Data'!A1+1");
  EXPECT_FALSE(renamed->sheets[0].structureEdits);

  const Outcome<Workbook> removed = removeSheetFromWorkbook(book, book.sheets[0].id);
  ASSERT_TRUE(removed) << removed.error().message;
  ASSERT_EQ(removed->sheets.size(), 1u);
  // Only the reference to the lost sheet turns into #REF!; the rest of the formula stays. The name
  // scoped to that sheet goes with it, which leaves a list of names that is present but empty.
  EXPECT_EQ(inputAt(*removed, 0, "A1"), "=#REF!+1");
  EXPECT_TRUE(removed->names->empty());

  const Outcome<Workbook> copied = duplicateSheetInWorkbook(book, book.sheets[0].id);
  ASSERT_TRUE(copied) << copied.error().message;
  ASSERT_EQ(copied->sheets.size(), 3u);
  // The copy stands directly after its source, so it has index 1 and Report moves on to index 2.
  // Its formula =A1*2 names no sheet, so the same text now reads the copy's own A1.
  const Sheet& copy = copied->sheets[1];
  EXPECT_NE(copy.id, book.sheets[0].id);
  EXPECT_NE(copy.name, "Data");
  EXPECT_EQ(inputAt(*copied, 1, "A2"), "=A1*2");
  // The name scoped to the source reaches the copy through the engine's answer.
  const auto scoped = std::count_if(copied->names->begin(), copied->names->end(),
                                    [&](const DefinedName& n) { return n.sheetID == copy.id; });
  EXPECT_EQ(scoped, 1);
}

// A table name has to be unique in the whole workbook, so the copy's table is renamed and the
// copy's formulas must follow it; otherwise they would go on summing the source's table. The
// source sheet keeps both its table name and its formula.
TEST(StructuralTransform, DuplicatedTablesGetNewNamesInFormulasOnly) {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets[0];
  sheet.name = "Data";
  sheet.setCell(0, 0, inputCell("Qty"));
  sheet.setCell(1, 0, inputCell("2"));
  sheet.setCell(2, 0, inputCell("3"));
  sheet.setCell(4, 2, inputCell("=SUM(Sales[Qty])"));
  sheet.setCell(5, 2, inputCell("Sales"));
  SpreadsheetTable table;
  table.id = "T1";
  table.name = "Sales";
  table.range = MergeRange{{0, 0}, {3, 0}};
  table.totals = true;
  // The custom total's formula is kept in the column's record, and the totals cell A4 is left
  // unset here. A rewrite that went through the cells alone would miss it, hence the separate
  // check of totalFormula below.
  table.columns = {TableColumn{"Qty", std::string("custom"), {}, {}, std::string("SUM(Sales[Qty])"), {}}};
  sheet.tables = std::vector<SpreadsheetTable>{table};

  const Outcome<Workbook> copied = duplicateSheetInWorkbook(book, sheet.id);
  ASSERT_TRUE(copied) << copied.error().message;
  const Sheet& copy = copied->sheets[1];
  EXPECT_EQ((*copy.tables)[0].name, "Sales_2");
  EXPECT_EQ(inputAt(*copied, 1, "C5"), "=SUM(Sales_2[Qty])");
  EXPECT_EQ(inputAt(*copied, 1, "C6"), "Sales");  // a text cell is not a reference
  EXPECT_EQ(*(*copy.tables)[0].columns[0].totalFormula, "SUM(Sales_2[Qty])");
  EXPECT_EQ(inputAt(*copied, 0, "C5"), "=SUM(Sales[Qty])");
}

TEST(StructuralTransform, TableUpkeepFillsRowsTotalsAndOnlyRealHeaders) {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets[0];
  CellStyle rowStyle;
  rowStyle.fill = "mint";
  // The key is the zero-based column, so "1" styles column B, the one that holds the calculated
  // formula. The cell created in that column by the row insertion is checked for this fill.
  sheet.columnStyles = IndexMap<CellStyle>{{"1", rowStyle}};
  for (int r = 1; r <= 4; ++r) {
    sheet.setCell(r, 0, inputCell(std::to_string(r)));
    sheet.setCell(r, 1, inputCell("=A" + std::to_string(r + 1) + "*2"));
  }
  sheet.setCell(0, 0, inputCell("Qty"));
  sheet.setCell(0, 1, inputCell("Double"));
  SpreadsheetTable table;
  table.id = "T1";
  table.name = "Items";
  // Items covers A1:B6: the header in row 1, records in rows 2 to 5 and the totals row 6. The
  // column formula "A2*2" is kept without its equals sign and is written as the first record reads
  // it, so a later record needs it shifted by its distance from row 2.
  table.range = MergeRange{{0, 0}, {5, 1}};
  table.totals = true;
  table.columns = {TableColumn{"Qty", std::string("sum"), {}, {}, {}, std::string("1")},
                   TableColumn{"Double", {}, {}, std::string("A2*2"), {}, std::string("2")}};
  SpreadsheetTable headerless;
  headerless.id = "T2";
  headerless.name = "Bare";
  // With no header row, the first row of A11:B13 is already a record. The table shares columns A
  // and B with Items, so the column insertion further down cuts through both and shows how each
  // kind of table treats its first row.
  headerless.headerRows = 0;
  headerless.range = MergeRange{{10, 0}, {12, 1}};
  headerless.columns = {TableColumn{"A", {}, {}, {}, {}, std::string("1")}, TableColumn{"B", {}, {}, {}, {}, std::string("2")}};
  sheet.tables = std::vector<SpreadsheetTable>{table, headerless};

  // The new row has index 3, which is row 4, inside the records. Its formula is the column's
  // formula moved two rows down from row 2, giving =A4*2. The totals row moves from 6 to 7 and the
  // Qty total is written over the records as they now are, A2:A6.
  const Outcome<Workbook> rows = applyRowColumnEdit(book, sheet.id, true, 3, 1, false);
  ASSERT_TRUE(rows) << rows.error().message;
  const Sheet& after = rows->sheets[0];
  EXPECT_EQ(inputAt(*rows, 0, "B4"), "=A4*2");
  // The new cell shows the style of its column, not the default style.
  EXPECT_EQ(after.cells.find(Address{3, 1})->style().fill, "mint");
  EXPECT_EQ(inputAt(*rows, 0, "A7"), "=SUBTOTAL(109,A2:A6)");

  // This starts again from the original book, not from the result with the added row, so the rows
  // keep their first places. The new column B lies inside Items and needs a header name there; the
  // leading apostrophe in 'Column1 marks the input as text.
  const Outcome<Workbook> columns = applyRowColumnEdit(book, sheet.id, false, 1, 1, false);
  ASSERT_TRUE(columns) << columns.error().message;
  EXPECT_EQ(inputAt(*columns, 0, "B1"), "'Column1");
  // A table without a header row has data in its first row: no name is written there.
  EXPECT_EQ(inputAt(*columns, 0, "B11"), "");
}

// Items on A1:C5 (header, records 2 to 4, totals row 5): the Qty total reads the table by name,
// the Price total over plain cells; a formula beside it and one on another sheet read Qty by name.
Workbook tableReadByNameBook() {
  Workbook book = twoSheetBook();
  Sheet& sheet = book.sheets[0];
  sheet.setCell(0, 0, inputCell("Item"));
  sheet.setCell(0, 1, inputCell("Qty"));
  sheet.setCell(0, 2, inputCell("Price"));
  for (int r = 1; r <= 3; ++r) {
    sheet.setCell(r, 0, inputCell("x" + std::to_string(r)));
    sheet.setCell(r, 1, inputCell(std::to_string(r)));
    sheet.setCell(r, 2, inputCell(std::to_string(r * 10)));
  }
  sheet.setCell(4, 1, inputCell("=SUBTOTAL(109,Items[Qty])"));
  // The average is written over C2:C4, the record rows alone, without the header or the totals row
  // itself. Being a plain range, it has to be fitted anew whenever the number of records changes,
  // unlike the Qty total, whose text stays the same.
  sheet.setCell(4, 2, inputCell("=SUBTOTAL(101,C2:C4)"));
  // E2 is outside the table but on its first record row, and to its right. It therefore moves with
  // rows inserted above and with columns changed inside the table, yet stays put when a row below
  // it is added or removed.
  sheet.setCell(1, 4, inputCell("=SUM(Items[Qty])"));
  book.sheets[1].setCell(0, 0, inputCell("=COUNT(Items[Qty])+ROWS(Items)"));
  sheet.tables = std::vector<SpreadsheetTable>{
      sheetTable("T1", "Items", MergeRange{{0, 0}, {4, 2}},
                 {TableColumn{"Item", {}, std::string("Total"), {}, {}, std::string("1")},
                  TableColumn{"Qty", std::string("sum"), {}, {}, {}, std::string("2")},
                  TableColumn{"Price", std::string("average"), {}, {}, {}, std::string("3")}},
                 true)};
  return book;
}

TEST(StructuralTransform, FormulasReadingATableByNameKeepTheNameThroughRowAndColumnEdits) {
  // The place is a zero-based index and the count a number of rows or columns. The three addresses
  // say where the cells stand after the edit, so each case checks both that a cell moved correctly
  // and that its text is right.
  struct Case {
    std::string what;
    bool rows;
    std::int64_t at, count;
    bool deleting;
    std::string qtyTotal, priceTotal, beside;  // cells after the edit
    std::string priceFormula;                   // the plain total, fitted to the records
  };
  // The insertion at index 4 is the delicate one. It lands on the totals row, just past the end of
  // C2:C4, where an ordinary range would not grow; the new row still becomes a record, so the
  // plain total must be widened to C2:C5. Deleting row 3 shrinks the records to rows 2 and 3, and
  // deleting column A moves Price from C to B.
  const std::vector<Case> cases = {
      {"rows inserted above", true, 0, 2, false, "B7", "C7", "E4", "=SUBTOTAL(101,C4:C6)"},
      {"rows inserted inside", true, 2, 1, false, "B6", "C6", "E2", "=SUBTOTAL(101,C2:C5)"},
      {"a row inserted at the totals row", true, 4, 1, false, "B6", "C6", "E2", "=SUBTOTAL(101,C2:C5)"},
      {"a row deleted inside", true, 2, 1, true, "B4", "C4", "E2", "=SUBTOTAL(101,C2:C3)"},
      {"columns inserted left", false, 0, 2, false, "D5", "E5", "G2", "=SUBTOTAL(101,E2:E4)"},
      {"a column inserted inside", false, 2, 1, false, "B5", "D5", "F2", "=SUBTOTAL(101,D2:D4)"},
      {"a column deleted inside", false, 0, 1, true, "A5", "B5", "D2", "=SUBTOTAL(101,B2:B4)"},
  };
  const Workbook book = tableReadByNameBook();
  // Every case edits the same constant book, so no case builds on another. Report's A1 is checked
  // at a fixed address because only Data's rows and columns change.
  for (const Case& c : cases) {
    const Outcome<Workbook> done = applyRowColumnEdit(book, book.sheets[0].id, c.rows, c.at, c.count, c.deleting);
    ASSERT_TRUE(done) << c.what << ": " << done.error().message;
    EXPECT_EQ(inputAt(*done, 0, c.qtyTotal), "=SUBTOTAL(109,Items[Qty])") << c.what;
    EXPECT_EQ(inputAt(*done, 0, c.priceTotal), c.priceFormula) << c.what;
    EXPECT_EQ(inputAt(*done, 0, c.beside), "=SUM(Items[Qty])") << c.what;
    EXPECT_EQ(inputAt(*done, 1, "A1"), "=COUNT(Items[Qty])+ROWS(Items)") << c.what;
  }
}

// A stand-in engine that answers with the given text.
struct ScriptedEngine {
  std::string reply;
  int calls = 0;
  // The returned engine points back at this object, which must outlive it. The request is ignored
  // and the reply is handed over in a fresh buffer, copied with its closing zero because the
  // caller gets no length. The buffer comes from malloc, so the second function must release it
  // with free.
  TransformEngine engine() {
    return TransformEngine{[this](const std::uint8_t*, std::size_t, const char*) -> char* {
                             ++calls;
                             char* text = static_cast<char*>(std::malloc(reply.size() + 1));
                             std::memcpy(text, reply.c_str(), reply.size() + 1);
                             return text;
                           },
                           [](char* text) { std::free(text); }};
  }
};

TEST(StructuralTransform, AnAnswerLackingWhatTheActionNeedsChangesNothing) {
  Workbook book = twoSheetBook();
  book.sheets[0].setCell(0, 0, inputCell("=B1"));
  book.names = std::vector<DefinedName>{DefinedName{"N", "Totals", "Data!$A$1", {}, {}, {}, {}}};
  // Holds the parts of a complete answer except the probes, so that the replies built from it
  // differ only in how they answer the probes.
  const std::string sheets = R"("sheets":["Data","Report"],"cells":[],"names":[])";
  // In order: nothing at all; no names; no probe answered; one key answered twice; an answer to a
  // key that was not asked for beside a good one; and a good probe, but one sheet listed where the
  // book has two. Each is sound JSON, so it passes the decoding and is turned down only when the
  // transform looks for what it needs.
  const std::vector<std::string> incomplete = {
      "{}",
      R"({"sheets":["Data","Report"],"cells":[],"probes":[]})",
      "{" + sheets + R"(,"probes":[]})",
      "{" + sheets + R"(,"probes":[{"key":"n:0:0","formula":"=A1"},{"key":"n:0:0","formula":"=A2"}]})",
      "{" + sheets + R"(,"probes":[{"key":"n:0:0","formula":"=A1"},{"key":"zz","formula":"=A2"}]})",
      R"({"sheets":["Data"],"cells":[],"names":[],"probes":[{"key":"n:0:0","formula":"=A1"}]})",
  };
  for (const std::string& reply : incomplete) {
    ScriptedEngine scripted{reply};
    const Outcome<Workbook> done = applyRowColumnEdit(book, book.sheets[0].id, true, 0, 1, false,
                                                      scripted.engine());
    ASSERT_FALSE(done) << reply;
    EXPECT_EQ(done.error().message, kNoReferenceTransformResult) << reply;
  }
  // The reply lists the same two sheets the book already had, so nothing in it describes the copy,
  // and the duplication must fail with the same sentence.
  ScriptedEngine duplicate{R"({"sheets":["Data","Report"],"cells":[],"names":[],"probes":[]})"};
  EXPECT_EQ(duplicateSheetInWorkbook(book, book.sheets[0].id, duplicate.engine()).error().message,
            kNoReferenceTransformResult);

  // The engine's own error is passed on word for word. This reply also lacks cells, names and
  // probes, so the error has to be looked at before the check for missing members, or its sentence
  // would be lost.
  ScriptedEngine refusing{R"({"error":"The engine refused.","sheets":[]})"};
  EXPECT_EQ(applyRowColumnEdit(book, book.sheets[0].id, true, 0, 1, false, refusing.engine()).error().message,
            "The engine refused.");
  // The sheet is a zero-based index while row and column count from 1. With two sheets, index 2 is
  // one too many; row 0 lies before the first row; column 16385 is one past the 16384 columns a
  // worksheet can have. The rest of the reply is complete, so only the cell can be the cause of
  // the refusal.
  for (const char* cells : {R"([{"sheet":2,"row":1,"column":1,"input":"=1"}])",
                            R"([{"sheet":0,"row":0,"column":1,"input":"=1"}])",
                            R"([{"sheet":0,"row":1,"column":16385,"input":"=1"}])"}) {
    ScriptedEngine bad{std::string(R"({"sheets":["Data","Report"],"names":[],"probes":[{"key":"n:0:0","formula":"=A1"}],"cells":)") +
                       cells + "}"};
    EXPECT_EQ(applyRowColumnEdit(book, book.sheets[0].id, true, 0, 1, false, bad.engine()).error().message,
              kInvalidTransformedCell);
  }
  ScriptedEngine none{""};
  // Only the transform function is replaced, while the releasing one is kept. An engine that
  // returns no text at all must lead to the same sentence as an incomplete answer, so the null has
  // to be caught before anything reads the reply.
  TransformEngine nothing = none.engine();
  nothing.transform = [](const std::uint8_t*, std::size_t, const char*) -> char* { return nullptr; };
  EXPECT_EQ(applyRowColumnEdit(book, book.sheets[0].id, true, 0, 1, false, nothing).error().message,
            kNoReferenceTransformResult);
}

// Two groups share the id G, and each holds two lines with the id L. Probes told apart by these
// ids alone would collide, and an answer with a repeated key is refused, as the test of incomplete
// answers shows. All four lines must still move one column: E1 to F1, and A1:D1 to B1:E1.
TEST(StructuralTransform, RepeatedSparklineIDsStillGiveOneProbeEach) {
  Workbook book = newWorkbook();
  const json line = {{"id", "L"}, {"location", "E1"}, {"formula", "A1:D1"}};
  const json group = {{"id", "G"}, {"lines", json::array({line, line})}};
  book.sheets[0].sparklines = std::vector<SparklineGroup>{PreservedRecord(group), PreservedRecord(group)};
  const Outcome<Workbook> done = applyRowColumnEdit(book, book.sheets[0].id, false, 0, 1, false);
  ASSERT_TRUE(done) << done.error().message;
  for (const SparklineGroup& moved : *done->sheets[0].sparklines)
    for (const json& one : moved.json()["lines"]) {
      EXPECT_EQ(one["location"], "F1");
      EXPECT_EQ(one["formula"], "B1:E1");
    }
}

// Reading the engine's transform reply: what it holds, and the one sentence for each way a
// reply can be wrong (the first fault in member order: error, sheets, cells, probes, names).
TEST(TransformReply, ReadsEveryMemberAndLeavesUnknownOnesAlone) {
  // The unknown members sit both at the top and inside a cell, and the second cell gives its
  // members in another order, so reading must go by name and not by position.
  const Outcome<ReferenceResult> read = decodeReferenceResult(
      R"({"sheets":["Data","Data 2"],"extra":{"deep":[1,{"x":null}],"n":2.5},)"
      R"("cells":[{"sheet":0,"row":3,"column":1,"input":"=A2+1","note":[1,2]},{"input":"=\"q\"","column":2,"row":4,"sheet":1}],)"
      R"("probes":[{"key":"rule-1","formula":"=$A$1:$B$9"}],)"
      R"("names":[{"name":"Total","formula":"=Data!$A$1","scope":null,"hidden":false,"comment":""},)"
      R"({"name":"Local","formula":"=#REF!","scope":1,"hidden":true,"comment":"c"}]})");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_FALSE(read->error);
  EXPECT_EQ(*read->sheets, (std::vector<std::string>{"Data", "Data 2"}));
  ASSERT_EQ(read->cells->size(), 2u);
  EXPECT_EQ((*read->cells)[0].row, 3);
  EXPECT_EQ((*read->cells)[0].input, "=A2+1");
  EXPECT_EQ((*read->cells)[1].sheet, 1);
  EXPECT_EQ((*read->cells)[1].column, 2);
  EXPECT_EQ((*read->cells)[1].input, "=\"q\"");
  ASSERT_EQ(read->probes->size(), 1u);
  EXPECT_EQ((*read->probes)[0].key, "rule-1");
  ASSERT_EQ(read->names->size(), 2u);
  // A scope of null means a name valid for the whole workbook and reads as no scope, which must
  // stay distinct from scope 0, the first sheet.
  EXPECT_FALSE((*read->names)[0].scope);
  EXPECT_EQ((*read->names)[1].scope, std::optional<std::int64_t>(1));
  EXPECT_TRUE((*read->names)[1].hidden);
  EXPECT_EQ((*read->names)[1].comment, "c");

  // A member that is null reads like one left out. Neither is a fault at this stage: the decoder
  // accepts the reply, and the caller decides which members its action needs.
  const Outcome<ReferenceResult> empty = decodeReferenceResult(R"({"error":"Too many cells.","cells":null})");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->error, std::optional<std::string>("Too many cells."));
  EXPECT_FALSE(empty->sheets);
  EXPECT_FALSE(empty->cells);
  EXPECT_FALSE(empty->probes);
  EXPECT_FALSE(empty->names);

  // An empty list counts as given, unlike a missing one. The transform relies on the difference,
  // since an answer with no cells to change is complete while one without the member is not.
  const Outcome<ReferenceResult> lists = decodeReferenceResult(R"({"sheets":[],"cells":[],"probes":[],"names":[]})");
  ASSERT_TRUE(lists);
  EXPECT_TRUE(lists->sheets && lists->sheets->empty());
  EXPECT_TRUE(lists->cells && lists->cells->empty());
}

TEST(TransformReply, EachFaultGivesItsSentence) {
  // Six hundred arrays inside one another, to go past the depth the reader accepts. They are
  // placed under an unknown member, so the limit holds even for content that is otherwise skipped.
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  struct Case {
    std::string reply;
    const char* sentence;
  };
  // A required member that is absent or null gives the missing sentence; a wrong type, a repeated
  // member or broken text gives the format one. Numbers must be whole and fit a signed 64-bit
  // value, so 1.0 and 18446744073709551615 are refused. Members are judged in a fixed order, not
  // the reply's: with probes written first and faulty in type, the cell lacking its row still
  // decides, because cells come before probes.
  const Case cases[] = {
      {"", kJSONFormatSentence},
      {"not json", kJSONFormatSentence},
      {"[]", kJSONFormatSentence},
      {"\"text\"", kJSONFormatSentence},
      {R"({"cells":[]} {})", kJSONFormatSentence},
      {R"({"error":"a","error":"b"})", kJSONFormatSentence},
      {R"({"x":1,"x":2})", kJSONFormatSentence},
      {R"({"cells":[{"sheet":0,"row":1,"column":1,"input":"=1","sheet":0}]})", kJSONFormatSentence},
      {R"({"cells":[{"sheet":0,"row":1,"column":1,"input":"=1","y":0,"y":1}]})", kJSONFormatSentence},
      {R"({"x":)" + deep + "}", kJSONFormatSentence},
      {R"({"error":3})", kJSONFormatSentence},
      {R"({"sheets":"Data"})", kJSONFormatSentence},
      {R"({"sheets":["Data",1]})", kJSONFormatSentence},
      {R"({"cells":{}})", kJSONFormatSentence},
      {R"({"cells":[1]})", kJSONFormatSentence},
      {R"({"cells":[[]]})", kJSONFormatSentence},
      {R"({"cells":[{"sheet":0,"row":1,"column":1}]})", kJSONMissingSentence},
      {R"({"cells":[{"sheet":0,"row":1,"column":1,"input":null}]})", kJSONMissingSentence},
      {R"({"cells":[{"sheet":0,"row":"1","column":1,"input":"=1"}]})", kJSONFormatSentence},
      {R"({"cells":[{"sheet":0,"row":1.0,"column":1,"input":"=1"}]})", kJSONFormatSentence},
      {R"({"cells":[{"sheet":0,"row":18446744073709551615,"column":1,"input":"=1"}]})", kJSONFormatSentence},
      {R"({"cells":[{"sheet":0,"row":{},"column":1,"input":"=1"}]})", kJSONFormatSentence},
      // The first member out of order decides: a row of the wrong type before a missing input.
      {R"({"cells":[{"input":null,"sheet":0,"row":"1","column":1}]})", kJSONFormatSentence},
      {R"({"cells":[{"sheet":0,"column":1,"input":7}]})", kJSONMissingSentence},
      // Only the first faulty item of a list counts, and the lists in member order.
      {R"({"cells":[{"sheet":0},{"sheet":"0","row":1,"column":1,"input":"=1"}]})", kJSONMissingSentence},
      {R"({"probes":[{"key":1,"formula":"=1"}],"cells":[{"sheet":0}]})", kJSONMissingSentence},
      {R"({"cells":[{"sheet":0}],"sheets":[2]})", kJSONFormatSentence},
      {R"({"names":[{"name":"N","formula":"=1","scope":"1","comment":""}]})", kJSONFormatSentence},
      {R"({"names":[{"name":"N","formula":"=1","scope":1,"comment":""}]})", kJSONMissingSentence},
      {R"({"names":[{"name":"N","formula":"=1","hidden":1,"comment":""}]})", kJSONFormatSentence},
      {R"({"probes":[{"key":"k"}]})", kJSONMissingSentence},
  };
  for (const Case& c : cases) {
    const Outcome<ReferenceResult> read = decodeReferenceResult(c.reply);
    // The message is cut to 80 characters because the deeply nested reply is over 1200 characters
    // long.
    ASSERT_FALSE(read) << c.reply.substr(0, 80);
    EXPECT_EQ(read.error().message, c.sentence) << c.reply.substr(0, 80);
  }
}

// A reply written as the engine writes it is read by a quick scanner; any other goes to the full
// reader. The two read every such reply alike: the same members, texts with their escapes and
// characters taken back, and the same refusal where the text is not sound (a reply with a
// space in front goes to the full reader alone).
TEST(TransformReply, TheEnginesOwnFormReadsAsTheFullReaderReadsIt) {
  // Flattens a result to one text so that two readings can be compared at once. A refusal includes
  // its sentence, so the wording must agree too, and a missing scope shows as "-". A list that is
  // absent and one that is empty both add nothing here.
  const auto shown = [](const Outcome<ReferenceResult>& read) {
    if (!read) return "refused: " + read.error().message;
    std::string out = read->error ? "error " + *read->error + "\n" : "";
    if (read->sheets)
      for (const std::string& sheet : *read->sheets) out += "sheet " + sheet + "\n";
    if (read->cells)
      for (const ReferenceResult::Formula& cell : *read->cells)
        out += "cell " + std::to_string(cell.sheet) + " " + std::to_string(cell.row) + " " + std::to_string(cell.column) +
               " " + cell.input + "\n";
    if (read->probes)
      for (const ReferenceResult::Probe& probe : *read->probes) out += "probe " + probe.key + " " + probe.formula + "\n";
    if (read->names)
      for (const ReferenceResult::Name& name : *read->names)
        out += "name " + name.name + " " + name.formula + " " + (name.scope ? std::to_string(*name.scope) : "-") +
               (name.hidden ? " hidden " : " shown ") + name.comment + "\n";
    return out;
  };
  // Closes a reply after its cells with empty probes and names and the final brace. The raw
  // strings use ~ as their delimiter because some formulas contain a parenthesis followed by a
  // quote, which would end a plain raw string early.
  const std::string none = R"~(,"probes":[],"names":[]})~";
  // The third reply is read again by its index after the loop, so new entries belong after it. The
  // 18-digit row still fits 64 bits, while the 22-digit one further down does not.
  const std::vector<std::string> replies = {
      R"~({"sheets":[],"cells":[],"probes":[],"names":[]})~",
      R"~({"sheets":["Data","Sum up"],"cells":[{"sheet":0,"row":3,"column":1,"input":"=A2+1"},)~"
      R"~({"sheet":1,"row":1048576,"column":16384,"input":"=IF(A1>0,\"up\",\"down\")"}])~" + none,
      R"~({"sheets":["Caf\u00e9 \u4e2d","Données"],"cells":[{"sheet":0,"row":10,"column":2,)~"
      R"~("input":"=\"a\\b\/c\n\t\r\b\f\u0001\" & \"é中😀\""}])~" + none,
      R"~({"sheets":["S"],"cells":[],"probes":[{"key":"c:0:1:0","formula":"=$A$1:$B$9"},)~"
      R"~({"key":"h:0:0","formula":"=#REF!"}],"names":[{"name":"Total","formula":"=S!$A$1","scope":null,)~"
      R"~("hidden":false,"comment":""},{"name":"Local","formula":"=S!$B$2","scope":0,"hidden":true,"comment":"a \"note\""}]})~",
      R"~({"sheets":["S"],"cells":[{"sheet":0,"row":123456789012345678,"column":0,"input":""}])~" + none,
      // Forms the scanner leaves to the full reader.
      R"~({"sheets":["S"],"cells":[{"sheet":0,"row":-1,"column":1,"input":"=1"}])~" + none,
      R"~({"sheets":["S"],"cells":[{"sheet":0,"row":01,"column":1,"input":"=1"}])~" + none,
      R"~({"sheets":["S"],"cells":[{"sheet":0,"row":1234567890123456789012,"column":1,"input":"=1"}])~" + none,
      R"~({"sheets":["S"],"cells":[{"row":1,"sheet":0,"column":1,"input":"=1"}])~" + none,
      R"~({"sheets":["S\ud83d\ude00"],"cells":[])~" + none,
      R"~({"sheets":["S\ud800"],"cells":[])~" + none,
      R"~({"sheets":["S\x"],"cells":[])~" + none,
      "{\"sheets\":[\"S\xff\"],\"cells\":[]" + none,
      "{\"sheets\":[\"S\x01\"],\"cells\":[]" + none,
      R"~({"sheets":["S"],"cells":[]} )~" + none,
      R"~({"sheets":["S"],"cells":[],"probes":[],"names":[]}x)~",
      R"~({"sheets":["S"],"cells":[],"probes":[],"names":[],"extra":1})~",
      R"~({"sheets":["S"],"cells":[],"probes":[],"names":[{"name":"N","formula":"=1","scope":null,"hidden":1,"comment":""}]})~",
      R"~({"sheets":["S"],"cells":[{"sheet":0,"row":1,"column":1,"input":"=1"},])~" + none,
      R"~({"sheets":["S"],"cells":[{"sheet":0,"row":1,"column":1,"input":"=1})~",
  };
  // Agreement alone does not show that either reading is right, since both could make the same
  // mistake. The escapes are therefore also compared with literal texts after the loop.
  for (const std::string& reply : replies) {
    const Outcome<ReferenceResult> read = decodeReferenceResult(reply);
    const Outcome<ReferenceResult> full = decodeReferenceResult(" " + reply);
    EXPECT_EQ(shown(read), shown(full)) << reply;
  }
  // The escapes and characters themselves.
  const Outcome<ReferenceResult> texts = decodeReferenceResult(replies[2]);
  ASSERT_TRUE(texts);
  EXPECT_EQ((*texts->sheets)[0], "Caf\u00e9 \u4e2d");
  EXPECT_EQ((*texts->cells)[0].input, "=\"a\\b/c\n\t\r\b\f\x01\" & \"é中😀\"");
}

}  // namespace
}  // namespace tarnell
