// A formula that stays where it is through a cell edit is printed from its tree in place when
// the edit cannot change it; whatever it holds (references near and inside the edited block,
// ranges across it, reversed corners, whole rows and columns, sheet names written in another
// case, runs of sheets, names, tables, references past the grid), the text is the full
// rewrite's, or the same refusal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../evaluation/support/evaluation_fixture.h"
#include "expressions/parser/stringify.h"
#include "language/language.h"
#include "locale/locale.h"
#include "tarnell_geometry/cell_geometry.h"

namespace vantrel {
namespace {

// Builds the workbook the formulas below refer to: three sheets, one with a space in its name so
// that references to it need quotes, a table for Items[Qty] and a defined name for Total. The
// sheet order must match the names lists in the tests, which are indexed by sheet.
Model stayingFormulaModel() {
  Model model;
  model.worksheets.emplace_back("Sheet1", 1);
  model.worksheets.emplace_back("Data Two", 2);
  model.worksheets.emplace_back("Sheet3", 3);
  TableInfo table;
  table.name = "Items";
  table.sheet_name = "Sheet1";
  table.reference = "H14:H18";
  table.columns = {"Qty"};
  model.tables.push_back(table);
  model.defined_names.push_back(DefinedNameRecord{"Total", "Sheet1!$A$3:$A$12", std::nullopt, std::nullopt, 0});
  // Comes after the sheets, table and name are in place, so that nothing the parser holds predates
  // them.
  model.parser.reset();
  return model;
}

// Row and column give the top left corner of the block, then come height and width. The target
// matters to moves: (MoveCells, 20, 1, 2, 2, 0, 3, 6) takes A20:B21 to F3 on the first sheet. The
// other kinds leave it at the defaults.
CellGeometry stayingGeometry(GeometryKind kind, std::int32_t row, std::int32_t column, std::int32_t height,
                             std::int32_t width, std::uint32_t target_sheet = 0, std::int32_t target_row = 1,
                             std::int32_t target_column = 1) {
  CellGeometry geometry;
  geometry.kind = kind;
  geometry.row = row;
  geometry.column = column;
  geometry.height = height;
  geometry.width = width;
  geometry.target_sheet = target_sheet;
  geometry.target_row = target_row;
  geometry.target_column = target_column;
  return geometry;
}

// Each formula is parsed for each place the edit leaves alone, then rewritten both ways. The full
// rewrite serves as the reference, so no expected texts are written down.
TEST(CellGeometryRewrite, AFormulaThatStaysIsPrintedAsTheFullRewritePrintsIt) {
  Model model = stayingFormulaModel();
  const std::vector<std::string> names{"Sheet1", "Data Two", "Sheet3"};
  // The first two edits work on the block B10:C12, the next two on D5:F6. The moves take the same
  // block to the first and to the second sheet. The last inserts a row across all 16384 columns of
  // the grid.
  const std::vector<CellGeometry> edits = {
      stayingGeometry(GeometryKind::InsertDown, 10, 2, 3, 2),
      stayingGeometry(GeometryKind::DeleteUp, 10, 2, 3, 2),
      stayingGeometry(GeometryKind::InsertRight, 5, 4, 2, 3),
      stayingGeometry(GeometryKind::DeleteLeft, 5, 4, 2, 3),
      stayingGeometry(GeometryKind::MoveCells, 20, 1, 2, 2, 0, 3, 6),
      stayingGeometry(GeometryKind::MoveCells, 20, 1, 2, 2, 1, 3, 6),
      stayingGeometry(GeometryKind::InsertDown, 1, 1, 1, 16384),
  };
  // Quoted text such as "B11" looks like a reference but is a string, and XFD1 and A100000 lie on
  // the last column and the last row, where a shift leaves the grid.
  const std::vector<std::string> formulas = {
      "A1+B2",         "$A$1*C40",           "B12",          "SUM(B1:C9)",       "SUM(B1:C30)",
      "SUM(C9:C1)",    "SUM($B$30:$B$20)",   "SUM(A:A)",     "SUM(B:C)",         "SUM(3:5)",
      "SUM(40:45)",    "sheet1!A1",          "'Sheet1'!Z9",  "'data two'!C11",   "'Data Two'!A1+'Data Two'!C12",
      "SUM(Sheet1:Sheet3!A5)", "SUM((A1,B11:B13))", "A1:B2 B2:C3", "Total*2",   "SUM(Items[Qty])",
      "B1:INDEX(B1:B40,3)",    "ROW()+COLUMN(F7)",  "IF(A1>0,\"B11\",Z100)",    "XFD1+A100000",
      "OFFSET(A1,10,1)",       "INDIRECT(\"B11\")", "F6+G6+H7",     "U21:V22",          "C22*2",
  };
  // Row first, then column. C9 sits just above the block B10:C12, while I6 is in the rows of D5:F6
  // and to its right, so edits that shift cells sideways there move it.
  const std::vector<std::pair<std::int32_t, std::int32_t>> places = {{1, 1}, {2, 20}, {30, 1}, {9, 3}, {6, 9}};
  // Counts the cases where the full rewrite gives back the parsed text with "=" in front. At most
  // 2030 combinations are possible: 7 edits, 5 places, 2 sheets and 29 formulas.
  int printedInPlace = 0;
  for (const CellGeometry& edit : edits) {
    for (const auto& [row, column] : places) {
      for (std::uint32_t sheet = 0; sheet < 2; ++sheet) {
        const CellAddress here{sheet, row, column};
        const std::optional<CellAddress> to = edit.apply_to_cell(sheet, row, column);
        // Only a cell that keeps its sheet, row and column qualifies. One that the edit removes or
        // moves is outside what the shorter rewrite promises.
        if (!to || !(*to == here)) continue;
        for (const std::string& text : formulas) {
          // The context takes the column before the row, the reverse of the address above.
          const FormulaNode tree =
              model.formula_parser().parse(text, FormulaCellContext{names[sheet], column, row});
          // The cell's address is given twice because the formula doesn't move.
          const Result<std::string> full = tarnell_geometry::rewrite_tree_for_geometry(model, tree, here, here, edit, names);
          const Result<std::string> staying =
              tarnell_geometry::rewrite_staying_formula_for_geometry(model, tree, here, edit, names);
          const std::string what = text + " in sheet " + std::to_string(sheet) + " R" + std::to_string(row) + "C" +
                                   std::to_string(column) + ", edit kind " + std::to_string(static_cast<int>(edit.kind));
          // Ends the test on a disagreement, since the branches below read a text or an error from
          // both results.
          ASSERT_EQ(full.ok(), staying.ok()) << what;
          if (full.ok()) {
            EXPECT_EQ(*full, *staying) << what;
            if (*full == "=" + text) ++printedInPlace;
          } else {
            EXPECT_EQ(full.error().message, staying.error().message) << what;
          }
        }
      }
    }
  }
  // Most of the table is printed unchanged: the comparison covers the quick path.
  EXPECT_GT(printedInPlace, 100);
}

// A formula filled across cells is one tree in all of them: printed through one set of cell
// texts (which prints a tree met again from a pattern), each cell's text is still the full
// rewrite's.
TEST(CellGeometryRewrite, ATreeSharedByManyCellsIsPrintedAsTheFullRewritePrintsIt) {
  Model model = stayingFormulaModel();
  const std::vector<std::string> names{"Sheet1", "Data Two", "Sheet3"};
  const std::vector<CellGeometry> edits = {
      stayingGeometry(GeometryKind::InsertDown, 10, 2, 3, 2),
      stayingGeometry(GeometryKind::DeleteLeft, 5, 4, 2, 3),
      stayingGeometry(GeometryKind::MoveCells, 20, 1, 2, 2, 0, 3, 6),
  };
  const std::vector<std::string> formulas = {"A1+B2", "$A$1*C40", "SUM(B1:C9)", "SUM(A:A)", "'Data Two'!C11*2",
                                             "IF(A1>0,\"B11\",Z100)", "F6+G6+H7", "A1:B2 B2:C3", "XFD1+A100000"};
  // The places added to the first test's list are neighbours of earlier ones, A31 and A32 below
  // A30 and U2 beside T2, as in a filled stretch.
  const std::vector<std::pair<std::int32_t, std::int32_t>> places = {{1, 1}, {2, 20}, {30, 1}, {9, 3},
                                                                     {6, 9}, {31, 1}, {32, 1}, {2, 21}};
  int printed = 0;
  for (const CellGeometry& edit : edits) {
    // One set of texts serves all places and trees of an edit, and a new one is made for the next
    // edit, whose rewritten texts differ.
    FormulaCellTexts texts(locale::default_locale(), language::default_language());
    // Parsed once, for A1 of the first sheet, and then used at every place. Relative references
    // follow the cell: the tree of A1+B2 stands for A31+B32 at row 31, before the edit is applied.
    std::vector<FormulaNode> trees;
    for (const std::string& text : formulas)
      trees.push_back(model.formula_parser().parse(text, FormulaCellContext{names[0], 1, 1}));
    for (const auto& [row, column] : places) {
      const CellAddress here{0, row, column};
      const std::optional<CellAddress> to = edit.apply_to_cell(0, row, column);
      if (!to || !(*to == here)) continue;
      for (std::size_t i = 0; i < trees.size(); ++i) {
        const Result<std::string> full = tarnell_geometry::rewrite_tree_for_geometry(model, trees[i], here, here, edit, names);
        // The last argument is what the first test leaves out: with it, a tree met again goes
        // through the shared texts.
        const Result<std::string> staying =
            tarnell_geometry::rewrite_staying_formula_for_geometry(model, trees[i], here, edit, names, &texts);
        const std::string what = formulas[i] + " R" + std::to_string(row) + "C" + std::to_string(column) +
                                 ", edit kind " + std::to_string(static_cast<int>(edit.kind));
        ASSERT_EQ(full.ok(), staying.ok()) << what;
        if (!full.ok()) continue;
        EXPECT_EQ(*full, *staying) << what;
        ++printed;
      }
    }
  }
  // Of at most 216 combinations (3 edits, 8 places, 9 formulas) more than 100 must yield a text,
  // so the test can't pass by skipping nearly everything.
  EXPECT_GT(printed, 100);
}

}  // namespace
}  // namespace vantrel
