// Table shading derived at drawing time: elements by row, built-in colours, imported paints.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "model/Sheet.h"
#include "tables/TableFilterButton.h"
#include "tables/TablePainting.h"

namespace tarnell {
namespace {

// Fills in just the name; the other fields keep their defaults, which the expectations below rely
// on.
TableColumn paintingTestColumn(std::string name) {
  TableColumn column;
  column.name = std::move(name);
  return column;
}

// Rows and columns count from 0 and the range's end is included, so this table covers A1:B6.
// Stripes, header rows and style name are left at their defaults, so a change to those defaults in
// the model shows up as failures here.
SpreadsheetTable paintingTestTable() {
  SpreadsheetTable table;
  table.id = "t";
  table.name = "T";
  table.range = MergeRange{{0, 0}, {5, 1}};  // header, records 1-4, totals 5
  table.columns = {paintingTestColumn("A"), paintingTestColumn("B")};
  table.totals = true;
  return table;
}

// A plain cell has the fill "none" and the foreground "default", so any other expected value comes
// from the table. Positions just outside the range must give the plain style back.
TEST(TableCellPaint, BuiltInStyleElements) {
  const SpreadsheetTable table = paintingTestTable();
  const CellStyle plain;
  struct Case {
    std::int64_t row, col;
    std::string fill;
    bool bold;
    std::string foreground;
  };
  // Stripes count from the first record, not from the sheet's row 0: records in rows 1 and 3 are
  // striped, row 2 is not. The totals row has the stripe's fill and is told apart by its bold
  // text.
  const std::vector<Case> cases = {
      {0, 0, "#176B57", true, "white"},   // header
      {1, 1, "#EAF5F0", false, "default"},  // first record row: stripe
      {2, 0, "none", false, "default"},     // second: whole table
      {3, 0, "#EAF5F0", false, "default"},  // third: stripe
      {5, 1, "#EAF5F0", true, "default"},   // totals
      {6, 0, "none", false, "default"},     // below the table
      {1, 2, "none", false, "default"},     // right of the table
  };
  for (const Case& c : cases) {
    const CellStyle painted = tableCellPaint(table, plain, c.row, c.col, nullptr);
    EXPECT_EQ(painted.fill, c.fill) << c.row << "," << c.col;
    EXPECT_EQ(painted.bold, c.bold) << c.row << "," << c.col;
    EXPECT_EQ(painted.foreground, c.foreground) << c.row << "," << c.col;
  }
}

TEST(TableCellPaint, OwnFillAndColoursAndOptions) {
  SpreadsheetTable table = paintingTestTable();
  CellStyle own;
  own.fill = "#FF0000";
  own.foreground = "#000000";
  // The cell's own fill wins over the header fill, yet the header's bold and white text still
  // apply, because black text counts as plain.
  const CellStyle header = tableCellPaint(table, own, 0, 0, nullptr);
  EXPECT_EQ(header.fill, "#FF0000");
  EXPECT_TRUE(header.bold);
  EXPECT_EQ(header.foreground, "white");
  // The sheet's default text colour counts as plain; any other explicit colour stays.
  CellStyle grey;
  // The last argument is the sheet's default style. Without it grey is an explicit colour and
  // stays; with grey passed as that default it counts as plain and turns white.
  grey.foreground = "#333333";
  EXPECT_EQ(tableCellPaint(table, grey, 0, 0, nullptr).foreground, "#333333");
  EXPECT_EQ(tableCellPaint(table, grey, 0, 0, &grey).foreground, "white");

  // With totals off, row 5 is an ordinary record and loses its bold; with stripes off, row 1 loses
  // its fill.
  table.stripes = false;
  table.totals = false;
  EXPECT_EQ(tableCellPaint(table, CellStyle{}, 1, 0, nullptr).fill, "none");
  EXPECT_FALSE(tableCellPaint(table, CellStyle{}, 5, 0, nullptr).bold);
  table.styleName = "Tarnell Slate";
  EXPECT_EQ(tableCellPaint(table, CellStyle{}, 0, 0, nullptr).fill, "#465361");
  table.styleName = "";
  EXPECT_EQ(tableCellPaint(table, CellStyle{}, 0, 0, nullptr), CellStyle{});
  table.styleName = "TableStyleMedium9";  // imported, no paints
  EXPECT_EQ(tableCellPaint(table, CellStyle{}, 0, 0, nullptr), CellStyle{});
}

TEST(TableCellPaint, ImportedPaintsOnePerCell) {
  SpreadsheetTable table = paintingTestTable();
  TablePaint header;
  header.style.fill = "#000080";
  header.style.foreground = "#FFFF00";
  header.style.italic = true;
  // The names in fields decide which values of the paint's style are applied.
  header.fields = {"fill", "foreground", "italic"};
  TablePaint whole;
  whole.style.bold = true;
  // A field name that the painter does not know is skipped and does not stop "bold" from applying.
  whole.fields = {"bold", "unknown"};
  table.paints = std::map<std::string, TablePaint>{{"headerRow", header}, {"wholeTable", whole}};
  // This cell lies in both the header and the whole table, but takes the header paint alone, so
  // the bold of "wholeTable" does not reach it.
  const CellStyle top = tableCellPaint(table, CellStyle{}, 0, 0, nullptr);
  EXPECT_EQ(top.fill, "#000080");
  EXPECT_EQ(top.foreground, "#FFFF00");
  EXPECT_EQ(top.italic, std::optional<bool>(true));
  EXPECT_FALSE(top.bold);  // only the header paint
  const CellStyle record = tableCellPaint(table, CellStyle{}, 2, 1, nullptr);
  EXPECT_TRUE(record.bold);
  EXPECT_EQ(record.fill, "none");
  // Italic set false explicitly is kept.
  CellStyle upright;
  // Italic is optional, so false differs from unset: the cell's false holds against the header
  // paint's true.
  upright.italic = false;
  EXPECT_EQ(tableCellPaint(table, upright, 0, 0, nullptr).italic, std::optional<bool>(false));
}

// Both tables cover the same cells and each sets a different field. The second must not reset what
// the first painted.
TEST(SheetTablesPaint, OverlappingTablesApplyInListOrder) {
  Sheet sheet = defaultSheet();
  SpreadsheetTable first = paintingTestTable();
  TablePaint bold;
  bold.style.bold = true;
  bold.fields = {"bold"};
  first.paints = std::map<std::string, TablePaint>{{"wholeTable", bold}};
  SpreadsheetTable second = paintingTestTable();
  second.id = "u";
  TablePaint fill;
  fill.style.fill = "#123456";
  fill.fields = {"fill"};
  second.paints = std::map<std::string, TablePaint>{{"wholeTable", fill}};
  sheet.tables = std::vector<SpreadsheetTable>{first, second};
  const CellStyle both = sheetTablesPaint(sheet, CellStyle{}, 2, 0);
  EXPECT_TRUE(both.bold);
  EXPECT_EQ(both.fill, "#123456");
}

TEST(TableFilterButton, HeaderCellsOfFilteredTablesAndTheStrip) {
  Sheet sheet = defaultSheet();
  SpreadsheetTable table = paintingTestTable();
  // The filter range ends at row 4, which leaves the totals row out, and its one condition is on
  // column 1.
  table.filter = RecordFilter(nlohmann::json{
      {"range", {{"start", {{"row", 0}, {"col", 0}}}, {"end", {{"row", 4}, {"col", 1}}}}},
      {"columns", {{{"column", 1}, {"operation", "equal"}, {"operand", "x"}, {"any", false}}}}});
  sheet.tables = std::vector<SpreadsheetTable>{table};
  // A header cell without a condition still has a button, with filtered false; no button at all is
  // an empty result.
  EXPECT_FALSE(tableFilterButtonAt(sheet, 0, 0)->filtered);
  EXPECT_TRUE(tableFilterButtonAt(sheet, 0, 1)->filtered);
  EXPECT_FALSE(tableFilterButtonAt(sheet, 1, 0));  // a record row
  EXPECT_FALSE(tableFilterButtonAt(sheet, 0, 2));  // beside the table
  sheet.tables.edit().front().filterEnabled = false;
  EXPECT_FALSE(tableFilterButtonAt(sheet, 0, 0));
  // Switched on again so that the missing header row is the sole reason for the empty result
  // below.
  sheet.tables.edit().front().filterEnabled = true;
  sheet.tables.edit().front().headerRows = 0;
  EXPECT_FALSE(tableFilterButtonAt(sheet, 0, 0));

  const TableFilterStrip strip = tableFilterStrip(100, 20, 80, 22, false);
  EXPECT_TRUE(tableFilterStripContains(strip, 170, 30));
  EXPECT_FALSE(tableFilterStripContains(strip, 150, 30));  // the cell, not its button
  EXPECT_TRUE(tableFilterStripContains(tableFilterStrip(100, 20, 80, 22, true), 105, 30));
}

}  // namespace
}  // namespace tarnell
