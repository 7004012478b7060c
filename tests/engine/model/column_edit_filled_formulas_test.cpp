// Formulas filled down a column share one tree; a column edit rewrites that tree once per column
// and hands the outcome to every cell whose references stay on the sheet. Each cell must still
// end exactly as when its tree is rewritten for that cell alone (a batch of one edit goes cell by
// cell): the text, and whether the cell kept its computed answer or waits to be calculated again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../evaluation/support/evaluation_fixture.h"

namespace vantrel {
namespace {

// The rows each formula is filled into: the first rows (where a reference above the formula
// leaves the sheet), a stretch in the middle, and the last rows (where one below leaves it).
const std::vector<std::int32_t>& filledFormulaRows() {
  static const std::vector<std::int32_t> rows = {1, 2, 3, 4, 5, 6, 7, 8, 40, 41, 99'990, 99'999, 100'000};
  return rows;
}

// Sheet1 holds numbers in A1:F8 and each formula below, written for row 3 of its column and
// filled down every row of filledFormulaRows as one shared tree; Sheet2 fills one formula
// reading Sheet1 the same way.
void fillFilledFormulaModel(Model& model) {
  model.worksheets.emplace_back("Sheet1", 1);
  model.worksheets.emplace_back("Sheet2", 2);
  for (std::int32_t row = 1; row <= 8; ++row)
    for (std::int32_t column = 1; column <= 6; ++column)
      ASSERT_TRUE(model.worksheet_at(0).update_cell(row, column, StoredCell::number(row * 10 + column)).ok());
  model.parser.reset();
  const auto fill = [&](std::uint32_t sheet, std::int32_t column, const char* text) {
    Worksheet& ws = model.worksheet_at(sheet);
    FormulaNode tree = model.formula_parser().parse(text, FormulaCellContext{ws.name, column, 3});
    const Result<std::uint32_t> index = model.register_formula(sheet, std::move(tree));
    ASSERT_TRUE(index.ok()) << text;
    for (std::int32_t row : filledFormulaRows())
      ASSERT_TRUE(ws.update_cell(row, column, StoredCell::formula(FormulaResult::pending(), *index)).ok()) << text;
  };
  const char* const formulas[] = {
      "A1+B2",                             // rows above: off the sheet from rows 1 and 2
      "B4*$C$1",                           // a row below: off the sheet from the last row
      "SUM(A$5:B3)",                       // one row fixed, one relative: its order depends on the row
      "SUM(B5:A1)",                        // written reversed
      "SUM(A2:D4)",                        // loses a column, keeps the rest
      "SUM($B3:C3)",                       // mixed columns
      "SUM(B$1:B$3)+B3",                   // fixed rows beside a relative one
      "Sheet2!C3+SUM(Sheet1:Sheet2!B3)",   // another sheet, and a run of sheets
      "SUM(C:C)+B100000",                 // a whole column, and a row far below
      "ROW()+COLUMN(B3)",                  // answers from where the cell stands
      "INDEX(A1:C5,1,2)+B3",               // a range around the row
      "SUM(2:2)+F3",                       // a whole row, and a column right of every edit
  };
  std::int32_t column = 8;
  for (const char* text : formulas) fill(0, column++, text);
  fill(1, 2, "Sheet1!B3*2+SUM(Sheet1!A1:C3)");
}

// Every cell's text, and for a formula whether its answer waits to be calculated.
std::vector<std::string> filledFormulaDump(Model& model) {
  std::vector<std::string> lines;
  for (std::uint32_t s = 0; s < model.worksheets.size(); ++s) {
    const Worksheet& ws = model.worksheets[s];
    ws.cells.for_each_row([&](std::int32_t row, const CellRow& slot) {
      for (RowCellIterator it = slot.iter_from(); std::optional<RowCell> cell = it.next();) {
        std::string line = ws.name + "!R" + std::to_string(row) + "C" + std::to_string(cell->column) + " ";
        const Result<std::optional<std::string>> text = model.get_cell_formula_text(s, row, cell->column);
        if (text.ok() && *text) line += **text;
        if (const auto* formula = (*cell->view).get_if<StoredCell::Formula>())
          line += formula->result.is_pending() ? " (pending)" : " (kept)";
        else if (const auto* number = (*cell->view).get_if<StoredCell::Number>())
          line += std::to_string(number->value);
        lines.push_back(line);
      }
    });
  }
  return lines;
}

TEST(ColumnEditFilledFormulas, EachCellEndsAsRewrittenAlone) {
  struct Case {
    const char* what;
    std::vector<ColumnEdit> edits;
  };
  const std::vector<Case> cases = {
      {"a column every formula reads deleted", {{2, 1, true}}},
      {"the first two columns deleted", {{1, 2, true}}},
      {"a column inside the ranges deleted", {{3, 1, true}}},
      {"a column inserted inside the ranges", {{2, 1, false}}},
      {"columns inserted before everything", {{1, 3, false}}},
      {"a column of formulas deleted", {{8, 1, true}}},
      {"a column right of the numbers deleted", {{6, 1, true}}},
      {"edits one after another", {{2, 1, true}, {1, 1, false}, {4, 2, true}}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    Model shared;
    fillFilledFormulaModel(shared);
    shared.rebuild_and_evaluate();
    Model alone;
    fillFilledFormulaModel(alone);
    alone.rebuild_and_evaluate();
    ASSERT_EQ(filledFormulaDump(shared), filledFormulaDump(alone));
    for (const ColumnEdit& edit : test.edits) {
      const Status done = edit.deleting ? shared.delete_columns(0, edit.at, edit.count)
                                         : shared.insert_columns(0, edit.at, edit.count);
      ASSERT_TRUE(done.ok()) << done.error().message;
      // A batch of one edit rewrites each cell's tree for that cell.
      const Status single = alone.edit_columns(0, {edit}, {});
      ASSERT_TRUE(single.ok()) << single.error().message;
    }
    EXPECT_EQ(filledFormulaDump(shared), filledFormulaDump(alone));
  }
}

}  // namespace
}  // namespace vantrel
