/*
 * Exercises the model's access to sheets and cells without running a calculation: finding sheets
 * by index or name, choosing new sheet ids, reading stored cells as values, and resetting dynamic
 * spills. Most tests share a fixture that starts each one with a fresh model of two sheets and two
 * shared texts. Cells are written straight into the sheets, which lets a test set up states such
 * as a spill with a missing cell or a shared text index that points nowhere. The outcome is then
 * read back through the model.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "model/model.h"
#include "../sheet_data/stored_cell_printing.h"

namespace vantrel {
namespace {

class ModelTest : public ::testing::Test {
 protected:
  ModelTest() {
    model.worksheets.emplace_back("Sheet1", 1);
    model.worksheets.emplace_back("Sheet2", 2);
    // Index 0 is "alpha" and 1 is "beta", so 2 is the first index outside the list.
    model.shared_strings = {"alpha", "beta"};
  }

  // A failed assertion in here returns from this helper only; the test that called it carries on.
  void store(std::uint32_t sheet, std::int32_t row, std::int32_t column, StoredCell cell) {
    ASSERT_TRUE(model.worksheet_at(sheet).update_cell(row, column, std::move(cell)).ok());
  }
  CalcValue read(const StoredCell& cell) const { return model.value_of_stored_cell(cell, self); }
  // Stores a formula whose remembered result is an error raised at the given origin, then reads it
  // back. The origin is plain text, so it may name a cell that no longer exists.
  CalcValue cached_error(const std::string& origin) const {
    return read(StoredCell::formula(FormulaResult::error(ErrorKind::NA, origin, "lookup failed"), 0));
  }

  Model model;
  // Column before row: this is C4 on the first sheet, the cell on whose behalf values are read.
  // Errors without a usable origin are reported as coming from it.
  const CellReferenceIndex self{0, 3, 4};
};

TEST_F(ModelTest, SheetIndicesOutsideTheListFail) {
  Result<Worksheet*> second = model.worksheet(1);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ((*second)->name, "Sheet2");
  // Index 2 equals the number of sheets, the nearest one that must fail.
  Result<Worksheet*> third = model.worksheet(2);
  ASSERT_FALSE(third.ok());
  EXPECT_EQ(third.error().message, "Invalid sheet index");
  const Model& frozen = model;
  EXPECT_FALSE(frozen.worksheet(std::numeric_limits<std::uint32_t>::max()).ok());
  Status reset = model.reset_dynamic_spills(7);
  ASSERT_FALSE(reset.ok());
  EXPECT_EQ(reset.error().message, "Invalid sheet index");
}

TEST_F(ModelTest, CellAtLendsEntriesAndMakesRunNumbers) {
  store(0, 2, 1, StoredCell::number(5));
  store(0, 3, 1, StoredCell::shared_text(1));
  std::optional<CellView> run_value = Model::cell_at(model.worksheet_at(0).cells, 2, 1);
  ASSERT_TRUE(run_value);
  // A number has no stored entry to point at, so the view carries a cell made for the caller. The
  // text below is lent from the sheet instead.
  EXPECT_FALSE(run_value->is_borrowed());
  EXPECT_EQ(run_value->cell(), StoredCell::number(5));
  std::optional<CellView> text = model.cell_at(0, 3, 1);
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->is_borrowed());
  EXPECT_FALSE(model.cell_at(0, 3, 2));
  EXPECT_FALSE(model.cell_at(1, 2, 1));
  // A sheet outside the list gives no cell here, where asking for the worksheet itself gives an
  // error.
  EXPECT_FALSE(model.cell_at(5, 2, 1));
}

TEST_F(ModelTest, SheetNamesMatchAfterUnicodeUpperCasing) {
  model.worksheets.emplace_back("Data", 3);
  model.worksheets.emplace_back("DATA", 4);
  model.worksheets.emplace_back("Straße", 5);
  // Both "Data" and "DATA" match, and the first in sheet order wins.
  EXPECT_EQ(model.sheet_index_by_name("data"), 2u);
  // Upper casing turns ß into SS, so the name grows by a letter; a comparison letter by letter
  // would miss it.
  EXPECT_EQ(model.sheet_index_by_name("STRASSE"), 4u);
  EXPECT_EQ(model.sheet_index_by_name("sheet2"), 1u);
  EXPECT_EQ(model.sheet_index_by_name("Sheet3"), std::nullopt);
  EXPECT_EQ(model.sheet_index_by_name(""), std::nullopt);
}

TEST_F(ModelTest, NextSheetIdIsAboveEveryIdAndAtLeastTwo) {
  EXPECT_EQ(model.next_sheet_id(), 3u);
  model.worksheets[1].sheet_id = 9;
  EXPECT_EQ(model.next_sheet_id(), 10u);
  Model empty;
  EXPECT_EQ(empty.next_sheet_id(), 2u);
  empty.worksheets.emplace_back("Only", 0);
  // One above the largest id would be 1 here, but the result never goes below 2.
  EXPECT_EQ(empty.next_sheet_id(), 2u);
  // No id above the largest possible one: the smallest free id keeps ids unique.
  model.worksheets[0].sheet_id = 2;
  model.worksheets[1].sheet_id = std::numeric_limits<std::uint32_t>::max();
  // With 2 and the largest value taken, adding one would wrap to 0. The search for a free id
  // starts at 2, which is why the answer is 3 although 1 is free.
  EXPECT_EQ(model.next_sheet_id(), 3u);
}

TEST(SheetNames, ValidityAndDefinedNameContext) {
  const std::pair<std::string, bool> cases[] = {
      {"Sheet1", true},
      {std::string(31, 'x'), true},
      {std::string(32, 'x'), false},
      {"", false},
      {"a:b", false},
      {"a\\b", false},
      {"a/b", false},
      {"a*b", false},
      {"a?b", false},
      {"[a", false},
      {"a]", false},
      {"Daten 2024 'Q1'!", true},
  };
  for (const auto& [name, valid] : cases) EXPECT_EQ(is_valid_sheet_name(name), valid) << name;
  // The limit counts characters, not bytes: é takes two bytes in UTF-8, so 31 of them pass at 62
  // bytes and one more fails.
  std::string accented;
  for (int i = 0; i < 31; ++i) accented += "é";
  EXPECT_TRUE(is_valid_sheet_name(accented)) << "31 characters, 62 bytes";
  EXPECT_FALSE(is_valid_sheet_name(accented + "é"));

  // With no sheets the context falls back to the name "Sheet1"; otherwise it is the first sheet's
  // cell at row 1, column 1.
  EXPECT_EQ(defined_name_context({}), (DefinedNameContext{"Sheet1", 1, 1}));
  std::vector<Worksheet> sheets;
  sheets.emplace_back("Input", 4);
  sheets.emplace_back("Output", 5);
  EXPECT_EQ(defined_name_context(sheets), (DefinedNameContext{"Input", 1, 1}));
}

TEST_F(ModelTest, ResettingDynamicSpillsClearsTheirFormerExtent) {
  // A dynamic anchor at B2 spilling 2 columns by 3 rows, one of its cells already gone, and a
  // legacy array formula that must stay as it is.
  store(0, 2, 2, StoredCell::array_formula(FormulaResult::number(1), 2, 3, 7, 4, true));
  // The two numbers after the value are the anchor's row and column, here B2. The extent is B2:C4,
  // and C3 is the cell left out.
  store(0, 2, 3, StoredCell::spilled_value(CachedValue::number(2), 2, 2, 5));
  store(0, 3, 2, StoredCell::spilled_value(CachedValue::number(3), 2, 2));
  store(0, 4, 3, StoredCell::spilled_value(CachedValue::number(6), 2, 2));
  store(0, 4, 4, StoredCell::number(99));
  store(0, 10, 1, StoredCell::array_formula(FormulaResult::number(8), 1, 2, 3, 0, false));
  store(0, 11, 1, StoredCell::spilled_value(CachedValue::number(9), 10, 1));

  ASSERT_TRUE(model.reset_dynamic_spills(0).ok());
  // The anchor shrinks to one cell and waits to be calculated, while its other settings (7, 4 and
  // the dynamic flag) stay.
  EXPECT_EQ(model.cell_at(0, 2, 2)->cell(), StoredCell::array_formula(FormulaResult::pending(), 1, 1, 7, 4, true));
  // The value goes but the 5 stored with the cell stays.
  EXPECT_EQ(model.cell_at(0, 2, 3)->cell(), StoredCell::empty(5));
  EXPECT_EQ(model.cell_at(0, 3, 2)->cell(), StoredCell::empty(0));
  EXPECT_EQ(model.cell_at(0, 4, 3)->cell(), StoredCell::empty(0));
  EXPECT_FALSE(model.cell_at(0, 3, 3)) << "a position that held nothing stays empty";
  EXPECT_EQ(model.cell_at(0, 4, 4)->cell(), StoredCell::number(99)) << "outside the extent";
  EXPECT_EQ(model.cell_at(0, 10, 1)->cell(), StoredCell::array_formula(FormulaResult::number(8), 1, 2, 3, 0, false));
  EXPECT_EQ(model.cell_at(0, 11, 1)->cell(), StoredCell::spilled_value(CachedValue::number(9), 10, 1));
}

TEST_F(ModelTest, ResettingASpillWithAnExtentBeyondTheGridStaysWithinIt) {
  // The anchor is one step from the last corner of the grid. Added in 32 bits, 99999 plus this
  // height would wrap to 99998, an end above the start, so the extent has to be cut to the grid
  // before it is walked.
  const auto huge = std::numeric_limits<std::uint32_t>::max();
  store(0, 99999, 16383, StoredCell::array_formula(FormulaResult::number(1), huge, huge, 0, 0, true));
  store(0, 100000, 16384, StoredCell::spilled_value(CachedValue::number(2), 99999, 16383));
  ASSERT_TRUE(model.reset_dynamic_spills(0).ok());
  EXPECT_EQ(model.cell_at(0, 100000, 16384)->cell(), StoredCell::empty(0));
  EXPECT_EQ(model.cell_at(0, 99999, 16383)->cell(),
            StoredCell::array_formula(FormulaResult::pending(), 1, 1, 0, 0, true));
}

TEST_F(ModelTest, StoredCellsReadAsValues) {
  EXPECT_EQ(read(StoredCell::empty(3)), CalcValue::empty_cell());
  EXPECT_EQ(read(StoredCell::boolean(true)), CalcValue::boolean(true));
  EXPECT_EQ(read(StoredCell::number(-2.5)), CalcValue::number(-2.5));
  // A bare stored error has no message or origin, so it reads with its own text as message and the
  // reading cell as origin.
  EXPECT_EQ(read(StoredCell::error(ErrorKind::DIV)), CalcValue::error(ErrorKind::DIV, "#DIV/0!", self));
  EXPECT_EQ(read(StoredCell::shared_text(1)), CalcValue::string("beta"));
  EXPECT_EQ(read(StoredCell::formula(FormulaResult::text("t"), 0)), CalcValue::string("t"));
  EXPECT_EQ(read(StoredCell::formula(FormulaResult::boolean(false), 0)), CalcValue::boolean(false));
  EXPECT_EQ(read(StoredCell::array_formula(FormulaResult::number(4), 2, 2, 0, 0, true)), CalcValue::number(4));
  EXPECT_EQ(read(StoredCell::spilled_value(CachedValue::text("s"), 1, 1)), CalcValue::string("s"));
  EXPECT_EQ(read(StoredCell::spilled_value(CachedValue::boolean(true), 1, 1)), CalcValue::boolean(true));
  EXPECT_EQ(read(StoredCell::spilled_value(CachedValue::error(ErrorKind::SPILL), 1, 1)),
            CalcValue::error(ErrorKind::SPILL, "#SPILL!", self));
}

// Damaged or unfinished data gives an error value in the reading cell, with a message that tells
// the cause. The index -1 covers the other side of the range.
TEST_F(ModelTest, FaultyStoredDataReadsAsErrors) {
  EXPECT_EQ(read(StoredCell::shared_text(2)), CalcValue::error(ErrorKind::ERROR, "Invalid shared string", self))
      << "index equal to the number of shared texts";
  EXPECT_EQ(read(StoredCell::shared_text(-1)), CalcValue::error(ErrorKind::ERROR, "Invalid shared string", self));
  EXPECT_EQ(read(StoredCell::formula(FormulaResult::pending(), 0)),
            CalcValue::error(ErrorKind::ERROR, "Unevaluated formula", self));
  EXPECT_EQ(read(StoredCell::array_formula(FormulaResult::pending(), 1, 1, 0, 0, true)),
            CalcValue::error(ErrorKind::ERROR, "Unevaluated formula", self));
}

TEST_F(ModelTest, CachedErrorsKeepTheirOriginWhenItStillNamesACell) {
  const CalcValue kept = CalcValue::error(ErrorKind::NA, "lookup failed", CellReferenceIndex{1, 2, 7});
  EXPECT_EQ(cached_error("Sheet2!B7"), kept);
  // Sheet name and column letters both match in any case.
  EXPECT_EQ(cached_error("sheet2!b7"), kept);
  EXPECT_EQ(cached_error("SHEET2!XFD100000"),
            CalcValue::error(ErrorKind::NA, "lookup failed", CellReferenceIndex{1, 16384, 100000}));

  model.worksheets.emplace_back("A!B", 3);
  // The split must be at the last '!': at the first one, the sheet would be "A" and the rest,
  // "B!C3", no cell.
  EXPECT_EQ(cached_error("A!B!C3"), CalcValue::error(ErrorKind::NA, "lookup failed", CellReferenceIndex{2, 3, 3}))
      << "a sheet name may hold '!'";

  // When the origin can't be resolved, the kind survives but the message "lookup failed" is
  // replaced by the error's own text.
  const CalcValue fallback = CalcValue::error(ErrorKind::NA, "#N/A", self);
  // Beside a missing sheet and malformed text, the list steps just past each edge: row 0, row
  // 100001 and column XFE, which is 16385. The long run of letters would overflow a column number
  // if it were added up without a limit.
  for (const char* origin : {"Deleted!B7", "Sheet2!B0", "Sheet2!B100001", "Sheet2!XFE1", "Sheet2!7", "Sheet2!B",
                             "Sheet2!B-7", "Sheet2!B7x", "B7", "", "Sheet2!AAAAAAAAAAAAAAAAAAAA1"})
    EXPECT_EQ(cached_error(origin), fallback) << origin;
}

}  // namespace
}  // namespace vantrel
