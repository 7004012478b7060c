// Row and column edits that were refused though nothing the refusal named would move or be cut:
// charts reading names, conditional rules the model does not hold, names whose sheet is written
// without quotes, column ranges of tables, spilled arrays and pivots reading a table by name.
// Each edit is made by the registered command as the window commits it, saved, read back, and
// read by LibreOffice; the refusals that still protect something stand.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../package-writer/save_fixture.h"
#include "common/number_text.h"
#include "model/ValueText.h"
#include "package/XmlDocument.h"
#include "package/XmlElements.h"
#include "structure/StructureEdits.h"

#include "structure_mended_support.h"

namespace tarnell {
namespace {

namespace msg = structure_messages;

fs::path followedFixture(const char* name) { return fs::path(TARNELL_FIXTURES_DIR) / name; }

// The `f` texts of a part, in document order (a chart's formulas, a rule's).
std::vector<std::string> followedFormulaTexts(const std::string& part) {
  std::vector<std::string> texts;
  const XmlDocument document = savetest::parse(part);
  for (const pugi::xml_node& formula : descendantElements(document.root(), "f")) texts.emplace_back(formula.child_value());
  return texts;
}

// What a cell of a saved sheet holds, as read back: its cached result, else its constant, a
// number in its shortest form; "" for nothing.
std::string followedShown(const Sheet& sheet, const std::string& at) {
  const Cell* cell = sheet.cells.find(*parseAddress(at));
  if (!cell) return "";
  const std::string text = cell->cachedValue ? std::string(*cell->cachedValue) : cell->input;
  const std::optional<double> number = doubleFromString(text);
  return number ? number_text::shortest(*number) : text;
}

// The values LibreOffice shows for the first sheet of `saved` at the given cells, each against
// ours; nothing to compare where LibreOffice is absent.
void followedLibreOfficeAgrees(const fs::path& saved, const std::map<std::string, std::string>& ours) {
  if (!savetest::libreOfficeInstalled()) return;
  savetest::ScratchFolder office;
  const std::vector<std::vector<std::string>> rows = savetest::libreOfficeValues(saved, office.path());
  for (const auto& [at, value] : ours) {
    const Address cell = *parseAddress(at);
    const std::size_t row = static_cast<std::size_t>(cell.row);
    const std::size_t column = static_cast<std::size_t>(cell.col);
    const std::string theirs = row < rows.size() && column < rows[row].size() ? rows[row][column] : "";
    EXPECT_EQ(theirs, value) << at;
  }
}

// A column chart kept as read that takes its title from Data!$D$1 and its categories and values
// through names of the table's columns ([0]!Months, Data!Sales). Rows and columns inserted or
// deleted move the title's cell in the chart part and leave the names as written; the rest of
// the part is kept. A reference written without a sheet, which the rewrite cannot be sure of,
// refuses only the edits that would move its cells.
TEST(StructureFollowedEdits, ChartsReadingNamesFollowRowAndColumnEdits) {
  savetest::ScratchFolder folder;
  const fs::path source = followedFixture("followed-chart-names.xlsx");
  const savetest::Parts original = savetest::readPackage(source);
  const struct {
    const char* name;
    const char* command;
    Selection area;
    std::vector<std::string> formulas;
    const char* sum;  // the sum of A11:A19 after the edit: its cell and formula
  } edits[] = {
      {"insert row 12", "insertRows:", Selection{{11, 0}, {11, 0}}, {"Data!$D$1", "[0]!Months", "Data!Sales"},
       "B21=SUM(A11:A20)"},
      {"insert row 1", "insertRows:", Selection{{0, 0}, {0, 0}}, {"Data!$D$2", "[0]!Months", "Data!Sales"},
       "B21=SUM(A12:A20)"},
      {"delete column C", "deleteColumns:", Selection{{0, 2}, {0, 2}}, {"Data!$C$1", "[0]!Months", "Data!Sales"},
       "B20=SUM(A11:A19)"},
  };
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.name);
    const fs::path saved = folder.path() / (std::string(edit.name) + ".xlsx");
    ASSERT_EQ(mendedCommand(source, edit.command, edit.area, saved, mendedAnswers(edit.command)), "");
    const savetest::Parts after = savetest::readPackage(saved);
    EXPECT_EQ(followedFormulaTexts(after.at("xl/charts/chart1.xml")), edit.formulas);
    EXPECT_NE(after.at("xl/workbook.xml").find("<definedName name=\"Months\">Table1[Month]</definedName>"),
              std::string::npos);
    const Workbook back = mendedOpened(saved);
    ASSERT_FALSE(back.sheets.empty());
    std::string sum;
    for (const auto& [at, formula] : mendedFormulas(back.sheets[0])) sum = at + formula;
    EXPECT_EQ(sum, edit.sum);
    if (&edit != &edits[0]) continue;
    if (const std::optional<Workbook> read = savetest::libreOfficeWorkbook(saved)) {
      EXPECT_EQ(mendedValues(*read), mendedValues(back));
    }
  }
  // The values read without a sheet: only an edit that moves B2:B7 is refused.
  savetest::Parts parts = original;
  std::string& chart = parts.at("xl/charts/chart1.xml");
  chart.replace(chart.find("Data!Sales"), 10, "$B$2:$B$7");
  const fs::path bare = mendedPackage(parts, folder.path() / "bare.xlsx");
  const fs::path refused = folder.path() / "refused.xlsx";
  EXPECT_EQ(mendedCommand(bare, "insertRows:", Selection{{0, 0}, {0, 0}}, refused), msg::unfollowedChart(""));
  EXPECT_FALSE(fs::exists(refused));
  EXPECT_EQ(mendedCommand(bare, "insertRows:", Selection{{11, 0}, {11, 0}}, folder.path() / "below.xlsx"), "");
}

