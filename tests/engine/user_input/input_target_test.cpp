// Where input may go: merged areas, the grid, legacy array formulas and dynamic spills.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "user_input_fixture.h"

namespace vantrel::testing {
namespace {

// The same wording is expected from two places: typing into a legacy array block, and storing an
// array formula over cells that another array holds.
constexpr const char* kArrayPart = "Cannot write in a cell that is part of an array formula";

// Each test first writes merged areas, arrays or spills straight into the sheet, then sends input
// through the model, so a refusal or a cleared spill comes from the input path and not from the
// setup.
class InputTarget : public InputTest {
 protected:
  void expect_refused(std::int32_t row, std::int32_t column, const std::string& typed, const std::string& message,
                      std::uint32_t sheet = 0) {
    // The copy is an optional, so a cell that did not exist before the refused input must still
    // not exist after it. An empty cell left behind would fail the comparison.
    const std::optional<StoredCell> before = cell(row, column, sheet);
    Status typed_status = type(row, column, typed, sheet);
    ASSERT_FALSE(typed_status.ok()) << typed;
    EXPECT_EQ(typed_status.error().message, message);
    EXPECT_EQ(cell(row, column, sheet), before);
  }
  // A dynamic formula at (row, column) that has spilled over `rows` cells downwards.
  void spilled_column(std::int32_t row, std::int32_t column, std::uint32_t rows) {
    Worksheet& ws = model.worksheet_at(0);
    ASSERT_TRUE(ws.update_cell(row, column, StoredCell::array_formula(FormulaResult::number(1), 1, rows, 0, 0, true)).ok());
    // Starts at 1 because the anchor is already stored. With 4 rows from A1, the anchor holds 1
    // and A2:A4 hold 2, 3 and 4, each pointing back to row 1, column 1.
    for (std::uint32_t i = 1; i < rows; ++i)
      ASSERT_TRUE(ws.update_cell(row + static_cast<std::int32_t>(i), column,
                                 StoredCell::spilled_value(CachedValue::number(i + 1.0), row, column))
                      .ok());
  }
};

TEST_F(InputTarget, OnlyTheTopLeftCellOfAMergedAreaTakesInput) {
  // The fields are row, column, width, height: 2 columns and 3 rows from B2.
  model.worksheet_at(0).merged_ranges.push_back(CellArea{2, 2, 2, 3});  // B2:C4
  // A number, a formula, a text and the empty text that clears a cell: none may reach the covered
  // cells C3 and B4.
  for (const char* typed : {"5", "=A1", "text", ""}) {
    SCOPED_TRACE(typed);
    expect_refused(3, 3, typed, "Cannot edit a cell that is part of a merged cell");
    expect_refused(4, 2, typed, "Cannot edit a cell that is part of a merged cell");
  }
  type_ok(2, 2, "5");
  EXPECT_EQ(cell(2, 2), StoredCell::number(5));
}

TEST_F(InputTarget, PlacesOutsideTheGridAndUnknownSheetsAreRefused) {
  // Each pair misses one edge by one: rows run from 1 to 100000 and columns from 1 to 16384.
  for (auto [row, column] : std::vector<std::pair<std::int32_t, std::int32_t>>{{0, 1}, {100001, 1}, {1, 0}, {1, 16385}}) {
    SCOPED_TRACE(std::to_string(row) + "," + std::to_string(column));
    expect_refused(row, column, "5", "Row or column is outside valid range.");
  }
  Status unknown = type(1, 1, "5", 2);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().message, "Invalid sheet index");
}

TEST_F(InputTarget, LegacyArrayFormulasRefuseInputUnlessTheyHoldOneCell) {
  Worksheet& ws = model.worksheet_at(0);
  ASSERT_TRUE(ws.set_array_formula(2, 2, 0, 2, 2).ok());  // B2:C3
  expect_refused(2, 2, "5", kArrayPart);
  expect_refused(3, 3, "5", kArrayPart);
  // Clearing one cell of the block is refused like any other input, since it would tear a hole in
  // the array.
  expect_refused(2, 3, "", kArrayPart);

  ASSERT_TRUE(ws.set_array_formula(6, 1, 0, 1, 1).ok());
  type_ok(6, 1, "5");
  EXPECT_EQ(cell(6, 1), StoredCell::number(5));
}

TEST_F(InputTarget, SpilledValuesWithoutAProperAnchorAreRefused) {
  Worksheet& ws = model.worksheet_at(0);
  // A5 names A4 as its anchor while A4 holds nothing. Once A4 holds a plain number the anchor
  // exists but is no array, which gives the second message.
  ASSERT_TRUE(ws.update_cell(5, 1, StoredCell::spilled_value(CachedValue::number(1), 4, 1)).ok());
  expect_refused(5, 1, "5", "Invalid spill reference");
  ASSERT_TRUE(ws.update_cell(4, 1, StoredCell::number(2)).ok());
  expect_refused(5, 1, "5", "Spill cell does not reference an array formula");
}

TEST_F(InputTarget, TypingIntoASpillResetsItsAnchorSoTheNextRecalculationReportsTheBlock) {
  Result<Style> base = model.styles.get_style(0);
  Style shaded = *base;
  shaded.fill = Color::rgb("FFEEEEEE");
  const auto shaded_index = static_cast<std::uint32_t>(model.styles.get_or_create_style_index(shaded));

  spilled_column(1, 1, 4);  // A1 spills over A1:A4
  // A4 lies inside the spill and gets its own style, to show that clearing the spill drops the
  // value but keeps the style.
  ASSERT_TRUE(model.worksheet_at(0).set_cell_style(4, 1, shaded_index).ok());
  type_ok(3, 1, "x");

  const std::optional<StoredCell> anchor = cell(1, 1);
  ASSERT_TRUE(anchor && anchor->is<StoredCell::ArrayFormula>());
  // Points into the local copy of the anchor, so that copy has to outlive it.
  const auto* array = anchor->get_if<StoredCell::ArrayFormula>();
  EXPECT_TRUE(array->dynamic);
  EXPECT_TRUE(array->result.is_pending());
  // Back from 4 rows to one pending cell: the anchor no longer claims A2:A4, so "x" in A3 stays as
  // typed input.
  EXPECT_EQ(array->rows, 1u);
  EXPECT_EQ(array->columns, 1u);
  EXPECT_EQ(cell(2, 1), StoredCell::empty());
  EXPECT_EQ(text_at(3, 1), "x");
  EXPECT_EQ(cell(4, 1), StoredCell::empty(shaded_index));
}

TEST_F(InputTarget, TypingIntoADynamicAnchorClearsItsSpill) {
  spilled_column(1, 1, 3);
  // B2 lies beside the spill but names row 9, column 9 as its anchor, so it must survive the
  // clearing.
  ASSERT_TRUE(model.worksheet_at(0).update_cell(2, 2, StoredCell::spilled_value(CachedValue::number(9), 9, 9)).ok());
  type_ok(1, 1, "7");
  EXPECT_EQ(cell(1, 1), StoredCell::number(7));
  EXPECT_EQ(cell(2, 1), StoredCell::empty());
  EXPECT_EQ(cell(3, 1), StoredCell::empty());
  // Only the anchor's own spilled values are cleared.
  EXPECT_TRUE(cell(2, 2)->is<StoredCell::SpilledValue>());
}

TEST_F(InputTarget, ArrayFormulasAreRefusedOverMergedCellsAndOtherArrays) {
  Worksheet& ws = model.worksheet_at(0);
  ws.merged_ranges.push_back(CellArea{10, 3, 2, 1});  // C10:D10
  struct Case {
    std::int32_t row, column;
    std::uint32_t width, height;
    const char* message;
  };
  ASSERT_TRUE(ws.set_array_formula(2, 2, 0, 2, 2).ok());  // B2:C3
  spilled_column(20, 1, 3);                                // A20:A22, dynamic
  // The first block, A9:C10, reaches the merged C10, and A19:A20 touches the dynamic anchor A20.
  // Of the bounds cases, one has no width, two end one past the last row or column, and the last
  // fits the grid but asks for 1000 * 101 = 101000 cells.
  for (const Case& c : std::vector<Case>{
           {9, 1, 3, 2, "Cannot set an array formula over merged cells"},
           {10, 4, 1, 1, "Cannot set an array formula over merged cells"},
           {3, 1, 2, 1, kArrayPart},  // A3:B3 touches B3
           {1, 3, 1, 2, kArrayPart},  // C1:C2 touches C2
           {3, 3, 1, 1, kArrayPart},  // C3 itself
           {19, 1, 1, 2, kArrayPart},
           {1, 1, 0, 1, "Array exceeds supported bounds"},
           {100000, 1, 1, 2, "Array exceeds supported bounds"},
           {1, 16384, 2, 1, "Array exceeds supported bounds"},
           {1, 1, 1000, 101, "Array exceeds supported bounds"},
       }) {
    SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.column));
    // Copied before the call so that a block marked in part before the refusal shows up: A9, for
    // instance, would exist afterwards but not before.
    const CellStore before = ws.cells;
    Status refused = ws.set_array_formula(c.row, c.column, 0, c.width, c.height);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, c.message);
    for (std::int32_t r = 1; r <= 25; ++r)
      for (std::int32_t col = 1; col <= 5; ++col) EXPECT_EQ(ws.cells.find_cell(r, col).has_value(), before.find_cell(r, col).has_value());
  }
}

