// The shifting rules of whole-row and whole-column edits, on values and on a whole sheet.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/WorkbookJSON.h"
#include "package-writer/StructureShift.h"
#include "input_cell.h"

namespace tarnell {
namespace {

using json = nlohmann::json;

// Rows `first` to `last`, both included and counted from 0, over columns 0 to 2, so that a row
// edit changes only the row bounds.
MergeRange rowsRange(std::int64_t first, std::int64_t last) { return MergeRange{{first, 0}, {last, 2}}; }

// Indexes are tried first, then ranges from a table of cases, then addresses. An empty result
// stands for something the edit deletes or, for a range, pushes past the end of the sheet.
TEST(StructureShift, IndexesAddressesAndRangesFollowTheRules) {
  // The four values are, in order: rows (false for columns), the first index, the count, and
  // whether the edit deletes. The deletion below therefore takes indexes 5, 6 and 7.
  const StructureEdit insert3at5{true, 5, 3, false};
  const StructureEdit delete5to7{true, 5, 3, true};
  EXPECT_EQ(shiftedIndex(4, insert3at5), 4);
  // An index equal to the insertion point moves too, 5 + 3 = 8: new rows go in before the row
  // named.
  EXPECT_EQ(shiftedIndex(5, insert3at5), 8);
  EXPECT_EQ(shiftedIndex(6, delete5to7), std::nullopt);
  EXPECT_EQ(shiftedIndex(9, delete5to7), 6);

  struct Case {
    StructureEdit edit;
    MergeRange range;
    // Empty when no range is left to keep.
    std::optional<MergeRange> expected;
  };
  // An insertion inside a range grows it (2..7 becomes 2..10), while one at its first row moves it
  // whole (5..7 becomes 8..10). A deletion keeps the surviving rows: of 6..12, rows 8..12 remain
  // and land on 5..9. Ten rows inserted at 99,995 leave 0..99,990 alone, but would push the end of
  // 0..99,995 to 100,005, so that range is given up rather than cut.
  const std::vector<Case> cases = {
      {insert3at5, rowsRange(2, 7), rowsRange(2, 10)},
      {insert3at5, rowsRange(5, 7), rowsRange(8, 10)},
      {delete5to7, rowsRange(6, 7), std::nullopt},
      {delete5to7, rowsRange(3, 6), rowsRange(3, 4)},
      {delete5to7, rowsRange(6, 12), rowsRange(5, 9)},
      {delete5to7, rowsRange(2, 12), rowsRange(2, 9)},
      {StructureEdit{true, 99'995, 10, false}, rowsRange(0, 99'990), rowsRange(0, 99'990)},
      {StructureEdit{true, 99'995, 10, false}, rowsRange(0, 99'995), std::nullopt},
      {StructureEdit{true, 0, 1, true}, rowsRange(0, 4), rowsRange(0, 3)},
      {StructureEdit{false, 1, 2, true}, MergeRange{{0, 0}, {3, 3}}, MergeRange{{0, 0}, {3, 1}}},
  };
  for (const Case& c : cases) EXPECT_EQ(shiftedRange(c.range, c.edit), c.expected);
  // The address rule never clamps: the caller refuses such edits beforehand.
  EXPECT_EQ(shiftedAddress(Address{99'999, 0}, StructureEdit{true, 99'995, 10, false}), (Address{100'009, 0}));
  // The clamped form pulls 100,009 back to the last row, 99,999. It also gives a deleted address a
  // place: row 6 lands on 5, where the deletion starts.
  EXPECT_EQ(clampedAddress(Address{99'999, 0}, StructureEdit{true, 99'995, 10, false}), (Address{99'999, 0}));
  EXPECT_EQ(clampedAddress(Address{6, 0}, delete5to7), (Address{5, 0}));
}

TEST(StructureShift, IndexKeyedMapsAreRekeyedInPlainDecimal) {
  // "+4" and "007" are read as 4 and 7 and written back as plain "6" and "9"; "x" and the empty
  // key name no index and are dropped.
  const std::map<std::string, double> sizes{{"3", 1}, {"+4", 2}, {"x", 3}, {"", 4}, {"007", 5}};
  const std::map<std::string, double> expected{{"3", 1}, {"6", 2}, {"9", 5}};
  EXPECT_EQ(shiftIndexedMap(sizes, StructureEdit{true, 4, 2, false}), expected);
  // Columns 2 and 3 go, so the width of "3" goes with them and "10" becomes "8".
  const std::map<std::string, double> widths{{"3", 1}, {"10", 2}};
  EXPECT_EQ(shiftIndexedMap(widths, StructureEdit{false, 2, 2, true}), (std::map<std::string, double>{{"8", 2}}));
}

TEST(StructureShift, FiltersAndAnchorsMoveOrCollapse) {
  // Deleting rows 11 to 20 would leave the filter only its first row, 10, and the whole filter is
  // dropped.
  const RecordFilter filter(json{{"range", rangeToJSON(MergeRange{{10, 0}, {20, 3}})}, {"columns", json::array()}});
  EXPECT_EQ(shiftRecordFilter(filter, StructureEdit{true, 11, 10, true}), std::nullopt);
  // Column numbers here count from the sheet's first column, not from the start of the range. With
  // column 2 deleted, its entry goes and the entry for 3 becomes 2.
  const RecordFilter columns(json{{"range", rangeToJSON(MergeRange{{0, 1}, {9, 4}})},
                                  {"columns", json::array({json{{"column", 3}}, json{{"column", 2}}})}});
  const std::optional<RecordFilter> moved = shiftRecordFilter(columns, StructureEdit{false, 2, 1, true});
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->json()["columns"], json::array({json{{"column", 2}}}));

  Sheet sheet = defaultSheet();
  DrawingAnchor chart;
  chart.start = Address{0, 2};
  chart.end = Address{5, 4};
  chart.width = 10;
  chart.height = 10;
  // The end column 4 moves to 2 and the deleted start column is clamped to 2, so the two would
  // meet. The end is dropped and the width is taken from the old span of columns 2 and 3,
  // replacing the stored 10.
  const DrawingAnchor collapsed = shiftDrawingAnchor(chart, sheet, StructureEdit{false, 2, 2, true});
  EXPECT_EQ(collapsed.start, (Address{0, 2}));
  EXPECT_FALSE(collapsed.end);
  EXPECT_EQ(collapsed.width, 272);  // the two deleted columns at the default width
  DrawingAnchor pinned = chart;
  // An absolute anchor does not depend on cells, so even an insertion before it must return it
  // unchanged.
  pinned.absolute = true;
  EXPECT_EQ(shiftDrawingAnchor(pinned, sheet, StructureEdit{false, 0, 5, false}), pinned);
}

TEST(StructureShift, ASheetMovesEveryPositionedThing) {
  Sheet sheet = defaultSheet();
  sheet.setCell(3, 1, inputCell("B4"));
  sheet.setCell(6, 1, inputCell("B7"));
  Cell array = inputCell("=1");
  // A one-cell range written without a colon; after an edit it reads "D4:D4", even though its own
  // row does not move.
  array.setArrayRef(std::string("D4"));
  sheet.setCell(3, 3, array);
  sheet.merges = std::vector<MergeRange>{MergeRange{{2, 0}, {5, 2}}};
  // Only the flag is set here. The edited sheet carries the frozen row as a count of 1 as well,
  // and keeps the flag.
  sheet.frozenFirstRow = true;
  sheet.hiddenRows = std::vector<std::int64_t>{1, 5};
  ConditionalStyleRule rule;
  rule.id = "R";
  rule.ranges = {MergeRange{{0, 0}, {2, 0}}, MergeRange{{4, 2}, {8, 2}}};
  sheet.conditionalFormats = std::vector<ConditionalStyleRule>{rule};

  const Sheet inserted = applyStructureEdit(sheet, StructureEdit{true, 4, 2, false});
  EXPECT_EQ(inserted.cells.find(Address{8, 1})->input, "B7");
  EXPECT_EQ(inserted.cells.find(Address{3, 1})->input, "B4");
  EXPECT_EQ(*inserted.cells.find(Address{3, 3})->arrayRef(), "D4:D4");
  EXPECT_EQ(*inserted.merges, (std::vector<MergeRange>{MergeRange{{2, 0}, {7, 2}}}));
  EXPECT_EQ(*inserted.hiddenRows, (std::vector<std::int64_t>{1, 7}));
  EXPECT_EQ(inserted.frozenRowCount, 1);
  EXPECT_TRUE(inserted.frozenFirstRow);
  EXPECT_EQ(inserted.rowCount, sheet.rowCount + 2);

  // Rows 3 to 8 go. The rule's second range, rows 4 to 8, lies wholly inside them and disappears,
  // while the first keeps the rule alive. A rule that loses all its ranges is removed itself, as
  // the deletion of rows 0 to 9 below shows.
  const Sheet deleted = applyStructureEdit(sheet, StructureEdit{true, 3, 6, true});
  ASSERT_EQ(deleted.conditionalFormats->size(), 1u);
  EXPECT_EQ((*deleted.conditionalFormats)[0].ranges, (std::vector<MergeRange>{MergeRange{{0, 0}, {2, 0}}}));
  EXPECT_EQ(deleted.cells.find(Address{3, 1}), nullptr);
  EXPECT_TRUE(applyStructureEdit(sheet, StructureEdit{true, 0, 10, true}).conditionalFormats->empty());

  Sheet frozen = defaultSheet();
  frozen.frozenRowCount = 3;
  // Of the deleted rows 1 to 3, only 1 and 2 are among the three frozen ones, so 3 - 2 = 1 stays
  // frozen.
  EXPECT_EQ(applyStructureEdit(frozen, StructureEdit{true, 1, 3, true}).frozenRowCount, 1);
  EXPECT_EQ(applyStructureEdit(frozen, StructureEdit{false, 0, 1, false}).frozenColumnCount, 0);
}

// A sheet's cells after a row or column edit are its cells each moved on its own (those the
// edit deletes or pushes off the sheet left out, array ranges and spill anchors moved as texts),
// whether the rows above the edit keep their storage or, from a cell naming an array or spill
// range on, are copied; and the rows kept share the original's storage.
TEST(StructureShift, MovedCellsAreEachCellMovedOnItsOwn) {
  Sheet sheet = defaultSheet();
  // Each cell's text is its original address, so a cell that ends up in the wrong place shows in
  // the comparison. The last row and column are filled so that insertions push cells off the
  // sheet.
  for (std::int64_t r : {0, 3, 15, 16, 17, 40, 99'998, 99'999})
    for (std::int64_t c : {0, 2, 255, 256, 16'383}) sheet.setCell(r, c, inputCell(cellKey({r, c})));
  Sheet withArrays = sheet;
  Cell array = inputCell("=1");
  array.setArrayRef(std::string("C17:C42"));
  withArrays.setCell(16, 2, array);
  Cell spilled = inputCell("");
  spilled.setSpillParent(std::string("A1"));
  withArrays.setCell(3, 1, spilled);
  // Deleting 30 rows from 18 cuts the array range C17:C42 down to C17:C18; deleting row 16 takes
  // the cell that names it.
  const std::vector<StructureEdit> edits = {
      {true, 0, 1, false},  {true, 17, 2, false}, {true, 16, 1, true},   {true, 18, 30, true},
      {true, 41, 5, false}, {true, 99'999, 1, true}, {true, 500, 1, false}, {true, 3, 20, true},
      {false, 1, 1, false}, {false, 256, 3, true}, {false, 0, 2, true},   {false, 300, 1, false},
  };
  for (const Sheet* before : {&sheet, &withArrays}) {
    for (const StructureEdit& edit : edits) {
      SCOPED_TRACE(std::to_string(edit.rows) + " " + std::to_string(edit.at) + " " + std::to_string(edit.count) +
                   (edit.deleting ? " deleting" : " inserting") + (before == &sheet ? "" : " with arrays"));
      std::map<Address, Cell> expected;
      for (const auto& [at, stored] : before->cells) {
        const std::optional<Address> to = shiftedAddress(at, edit);
        // The address rule does not clamp, so cells pushed past the limits must be left out here.
        // One row inserted at the top keeps row 99,998, now 99,999, and loses the old 99,999.
        if (!to || to->row >= kMaxRows || to->col >= kMaxColumns) continue;
        Cell cell = stored;
        if (stored.arrayRef()) {
          const auto range = parseRange(std::string(*stored.arrayRef()));
          // This `to` is the array range's and hides the cell's own target until the block ends;
          // the `emplace` further down uses the cell's.
          const std::optional<MergeRange> to = shiftedRange(MergeRange{range->first, range->second}, edit);
          cell.setArrayRef(to ? std::optional(cellKey(to->start) + ":" + cellKey(to->end)) : std::nullopt);
        }
        if (stored.spillParent()) {
          const std::optional<Address> anchor = shiftedAddress(*parseAddress(std::string(*stored.spillParent())), edit);
          cell.setSpillParent(anchor ? std::optional(cellKey(*anchor)) : std::nullopt);
        }
        expected.emplace(*to, cell);
      }
      const Sheet after = applyStructureEdit(*before, edit);
      std::map<Address, Cell> moved;
      for (const auto& [at, cell] : after.cells) moved.emplace(at, cell);
      EXPECT_EQ(moved, expected);
      // The stored count is checked apart from the cells that iteration yields, since the two
      // could disagree.
      EXPECT_EQ(after.cells.size(), expected.size());
      if (before == &sheet && edit.rows) {
        std::size_t above = 0;
        // Inserting at row 17, for example, leaves rows 0, 3, 15 and 16 above it, with five cells
        // each: 20 cells must be shared, no more and no fewer.
        for (const auto& entry : before->cells) above += entry.first.row < edit.at ? 1 : 0;
        EXPECT_EQ(after.cells.cellsSharedWith(before->cells), above);
      }
    }
  }
}

TEST(StructureShift, TableColumnsAreAddedInsideAndDroppedWhenDeleted) {
  Sheet sheet = defaultSheet();
  SpreadsheetTable table;
  table.id = "T";
  table.name = "Sales";
  table.range = MergeRange{{0, 1}, {5, 3}};
  // New columns take the first free "Column" number, compared without regard to case: "Column1"
  // and "column3" are taken, so two insertions become "Column2" and "Column4".
  table.columns = {TableColumn{"Column1", {}, {}, {}, {}, {}}, TableColumn{"column3", {}, {}, {}, {}, {}},
                   TableColumn{"Sales", {}, {}, {}, {}, {}}};
  sheet.tables = std::vector<SpreadsheetTable>{table};
  const Sheet inside = applyStructureEdit(sheet, StructureEdit{false, 2, 2, false});
  const SpreadsheetTable& widened = (*inside.tables)[0];
  EXPECT_EQ(widened.range, (MergeRange{{0, 1}, {5, 5}}));
  std::vector<std::string> names;
  for (const TableColumn& column : widened.columns) names.push_back(column.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Column1", "Column2", "Column4", "column3", "Sales"}));
  // An insertion at the table's first column, 1, moves the table whole and adds no columns to it.
  const Sheet before = applyStructureEdit(sheet, StructureEdit{false, 1, 2, false});
  EXPECT_EQ((*before.tables)[0].range, (MergeRange{{0, 3}, {5, 5}}));
  EXPECT_EQ((*before.tables)[0].columns.size(), 3u);
  const Sheet narrowed = applyStructureEdit(sheet, StructureEdit{false, 2, 1, true});
  EXPECT_EQ((*narrowed.tables)[0].columns.size(), 2u);
  EXPECT_EQ((*narrowed.tables)[0].columns[1].name, "Sales");
}

TEST(StructureShift, DamagedRecordsAreRefusedWhenAWorkbookIsRead) {
  Workbook book = newWorkbook();
  book.sheets[0].structureEdits = std::vector<StructureEdit>{StructureEdit{true, 2, 3, false}};
  const std::string good = *encodeJSON(book);
  ASSERT_TRUE(decodeNativeWorkbook(good));
  EXPECT_EQ(decodeNativeWorkbook(good)->sheets[0].structureEdits, book.sheets[0].structureEdits);
  // In turn: a negative index, a count of zero, rows running past the end of the sheet, and an
  // index so large that adding the count would overflow a 64-bit integer.
  for (const StructureEdit& damaged : {StructureEdit{true, -1, 3, false}, StructureEdit{true, 2, 0, false},
                                       StructureEdit{true, 99'999, 5, false},
                                       StructureEdit{false, INT64_MAX, 1, true}}) {
    book.sheets[0].structureEdits = std::vector<StructureEdit>{damaged};
    // Encoding writes the damaged record without complaint; it is reading that must refuse the
    // workbook, with the sentence compared below.
    const Outcome<Workbook> read = decodeNativeWorkbook(*encodeJSON(book));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, kInvalidStructureEditSentence);
  }
  // A record without "deleting" does not decode at all.
  json value = json::parse(good);
  value["sheets"][0]["structureEdits"][0].erase("deleting");
  EXPECT_FALSE(decodeNativeWorkbook(value.dump()));
}

}  // namespace
}  // namespace tarnell