// A "yesterday" rule on A1, which the model does not hold, is kept as read while the edit moves
// neither A1 nor the cell its formula reads; an edit that would move them still refuses.
TEST(StructureFollowedEdits, UnheldConditionalRulesStayWhereTheEditLeavesThem) {
  savetest::ScratchFolder folder;
  const fs::path source = followedFixture("followed-time-period.xlsx");
  const std::string rule = R"(<conditionalFormatting sqref="A1"><cfRule type="timePeriod" dxfId="0" priority="1" )"
                           R"(timePeriod="yesterday"><formula>FLOOR(A1,1)=TODAY()-1</formula></cfRule>)"
                           R"(</conditionalFormatting>)";
  const struct {
    const char* name;
    const char* command;
    Selection area;
    const char* refusal;
    const char* sum;
  } edits[] = {
      {"insert row 5", "insertRows:", Selection{{4, 0}, {4, 0}}, "", "B13=SUM(A3:A12)"},
      {"delete row 5", "deleteRows:", Selection{{4, 0}, {4, 0}}, "", "B11=SUM(A3:A10)"},
      {"insert column B", "insertColumns:", Selection{{0, 1}, {0, 1}}, "", "C12=SUM(A3:A11)"},
      {"insert row 1", "insertRows:", Selection{{0, 0}, {0, 0}}, msg::kConditionalCount, ""},
      {"delete column A", "deleteColumns:", Selection{{0, 0}, {0, 0}}, msg::kConditionalCount, ""},
  };
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.name);
    const fs::path saved = folder.path() / (std::string(edit.name) + ".xlsx");
    ASSERT_EQ(mendedCommand(source, edit.command, edit.area, saved, mendedAnswers(edit.command)), edit.refusal);
    if (*edit.refusal) {
      EXPECT_FALSE(fs::exists(saved));
      continue;
    }
    EXPECT_NE(savetest::readPackage(saved).at("xl/worksheets/sheet1.xml").find(rule), std::string::npos);
    const Workbook back = mendedOpened(saved);
    ASSERT_FALSE(back.sheets.empty());
    std::string sum;
    for (const auto& [at, formula] : mendedFormulas(back.sheets[0])) sum = at + formula;
    EXPECT_EQ(sum, edit.sum);
    if (&edit != &edits[0]) continue;
    if (const std::optional<Workbook> read = savetest::libreOfficeWorkbook(saved)) {
      EXPECT_EQ(mendedValues(*read), mendedValues(back));
    }
  }
}

