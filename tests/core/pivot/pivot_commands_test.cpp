// The pivot commands through the registry and the document's commit: create with the dialog's
// and the editor's answers, edit, refresh after a source edit, convert and undo.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "commands/CommandRegistry.h"
#include "document/TarnellDocument.h"
#include "pivot/PivotEditing.h"
#include "pivot/PivotPlacement.h"
#include "pivot/PivotSource.h"

namespace tarnell {
namespace {

void pivotCommandSet(Sheet& sheet, std::int64_t row, std::int64_t col, const std::string& input) {
  Cell cell;
  cell.input = input;
  sheet.setCell(row, col, std::move(cell));
}

// Region | Quarter | Amount over A1:C5 of the sheet "Bob's Data".
Workbook pivotCommandBook() {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets[0];
  sheet.id = "data";
  sheet.name = "Bob's Data";
  const char* rows[][3] = {{"Region", "Quarter", "Amount"}, {"North", "Q1", "10"}, {"South", "Q1", "5"},
                           {"North", "Q2", "6"},           {"West", "Q2", "2"}};
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 3; ++c) pivotCommandSet(sheet, r, c, rows[r][c]);
  }
  return book;
}

class PivotCommandRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    document = std::make_shared<TarnellDocument>();
    document->replaceBook(pivotCommandBook());
    document->setSavedSnapshot(document->book());
  }

  CommandEffect run(const std::string& id, nlohmann::json args, Selection selection = {{1, 0}, {1, 0}},
                    std::string sheetID = "data") {
    CommandContext made;
    made.book = std::make_shared<const Workbook>(document->book());
    made.sheetID = std::move(sheetID);
    made.selection = selection;
    made.areas = {selection};
    made.args = std::move(args);
    // The window runs the reads and placements as record jobs; here they are made at once.
    CommandEffect effect = settleCommandJob(CommandRegistry::shared().run(id, made), document->book(), made.sheetID);
    if (const Workbook* proposed = std::get_if<Workbook>(&effect.change)) {
      EXPECT_TRUE(document->commitWorkbookEdit(*proposed, CommandRegistry::shared().find(id)->undoName));
    }
    return effect;
  }

  const Sheet& sheetNamed(const std::string& name) const {
    for (const Sheet& sheet : document->book().sheets) {
      if (sheet.name == name) return sheet;
    }
    return document->book().sheets[0];
  }

  static std::string input(const Sheet& sheet, std::int64_t row, std::int64_t col) { return sheet.cellAt(row, col).input; }

  std::shared_ptr<TarnellDocument> document;
};

TEST_F(PivotCommandRuns, CreateWithTheDefaultSourceOnANewWorksheetIsOneUndoStep) {
  // A single cell selected: the record range around it with its header, on the quoted sheet.
  CommandEffect effect = run("createPivot:", {{"button", "Choose Fields"}, {"Place on a new worksheet", true}});
  ASSERT_FALSE(effect.refused()) << std::get<Refusal>(effect.change).message;
  const Sheet& pivotSheet = sheetNamed("Pivot 1");
  ASSERT_TRUE(pivotSheet.pivots);
  const WorkbookPivot& pivot = pivotSheet.pivots->front();
  EXPECT_EQ(pivot.source, "'Bob''s Data'!A1:C5");
  EXPECT_EQ(pivot.name, "PivotTable1");
  EXPECT_EQ(pivot.measures[0].name, "Sum of Amount");  // the first field holding numbers
  EXPECT_EQ(input(pivotSheet, 1, 0), "'North");
  EXPECT_EQ(input(pivotSheet, 1, 1), "16.0");
  EXPECT_EQ(effect.showSheet, std::optional<std::string>(pivotSheet.id));
  EXPECT_TRUE(document->undo());
  EXPECT_EQ(document->book().sheets.size(), 1u);
}