TEST_F(InputTarget, AnArrayFormulaMarksItsBlockAndKeepsEachCellsStyle) {
  Worksheet& ws = model.worksheet_at(0);
  Style boxed = *model.styles.get_style(0);
  boxed.font.italic = true;
  const auto italic = static_cast<std::uint32_t>(model.styles.get_or_create_style_index(boxed));
  ASSERT_TRUE(ws.set_cell_style(3, 3, italic).ok());
  // C2 holds a value and C3 only a style. The array takes both cells: the 4 gives way to a spilled
  // 0, and the italic stays.
  ASSERT_TRUE(ws.update_cell(2, 3, StoredCell::number(4)).ok());

  ASSERT_TRUE(ws.set_array_formula(2, 2, 7, 2, 3).ok());  // B2:C4
  EXPECT_EQ(cell(2, 2), StoredCell::array_formula(FormulaResult::pending(), 2, 3, 7, 0, false));
  EXPECT_EQ(cell(2, 3), StoredCell::spilled_value(CachedValue::number(0), 2, 2));
  EXPECT_EQ(cell(3, 3), StoredCell::spilled_value(CachedValue::number(0), 2, 2, italic));
  EXPECT_EQ(cell(4, 2), StoredCell::spilled_value(CachedValue::number(0), 2, 2));

  // Stored again smaller at the same anchor: the cells it leaves are cleared.
  ASSERT_TRUE(ws.set_array_formula(2, 2, 7, 1, 2).ok());
  // The block is now B2:B3, so B3 is still a part of it, while C2, C3 and B4 fall outside.
  EXPECT_EQ(cell(3, 2), StoredCell::spilled_value(CachedValue::number(0), 2, 2));
  EXPECT_EQ(cell(2, 3), StoredCell::empty());
  EXPECT_EQ(cell(3, 3), StoredCell::empty(italic));
  EXPECT_EQ(cell(4, 2), StoredCell::empty());
}

