// Structure edits that were refused though the refusal protected nothing: column formatting that
// reaches the last column, table filter buttons without criteria, a pivot elsewhere in the
// workbook, external links and query tables. Each edit is made by the registered command as the
// window commits it, saved, read back, and read by LibreOffice; the refusals that protect
// something still stand.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "corpus_folder.h"
#include "../package-writer/save_fixture.h"
#include "package/XmlDocument.h"
#include "package/XmlElements.h"
#include "calculation/FormulaRewrite.h"
#include "data-tools/SortRecords.h"
#include "structure/StructureEdits.h"

#include "structure_mended_support.h"
#include "heavy_test.h"

namespace tarnell {
namespace {

namespace msg = structure_messages;

// The `col` elements of a worksheet part: first and last column, style, hidden flag, width.
using NarrowedColumnRun = std::tuple<int, int, std::string, bool, std::string>;

std::vector<NarrowedColumnRun> narrowedColumnRuns(const std::string& worksheet) {
  std::vector<NarrowedColumnRun> runs;
  const XmlDocument document = savetest::parse(worksheet);
  for (const pugi::xml_node& col : childElements(firstChildElement(document.root(), "cols"), "col"))
    runs.emplace_back(col.attribute("min").as_int(), col.attribute("max").as_int(), col.attribute("style").value(),
                      std::string_view(col.attribute("hidden").value()) == "1", col.attribute("width").value());
  return runs;
}

// A sheet whose unused columns, D to the last, are hidden and styled bold (as people hide what
// they do not use), B and C wider, and a formula reading across them.
fs::path narrowedColumnRunBook(const fs::path& folder) {
  savetest::Parts parts = savetest::twoSheetParts(
      {R"(<row r="1"><c r="A1"><v>1</v></c><c r="B1"><v>2</v></c><c r="C1"><f>A1+B1</f><v>3</v></c></row>)"
       R"(<row r="2"><c r="A2"><f>SUM(A1:C1)</f><v>6</v></c></row>)"});
  std::string& styles = parts.at("xl/styles.xml");
  styles.replace(styles.find(R"(<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>)"), 73,
                 R"(<fonts count="2"><font><sz val="11"/><name val="Calibri"/></font>)"
                 R"(<font><b/><sz val="11"/><name val="Calibri"/></font></fonts>)");
  styles.replace(styles.find(R"(<cellXfs count="1">)"), 19, R"(<cellXfs count="2">)");
  styles.replace(styles.find("</cellXfs>"), 0, R"(<xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1"/>)");
  std::string& sheet = parts.at("xl/worksheets/sheet1.xml");
  sheet.replace(sheet.find("<sheetData>"), 0,
                R"(<cols><col min="2" max="3" width="20" customWidth="1"/>)"
                R"(<col min="4" max="16384" width="9" style="1" hidden="1"/></cols>)");
  return mendedPackage(parts, folder / "column-runs.xlsx");
}

// Insert Columns on a sheet whose formatting runs reach the last column: the runs move and are
// cut at the last column (XFD), a run split by the insertion keeps both halves, and formulas
// move as ever. LibreOffice reads the saved file with the same columns hidden and styled, and
// its own same insertion leaves the same values.
TARNELL_HEAVY_TEST(StructureMendedRefusals, ColumnRunsReachingTheLastColumnAreCutThere) {
  savetest::ScratchFolder folder;
  const fs::path source = narrowedColumnRunBook(folder.path());
  const struct {
    const char* name;
    Selection area;
    const char* basic;
    std::vector<NarrowedColumnRun> runs;
    std::map<std::string, std::string> formulas;
  } edits[] = {
      {"insert column A", Selection{{0, 0}, {0, 0}}, "sheet.Columns.insertByIndex(0, 1)",
       {{3, 4, "", false, "20"}, {5, 16384, "1", true, "9"}},
       {{"D1", "=B1+C1"}, {"B2", "=SUM(B1:D1)"}}},
      {"insert three columns at C", Selection{{0, 2}, {0, 4}}, "sheet.Columns.insertByIndex(2, 3)",
       {{2, 2, "", false, "20"}, {6, 6, "", false, "20"}, {7, 16384, "1", true, "9"}},
       {{"F1", "=A1+B1"}, {"A2", "=SUM(A1:F1)"}}},
      {"insert column F", Selection{{0, 5}, {0, 5}}, "sheet.Columns.insertByIndex(5, 1)",
       {{2, 3, "", false, "20"}, {4, 5, "1", true, "9"}, {7, 16384, "1", true, "9"}},
       {{"C1", "=A1+B1"}, {"A2", "=SUM(A1:C1)"}}},
  };
  savetest::LibreOfficeChecks libreOffice;  // LibreOffice's side of every edit, in one run at the end
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.name);
    const fs::path saved = folder.path() / (std::string(edit.name) + ".xlsx");
    ASSERT_EQ(mendedCommand(source, "insertColumns:", edit.area, saved), "");
    EXPECT_EQ(narrowedColumnRuns(savetest::readPackage(saved).at("xl/worksheets/sheet1.xml")), edit.runs);
    const Workbook back = mendedOpened(saved);
    ASSERT_FALSE(back.sheets.empty());
    EXPECT_EQ(mendedFormulas(back.sheets[0]), edit.formulas);
    ASSERT_TRUE(back.sheets[0].hiddenColumns);
    const std::vector<std::int64_t>& hidden = *back.sheets[0].hiddenColumns;
    EXPECT_EQ(hidden.back(), kMaxColumns - 1);
    libreOffice.workbook(saved, edit.name, [=](const Workbook* read) {
      ASSERT_FALSE(read->sheets.empty());
      EXPECT_EQ(mendedValues(*read), mendedValues(back));
      ASSERT_TRUE(read->sheets[0].hiddenColumns);
      EXPECT_EQ(*read->sheets[0].hiddenColumns, hidden);
      ASSERT_TRUE(read->sheets[0].columnStyles && back.sheets[0].columnStyles);
      for (const std::int64_t column : {std::int64_t{7}, std::int64_t{100}, kMaxColumns - 1}) {
        const std::string key = std::to_string(column);
        ASSERT_TRUE(read->sheets[0].columnStyles->count(key) && back.sheets[0].columnStyles->count(key)) << key;
        EXPECT_EQ(read->sheets[0].columnStyles->at(key).bold, back.sheets[0].columnStyles->at(key).bold) << key;
        EXPECT_TRUE(back.sheets[0].columnStyles->at(key).bold) << key;
      }
    });
    libreOffice.edited(source, edit.basic, edit.name, [=](const Workbook* theirs) {
      EXPECT_EQ(mendedValues(*theirs), mendedValues(back));
    });
  }
  libreOffice.run();
  // A cell at the last column is the user's data: inserting a column still refuses, and the
  // file is left as it was.
  savetest::Parts full = savetest::readPackage(source);
  std::string& sheet = full.at("xl/worksheets/sheet1.xml");
  sheet.replace(sheet.find("</row>"), 0, R"(<c r="XFD1"><v>9</v></c>)");
  const fs::path crowded = mendedPackage(full, folder.path() / "crowded.xlsx");
  EXPECT_EQ(mendedCommand(crowded, "insertColumns:", Selection{{0, 0}, {0, 0}}, folder.path() / "refused.xlsx"),
            msg::kCellLimit);
  EXPECT_FALSE(fs::exists(folder.path() / "refused.xlsx"));
}

