#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "model/CellStore.h"
#include "base/FileError.h"
#include "model/Queries.h"
#include "model/Workbook.h"
#include "uuid_text.h"
#include "input_cell.h"

namespace tarnell {
namespace {

// True for "8-4-4-4-12" upper-case hexadecimal digits.
using testing::isUpperUUIDText;

TEST(NewWorkbook, HasOneDefaultSheetWithAFreshUppercaseId) {
  const Workbook a = newWorkbook();
  Workbook b = newWorkbook();
  ASSERT_EQ(a.sheets.size(), 1u);
  const Sheet& sheet = a.sheets[0];
  EXPECT_EQ(sheet.name, "Sheet 1");
  EXPECT_EQ(sheet.rowCount, 10'000);
  EXPECT_EQ(sheet.columnCount, 52);
  EXPECT_TRUE(isUpperUUIDText(sheet.id)) << sheet.id;
  EXPECT_EQ(sheet.id[14], '4') << sheet.id;  // a random (version 4) UUID
  EXPECT_NE(a.sheets[0].id, b.sheets[0].id);
  EXPECT_NE(a, b);
  b.sheets[0].id = a.sheets[0].id;
  EXPECT_EQ(a, b);  // they differ only in the sheet id
}

TEST(Cell, EqualityLooksThroughBoxesButNotPastLocation) {
  CellStyle bold;
  bold.bold = true;
  CellStyleStore privateStore;
  Cell a = inputCell("x");
  a.styleBox = internStyle(bold);
  Cell b = inputCell("x");
  b.styleBox = privateStore.box(bold);  // a different box with an equal style
  EXPECT_FALSE(a.styleBox.isSameBox(b.styleBox));
  EXPECT_EQ(a, b);
  b.sourceCellLocation = 7;
  EXPECT_NE(a, b);
}

TEST(SourceCellLocation, PacksColumnRowSheetAndFlag) {
  struct Case {
    SourceCellLocation location;
    std::uint64_t stored;
  };
  const std::vector<Case> cases = {
      {{0, 0, 0, false}, 1},
      {{0, 1, 0, false}, 2},
      {{1, 0, 0, false}, 16'385},
      {{0, 0, 1, false}, (1ull << 31) + 1},
      {{0, 0, 0, true}, (1ull << 38) + 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SourceCellLocation::pack(c.location), c.stored);
    const auto back = SourceCellLocation::unpack(c.stored);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->row, c.location.row);
    EXPECT_EQ(back->col, c.location.col);
    EXPECT_EQ(back->sheetPosition, c.location.sheetPosition);
    EXPECT_EQ(back->unmodeledContent, c.location.unmodeledContent);
  }
  EXPECT_FALSE(SourceCellLocation::unpack(0));
  EXPECT_FALSE(SourceCellLocation::isValid(SourceCellLocation::pack({100'000, 0, 0, false})));
  EXPECT_FALSE(SourceCellLocation::isValid(SourceCellLocation::pack({0, 0, 100, false})));
  EXPECT_FALSE(SourceCellLocation::isValid((1ull << 39) + 1));
}

TEST(CellStore, KeepsCellsByAddressInRowOrder) {
  CellStore store;
  const std::vector<Address> addresses = {{5, 300}, {0, 1}, {17, 0}, {0, 0}, {5, 2}, {99'999, 16'383}, {16, 16'000}};
  for (const Address& a : addresses) ASSERT_TRUE(store.set(a, inputCell(cellKey(a))));
  EXPECT_EQ(store.size(), addresses.size());
  std::vector<Address> walked;
  for (const auto& [address, cell] : store) {
    EXPECT_EQ(cell.input, cellKey(address));
    walked.push_back(address);
  }
  std::vector<Address> sorted = addresses;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(walked, sorted);

  EXPECT_FALSE(store.set({-1, 0}, Cell{}));
  EXPECT_FALSE(store.set({100'000, 0}, Cell{}));
  EXPECT_FALSE(store.set({0, 16'384}, Cell{}));
  EXPECT_EQ(store.size(), addresses.size());

  EXPECT_TRUE(store.erase({5, 2}));
  EXPECT_FALSE(store.erase({5, 2}));
  EXPECT_EQ(store.find({5, 2}), nullptr);
  for (const Address& a : addresses) store.erase(a);
  EXPECT_TRUE(store.empty());
  EXPECT_EQ(store, CellStore());  // erasing everything gives the empty shape back
  EXPECT_EQ(store.begin(), store.end());
}

// Storing a batch gives what storing its cells one at a time gives: runs, gaps, a later cell
// of the same address, addresses out of order or out of the sheet, tiles already held, and a
// copy that still shares its storage.
TEST(CellStore, StoringABatchEqualsStoringEachCell) {
  CellStore base;
  base.set({3, 1}, inputCell("held"));
  const std::vector<std::vector<Address>> batches = {
      {{0, 0}, {0, 1}, {0, 2}, {0, 3}},
      {{1, 0}, {1, 255}, {1, 256}, {1, 300}, {1, 16'383}},
      {{2, 5}, {2, 5}, {2, 4}, {2, 6}},
      {{3, 0}, {3, 2}, {3, 1}},
      {{4, 0}, {5, 0}, {4, 1}, {-1, 0}, {4, 2}, {100'000, 0}, {4, 16'384}},
      {{17, 3}},
      {},
  };
  for (const std::vector<Address>& batch : batches) {
    CellStore one = base;
    CellStore all = base;
    std::vector<CellStore::Entry> entries;
    for (std::size_t i = 0; i < batch.size(); ++i) {
      const Cell cell = inputCell(cellKey(batch[i]) + "#" + std::to_string(i));
      one.set(batch[i], cell);
      entries.emplace_back(batch[i], cell);
    }
    all.setEach(entries);
    EXPECT_EQ(all, one);
    EXPECT_EQ(all.size(), one.size());
    std::vector<CellStore::Entry> walkedOne(one.begin(), one.end());
    std::vector<CellStore::Entry> walkedAll(all.begin(), all.end());
    EXPECT_EQ(walkedAll, walkedOne);
    EXPECT_EQ(base.size(), 1u);  // the source of the copies is untouched
    EXPECT_EQ(base.find({3, 1})->input, "held");
  }
}

TEST(CellStore, CopiesShareStorageUntilWritten) {
  CellStore original;
  for (std::int64_t r = 0; r < 100; ++r) {
    for (std::int64_t c = 0; c < 10; ++c) original.set({r, c}, inputCell("v"));
  }
  CellStore copy = original;
  EXPECT_TRUE(copy.sharesStorageWith(original));
  EXPECT_EQ(copy, original);

  copy.set({50, 5}, inputCell("changed"));
  EXPECT_FALSE(copy.sharesStorageWith(original));
  EXPECT_EQ(original.find({50, 5})->input, "v");
  EXPECT_EQ(copy.find({50, 5})->input, "changed");
  EXPECT_NE(copy, original);

  // Only the edited row's tile was copied; every other cell is still shared.
  EXPECT_EQ(copy.cellsSharedWith(original), 1000u - 10u);

  Cell* mutableCell = copy.findMutable({50, 5});
  ASSERT_NE(mutableCell, nullptr);
  mutableCell->input = "v";
  EXPECT_EQ(copy, original);  // equal again by content
  EXPECT_EQ(original.find({50, 5})->input, "v");
}

// The rows above a limit, kept in the store's own storage, hold exactly the cells a store built
// from those rows alone holds, with the same shape (so the two compare equal and walk alike), at
// limits on, inside and past a band of 16 rows, in gaps and before the first cell; and a write
// to either leaves the other as it was.
TEST(CellStore, TheRowsAboveALimitAreTheCellsStoredThereInSharedStorage) {
  CellStore original;
  for (std::int64_t r : {0, 1, 5, 15, 16, 17, 31, 40, 41, 47, 200}) {
    for (std::int64_t c : {0, 3, 255, 256, 9000}) {
      if ((r + c) % 3 != 0) original.set({r, c}, inputCell(cellKey({r, c})));
    }
  }
  for (std::int64_t limit : {-1, 0, 1, 2, 15, 16, 17, 18, 32, 41, 42, 48, 64, 200, 201, 100'000}) {
    SCOPED_TRACE(limit);
    const CellStore kept = original.rowsBefore(limit);
    CellStore built;
    for (const auto& [at, cell] : original)
      if (at.row < limit) built.set(at, cell);
    EXPECT_EQ(kept, built);
    EXPECT_EQ(kept.size(), built.size());
    EXPECT_EQ(std::vector<CellStore::Entry>(kept.begin(), kept.end()),
              std::vector<CellStore::Entry>(built.begin(), built.end()));
    EXPECT_EQ(kept.cellsSharedWith(original), kept.size());

    CellStore written = kept;
    written.set({1, 0}, inputCell("changed"));
    written.set({limit > 0 ? limit - 1 : 0, 300}, inputCell("added"));
    EXPECT_EQ(original.find({1, 0})->input, cellKey({1, 0}));
    EXPECT_EQ(original.find({limit > 0 ? limit - 1 : 0, 300}), nullptr);
    EXPECT_EQ(kept, built);
  }
}

// The differences an edited copy reports are exactly the addresses where a full walk of both
// stores finds unequal cells or a cell on one side only, in address order, while shared tiles
// are never visited.
TEST(CellStore, DifferencesOfAnEditedCopyMatchAFullComparison) {
  CellStore original;
  for (std::int64_t r = 0; r < 64; ++r)
    for (std::int64_t c : {0, 1, 2, 300, 301, 5000}) original.set({r, c}, inputCell(std::to_string(r * c)));
  std::uint32_t seed = 12345;
  const auto next = [&seed](std::uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % bound;
  };
  for (int round = 0; round < 40; ++round) {
    CellStore copy = original;
    for (int edit = 0, edits = 1 + static_cast<int>(next(6)); edit < edits; ++edit) {
      const Address at{static_cast<std::int64_t>(next(90)), static_cast<std::int64_t>(next(4) == 0 ? 5000 + next(3) : next(4))};
      switch (next(3)) {
        case 0: copy.set(at, inputCell("edit")); break;
        case 1: copy.erase(at); break;
        default:  // rewritten with what it holds: unshared, yet equal
          copy.set(at, original.find(at) ? *original.find(at) : inputCell("new"));
      }
    }
    std::map<Address, std::pair<const Cell*, const Cell*>> expected;
    for (const auto& [address, cell] : copy) expected[address].first = &cell;
    for (const auto& [address, cell] : original) expected[address].second = &cell;
    std::vector<Address> expectedDifferent;
    for (const auto& [address, cells] : expected)
      if (!cells.first || !cells.second || !(*cells.first == *cells.second)) expectedDifferent.push_back(address);

    std::vector<Address> visited;
    std::vector<Address> different;
    EXPECT_TRUE(copy.forEachDifference(original, [&](const Address& address, const Cell* mine, const Cell* theirs) {
      EXPECT_EQ(mine, copy.find(address));
      EXPECT_EQ(theirs, original.find(address));
      visited.push_back(address);
      if (!mine || !theirs || !(*mine == *theirs)) different.push_back(address);
      return true;
    }));
    EXPECT_EQ(different, expectedDifferent) << "round " << round;
    EXPECT_TRUE(std::is_sorted(visited.begin(), visited.end()));
    EXPECT_LE(visited.size(), 6u * 12u) << "only the edited tiles are read";  // edits touch at most 6 rows of two tiles
  }

  CellStore copy = original;
  EXPECT_TRUE(copy.forEachDifference(original, [](const Address&, const Cell*, const Cell*) { return false; }));
  copy.set({1, 1}, inputCell("x"));
  copy.set({40, 1}, inputCell("y"));
  int calls = 0;
  EXPECT_FALSE(copy.forEachDifference(original, [&](const Address&, const Cell*, const Cell*) { return ++calls < 2; }));
  EXPECT_EQ(calls, 2);
}

// A tile filled one cell at a time in scattered order, up to all 256 columns of its group,
// and emptied the same way, holds what a map of the same writes holds at every step; copies
// taken on the way keep what they held then (long inputs check that moved cells keep their
// text when a full tile moves to a larger block).
TEST(CellStore, ATileFilledAndEmptiedInAnyOrderMatchesAMap) {
  std::vector<std::int64_t> columns;
  for (std::int64_t c = 256; c < 512; ++c) columns.push_back(c);
  std::uint32_t seed = 7;
  for (std::size_t i = columns.size(); i > 1; --i) {
    seed = seed * 1103515245u + 12345u;
    std::swap(columns[i - 1], columns[(seed >> 8) % i]);
  }
  const auto longText = [](std::int64_t col, int round) {
    return "a text too long to sit in place, column " + std::to_string(col) + " round " + std::to_string(round);
  };
  CellStore store;
  std::map<Address, std::string> model;
  std::vector<std::pair<CellStore, std::map<Address, std::string>>> copies;
  const auto check = [](const CellStore& held, const std::map<Address, std::string>& expected) {
    std::vector<std::pair<Address, std::string>> walked;
    for (const auto& [address, cell] : held) walked.emplace_back(address, cell.input);
    const std::vector<std::pair<Address, std::string>> listed(expected.begin(), expected.end());
    EXPECT_EQ(walked, listed);
    EXPECT_EQ(held.size(), expected.size());
  };
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const Address at{3, columns[i]};
    ASSERT_TRUE(store.set(at, inputCell(longText(at.col, 0))));
    model[at] = longText(at.col, 0);
    if (i % 37 == 0) copies.emplace_back(store, model);
    if (i % 5 == 0) {  // an earlier cell rewritten in place
      const Address earlier{3, columns[i / 2]};
      store.set(earlier, inputCell(longText(earlier.col, 1)));
      model[earlier] = longText(earlier.col, 1);
    }
  }
  check(store, model);
  for (std::size_t i = 0; i < columns.size(); i += 2) {
    const Address at{3, columns[i]};
    ASSERT_TRUE(store.erase(at));
    model.erase(at);
    if (i % 41 == 0) copies.emplace_back(store, model);
  }
  check(store, model);
  for (std::size_t i = 0; i < columns.size(); i += 3) {  // back into the gaps erasing left
    const Address at{3, columns[i]};
    store.set(at, inputCell(longText(at.col, 2)));
    model[at] = longText(at.col, 2);
  }
  check(store, model);
  for (const auto& [copy, expected] : copies) check(copy, expected);
  for (const auto& [address, text] : model) store.erase(address);
  EXPECT_EQ(store, CellStore());
}

TEST(Workbook, ChangingACellOfACopyLeavesTheFirstUnchanged) {
  Workbook first = newWorkbook();
  first.sheets[0].setCell(0, 0, inputCell("1"));
  first.sheets[0].widths.edit()["0"] = 80;
  Workbook second = first;
  EXPECT_TRUE(second.sheets[0].cells.sharesStorageWith(first.sheets[0].cells));
  EXPECT_TRUE(second.sheets[0].widths.sharesStorageWith(first.sheets[0].widths));
  second.sheets[0].setCell(0, 0, inputCell("2"));
  second.sheets[0].widths.edit()["0"] = 90;
  EXPECT_EQ(first.sheets[0].cellAt(0, 0).input, "1");
  EXPECT_EQ(second.sheets[0].cellAt(0, 0).input, "2");
  EXPECT_EQ(first.sheets[0].widths->at("0"), 80);
  EXPECT_NE(first, second);
}

TEST(Sheet, CellAtFallsBackThroughRowColumnAndDefaultStyles) {
  Sheet sheet = defaultSheet();
  CellStyle rowStyle;
  rowStyle.fill = "mint";
  CellStyle columnStyle;
  columnStyle.fill = "teal";
  CellStyle sheetStyle;
  sheetStyle.fill = "rose";
  sheet.rowStyles.editOrCreate()["3"] = rowStyle;
  sheet.columnStyles.editOrCreate()["2"] = columnStyle;
  EXPECT_EQ(sheet.cellAt(0, 0).styleBox, CellStyleStore::defaultBox());
  EXPECT_TRUE(sheet.cellAt(0, 0).styleBox.isSameBox(CellStyleStore::defaultBox()));
  sheet.defaultStyle = sheetStyle;
  EXPECT_EQ(sheet.cellAt(3, 2).style().fill, "mint");  // the row wins over the column
  EXPECT_EQ(sheet.cellAt(4, 2).style().fill, "teal");
  EXPECT_EQ(sheet.cellAt(4, 4).style().fill, "rose");
  const Cell empty = sheet.cellAt(4, 4);
  EXPECT_EQ(empty.input, "");
  EXPECT_EQ(empty.sourceCellLocation, 0u);
  EXPECT_FALSE(empty.richRuns());
}

TEST(Sheet, SetCellKeepsLocationAndDropsBlankDefaultCells) {
  Sheet sheet = defaultSheet();
  Cell fromPackage = inputCell("5");
  fromPackage.sourceCellLocation = 42;
  sheet.setCell(2, 3, fromPackage);
  sheet.setCell(2, 3, inputCell("6"));  // location 0 keeps the replaced cell's location
  EXPECT_EQ(sheet.cellAt(2, 3).sourceCellLocation, 42u);
  sheet.setCell(2, 3, Cell{});  // blank and default: removed
  EXPECT_FALSE(sheet.cells.contains({2, 3}));

  Cell flagged;
  flagged.sourceCellLocation = SourceCellLocation::pack({10, 0, 2, true});
  sheet.setCell(10, 0, flagged);
  EXPECT_TRUE(sheet.cells.contains({10, 0}));  // unmodelled package content stays
  sheet.setCell(10, 0, Cell{});                // takes the flagged location, so stays too
  EXPECT_TRUE(sheet.cells.contains({10, 0}));

  EXPECT_FALSE(sheet.setCell(100'000, 0, inputCell("x")));
  EXPECT_EQ(sheet.usedBounds(), (std::pair<std::int64_t, std::int64_t>{11, 1}));
  EXPECT_EQ(defaultSheet().usedBounds(), (std::pair<std::int64_t, std::int64_t>{0, 0}));
}

TEST(Workbook, SourcePackageBytesAreSharedByCopies) {
  Workbook book = newWorkbook();
  ExcelSource source;
  source.archive = PackageBytes(std::vector<std::uint8_t>(1000, 7));
  book.source = source;
  const Workbook copy = book;
  EXPECT_TRUE(copy.source.sharesStorageWith(book.source));
  EXPECT_EQ(copy.source->archive.shared().get(), book.source->archive.shared().get());
  Workbook edited = copy;
  edited.source.edit().warnings.push_back("w");
  EXPECT_EQ(edited.source->archive.shared().get(), book.source->archive.shared().get());
  EXPECT_TRUE(book.source->warnings.empty());
}

TEST(FileError, DescriptionIsTheSentenceItself) {
  const FileError error = FileError::invalid("A workbook can contain up to 100 sheets.");
  EXPECT_EQ(error.description(), "A workbook can contain up to 100 sheets.");
  EXPECT_EQ(error.message, "A workbook can contain up to 100 sheets.");
}

}  // namespace
}  // namespace tarnell
