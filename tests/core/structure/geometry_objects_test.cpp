// Tables, record filters, pictures and charts, and scenarios under inserted, deleted and moved
// blocks of cells: each follows its cells, or the edit is refused with one sentence and the
// workbook stays as it was.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "filters/ColumnFilters.h"
#include "model/Workbook.h"
#include "model/WorkbookJSON.h"
#include "package-writer/StructureShift.h"
#include "structure/CellGeometry.h"
#include "structure/GeometryDrawings.h"
#include "structure/GeometryTables.h"
#include "geometry_fixture.h"

namespace tarnell {
namespace {

namespace gmsg = geometry_messages;
using json = nlohmann::json;
using namespace geometry_fixture;

// Data!A1:C5 is the table Sales (Item, Qty, Total = [@Qty]*2, totals row summing Qty) with a
// filter on Qty > 2; Other!A1 reads the table.
Workbook objGeoTableBook() {
  Workbook book = geometryBook();
  putCell(book, 0, "A1", "Item");
  putCell(book, 0, "B1", "Qty");
  putCell(book, 0, "C1", "Total");
  const char* items[] = {"pen", "ink", "cap"};
  for (int r = 0; r < 3; ++r) {
    const std::string row = std::to_string(r + 2);
    putCell(book, 0, ("A" + row).c_str(), items[r]);
    putCell(book, 0, ("B" + row).c_str(), std::to_string(r + 1));
    putCell(book, 0, ("C" + row).c_str(), "=Sales[@Qty]*2");
  }
  putCell(book, 0, "B5", "=SUBTOTAL(109,Sales[Qty])");
  putCell(book, 1, "A1", "=SUM(Sales[Qty])");
  SpreadsheetTable table;
  table.id = "t1";
  table.name = "Sales";
  table.range = geometryRange("A1:C5");
  table.totals = true;
  for (const char* header : {"Item", "Qty", "Total"}) {
    TableColumn column;
    column.name = header;
    table.columns.push_back(column);
  }
  table.columns[1].total = "sum";
  table.columns[1].totalFormula = "SUBTOTAL(109,Sales[Qty])";
  table.columns[2].formula = "Sales[@Qty]*2";
  table.filter = RecordFilter(json{{"range", rangeToJSON(geometryRange("A1:C4"))},
                                   {"columns", json::array({{{"column", 1}, {"operation", "greaterThan"}, {"operand", "2"}}})}});
  book.sheets[0].tables = std::vector<SpreadsheetTable>{table};
  return book;
}

std::vector<std::int64_t> objGeoExcluded(const RecordFilter& filter) {
  const json* excluded = filter.json().contains("excluded") ? &filter.json()["excluded"] : nullptr;
  return excluded ? excluded->get<std::vector<std::int64_t>>() : std::vector<std::int64_t>{};
}

TEST(GeometryTables, TablesGrowMoveAndGetTheirColumns) {
  const Workbook book = objGeoTableBook();
  // Cells inserted down across the whole table inside its rows: it grows, the new row gets the
  // calculated column, and the filter hides its rows again on the new values.
  Outcome<Workbook> grown = applyCellGeometryEdit(geometryEdit(CellGeometryKind::insertDown, "A3:C3"), book);
  ASSERT_TRUE(grown) << grown.error().message;
  const SpreadsheetTable& tall = grown->sheets[0].tables->front();
  EXPECT_EQ(geometryRangeText(tall.range), "A1:C6");
  EXPECT_EQ(geometryInputAt(*grown, 0, "C3"), "=Sales[@Qty]*2");
  EXPECT_EQ(geometryInputAt(*grown, 0, "B4"), "2");
  EXPECT_EQ(*tall.columns[2].formula, "Sales[@Qty]*2");
  ASSERT_TRUE(tall.filter);
  EXPECT_EQ(geometryRangeText(*recordFilterRange(*tall.filter)), "A1:C5");
  // Rows 2 (1), 3 (new, blank), 4 (2) fail Qty > 2; row 5 (3) passes.
  EXPECT_EQ(objGeoExcluded(*tall.filter), (std::vector<std::int64_t>{1, 2, 3}));

  // Cells inserted right inside the table: a new column named after the free number, whose
  // header cell holds its name as text.
  Outcome<Workbook> wide = applyCellGeometryEdit(geometryEdit(CellGeometryKind::insertRight, "B1:B5"), book);
  ASSERT_TRUE(wide) << wide.error().message;
  const SpreadsheetTable& widened = wide->sheets[0].tables->front();
  EXPECT_EQ(geometryRangeText(widened.range), "A1:D5");
  ASSERT_EQ(widened.columns.size(), 4u);
  EXPECT_EQ(widened.columns[1].name, "Column1");
  EXPECT_EQ(widened.columns[2].name, "Qty");
  EXPECT_EQ(geometryInputAt(*wide, 0, "B1"), "'Column1");
  EXPECT_EQ(columnFiltersOf(*widened.filter).front().column, 2);

  // The whole table moved to another sheet takes its columns, filter and formulas along; a
  // table read from a file is written there from its part.
  Workbook sourced = book;
  sourced.sheets[0].tables.edit()[0].sourcePath = "xl/tables/table1.xml";
  sourced.sheets[0].tables.edit()[0].sourceRelation = "rId3";
  Outcome<Workbook> moved =
      applyCellGeometryEdit(geometryEdit(CellGeometryKind::moveCells, "A1:C5", "E10", "S2"), sourced);
  ASSERT_TRUE(moved) << moved.error().message;
  ASSERT_TRUE(moved->sheets[0].tables);
  EXPECT_TRUE(moved->sheets[0].tables->empty());
  const SpreadsheetTable& carried = moved->sheets[1].tables->front();
  EXPECT_EQ(geometryRangeText(carried.range), "E10:G14");
  EXPECT_FALSE(carried.sourcePath);
  EXPECT_EQ(carried.sourceCopyPath, std::optional<std::string>("xl/tables/table1.xml"));
  EXPECT_EQ(columnFiltersOf(*carried.filter).front().column, 5);
  EXPECT_EQ(geometryInputAt(*moved, 1, "F14"), "=SUBTOTAL(109,Sales[Qty])");
  EXPECT_EQ(geometryInputAt(*moved, 1, "A1"), "=SUM(Sales[Qty])");

  // Deleting the whole table leaves formulas that named it on "#REF!".
  Outcome<Workbook> gone = applyCellGeometryEdit(geometryEdit(CellGeometryKind::deleteUp, "A1:C5"), book);
  ASSERT_TRUE(gone) << gone.error().message;
  EXPECT_TRUE(gone->sheets[0].tables->empty());
  EXPECT_EQ(geometryInputAt(*gone, 1, "A1"), "=SUM(#REF!)");
}

TEST(GeometryTables, RefusalsKeepTheTable) {
  const Workbook book = objGeoTableBook();
  Workbook headerless = book;
  headerless.sheets[0].tables.edit()[0].columns[0].name = "It[em";
  Workbook oneRow = book;
  oneRow.sheets[0].tables.edit()[0].range = geometryRange("A1:C3");
  oneRow.sheets[0].tables.edit()[0].filter.reset();
  Workbook filtered = book;
  filtered.sheets[0].tables.reset();
  filtered.sheets[0].recordFilter = RecordFilter(json{{"range", rangeToJSON(geometryRange("A1:B4"))},
                                                      {"columns", json::array()}});
  Workbook unsupported = filtered;
  unsupported.sheets[0].recordFilter = RecordFilter(json{{"range", rangeToJSON(geometryRange("A1:B4"))},
                                                         {"columns", json::array()},
                                                         {"hasUnsupportedCriteria", true}});
  struct Case {
    const Workbook& book;
    CellGeometryEdit edit;
    const char* message;
  };
  const Case cases[] = {
      {book, geometryEdit(CellGeometryKind::insertDown, "A3:B3"), gmsg::kTableSplit},
      {book, geometryEdit(CellGeometryKind::deleteUp, "A1:C1"), gmsg::kTableHeader},
      {oneRow, geometryEdit(CellGeometryKind::deleteUp, "A2:C2"), gmsg::kTableRows},
      {headerless, geometryEdit(CellGeometryKind::deleteLeft, "A1:A5"), gmsg::kTableHeaderCharacters},
      {book, geometryEdit(CellGeometryKind::deleteLeft, "C1:C5"), nullptr},
      {filtered, geometryEdit(CellGeometryKind::moveCells, "A1:A2", "H1"), gmsg::kFilterMovePart},
      {filtered, geometryEdit(CellGeometryKind::deleteUp, "A1:B1"), gmsg::kFilterHeader},
      {filtered, geometryEdit(CellGeometryKind::insertDown, "A1:B1"), nullptr},
      {unsupported, geometryEdit(CellGeometryKind::insertDown, "A1:B1"), gmsg::kFilterUnsupported},
      {unsupported, geometryEdit(CellGeometryKind::insertDown, "D1"), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(geometryRangeText(c.edit.range) + " " + cellGeometryKindText(c.edit.kind));
    const Outcome<Workbook> result = applyCellGeometryEdit(c.edit, c.book);
    expectGeometryOutcome(result, c.message);
  }
  // A deleted column: formulas that named it read "#REF!", and a structured column range
  // anywhere refuses the deletion.
  Outcome<Workbook> narrowed = applyCellGeometryEdit(geometryEdit(CellGeometryKind::deleteLeft, "B1:B5"), book);
  ASSERT_TRUE(narrowed) << narrowed.error().message;
  EXPECT_EQ(geometryInputAt(*narrowed, 1, "A1"), "=SUM(#REF!)");
  Workbook ranged = book;
  putCell(ranged, 1, "B1", "=SUM(Sales[[Qty]:[Total]])");
  const Outcome<Workbook> refused = applyCellGeometryEdit(geometryEdit(CellGeometryKind::deleteLeft, "B1:B5"), ranged);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, gmsg::kStructuredColumnRange);
}

json objGeoAnchor(const char* start, const char* end = nullptr, bool absolute = false) {
  DrawingAnchor anchor;
  anchor.start = *parseAddress(start);
  anchor.width = 100;
  anchor.height = 50;
  if (end) {
    anchor.end = *parseAddress(end);
    anchor.endOffsetX = 3;
    anchor.endOffsetY = 4;
  }
  if (absolute) anchor.absolute = true;
  return *toJSONValue(anchor);
}

DrawingAnchor objGeoAnchorOf(const PreservedRecord& record) { return *fromJSONValue<DrawingAnchor>(record.json()["anchor"]); }

TEST(GeometryDrawings, DrawingsFollowTheirStartCell) {
  Workbook book = objGeoTableBook();
  book.sheets[0].tables.reset();
  json chart{{"id", "c1"},
             {"anchor", objGeoAnchor("B10", "D14")},
             {"origin", {{"drawingPath", "xl/drawings/drawing1.xml"}, {"anchorIndex", 0}}},
             {"series", json::array({{{"values", "Data!$B$2:$B$4"}, {"categories", "Data!$A$2:$A$4"}}})}};
  json fixed{{"id", "i1"}, {"anchor", objGeoAnchor("B20", "C22", true)}};
  json still{{"id", "i2"}, {"anchor", objGeoAnchor("F10")}};
  book.sheets[0].charts = std::vector<WorkbookChart>{WorkbookChart(chart)};
  book.sheets[0].images = std::vector<WorkbookImage>{WorkbookImage(fixed), WorkbookImage(still)};

  // Inserted above it in its columns: start and end move down together; the series follows
  // its cells too.
  Outcome<Workbook> down = applyCellGeometryEdit(geometryEdit(CellGeometryKind::insertDown, "A1:D3"), book);
  ASSERT_TRUE(down) << down.error().message;
  const DrawingAnchor lowered = objGeoAnchorOf(down->sheets[0].charts->front());
  EXPECT_EQ(cellKey(lowered.start), "B13");
  EXPECT_EQ(cellKey(*lowered.end), "D17");
  EXPECT_EQ(down->sheets[0].charts->front().json()["series"][0]["values"], "Data!$B$5:$B$7");
  EXPECT_EQ(cellKey(objGeoAnchorOf((*down->sheets[0].images)[0]).start), "B20");  // placed by position
  EXPECT_EQ(cellKey(objGeoAnchorOf((*down->sheets[0].images)[1]).start), "F10");  // beside the band

  // Deleting only the cells under its end keeps a one-cell anchor; deleting its start refuses.
  Outcome<Workbook> endless = applyCellGeometryEdit(geometryEdit(CellGeometryKind::deleteUp, "D14"), book);
  ASSERT_TRUE(endless) << endless.error().message;
  const DrawingAnchor oneCell = objGeoAnchorOf(endless->sheets[0].charts->front());
  EXPECT_FALSE(oneCell.end);
  EXPECT_FALSE(oneCell.endOffsetX);
  EXPECT_EQ(oneCell.width, 100);
  const Outcome<Workbook> refused = applyCellGeometryEdit(geometryEdit(CellGeometryKind::deleteUp, "B10"), book);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, gmsg::kDrawingAnchorDeleted);
  Workbook low = book;
  low.sheets[0].images = std::vector<WorkbookImage>{WorkbookImage(json{{"id", "i3"}, {"anchor", objGeoAnchor("A99996")}})};
  const Outcome<Workbook> beyond = applyCellGeometryEdit(geometryEdit(CellGeometryKind::insertDown, "A1:A10"), low);
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error().message, gmsg::kDrawingBeyond);