// A package with a table Stock at A1:C4 (Item, Qty, Price) whose filter element holds
// `filterColumns`, and a total beside it.
fs::path narrowedTableBook(const fs::path& file, const std::string& filterColumns) {
  savetest::Parts parts = savetest::twoSheetParts(
      {R"(<row r="1"><c r="A1" t="inlineStr"><is><t>Item</t></is></c><c r="B1" t="inlineStr"><is><t>Qty</t></is></c>)"
       R"(<c r="C1" t="inlineStr"><is><t>Price</t></is></c><c r="E1"><f>SUM(B2:B4)</f><v>9</v></c></row>)"
       R"(<row r="2"><c r="A2" t="inlineStr"><is><t>pear</t></is></c><c r="B2"><v>3</v></c><c r="C2"><v>1.5</v></c></row>)"
       R"(<row r="3"><c r="A3" t="inlineStr"><is><t>apple</t></is></c><c r="B3"><v>2</v></c><c r="C3"><v>2.5</v></c></row>)"
       R"(<row r="4"><c r="A4" t="inlineStr"><is><t>fig</t></is></c><c r="B4"><v>4</v></c><c r="C4"><v>3.5</v></c></row>)"});
  std::string& types = parts.at("[Content_Types].xml");
  types.replace(types.find("</Types>"), 0,
                R"(<Override PartName="/xl/tables/table1.xml" )"
                R"(ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml"/>)");
  std::string& sheet = parts.at("xl/worksheets/sheet1.xml");
  sheet.replace(sheet.find("<worksheet ") + 10, 0,
                R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")");
  sheet.replace(sheet.find("</worksheet>"), 0, R"(<tableParts count="1"><tablePart r:id="rId1"/></tableParts>)");
  parts["xl/worksheets/_rels/sheet1.xml.rels"] =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/table" )"
      R"(Target="../tables/table1.xml"/></Relationships>)";
  parts["xl/tables/table1.xml"] =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<table xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" id="1" name="Stock" )"
      R"(displayName="Stock" ref="A1:C4" totalsRowShown="0"><autoFilter ref="A1:C4">)" +
      filterColumns +
      R"(</autoFilter><tableColumns count="3"><tableColumn id="1" name="Item"/><tableColumn id="2" name="Qty"/>)"
      R"(<tableColumn id="3" name="Price"/></tableColumns><tableStyleInfo name="TableStyleMedium2" )"
      R"(showFirstColumn="0" showLastColumn="0" showRowStripes="1" showColumnStripes="0"/></table>)";
  return mendedPackage(parts, file);
}

