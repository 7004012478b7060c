// Row and column edits that were refused though nothing the refusal named would move or be cut:
// charts reading names, conditional rules the model does not hold, names whose sheet is written
// without quotes, column ranges of tables, spilled arrays and pivots reading a table by name.
// Each edit is made by the registered command as the window commits it, saved, read back, and
// read by LibreOffice; the refusals that still protect something stand.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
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
#include "heavy_test.h"

namespace tarnell {
namespace {

namespace msg = structure_messages;

fs::path followedFixture(const char* name) { return fs::path(TARNELL_FIXTURES_DIR) / name; }

// The `f` texts of a part, in document order (a chart's formulas, a rule's).
std::vector<std::string> followedFormulaTexts(const std::string& part) {
  std::vector<std::string> texts;
  const XmlDocument document = savetest::parse(part);
  for (const pugi::xml_node& formula : descendantElements(document.root(), "f"))
    texts.emplace_back(formula.child_value());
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

// The values LibreOffice shows for the first sheet of each saved file at the given cells, each
// against ours, all files read in one start; nothing to compare where LibreOffice is absent.
void followedLibreOfficeAgrees(const std::vector<std::pair<fs::path, std::map<std::string, std::string>>>& saved) {
  if (!savetest::libreOfficeInstalled()) return;
  savetest::ScratchFolder office;
  std::vector<fs::path> files;
  for (const auto& [file, ours] : saved) files.push_back(file);
  const auto read = savetest::libreOfficeValuesOfEach(files, office.path());
  for (std::size_t i = 0; i < saved.size(); ++i) {
    SCOPED_TRACE(saved[i].first.filename().string());
    const std::vector<std::vector<std::string>>& rows = read[i];
    for (const auto& [at, value] : saved[i].second) {
      const Address cell = *parseAddress(at);
      const std::size_t row = static_cast<std::size_t>(cell.row);
      const std::size_t column = static_cast<std::size_t>(cell.col);
      const std::string theirs = row < rows.size() && column < rows[row].size() ? rows[row][column] : "";
      EXPECT_EQ(theirs, value) << at;
    }
  }
}

// One edit of a table of edits: the command on a selection of a sheet, the refusal it meets (""
// when it runs), and for an edit that runs the first sheet's last formula after it, its cell
// and text ("B21=SUM(A11:A20)").
struct FollowedEdit {
  const char* name;
  const char* command;
  Selection area;
  const char* refusal;
  const char* last;
  std::size_t sheet = 0;
};

// Runs each edit on `source` by its registered command: a refused one with its sentence, saving
// nothing; one that runs is saved, `check` looks at its saved package, and it reads back with
// the last formula named. LibreOffice reads the first edit's file with the same values.
void followedEdits(const fs::path& source, const std::vector<FollowedEdit>& edits,
                   const std::function<void(const FollowedEdit&, const savetest::Parts&)>& check) {
  savetest::ScratchFolder folder;
  for (const FollowedEdit& edit : edits) {
    SCOPED_TRACE(edit.name);
    const fs::path saved = folder.path() / (std::string(edit.name) + ".xlsx");
    if (!mendedRan(source, edit.command, edit.area, saved, edit.refusal, edit.sheet)) continue;
    check(edit, savetest::readPackage(saved));
    const Workbook back = mendedOpened(saved);
    ASSERT_FALSE(back.sheets.empty());
    std::string last;
    for (const auto& [at, formula] : mendedFormulas(back.sheets[0])) last = at + formula;
    EXPECT_EQ(last, edit.last);
    if (&edit != &edits.front()) continue;
    if (const std::optional<Workbook> read = savetest::libreOfficeWorkbook(saved)) {
      EXPECT_EQ(mendedValues(*read), mendedValues(back));
    }
  }
}

// A column chart kept as read that takes its title from Data!$D$1 and its categories and values
// through names of the table's columns ([0]!Months, Data!Sales). Rows and columns inserted or
// deleted move the title's cell in the chart part and leave the names as written; the rest of
// the part is kept. A reference written without a sheet, which the rewrite cannot be sure of,
// refuses only the edits that would move its cells.
TARNELL_HEAVY_TEST(StructureFollowedEdits, ChartsReadingNamesFollowRowAndColumnEdits) {
  const fs::path source = followedFixture("followed-chart-names.xlsx");
  const std::map<std::string, std::vector<std::string>> formulas = {
      {"insert row 12", {"Data!$D$1", "[0]!Months", "Data!Sales"}},
      {"insert row 1", {"Data!$D$2", "[0]!Months", "Data!Sales"}},
      {"delete column C", {"Data!$C$1", "[0]!Months", "Data!Sales"}},
  };
  followedEdits(source,
                {{"insert row 12", "insertRows:", Selection{{11, 0}, {11, 0}}, "", "B21=SUM(A11:A20)"},
                 {"insert row 1", "insertRows:", Selection{{0, 0}, {0, 0}}, "", "B21=SUM(A12:A20)"},
                 {"delete column C", "deleteColumns:", Selection{{0, 2}, {0, 2}}, "", "B20=SUM(A11:A19)"}},
                [&](const FollowedEdit& edit, const savetest::Parts& after) {
                  EXPECT_EQ(followedFormulaTexts(after.at("xl/charts/chart1.xml")), formulas.at(edit.name));
                  const std::string& names = after.at("xl/workbook.xml");
                  EXPECT_NE(names.find(R"(<definedName name="Months">Table1[Month]</definedName>)"), std::string::npos);
                });
  // The values read without a sheet: only an edit that moves B2:B7 is refused.
  savetest::ScratchFolder folder;
  savetest::Parts parts = savetest::readPackage(source);
  std::string& chart = parts.at("xl/charts/chart1.xml");
  chart.replace(chart.find("Data!Sales"), 10, "$B$2:$B$7");
  followedEdits(mendedPackage(parts, folder.path() / "bare.xlsx"),
                {{"insert row 12", "insertRows:", Selection{{11, 0}, {11, 0}}, "", "B21=SUM(A11:A20)"},
                 {"insert row 1", "insertRows:", Selection{{0, 0}, {0, 0}}, msg::unfollowedChart("").c_str(), ""}},
                [](const FollowedEdit&, const savetest::Parts&) {});
  // The sheet named "Sales Data", quoted in the chart's formulas: its name is read whole, spaces
  // and all, and the edit follows as before.
  parts = savetest::readPackage(source);
  std::string& workbook = parts.at("xl/workbook.xml");
  workbook.replace(workbook.find("<sheet name=\"Data\""), 18, "<sheet name=\"Sales Data\"");
  std::string& quoted = parts.at("xl/charts/chart1.xml");
  for (const char* reference : {"Data!$D$1", "Data!Sales"}) quoted.replace(quoted.find(reference), 5, "'Sales Data'!");
  followedEdits(mendedPackage(parts, folder.path() / "quoted.xlsx"),
                {{"insert row 1", "insertRows:", Selection{{0, 0}, {0, 0}}, "", "B21=SUM(A12:A20)"}},
                [](const FollowedEdit&, const savetest::Parts& after) {
                  EXPECT_EQ(followedFormulaTexts(after.at("xl/charts/chart1.xml")),
                            (std::vector<std::string>{"'Sales Data'!$D$2", "[0]!Months", "'Sales Data'!Sales"}));
                });
}

// A "yesterday" rule on A1, which the model does not hold, is kept as read while the edit moves
// neither A1 nor the cell its formula reads; an edit that would move them still refuses, naming
// the rule's place.
TEST(StructureFollowedEdits, UnheldConditionalRulesStayWhereTheEditLeavesThem) {
  const std::string rule = R"(<conditionalFormatting sqref="A1"><cfRule type="timePeriod" dxfId="0" priority="1" )"
                           R"(timePeriod="yesterday"><formula>FLOOR(A1,1)=TODAY()-1</formula></cfRule>)"
                           R"(</conditionalFormatting>)";
  const std::string refused = msg::keptConditionalRuleMoved("Dates!A1");
  followedEdits(followedFixture("followed-time-period.xlsx"),
                {{"insert row 5", "insertRows:", Selection{{4, 0}, {4, 0}}, "", "B13=SUM(A3:A12)"},
                 {"delete row 5", "deleteRows:", Selection{{4, 0}, {4, 0}}, "", "B11=SUM(A3:A10)"},
                 {"insert column B", "insertColumns:", Selection{{0, 1}, {0, 1}}, "", "C12=SUM(A3:A11)"},
                 {"insert row 1", "insertRows:", Selection{{0, 0}, {0, 0}}, refused.c_str(), ""},
                 {"delete column A", "deleteColumns:", Selection{{0, 0}, {0, 0}}, refused.c_str(), ""}},
                [&](const FollowedEdit&, const savetest::Parts& after) {
                  EXPECT_NE(after.at("xl/worksheets/sheet1.xml").find(rule), std::string::npos);
                });
}

// A data bar over B2:B6 from D2 up to the name Top, linked to its second copy in the
// worksheet's extension list: rows inserted or deleted below it, and columns right of D, leave
// the bar, its copy and the cells they read as read; an edit that would move them still refuses,
// naming the bar's place.
TEST(StructureFollowedEdits, DataBarCopiesStayWhereTheEditLeavesThem) {
  const fs::path source = followedFixture("followed-databar-copy.xlsx");
  const std::string part = savetest::readPackage(source).at("xl/worksheets/sheet1.xml");
  const std::string extension = part.substr(part.find("<extLst><ext uri=\"{78C0D931"));
  const std::string refused = msg::keptExtensionRuleMoved("Bars!B2:B6");
  followedEdits(source,
                {{"insert row 8", "insertRows:", Selection{{7, 0}, {7, 0}}, "", "B17=SUM(A9:A16)"},
                 {"delete row 10", "deleteRows:", Selection{{9, 0}, {9, 0}}, "", "B15=SUM(A8:A14)"},
                 {"insert column F", "insertColumns:", Selection{{0, 5}, {0, 5}}, "", "B16=SUM(A8:A15)"},
                 {"insert row 3", "insertRows:", Selection{{2, 0}, {2, 0}}, refused.c_str(), ""},
                 {"delete column C", "deleteColumns:", Selection{{0, 2}, {0, 2}}, refused.c_str(), ""}},
                [&](const FollowedEdit&, const savetest::Parts& after) {
                  const std::string& sheet = after.at("xl/worksheets/sheet1.xml");
                  EXPECT_NE(sheet.find(R"(<cfvo type="num" val="$D$2"/><cfvo type="formula" val="Top"/>)"),
                            std::string::npos);
                  EXPECT_NE(sheet.find(extension), std::string::npos) << sheet;
                });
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
    if (&edit == &edits[0]) followedLibreOfficeAgrees({{saved, {{"C1", sum}}}});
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
       {{"E1", "=SUM(Stock[Price])"},
        {"E2", "=SUM(Stock[[Price]:[Cost]])"},
        {"E3", "=SUM(Stock[[#All],[Price]:[Cost]])"}}},
      {"delete Qty and Price", Selection{{0, 1}, {0, 2}},
       {{"D1", "=SUM(#REF!)"}, {"D2", "=SUM(Stock[Cost])"}, {"D3", "=SUM(Stock[[#All],[Cost]])"}}},
  };
  std::vector<fs::path> savedFiles;
  std::vector<std::map<std::string, std::string>> values;
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.name);
    const fs::path saved = folder.path() / (std::string(edit.name) + ".xlsx");
    ASSERT_EQ(mendedCommand(source, "deleteColumns:", edit.area, saved, mendedAnswers("deleteColumns:")), "");
    const Workbook back = mendedOpened(saved);
    ASSERT_FALSE(back.sheets.empty());
    EXPECT_EQ(mendedFormulas(back.sheets[0]), edit.formulas);
    savedFiles.push_back(saved);
    values.push_back(mendedValues(back));
  }
  // LibreOffice reads every saved file (in one start) with the same values.
  const std::vector<std::optional<Workbook>> read = savetest::libreOfficeWorkbooks(savedFiles);
  for (std::size_t i = 0; i < read.size(); ++i)
    if (read[i]) {
      EXPECT_EQ(mendedValues(*read[i]), values[i]) << edits[i].name;
    }
}

