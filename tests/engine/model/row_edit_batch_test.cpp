// Row edits made together (Model::edit_rows), and column edits (Model::edit_columns), leave the
// model exactly as the same edits made one at a time: every formula of the workbook, the names,
// rule formulas, tables, merged areas and hidden rows, and the same refusal at the same edit.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../evaluation/support/evaluation_fixture.h"
#include "heavy_test.h"
#include "parallel_work.h"

namespace vantrel {
namespace {

using testing_support::at;

void batchNumber(Model& model, std::uint32_t sheet, std::string_view a1, double value) {
  const CellReferenceIndex c = at(a1, sheet);
  ASSERT_TRUE(model.worksheet_at(sheet).update_cell(c.row, c.column, StoredCell::number(value)).ok());
}

void batchFormula(Model& model, std::uint32_t sheet, std::string_view a1, std::string_view text) {
  const CellReferenceIndex c = at(a1, sheet);
  Worksheet& ws = model.worksheet_at(sheet);
  FormulaNode tree = model.formula_parser().parse(text, FormulaCellContext{ws.name, c.column, c.row});
  const Result<std::uint32_t> index = model.register_formula(sheet, std::move(tree));
  ASSERT_TRUE(index.ok()) << text;
  ASSERT_TRUE(ws.update_cell(c.row, c.column, StoredCell::formula(FormulaResult::pending(), *index)).ok());
}

// Turns the formula already stored at (row, column) of Sheet1 into a legacy array formula of
// `rows` by `columns` cells.
void batchLegacyArray(Model& model, std::int32_t row, std::int32_t column, std::uint32_t rows, std::uint32_t columns) {
  StoredCell* array = model.worksheet_at(0).cells.cell_mut(row, column);
  ASSERT_NE(array, nullptr);
  const std::uint32_t index = array->get_if<StoredCell::Formula>()->formula_index;
  *array = StoredCell::array_formula(FormulaResult::pending(), 1, 1, index, 0, false);
  auto* legacy = array->get_if<StoredCell::ArrayFormula>();
  legacy->dynamic = false;
  legacy->rows = rows;
  legacy->columns = columns;
}

// Sheet1 holds numbers in A1:A40 and formulas reaching across every kind of edit: relative
// and absolute rows, ranges that shrink, vanish or meet the last row, whole columns and rows,
// unions, runs of sheets and a table; Sheet2 reads Sheet1 and a name. A legacy array stands
// on L20:L22.
void fillBatchModel(Model& model) {
  model.worksheets.emplace_back("Sheet1", 1);
  model.worksheets.emplace_back("Sheet2", 2);
  model.worksheets.emplace_back("Sheet3", 3);
  for (int row = 1; row <= 40; ++row) batchNumber(model, 0, "A" + std::to_string(row), row);
  batchNumber(model, 2, "A5", 7);
  TableInfo table;
  table.name = "Items";
  table.sheet_name = "Sheet1";
  table.reference = "H14:H18";
  table.columns = {"Qty"};
  table.totals_row_count = 1;
  model.tables.push_back(table);
  model.defined_names.push_back(DefinedNameRecord{"Total", "Sheet1!$A$3:$A$12", std::nullopt, std::nullopt, 0});
  model.defined_names.push_back(DefinedNameRecord{"Near", "Sheet1!$A$99998", std::nullopt, std::nullopt, 0});
  model.parser.reset();
  const std::pair<const char*, const char*> sheet1[] = {
      {"B5", "A5*2"},
      {"C5", "$A$5+A$6+$A7+A4"},
      {"B30", "A29+A31"},
      {"B38", "SUM(A$1:A38)"},
      {"D1", "SUM(A2:A39)"},
      {"D2", "SUM(A10:A12)"},
      {"D3", "SUM($A$15:$A$16)"},
      {"D4", "A100000"},
      {"D5", "SUM(A99990:A100000)"},
      {"D6", "SUM(A:A)"},
      {"D7", "SUM(3:5)"},
      {"D8", "SUM(A$20:A$100000)"},
      {"D9", "SUM($A$1:$A$99999)"},
      {"D10", "SUM(A1:A1)+A99999"},
      {"D11", "Sheet2!A5+SUM(Sheet2!B1:B50)"},
      {"D12", "SUM(Sheet1:Sheet3!A5)"},
      {"D13", "SUM(Sheet1:Sheet3!A5:A9)"},
      {"D14", "SUM((A1,A30:A35))"},
      {"D15", "INDEX(A1:A40,3)+ROWS(A7:A9)"},
      {"D16", "SUM(A9:A3)"},
      {"D17", "SUM(Total)+Near"},
      {"D18", "SUM(Items[Qty])"},
      {"D19", "SUM(A99995:A99997)"},
      {"E39", "A40-A1"},
      {"F2", "$A2*A$40"},
  };
  for (const auto& [a1, text] : sheet1) batchFormula(model, 0, a1, text);
  batchFormula(model, 1, "A1", "Sheet1!A5*3");
  batchFormula(model, 1, "A2", "SUM(Sheet1!C2:C9)");
  batchFormula(model, 1, "A3", "Total");
  batchFormula(model, 1, "A4", "Sheet1!A100000+Sheet1!$A$99990");
  batchFormula(model, 1, "B60", "SUM(Sheet1!A30:A40)");
  batchFormula(model, 0, "L20", "{1;2;3}");
  batchLegacyArray(model, 20, 12, 3, 1);
  ConditionalFormatRule rule;
  rule.sqref = "B4:B6 B12:B14";
  rule.formula1 = "$A4>A$20";
  model.worksheets[0].conditional_formats.push_back(rule);
  model.worksheets[0].merged_ranges.push_back(CellArea{4, 10, 3, 2});
  model.worksheets[0].hidden_rows = {7, 25};
}

// Sheet1 holds numbers in A1:AN1 (one packed run) and B3:AN3 (a run broken at H3), and
// formulas reaching across every kind of edit: relative and absolute columns, ranges that
// shrink, vanish or meet the last column, whole columns and rows, unions, runs of sheets and a
// table; Sheet2 reads Sheet1 and a name. A legacy array stands on T30:V30.
void fillColumnBatchModel(Model& model) {
  model.worksheets.emplace_back("Sheet1", 1);
  model.worksheets.emplace_back("Sheet2", 2);
  model.worksheets.emplace_back("Sheet3", 3);
  Worksheet& first = model.worksheet_at(0);
  for (int column = 1; column <= 40; ++column) {
    ASSERT_TRUE(first.update_cell(1, column, StoredCell::number(column)).ok());
    if (column > 1 && column != 8) {
      ASSERT_TRUE(first.update_cell(3, column, StoredCell::number(-column)).ok());
    }
  }
  batchNumber(model, 2, "E1", 7);
  TableInfo table;
  table.name = "Items";
  table.sheet_name = "Sheet1";
  table.reference = "H20:J24";
  table.columns = {"Qty", "Price", "Note"};
  table.totals_row_count = 1;
  model.tables.push_back(table);
  model.defined_names.push_back(DefinedNameRecord{"Total", "Sheet1!$C$1:$L$1", std::nullopt, std::nullopt, 0});
  model.defined_names.push_back(DefinedNameRecord{"Near", "Sheet1!$XFB$1", std::nullopt, std::nullopt, 0});
  model.parser.reset();
  const std::pair<const char*, const char*> sheet1[] = {
      {"E2", "E1*2"},
      {"E4", "$E$1+F$1+$G1+D1"},
      {"AD2", "AC1+AE1"},
      {"AL2", "SUM($A1:AL1)"},
      {"A4", "SUM(B1:AM1)"},
      {"A5", "SUM(J1:L1)"},
      {"A6", "SUM($O$1:$P$1)"},
      {"A7", "XFD1"},
      {"A8", "SUM(XEV1:XFD1)"},
      {"A9", "SUM(1:1)"},
      {"A10", "SUM(C:E)"},
      {"A11", "SUM($T1:$XFD1)"},
      {"A12", "SUM($A$1:$XFC$1)"},
      {"A13", "SUM(A1:A1)+XFC1"},
      {"A14", "Sheet2!E1+SUM(Sheet2!A2:AX2)"},
      {"A15", "SUM(Sheet1:Sheet3!E1)"},
      {"A16", "SUM(Sheet1:Sheet3!E1:I1)"},
      {"A17", "SUM((A1,AD1:AI1))"},
      {"A18", "INDEX(A1:AN1,3)+COLUMNS(G1:I1)"},
      {"A19", "SUM(I1:C1)"},
      {"A26", "SUM(Total)+Near"},
      {"A27", "SUM(Items[Qty])"},
      {"A28", "SUM(XEY1:XFA1)"},
      {"AM5", "AN1-A1"},
      {"B25", "B$1*$AN1"},
  };
  for (const auto& [a1, text] : sheet1) batchFormula(model, 0, a1, text);
  batchFormula(model, 1, "A1", "Sheet1!E1*3");
  batchFormula(model, 1, "A2", "SUM(Sheet1!B3:I3)");
  batchFormula(model, 1, "A3", "Total");
  batchFormula(model, 1, "A4", "Sheet1!XFD1+Sheet1!$XEV$1");
  batchFormula(model, 1, "BH2", "SUM(Sheet1!AD1:AN1)");
  batchFormula(model, 0, "T30", "{1,2,3}");
  batchLegacyArray(model, 30, 20, 1, 3);
  ConditionalFormatRule rule;
  rule.sqref = "D2:F2 L2:N2";
  rule.formula1 = "D$1>$T1";
  model.worksheets[0].conditional_formats.push_back(rule);
  model.worksheets[0].merged_ranges.push_back(CellArea{10, 4, 3, 2});
}

// Everything a structure edit moves, one line each; with `answers`, whether each formula kept
// its computed answer or waits to be calculated again.
std::vector<std::string> batchDump(Model& model, bool answers = false) {
  std::vector<std::string> lines;
  for (std::uint32_t s = 0; s < model.worksheets.size(); ++s) {
    const Worksheet& ws = model.worksheets[s];
    ws.cells.for_each_row([&](std::int32_t row, const CellRow& slot) {
      for (RowCellIterator it = slot.iter_from(); std::optional<RowCell> cell = it.next();) {
        std::string line = ws.name + "!R" + std::to_string(row) + "C" + std::to_string(cell->column) + " ";
        const Result<std::optional<std::string>> text = model.get_cell_formula_text(s, row, cell->column);
        if (text.ok() && *text) line += **text;
        else if (const auto* number = (*cell->view).get_if<StoredCell::Number>()) line += std::to_string(number->value);
        if (const auto* formula = (*cell->view).get_if<StoredCell::Formula>(); formula && answers)
          line += formula->result.is_pending() ? " (pending)" : " (kept)";
        lines.push_back(line);
      }
    });
    lines.push_back(ws.name + " rows " + std::to_string(ws.cells.row_count()));
    for (const ConditionalFormatRule& rule : ws.conditional_formats)
      lines.push_back(ws.name + " rule " + rule.sqref + " " + rule.formula1.value_or(""));
    for (const CellArea& area : ws.merged_ranges)
      lines.push_back(ws.name + " merge " + std::to_string(area.first_row) + "," + std::to_string(area.first_column) +
                      "," + std::to_string(area.height) + "," + std::to_string(area.width));
    for (std::int32_t row : ws.hidden_rows) lines.push_back(ws.name + " hidden " + std::to_string(row));
  }
  for (const DefinedNameRecord& name : model.defined_names) lines.push_back("name " + name.name + " " + name.formula);
  for (const TableInfo& table : model.tables) {
    std::string line = "table " + table.name + " " + table.reference;
    for (const std::string& column : table.columns) line += " " + column;
    lines.push_back(line);
  }
  return lines;
}

enum class BatchAxis { Rows, Columns };

struct BatchRun {
  std::string error;
  std::vector<std::string> dump;
};

void fillBatchModelFor(Model& model, BatchAxis axis) {
  if (axis == BatchAxis::Rows) fillBatchModel(model);
  else fillColumnBatchModel(model);
}

BatchRun oneAtATime(const std::vector<RowEdit>& edits, BatchAxis axis) {
  Model model;
  fillBatchModelFor(model, axis);
  for (const RowEdit& edit : edits) {
    Status done;
    if (axis == BatchAxis::Rows)
      done = edit.deleting ? model.delete_rows(0, edit.at, edit.count) : model.insert_rows(0, edit.at, edit.count);
    else
      done = edit.deleting ? model.delete_columns(0, edit.at, edit.count) : model.insert_columns(0, edit.at, edit.count);
    if (!done) return BatchRun{done.error().message, {}};
  }
  return BatchRun{"", batchDump(model)};
}

BatchRun together(const std::vector<RowEdit>& edits, BatchAxis axis, std::size_t* steps = nullptr) {
  Model model;
  fillBatchModelFor(model, axis);
  const auto step = [&](std::size_t k) -> Status {
    if (steps) *steps = k + 1;
    return {};
  };
  const Status done = axis == BatchAxis::Rows ? model.edit_rows(0, edits, step) : model.edit_columns(0, edits, step);
  if (!done) return BatchRun{done.error().message, {}};
  return BatchRun{"", batchDump(model)};
}

struct BatchCase {
  const char* what;
  std::vector<RowEdit> edits;
};

void expectBatchesAsOneAtATime(const std::vector<BatchCase>& cases, BatchAxis axis) {
  for (const BatchCase& test : cases) {
    SCOPED_TRACE(test.what);
    const BatchRun single = oneAtATime(test.edits, axis);
    const BatchRun batched = together(test.edits, axis);
    EXPECT_EQ(batched.error, single.error);
    EXPECT_EQ(batched.dump, single.dump);
  }
}

// Long random sequences: mostly lines among the formulas, now and then lines at the sheet's end.
void expectRandomBatchesAsOneAtATime(std::uint32_t seed, std::int32_t near_end, BatchAxis axis) {
  std::mt19937 random(seed);
  for (int round = 0; round < 30; ++round) {
    std::vector<RowEdit> edits;
    const int length = 2 + static_cast<int>(random() % 120);
    for (int k = 0; k < length; ++k) {
      const bool deleting = random() % 2 == 0;
      const std::int32_t at = random() % 10 == 0 ? near_end + static_cast<std::int32_t>(random() % 10)
                                                 : 1 + static_cast<std::int32_t>(random() % 45);
      edits.push_back(RowEdit{at, 1 + static_cast<std::int32_t>(random() % 4), deleting});
    }
    SCOPED_TRACE(round);
    const BatchRun single = oneAtATime(edits, axis);
    const BatchRun batched = together(edits, axis);
    EXPECT_EQ(batched.error, single.error);
    EXPECT_EQ(batched.dump, single.dump);
  }
}

struct Refusal {
  const char* what;
  std::vector<RowEdit> edits;
  std::size_t steps;  // edits reached, the refused one included
  const char* message;
};

void expectRefusalsAsAlone(const std::vector<Refusal>& refusals, BatchAxis axis) {
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.what);
    std::size_t steps = 0;
    const BatchRun batched = together(refusal.edits, axis, &steps);
    const BatchRun single = oneAtATime(refusal.edits, axis);
    EXPECT_EQ(batched.error, single.error);
    EXPECT_EQ(batched.error, refusal.message);
    EXPECT_EQ(steps, refusal.steps);
  }
}