// The table part's filter columns: colId and its hiddenButton flag, and whether it has criteria.
std::vector<std::tuple<int, std::string, bool>> narrowedFilterColumns(const std::string& table) {
  std::vector<std::tuple<int, std::string, bool>> columns;
  const XmlDocument document = savetest::parse(table);
  for (const pugi::xml_node& column : childElements(firstChildElement(document.root(), "autoFilter"), "filterColumn"))
    columns.emplace_back(column.attribute("colId").as_int(), column.attribute("hiddenButton").value(),
                         static_cast<bool>(column.first_child()));
  return columns;
}

// A table whose filter only hides its buttons (hiddenButton, no criteria) hides no row: rows and
// columns are inserted and deleted and its records sorted as in any table. The buttons stay
// hidden on the columns they were on, and LibreOffice reads the saved table with its values. A
// filter with criteria still refuses, with its sentence, and leaves the file as it was.
TARNELL_HEAVY_TEST(StructureMendedRefusals, TableFilterButtonsWithoutCriteriaAreNoActiveFilter) {
  savetest::ScratchFolder folder;
  const std::string hidden = R"(<filterColumn colId="0" hiddenButton="1"/><filterColumn colId="1" hiddenButton="1"/>)"
                             R"(<filterColumn colId="2" hiddenButton="1"/>)";
  const fs::path source = narrowedTableBook(folder.path() / "buttons.xlsx", hidden);
  using Columns = std::vector<std::tuple<int, std::string, bool>>;
  const Columns allHidden = {{0, "1", false}, {1, "1", false}, {2, "1", false}};
  const struct {
    const char* name;
    const char* command;
    Selection area;
    const char* range;
    Columns buttons;
    std::map<std::string, std::string> values;  // cells of the first sheet after the edit
  } edits[] = {
      {"insert row 3", "insertRows:", Selection{{2, 0}, {2, 0}}, "A1:C5", allHidden, {{"E1", "9"}, {"A4", "apple"}}},
      {"delete row 3", "deleteRows:", Selection{{2, 0}, {2, 0}}, "A1:C3", allHidden, {{"E1", "7"}, {"A3", "fig"}}},
      {"insert column B", "insertColumns:", Selection{{0, 1}, {0, 1}}, "A1:D4",
       {{0, "1", false}, {2, "1", false}, {3, "1", false}}, {{"F1", "9"}, {"B1", "'Column1"}}},
      {"delete column A", "deleteColumns:", Selection{{0, 0}, {0, 0}}, "A1:B4", {{0, "1", false}, {1, "1", false}},
       {{"D1", "9"}, {"A1", "Qty"}}},
      {"sort by item", "sortAscending:", Selection{{1, 0}, {1, 0}}, "A1:C4", allHidden,
       {{"A2", "apple"}, {"B2", "2"}, {"A4", "pear"}}},
  };
  savetest::LibreOfficeChecks libreOffice;  // LibreOffice's side of every edit, in one run at the end
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.name);
    const fs::path saved = folder.path() / (std::string(edit.name) + ".xlsx");
    ASSERT_EQ(mendedCommand(source, edit.command, edit.area, saved, mendedAnswers(edit.command)), "");
    const std::string table = savetest::readPackage(saved).at("xl/tables/table1.xml");
    EXPECT_NE(table.find(std::string("ref=\"") + edit.range + "\""), std::string::npos) << table;
    EXPECT_EQ(narrowedFilterColumns(table), edit.buttons) << table;
    const Workbook back = mendedOpened(saved);
    ASSERT_FALSE(back.sheets.empty());
    ASSERT_TRUE(back.sheets[0].tables && back.sheets[0].tables->size() == 1);
    EXPECT_EQ(cellKey(back.sheets[0].tables->front().range.start) + ":" +
                  cellKey(back.sheets[0].tables->front().range.end),
              edit.range);
    const std::map<std::string, std::string> values = mendedValues(back);
    for (const auto& [at, value] : edit.values) {
      const Cell* cell = back.sheets[0].cells.find(*parseAddress(at));
      ASSERT_NE(cell, nullptr) << at;
      const auto calculated = values.find("Sheet1!" + at);
      EXPECT_EQ(calculated != values.end() ? calculated->second : cell->input, value) << at;
    }
    libreOffice.workbook(saved, edit.name, [=](const Workbook* read) {
      ASSERT_FALSE(read->sheets.empty());
      EXPECT_EQ(mendedValues(*read), values);
      ASSERT_TRUE(read->sheets[0].tables && read->sheets[0].tables->size() == 1);
      EXPECT_EQ(read->sheets[0].tables->front().range, back.sheets[0].tables->front().range);
    });
  }
  libreOffice.run();
  // Criteria on a column hide rows: the same edits are refused, and nothing is saved.
  const fs::path filtered = narrowedTableBook(
      folder.path() / "filtered.xlsx",
      R"(<filterColumn colId="0" hiddenButton="1"><filters><filter val="pear"/></filters></filterColumn>)");
  for (const auto& edit : edits) {
    SCOPED_TRACE(std::string("filtered: ") + edit.name);
    const fs::path refused = folder.path() / "refused.xlsx";
    const std::string expected = std::string(edit.command).starts_with("sort") ? kSortFiltersActiveMessage
                                                                               : msg::kClearFilters;
    EXPECT_EQ(mendedCommand(filtered, edit.command, edit.area, refused, mendedAnswers(edit.command)), expected);
    EXPECT_FALSE(fs::exists(refused));
  }
}