// A data bar over B2:B6 from D2 up to the name Top, linked to its second copy in the
// worksheet's extension list: rows inserted or deleted below it, and columns right of D, leave
// the bar, its copy and the cells they read as read; an edit that would move them still refuses.
TEST(StructureFollowedEdits, DataBarCopiesStayWhereTheEditLeavesThem) {
  savetest::ScratchFolder folder;
  const fs::path source = followedFixture("followed-databar-copy.xlsx");
  const std::string extension = savetest::readPackage(source).at("xl/worksheets/sheet1.xml").substr(
      savetest::readPackage(source).at("xl/worksheets/sheet1.xml").find("<extLst><ext uri=\"{78C0D931"));
  const struct {
    const char* name;
    const char* command;
    Selection area;
    const char* refusal;
    const char* sum;
  } edits[] = {
      {"insert row 8", "insertRows:", Selection{{7, 0}, {7, 0}}, "", "B17=SUM(A9:A16)"},
      {"delete row 10", "deleteRows:", Selection{{9, 0}, {9, 0}}, "", "B15=SUM(A8:A14)"},
      {"insert column F", "insertColumns:", Selection{{0, 5}, {0, 5}}, "", "B16=SUM(A8:A15)"},
      {"insert row 3", "insertRows:", Selection{{2, 0}, {2, 0}}, msg::kSparklines, ""},
      {"delete column C", "deleteColumns:", Selection{{0, 2}, {0, 2}}, msg::kSparklines, ""},
  };
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.name);
    const fs::path saved = folder.path() / (std::string(edit.name) + ".xlsx");
    ASSERT_EQ(mendedCommand(source, edit.command, edit.area, saved, mendedAnswers(edit.command)), edit.refusal);
    if (*edit.refusal) {
      EXPECT_FALSE(fs::exists(saved));
      continue;
    }
    const std::string sheet = savetest::readPackage(saved).at("xl/worksheets/sheet1.xml");
    EXPECT_NE(sheet.find(R"(<cfvo type="num" val="$D$2"/><cfvo type="formula" val="Top"/>)"), std::string::npos);
    EXPECT_NE(sheet.find(extension), std::string::npos) << sheet;
    const Workbook back = mendedOpened(saved);
    ASSERT_FALSE(back.sheets.empty());
    std::string sum;
    for (const auto& [at, formula] : mendedFormulas(back.sheets[0])) sum = at + formula;
    EXPECT_EQ(sum, edit.sum);
    if (&edit != &edits[0]) continue;
    if (const std::optional<Workbook> read = savetest::libreOfficeWorkbook(saved)) {
      EXPECT_EQ(mendedValues(*read), mendedValues(back));
    }
  }
}

// The name Nine reads Sheet・1!$A$1:$A$9, its sheet written without quotes as one producer writes
// it: it is read as other programs read it (C1 sums it), and it is written back after a row
// edit with its sheet name quoted, moved where the edit moves its cells.
TEST(StructureFollowedEdits, NamesOfUnquotedSheetsAreReadAndWrittenQuoted) {
  savetest::ScratchFolder folder;
  const fs::path source = followedFixture("followed-sheet-name.xlsx");
  const struct {
    const char* name;
    const char* command;
    Selection area;
    const char* definition;
  } edits[] = {
      {"insert row 5", "insertRows:", Selection{{4, 0}, {4, 0}}, "'Sheet\u30fb1'!$A$1:$A$10"},
      {"delete row 2", "deleteRows:", Selection{{1, 0}, {1, 0}}, "'Sheet\u30fb1'!$A$1:$A$8"},
      {"insert row 12", "insertRows:", Selection{{11, 0}, {11, 0}}, "'Sheet\u30fb1'!$A$1:$A$9"},
  };
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.name);
    const fs::path saved = folder.path() / (std::string(edit.name) + ".xlsx");
    ASSERT_EQ(mendedCommand(source, edit.command, edit.area, saved, mendedAnswers(edit.command)), "");
    const std::string workbook = savetest::readPackage(saved).at("xl/workbook.xml");
    EXPECT_NE(workbook.find(std::string("<definedName name=\"Nine\">") + edit.definition + "</definedName>"),
              std::string::npos)
        << workbook;
    const Workbook back = mendedOpened(saved);
    ASSERT_FALSE(back.sheets.empty());
    const std::map<std::string, std::string> values = mendedValues(back);
    const std::string sum = std::string(edit.command) == "deleteRows:" ? "43" : "45";
    EXPECT_EQ(values.at("Sheet\u30fb1!C1"), sum);
    EXPECT_EQ(followedShown(back.sheets[0], "C1"), sum);
    if (&edit == &edits[0]) followedLibreOfficeAgrees(saved, {{"C1", sum}});
  }
}