  // A block holding its start cell moved to another sheet takes it along, same size, written
  // there as a copy of its source.
  Outcome<Workbook> moved =
      applyCellGeometryEdit(geometryEdit(CellGeometryKind::moveCells, "A10:B11", "C3", "S2"), book);
  ASSERT_TRUE(moved) << moved.error().message;
  ASSERT_TRUE(moved->sheets[0].charts);
  EXPECT_TRUE(moved->sheets[0].charts->empty());
  const WorkbookChart& there = moved->sheets[1].charts->front();
  const DrawingAnchor placed = objGeoAnchorOf(there);
  EXPECT_EQ(cellKey(placed.start), "D3");
  EXPECT_EQ(cellKey(*placed.end), "F7");
  EXPECT_FALSE(there.json().contains("origin"));
  EXPECT_EQ(there.json()["copyOrigin"]["drawingPath"], "xl/drawings/drawing1.xml");
  // The chart's references still name the data it plotted.
  EXPECT_EQ(there.json()["series"][0]["values"], "Data!$B$2:$B$4");
}

TEST(GeometryScenarios, InputsFollowOnTheirSheetOrRefuse) {
  Workbook book = objGeoTableBook();
  book.sheets[0].tables.reset();
  WorksheetScenarios scenarios;
  WorkbookScenario best;
  best.id = "s1";
  best.name = "Best";
  best.inputs = {ScenarioInput{"B2", "5", std::nullopt}, ScenarioInput{"$E$5", "7", std::nullopt}};
  WorkbookScenario lone;
  lone.id = "s2";
  lone.name = "Lone";
  lone.inputs = {ScenarioInput{"B3", "1", std::nullopt}};
  scenarios.items = {best, lone};
  scenarios.results = {geometryRange("B1:B10")};
  book.sheets[0].scenarios = scenarios;

  Outcome<Workbook> inserted = applyCellGeometryEdit(geometryEdit(CellGeometryKind::insertDown, "B2"), book);
  ASSERT_TRUE(inserted) << inserted.error().message;
  const WorksheetScenarios& shifted = *inserted->sheets[0].scenarios;
  EXPECT_EQ(shifted.items[0].inputs[0].address, "B3");
  EXPECT_EQ(shifted.items[0].inputs[1].address, "E5");  // "$" signs go
  EXPECT_EQ(shifted.results, std::vector<MergeRange>{geometryRange("B1:B11")});

  Outcome<Workbook> deleted = applyCellGeometryEdit(geometryEdit(CellGeometryKind::deleteUp, "B3"), book);
  ASSERT_TRUE(deleted) << deleted.error().message;
  ASSERT_EQ(deleted->sheets[0].scenarios->items.size(), 1u);  // Lone lost its only input

  struct Case {
    CellGeometryEdit edit;
    const char* message;
  };
  Workbook bottom = book;
  bottom.sheets[0].scenarios.edit().items[1].inputs[0].address = "B100000";
  const Case cases[] = {
      {geometryEdit(CellGeometryKind::moveCells, "B2", "E5"), gmsg::kScenarioOverlap},
      {geometryEdit(CellGeometryKind::moveCells, "B2", "E5", "S2"), gmsg::kScenarioSheet},
      {geometryEdit(CellGeometryKind::moveCells, "D2:E3", "A20", "S2"), nullptr},
  };
  for (const Case& c : cases) {
    const Outcome<Workbook> result = applyCellGeometryEdit(c.edit, book);
    expectGeometryOutcome(result, c.message);
  }
  const Outcome<Workbook> past = applyCellGeometryEdit(geometryEdit(CellGeometryKind::insertDown, "B1"), bottom);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().message, gmsg::kScenarioLimit);
}

}  // namespace
}  // namespace tarnell
