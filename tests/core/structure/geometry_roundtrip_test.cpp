// Watched cells, scenarios, sparklines, tables and charts read from a file follow inserted,
// deleted and moved cells and whole rows or columns into the saved file: reopened, each is
// where the model put it, and LibreOffice finds it there too.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

#include <nlohmann/json.hpp>

#include "corpus_folder.h"
#include "../package-writer/save_fixture.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"
#include "sparklines/SparklineModel.h"
#include "structure/CellGeometry.h"
#include "structure/StructureEdits.h"
#include "heavy_test.h"

namespace tarnell {
namespace {

// The root for fixtures the sparkline, scenario and watch tests open by name. Tests that need the
// corpus folder take TARNELL_CORPUS_DIR instead and skip when it is not there.
const std::filesystem::path kGeoTripFixtures(TARNELL_FIXTURES_DIR);

// A failed import is recorded with EXPECT, which does not stop the test, and an empty Workbook
// comes back. Tests that open a fixture by name therefore assert that it has sheets before they
// index sheets[0].
Workbook geoTripOpen(const std::filesystem::path& file) {
  ImportOutcome imported = importExcelWorkbook(file.string());
  EXPECT_TRUE(imported) << file;
  return imported ? *imported : Workbook{};
}

// Saves and reopens.
Workbook geoTripSaved(const Workbook& book, const std::filesystem::path& file) {
  const Outcome<void> saved = saveWorkbook(book, file);
  EXPECT_TRUE(saved) << (saved ? std::string() : saved.error().message);
  return geoTripOpen(file);
}

// The sheet ID is a parameter because it comes from the imported workbook. Text that parseRange
// does not take, such as "B1", is read as one address and used for both corners. The addresses are
// dereferenced unchecked, so the texts must be valid. Without a target, edit.target keeps its
// default, which suits the insert kinds.
CellGeometryEdit geoTripEdit(CellGeometryKind kind, const std::string& sheet, const char* range,
                             const char* target = nullptr) {
  CellGeometryEdit edit;
  edit.kind = kind;
  edit.sheetID = sheet;
  const auto parsed = parseRange(range);
  edit.range = parsed ? MergeRange{parsed->first, parsed->second}
                      : MergeRange{*parseAddress(range), *parseAddress(range)};
  if (target) edit.target = *parseAddress(target);
  return edit;
}

// Flattens the groups into "cell=data range" strings, so one vector comparison checks the number
// of sparklines, their order, where each sits and what it reads.
std::vector<std::string> geoTripSparklineCells(const Sheet& sheet) {
  std::vector<std::string> out;
  for (const sparklines::SparklineGroup& group : sparklines::sheetSparklineGroups(sheet))
    for (const sparklines::CellSparkline& line : group.lines) out.push_back(line.location + "=" + line.formula);
  return out;
}

// Lists every input as "name:address" first and the result ranges as "start:end" after them, so a
// one-cell result reads "C5:C5". The scenario test relies on this order when it cuts the lists
// down to the inputs. A sheet without scenarios gives an empty list.
std::vector<std::string> geoTripScenarioInputs(const Sheet& sheet) {
  std::vector<std::string> out;
  if (!sheet.scenarios) return out;
  for (const WorkbookScenario& scenario : sheet.scenarios->items)
    for (const ScenarioInput& input : scenario.inputs) out.push_back(scenario.name + ":" + input.address);
  for (const MergeRange& range : sheet.scenarios->results) out.push_back(cellKey(range.start) + ":" + cellKey(range.end));
  return out;
}

TARNELL_HEAVY_TEST(GeometryRoundTrip, SparklinesFollowColumnsAndMovedCells) {
  const Workbook book = geoTripOpen(kGeoTripFixtures / "sparklines-60509.xlsx");
  ASSERT_FALSE(book.sheets.empty());
  const std::string id = book.sheets[0].id;
  // Pins the starting state, since each expected string below is worked out from K3 reading C3:J3.
  ASSERT_EQ(geoTripSparklineCells(book.sheets[0]), std::vector<std::string>{"K3=Sheet1!C3:J3"});
  savetest::ScratchFolder folder;

  // A column inserted between the data and its sparkline moves only the sparkline's cell.
  Outcome<Workbook> column = applyRowColumnEdit(book, id, false, 10, 1, false);
  // The index counts from zero, so 10 is column K. The sparkline in K moves to L, while its data
  // ends in J, index 9, left of the new column, and keeps its reference.
  ASSERT_TRUE(column) << column.error().message;
  EXPECT_EQ(geoTripSparklineCells(column->sheets[0]), std::vector<std::string>{"L3=Sheet1!C3:J3"});
  const std::filesystem::path columnFile = folder.path() / "column.xlsx";
  const Workbook columnBack = geoTripSaved(*column, columnFile);
  EXPECT_EQ(geoTripSparklineCells(columnBack.sheets[0]), std::vector<std::string>{"L3=Sheet1!C3:J3"});
  // Without a LibreOffice result this comparison is skipped, and the check through the importer
  // above stands alone.
  if (const std::optional<Workbook> office = savetest::libreOfficeWorkbook(columnFile)) {
    EXPECT_EQ(geoTripSparklineCells(office->sheets[0]), std::vector<std::string>{"L3=Sheet1!C3:J3"});
  }

  // Cells moved: the sparkline goes with its cell, its data with theirs.
  Outcome<Workbook> moved = applyCellGeometryEdit(geoTripEdit(CellGeometryKind::moveCells, id, "C3:K3", "C6"), book);
  ASSERT_TRUE(moved) << moved.error().message;
  const Workbook movedBack = geoTripSaved(*moved, folder.path() / "moved.xlsx");
  // The block holds both the data and the sparkline's cell and goes down three rows, so K3 becomes
  // K6 and C3:J3 becomes C6:J6.
  EXPECT_EQ(geoTripSparklineCells(movedBack.sheets[0]), std::vector<std::string>{"K6=Sheet1!C6:J6"});
}

TARNELL_HEAVY_TEST(GeometryRoundTrip, ScenariosFollowRowsAndShiftedCells) {
  const Workbook book = geoTripOpen(kGeoTripFixtures / "scenarios-two.xlsx");
  ASSERT_FALSE(book.sheets.empty());
  const std::string id = book.sheets[0].id;
  savetest::ScratchFolder folder;
  struct Case {
    const char* what;
    Outcome<Workbook> edited;
    std::vector<std::string> expected;
  };
  // Both edits start from the same unchanged book, with inputs in B2 and B3 and results C5 and
  // D5:E6. Two rows inserted at the top lower everything by two. One cell inserted at B1 lowers
  // column B alone by one, so the inputs become B3 and B4 and the results stay.
  Case cases[] = {
      {"rows", applyRowColumnEdit(book, id, true, 0, 2, false),
       {"Best:B4", "Best:B5", "Worst:B4", "Worst:B5", "C7:C7", "D7:E8"}},
      {"cells", applyCellGeometryEdit(geoTripEdit(CellGeometryKind::insertDown, id, "B1"), book),
       {"Best:B3", "Best:B4", "Worst:B3", "Worst:B4", "C5:C5", "D5:E6"}},
  };
  savetest::LibreOfficeChecks libreOffice;  // LibreOffice's reading of both saved files, in one run at the end
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.edited) << c.edited.error().message;
    EXPECT_EQ(geoTripScenarioInputs(c.edited->sheets[0]), c.expected);
    const std::filesystem::path file = folder.path() / (std::string(c.what) + ".xlsx");
    const Workbook back = geoTripSaved(*c.edited, file);
    EXPECT_EQ(geoTripScenarioInputs(back.sheets[0]), c.expected);
    // The check is queued here and runs after the loop, so the lambda keeps its own copy of the
    // expected list.
    libreOffice.workbook(file, c.what, [expected = c.expected](const Workbook* office) {
      std::vector<std::string> inputs = geoTripScenarioInputs(office->sheets[0]);
      std::vector<std::string> wanted = expected;
      wanted.resize(4);  // LibreOffice writes the summary ranges its own way
      // The minimum keeps a short list short; a plain resize to 4 would pad missing inputs with
      // empty strings.
      inputs.resize(std::min<std::size_t>(inputs.size(), 4));
      EXPECT_EQ(inputs, wanted);
    });
  }
  libreOffice.run();
}