TEST(RowEditBatch, EndsAsTheEditsOneAtATime) {
  const std::vector<BatchCase> cases = {
      {"insertions from the bottom up", {{20, 1, false}, {9, 2, false}, {3, 1, false}}},
      {"deletions from the bottom up", {{20, 1, true}, {9, 1, true}, {3, 1, true}}},
      {"edits that touch each other's rows", {{4, 3, false}, {3, 4, true}, {5, 1, false}, {1, 1, true}, {6, 2, true}}},
      {"a range deleted whole, then rows inserted where it was",
       {{10, 3, true}, {10, 1, false}, {15, 2, true}, {14, 4, false}}},
      {"a range emptied over several deletions", {{12, 1, true}, {10, 1, true}, {10, 1, true}}},
      {"insertions inside a range, then its first rows deleted",
       {{11, 2, false}, {10, 2, true}, {10, 1, true}, {10, 1, false}}},
      {"references pushed past the last row, then rows deleted above them",
       {{5, 3, false}, {2, 5, true}, {30, 1, false}, {1, 2, true}}},
      {"a range that grows to the last row, then a deletion", {{5, 1, false}, {3, 1, true}, {2, 2, false}}},
      {"deletions near the last row", {{99'990, 5, true}, {99'995, 6, true}, {3, 2, false}}},
      {"the table's rows and the rule's rows", {{16, 2, false}, {14, 1, false}, {4, 2, true}, {12, 3, true}}},
      {"the legacy array moved whole", {{19, 1, false}, {1, 3, true}, {18, 3, true}}},
      {"one edit", {{7, 2, false}}},
  };
  expectBatchesAsOneAtATime(cases, BatchAxis::Rows);
}