TEST_F(InputTarget, ArrayFormulaInputParsesTheFormulaOrFillsTheBlockWithTheText) {
  ASSERT_TRUE(model.set_array_formula_input(0, 1, 5, "=A1:A2*2", 1, 2).ok());
  ASSERT_TRUE(cell(1, 5)->is<StoredCell::ArrayFormula>());
  // Typed as ordinary input, a range times a number is stored as a dynamic array. Entered with a
  // fixed size it stays a legacy one.
  EXPECT_FALSE(cell(1, 5)->get_if<StoredCell::ArrayFormula>()->dynamic);
  EXPECT_EQ(formula_text(1, 5), "=A1:A2*2");
  EXPECT_TRUE(cell(2, 5)->is<StoredCell::SpilledValue>());

  ASSERT_TRUE(model.set_array_formula_input(0, 1, 7, "42", 2, 1).ok());
  // Text that is no formula makes no array: G1 and H1 each hold a plain 42 of their own.
  EXPECT_EQ(cell(1, 7), StoredCell::number(42));
  EXPECT_EQ(cell(1, 8), StoredCell::number(42));

  model.worksheet_at(0).merged_ranges.push_back(CellArea{5, 5, 2, 2});
  // The block D4:E5 meets the merged E5:F6 in E5 alone, which is enough to refuse it.
  Status refused = model.set_array_formula_input(0, 4, 4, "=1", 2, 2);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "Cannot set an array formula over merged cells");
  // The one text is that of E1: "42" adds none, and the refused "=1" must not leave its own
  // behind.
  EXPECT_EQ(model.worksheet_at(0).formulas.size(), 1u);
}

}  // namespace
}  // namespace vantrel::testing