TEST(GeometryRoundTrip, WatchedCellsFollowMovedCells) {
  Workbook book = geoTripOpen(kGeoTripFixtures / "sparklines-60509.xlsx");
  ASSERT_FALSE(book.sheets.empty());
  book.sheets[0].watchedCells = std::vector<std::string>{"D3", "K3"};
  savetest::ScratchFolder folder;
  // Saved once, the watches are the file's own.
  const Workbook watched = geoTripSaved(book, folder.path() / "watched.xlsx");
  ASSERT_EQ(watched.sheets[0].watchedCells, book.sheets[0].watchedCells);
  // The ID is taken from the reopened workbook, because that is the one the edit is applied to.
  const std::string id = watched.sheets[0].id;
  Outcome<Workbook> moved = applyCellGeometryEdit(geoTripEdit(CellGeometryKind::insertRight, id, "A3:B3"), watched);
  ASSERT_TRUE(moved) << moved.error().message;
  const Workbook back = geoTripSaved(*moved, folder.path() / "moved.xlsx");
  // The inserted block A3:B3 is two columns wide, so D3 moves to F3 and K3 to M3.
  EXPECT_EQ(back.sheets[0].watchedCells, (std::vector<std::string>{"F3", "M3"}));
}

TARNELL_HEAVY_TEST(GeometryRoundTrip, TablesFollowInsertedCells) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  const Workbook book = geoTripOpen(std::filesystem::path(TARNELL_CORPUS_DIR) / "56274.xlsx");
  std::optional<std::size_t> tabled;
  // Stops at the first sheet that has a table; the list can be unset or present but empty, and
  // both count as none.
  for (std::size_t i = 0; i < book.sheets.size() && !tabled; ++i)
    if (book.sheets[i].tables && !book.sheets[i].tables->empty()) tabled = i;
  ASSERT_TRUE(tabled);
  const SpreadsheetTable table = book.sheets[*tabled].tables->front();
  // One row of cells inserted across all of the table's columns, below its header.
  CellGeometryEdit edit;
  edit.kind = CellGeometryKind::insertDown;
  edit.sheetID = book.sheets[*tabled].id;
  // The band spans exactly the table's columns, because one covering only part of them would split
  // the table and be refused. For a table at A1:C5 it is A2:C2, and the table grows to A1:C6.
  edit.range = MergeRange{{table.range.start.row + 1, table.range.start.col}, {table.range.start.row + 1, table.range.end.col}};
  Outcome<Workbook> grown = applyCellGeometryEdit(edit, book);
  ASSERT_TRUE(grown) << grown.error().message;
  MergeRange expected = table.range;
  ++expected.end.row;
  EXPECT_EQ(grown->sheets[*tabled].tables->front().range, expected);
  savetest::ScratchFolder folder;
  const std::filesystem::path file = folder.path() / "grown.xlsx";
  const Workbook back = geoTripSaved(*grown, file);
  ASSERT_TRUE(back.sheets[*tabled].tables);
  EXPECT_EQ(back.sheets[*tabled].tables->front().range, expected);
  EXPECT_EQ(back.sheets[*tabled].tables->front().columns.size(), table.columns.size());
  if (savetest::libreOfficeInstalled()) {
    const std::string content = savetest::libreOfficeContent(file);
    EXPECT_NE(content.find("table:database-range"), std::string::npos);
    // The leading dot ends the sheet name and the closing quote ends the attribute, so a corner of
    // C6 is not found inside C60.
    EXPECT_NE(content.find("." + cellKey(expected.end) + "\""), std::string::npos) << content.substr(0, 3000);
  }
}

}  // namespace
}  // namespace tarnell