TEST_F(PivotCommandRuns, CreateWithTheEditorsAnswersThenRefreshAndConvert) {
  const nlohmann::json answers = {{"button", "Choose Fields"},
                                  {"Source", "A1:C5"},
                                  {"Cell on current sheet", " E2 "},
                                  {"Place on a new worksheet", false},
                                  {"Pivot name", "ByQuarter"},
                                  {"Row field 1", "Region"},
                                  {"Column field 1", "Quarter"},
                                  {"Value field 1", "Amount"},
                                  {"Aggregation 1", "Maximum"},
                                  {"Value caption 1", ""},
                                  {"Filters", {{{"field", "Region"}, {"allowed", {"north", "South"}}}}}};
  CommandEffect created = run("createPivot:", answers);
  ASSERT_FALSE(created.refused()) << std::get<Refusal>(created.change).message;
  const Sheet& sheet = document->book().sheets[0];
  ASSERT_TRUE(sheet.pivots);
  EXPECT_EQ(sheet.pivots->front().measures[0].name, "Maximum of Amount");
  // One header row: the row field's caption beside the column items.
  EXPECT_EQ(input(sheet, 1, 4), "'Region");
  EXPECT_EQ(input(sheet, 1, 5), "'Q1");
  EXPECT_EQ(input(sheet, 1, 7), "'Grand Total");
  EXPECT_EQ(input(sheet, 2, 4), "'North");
  EXPECT_EQ(input(sheet, 2, 5), "10.0");
  EXPECT_EQ(input(sheet, 3, 4), "'South");     // West is filtered out
  EXPECT_EQ(input(sheet, 3, 6), "0.0");        // South has no Q2 record
  EXPECT_EQ(input(sheet, 4, 4), "'Grand Total");

  // The source changes; refresh with the active cell in the output updates the numbers.
  Workbook edited = document->book();
  pivotCommandSet(edited.sheets[0], 1, 2, "40");
  ASSERT_TRUE(document->commitWorkbookEdit(edited, "Typing"));
  CommandEffect refreshed = run("refreshPivot:", nlohmann::json::object(), {{2, 5}, {2, 5}});
  ASSERT_FALSE(refreshed.refused()) << std::get<Refusal>(refreshed.change).message;
  EXPECT_EQ(input(document->book().sheets[0], 2, 5), "40.0");

  // Edit: the pivot named by the list answers takes new fields.
  CommandEffect reshaped = run("showPivots:", {{"button", "Edit"}, {"Pivot", "ByQuarter"}, {"Column field 1", "None"},
                                               {"Value field 1", "Amount"}, {"Aggregation 1", "Count"}, {"Value caption 1", "Rows"}},
                               {{0, 0}, {0, 0}});
  ASSERT_FALSE(reshaped.refused()) << std::get<Refusal>(reshaped.change).message;
  EXPECT_EQ(input(document->book().sheets[0], 1, 5), "'Rows");
  EXPECT_EQ(input(document->book().sheets[0], 2, 5), "2.0");  // North has two rows

  // Convert keeps the cells and drops the definition; undo brings the definition back.
  CommandEffect converted = run("convertPivot:", {{"button", "Convert"}}, {{2, 4}, {2, 4}});
  ASSERT_FALSE(converted.refused());
  EXPECT_FALSE(document->book().sheets[0].pivots);
  EXPECT_EQ(input(document->book().sheets[0], 2, 5), "2.0");
  EXPECT_TRUE(document->undo());
  ASSERT_TRUE(document->book().sheets[0].pivots);
  EXPECT_EQ(document->book().sheets[0].pivots->front().name, "ByQuarter");
}

TEST_F(PivotCommandRuns, RefusalsAndNothingToDo) {
  EXPECT_EQ(std::get<Refusal>(run("refreshPivot:", nlohmann::json::object()).change).message, kPivotSelectResultMessage);
  EXPECT_EQ(std::get<Refusal>(run("convertPivot:", {{"button", "Convert"}}).change).message, kPivotSelectResultMessage);
  EXPECT_EQ(std::get<Refusal>(run("createPivot:", {{"Cell on current sheet", "here"}}).change).message,
            kPivotDestinationCellMessage);
  EXPECT_EQ(std::get<Refusal>(run("createPivot:", {{"Source", "A1:C1"}}).change).message, kPivotSourceMissingMessage);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(run("createPivot:", {{"button", "Cancel"}}).change));
  // showPivots on a sheet without pivots creates one.
  EXPECT_FALSE(run("showPivots:", {{"Place on a new worksheet", false}, {"Cell on current sheet", "H1"}}).refused());
  ASSERT_TRUE(document->book().sheets[0].pivots);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(run("convertPivot:", {{"button", "Cancel"}}).change));
  // An unknown field name in the editor's answers.
  CommandEffect unknown = run("showPivots:", {{"Row field 1", "Nope"}});
  EXPECT_EQ(std::get<Refusal>(unknown.change).message, kPivotUnknownFieldMessage);
}

TEST(PivotEditing, NamesAndFirstLayouts) {
  Workbook book = newWorkbook();
  Sheet one = defaultSheet();
  one.name = "Pivot 1";
  Sheet two = defaultSheet();
  two.name = "PIVOT 2";
  book.sheets = {one, two};
  EXPECT_EQ(newPivotSheet(book).name, "Pivot 3");
  WorkbookPivot a, b;
  a.name = "PivotTable1";
  b.name = "pivottable2";
  book.sheets[0].pivots = std::vector<WorkbookPivot>{a, b};
  EXPECT_EQ(nextPivotName(book), "PivotTable3");
  EXPECT_EQ(pivotSourceText("Bob's", MergeRange{{0, 0}, {0, 0}}), "'Bob''s'!A1:A1");

  PivotCacheSnapshot texts;
  texts.fields = {{"Name", {PivotAtom::textItem("x")}, CellStyle{}}, {"Other", {PivotAtom::textItem("y")}, CellStyle{}}};
  EXPECT_EQ(firstPivotLayout(WorkbookPivot{}, texts).measures[0].name, "Count of Name");
  texts.fields.push_back({"Amount", {PivotAtom::textItem("z"), PivotAtom::numberItem(1)}, CellStyle{}});
  const WorkbookPivot layout = firstPivotLayout(WorkbookPivot{}, texts);
  EXPECT_EQ(layout.measures[0].name, "Sum of Amount");
  EXPECT_EQ(layout.measures[0].field, 2);
  EXPECT_EQ(layout.rows, std::vector<std::int64_t>{0});
}

}  // namespace
}  // namespace tarnell
