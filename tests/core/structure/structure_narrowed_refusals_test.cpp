// Structure edits that were refused though the refusal protected nothing: column formatting that
// reaches the last column, table filter buttons without criteria. Each edit is made by the registered command as the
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
#include "data-tools/SortRecords.h"
#include "structure/StructureEdits.h"

#include "structure_mended_support.h"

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
TEST(StructureMendedRefusals, ColumnRunsReachingTheLastColumnAreCutThere) {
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
    if (const std::optional<Workbook> read = savetest::libreOfficeWorkbook(saved)) {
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
    }
    savetest::ScratchFolder office;
    if (const std::optional<Workbook> theirs = savetest::libreOfficeEdited(source, edit.basic, office.path())) {
      EXPECT_EQ(mendedValues(*theirs), mendedValues(back));
    }
  }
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
TEST(StructureMendedRefusals, TableFilterButtonsWithoutCriteriaAreNoActiveFilter) {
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
    if (const std::optional<Workbook> read = savetest::libreOfficeWorkbook(saved)) {
      ASSERT_FALSE(read->sheets.empty());
      EXPECT_EQ(mendedValues(*read), values);
      ASSERT_TRUE(read->sheets[0].tables && read->sheets[0].tables->size() == 1);
      EXPECT_EQ(read->sheets[0].tables->front().range, back.sheets[0].tables->front().range);
    }
  }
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

}  // namespace
}  // namespace tarnell