TEST(RowEditBatch, LongRandomSequencesEndAsOneAtATime) { expectRandomBatchesAsOneAtATime(44, 99'990, BatchAxis::Rows); }

TEST(RowEditBatch, RefusesAtTheEditThatWouldBeRefusedAlone) {
  const std::vector<Refusal> refusals = {
      {"an insertion inside the legacy array after it moved", {{5, 1, false}, {22, 1, false}}, 2,
       "Cannot insert rows because that would break an array formula"},
      {"a deletion cutting the legacy array", {{1, 1, true}, {18, 2, true}}, 2,
       "Cannot delete rows because that would break an array formula"},
      {"cells pushed past the last row", {{1, 1, false}, {2, 99'960, false}}, 2,
       "Cannot shift cells because that would delete cells at the end of a column"},
      {"no rows", {{3, 1, false}, {4, 0, false}}, 2, "Cannot add a negative number of cells."},
      {"past the sheet's end", {{3, 1, true}, {99'999, 3, true}}, 2,
       "Cannot delete rows beyond the last row of the sheet"},
  };
  expectRefusalsAsAlone(refusals, BatchAxis::Rows);
}

TEST(ColumnEditBatch, EndsAsTheEditsOneAtATime) {
  const std::vector<BatchCase> cases = {
      {"insertions from the right", {{20, 1, false}, {9, 2, false}, {3, 1, false}}},
      {"deletions from the right", {{20, 1, true}, {9, 1, true}, {3, 1, true}}},
      {"edits that touch each other's columns", {{4, 3, false}, {3, 4, true}, {5, 1, false}, {1, 1, true}, {6, 2, true}}},
      {"a range deleted whole, then columns inserted where it was",
       {{10, 3, true}, {10, 1, false}, {15, 2, true}, {14, 4, false}}},
      {"a range emptied over several deletions", {{12, 1, true}, {10, 1, true}, {10, 1, true}}},
      {"insertions inside a range, then its first columns deleted",
       {{11, 2, false}, {10, 2, true}, {10, 1, true}, {10, 1, false}}},
      {"a column inserted inside the packed numbers, then deleted again", {{6, 1, false}, {6, 1, true}}},
      {"the numbers of a row deleted whole", {{1, 40, true}, {2, 3, false}}},
      {"references pushed past the last column, then columns deleted left of them",
       {{5, 3, false}, {2, 5, true}, {30, 1, false}, {1, 2, true}}},
      {"deletions near the last column", {{16'374, 5, true}, {16'379, 6, true}, {3, 2, false}}},
      {"the table's columns and the rule's columns", {{9, 2, false}, {8, 1, false}, {4, 2, true}, {7, 3, true}}},
      {"the legacy array moved whole", {{19, 1, false}, {1, 3, true}, {18, 3, true}}},
      {"one edit", {{7, 2, false}}},
  };
  expectBatchesAsOneAtATime(cases, BatchAxis::Columns);
}

TEST(ColumnEditBatch, LongRandomSequencesEndAsOneAtATime) {
  expectRandomBatchesAsOneAtATime(4444, 16'374, BatchAxis::Columns);
}

TEST(ColumnEditBatch, RefusesAtTheEditThatWouldBeRefusedAlone) {
  const std::vector<Refusal> refusals = {
      {"an insertion inside the legacy array after it moved", {{5, 1, false}, {22, 1, false}}, 2,
       "Cannot insert columns because that would break an array formula"},
      {"a deletion cutting the legacy array", {{1, 1, true}, {18, 2, true}}, 2,
       "Cannot delete columns because that would break an array formula"},
      {"cells pushed past the last column", {{1, 1, false}, {2, 16'344, false}}, 2,
       "Cannot shift cells because that would delete cells at the end of a row"},
      {"no columns", {{3, 1, false}, {4, 0, false}}, 2, "Cannot add a negative number of cells."},
      {"past the sheet's end", {{3, 1, true}, {16'383, 3, true}}, 2,
       "Cannot delete columns beyond the last column of the sheet"},
  };
  expectRefusalsAsAlone(refusals, BatchAxis::Columns);
}

// Formulas filled down a column share one tree; a column edit rewrites that tree once per column
// and hands the outcome to every cell whose references stay on the sheet. Each cell must still
// end exactly as when its tree is rewritten for that cell alone (a batch of one edit goes cell by
// cell): its text, and whether it kept its computed answer.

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

TARNELL_HEAVY_TEST(ColumnEditFilledFormulas, EachCellEndsAsRewrittenAlone) {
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
  // Each case on its own models, several at once.
  testparallel::forEachInParallel(cases, [](const Case& test) {
    SCOPED_TRACE(test.what);
    Model shared;
    fillFilledFormulaModel(shared);
    shared.rebuild_and_evaluate();
    Model alone;
    fillFilledFormulaModel(alone);
    alone.rebuild_and_evaluate();
    ASSERT_EQ(batchDump(shared, true), batchDump(alone, true));
    for (const ColumnEdit& edit : test.edits) {
      const Status done = edit.deleting ? shared.delete_columns(0, edit.at, edit.count)
                                         : shared.insert_columns(0, edit.at, edit.count);
      ASSERT_TRUE(done.ok()) << done.error().message;
      // A batch of one edit rewrites each cell's tree for that cell.
      const Status single = alone.edit_columns(0, {edit}, {});
      ASSERT_TRUE(single.ok()) << single.error().message;
    }
    EXPECT_EQ(batchDump(shared, true), batchDump(alone, true));
  });
}

}  // namespace
}  // namespace vantrel