// Two spilled arrays: =B1:B5*10 in A1 over A1:A5, =B1:B3*{1,2,3} in C2 over C2:E4. Rows and
// columns are inserted and deleted through them, or with the anchor's own column: the anchor
// spills again over its new extent when calculated, and the saved results are the
// recalculated ones, nothing left where the spill no longer reaches. LibreOffice reads the same.
TARNELL_HEAVY_TEST(StructureFollowedEdits, SpillsSpillAgainAfterEditsThroughThem) {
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
  std::vector<std::pair<fs::path, std::map<std::string, std::string>>> saved;
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.name);
    const fs::path file = folder.path() / (std::string(edit.name) + ".xlsx");
    ASSERT_EQ(mendedCommand(source, edit.command, edit.area, file, mendedAnswers(edit.command)), "");
    const XmlDocument part = savetest::parse(savetest::readPackage(file).at("xl/worksheets/sheet1.xml"));
    std::map<std::string, std::string> arrays;
    for (const pugi::xml_node& formula : descendantElements(part.root(), "f"))
      if (std::string_view(formula.attribute("t").value()) == "array")
        arrays[formula.parent().attribute("r").value()] =
            std::string(formula.child_value()) + " " + formula.attribute("ref").value();
    EXPECT_EQ(arrays, edit.arrays);
    const Workbook back = mendedOpened(file);
    ASSERT_FALSE(back.sheets.empty());
    for (const auto& [at, value] : edit.values) EXPECT_EQ(followedShown(back.sheets[0], at), value) << at;
    saved.emplace_back(file, edit.values);
  }
  followedLibreOfficeAgrees(saved);
}