// Sums over column ranges of the table Stock (Item, Qty, Price, Cost in A:D): a deleted column at
// an end of a range shrinks it to the columns it keeps, as A1:C1 shrinks when C goes; one in
// the middle leaves it; a range that keeps no column reads #REF!. LibreOffice reads the saved
// formulas with the same values.
TEST(StructureFollowedEdits, TableColumnRangesShrinkWhenAnEndColumnGoes) {
  savetest::ScratchFolder folder;
  const fs::path source = followedFixture("followed-column-range.xlsx");
  const struct {
    const char* name;
    Selection area;
    std::map<std::string, std::string> formulas;
  } edits[] = {
      {"delete Price", Selection{{0, 2}, {0, 2}},
       {{"E1", "=SUM(Stock[Qty])"}, {"E2", "=SUM(Stock[Cost])"}, {"E3", "=SUM(Stock[[#All],[Qty]:[Cost]])"}}},
      {"delete Qty", Selection{{0, 1}, {0, 1}},
       {{"E1", "=SUM(Stock[Price])"}, {"E2", "=SUM(Stock[[Price]:[Cost]])"}, {"E3", "=SUM(Stock[[#All],[Price]:[Cost]])"}}},
      {"delete Qty and Price", Selection{{0, 1}, {0, 2}},
       {{"D1", "=SUM(#REF!)"}, {"D2", "=SUM(Stock[Cost])"}, {"D3", "=SUM(Stock[[#All],[Cost]])"}}},
  };
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.name);
    const fs::path saved = folder.path() / (std::string(edit.name) + ".xlsx");
    ASSERT_EQ(mendedCommand(source, "deleteColumns:", edit.area, saved, mendedAnswers("deleteColumns:")), "");
    const Workbook back = mendedOpened(saved);
    ASSERT_FALSE(back.sheets.empty());
    EXPECT_EQ(mendedFormulas(back.sheets[0]), edit.formulas);
    if (const std::optional<Workbook> read = savetest::libreOfficeWorkbook(saved)) {
      EXPECT_EQ(mendedValues(*read), mendedValues(back));
    }
  }
}

// Two spilled arrays: =B1:B5*10 in A1 over A1:A5, =B1:B3*{1,2,3} in C2 over C2:E4. Rows and
// columns are inserted and deleted through them, or with the anchor's own column: the anchor
// spills again over its new extent when calculated, and the saved results are the
// recalculated ones, nothing left where the spill no longer reaches. LibreOffice reads the same.
TEST(StructureFollowedEdits, SpillsSpillAgainAfterEditsThroughThem) {
  savetest::ScratchFolder folder;
  const fs::path source = followedFixture("followed-spills.xlsx");
  const struct {
    const char* name;
    const char* command;
    Selection area;
    std::map<std::string, std::string> arrays;  // anchor: formula and range as saved
    std::map<std::string, std::string> values;  // cached results as saved ("" for none)
  } edits[] = {
      {"insert row 3", "insertRows:", Selection{{2, 0}, {2, 0}},
       {{"A1", "B1:B6*10 A1:A6"}, {"C2", "B1:B4*{1,2,3} C2:E5"}},
       {{"A1", "10"}, {"A3", "0"}, {"A6", "50"}, {"C4", "0"}, {"E5", "9"}, {"G1", "150"}, {"A9", "7"}}},
      {"delete row 3", "deleteRows:", Selection{{2, 0}, {2, 0}},
       {{"A1", "B1:B4*10 A1:A4"}, {"C2", "B1:B2*{1,2,3} C2:E3"}},
       {{"A3", "40"}, {"A4", "50"}, {"A5", ""}, {"C3", "2"}, {"E3", "6"}, {"G1", "120"}, {"A7", "7"}}},
      {"delete column C", "deleteColumns:", Selection{{0, 2}, {0, 2}}, {{"A1", "B1:B5*10 A1:A5"}},
       {{"C2", ""}, {"D4", ""}, {"F1", "150"}}},
      {"insert column D", "insertColumns:", Selection{{0, 3}, {0, 3}},
       {{"A1", "B1:B5*10 A1:A5"}, {"C2", "B1:B3*{1,2,3} C2:E4"}},
       {{"D2", "2"}, {"E4", "9"}, {"F2", ""}, {"F4", ""}, {"H1", "150"}}},
  };
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.name);
    const fs::path saved = folder.path() / (std::string(edit.name) + ".xlsx");
    ASSERT_EQ(mendedCommand(source, edit.command, edit.area, saved, mendedAnswers(edit.command)), "");
    const XmlDocument part = savetest::parse(savetest::readPackage(saved).at("xl/worksheets/sheet1.xml"));
    std::map<std::string, std::string> arrays;
    for (const pugi::xml_node& formula : descendantElements(part.root(), "f"))
      if (std::string_view(formula.attribute("t").value()) == "array")
        arrays[formula.parent().attribute("r").value()] =
            std::string(formula.child_value()) + " " + formula.attribute("ref").value();
    EXPECT_EQ(arrays, edit.arrays);
    const Workbook back = mendedOpened(saved);
    ASSERT_FALSE(back.sheets.empty());
    for (const auto& [at, value] : edit.values) EXPECT_EQ(followedShown(back.sheets[0], at), value) << at;
    followedLibreOfficeAgrees(saved, edit.values);
  }
}

