#include <gtest/gtest.h>

#include "expressions/parser/displace.h"
#include "formula_fixture.h"

namespace vantrel {
namespace {

using testing::cell;
using testing::make_parser;

// Rewrites a formula of Sheet1 (index 0) for an edit of `sheet`; the formula's cell moves by
// the same edit when the edit is on its sheet.
std::string rewrite(Parser& parser, const std::string& formula, std::int32_t column, std::int32_t row,
                    const char* action, std::int32_t position, std::int32_t count, std::uint32_t sheet = 0,
                    const std::string& new_name = "") {
  std::int32_t new_row = row, new_column = column;
  const std::string act = action;
  if (sheet == 0) {
    if (act == "insert_rows" && row >= position) new_row += count;
    if (act == "delete_rows" && row >= position + count) new_row -= count;
    if (act == "insert_columns" && column >= position) new_column += count;
    if (act == "delete_columns" && column >= position + count) new_column -= count;
  }
  auto result = rewrite_formula_for_structure_change(parser, formula, cell(column, row), new_row, new_column, sheet,
                                                     action, position, count, new_name);
  return result.ok() ? *result : "error: " + result.error().message;
}

TEST(Displacement, InsertAndDeleteRows) {
  Parser parser = make_parser();
  struct Case {
    const char* formula;
    const char* action;
    std::int32_t position, count;
    const char* expected;
  };
  // Formulas in B10 of Sheet1.
  const std::vector<Case> cases = {
      {"=A4+A5", "insert_rows", 5, 2, "=A4+A7"},
      {"=$A$5", "insert_rows", 5, 2, "=$A$7"},
      {"=Sheet2!A5", "insert_rows", 5, 2, "=Sheet2!A5"},
      {"=A7", "delete_rows", 5, 2, "=A5"},
      {"=A5", "delete_rows", 5, 2, "=#REF!"},
      {"=A6+1", "delete_rows", 5, 2, "=#REF!+1"},
      {"=SUM(A1:A10)", "delete_rows", 5, 2, "=SUM(A1:A8)"},
      {"=SUM(A5:A10)", "delete_rows", 5, 2, "=SUM(A5:A8)"},
      {"=SUM(A3:A6)", "delete_rows", 5, 2, "=SUM(A3:A4)"},
      {"=SUM(A5:A6)", "delete_rows", 5, 2, "=SUM(#REF!)"},
      {"=SUM($A$5:$A$20)", "delete_rows", 1, 6, "=SUM($A$1:$A$14)"},
      {"=SUM(A:A)", "insert_rows", 1, 3, "=SUM(A:A)"},
      {"=SUM(A:A)", "delete_rows", 1, 3, "=SUM(A:A)"},
      {"=SUM(1:1)", "insert_columns", 1, 3, "=SUM(1:1)"},
      {"=SUM(B:D)", "delete_columns", 2, 1, "=SUM(B:C)"},
      {"=SUM(B:D)", "delete_columns", 2, 3, "=SUM(#REF!)"},
      {"=C1", "insert_columns", 2, 1, "=D1"},
      {"=A100000", "insert_rows", 5, 1, "=#REF!"},
      {"=SUM(A99990:A100000)", "insert_rows", 5, 5, "=SUM(A99995:A100000)"},
      {"=SUM(A99999:A100000)", "insert_rows", 5, 5, "=SUM(#REF!)"},
      {"=Rate*2", "insert_rows", 1, 1, "=Rate*2"},
      {"=B10", "insert_rows", 1, 1, "=B11"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rewrite(parser, c.formula, 2, 10, c.action, c.position, c.count), c.expected) << c.formula << " "
                                                                                           << c.action;
}

// Both operands of an intersection follow the edit as any reference does; one the edit deletes
// is #REF!, and the text still reads back.
TEST(Displacement, IntersectionsFollowEdits) {
  Parser parser = make_parser();
  struct Case {
    const char* formula;
    const char* action;
    std::int32_t position, count;
    std::uint32_t sheet;
    const char* expected;
  };
  // Formulas in B10 of Sheet1.
  const std::vector<Case> cases = {
      {"=SUM(C2:D3 D3:E4)", "insert_rows", 1, 1, 0, "=SUM(C3:D4 D4:E5)"},
      {"=SUM(C2:D3 D3:E4)", "insert_rows", 3, 2, 0, "=SUM(C2:D5 D5:E6)"},
      {"=SUM(C2:D3 D3:E4)", "delete_rows", 3, 1, 0, "=SUM(C2:D2 D3:E3)"},
      {"=SUM(C2:D3 D3:E4)", "delete_rows", 2, 2, 0, "=SUM(#REF! D2:E2)"},
      {"=SUM(C2:D3 D3:E4)", "insert_columns", 4, 1, 0, "=SUM(C2:E3 E3:F4)"},
      {"=SUM(C2:D3 D3:E4)", "delete_columns", 5, 1, 0, "=SUM(C2:D3 D3:D4)"},
      {"=SUM(C2:D3 D3:E4)", "insert_rows", 1, 1, 1, "=SUM(C2:D3 D3:E4)"},
      {"=Sheet2!E:E Sheet2!11:11", "insert_rows", 5, 1, 1, "=Sheet2!E:E Sheet2!12:12"},
      {"=Sheet2!E:E Sheet2!11:11", "delete_columns", 5, 1, 1, "=#REF! Sheet2!11:11"},
      {"=-A5 $B$5:C7%", "insert_rows", 5, 1, 0, "=-A6 $B$6:C8%"},
      {"=(Rate) (A5,A6) A1:A20", "delete_rows", 6, 1, 0, "=(Rate) (A5,#REF!) A1:A19"},
      {"=A5 A5", "delete_rows", 5, 1, 0, "=#REF! #REF!"},
  };
  for (const Case& c : cases) {
    const std::string rewritten = rewrite(parser, c.formula, 2, 10, c.action, c.position, c.count, c.sheet);
    EXPECT_EQ(rewritten, c.expected) << c.formula << " " << c.action;
    // What the edit wrote reads as a formula again.
    EXPECT_FALSE(parser.parse(rewritten.substr(1), cell(2, 10)).is<node::ParseError>()) << rewritten;
  }
  // Copied or filled to another cell, relative parts move and absolute parts stay.
  const FormulaNode copied = parser.parse("SUM(C2:D3 $D$3:E4)", cell(2, 10));
  EXPECT_EQ(formula_to_text_english_in_context(copied, cell(3, 12)), "SUM(D4:E5 $D$3:F6)");
  EXPECT_TRUE(formula_is_rewritable(copied));
}

TEST(Displacement, SheetsRenamedAndDeleted) {
  Parser parser = make_parser();
  EXPECT_EQ(rewrite(parser, "=Data!A1", 1, 1, "rename_sheet", 0, 0, 2, "Input"), "=Input!A1");
  EXPECT_EQ(rewrite(parser, "=data!A1", 1, 1, "rename_sheet", 0, 0, 2, "Input"), "=Input!A1");
  EXPECT_EQ(rewrite(parser, "=A1", 1, 1, "rename_sheet", 0, 0, 0, "Input"), "=A1");
  EXPECT_EQ(rewrite(parser, "=Sheet2!Rate", 1, 1, "rename_sheet", 0, 0, 1, "Costs"), "=Costs!Rate");
  EXPECT_EQ(rewrite(parser, "=Data!A1+1", 1, 1, "delete_sheet", 0, 0, 2), "=#REF!+1");
  // A sheet the workbook does not have: no edit moves its cells, and the text stays as written.
  EXPECT_EQ(rewrite(parser, "='No Such Sheet'!A1", 1, 1, "insert_rows", 1, 1), "='No Such Sheet'!A1");
  EXPECT_EQ(rewrite(parser, "='No Such Sheet'!A1:B2+A1", 1, 1, "rename_sheet", 0, 0, 2, "Input"),
            "='No Such Sheet'!A1:B2+A1");
  EXPECT_EQ(rewrite(parser, "=SUM(1,", 1, 1, "insert_rows", 1, 1),
            "error: A formula uses reference syntax that cannot be safely rewritten. No structure was changed.");

  // A reference to a sheet that did not exist takes the spelling of the renamed sheet.
  FormulaNode tree = parser.parse("input!B2", cell(1, 1));
  ASSERT_TRUE(tree.is<node::MissingSheetReference>());
  displace::rename_sheet_in_text(tree, 2, "Input");
  EXPECT_EQ(formula_to_text_english_in_context(tree, cell(1, 1)), "Input!B2");
}

TEST(Displacement, UnionsRunsOfSheetsAndTableNamesKeepTheirForm) {
  Parser parser = make_parser();
  struct Case {
    const char* formula;
    const char* action;
    std::int32_t position, count;
    std::uint32_t sheet;
    const char* new_name;
    const char* expected;
  };
  // Formulas in B10 of Sheet1; sheets Sheet1, Sheet2, Data, My Sheet.
  const std::vector<Case> cases = {
      {"=SUM((A4,A5:A6))", "insert_rows", 5, 2, 0, "", "=SUM((A4,A7:A8))"},
      {"=RANK(A1,(B1,B2,B3))", "delete_rows", 2, 1, 0, "", "=RANK(A1,(B1,#REF!,B2))"},
      // An edit of one sheet of a run moves nothing; the formula's own move is followed.
      {"=SUM(Sheet2:Data!A5)", "insert_rows", 5, 2, 0, "", "=SUM(Sheet2:Data!A5)"},
      {"=SUM(Sheet2:Data!A5)", "insert_rows", 5, 2, 1, "", "=SUM(Sheet2:Data!A5)"},
      {"=SUM(Sheet2:Data!A5:B6)", "delete_columns", 1, 1, 0, "", "=SUM(Sheet2:Data!A5:B6)"},
      {"=SUM(Sheet2:Data!A1)", "rename_sheet", 0, 0, 2, "Input", "=SUM(Sheet2:Input!A1)"},
      {"=SUM(Sheet2:Data!A1)", "rename_sheet", 0, 0, 1, "First One", "=SUM('First One:Data'!A1)"},
      // A deleted end sheet moves the end inward; a run of one deleted sheet is gone.
      {"=SUM(Sheet2:Data!A1)", "delete_sheet", 0, 0, 2, "", "=SUM(Sheet2:Sheet2!A1)"},
      {"=SUM(Data:Sheet2!A1)", "delete_sheet", 0, 0, 1, "", "=SUM(Data:Data!A1)"},
      {"=SUM(Sheet1:Data!A1)", "delete_sheet", 0, 0, 1, "", "=SUM(Sheet1:Data!A1)"},
      {"=SUM(Sheet2:Sheet2!A1)", "delete_sheet", 0, 0, 1, "", "=SUM(#REF!)"},
      {"=SUM(Sales)+COUNT(Sales[])", "insert_rows", 1, 1, 0, "", "=SUM(Sales)+COUNT(Sales[])"},
      // A run whose other end is a sheet the workbook does not have: its sheet's name follows, a
      // deletion leaves nothing of it, and its cells stay where they are.
      {"=SUM(Sheet2:Nowhere!A1)", "insert_rows", 1, 1, 1, "", "=SUM(Sheet2:Nowhere!A1)"},
      {"=SUM(Sheet2:Nowhere!A1)", "rename_sheet", 0, 0, 1, "Costs", "=SUM(Costs:Nowhere!A1)"},
      {"=SUM(Nowhere:Sheet2!A1)", "delete_sheet", 0, 0, 1, "", "=SUM(#REF!)"},
      {"=SUM(Nowhere:Sheet2!A1)", "delete_sheet", 0, 0, 2, "", "=SUM(Nowhere:Sheet2!A1)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rewrite(parser, c.formula, 2, 10, c.action, c.position, c.count, c.sheet, c.new_name), c.expected)
        << c.formula << " " << c.action;
}

// What a formula that cannot be read may refer to is read from its text: a sheet named where a
// sheet is named, bare or quoted, in any case, or as an end of a run of sheets.
TEST(Displacement, TheTextOfAFormulaNamesASheetWhereASheetIsNamed) {
  struct Case {
    const char* formula;
    const char* sheet;
    bool names;
  };
  const Case cases[] = {
      {"=Data!A1+{1,2;3}", "Data", true},
      {"=DATA!A1+{1,2;3}", "data", true},
      {"='My Data'!A1+{1", "My Data", true},
      {"='Bob''s'!A1+{1", "Bob's", true},
      {"=SUM(Jan:Data!A1,{1,2;3})", "Data", true},
      {"=SUM('Jan:My Data'!A1,{1,2;3})", "Jan", true},
      {"=SUM('Jan:My Data'!A1,{1,2;3})", "My Data", true},
      {"=INDIRECT(\"Data!A1\")+{1,2;3}", "Data", true},
      {"=MyData!A1+{1,2;3}", "Data", false},
      {"=Data.2!A1+{1,2;3}", "Data", false},
      {"=Data+{1,2;3}", "Data", false},
      {"=SUM(1,{1,2;3})", "1", false},
      {"=A1+{1,2;3}", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(formula_text_names_sheet(c.formula, c.sheet), c.names) << c.formula << " " << c.sheet;
}

// A defined name's text, read from A1: its relative parts are offsets from the cell that uses
// the name, so only its absolute parts follow the edit, each end of a range on its own. The
// expected texts are LibreOffice's after the same edits of a workbook with these names.
TEST(Displacement, NameRelativePartsStayAndAbsoluteEndsMove) {
  Parser parser = make_parser();
  struct Case {
    const char* formula;
    const char* action;
    std::int32_t position, count;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"=Sheet1!$A$1:$A5", "insert_rows", 1, 1, "=Sheet1!$A$2:$A5"},
      {"=Sheet1!$A$1:$A5", "insert_rows", 3, 1, "=Sheet1!$A$1:$A5"},
      {"=Sheet1!$A$1:$A5", "insert_columns", 1, 1, "=Sheet1!$B$1:$B5"},
      {"=Sheet1!$A$1:$A5", "delete_rows", 1, 1, "=Sheet1!$A$1:$A5"},
      {"=Sheet1!$A$3:$A5", "delete_rows", 1, 1, "=Sheet1!$A$2:$A5"},
      {"=Sheet1!$A5:$A$9", "delete_rows", 8, 4, "=Sheet1!$A5:$A$7"},
      {"=Sheet1!$A$1:B$1", "insert_rows", 1, 1, "=Sheet1!$A$2:B$2"},
      {"=Sheet1!$A$1:B$1", "insert_columns", 1, 1, "=Sheet1!$B$1:B$1"},
      {"=Sheet1!$A$1:B$1", "delete_rows", 1, 1, "=#REF!"},
      {"=Sheet1!A:A", "insert_columns", 1, 1, "=Sheet1!A:A"},
      {"=Sheet1!A:A", "insert_rows", 1, 1, "=Sheet1!A:A"},
      {"=Sheet1!$A:$A", "insert_columns", 1, 1, "=Sheet1!$B:$B"},
      {"=Sheet1!1:1", "insert_rows", 1, 1, "=Sheet1!1:1"},
      {"=Sheet1!$1:$1", "insert_rows", 1, 1, "=Sheet1!$2:$2"},
      {"=Sheet1!B1", "insert_rows", 1, 1, "=Sheet1!B1"},
      {"=Sheet1!B$1", "insert_rows", 1, 1, "=Sheet1!B$2"},
      {"=Sheet1!B$1", "insert_columns", 1, 1, "=Sheet1!B$1"},
      {"=Sheet2!$A$1:$A5", "insert_rows", 1, 1, "=Sheet2!$A$1:$A5"},
  };
  for (const Case& c : cases) {
    auto result = rewrite_formula_for_structure_change(parser, c.formula, cell(1, 1), 1, 1, 0, c.action, c.position,
                                                       c.count, "", true);
    EXPECT_EQ(result.ok() ? *result : "error: " + result.error().message, c.expected) << c.formula << " " << c.action;
  }
}

TEST(Displacement, UnchangedTreesReportNoChange) {
  Parser parser = make_parser();
  const FormulaNode tree = parser.parse("SUM(A1:A3)+Sheet2!B7", cell(5, 5));
  const ShiftContext below{ReferenceShift::rows(0, 50, 2), 5, 5, 5, 5};
  EXPECT_FALSE(displace::shift_formula_node(tree, below).has_value());
  const ShiftContext above{ReferenceShift::rows(0, 1, 2), 5, 5, 7, 5};
  auto moved = displace::shift_formula_node(tree, above);
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(formula_to_text_english_in_context(*moved, cell(5, 7)), "SUM(A3:A5)+Sheet2!B7");
}

// A rewritten formula keeps its answer only when it reads the very cells it read, each where
// the edits moved it: growing, shrinking, cutting or deleting a reference, and anything that
// reads where a cell stands, ask for a recalculation.
TEST(Displacement, RewrittenTreesReportWhetherTheyReadTheSameCells) {
  Parser parser = make_parser();
  struct Case {
    const char* formula;
    std::vector<ReferenceShift> steps;
    bool same;
  };
  const ReferenceShift columnBeforeB = ReferenceShift::columns(0, 2, 1);
  const std::vector<Case> cases = {
      // Formulas in E10 of Sheet1.
      {"A10*B10", {columnBeforeB}, true},
      {"IF(C10>5,ROUND(C10/7,2),A10-1)", {columnBeforeB}, true},
      {"SUM($B$1:D9)", {columnBeforeB}, true},
      {"SUM(A1:B9)", {columnBeforeB}, false},  // the new column is inside
      {"SUM($B$1:$C$9)+Sheet2!B3", {columnBeforeB}, true},
      {"A10*B10", {ReferenceShift::columns(0, 2, -1)}, false},  // B deleted
      {"SUM($C$1:$D$9)", {ReferenceShift::columns(0, 2, -1)}, true},
      {"SUM(B1:D9)", {ReferenceShift::columns(0, 3, -1)}, false},  // cut inside
      {"ROW($B$5)+A10", {columnBeforeB}, false},
      {"COLUMN()+A10", {columnBeforeB}, false},
      {"COLUMNS($B$1:$C$1)", {columnBeforeB}, false},
      {"SUM(OFFSET($B$1,1,1))", {columnBeforeB}, false},
      {"FORMULATEXT($B$10)", {columnBeforeB}, false},
      {"ISFORMULA($B$10)+SHEET($B$10)", {columnBeforeB}, false},
      {"@$B$1:$B$20", {columnBeforeB}, false},
      {"$A$1+A2", {ReferenceShift::rows(0, 1, 3)}, true},
      {"SUM(A1:A20)", {ReferenceShift::rows(0, 5, 1)}, false},
      {"SUM($A$6:$A$20)", {ReferenceShift::rows(0, 5, 1)}, true},
      {"SUM(A:A)+$A$20", {ReferenceShift::rows(0, 5, 1)}, false},
      {"A99999", {ReferenceShift::rows(0, 5, 2)}, false},  // pushed off the sheet
      {"SUM(A6:A20)", {ReferenceShift::rows(0, 5, 1), ReferenceShift::rows(0, 8, -1)}, false},
      {"A1+A30", {ReferenceShift::rows(0, 5, 2), ReferenceShift::rows(0, 20, -2)}, true},
      {"A1+A12", {ReferenceShift::rows(0, 5, 2), ReferenceShift::rows(0, 14, -2)}, false},
  };
  for (const Case& c : cases) {
    const FormulaNode tree = parser.parse(c.formula, cell(5, 10));
    // The formula's own cell, E10, moves as any cell of Sheet1 does.
    std::int64_t row = 10, column = 5;
    for (const ReferenceShift& step : c.steps) {
      std::int64_t& line = step.kind == ReferenceShift::Kind::ShiftRows ? row : column;
      if (line >= step.at) line += step.delta;
    }
    std::optional<FormulaNode> changed;
    if (c.steps.size() == 1) {
      changed = displace::shift_formula_node(
          tree, ShiftContext{c.steps.front(), 10, 5, static_cast<std::int32_t>(row), static_cast<std::int32_t>(column)});
    } else {
      changed = displace::shift_formula_node_through(tree, LineShiftSequence(c.steps), 0, 10, 5,
                                                     static_cast<std::int32_t>(row), static_cast<std::int32_t>(column));
    }
    ASSERT_TRUE(changed.has_value()) << c.formula;
    EXPECT_EQ(displace::reads_follow_line_edits(tree, *changed, c.steps, 10, 5, static_cast<std::int32_t>(row),
                                                static_cast<std::int32_t>(column)),
              c.same)
        << c.formula << " -> " << formula_to_text_english_in_context(*changed, cell(static_cast<std::int32_t>(column),
                                                                                    static_cast<std::int32_t>(row)));
  }
}

TEST(Displacement, PrinterShiftAndRewriteFormulaText) {
  Parser parser = make_parser();
  EXPECT_EQ(actions::rewrite_formula_text(parser, " =SUM(A5:A10) ", cell(3, 1), ReferenceShift::rows(0, 5, -2)),
            "=SUM(A5:A8)");
  EXPECT_EQ(actions::rewrite_formula_text(parser, "A4+A5", cell(3, 1), ReferenceShift::rows(0, 5, 2)), "A4+A7");
  EXPECT_EQ(actions::rewrite_formula_text(parser, "=SUM(A5:A6)", cell(3, 1), ReferenceShift::rows(0, 5, -2)),
            "=SUM(#REF!)");
  EXPECT_EQ(actions::rewrite_formula_text(parser, "=SUM(1,", cell(3, 1), ReferenceShift::rows(0, 5, -2)), "=SUM(1,");
}

TEST(Displacement, Rewritability) {
  Parser parser = make_parser();
  EXPECT_TRUE(formula_is_rewritable(parser.parse("SUM(A1,Sheet2!B2)", cell(1, 1))));
  EXPECT_FALSE(formula_is_rewritable(parser.parse("SUM(A1,Nowhere!B2)", cell(1, 1))));
  EXPECT_FALSE(formula_is_rewritable(parser.parse("LAMBDA(x, Nowhere!A1:B2)", cell(1, 1))));
  EXPECT_FALSE(formula_is_rewritable(parser.parse("1+", cell(1, 1))));
}

}  // namespace
}  // namespace vantrel