// The corpus file's pivots: one on Tabelle2 (A3:D7) over Tabelle1!A1:C4, one on Tabelle3
// (A3:B6, its report filter above) over the table Tabelle1 (Tabelle1!E1:G4). Rows and columns
// inserted or deleted where they move no cell of a pivot's source or output are edited; the
// pivot parts stay as read and LibreOffice reads the saved file with both pivots and the same
// values. An edit that would move those cells, or any other structure edit of a workbook with
// pivots, is still refused.
TARNELL_HEAVY_TEST(StructureMendedRefusals, PivotsBlockOnlyEditsThatMoveTheirCells) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  const fs::path source = fs::path(TARNELL_CORPUS_DIR) / "ExcelPivotTableSample.xlsx";
  const savetest::Parts original = savetest::readPackage(source);
  savetest::ScratchFolder folder;
  const struct {
    const char* name;
    const char* command;
    std::size_t sheet;
    Selection area;
    const char* refusal;  // "" when the edit runs
  } edits[] = {
      {"insert a row below the data", "insertRows:", 0, Selection{{9, 0}, {9, 0}}, ""},
      {"delete rows below the data", "deleteRows:", 0, Selection{{5, 0}, {7, 0}}, ""},
      {"insert a column right of the table", "insertColumns:", 0, Selection{{0, 7}, {0, 7}}, ""},
      {"insert a row below a pivot", "insertRows:", 1, Selection{{12, 0}, {12, 0}}, ""},
      {"delete a column right of a pivot", "deleteColumns:", 1, Selection{{0, 5}, {0, 5}}, ""},
      {"insert a row inside a source", "insertRows:", 0, Selection{{2, 0}, {2, 0}}, msg::kPivotCells},
      {"insert a column inside the table", "insertColumns:", 0, Selection{{0, 5}, {0, 5}}, msg::kPivotCells},
      {"insert a row above a pivot", "insertRows:", 1, Selection{{0, 0}, {0, 0}}, msg::kPivotCells},
      {"delete a column of a pivot", "deleteColumns:", 2, Selection{{0, 1}, {0, 1}}, msg::kPivotCells},
  };
  const Workbook opened = mendedOpened(source);
  savetest::LibreOfficeChecks libreOffice;  // LibreOffice's side of every edit, in one run at the end
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.name);
    const fs::path saved = folder.path() / (std::string(edit.name) + ".xlsx");
    if (!mendedRan(source, edit.command, edit.area, saved, edit.refusal, edit.sheet)) continue;
    const savetest::Parts after = savetest::readPackage(saved);
    mendedPartsKept(original, after, {"xl/pivotTables/", "xl/pivotCache/"});
    EXPECT_NE(after.at("xl/workbook.xml").find("<pivotCaches>"), std::string::npos);
    const Workbook back = mendedOpened(saved);
    ASSERT_EQ(back.sheets.size(), 3U);
    for (std::size_t s = 1; s < 3; ++s) ASSERT_TRUE(back.sheets[s].pivots && back.sheets[s].pivots->size() == 1) << s;
    // LibreOffice reads both pivots where they were, over the sources they had.
    libreOffice.content(saved, edit.name, [](const std::string& content) {
      std::size_t pivots = 0;
      for (std::size_t at = content.find("<table:data-pilot-table "); at != std::string::npos;
           at = content.find("<table:data-pilot-table ", at + 1))
        ++pivots;
      EXPECT_EQ(pivots, 2U);
      for (const char* place : {R"(table:target-range-address="Tabelle2.A3:Tabelle2.D7")",
                                R"(table:target-range-address="Tabelle3.A1:Tabelle3.B6")",
                                R"(table:cell-range-address="Tabelle1.A1:Tabelle1.C4")",
                                R"(table:cell-range-address="Tabelle1.E1:Tabelle1.G4")"})
        EXPECT_NE(content.find(place), std::string::npos) << place;
    });
    libreOffice.workbook(saved, edit.name, [=](const Workbook* read) {
      EXPECT_EQ(mendedValues(*read), mendedValues(back));
    });
  }
  libreOffice.run();
  // Renaming the sheet both pivots read runs: a source naming it follows, one read through its
  // table's name stays. Deleting it would leave them without a source: that refuses, naming one.
  const Outcome<Workbook> renamed = renameSheetInWorkbook(opened, opened.sheets[0].id, "Renamed");
  ASSERT_TRUE(renamed) << renamed.error().message;
  for (std::size_t s = 1; s < 3; ++s) {
    ASSERT_TRUE(renamed->sheets[s].pivots && opened.sheets[s].pivots);
    EXPECT_EQ(renamed->sheets[s].pivots->front().source,
              renameSheetInFormula(opened.sheets[s].pivots->front().source, "Tabelle1", "Renamed"));
  }
  const Outcome<Workbook> removed = removeSheetFromWorkbook(opened, opened.sheets[0].id);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().message,
            msg::pivotReadsDeletedSheet("The pivot \u201cPivotTable1\u201d in Tabelle2!A3", "Tabelle1"));
}

