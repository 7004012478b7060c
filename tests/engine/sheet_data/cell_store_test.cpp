/*
 * Checks the storage of sheet cells, from single writes up to whole-row and whole-column shifts.
 * Rows live in chunks created on demand, and each row is either a packed run of neighbouring
 * numbers or an ordered list of entries; writes, shifts and mutable access may turn one form into
 * the other. The tests look at both the cell contents and the chosen form, because the two must
 * agree whichever path built the row. Further tests cover the style fallback, the independence of
 * copies, the measured area kept by the sheet, and small helpers for column letters, areas and
 * cached values.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/values.h"
#include "model/worksheet.h"
#include "sheet_data/chunks.h"
#include "sheet_data/grid.h"
#include "stored_cell_printing.h"

namespace vantrel {
namespace {

// Gives each test a fresh, empty sheet plus helpers that write through update_cell and read rows
// back. GoogleTest builds a new fixture per test, so no cells carry over.
class CellStoreTest : public ::testing::Test {
 protected:
  Worksheet sheet{"Sheet1", 1};

  // The assertion is fatal only inside this helper; after a failed write the calling test still
  // continues.
  void store(std::int32_t row, std::int32_t column, StoredCell cell) {
    Status s = sheet.update_cell(row, column, std::move(cell));
    ASSERT_TRUE(s.ok()) << s.error().message;
  }
  const CellRow& row(std::int32_t r) const {
    const CellRow* found = sheet.cells.get_row(r);
    EXPECT_NE(found, nullptr) << "row " << r;
    // A reference must be returned even when the row is absent, and the check above is not fatal,
    // so an empty row stands in and the test can go on to report its own failures.
    static const CellRow absent;
    return found ? *found : absent;
  }
  // (column, value, style) of every cell of a row, in iteration order; texts as -1.
  std::vector<std::tuple<std::int32_t, double, std::uint32_t>> numbers_of(std::int32_t r) const {
    std::vector<std::tuple<std::int32_t, double, std::uint32_t>> out;
    const CellRow* found = sheet.cells.get_row(r);
    if (!found) return out;
    for (RowCellIterator it = found->iter_from(); std::optional<RowCell> cell = it.next();) {
      // A view is asked for its kind because a row may mix numbers with other cells; the style is
      // recorded for both.
      const auto* n = (*cell->view).get_if<StoredCell::Number>();
      out.emplace_back(cell->column, n ? n->value : -1, cell->view->style_index());
    }
    return out;
  }
  // Stores each column's own number at those columns of a row, in the default style.
  void fill(std::int32_t r, std::initializer_list<std::int32_t> columns) {
    // With the column as the value, a cell that lands in the wrong place shows itself by its
    // number.
    for (std::int32_t c : columns) store(r, c, StoredCell::number(c));
  }
};

TEST_F(CellStoreTest, StoresOutsideTheGridFailAndChangeNothing) {
  // One step past each edge: rows run from 1 to 100,000 and columns from 1 to 16,384.
  const std::pair<std::int32_t, std::int32_t> outside[] = {{0, 1}, {100001, 1}, {1, 0}, {1, 16385}, {-5, 3}};
  for (auto [r, c] : outside) {
    Status s = sheet.update_cell(r, c, StoredCell::number(1));
    ASSERT_FALSE(s.ok()) << r << "," << c;
    EXPECT_EQ(s.error().message, "Incorrect row or column");
    EXPECT_FALSE(sheet.clear_cell_keep_style(r, c).ok());
    EXPECT_FALSE(sheet.cells.find_cell(r, c));
    // A range read on a bad or absent row ends at once instead of reporting an error.
    EXPECT_FALSE(sheet.cells.cells_in_column_range(r, 1, 16384).next());
  }
  EXPECT_EQ(sheet.cells.row_count(), 0u);
  // A refused write must not even leave a chunk behind.
  EXPECT_TRUE(sheet.cells.chunks().empty());
  EXPECT_FALSE(CellStore::locate_row(0));
  EXPECT_FALSE(CellStore::locate_row(100001));
}

TEST_F(CellStoreTest, RowsMapToChunksOf1024AndChunksAppearLazily) {
  // The row number is divided by 1024 without first subtracting one, so slot 0 of chunk 0 belongs
  // to no valid row. For row 100,000 that gives 97 * 1024 + 672.
  EXPECT_EQ(CellStore::locate_row(1023), (RowLocation{0, 1023}));
  EXPECT_EQ(CellStore::locate_row(1024), (RowLocation{1, 0}));
  EXPECT_EQ(CellStore::locate_row(100000), (RowLocation{97, 672}));

  store(100000, 3, StoredCell::boolean(true));
  // The chunk list grows just far enough to hold index 97; the skipped places stay null.
  ASSERT_EQ(sheet.cells.chunks().size(), 98u);
  for (std::size_t c = 0; c < 97; ++c) EXPECT_EQ(sheet.cells.chunks()[c], nullptr) << c;
  ASSERT_NE(sheet.cells.chunks()[97], nullptr);
  // A chunk has all its slots from the start, so the size of rows says nothing about use;
  // row_count holds the number of filled ones.
  EXPECT_EQ(sheet.cells.chunks()[97]->rows.size(), 1024u);
  EXPECT_EQ(sheet.cells.chunks()[97]->row_count, 1u);
  EXPECT_EQ(sheet.cells.row_count(), 1u);

  // These neighbouring rows fall on either side of a chunk border and so create two chunks.
  store(1023, 1, StoredCell::number(1));
  store(1024, 1, StoredCell::number(2));
  EXPECT_NE(sheet.cells.chunks()[0], nullptr);
  EXPECT_NE(sheet.cells.chunks()[1], nullptr);
  EXPECT_EQ(sheet.cells.row_count(), 3u);
}

TEST_F(CellStoreTest, ConsecutiveNumbersOfOneStyleFormOneRun) {
  fill(5, {1, 2, 3});
  ASSERT_TRUE(row(5).is_number_run());
  EXPECT_EQ(row(5).run()->values, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(row(5).run()->first_column, 1);
  EXPECT_TRUE(row(5).run()->style_exceptions.empty());

  // Overwriting with the same style stays packed; the read gives an owned number.
  store(5, 2, StoredCell::number(20));
  ASSERT_TRUE(row(5).is_number_run());
  std::optional<CellView> b5 = sheet.cells.find_cell(5, 2);
  ASSERT_TRUE(b5);
  // A run holds bare doubles, so there is no stored cell to refer to and the view has to build
  // one. The entry read at the end of this test can refer to the list itself.
  EXPECT_FALSE(b5->is_borrowed());
  EXPECT_EQ(b5->cell(), StoredCell::number(20));

  // A gap turns the row into entries.
  store(5, 5, StoredCell::number(4));
  // A run stores only its first column, so it cannot describe the missing column 4 and the row has
  // to be unpacked.
  ASSERT_TRUE(row(5).is_entries());
  std::vector<std::int32_t> columns;
  for (const CellEntry& e : *row(5).entry_list()) columns.push_back(e.column);
  EXPECT_EQ(columns, (std::vector<std::int32_t>{1, 2, 3, 5}));
  EXPECT_TRUE(sheet.cells.find_cell(5, 5)->is_borrowed());
}

TEST_F(CellStoreTest, AnotherStyleOrAnotherKindLeavesTheRunForEntries) {
  fill(5, {1, 2, 3});
  // Being next to the run is not enough to extend it: the style must match too.
  store(5, 4, StoredCell::number(4, 9));  // right after the run, but another style
  EXPECT_TRUE(row(5).is_entries());
  EXPECT_EQ(numbers_of(5).back(), std::make_tuple(4, 4.0, 9u));

  // A text stored inside a run of styled numbers keeps every other value with its style.
  for (std::int32_t c = 1; c <= 3; ++c) store(7, c, StoredCell::number(c * 10, 7));
  ASSERT_TRUE(row(7).is_number_run());
  // Unpacking has to give columns 1 and 3 the run's style 7, while the text brings its own style
  // 3. The -1 in the expected list marks the text.
  store(7, 2, StoredCell::shared_text(0, 3));
  ASSERT_TRUE(row(7).is_entries());
  EXPECT_EQ(numbers_of(7), (std::vector<std::tuple<std::int32_t, double, std::uint32_t>>{
                               {1, 10.0, 7u}, {2, -1.0, 3u}, {3, 30.0, 7u}}));

  // A number of another style overwriting a run value also leaves the run.
  fill(9, {1, 2, 3});
  store(9, 2, StoredCell::number(5, 1));
  EXPECT_TRUE(row(9).is_entries());
  EXPECT_EQ(numbers_of(9)[1], std::make_tuple(2, 5.0, 1u));
}

// A row given room before its cells ends exactly as the same cells stored without it (the row
// holds a non-number, so both end as entries), with no regrowth of the list on the way; a row
// that already holds cells is not touched by the reservation.
TEST(CellStoreReservedRows, EndAsTheSameEntriesWithoutRegrowing) {
  // Two kinds of cell that cannot live in a run, used below to force the entry form.
  const StoredCell formula = StoredCell::formula(FormulaResult::pending(), 0, 2);
  const StoredCell text = StoredCell::shared_text(1, 3);
  struct Case {
    const char* name;
    std::vector<std::pair<std::int32_t, StoredCell>> cells;
  };
  const std::vector<Case> cases = {
      {"numbers then a formula",
       {{1, StoredCell::number(1)}, {2, StoredCell::number(2)}, {3, StoredCell::number(3)}, {4, formula}}},
      {"a formula then numbers", {{1, formula}, {2, StoredCell::number(2)}, {3, StoredCell::number(3)}}},
      {"styled numbers with a gap", {{2, StoredCell::number(2, 5)}, {3, StoredCell::number(3)}, {7, StoredCell::number(7)}, {9, formula}}},
      {"out of column order", {{5, StoredCell::number(5)}, {2, formula}, {3, StoredCell::number(3)}, {1, text}}},
      {"a number overwritten by the formula", {{1, StoredCell::number(1)}, {2, StoredCell::number(2)}, {2, formula}}},
      {"one formula", {{4, formula}}},
  };
  // The same cells go in the same order into a plain sheet and into one with reserved room, and
  // the resulting rows are compared as a whole.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Worksheet plain{"Plain", 1};
    Worksheet reserved{"Reserved", 2};
    // The reservation itself creates the row, still empty and already in entry form, which is why
    // it can be looked up before any write.
    reserved.reserve_row_entries(3, c.cells.size());
    const CellRow* before = reserved.cells.get_row(3);
    ASSERT_NE(before, nullptr);
    // Taken before the writes: an unchanged capacity at the end shows that the list did not have
    // to grow.
    const std::size_t room = before->entry_list()->capacity();
    EXPECT_GE(room, c.cells.size());
    for (const auto& [column, cell] : c.cells) {
      ASSERT_TRUE(plain.update_cell(3, column, cell).ok());
      ASSERT_TRUE(reserved.update_cell(3, column, cell).ok());
      // Checked after each write, since leading numbers such as 1, 2, 3 would otherwise be packed
      // into a run and the reserved list lost.
      ASSERT_TRUE(reserved.cells.get_row(3)->is_entries());
    }
    EXPECT_EQ(*reserved.cells.get_row(3), *plain.cells.get_row(3));
    EXPECT_EQ(reserved.cells.get_row(3)->entry_list()->capacity(), room);
    EXPECT_EQ(reserved.cells.row_count(), plain.cells.row_count());
  }

  // A row already holding a run keeps it; a row outside the grid is not made.
  Worksheet sheet{"Sheet1", 1};
  ASSERT_TRUE(sheet.update_cell(4, 1, StoredCell::number(1)).ok());
  ASSERT_TRUE(sheet.update_cell(4, 2, StoredCell::number(2)).ok());
  // A copy, not a reference, so that the comparison after the reservation sees the earlier state.
  const CellRow run = *sheet.cells.get_row(4);
  sheet.reserve_row_entries(4, 10);
  EXPECT_EQ(*sheet.cells.get_row(4), run);
  sheet.reserve_row_entries(0, 10);
  EXPECT_EQ(sheet.cells.get_row(0), nullptr);
}

TEST_F(CellStoreTest, EntryRowsStayOrderedAndFindEveryColumn) {
  // Stored in descending order and with gaps: inserts at the front, then a binary search
  // once the row holds more than eight entries.
  for (std::int32_t c = 40; c >= 2; c -= 2) store(3, c, StoredCell::boolean(c % 4 == 0));
  store(3, 17, StoredCell::boolean(true));
  const CellRow::Entries& entries = *row(3).entry_list();
  // Twenty even columns from 2 to 40, plus column 17 added in the middle.
  ASSERT_EQ(entries.size(), 21u);
  for (std::size_t i = 1; i < entries.size(); ++i) EXPECT_LT(entries[i - 1].column, entries[i].column);
  for (std::int32_t c = 1; c <= 41; ++c) {
    // The loop also asks for the gaps, for column 1 before the first entry and for column 41 after
    // the last, where a search could go wrong at its bounds.
    const bool stored = (c % 2 == 0 && c <= 40) || c == 17;
    EXPECT_EQ(sheet.cells.find_cell(3, c).has_value(), stored) << c;
  }
  // Replacing keeps one entry per column.
  store(3, 17, StoredCell::number(1.5));
  EXPECT_EQ(row(3).entry_list()->size(), 21u);
  EXPECT_EQ(sheet.cells.find_cell(3, 17)->cell(), StoredCell::number(1.5));
}

TEST_F(CellStoreTest, ColumnRangeYieldsOnlyTheCellsBetweenItsColumns) {
  // Row 1 holds entries and row 2 a run, so both row forms go through the same range read. Both
  // limits are inclusive; in row 1 column 5 is simply missing.
  for (std::int32_t c : {2, 4, 6, 8, 10}) store(1, c, StoredCell::boolean(true));
  fill(2, {3, 4, 5, 6, 7});
  const std::pair<std::int32_t, std::vector<std::int32_t>> cases[] = {{1, {4, 6}}, {2, {4, 5, 6}}};
  for (const auto& [r, expected] : cases) {
    std::vector<std::int32_t> seen;
    CellsInColumnRange cells = sheet.cells.cells_in_column_range(r, 4, 6);
    while (std::optional<RowCell> cell = CellStore::cells_iter_next(cells)) seen.push_back(cell->column);
    EXPECT_EQ(seen, expected) << "row " << r;
    // Asking again after the end must give nothing, and must not restart or read on past the
    // limit.
    EXPECT_FALSE(cells.next());  // stays finished
  }
  // Row 3 was not stored, and its range is empty even across the full width.
  EXPECT_FALSE(sheet.cells.cells_in_column_range(3, 1, 16384).next());
}

TEST_F(CellStoreTest, RunIterationFromAStartColumnKeepsTheExceptionStyles) {
  NumberRun run;
  run.values = {1, 2, 3, 4, 5};
  run.first_column = 3;
  run.run_style = 0;
  // Each exception pairs an offset into values with a style: offset 0 is column 3 with style 8,
  // and offset 3 is column 6 with style 9. Offsets count from first_column, not from the start of
  // the row.
  run.style_exceptions = {{0, 8}, {3, 9}};
  sheet.cells.replace_row_slot(4, CellRow::number_run(run));
  using Cells = std::vector<std::tuple<std::int32_t, double, std::uint32_t>>;
  EXPECT_EQ(numbers_of(4), (Cells{{3, 1.0, 8u}, {4, 2.0, 0u}, {5, 3.0, 0u}, {6, 4.0, 9u}, {7, 5.0, 0u}}));

  Cells from;
  for (RowCellIterator it = row(4).iter_from(5); std::optional<RowCell> cell = it.next();)
    from.emplace_back(cell->column, cell->view->get_if<StoredCell::Number>()->value, cell->view->style_index());
  EXPECT_EQ(from, (Cells{{5, 3.0, 0u}, {6, 4.0, 9u}, {7, 5.0, 0u}}));
  // The run ends at column 7, so a start at 8 has nothing to give.
  EXPECT_FALSE(row(4).iter_from(8).next());
  // A start far left of the run is clamped to its first column.
  EXPECT_EQ(row(4).iter_from(-2000000000).next()->column, 3);
  EXPECT_EQ(sheet.cells.find_cell(4, 6)->cell(), StoredCell::number(4, 9));

  // Overwriting an exception value with its own style stays packed; the run style does not.
  store(4, 6, StoredCell::number(40, 9));
  EXPECT_TRUE(row(4).is_number_run());
  // Style 0 is the run's own style but not that of this value, which is an exception with style 9.
  // A changed style unpacks the row even when it would fit the run.
  store(4, 6, StoredCell::number(41, 0));
  EXPECT_TRUE(row(4).is_entries());
  EXPECT_EQ(numbers_of(4), (Cells{{3, 1.0, 8u}, {4, 2.0, 0u}, {5, 3.0, 0u}, {6, 41.0, 0u}, {7, 5.0, 0u}}));
}

TEST_F(CellStoreTest, MutableCellAccessUnpacksOnlyWhenTheCellExists) {
  fill(2, {1, 2, 3});
  // Looking for a missing cell must neither unpack the run nor create a row, as the unchanged row
  // count confirms below.
  EXPECT_EQ(sheet.cells.cell_mut(2, 9), nullptr);
  EXPECT_TRUE(row(2).is_number_run());
  EXPECT_EQ(sheet.cells.cell_mut(3, 1), nullptr);
  EXPECT_EQ(sheet.cells.row_count(), 1u);

  // A pointer to a stored cell needs a real entry, so the run is unpacked first. The caller can
  // then write another kind of cell through it.
  StoredCell* b2 = sheet.cells.cell_mut(2, 2);
  ASSERT_NE(b2, nullptr);
  EXPECT_TRUE(row(2).is_entries());
  *b2 = StoredCell::error(ErrorKind::NA, 2);
  EXPECT_EQ(sheet.cells.find_cell(2, 2)->cell(), StoredCell::error(ErrorKind::NA, 2));
}

TEST_F(CellStoreTest, TakingTheLastRowOfAChunkFreesIt) {
  // Rows 2000 and 2001 both fall in chunk 1, which covers rows 1024 to 2047.
  store(2000, 1, StoredCell::number(1));
  store(2001, 1, StoredCell::number(2));
  ASSERT_NE(sheet.cells.chunks()[1], nullptr);
  std::optional<CellRow> taken = sheet.cells.take_row_slot(2000);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->run()->values, std::vector<double>{1});
  // Row 2001 still keeps the chunk alive; only the removal of that row frees it.
  EXPECT_NE(sheet.cells.chunks()[1], nullptr);
  sheet.cells.remove_row(2001);
  EXPECT_EQ(sheet.cells.chunks()[1], nullptr);
  EXPECT_EQ(sheet.cells.row_count(), 0u);
  // Taking from a freed chunk or from row 0 gives nothing and does not fail.
  EXPECT_FALSE(sheet.cells.take_row_slot(2001));
  EXPECT_FALSE(sheet.cells.take_row_slot(0));

  // Replacing outside the grid drops the row; replacing a present row keeps the counts.
  sheet.cells.replace_row_slot(100001, CellRow::entries({{1, StoredCell::number(1)}}));
  EXPECT_EQ(sheet.cells.row_count(), 0u);
  sheet.cells.replace_row_slot(10, CellRow::entries({{1, StoredCell::number(1)}}));
  sheet.cells.replace_row_slot(10, CellRow::entries({{2, StoredCell::number(2)}}));
  EXPECT_EQ(sheet.cells.row_count(), 1u);
  EXPECT_FALSE(sheet.cells.find_cell(10, 1));
  EXPECT_TRUE(sheet.cells.find_cell(10, 2));
}

TEST_F(CellStoreTest, InsertingRowsMovesRowsDownAndDropsThosePushedOffTheGrid) {
  for (std::int32_t r : {9, 10, 11, 99997, 99998, 100000}) store(r, 1, StoredCell::number(r));
  // Rows from 10 on move down by 3: 10 lands on 13 and 99,997 on 100,000, the last valid row. Row
  // 99,998 would become 100,001 and is dropped.
  sheet.cells.shift_rows(10, 3);
  EXPECT_EQ(sheet.cells.find_cell(9, 1)->cell(), StoredCell::number(9));
  EXPECT_FALSE(sheet.cells.get_row(10));
  EXPECT_EQ(sheet.cells.find_cell(13, 1)->cell(), StoredCell::number(10));
  EXPECT_EQ(sheet.cells.find_cell(14, 1)->cell(), StoredCell::number(11));
  EXPECT_EQ(sheet.cells.find_cell(100000, 1)->cell(), StoredCell::number(99997));
  EXPECT_FALSE(sheet.cells.get_row(99998));
  EXPECT_FALSE(sheet.cells.get_row(99999));
  EXPECT_EQ(sheet.cells.row_count(), 4u) << "rows 99,998 and 100,000 are pushed past the grid";
}

TEST_F(CellStoreTest, DeletingRowsRemovesTheBandAndMovesTheRestUp) {
  for (std::int32_t r = 4; r <= 9; ++r) store(r, 2, StoredCell::number(r));
  store(3072, 2, StoredCell::number(3072));
  // For a deletion the first argument is the first row that survives below the band, not the first
  // one deleted. With 8 and -3, rows 5 to 7 go and row 8 becomes row 5.
  sheet.cells.shift_rows(8, -3);  // rows 5 to 7
  std::vector<std::int32_t> rows;
  sheet.cells.for_each_row([&](std::int32_t r, const CellRow&) { rows.push_back(r); });
  EXPECT_EQ(rows, (std::vector<std::int32_t>{4, 5, 6, 3069}));
  EXPECT_EQ(sheet.cells.find_cell(4, 2)->cell(), StoredCell::number(4));
  EXPECT_EQ(sheet.cells.find_cell(5, 2)->cell(), StoredCell::number(8));
  EXPECT_EQ(sheet.cells.find_cell(6, 2)->cell(), StoredCell::number(9));
  // Row 3,072 crosses a chunk border on the way up, from chunk 3 into chunk 2.
  EXPECT_EQ(sheet.cells.find_cell(3069, 2)->cell(), StoredCell::number(3072));
  EXPECT_EQ(sheet.cells.row_count(), 4u);
  EXPECT_EQ(sheet.cells.chunks()[3], nullptr) << "row 3,072 was the only row of chunk 3";
}

TEST_F(CellStoreTest, ShiftingColumnsMovesDeletesAndDropsEntries) {
  for (std::int32_t c : {1, 3, 5, 16383}) store(1, c, StoredCell::boolean(true));
  // Columns 3, 5 and 16,383 move to 5, 7 and 16,385.
  sheet.cells.shift_columns(3, 2);  // insert two columns at C
  std::vector<std::int32_t> cols;
  for (const CellEntry& e : *row(1).entry_list()) cols.push_back(e.column);
  EXPECT_EQ(cols, (std::vector<std::int32_t>{1, 5, 7})) << "16,385 is past the grid";

  // As with rows, the position is the first column kept after the band: columns 4 and 5 go, and
  // column 7 becomes 5. The entry that was at 5 is the deleted one.
  sheet.cells.shift_columns(6, -2);  // delete D and E
  cols.clear();
  for (const CellEntry& e : *row(1).entry_list()) cols.push_back(e.column);
  EXPECT_EQ(cols, (std::vector<std::int32_t>{1, 5}));

  // A row whose every cell is deleted disappears; a row that was already empty stays.
  store(2, 2, StoredCell::boolean(false));
  // Asking for a mutable slot creates the row, so row 3 exists without any cell.
  sheet.cells.row_slot_mut(3);
  sheet.cells.shift_columns(3, -1);  // delete B
  EXPECT_FALSE(sheet.cells.get_row(2));
  EXPECT_TRUE(sheet.cells.get_row(3));
  // Rows 1 and 3 remain; only the row emptied by the deletion is dropped.
  EXPECT_EQ(sheet.cells.row_count(), 2u);
}

TEST_F(CellStoreTest, ShiftingColumnsMovesRunsWholeOrRepacksThem) {
  using Cells = std::vector<std::tuple<std::int32_t, double, std::uint32_t>>;
  fill(1, {4, 5, 6});
  sheet.cells.shift_columns(2, 3);  // entirely after the insertion point: moved as a run
  ASSERT_TRUE(row(1).is_number_run());
  EXPECT_EQ(row(1).run()->first_column, 7);

  // A shift applies to all rows of the store, so row 1 moves again from here on; its checks have
  // to come before this point.
  fill(2, {1, 2, 3});
  sheet.cells.shift_columns(2, 1);  // inside the run: a gap, so entries
  EXPECT_TRUE(row(2).is_entries());
  EXPECT_EQ(numbers_of(2), (Cells{{1, 1.0, 0u}, {3, 2.0, 0u}, {4, 3.0, 0u}}));

  // Deleting a column inside a run of two styles closes the gap: the repacked run takes the
  // majority style and lists the others as exceptions.
  NumberRun run;
  run.values = {1, 2, 3, 4, 5};
  run.first_column = 1;
  run.run_style = 0;
  // By column the styles are 0, 5, 5, 0, 5. Without column 4 they are 0, 5, 5, 5, so style 5
  // becomes the run style and only offset 0 remains an exception.
  run.style_exceptions = {{1, 5}, {2, 5}, {4, 5}};
  sheet.cells.replace_row_slot(3, CellRow::number_run(run));
  sheet.cells.shift_columns(5, -1);  // delete D
  ASSERT_TRUE(row(3).is_number_run());
  EXPECT_EQ(row(3).run()->run_style, 5u);
  EXPECT_EQ(row(3).run()->style_exceptions, (std::vector<StyleException>{{0, 0}}));
  EXPECT_EQ(numbers_of(3), (Cells{{1, 1.0, 0u}, {2, 2.0, 5u}, {3, 3.0, 5u}, {4, 5.0, 5u}}));

  // A run pushed against the right edge loses the values past it.
  NumberRun edge;
  edge.values = {1, 2, 3};
  // The three values fill columns 16,382 to 16,384; after the shift by one, the third would need
  // column 16,385.
  edge.first_column = 16382;
  sheet.cells.replace_row_slot(4, CellRow::number_run(edge));
  sheet.cells.shift_columns(1, 1);
  ASSERT_TRUE(row(4).is_number_run());
  EXPECT_EQ(row(4).run()->first_column, 16383);
  EXPECT_EQ(row(4).run()->values, (std::vector<double>{1, 2}));
}

TEST_F(CellStoreTest, StyleOfAPositionFallsBackToRowThenColumn) {
  // The cases below depend on two flags: the 1 in row 4 marks its style 11 as custom, and the 1 in
  // the first column record makes style 21 count for columns 2 and 3. Row 5 and column 4 carry
  // styles without the flag, which must be ignored.
  sheet.row_infos = {{4, 0, 0, 1, 0, 11}, {5, 0, 0, 0, 0, 12}};
  sheet.column_infos = {{2, 3, 0, 0, 1, 21}, {4, 4, 0, 0, 0, 22}};
  store(4, 2, StoredCell::empty(3));
  struct Case {
    std::int32_t row, column;
    std::uint32_t style;
  } cases[] = {
      {4, 2, 3},   // the stored cell's own style
      {4, 3, 11},  // the row's custom style
      {5, 3, 21},  // row info without custom style: the column's style
      {6, 2, 21},  // no row info
      {6, 4, 0},   // column info without its style flag
      {6, 9, 0},   // nothing
  };
  for (const Case& c : cases) EXPECT_EQ(sheet.style_index_at(c.row, c.column), c.style) << c.row << "," << c.column;

  // No cell was stored here, so the style comes from the column and is written into a new empty
  // cell. Clearing thus fixes the inherited style in place.
  ASSERT_TRUE(sheet.clear_cell_keep_style(5, 3).ok());
  EXPECT_EQ(sheet.cells.find_cell(5, 3)->cell(), StoredCell::empty(21));
  fill(8, {1, 2});
  // The cell's own style 6 has to win over style 21, which column 2 would supply.
  store(8, 2, StoredCell::number(2, 6));
  ASSERT_TRUE(sheet.clear_cell_keep_style(8, 2).ok());
  EXPECT_EQ(sheet.cells.find_cell(8, 2)->cell(), StoredCell::empty(6));
}

TEST_F(CellStoreTest, CopiesOfAStoreAreIndependent) {
  fill(1, {1, 2});
  store(1500, 3, StoredCell::boolean(true));
  // Each side is changed after the copy, in a different chunk, so shared chunks or rows would show
  // up in the other store.
  CellStore copy = sheet.cells;
  store(1, 3, StoredCell::number(3));
  copy.remove_row(1500);
  EXPECT_EQ(copy.find_cell(1, 3), std::nullopt);
  EXPECT_TRUE(sheet.cells.find_cell(1500, 3));
  EXPECT_EQ(copy.row_count(), 1u);
  EXPECT_EQ(sheet.cells.row_count(), 2u);
}

TEST_F(CellStoreTest, TheMeasuredAreaFollowsEveryChangeOfTheStore) {
  // Each step changes the store after the area was measured; the area then given must be the
  // one a fresh measurement (of a copy, which carries no measurement) finds.
  store(5, 3, StoredCell::number(1));
  store(9, 2, StoredCell::number(2));
  store(9, 3, StoredCell::number(3));
  struct Step {
    const char* what;
    std::function<void()> change;
  };
  // The steps build on one another: each starts from the store left by the one before, so their
  // order matters. For example, the cell in row 60 makes both the last row and the last column,
  // and removing it must shrink both limits.
  const std::vector<Step> steps = {
      {"a cell inside", [&] { store(6, 3, StoredCell::number(4)); }},
      {"a row below", [&] { store(40, 2, StoredCell::number(5)); }},
      {"a column to the right", [&] { store(7, 12, StoredCell::number(6)); }},
      {"a run to the left", [&] { for (int c = 1; c <= 3; ++c) store(3, c, StoredCell::number(c)); }},
      {"a cell of a run changed", [&] { store(3, 2, StoredCell::boolean(true)); }},
      {"an empty cell stored", [&] { store(60, 20, StoredCell::empty(0)); }},
      {"the last row taken", [&] { sheet.cells.remove_row(60); }},
      {"the last column's cell erased",
       [&] {
         // Edits the list directly, without update_cell, so the measured area must also notice
         // changes made through mutable access. Row 7 holds just column 12, which makes the last
         // entry safe to erase and leaves the row present but empty.
         CellRow::Entries& entries = sheet.cells.row_slot_mut(7)->entries_mut();
         entries.erase(entries.end() - 1);
       }},
      {"the first row taken", [&] { sheet.cells.remove_row(3); }},
      {"rows inserted", [&] { sheet.cells.shift_rows(6, 4); }},
      {"columns deleted", [&] { sheet.cells.shift_columns(1, -1); }},
      {"every row taken",
       [&] {
         // Row numbers are collected first, so that no row is removed while for_each_row is still
         // walking the store.
         std::vector<std::int32_t> rows;
         sheet.cells.for_each_row([&](std::int32_t r, const CellRow&) { rows.push_back(r); });
         for (std::int32_t r : rows) sheet.cells.remove_row(r);
       }},
      {"a cell in the empty store", [&] { store(8, 8, StoredCell::number(7)); }},
  };
  for (const Step& step : steps) {
    (void)sheet.dimension();
    // The measurement taken just before is now out of date if the change moved an edge; a stale
    // result would differ from that of the copy below.
    step.change();
    const Worksheet fresh = sheet;
    EXPECT_EQ(sheet.dimension(), fresh.dimension()) << step.what;
    // The second call may be answered from the measurement the first one made, and must agree with
    // it.
    EXPECT_EQ(sheet.dimension(), fresh.dimension()) << step.what << ", asked again";
  }
}

// There is no zero digit: after Z comes AA, as 27 is 1 * 26 + 1. The last column, 16,384, is 24 *
// 676 + 6 * 26 + 4, which spells XFD.
TEST(ColumnLetters, BijectiveBase26WithinTheGrid) {
  const std::pair<std::int32_t, const char*> cases[] = {{1, "A"},    {26, "Z"},   {27, "AA"},   {52, "AZ"},
                                                        {53, "BA"},  {702, "ZZ"}, {703, "AAA"}, {16384, "XFD"}};
  for (auto [column, text] : cases) EXPECT_EQ(column_number_to_letters(column), std::optional<std::string>(text));
  EXPECT_EQ(column_number_to_letters(0), std::nullopt);
  EXPECT_EQ(column_number_to_letters(16385), std::nullopt);
  EXPECT_EQ(column_number_to_letters(-1), std::nullopt);
}

TEST(RangeList, FindsTheFirstAreaContainingAPosition) {
  // The last two numbers of an area are its width and height. The third area has the largest
  // 32-bit size, so adding its start of 5 in 32 bits would overflow.
  const std::vector<CellArea> areas = {{2, 2, 3, 2}, {1, 1, 10, 10}, {5, 5, 2147483647, 2147483647}};
  // The position is given as row, then column. The second area contains D3 as well, so the order
  // of the list decides.
  EXPECT_EQ(range_list_find_containing(areas, 3, 4), &areas[0]);   // B2:D3 holds D3
  EXPECT_EQ(range_list_find_containing(areas, 4, 4), &areas[1]);   // below the first area
  EXPECT_EQ(range_list_find_containing(areas, 99999, 16000), &areas[2]) << "sizes are summed without overflow";
  EXPECT_EQ(range_list_find_containing(areas, 11, 1), nullptr);
  // The result points into the list passed in; with a temporary list like this one, it may be
  // compared with null but not kept.
  EXPECT_EQ(range_list_find_containing({{1, 1, 0, 5}}, 1, 1), nullptr) << "a zero width holds nothing";
}

// Two kinds change on the way: an infinite number becomes a NUM error, since it cannot stand as a
// number, and an empty element becomes 0. The others keep their kind and value.
TEST(CachedValues, ArrayElementsBecomeSpilledValues) {
  EXPECT_EQ(CachedValue::from_array_element(ArrayElement::boolean(true)), CachedValue::boolean(true));
  EXPECT_EQ(CachedValue::from_array_element(ArrayElement::number(2.5)), CachedValue::number(2.5));
  EXPECT_EQ(CachedValue::from_array_element(ArrayElement::string("x")), CachedValue::text("x"));
  EXPECT_EQ(CachedValue::from_array_element(ArrayElement::error(ErrorKind::DIV)), CachedValue::error(ErrorKind::DIV));
  EXPECT_EQ(CachedValue::from_array_element(ArrayElement::number(std::numeric_limits<double>::infinity())), CachedValue::error(ErrorKind::NUM));
  EXPECT_EQ(CachedValue::from_array_element(ArrayElement::empty()), CachedValue::number(0));
}

}  // namespace
}  // namespace vantrel
