// Thirty mixed row, column and sheet edits on a generated package with cells, formulas,
// merges, a conditional format, a table, defined names and frozen panes; after each edit the
// workbook is saved and reopened, and the reopened model must equal the saved one.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "../package-writer/save_fixture.h"
#include "model/ValidationRecord.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"
#include "structure/StructureEdits.h"
#include "structure/StructureGuards.h"

namespace tarnell {
namespace {

// Goes in front of each part that randomEditParts writes whole; the styles part is only patched,
// so it keeps the declaration it came with.
const char* kRandomDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";

// Starts from the shared two-sheet fixture and overwrites the parts that matter here, so that one
// small package holds every feature the edits must move. The tests below patch its text by
// searching for "<pageMargins", "<tableColumns" and the first col element, and they assert exact
// counts and positions, so a change to the markup here has to be matched there.
savetest::Parts randomEditParts() {
  savetest::Parts parts = savetest::twoSheetParts();
  // The content types and relationships written below do not mention a calculation chain, so a
  // part left over from the fixture would be in the package undeclared.
  parts.erase("xl/calcChain.xml");
  parts["[Content_Types].xml"] =
      std::string(kRandomDeclaration) +
      R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/><Override PartName="/xl/worksheets/sheet2.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/><Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/><Override PartName="/xl/tables/table1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml"/></Types>)";
  // localSheetId is a zero-based sheet position, so the print area belongs to Sheet1 alone, while
  // Total is visible to the whole workbook and is read by a formula on Sheet2.
  parts["xl/workbook.xml"] =
      std::string(kRandomDeclaration) +
      R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/><sheet name="Sheet2" sheetId="2" r:id="rId2"/></sheets><definedNames><definedName name="_xlnm.Print_Area" localSheetId="0">Sheet1!$A$1:$F$12</definedName><definedName name="Total">Sheet1!$A$1:$A$12</definedName></definedNames><calcPr calcId="191029"/></workbook>)";
  // The ids rId1 and rId2 must match the r:id values of the sheet elements in the workbook part.
  parts["xl/_rels/workbook.xml.rels"] =
      std::string(kRandomDeclaration) +
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet2.xml"/><Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>)";
  std::string& styles = parts["xl/styles.xml"];
  // The conditional format in sheet1 refers to this style as dxfId 0, so it has to be the first
  // and only dxf. The insert needs the closing tag to be found; string::insert throws on npos.
  styles.insert(styles.find("</styleSheet>"), R"(<dxfs count="1"><dxf><font><b/></font></dxf></dxfs>)");
  std::string rows;
  // Each row holds a number, a formula on its own row and a running sum with a fixed start. Row 3
  // gets A3 = 3, B3 = A3*2 and C3 = SUM(A$1:A3), so an edit meets relative and mixed references as
  // well as ranges that grow.
  for (int r = 1; r <= 12; ++r) {
    const std::string n = std::to_string(r);
    rows += R"(<row r=")" + n + R"("><c r="A)" + n + R"("><v>)" + n + R"(</v></c><c r="B)" + n + R"("><f>A)" + n +
            R"(*2</f></c><c r="C)" + n + R"("><f>SUM(A$1:A)" + n + ")</f></c>";
    // Row 1 is the table's header. Inline strings keep the texts in the cells, so no shared
    // strings part is needed, and they must equal the column names in table1.xml. F1 sits outside
    // the table and reads it by structured reference.
    if (r == 1) {
      rows += R"(<c r="D1" t="inlineStr"><is><t>Qty</t></is></c><c r="E1" t="inlineStr"><is><t>Twice</t></is></c>)"
              R"(<c r="F1"><f>SUM(Items[Qty])</f></c>)";
    } else if (r <= 6) {
      // Rows 2 to 6 are the table's data, with Qty running from 20 to 60. The formula in E is the
      // same text as the calculated column formula in table1.xml. Rows 7 to 12 have only columns A
      // to C.
      rows += R"(<c r="D)" + n + R"("><v>)" + std::to_string(r * 10) + R"(</v></c><c r="E)" + n +
              R"("><f>Items[[#This Row],[Qty]]*2</f></c>)";
    }
    rows += "</row>";
  }
  // The merges lie in columns H to J, clear of the cells, while the rule on B2:B9 and the table on
  // D1:E6 overlap the cell rows, so one row edit can hit several of these at once.
  parts["xl/worksheets/sheet1.xml"] =
      std::string(kRandomDeclaration) +
      R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><dimension ref="A1:F12"/><sheetViews><sheetView workbookViewId="0"><pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/><selection pane="bottomLeft" activeCell="B3" sqref="B3"/></sheetView></sheetViews><sheetFormatPr defaultRowHeight="15"/><cols><col min="1" max="3" width="12" customWidth="1"/></cols><sheetData>)" +
      rows +
      R"(</sheetData><mergeCells count="2"><mergeCell ref="H2:I3"/><mergeCell ref="H6:J6"/></mergeCells><conditionalFormatting sqref="B2:B9"><cfRule type="expression" dxfId="0" priority="1"><formula>$A2&gt;5</formula></cfRule></conditionalFormatting><pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/><tableParts count="1"><tablePart r:id="rId1"/></tableParts></worksheet>)";
  parts["xl/worksheets/_rels/sheet1.xml.rels"] =
      std::string(kRandomDeclaration) +
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/table" Target="../tables/table1.xml"/></Relationships>)";
  parts["xl/tables/table1.xml"] =
      std::string(kRandomDeclaration) +
      R"(<table xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" id="1" name="Items" displayName="Items" ref="D1:E6" totalsRowShown="0"><autoFilter ref="D1:E6"/><tableColumns count="2"><tableColumn id="1" name="Qty"/><tableColumn id="2" name="Twice"><calculatedColumnFormula>Items[[#This Row],[Qty]]*2</calculatedColumnFormula></tableColumn></tableColumns><tableStyleInfo name="TableStyleMedium2" showFirstColumn="0" showLastColumn="0" showRowStripes="1" showColumnStripes="0"/></table>)";
  // Sheet2 reaches into Sheet1 by single cell, by range and through the defined name, so an edit
  // of Sheet1 also has to rewrite formulas on a sheet it does not touch directly.
  parts["xl/worksheets/sheet2.xml"] =
      std::string(kRandomDeclaration) +
      R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><dimension ref="A1:A3"/><sheetData><row r="1"><c r="A1"><f>Sheet1!A5*3</f></c></row><row r="2"><c r="A2"><f>SUM(Sheet1!C2:C9)</f></c></row><row r="3"><c r="A3"><f>Total</f></c></row></sheetData></worksheet>)";
  return parts;
}

// Uses EXPECT because a gtest ASSERT cannot be used in a function that returns a value. A failed
// import is recorded and an empty workbook comes back, which the caller's own checks on the sheets
// must then catch.
Workbook openedRandomBook(const std::vector<std::uint8_t>& bytes) {
  ImportOutcome opened = importExcelWorkbook(std::make_shared<const ByteBuffer>(bytes.begin(), bytes.end()));
  EXPECT_TRUE(opened) << (opened ? "" : opened.error().error.message);
  return opened ? std::move(opened).value() : Workbook{};
}

// What a reopened workbook must show as the saved model held it.
struct RandomView {
  // The per-sheet vectors run in parallel: position i in each of them describes sheet i, so sheet
  // order is part of the comparison.
  std::vector<std::string> sheetNames;
  // Keyed by cell key, so the order in which a model stores its cells does not matter here; for
  // merges, rules, tables and names it does.
  std::vector<std::map<std::string, std::string>> inputs;
  std::vector<std::vector<MergeRange>> merges;
  std::vector<std::vector<std::pair<std::vector<MergeRange>, std::vector<std::string>>>> rules;
  // A column is flattened to its name, a bar and its formula, for example "Qty|" for a column
  // without one.
  std::vector<std::vector<std::pair<MergeRange, std::vector<std::string>>>> tables;
  std::vector<std::int64_t> frozen;
  std::vector<std::pair<std::string, std::string>> names;
  friend bool operator==(const RandomView&, const RandomView&) = default;
};

// Reduces a model to plain comparable values. Optional lists that are absent become empty ones, so
// a model without merges equals one with an empty merge list. Calculated values, styles, column
// widths, validations and rule thresholds are not in the view, so equality says nothing about
// them.
RandomView randomViewOf(const Workbook& book) {
  RandomView view;
  for (const Sheet& sheet : book.sheets) {
    view.sheetNames.push_back(sheet.name);
    std::map<std::string, std::string> inputs;
    // Cells without input are skipped, so an empty cell that exists in only one of the two models
    // does not count as a difference.
    for (const auto& entry : sheet.cells)
      if (!entry.second.input.empty()) inputs[cellKey(entry.first)] = entry.second.input;
    view.inputs.push_back(inputs);
    view.merges.push_back(sheet.merges ? *sheet.merges : std::vector<MergeRange>{});
    std::vector<std::pair<std::vector<MergeRange>, std::vector<std::string>>> rules;
    if (sheet.conditionalFormats)
      for (const ConditionalStyleRule& rule : *sheet.conditionalFormats)
        rules.emplace_back(rule.ranges, rule.formulas.value_or(std::vector<std::string>{}));
    view.rules.push_back(rules);
    std::vector<std::pair<MergeRange, std::vector<std::string>>> tables;
    if (sheet.tables)
      for (const SpreadsheetTable& table : *sheet.tables) {
        std::vector<std::string> columns;
        for (const TableColumn& column : table.columns) columns.push_back(column.name + "|" + column.formula.value_or(""));
        tables.emplace_back(table.range, columns);
      }
    view.tables.push_back(tables);
    // One frozen row can be held as a count or as the first-row flag; both come out as 1, and the
    // count wins when it is set.
    view.frozen.push_back(sheet.frozenRowCount.value_or(sheet.frozenFirstRow ? 1 : 0));
  }
  if (book.names)
    for (const DefinedName& name : *book.names) view.names.emplace_back(name.name, name.formula);
  return view;
}

// The entries must stay in the order of the switch in the random test, and kind must be 0 to 6.
// The " at " separator is also relied on there, to cut the edit's name out of the text. For sheet
// actions the position and count are printed though the edit does not use them.
std::string describeRandomEdit(int kind, std::int64_t at, std::int64_t count) {
  static const char* const kinds[] = {"insert rows", "delete rows", "insert columns", "delete columns", "rename",
                                      "duplicate", "delete sheet"};
  return std::string(kinds[kind]) + " at " + std::to_string(at) + " count " + std::to_string(count);
}

TEST(StructureRandom, ThirtyEditsSavedAndReopenedEach) {
  const std::vector<std::uint8_t> package = savetest::pack(randomEditParts());
  Workbook book = openedRandomBook(package);
  ASSERT_EQ(book.sheets.size(), 2u);
  // Every feature the edits move is there to begin with.
  const RandomView start = randomViewOf(book);
  ASSERT_EQ(start.tables[0].size(), 1u);
  ASSERT_EQ(start.rules[0].size(), 1u);
  ASSERT_EQ(start.merges[0].size(), 2u);
  ASSERT_EQ(start.names.size(), 2u);
  ASSERT_EQ(start.frozen[0], 1);
  // These are the three formulas that point from Sheet2 into Sheet1.
  ASSERT_EQ(start.inputs[1].size(), 3u);
  // A fixed seed with plain modulo gives the same edits on every platform, since the standard
  // fixes the output of mt19937 but not that of the distributions. Adding, removing or reordering
  // a draw in the loop changes the whole sequence.
  std::mt19937 random(20'261'213);
  savetest::ScratchFolder folder;
  int done = 0;
  std::vector<std::string> history;
  // Refused edits use up an attempt but do not count as done; the cap of 200 ends the loop if too
  // many are refused.
  for (int attempt = 0; attempt < 200 && done < 30; ++attempt) {
    const int kind = static_cast<int>(random() % 7);
    const std::string id = book.sheets[random() % book.sheets.size()].id;
    // Positions are zero-based, so 0 to 11 covers rows 1 to 12 and columns A to L, which takes in
    // all the generated content.
    const std::int64_t at = static_cast<std::int64_t>(random() % 12);
    const std::int64_t count = 1 + static_cast<std::int64_t>(random() % 3);
    // Only a starting value; every branch of the switch, the default included, replaces it.
    Outcome<Workbook> next = FileError("");
    switch (kind) {
      // The first flag chooses rows over columns, the last one deletion over insertion.
      case 0: next = applyRowColumnEdit(book, id, true, at, count, false); break;
      case 1: next = applyRowColumnEdit(book, id, true, at, count, true); break;
      case 2: next = applyRowColumnEdit(book, id, false, at, count, false); break;
      case 3: next = applyRowColumnEdit(book, id, false, at, count, true); break;
      // The attempt number makes each new name unique within the run. The space in it means that
      // references to the sheet need quotes in formulas.
      case 4: next = renameSheetInWorkbook(book, id, "Named " + std::to_string(attempt)); break;
      case 5: next = duplicateSheetInWorkbook(book, id); break;
      default: next = removeSheetFromWorkbook(book, id); break;
    }
    if (!next) continue;  // a refusal leaves the workbook as it was
    // The next edit starts from this model and not from the reopened file, so each save has to
    // carry all the edits accepted so far, not just the latest.
    book = std::move(*next);
    history.push_back(describeRandomEdit(kind, at, count));
    ++done;
    const std::filesystem::path file = folder.path() / ("step" + std::to_string(done) + ".xlsx");
    const Outcome<void> saved = saveWorkbook(book, file);
    ASSERT_TRUE(saved) << history.back() << ": " << saved.error().message;
    const Workbook back = openedRandomBook(savetest::readBytes(file));
    const RandomView want = randomViewOf(book);
    const RandomView got = randomViewOf(back);
    // Stops at the first difference, so the message names the edit after which the file and the
    // model parted.
    ASSERT_EQ(got, want) << "after step " << done << ": " << history.back();
  }
  EXPECT_EQ(done, 30);
  // The edits were mixed: rows and columns, inserted and deleted, and sheet actions.
  std::set<std::string> kinds;
  // Cuts "insert rows at 3 count 1" down to "insert rows", so the set counts distinct kinds of
  // edit out of the seven.
  for (const std::string& step : history) kinds.insert(step.substr(0, step.find(" at ")));
  EXPECT_GE(kinds.size(), 5u);
}

TEST(StructureRandom, ADuplicatedTableIsSavedWithItsCopy) {
  Workbook book = openedRandomBook(savetest::pack(randomEditParts()));
  // Inserts two rows before row 3, inside the table, so the copy made next is of a table that has
  // already grown in memory and no longer matches its part in the package.
  Outcome<Workbook> edited = applyRowColumnEdit(book, book.sheets[0].id, true, 2, 2, false);
  ASSERT_TRUE(edited) << edited.error().message;
  // The id is taken from the workbook before the edit, which relies on a row edit keeping sheet
  // ids.
  Outcome<Workbook> copied = duplicateSheetInWorkbook(*edited, book.sheets[0].id);
  ASSERT_TRUE(copied) << copied.error().message;
  savetest::ScratchFolder folder;
  const std::filesystem::path file = folder.path() / "copied.xlsx";
  ASSERT_TRUE(saveWorkbook(*copied, file));
  const Workbook back = openedRandomBook(savetest::readBytes(file));
  // The copy stands directly after its source, so it is at index 1 and Sheet2 has moved to index
  // 2.
  ASSERT_EQ(back.sheets.size(), 3u);
  ASSERT_TRUE(back.sheets[1].tables);
  const SpreadsheetTable& table = (*back.sheets[1].tables)[0];
  // Table names must be unique in a workbook, so the copy gets a new one, and its column formula
  // has to name the new table as well.
  EXPECT_EQ(table.name, "Items_2");
  // Corners are zero-based row and column: D1:E6 grown by two rows is D1:E8, or rows 0 to 7 and
  // columns 3 to 4.
  EXPECT_EQ(table.range, (MergeRange{{0, 3}, {7, 4}}));
  EXPECT_EQ(table.columns[1].formula, std::optional<std::string>("Items_2[[#This Row],[Qty]]*2"));
  EXPECT_EQ(randomViewOf(back), randomViewOf(*copied));
  // The source keeps its own table.
  EXPECT_EQ((*back.sheets[0].tables)[0].name, "Items");
}

TEST(StructureRandom, FormulaThresholdsFollowInTheSavedRule) {
  savetest::Parts parts = randomEditParts();
  std::string& sheet = parts["xl/worksheets/sheet1.xml"];
  // Placed before the page margins, where the sheet schema wants it, and after the existing rule,
  // so the color scale is the second entry in the model.
  sheet.insert(sheet.find("<pageMargins"),
               R"(<conditionalFormatting sqref="A2:A12"><cfRule type="colorScale" priority="2"><colorScale>)"
               R"(<cfvo type="formula" val="$A$3"/><cfvo type="max"/><color rgb="FFFF0000"/><color rgb="FF00FF00"/>)"
               R"(</colorScale></cfRule></conditionalFormatting>)");
  const Workbook book = openedRandomBook(savetest::pack(parts));
  ASSERT_EQ(book.sheets[0].conditionalFormats->size(), 2u);
  Outcome<Workbook> edited = applyRowColumnEdit(book, book.sheets[0].id, true, 0, 2, false);
  ASSERT_TRUE(edited) << edited.error().message;
  // Two rows inserted at the very top move $A$3 to $A$5.
  EXPECT_EQ((*(*edited->sheets[0].conditionalFormats)[1].thresholds)[0].value, std::optional<std::string>("$A$5"));
  savetest::ScratchFolder folder;
  ASSERT_TRUE(saveWorkbook(*edited, folder.path() / "scale.xlsx"));
  const Workbook back = openedRandomBook(savetest::readBytes(folder.path() / "scale.xlsx"));
  ASSERT_EQ(back.sheets[0].conditionalFormats->size(), 2u);
  // Compared field by field because the thresholds are not part of RandomView.
  for (std::size_t i = 0; i < 2; ++i) {
    const ConditionalStyleRule& got = (*back.sheets[0].conditionalFormats)[i];
    const ConditionalStyleRule& want = (*edited->sheets[0].conditionalFormats)[i];
    EXPECT_EQ(got.ranges, want.ranges);
    EXPECT_EQ(got.formulas, want.formulas);
    EXPECT_EQ(got.thresholds, want.thresholds);
  }
}

// What the save's replay would refuse is refused before the edit.
TEST(StructureRandom, TheGuardMakesTheSavesChecksFirst) {
  savetest::Parts sorted = randomEditParts();
  std::string& table = sorted["xl/tables/table1.xml"];
  // A table's sort state whose condition does not read as a range: the save could not move it,
  // so an edit of its sheet refuses, naming it; an edit of another sheet leaves it.
  table.insert(table.find("<tableColumns"), R"(<sortState ref="D2:D6"><sortCondition ref="D2:D"/></sortState>)");
  const Workbook withSort = openedRandomBook(savetest::pack(sorted));
  const Outcome<void> refused = checkStructureEditable(withSort, withSort.sheets[0].id, "insert_rows");
  ASSERT_FALSE(refused);
  // The message identifies the sort state by its own range, D2:D6, and not by the condition that
  // cannot be read.
  EXPECT_EQ(refused.error().message, structure_messages::unmovedSortState("Sheet1!D2:D6"));
  EXPECT_TRUE(checkStructureEditable(withSort, withSort.sheets[1].id, "insert_rows"));

  savetest::Parts columns = randomEditParts();
  std::string& sheet = columns["xl/worksheets/sheet1.xml"];
  // Drops the max attribute and leaves the rest of the element, so the column range has no end.
  sheet.replace(sheet.find(R"(<col min="1" max="3")"), std::string(R"(<col min="1" max="3")").size(), R"(<col min="1")");
  const Workbook unreadable = openedRandomBook(savetest::pack(columns));
  const std::string id = unreadable.sheets[0].id;
  EXPECT_EQ(checkStructureEditable(unreadable, id, "insert_columns").error().message,
            structure_messages::kInvalidColumnRange);
  // A row edit does not have to move column ranges, so the same sheet still accepts it.
  EXPECT_TRUE(checkStructureEditable(unreadable, id, "insert_rows"));

  // A validation list of cells follows the edit as the cells' formulas do; a list of texts
  // and a number have nothing to follow. Saved, the rule holds the moved formula.
  for (const auto& [formula, moved] : std::vector<std::pair<std::string, std::string>>{
           {"$A$1:$A$5", "$A$1:$A$4"}, {"\"Yes,No\"", "\"Yes,No\""}, {"10", "10"}}) {
    SCOPED_TRACE(formula);
    savetest::Parts validated = randomEditParts();
    std::string& part = validated["xl/worksheets/sheet1.xml"];
    // The formula goes into the XML as it stands, which suits these three; one with an ampersand
    // or a less-than sign would need escaping first.
    part.insert(part.find("<pageMargins"), R"(<dataValidations count="1"><dataValidation type="list" sqref="G2:G5"><formula1>)" +
                                               formula + "</formula1></dataValidation></dataValidations>");
    const Workbook book = openedRandomBook(savetest::pack(validated));
    // Deletes row 3 (index 2), which lies inside both the list's source cells and the validated
    // range, so each should shrink by one row.
    const Outcome<Workbook> edited = applyRowColumnEdit(book, book.sheets[0].id, true, 2, 1, true);
    ASSERT_TRUE(edited) << edited.error().message;
    savetest::ScratchFolder folder;
    ASSERT_TRUE(saveWorkbook(*edited, folder.path() / "validated.xlsx"));
    const Workbook back = openedRandomBook(savetest::readBytes(folder.path() / "validated.xlsx"));
    ASSERT_TRUE(back.sheets[0].validations && back.sheets[0].validations->size() == 1);
    EXPECT_EQ(validationFields(back.sheets[0].validations->front()).first, moved);
    // G2:G5 without one row is G2:G4, or rows 1 to 3 in column 6. The range shrinks in all three
    // cases, whether or not the formula has anything to follow.
    EXPECT_EQ(validationFields(back.sheets[0].validations->front()).ranges,
              (std::vector<MergeRange>{MergeRange{{1, 6}, {3, 6}}}));
  }
}

}  // namespace
}  // namespace tarnell