// Formulas over another workbook: its cells ("[1]Data!A1"), through a name of this workbook that
// reads them, and beside cells of this one. The external link holds the other workbook's
// cached values and names no place of this one.
fs::path narrowedExternalLinkBook(const fs::path& file) {
  savetest::Parts parts = savetest::twoSheetParts(
      {R"(<row r="1"><c r="A1"><f>[1]Data!A1+B2</f><v>15</v></c><c r="B1"><f>Far*2</f><v>40</v></c>)"
       R"(<c r="C1"><f>[1]!HsRate(B2)</f><v>7</v></c></row>)"
       R"(<row r="2"><c r="B2"><v>5</v></c></row>)"
       R"(<row r="3"><c r="A3"><f>SUM(B2,'[1]Data'!B2:B3)</f><v>25</v></c></row>)"});
  std::string& types = parts.at("[Content_Types].xml");
  types.replace(types.find("</Types>"), 0,
                R"(<Override PartName="/xl/externalLinks/externalLink1.xml" )"
                R"(ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.externalLink+xml"/>)");
  std::string& workbook = parts.at("xl/workbook.xml");
  workbook.replace(workbook.find("<calcPr"), 0,
                   R"(<externalReferences><externalReference r:id="rId9"/></externalReferences>)"
                   R"(<definedNames><definedName name="Far">[1]Data!$B$2</definedName></definedNames>)");
  std::string& relationships = parts.at("xl/_rels/workbook.xml.rels");
  relationships.replace(relationships.find("</Relationships>"), 0,
                        R"(<Relationship Id="rId9" )"
                        R"(Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/externalLink" )"
                        R"(Target="externalLinks/externalLink1.xml"/>)");
  parts["xl/externalLinks/externalLink1.xml"] =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<externalLink xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
      R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><externalBook r:id="rId1">)"
      R"(<sheetNames><sheetName val="Data"/></sheetNames><sheetDataSet><sheetData sheetId="0">)"
      R"(<row r="1"><cell r="A1"><v>10</v></cell></row><row r="2"><cell r="B2"><v>20</v></cell></row>)"
      R"(</sheetData></sheetDataSet></externalBook></externalLink>)";
  parts["xl/externalLinks/_rels/externalLink1.xml.rels"] =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" )"
      R"(Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/externalLinkPath" )"
      R"(Target="other.xlsx" TargetMode="External"/></Relationships>)";
  return mendedPackage(parts, file);
}

