// The pivot commands through the registry and the document's commit: create with the dialog's
// and the editor's answers, edit, refresh after a source edit, convert and undo.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/number_text.h"
#include "common/typed_number.h"
#include "corpus_folder.h"
#include "model/ValueText.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"
#include "../package-writer/save_fixture.h"

#include "commands/CommandRegistry.h"
#include "document/TarnellDocument.h"
#include "pivot/PivotEditing.h"
#include "pivot/PivotPlacement.h"
#include "pivot/PivotSource.h"
#include "heavy_test.h"
#include "libreoffice_heap.h"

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

// LibreOffice's reading of an edited package and of our save of it, in one start: each named
// sheet as rows of fields. LibreOffice builds a pivot's output again from its source when it
// opens a file, so its reading of the edited file is its refresh.
using PivotOfficeSheets = std::map<std::string, std::vector<std::vector<std::string>>>;
std::pair<PivotOfficeSheets, PivotOfficeSheets> pivotOfficeSheets(const std::filesystem::path& edited,
                                                                  const std::filesystem::path& saved,
                                                                  const std::filesystem::path& folder,
                                                                  const std::vector<std::string>& names) {
  const std::vector<std::filesystem::path> converted = savetest::libreOfficeConvertAll(
      {edited, saved}, "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1", "csv", folder);
  std::pair<PivotOfficeSheets, PivotOfficeSheets> sheets;
  for (std::size_t f = 0; f < converted.size(); ++f)
    for (const std::string& name : names) {
      std::ifstream read(converted[f].parent_path() / (converted[f].stem().string() + "-" + name + ".csv"));
      EXPECT_TRUE(read) << "LibreOffice wrote no text for sheet " << name << " of " << (f == 0 ? edited : saved);
      std::vector<std::vector<std::string>>& grid = (f == 0 ? sheets.first : sheets.second)[name];
      for (std::string line; std::getline(read, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string>& fields = grid.emplace_back(1);
        for (char c : line) {
          if (c == ',') fields.emplace_back();
          else if (c != '"') fields.back() += c;
        }
      }
    }
  return sheets;
}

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

// One row of a pivot as shown: its label and the numbers beside it (none for an empty cell).
using PivotCommandRow = std::pair<std::string, std::vector<std::optional<double>>>;

// A label as both programs show it: quotes dropped, either grand total caption as "Total".
std::string pivotCommandLabel(std::string label) {
  if (!label.empty() && label.front() == '\'') label.erase(0, 1);
  return label == "Grand Total" || label == "Total Result" ? "Total" : label;
}

// The rows of cells (as texts) whose label is an item or the grand total, and the row just
// before the first of them (the column items' header), from the label column on.
std::pair<std::vector<PivotCommandRow>, std::vector<std::string>> pivotCommandItemRows(
    const std::vector<std::vector<std::string>>& grid, const std::set<std::string>& items) {
  std::pair<std::vector<PivotCommandRow>, std::vector<std::string>> found;
  for (std::size_t r = 0; r < grid.size(); ++r) {
    if (grid[r].empty()) continue;
    const std::string label = pivotCommandLabel(grid[r][0]);
    if (items.count(label) == 0 && label != "Total") continue;
    if (found.first.empty() && r > 0) found.second = grid[r - 1];
    PivotCommandRow row{label, {}};
    for (std::size_t c = 1; c < grid[r].size(); ++c) row.second.push_back(doubleFromString(grid[r][c]));
    found.first.push_back(std::move(row));
  }
  return found;
}

// A real file's pivots carrying a recent producer's extensions, date items, hidden items and a
// page filter: after a source edit, the registered refresh gives what LibreOffice's refresh of
// the same edited file gives (values and item order), and the saved pivot parts keep the
// extensions and reopen editable.
TARNELL_HEAVY_TEST_F(PivotCommandRuns, ARealFilesPivotsRefreshAsLibreOfficeRefreshesThem) {
  const std::filesystem::path corpus = TARNELL_CORPUS_DIR;
  TARNELL_SKIP_WITHOUT_CORPUS(corpus);
  ImportOutcome imported = importExcelWorkbook((corpus / "ExcelPivotTableSample.xlsx").string());
  ASSERT_TRUE(imported) << imported.error().error.message;
  document->replaceBook(std::move(imported).value());
  document->setSavedSnapshot(document->book());
  for (const char* name : {"Tabelle2", "Tabelle3"}) {
    ASSERT_TRUE(sheetNamed(name).pivots) << name;
    const WorkbookPivot& pivot = sheetNamed(name).pivots->front();
    ASSERT_FALSE(pivot.unsupported) << name << ": " << *pivot.unsupported;
  }

  // Source edits: a's amount (range source) and z's amount (table source).
  Workbook edited = document->book();
  for (Sheet& sheet : edited.sheets) {
    if (sheet.name != "Tabelle1") continue;
    pivotCommandSet(sheet, 1, 1, "10");
    pivotCommandSet(sheet, 3, 5, "40");
  }
  ASSERT_TRUE(document->commitWorkbookEdit(edited, "Typing"));
  savetest::ScratchFolder folder;
  const std::filesystem::path editedFile = folder.path() / "edited.xlsx";
  ASSERT_TRUE(saveWorkbook(document->book(), editedFile).ok());

  const std::filesystem::path savedFile = folder.path() / "refreshed.xlsx";
  std::map<std::string, std::vector<std::vector<std::string>>> ours;
  for (const char* name : {"Tabelle2", "Tabelle3"}) {
    const Sheet& sheet = sheetNamed(name);
    const MergeRange output = *sheet.pivots->front().output;
    CommandEffect refreshed = run("refreshPivot:", nlohmann::json::object(), {output.end, output.end}, sheet.id);
    ASSERT_FALSE(refreshed.refused()) << name << ": " << std::get<Refusal>(refreshed.change).message;
    const Sheet& after = sheetNamed(name);
    const MergeRange shown = *after.pivots->front().output;
    for (std::int64_t row = shown.start.row; row <= shown.end.row; ++row) {
      std::vector<std::string>& cells = ours[name].emplace_back();
      for (std::int64_t col = shown.start.col; col <= shown.end.col; ++col) cells.push_back(after.cellAt(row, col).input);
    }
  }
  ASSERT_TRUE(saveWorkbook(document->book(), savedFile).ok());

  const std::set<std::string> items = {"a", "b", "c", "x", "y", "z"};
  EXPECT_EQ(pivotCommandItemRows(ours["Tabelle2"], items).first,
            (std::vector<PivotCommandRow>{{"a", {10, 0, 10}}, {"c", {0, 3, 3}}, {"Total", {10, 3, 13}}}));
  EXPECT_EQ(pivotCommandItemRows(ours["Tabelle3"], items).first,
            (std::vector<PivotCommandRow>{{"x", {11}}, {"z", {40}}, {"Total", {51}}}));

  // The saved parts keep the producer's extensions, and the pivots reopen editable.
  const savetest::Parts written = savetest::readPackage(savedFile);
  for (const char* part : {"xl/pivotTables/pivotTable1.xml", "xl/pivotTables/pivotTable2.xml"}) {
    EXPECT_NE(written.at(part).find("{962EF5D1-5CA2-4c93-8EF4-DBF5C05439D2}"), std::string::npos) << part;
    EXPECT_NE(written.at(part).find("pivotTableDefinition16"), std::string::npos) << part;
  }
  std::size_t cacheExtensions = 0;
  for (const auto& [path, text] : written) {
    if (path.starts_with("xl/pivotCache/pivotCacheDefinition") && !path.ends_with(".rels") &&
        text.find("{725AE2AE-9491-48be-B2B4-4EB974FC3084}") != std::string::npos) {
      ++cacheExtensions;
    }
  }
  EXPECT_EQ(cacheExtensions, 2u);
  ImportOutcome reopened = importExcelWorkbook(savedFile.string());
  ASSERT_TRUE(reopened) << reopened.error().error.message;
  for (const Sheet& sheet : reopened->sheets) {
    if (!sheet.pivots) continue;
    for (const WorkbookPivot& pivot : *sheet.pivots) EXPECT_FALSE(pivot.unsupported) << sheet.name << ": " << *pivot.unsupported;
  }

  if (!savetest::libreOfficeInstalled())
    GTEST_SKIP() << "LibreOffice (soffice) is not installed; its refresh of the same edit is not compared";
  auto [offices, savedOffice] = pivotOfficeSheets(editedFile, savedFile, folder.path(), {"Tabelle2", "Tabelle3"});
  for (const char* name : {"Tabelle2", "Tabelle3"}) {
    const std::vector<std::vector<std::string>>& office = offices[name];
    EXPECT_EQ(pivotCommandItemRows(savedOffice.at(name), items), pivotCommandItemRows(office, items)) << name;
    auto [officeRows, officeHeader] = pivotCommandItemRows(office, items);
    const auto [ourRows, ourHeader] = pivotCommandItemRows(ours[name], items);
    // A row item and a column item with no record between them: LibreOffice leaves the cell
    // empty, a sum here shows 0 (on purpose, so the grid stays numeric).
    for (PivotCommandRow& row : officeRows) {
      for (std::optional<double>& value : row.second) value = value.value_or(0);
    }
    EXPECT_EQ(ourRows, officeRows) << name;
    // The column items: dates LibreOffice shows as month/day/year, the serials of our cells.
    std::vector<double> officeDates, ourDates;
    for (const std::string& text : officeHeader) {
      if (text.size() == 10 && text[2] == '/' && text[5] == '/') {
        const std::int64_t days = typed_number::days_from_civil(std::stoll(text.substr(6)), std::stoul(text.substr(0, 2)),
                                                                std::stoul(text.substr(3, 2)));
        officeDates.push_back(static_cast<double>(days + 25'569));
      }
    }
    for (std::size_t c = 1; c < ourHeader.size(); ++c) {
      if (std::optional<double> serial = doubleFromString(ourHeader[c])) ourDates.push_back(*serial);
    }
    EXPECT_EQ(ourDates, officeDates) << name;
    if (name == std::string("Tabelle2")) {
      EXPECT_EQ(officeDates.size(), 2u);
    }
  }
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


// The rows of a two-field pivot as shown, below its "Region" header: the outer label carried down
// over the rows its item spans (merged or left empty), the inner label and the value.
std::vector<std::tuple<std::string, std::string, std::optional<double>>> pivotCommandNestedRows(
    const std::vector<std::vector<std::string>>& grid) {
  std::vector<std::tuple<std::string, std::string, std::optional<double>>> rows;
  bool below = false;
  std::string outer;
  for (const std::vector<std::string>& cells : grid) {
    if (cells.size() < 3) continue;
    if (!below) {
      below = pivotCommandLabel(cells[0]) == "Region";
      continue;
    }
    if (cells[0].empty() && cells[1].empty() && cells[2].empty()) break;
    if (!cells[0].empty()) outer = pivotCommandLabel(cells[0]);
    rows.emplace_back(outer, pivotCommandLabel(cells[1]), doubleFromString(cells[2]));
  }
  return rows;
}

// Another program's tabular pivot with merged item labels and the default subtotal left on its
// innermost row field: after a source edit the registered refresh gives what LibreOffice's
// refresh of the same edited file gives, the merges of the old labels go with the old output,
// and the saved file opens in LibreOffice and reopens editable.
TARNELL_HEAVY_TEST_F(PivotCommandRuns, HarmlessOptionsOfOtherProgramsRefreshAsLibreOfficeRefreshes) {
  ImportOutcome imported =
      importExcelWorkbook((std::filesystem::path(TARNELL_FIXTURES_DIR) / "pivot-inner-subtotals.xlsx").string());
  ASSERT_TRUE(imported) << imported.error().error.message;
  document->replaceBook(std::move(imported).value());
  document->setSavedSnapshot(document->book());
  ASSERT_TRUE(sheetNamed("Pivot").pivots);
  ASSERT_TRUE(sheetNamed("Pivot").merges);
  EXPECT_EQ(sheetNamed("Pivot").merges->size(), 2u);

  // North's Q1 becomes 40 and West gets a Q1 row: the output grows by a row.
  Workbook edited = document->book();
  for (Sheet& sheet : edited.sheets) {
    if (sheet.name != "Data") continue;
    pivotCommandSet(sheet, 1, 2, "40");
    pivotCommandSet(sheet, 5, 1, "Q1");
  }
  ASSERT_TRUE(document->commitWorkbookEdit(edited, "Typing"));
  savetest::ScratchFolder folder;
  const std::filesystem::path editedFile = folder.path() / "edited.xlsx";
  ASSERT_TRUE(saveWorkbook(document->book(), editedFile).ok());

  const Sheet& before = sheetNamed("Pivot");
  const MergeRange output = *before.pivots->front().output;
  CommandEffect refreshed = run("refreshPivot:", nlohmann::json::object(), {output.end, output.end}, before.id);
  ASSERT_FALSE(refreshed.refused()) << std::get<Refusal>(refreshed.change).message;
  const Sheet& after = sheetNamed("Pivot");
  EXPECT_FALSE(after.merges && !after.merges->empty());
  const MergeRange shown = *after.pivots->front().output;
  std::vector<std::vector<std::string>> ours;
  for (std::int64_t row = shown.start.row; row <= shown.end.row; ++row) {
    std::vector<std::string>& cells = ours.emplace_back();
    for (std::int64_t col = shown.start.col; col <= shown.end.col; ++col) cells.push_back(after.cellAt(row, col).input);
  }
  const std::filesystem::path savedFile = folder.path() / "refreshed.xlsx";
  ASSERT_TRUE(saveWorkbook(document->book(), savedFile).ok());
  using Row = std::tuple<std::string, std::string, std::optional<double>>;
  const std::vector<Row> expected = {{"North", "Q1", 40}, {"North", "Q2", 6}, {"South", "Q1", 5}, {"South", "Q2", 7},
                                     {"West", "Q1", 2},   {"Total", "", 60}};
  EXPECT_EQ(pivotCommandNestedRows(ours), expected);
  const savetest::Parts written = savetest::readPackage(savedFile);
  EXPECT_EQ(written.at("xl/worksheets/sheet2.xml").find("mergeCell"), std::string::npos);
  ImportOutcome reopened = importExcelWorkbook(savedFile.string());
  ASSERT_TRUE(reopened) << reopened.error().error.message;
  ASSERT_TRUE(reopened->sheets[1].pivots);
  EXPECT_FALSE(reopened->sheets[1].pivots->front().unsupported) << *reopened->sheets[1].pivots->front().unsupported;

  if (!savetest::libreOfficeInstalled())
    GTEST_SKIP() << "LibreOffice (soffice) is not installed; its refresh of the same edit is not compared";
  const auto [office, savedOffice] = pivotOfficeSheets(editedFile, savedFile, folder.path(), {"Pivot"});
  EXPECT_EQ(pivotCommandNestedRows(office.at("Pivot")), expected);
  EXPECT_EQ(pivotCommandNestedRows(savedOffice.at("Pivot")), expected);
}

// A real file's pivot with merged item labels (the years over their two value columns) refreshes
// as it stood, without its merges, and the saved file opens in LibreOffice with the same rows.
TARNELL_HEAVY_TEST_F(PivotCommandRuns, ARealPivotWithMergedLabelsRefreshesAndSaves) {
  const std::filesystem::path corpus = TARNELL_CORPUS_DIR;
  TARNELL_SKIP_WITHOUT_CORPUS(corpus);
  ImportOutcome imported = importExcelWorkbook((corpus / "WithChartSheet.xlsx").string());
  ASSERT_TRUE(imported) << imported.error().error.message;
  document->replaceBook(std::move(imported).value());
  document->setSavedSnapshot(document->book());
  const Sheet& before = sheetNamed("Sheet5");
  ASSERT_TRUE(before.pivots);
  ASSERT_FALSE(before.pivots->front().unsupported) << *before.pivots->front().unsupported;
  ASSERT_TRUE(before.merges);
  EXPECT_EQ(before.merges->size(), 3u);
  // Each category's row of numbers, as the sheet shows it.
  const auto categoryRows = [](const Sheet& sheet, const MergeRange& area) {
    std::map<std::string, std::vector<std::string>> rows;
    for (std::int64_t row = area.start.row; row <= area.end.row; ++row) {
      const std::string label = pivotCommandLabel(sheet.cellAt(row, area.start.col).input);
      if (label != "Books" && label != "Electronics" && label != "mMovies" && label != "MMusic") continue;
      for (std::int64_t col = area.start.col + 1; col <= area.end.col; ++col)
        rows[label].push_back(number_text::shortest(doubleFromString(sheet.cellAt(row, col).input).value_or(-1)));
    }
    return rows;
  };
  const MergeRange output = *before.pivots->front().output;
  const std::map<std::string, std::vector<std::string>> shownBefore = categoryRows(before, output);
  ASSERT_EQ(shownBefore.size(), 4u);

  CommandEffect refreshed = run("refreshPivot:", nlohmann::json::object(), {output.end, output.end}, before.id);
  ASSERT_FALSE(refreshed.refused()) << std::get<Refusal>(refreshed.change).message;
  const Sheet& after = sheetNamed("Sheet5");
  EXPECT_FALSE(after.merges && !after.merges->empty());
  EXPECT_EQ(categoryRows(after, *after.pivots->front().output), shownBefore);

  savetest::ScratchFolder folder;
  const std::filesystem::path savedFile = folder.path() / "refreshed.xlsx";
  ASSERT_TRUE(saveWorkbook(document->book(), savedFile).ok());
  ImportOutcome reopened = importExcelWorkbook(savedFile.string());
  ASSERT_TRUE(reopened) << reopened.error().error.message;
  for (const Sheet& sheet : reopened->sheets)
    if (sheet.name == "Sheet5") {
      ASSERT_TRUE(sheet.pivots);
      EXPECT_FALSE(sheet.pivots->front().unsupported);
    }

  if (!savetest::libreOfficeInstalled())
    GTEST_SKIP() << "LibreOffice (soffice) is not installed; its reading of the saved rows is not checked";
  const std::string command = "cd '" + folder.path().string() + "' && HOME='" + folder.path().string() +
                              "' " + testlibreoffice::kHeapSetting +
                              "timeout -k 10 420 soffice -env:UserInstallation=file://" + (folder.path() / "profile").string() +
                              " --headless --norestore --convert-to "
                              "'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1' --outdir '" +
                              folder.path().string() + "' '" + savedFile.string() + "' > office.log 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream read(folder.path() / "refreshed-Sheet5.csv");
  ASSERT_TRUE(read);
  std::string text((std::istreambuf_iterator<char>(read)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Electronics,13114909,15883893,15910763,19299870,19524378,23654030"), std::string::npos) << text;
}

}  // namespace
}  // namespace tarnell