namespace tarnell {
namespace {

// A chart of a file whose start cell moves with a block to another sheet is saved there (a
// copy of its part) and leaves its own sheet; LibreOffice finds one chart object on each side
// as the model has them.
TARNELL_HEAVY_TEST(GeometryRoundTrip, ChartsGoWithMovedBlocks) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  // Counts the files whose chart was really moved, since the loop passes over files that do not
  // suit.
  int carried = 0;
  const std::filesystem::path corpus(TARNELL_CORPUS_DIR);
  for (const std::filesystem::path& file :
       {corpus / "47504.xlsx", corpus / "51850.xlsx", corpus / "58325_db.xlsx", corpus / "64750.xlsx",
        corpus / "66365.xlsx", corpus / "chartTitle_noTitle.xlsx", corpus / "45540_classic_Header.xlsx",
        corpus / "52348.xlsx", kGeoTripFixtures / "sparklines-60509.xlsx"}) {
    const std::string name = file.filename().string();
    SCOPED_TRACE(name);
    const Workbook book = geoTripOpen(file);
    std::optional<std::size_t> charted;
    for (std::size_t i = 0; i < book.sheets.size() && !charted; ++i)
      if (book.sheets[i].charts && !book.sheets[i].charts->empty()) charted = i;
    if (!charted) continue;
    // Takes the first sheet as the target, or the second when the chart is on the first. In a
    // workbook with one sheet that index is out of range, and the file is skipped.
    const std::size_t other = *charted == 0 ? 1 : 0;
    if (other >= book.sheets.size()) continue;
    const nlohmann::json& chart = book.sheets[*charted].charts->front().json();
    const Address start{chart["anchor"]["start"]["row"].get<std::int64_t>(), chart["anchor"]["start"]["col"].get<std::int64_t>()};
    CellGeometryEdit edit;
    edit.kind = CellGeometryKind::moveCells;
    edit.sheetID = book.sheets[*charted].id;
    // The start cell alone is enough of a block, since a chart follows the cell its anchor starts
    // in.
    edit.range = MergeRange{start, start};
    edit.targetSheetID = book.sheets[other].id;
    // The 200 rows down also serve as the mark by which the chart is found again after reopening.
    edit.target = Address{start.row + 200, start.col};
    Outcome<Workbook> moved = applyCellGeometryEdit(edit, book);
    // A refused edit is printed and not counted as a failure; the check after the loop demands
    // that at least one file gets through.
    if (!moved) {
      std::cout << name << ": " << moved.error().message << "\n";
      continue;
    }
    const std::size_t before = book.sheets[*charted].charts->size();
    ASSERT_TRUE(moved->sheets[other].charts);
    EXPECT_EQ(moved->sheets[other].charts->size(), (book.sheets[other].charts ? book.sheets[other].charts->size() : 0) + 1);
    savetest::ScratchFolder folder;
    const Workbook back = geoTripSaved(*moved, folder.path() / "moved.xlsx");
    ASSERT_EQ(back.sheets.size(), book.sheets.size());
    const std::size_t left = back.sheets[*charted].charts ? back.sheets[*charted].charts->size() : 0;
    // The sheet was chosen for having a chart, so before is at least 1 and the subtraction cannot
    // wrap.
    EXPECT_EQ(left, before - 1);
    ASSERT_TRUE(back.sheets[other].charts);
    EXPECT_EQ(back.sheets[other].charts->size(), moved->sheets[other].charts->size());
    bool found = false;
    for (const WorkbookChart& placed : *back.sheets[other].charts)
      found = found || placed.json()["anchor"]["start"]["row"].get<std::int64_t>() == start.row + 200;
    EXPECT_TRUE(found);
    ++carried;
    std::cout << name << ": chart carried to another sheet\n";
    // The count has already been raised for this file, so only the first carried chart gets the
    // LibreOffice comparison.
    if (!savetest::libreOfficeInstalled() || carried > 1) continue;
    // LibreOffice draws as many chart objects as the model holds.
    const std::string content = savetest::libreOfficeContent(folder.path() / "moved.xlsx");
    std::size_t charts = 0;
    // Sums over every sheet, because the content searched below covers the whole document.
    for (const Sheet& sheet : back.sheets) charts += sheet.charts ? sheet.charts->size() : 0;
    std::size_t objects = 0;
    // The space after the tag name keeps longer element names that begin the same way out of the
    // count.
    for (std::size_t at = content.find("<draw:object "); at != std::string::npos; at = content.find("<draw:object ", at + 1))
      ++objects;
    EXPECT_EQ(objects, charts);
  }
  // Keeps the test from passing when every file was skipped or refused.
  EXPECT_GE(carried, 1);
}

}  // namespace
}  // namespace tarnell