// Rows and columns of a workbook that links another one are inserted and deleted: references to
// the other workbook stay as written (its cells do not move), this workbook's references move,
// and the link part is kept as read. LibreOffice reads the saved file with the same values.
TARNELL_HEAVY_TEST(StructureMendedRefusals, ExternalLinksStayThroughRowAndColumnEdits) {
  savetest::ScratchFolder folder;
  const fs::path source = narrowedExternalLinkBook(folder.path() / "linked.xlsx");
  const savetest::Parts original = savetest::readPackage(source);
  const struct {
    const char* name;
    const char* command;
    Selection area;
    std::map<std::string, std::string> formulas;
    std::map<std::string, std::string> values;
  } edits[] = {
      {"insert row 1", "insertRows:", Selection{{0, 0}, {0, 0}},
       {{"A2", "=[1]Data!A1+B3"}, {"B2", "=Far*2"}, {"C2", "=[1]!HsRate(B3)"}, {"A4", "=SUM(B3,'[1]Data'!B2:B3)"}},
       {{"Sheet1!A2", "15"}, {"Sheet1!B2", "40"}, {"Sheet1!A4", "25"}}},
      {"delete row 3", "deleteRows:", Selection{{2, 0}, {2, 0}},
       {{"A1", "=[1]Data!A1+B2"}, {"B1", "=Far*2"}, {"C1", "=[1]!HsRate(B2)"}},
       {{"Sheet1!A1", "15"}, {"Sheet1!B1", "40"}}},
      {"insert column A", "insertColumns:", Selection{{0, 0}, {0, 0}},
       {{"B1", "=[1]Data!A1+C2"}, {"C1", "=Far*2"}, {"D1", "=[1]!HsRate(C2)"}, {"B3", "=SUM(C2,'[1]Data'!B2:B3)"}},
       {{"Sheet1!B1", "15"}, {"Sheet1!C1", "40"}, {"Sheet1!B3", "25"}}},
  };
  savetest::LibreOfficeChecks libreOffice;  // LibreOffice's side of every edit, in one run at the end
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.name);
    const fs::path saved = folder.path() / (std::string(edit.name) + ".xlsx");
    ASSERT_EQ(mendedCommand(source, edit.command, edit.area, saved, mendedAnswers(edit.command)), "");
    const savetest::Parts after = savetest::readPackage(saved);
    for (const char* part : {"xl/externalLinks/externalLink1.xml", "xl/externalLinks/_rels/externalLink1.xml.rels"})
      EXPECT_EQ(after.at(part), original.at(part)) << part;
    EXPECT_NE(after.at("xl/workbook.xml").find("<externalReference r:id=\"rId9\"/>"), std::string::npos);
    const Workbook back = mendedOpened(saved);
    ASSERT_FALSE(back.sheets.empty());
    EXPECT_EQ(mendedFormulas(back.sheets[0]), edit.formulas);
    ASSERT_TRUE(back.names && back.names->size() == 1);
    EXPECT_EQ(back.names->front().formula, "[1]Data!$B$2");
    const std::map<std::string, std::string> values = mendedValues(back);
    for (const auto& [at, value] : edit.values) {
      ASSERT_TRUE(values.count(at)) << at;
      EXPECT_EQ(values.at(at), value) << at;
    }
    libreOffice.workbook(saved, edit.name, [=](const Workbook* read) {
      ASSERT_FALSE(read->sheets.empty());
      for (const auto& [at, value] : edit.values) {
        const Cell* cell = read->sheets[0].cells.find(*parseAddress(at.substr(7)));
        ASSERT_NE(cell, nullptr) << at;
        EXPECT_EQ(cell->cachedValue.value_or(""), value) << at;
      }
    });
  }
  libreOffice.run();
}

// The table Stock filled by an external data query, whose connection reads a parameter from H1.
fs::path narrowedQueryTableBook(const fs::path& file) {
  savetest::Parts parts = savetest::readPackage(narrowedTableBook(file, ""));
  std::string& table = parts.at("xl/tables/table1.xml");
  table.replace(table.find(" totalsRowShown="), 0, R"( tableType="queryTable")");
  for (int id = 1; id <= 3; ++id) {
    const std::string column = "<tableColumn id=\"" + std::to_string(id) + "\"";
    table.replace(table.find(column) + column.size(), 0, " queryTableFieldId=\"" + std::to_string(id) + "\"");
  }
  std::string& sheet = parts.at("xl/worksheets/sheet1.xml");
  sheet.replace(sheet.find("</row>"), 0, R"(<c r="H1" t="inlineStr"><is><t>north</t></is></c>)");
  std::string& types = parts.at("[Content_Types].xml");
  types.replace(types.find("</Types>"), 0,
                R"(<Override PartName="/xl/queryTables/queryTable1.xml" )"
                R"(ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.queryTable+xml"/>)"
                R"(<Override PartName="/xl/connections.xml" )"
                R"(ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.connections+xml"/>)");
  std::string& relationships = parts.at("xl/_rels/workbook.xml.rels");
  relationships.replace(relationships.find("</Relationships>"), 0,
                        R"(<Relationship Id="rId9" )"
                        R"(Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/connections" )"
                        R"(Target="connections.xml"/>)");
  parts["xl/tables/_rels/table1.xml.rels"] =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/queryTable" )"
      R"(Target="../queryTables/queryTable1.xml"/></Relationships>)";
  parts["xl/queryTables/queryTable1.xml"] =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<queryTable xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" name="Stock query" )"
      R"(connectionId="1" autoFormatId="16" applyNumberFormats="0" applyBorderFormats="0" applyFontFormats="0" )"
      R"(applyPatternFormats="0" applyAlignmentFormats="0" applyWidthHeightFormats="0">)"
      R"(<queryTableRefresh nextId="4"><queryTableFields count="3"><queryTableField id="1" name="Item" tableColumnId="1"/>)"
      R"(<queryTableField id="2" name="Qty" tableColumnId="2"/><queryTableField id="3" name="Price" tableColumnId="3"/>)"
      R"(</queryTableFields></queryTableRefresh></queryTable>)";
  parts["xl/connections.xml"] =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<connections xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
      R"(<connection id="1" name="Stock" type="1" refreshedVersion="6" saveData="1">)"
      R"(<dbPr connection="DSN=stock;" command="SELECT * FROM stock WHERE region = ?"/>)"
      R"(<parameters count="1"><parameter name="region" parameterType="cell" cell="Sheet1!$H$1"/></parameters>)"
      R"(</connection></connections>)";
  return mendedPackage(parts, file);
}