// The pivot on "Pivot" reads the table Sales by its name: rows inserted or deleted inside the
// table grow or shrink it, columns beside it move it whole, and the pivot, whose parts stay as
// read, catches up at its next refresh. Columns inserted inside the table would change its
// fields, a deletion of all its rows its source, and rows inserted above the pivot would move
// its output: those still refuse.
TEST(StructureFollowedEdits, PivotsReadingATableByNameFollowItsRows) {
  const fs::path source = followedFixture("followed-pivot-table.xlsx");
  const savetest::Parts original = savetest::readPackage(source);
  const std::map<std::string, std::string> tables = {
      {"insert row 4", "A1:C7"},
      {"delete rows 3 and 4", "A1:C4"},
      {"insert column E", "A1:C6"},
      {"insert column A", "B1:D6"}};
  followedEdits(source,
                {{"insert row 4", "insertRows:", Selection{{3, 0}, {3, 0}}, "", "C10=SUM(Sales[Amount])"},
                 {"delete rows 3 and 4", "deleteRows:", Selection{{2, 0}, {3, 0}}, "", "C7=SUM(Sales[Amount])"},
                 {"insert column E", "insertColumns:", Selection{{0, 4}, {0, 4}}, "", "C9=SUM(Sales[Amount])"},
                 {"insert column A", "insertColumns:", Selection{{0, 0}, {0, 0}}, "", "D9=SUM(Sales[Amount])"},
                 {"insert column B", "insertColumns:", Selection{{0, 1}, {0, 1}}, msg::kPivotCells, ""},
                 {"delete the table's rows", "deleteRows:", Selection{{0, 0}, {5, 0}}, msg::kPivotCells, ""},
                 {"insert row 2 of the pivot's sheet", "insertRows:", Selection{{1, 0}, {1, 0}}, msg::kPivotCells, "",
                  1}},
                [&](const FollowedEdit& edit, const savetest::Parts& after) {
                  mendedPartsKept(original, after, {"xl/pivotTables/", "xl/pivotCache/"});
                  EXPECT_NE(after.at("xl/workbook.xml").find("<pivotCaches>"), std::string::npos);
                  EXPECT_NE(after.at("xl/tables/table1.xml").find("ref=\"" + tables.at(edit.name) + "\""),
                            std::string::npos);
                });
}

}  // namespace
}  // namespace tarnell
