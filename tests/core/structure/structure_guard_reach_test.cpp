// Row and column edits the structure guard refused though nothing of the package could be left
// at a wrong place: a workbook whose structure (its list of sheets) is locked, ignored errors,
// legacy arrays the edit moves whole or leaves, names the workbook does not define, links to a
// whole sheet or to a sheet it does not have, and saved sort states the edit moves, stretches or
// does not reach. Each edit is made by the registered command and committed as the window
// commits it, saved, read back, and opened by LibreOffice with the same values; the refusals
// that protect something still stand and leave the workbook as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../package-writer/save_fixture.h"
#include "document/CommandCommit.h"
#include "structure/StructureGuards.h"

#include "structure_mended_support.h"
#include "heavy_test.h"

namespace tarnell {
namespace {

namespace msg = structure_messages;

struct GuardReachCase {
  const char* name;
  const char* command;
  std::size_t sheet;  // the sheet the command runs on
  const char* first;  // the selection's first and last cell
  const char* last;
  std::string refusal;                                  // the sentence, or "" when the edit is made
  std::vector<std::pair<std::string, std::string>> written;  // part, a text it holds after the save
  std::map<std::string, std::string> inputs;            // "Sheet!A1" -> its input, read back
  nlohmann::json args = nlohmann::json::object();       // answers beside a delete's confirmation
};

// Every stored input of every sheet, "Sheet!A1" -> input.
std::map<std::string, std::string> guardReachInputs(const Workbook& book) {
  std::map<std::string, std::string> inputs;
  for (const Sheet& sheet : book.sheets)
    for (const auto& [at, cell] : sheet.cells)
      if (!cell.input.empty()) inputs[sheet.name + "!" + cellKey(at)] = cell.input;
  return inputs;
}

// The command run on a sheet of `file` and committed as the window commits it (the protection
// gate included), then saved to `saved`: the refusal's sentence, or "" when it was made.
std::string guardReachCommand(const fs::path& file, const GuardReachCase& edit, const fs::path& saved) {
  const Workbook book = mendedOpened(file);
  if (book.sheets.size() <= edit.sheet) return "no sheet";
  auto document = std::make_shared<TarnellDocument>();
  document->replaceBook(book);
  document->setSavedSnapshot(book);
  const std::string sheetID = book.sheets[edit.sheet].id;
  nlohmann::json args = mendedAnswers(edit.command);
  args.update(edit.args);
  const Selection area{*parseAddress(edit.first), *parseAddress(edit.last ? edit.last : edit.first)};
  const CommandContext context = headlessCommandContext(*document, sheetID, {area}, args, false);
  const CommandCommitResult result =
      commitCommandEffect(*document, sheetID, CommandRegistry::shared().run(edit.command, context));
  if (!result.ok) {
    EXPECT_EQ(document->book(), book);
    return result.message;
  }
  const Outcome<void> written = saveWorkbook(document->book(), saved);
  EXPECT_TRUE(written) << (written ? "" : written.error().message);
  return "";
}

// Runs each edit on the fixture; every edit made is saved, read back with the inputs the case
// names, and opened by LibreOffice (all in one run) with the values our reading gives.
void expectGuardReach(const char* fixture, const std::vector<GuardReachCase>& edits) {
  const fs::path source = fs::path(TARNELL_FIXTURES_DIR) / fixture;
  savetest::ScratchFolder folder;
  std::vector<fs::path> made;
  std::vector<std::map<std::string, std::string>> values;
  for (const GuardReachCase& edit : edits) {
    SCOPED_TRACE(std::string(fixture) + ": " + edit.name);
    const fs::path saved = folder.path() / (std::string(edit.name) + ".xlsx");
    ASSERT_EQ(guardReachCommand(source, edit, saved), edit.refusal);
    if (!edit.refusal.empty()) {
      EXPECT_FALSE(fs::exists(saved));
      continue;
    }
    const savetest::Parts parts = savetest::readPackage(saved);
    for (const auto& [part, text] : edit.written) {
      ASSERT_TRUE(parts.count(part)) << part;
      EXPECT_NE(parts.at(part).find(text), std::string::npos) << part << " lacks " << text << ":\n" << parts.at(part);
    }
    const Workbook back = mendedOpened(saved);
    const std::map<std::string, std::string> inputs = guardReachInputs(back);
    for (const auto& [cell, input] : edit.inputs) {
      const auto found = inputs.find(cell);
      EXPECT_TRUE(found != inputs.end() && found->second == input)
          << cell << " holds " << (found == inputs.end() ? "nothing" : found->second) << ", not " << input;
    }
    made.push_back(saved);
    values.push_back(mendedValues(back));
  }
  const std::vector<std::optional<Workbook>> theirs = savetest::libreOfficeWorkbooks(made);
  for (std::size_t i = 0; i < theirs.size(); ++i)
    if (theirs[i]) {
      EXPECT_EQ(mendedValues(*theirs[i]), values[i]) << fixture << ": LibreOffice's reading of " << made[i].filename();
    }
}

// The workbook's structure lock guards its list of sheets, not the rows and columns of its
// sheets: those follow each sheet's own protection, which here allows inserting rows and
// columns on "Guarded" and not deleting them. Renaming a sheet stays refused.
TARNELL_HEAVY_TEST(StructureGuardReach, StructureLockLeavesRowsAndColumnsToTheSheets) {
  const std::pair<std::string, std::string> lock{"xl/workbook.xml", R"(<workbookProtection lockStructure="1"/>)"};
  const std::pair<std::string, std::string> guarded{"xl/worksheets/sheet2.xml", R"(insertRows="0")"};
  expectGuardReach("structure-locked-book.xlsx",
                   {
                       {"insert row 2", "insertRows:", 0, "A2", nullptr, "", {lock, guarded},
                        {{"Open!B1", "=SUM(A1:A5)"}, {"Open!A3", "2"}}},
                       {"delete row 3", "deleteRows:", 0, "A3", nullptr, "", {lock}, {{"Open!B1", "=SUM(A1:A3)"}}},
                       {"insert column A", "insertColumns:", 0, "A1", nullptr, "", {lock}, {{"Open!C1", "=SUM(B1:B4)"}}},
                       {"delete column B", "deleteColumns:", 0, "B1", nullptr, "", {lock}, {{"Open!A4", "4"}}},
                       {"insert row 1 of the protected sheet", "insertRows:", 1, "A1", nullptr, "", {lock, guarded},
                        {{"Guarded!B2", "=A2*10"}}},
                       {"insert column A of the protected sheet", "insertColumns:", 1, "A1", nullptr, "", {lock},
                        {{"Guarded!C1", "=B1*10"}}},
                       {"delete row 3 of the protected sheet", "deleteRows:", 1, "A3", nullptr, msg::kProtected, {}, {}},
                       {"rename a sheet", "renameSheet:", 0, "A1", nullptr, msg::kProtected, {}, {},
                        {{"button", "Rename"}, {"Name", "Renamed"}}},
                   });
}

// Ignored errors name ranges alone: they move with the cells, shrink with a deletion, and go
// when all their cells go (the element with them when none is left).
TEST(StructureGuardReach, IgnoredErrorsMoveWithTheirCells) {
  const std::string part = "xl/worksheets/sheet1.xml";
  const auto ignored = [&](const std::string& sqref) {
    return std::pair<std::string, std::string>{part, R"(<ignoredError sqref=")" + sqref + R"(" numberStoredAsText="1"/>)"};
  };
  expectGuardReach("ignored-errors.xlsx",
                   {
                       {"insert row 1", "insertRows:", 0, "A1", nullptr, "", {ignored("B2:B3 G2:G3")},
                        {{"Sheet1!A5", "=SUM(A2:A4)"}}},
                       {"delete row 2", "deleteRows:", 0, "A2", nullptr, "", {ignored("B1:B1 G1:G1")},
                        {{"Sheet1!A3", "=SUM(A1:A2)"}}},
                       {"insert column C", "insertColumns:", 0, "C1", nullptr, "", {ignored("B1:B2 H1:H2")}, {}},
                       {"delete column B", "deleteColumns:", 0, "B1", nullptr, "", {ignored("F1:F2")}, {}},
                   });
  // Deleting every row the ranges hold leaves nothing to ignore.
  savetest::ScratchFolder folder;
  const GuardReachCase both{"delete rows 1 to 2", "deleteRows:", 0, "A1", "A2", "", {}, {}};
  const fs::path saved = folder.path() / "both.xlsx";
  ASSERT_EQ(guardReachCommand(fs::path(TARNELL_FIXTURES_DIR) / "ignored-errors.xlsx", both, saved), "");
  EXPECT_EQ(savetest::readPackage(saved).at(part).find("ignoredError"), std::string::npos);
}

// A legacy array moves whole with an edit that leaves its cells together, its range and its
// formula's references rewritten, or goes whole with the lines deleted under it; an edit of
// another sheet rewrites what it reads there. An edit through an array still refuses.
TEST(StructureGuardReach, LegacyArraysTheEditDoesNotCut) {
  const std::string part = "xl/worksheets/sheet1.xml";
  const auto written = [&](const std::string& text) { return std::pair<std::string, std::string>{part, text}; };
  expectGuardReach(
      "legacy-arrays.xlsx",
      {
          {"insert row 1, above the arrays", "insertRows:", 0, "A1", nullptr, "",
           {written(R"(<f t="array" ref="D3:D5">B3:B5*2</f>)"), written(R"(<f t="array" ref="E3:E5">Sheet2!A1:A3+B3:B5</f>)")},
           {{"Sheet1!D3", "=B3:B5*2"}, {"Sheet1!F2", "=SUM(D3:D5)"}}},
          {"insert row 6, below them", "insertRows:", 0, "A6", nullptr, "", {written(R"(<f t="array" ref="D2:D4">B2:B4*2</f>)")},
           {{"Sheet1!D2", "=B2:B4*2"}, {"Sheet1!B7", "5"}}},
          {"delete row 5, below them", "deleteRows:", 0, "A5", nullptr, "", {written(R"(<f t="array" ref="D2:D4">B2:B4*2</f>)")},
           {{"Sheet1!B5", "5"}}},
          {"insert column A, before them", "insertColumns:", 0, "A1", nullptr, "",
           {written(R"(<f t="array" ref="E2:E4">C2:C4*2</f>)"), written(R"(<f t="array" ref="F2:F4">Sheet2!A1:A3+C2:C4</f>)")},
           {{"Sheet1!G1", "=SUM(E2:E4)"}}},
          {"insert column E, between them", "insertColumns:", 0, "E1", nullptr, "",
           {written(R"(<f t="array" ref="D2:D4">B2:B4*2</f>)"), written(R"(<f t="array" ref="F2:F4">Sheet2!A1:A3+B2:B4</f>)")},
           {{"Sheet1!G1", "=SUM(D2:D4)"}}},
          {"insert row 1 of the sheet an array reads", "insertRows:", 1, "A1", nullptr, "",
           {written(R"(<f t="array" ref="E2:E4">Sheet2!A2:A4+B2:B4</f>)")}, {{"Sheet2!A2", "10"}}},
          {"insert row 3, through them", "insertRows:", 0, "A3", nullptr, msg::legacyArrayCut("Sheet1!D2:D4"), {}, {}},
          {"delete row 4, through them", "deleteRows:", 0, "A4", nullptr, msg::legacyArrayCut("Sheet1!D2:D4"), {}, {}},
          {"delete column D, the whole of one array", "deleteColumns:", 0, "D1", nullptr, "",
           {written(R"(<f t="array" ref="D2:D4">Sheet2!A1:A3+B2:B4</f>)")}, {{"Sheet1!D2", "=Sheet2!A1:A3+B2:B4"}}},
      });
}

// A formula reading a name the workbook does not define (one of a sheet it does not have among
// them, one beginning with a letter beyond ASCII) names no cell: it keeps its text and shows
// #NAME?, while the references beside it move. A name beginning with such a letter that the
// workbook defines reads its cells.
TEST(StructureGuardReach, NamesTheWorkbookDoesNotDefineKeepTheirText) {
  expectGuardReach("undefined-name.xlsx",
                   {
                       {"insert row 3", "insertRows:", 0, "A3", nullptr, "", {},
                        {{"Sheet1!B2", "=IF(Gone!Undefined_Name<>\"\",1,0)"},
                         {"Sheet1!B1", "=IF(Undefined_Name<>\"\",1,0)"},
                         {"Sheet1!B4", "=Ürün+A4"},
                         {"Sheet1!C4", "=Übertrag*10"},
                         {"Sheet1!B5", "=Undefined_Name+A5"},
                         {"Sheet1!B6", "='Old data'!Rate*A6"},
                         {"Sheet1!C6", "=SUM(A1:A6)"}}},
                       {"delete row 1", "deleteRows:", 0, "A1", nullptr, "", {},
                        {{"Sheet1!B1", "=IF(Gone!Undefined_Name<>\"\",1,0)"}, {"Sheet1!C4", "=SUM(A1:A4)"}}},
                       {"insert column A", "insertColumns:", 0, "A1", nullptr, "", {},
                        {{"Sheet1!C2", "=IF(Gone!Undefined_Name<>\"\",1,0)"}, {"Sheet1!C4", "=Undefined_Name+B4"},
                         {"Sheet1!C3", "=Ürün+B3"}}},
                   });
  // The name defined reads its cell: 1 times 10.
  EXPECT_EQ(mendedValues(mendedOpened(fs::path(TARNELL_FIXTURES_DIR) / "undefined-name.xlsx")).at("Sheet1!C3"), "10");
}

// A link to a whole sheet, or to a sheet the workbook does not have, names no cell: it moves
// with its own cell and keeps its location as written. A link to a cell follows the cell.
// Renaming the sheet a link names whole gives the link the new name.
TEST(StructureGuardReach, LinksNamingNoCellKeepTheirLocation) {
  const std::string part = "xl/worksheets/sheet1.xml";
  const auto link = [&](const std::string& ref, const std::string& location) {
    return std::pair<std::string, std::string>{
        part, R"(<hyperlink ref=")" + ref + ":" + ref + R"(" location=")" + location + "\""};
  };
  expectGuardReach("sheet-links.xlsx",
                   {
                       {"insert row 1 beside the links", "insertRows:", 0, "A1", nullptr, "",
                        {link("A8", "Sheet2"), link("A9", "Gone!A1"), link("A10", "Sheet2!B2")}, {}},
                       {"insert row 1 of the sheet linked", "insertRows:", 1, "A1", nullptr, "",
                        {link("A7", "Sheet2"), link("A8", "Gone!A1"), link("A9", "Sheet2!B3")},
                        {{"Sheet2!C2", "=B3"}}},
                       {"delete column A of the sheet linked", "deleteColumns:", 1, "A1", nullptr, "",
                        {link("A7", "Sheet2"), link("A9", "Sheet2!A2")}, {}},
                       {"rename the sheet linked whole", "renameSheet:", 1, "A1", nullptr, "",
                        {link("A7", "Renamed"), link("A8", "Gone!A1"), link("A9", "Renamed!B2")}, {},
                        {{"button", "Rename"}, {"Name", "Renamed"}}},
                   });
}

// A saved sort state names the records it sorted: an edit of another sheet leaves it, one of
// its own sheet moves it whole (a table's and a sheet's filter's alike), does not reach it, or
// stretches and shrinks it with the rows and columns inserted and deleted inside it, as its
// filter stretches. A sort condition whose column goes goes with it, and a sort state left
// without conditions goes too. A cell edit through the sorted records still refuses, naming
// them.
TEST(StructureGuardReach, SortStatesFollowTheirRecords) {
  const auto table = [](const std::string& text) {
    return std::pair<std::string, std::string>{"xl/tables/table1.xml", text};
  };
  const auto filtered = [](const std::string& text) {
    return std::pair<std::string, std::string>{"xl/worksheets/sheet3.xml", text};
  };
  const std::string tableKept = R"(<sortState ref="A2:C5"><sortCondition ref="B2:B5"/></sortState>)";
  const std::string filterKept = R"(<sortState ref="A2:B4"><sortCondition ref="A2:A4"/></sortState>)";
  expectGuardReach(
      "sort-states.xlsx",
      {
          {"insert row 2 of another sheet", "insertRows:", 0, "A2", nullptr, "", {table(tableKept), filtered(filterKept)},
           {{"Data!B1", "=SUM(A1:A5)"}}},
          {"delete column A of another sheet", "deleteColumns:", 0, "A1", nullptr, "", {table(tableKept)}, {}},
          {"insert row 1 above the table", "insertRows:", 1, "A1", nullptr, "",
           {table(R"(ref="A2:C6")"), table(R"(<sortState ref="A3:C6"><sortCondition ref="B3:B6"/></sortState>)")},
           {{"Sorted!A3", "apple"}}},
          {"insert row 7 below the table", "insertRows:", 1, "A7", nullptr, "", {table(tableKept)}, {}},
          {"insert column A before the table", "insertColumns:", 1, "A1", nullptr, "",
           {table(R"(<sortState ref="B2:D5"><sortCondition ref="C2:C5"/></sortState>)")}, {}},
          {"insert row 1 above the sheet's filter", "insertRows:", 2, "A1", nullptr, "",
           {filtered(R"(<autoFilter ref="A2:B5"/><sortState ref="A3:B5"><sortCondition ref="A3:A5"/></sortState>)")},
           {{"Filtered!B4", "5"}}},
          {"insert row 3 through the table's sorted records", "insertRows:", 1, "A3", nullptr, "",
           {table(R"(ref="A1:C6")"), table(R"(<sortState ref="A2:C6"><sortCondition ref="B2:B6"/></sortState>)")},
           {{"Sorted!A4", "fig"}, {"Sorted!B6", "4"}}},
          {"delete rows 3 to 4 through the table's sorted records", "deleteRows:", 1, "A3", "A4", "",
           {table(R"(ref="A1:C3")"), table(R"(<sortState ref="A2:C3"><sortCondition ref="B2:B3"/></sortState>)")},
           {{"Sorted!A3", "plum"}}},
          {"insert column B through the table's sorted records", "insertColumns:", 1, "B1", nullptr, "",
           {table(R"(<sortState ref="A2:D5"><sortCondition ref="C2:C5"/></sortState>)")}, {{"Sorted!C2", "1"}}},
          {"delete row 3 through the sheet's sorted records", "deleteRows:", 2, "A3", nullptr, "",
           {filtered(R"(<autoFilter ref="A1:B3"/><sortState ref="A2:B3"><sortCondition ref="A2:A3"/></sortState>)")},
           {{"Filtered!A3", "cy"}}},
          {"insert row 4 through the sheet's sorted records", "insertRows:", 2, "A4", nullptr, "",
           {filtered(R"(<autoFilter ref="A1:B5"/><sortState ref="A2:B5"><sortCondition ref="A2:A5"/></sortState>)")},
           {{"Filtered!B5", "9"}}},
          {"insert cells down through the table's sorted records", "insertSelectedCells:", 1, "B3", nullptr,
           msg::savedSortState("Sorted!A2:C5"), {}, {}, {{"button", "Apply"}}},
      });
  // The sheet's sort key deleted: its condition goes, and with it the sort state, while the
  // filter stays.
  savetest::ScratchFolder folder;
  const GuardReachCase key{"delete column A", "deleteColumns:", 2, "A1", nullptr, "", {}, {}};
  const fs::path saved = folder.path() / "key.xlsx";
  ASSERT_EQ(guardReachCommand(fs::path(TARNELL_FIXTURES_DIR) / "sort-states.xlsx", key, saved), "");
  const std::string part = savetest::readPackage(saved).at("xl/worksheets/sheet3.xml");
  EXPECT_NE(part.find(R"(<autoFilter ref="A1:A4"/>)"), std::string::npos) << part;
  EXPECT_EQ(part.find("sortState"), std::string::npos) << part;
}

// A chart that takes its labels from cells keeps that formula as written in its part, while its
// series and anchor follow the edit: an edit that moves none of the label cells runs (rows and
// columns below and beside them, the chart moved down, another sheet), each saved with the
// labels' formula as read and the series rewritten. An edit that would move the label cells
// refuses, naming the chart and the cells.
TEST(StructureGuardReach, ChartLabelsFromCellsStopOnlyEditsThatMoveThem) {
  const auto chart = [](const std::string& text) { return std::pair<std::string, std::string>{"xl/charts/chart1.xml", text}; };
  const auto labels = chart("<c15:f>Data!$C$2:$C$4</c15:f>");
  const std::string refusal = msg::chartExtensionCells("Chart", "Data!$C$2:$C$4");
  expectGuardReach(
      "chart-label-range.xlsx",
      {
          {"insert row 30, below everything", "insertRows:", 0, "A30", nullptr, "",
           {labels, chart("<c:f>Data!$B$2:$B$4</c:f>")}, {{"Data!B6", "=SUM(B2:B4)"}}},
          {"insert row 8, above the chart", "insertRows:", 0, "A8", nullptr, "",
           {labels, chart("<c:f>Data!$A$2:$A$4</c:f>"), {"xl/drawings/drawing1.xml", "<xdr:row>8</xdr:row>"}}, {}},
          {"delete row 6, below the labels", "deleteRows:", 0, "A6", nullptr, "", {labels}, {}},
          {"insert column M, beside everything", "insertColumns:", 0, "M1", nullptr, "", {labels}, {}},
          {"insert row 2 of another sheet", "insertRows:", 1, "A2", nullptr, "", {labels}, {{"Other!A5", "=SUM(A1:A4)"}}},
          {"insert row 1, above the labels", "insertRows:", 0, "A1", nullptr, refusal, {}, {}},
          {"delete column C, the labels", "deleteColumns:", 0, "C1", nullptr, refusal, {}, {}},
      });
}

}  // namespace
}  // namespace tarnell