// The cells the connections of a connections part read their parameters from, as written.
std::vector<std::string> narrowedParameterCells(const std::string& connections) {
  std::vector<std::string> cells;
  const XmlDocument document = savetest::parse(connections);
  for (const pugi::xml_node& parameter : descendantElements(document.root(), "parameter"))
    cells.push_back(parameter.attribute("cell").value());
  return cells;
}

// A table filled by an external data query moves whole with rows inserted in it or above it,
// columns inserted left of it, and rows or columns deleted elsewhere: the query's parts stay as
// read but for the cell its connection reads its parameter from, which moves with its row and
// column as a defined name's would, and LibreOffice reads the saved file with the table and its
// values. Columns inserted or deleted inside it, its header row deleted, and an edit that
// deletes the parameter's cell are refused with a sentence that says what to do instead.
TARNELL_HEAVY_TEST(StructureMendedRefusals, QueryTablesRefuseOnlyEditsThatCutThem) {
  savetest::ScratchFolder folder;
  const fs::path source = narrowedQueryTableBook(folder.path() / "query.xlsx");
  const savetest::Parts original = savetest::readPackage(source);
  const std::string parameterLost = msg::connectionParameterDeleted("Stock", "Sheet1!$H$1");
  const struct {
    const char* name;
    const char* command;
    Selection area;
    const char* range;      // the table's range after the edit; "" for a refusal
    std::string parameter;  // the parameter's cell after the edit, or the refusal
  } edits[] = {
      {"insert a row inside", "insertRows:", Selection{{2, 0}, {2, 0}}, "A1:C5", "Sheet1!$H$1"},
      {"delete a data row", "deleteRows:", Selection{{3, 0}, {3, 0}}, "A1:C3", "Sheet1!$H$1"},
      {"insert a row below", "insertRows:", Selection{{6, 0}, {6, 0}}, "A1:C4", "Sheet1!$H$1"},
      {"insert a column right of the parameter", "insertColumns:", Selection{{0, 8}, {0, 8}}, "A1:C4", "Sheet1!$H$1"},
      {"insert a row above the parameter", "insertRows:", Selection{{0, 0}, {0, 0}}, "A2:C5", "Sheet1!$H$2"},
      {"insert a column left of the parameter", "insertColumns:", Selection{{0, 4}, {0, 4}}, "A1:C4", "Sheet1!$I$1"},
      {"delete a column left of the parameter", "deleteColumns:", Selection{{0, 5}, {0, 5}}, "A1:C4", "Sheet1!$G$1"},
      {"insert a column inside", "insertColumns:", Selection{{0, 1}, {0, 1}}, "", msg::kQueryTable},
      {"delete a column inside", "deleteColumns:", Selection{{0, 2}, {0, 2}}, "", msg::kQueryTable},
      // The header row holds the parameter's cell too, which the guard looks at first.
      {"delete the header row", "deleteRows:", Selection{{0, 0}, {0, 0}}, "", parameterLost},
      {"delete the parameter's column", "deleteColumns:", Selection{{0, 7}, {0, 7}}, "", parameterLost},
  };
  savetest::LibreOfficeChecks libreOffice;  // LibreOffice's side of every edit, in one run at the end
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.name);
    const fs::path saved = folder.path() / (std::string(edit.name) + ".xlsx");
    const std::string refusal = mendedCommand(source, edit.command, edit.area, saved, mendedAnswers(edit.command));
    if (!*edit.range) {
      EXPECT_EQ(refusal, edit.parameter);
      EXPECT_FALSE(fs::exists(saved));
      continue;
    }
    ASSERT_EQ(refusal, "");
    const savetest::Parts after = savetest::readPackage(saved);
    for (const char* part : {"xl/queryTables/queryTable1.xml", "xl/tables/_rels/table1.xml.rels"})
      EXPECT_EQ(after.at(part), original.at(part)) << part;
    // The connection part is rewritten only where its parameter's cell moved.
    const std::string& connections = after.at("xl/connections.xml");
    EXPECT_EQ(narrowedParameterCells(connections), std::vector<std::string>{edit.parameter});
    if (edit.parameter == "Sheet1!$H$1") {
      EXPECT_EQ(connections, original.at("xl/connections.xml"));
    } else {
      EXPECT_NE(connections.find(R"(<dbPr connection="DSN=stock;" command="SELECT * FROM stock WHERE region = ?"/>)"),
                std::string::npos);
    }
    const std::string table = after.at("xl/tables/table1.xml");
    EXPECT_NE(table.find(std::string("ref=\"") + edit.range + "\""), std::string::npos) << table;
    EXPECT_NE(table.find(R"(tableType="queryTable")"), std::string::npos) << table;
    EXPECT_NE(table.find(R"(queryTableFieldId="3")"), std::string::npos) << table;
    const Workbook back = mendedOpened(saved);
    ASSERT_TRUE(back.sheets[0].tables && back.sheets[0].tables->size() == 1);
    libreOffice.workbook(saved, edit.name, [=](const Workbook* read) {
      ASSERT_FALSE(read->sheets.empty());
      EXPECT_EQ(mendedValues(*read), mendedValues(back));
      ASSERT_TRUE(read->sheets[0].tables && read->sheets[0].tables->size() == 1);
      EXPECT_EQ(read->sheets[0].tables->front().range, back.sheets[0].tables->front().range);
    });
  }
  libreOffice.run();
}

