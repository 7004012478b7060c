// Table references through row and column edits: the formula keeps its written text, reads the
// table where the edit left it, and becomes #REF! when the edit deletes what it names.
#include <gtest/gtest.h>

#include "../evaluation/support/evaluation_fixture.h"

namespace vantrel {
namespace {

using namespace testing_support;

// Sales on A1:B4 (header row 1, columns Item and Amount, data 10, 20, 30); C2:C4 read their own
// row, D1 sums the column, D2 counts every row of the table.
class TableReferenceEdits : public EvaluationFixture {
 protected:
  TableReferenceEdits() {
    TableInfo table;
    table.name = "Sales";
    table.sheet_name = "Sheet1";
    table.reference = "A1:B4";
    table.columns = {"Item", "Amount"};
    model.tables.push_back(table);
    text("A1", "Item");
    text("B1", "Amount");
    number("B2", 10);
    number("B3", 20);
    number("B4", 30);
    formula("C2", "Sales[@Amount]*2");
    formula("C3", "Sales[[#This Row],[Amount]]*2");
    formula("C4", "Sales[@Amount]*2");
    formula("D1", "SUM(Sales[Amount])");
    formula("D2", "ROWS(Sales[#All])");
    model.evaluate_workbook();
  }

  std::string text_at(std::string_view a1) {
    const CellReferenceIndex c = at(a1);
    Result<std::optional<std::string>> text = model.get_cell_formula_text(0, c.row, c.column);
    EXPECT_TRUE(text.ok());
    return text.ok() && *text ? **text : std::string();
  }
};

TEST_F(TableReferenceEdits, CalculateAgainstTheTable) {
  EXPECT_EQ(value("C3"), num(40));
  EXPECT_EQ(value("D1"), num(60));
  EXPECT_EQ(value("D2"), num(4));
  EXPECT_EQ(text_at("C3"), "=Sales[[#This Row],[Amount]]*2");
}

TEST_F(TableReferenceEdits, ARowInsertedInsideTheTableWidensItAndTheFormulasKeepTheirText) {
  ASSERT_TRUE(model.insert_rows(0, 3, 1).ok());
  EXPECT_EQ(model.tables[0].reference, "A1:B5");
  number("B3", 5);
  model.evaluate_workbook();
  EXPECT_EQ(value("D1"), num(65));
  EXPECT_EQ(value("D2"), num(5));
  EXPECT_EQ(value("C4"), num(40));  // the old C3, still reading its own row
  EXPECT_EQ(value("C5"), num(60));
  EXPECT_EQ(text_at("D1"), "=SUM(Sales[Amount])");
  EXPECT_EQ(text_at("C4"), "=Sales[[#This Row],[Amount]]*2");
}

TEST_F(TableReferenceEdits, RowsAboveTheTableMoveIt) {
  ASSERT_TRUE(model.insert_rows(0, 1, 2).ok());
  EXPECT_EQ(model.tables[0].reference, "A3:B6");
  model.evaluate_workbook();
  EXPECT_EQ(value("D3"), num(60));
  EXPECT_EQ(value("C6"), num(60));
  ASSERT_TRUE(model.delete_rows(0, 4, 1).ok());  // the first data row
  EXPECT_EQ(model.tables[0].reference, "A3:B5");
  model.evaluate_workbook();
  EXPECT_EQ(value("D3"), num(50));
}

TEST_F(TableReferenceEdits, DeletingANamedColumnLeavesRefErrorsAndTheRestOfTheTable) {
  formula("E1", "COUNTA(Sales[Item])");
  ASSERT_TRUE(model.delete_columns(0, 2, 1).ok());
  EXPECT_EQ(model.tables[0].reference, "A1:A4");
  EXPECT_EQ(model.tables[0].columns, std::vector<std::string>{"Item"});
  EXPECT_EQ(text_at("C1"), "=SUM(#REF!)");
  EXPECT_EQ(text_at("B2"), "=#REF!*2");
  EXPECT_EQ(text_at("D1"), "=COUNTA(Sales[Item])");
  EXPECT_EQ(text_at("C2"), "=ROWS(Sales[#All])");
  ASSERT_TRUE(model.delete_columns(0, 1, 1).ok());  // the whole table
  EXPECT_TRUE(model.tables.empty());
  EXPECT_EQ(text_at("C1"), "=COUNTA(#REF!)");
  EXPECT_EQ(text_at("B2"), "=ROWS(#REF!)");
}

TEST_F(TableReferenceEdits, AColumnInsertedInsideTheTableIsANewTableColumn) {
  ASSERT_TRUE(model.insert_columns(0, 2, 1).ok());
  EXPECT_EQ(model.tables[0].reference, "A1:C4");
  EXPECT_EQ(model.tables[0].columns, (std::vector<std::string>{"Item", "Column1", "Amount"}));
  model.evaluate_workbook();
  EXPECT_EQ(value("E1"), num(60));
  EXPECT_EQ(text_at("D3"), "=Sales[[#This Row],[Amount]]*2");
  EXPECT_EQ(value("D3"), num(40));
}

TEST_F(TableReferenceEdits, RenamingTheSheetKeepsTheTableOnIt) {
  ASSERT_TRUE(model.rename_sheet(0, "Input").ok());
  EXPECT_EQ(model.tables[0].sheet_name, "Input");
  ASSERT_TRUE(model.set_user_input(0, 10, 1, "=SUM(Sales[Amount])+1").ok());
  model.evaluate_workbook();
  EXPECT_EQ(value("A10"), num(61));
}

}  // namespace
}  // namespace vantrel