// The pivot on "Pivot" reads the table Sales by its name: rows inserted or deleted inside the
// table grow or shrink it, columns beside it move it whole, and the pivot, whose parts stay as
// read, catches up at its next refresh. Columns inserted inside the table would change its
// fields, a deletion of all its rows its source, and rows inserted above the pivot would move
// its output: those still refuse.
TEST(StructureFollowedEdits, PivotsReadingATableByNameFollowItsRows) {
  savetest::ScratchFolder folder;
  const fs::path source = followedFixture("followed-pivot-table.xlsx");
  const savetest::Parts original = savetest::readPackage(source);
  const struct {
    const char* name;
    const char* command;
    std::size_t sheet;
    Selection area;
    const char* refusal;
    const char* table;
    const char* total;  // the total of Sales[Amount]: its cell and formula
  } edits[] = {
      {"insert row 4", "insertRows:", 0, Selection{{3, 0}, {3, 0}}, "", "A1:C7", "C10=SUM(Sales[Amount])"},
      {"delete rows 3 and 4", "deleteRows:", 0, Selection{{2, 0}, {3, 0}}, "", "A1:C4", "C7=SUM(Sales[Amount])"},
      {"insert column E", "insertColumns:", 0, Selection{{0, 4}, {0, 4}}, "", "A1:C6", "C9=SUM(Sales[Amount])"},
      {"insert column A", "insertColumns:", 0, Selection{{0, 0}, {0, 0}}, "", "B1:D6", "D9=SUM(Sales[Amount])"},
      {"insert column B", "insertColumns:", 0, Selection{{0, 1}, {0, 1}}, msg::kPivotCells, "", ""},
      {"delete the table's rows", "deleteRows:", 0, Selection{{0, 0}, {5, 0}}, msg::kPivotCells, "", ""},
      {"insert row 2 of the pivot's sheet", "insertRows:", 1, Selection{{1, 0}, {1, 0}}, msg::kPivotCells, "", ""},
  };
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.name);
    const fs::path saved = folder.path() / (std::string(edit.name) + ".xlsx");
    ASSERT_EQ(mendedCommand(source, edit.command, edit.area, saved, mendedAnswers(edit.command), edit.sheet),
              edit.refusal);
    if (*edit.refusal) {
      EXPECT_FALSE(fs::exists(saved));
      continue;
    }
    const savetest::Parts after = savetest::readPackage(saved);
    for (const auto& [name, text] : original)
      if (name.starts_with("xl/pivotTables/") || name.starts_with("xl/pivotCache/")) EXPECT_EQ(after.at(name), text) << name;
    EXPECT_NE(after.at("xl/tables/table1.xml").find(std::string("ref=\"") + edit.table + "\""), std::string::npos);
    const Workbook back = mendedOpened(saved);
    ASSERT_EQ(back.sheets.size(), 2U);
    ASSERT_TRUE(back.sheets[1].pivots && back.sheets[1].pivots->size() == 1);
    std::string total;
    for (const auto& [at, formula] : mendedFormulas(back.sheets[0])) total = at + formula;
    EXPECT_EQ(total, edit.total);
    if (&edit != &edits[0]) continue;
    if (const std::optional<Workbook> read = savetest::libreOfficeWorkbook(saved)) {
      EXPECT_EQ(mendedValues(*read), mendedValues(back));
    }
  }
}

}  // namespace
}  // namespace tarnell