// Runs registered commands in turn on the first sheet of one document of `file`, as the window
// commits each, and saves the result once: the first refusal's sentence, or "" when all ran.
std::string narrowedEditsInTurn(const fs::path& file, const std::vector<std::pair<std::string, nlohmann::json>>& commands,
                                const Selection& area, const fs::path& saved) {
  auto document = std::make_shared<TarnellDocument>();
  const Workbook book = mendedOpened(file);
  document->replaceBook(book);
  document->setSavedSnapshot(book);
  const std::string sheetID = book.sheets.front().id;
  const CommandRegistry& registry = CommandRegistry::shared();
  for (const auto& [command, args] : commands) {
    const CommandContext context = headlessCommandContext(*document, sheetID, {area}, args, false);
    CommandEffect effect = settleCommandJob(registry.run(command, context), *context.book, sheetID);
    if (const Refusal* refused = std::get_if<Refusal>(&effect.change)) return refused->message;
    const Workbook* proposed = std::get_if<Workbook>(&effect.change);
    if (!proposed) return "no workbook proposed";
    EXPECT_TRUE(document->commitWorkbookEdit(*proposed, registry.find(command)->undoName));
  }
  const Outcome<void> written = saveWorkbook(document->book(), saved);
  EXPECT_TRUE(written) << (written ? "" : written.error().message);
  return "";
}

// A renamed sheet gives the cell a connection reads its parameter from its new name, as a
// defined name's, after the rows the same session inserted above it; deleting the sheet would
// leave the query without its value and is refused naming the connection. LibreOffice reads the
// renamed workbook with the table and its values.
TARNELL_HEAVY_TEST(StructureMendedRefusals, ConnectionParametersFollowTheirSheet) {
  savetest::ScratchFolder folder;
  const fs::path source = narrowedQueryTableBook(folder.path() / "query.xlsx");
  const nlohmann::json rename = {{"button", "Rename"}, {"Name", "County Ranking"}};
  const fs::path renamed = folder.path() / "renamed.xlsx";
  ASSERT_EQ(mendedCommand(source, "renameSheet:", Selection{}, renamed, rename), "");
  EXPECT_EQ(narrowedParameterCells(savetest::readPackage(renamed).at("xl/connections.xml")),
            std::vector<std::string>{"'County Ranking'!$H$1"});
  const fs::path both = folder.path() / "inserted and renamed.xlsx";
  ASSERT_EQ(narrowedEditsInTurn(source, {{"insertRows:", nlohmann::json::object()}, {"renameSheet:", rename}},
                                Selection{{0, 0}, {0, 0}}, both),
            "");
  EXPECT_EQ(narrowedParameterCells(savetest::readPackage(both).at("xl/connections.xml")),
            std::vector<std::string>{"'County Ranking'!$H$2"});
  EXPECT_EQ(mendedCommand(source, "deleteSheet:", Selection{}, folder.path() / "deleted.xlsx",
                          {{"button", "Delete Sheet"}}),
            msg::connectionParameterSheetDeleted("Stock", "Sheet1!$H$1", "Sheet1"));
  const fs::path other = folder.path() / "other deleted.xlsx";
  ASSERT_EQ(mendedCommand(source, "deleteSheet:", Selection{}, other, {{"button", "Delete Sheet"}}, 1), "");
  EXPECT_EQ(savetest::readPackage(other).at("xl/connections.xml"), savetest::readPackage(source).at("xl/connections.xml"));
  const Workbook back = mendedOpened(both);
  ASSERT_FALSE(back.sheets.empty());
  EXPECT_EQ(back.sheets[0].name, "County Ranking");
  if (const std::optional<Workbook> read = savetest::libreOfficeWorkbook(both)) {
    EXPECT_EQ(mendedValues(*read), mendedValues(back));
    ASSERT_TRUE(read->sheets[0].tables && read->sheets[0].tables->size() == 1);
    EXPECT_EQ(read->sheets[0].tables->front().range, back.sheets[0].tables->front().range);
  }
}

}  // namespace
}  // namespace tarnell
