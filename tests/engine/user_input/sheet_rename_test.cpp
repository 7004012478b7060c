// Renaming a sheet renames it wherever stored formulas and defined names name it, so that
// reading the texts again (as every rebuild does) finds the same cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "user_input_fixture.h"

namespace vantrel::testing {
namespace {

class SheetRename : public InputTest {
 protected:
  CalcValue value_at(std::int32_t row, std::int32_t column, std::uint32_t sheet) const {
    const std::optional<StoredCell> stored = cell(row, column, sheet);
    return stored ? model.value_of_stored_cell(*stored, CellReferenceIndex{sheet, column, row})
                  : CalcValue::empty_cell();
  }
  bool some_formula_text_contains(std::uint32_t sheet, const std::string& part) const {
    const std::vector<std::string>& texts = model.worksheet_at(sheet).formulas;
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& text) { return text.find(part) != std::string::npos; });
  }
};

TEST_F(SheetRename, FormulasAndNamesFollowTheNewName) {
  type_ok(1, 1, "5");
  type_ok(1, 1, "=Sheet1!A1*2", 1);
  type_ok(2, 1, "=A1+1", 1);
  ASSERT_TRUE(model.add_defined_name("rate", std::nullopt, "=Sheet1!$A$1", false, "").ok());
  type_ok(3, 1, "=rate*3", 1);
  model.rebuild_and_evaluate();
  ASSERT_EQ(value_at(1, 1, 1).data, CalcValue::number(10).data);

  ASSERT_TRUE(model.rename_sheet(0, "Data In").ok());
  EXPECT_TRUE(some_formula_text_contains(1, "'Data In'!"));
  EXPECT_FALSE(some_formula_text_contains(1, "Sheet1"));
  EXPECT_EQ(model.defined_names.at(0).formula, "='Data In'!$A$1");

  // A rebuild reads every text again: the references still reach the renamed sheet.
  type_ok(1, 1, "7");
  model.rebuild_and_evaluate();
  EXPECT_EQ(value_at(1, 1, 1).data, CalcValue::number(14).data);
  EXPECT_EQ(value_at(2, 1, 1).data, CalcValue::number(15).data);
  EXPECT_EQ(value_at(3, 1, 1).data, CalcValue::number(21).data);

}

}  // namespace
}  // namespace vantrel::testing
