// The structure transform: rows, columns and sheets inserted, deleted, renamed and duplicated,
// with every formula, name and probe rewritten, or the whole edit refused.
#include <gtest/gtest.h>

#include <string>

#include "support/command_calls.h"

namespace tarnell::service::testing {
namespace {

// Assembles the command as JSON text by joining strings without escaping, so a name must hold no
// quote or backslash, and probes must already be a JSON array. The sheet number counts from 0,
// while at counts rows and columns from 1. Each field is written for any action, which is why
// sheet actions pass 0 for at and count.
std::string operation(const std::string& action, std::uint32_t sheet, std::int64_t at, std::int64_t count,
                      const std::string& name = "", const std::string& probes = "[]") {
  return R"({"action":")" + action + R"(","sheet":)" + std::to_string(sheet) + R"(,"at":)" + std::to_string(at) +
         R"(,"count":)" + std::to_string(count) + R"(,"name":")" + name + R"(","probes":)" + probes + "}";
}

// Sheet order matters to the commands: Sheet1 is sheet 0 and Data is sheet 1. Data exists even
// when no cells are given for it, so a reference to Data!A5 names a real sheet and sheet number 2
// is the first one out of range.
TestWorkbook two_sheets(std::vector<std::pair<std::string, std::string>> first,
                        std::vector<std::pair<std::string, std::string>> second = {}) {
  TestWorkbook workbook;
  workbook.sheets = {sheet_of("Sheet1", std::move(first)), sheet_of("Data", std::move(second))};
  return workbook;
}

// One edit with the cells before it and the formulas after it. The expected map is compared whole,
// so a formula that is lost, left at its old address or added by mistake fails the case just as a
// wrong text does.
struct Case {
  const char* what;
  std::vector<std::pair<std::string, std::string>> sheet1;
  std::vector<std::pair<std::string, std::string>> data;
  std::string command;
  std::map<std::string, std::string> expected;  // every formula cell after the edit
};

TEST(StructureTransform, RewritesEveryFormulaOfTheWorkbook) {
  // Addresses shift by where they stand against the edit. Two rows inserted at 5 turn A5 into A7
  // and leave A4. Rows 5 and 6 deleted turn A7 into A5 and A5 into #REF!, while A5:A10 keeps its
  // surviving rows 7 to 10 as A5:A8. A4:A5 becomes A4:A4, still written as a range. The sheet ends
  // at row 100000, so one row inserted above A100000 leaves it no address.
  const Case cases[] = {
      {"relative reference moving with its cell keeps its form; absolute follows the data",
       {{"B2", "=A1"}, {"C2", "=$A$1"}},
       {},
       operation("insert_rows", 0, 1, 1),
       {{"Sheet1!B3", "=A2"}, {"Sheet1!C3", "=$A$2"}}},
      {"two rows inserted at row 5; other sheets follow",
       {{"B10", "=A4+A5"}, {"C1", "=$A$5"}, {"D1", "=Data!A5"}},
       {{"A1", "=Sheet1!A5+Sheet1!A4"}, {"A7", "=A5"}},
       operation("insert_rows", 0, 5, 2),
       {{"Sheet1!B12", "=A4+A7"}, {"Sheet1!C1", "=$A$7"}, {"Sheet1!D1", "=Data!A5"},
        {"Data!A1", "=Sheet1!A7+Sheet1!A4"}, {"Data!A7", "=A5"}}},
      {"deleted rows: references into the band become #REF!, ranges shrink",
       {{"B1", "=A7"}, {"B2", "=A5"}, {"B3", "=SUM(A1:A10)"}, {"B4", "=SUM(A5:A6)"}, {"C1", "=SUM(A5:A10)"},
        {"C2", "=SUM(A4:A5)"}},
       {},
       operation("delete_rows", 0, 5, 2),
       {{"Sheet1!B1", "=A5"}, {"Sheet1!B2", "=#REF!"}, {"Sheet1!B3", "=SUM(A1:A8)"}, {"Sheet1!B4", "=SUM(#REF!)"},
        {"Sheet1!C1", "=SUM(A5:A8)"}, {"Sheet1!C2", "=SUM(A4:A4)"}}},
      {"whole columns ignore row edits, whole rows ignore column edits",
       {{"C1", "=SUM(A:A)"}, {"C2", "=SUM(1:1)"}},
       {},
       operation("insert_rows", 0, 1, 3),
       {{"Sheet1!C4", "=SUM(A:A)"}, {"Sheet1!C5", "=SUM(4:4)"}}},
      {"columns inserted before a mixed reference",
       {{"A1", "=$B1+B$1"}, {"A2", "=SUM(1:1)"}},
       {},
       operation("insert_columns", 0, 2, 2),
       {{"Sheet1!A1", "=$D1+D$1"}, {"Sheet1!A2", "=SUM(1:1)"}}},
      {"deleted columns",
       {{"A1", "=D1"}, {"A2", "=SUM(B1:E1)"}, {"F1", "=A1"}},
       {},
       operation("delete_columns", 0, 2, 2),
       {{"Sheet1!A1", "=B1"}, {"Sheet1!A2", "=SUM(B1:C1)"}, {"Sheet1!D1", "=A1"}}},
      {"a reference pushed off the last row",
       {{"A1", "=A100000"}},
       {},
       operation("insert_rows", 0, 2, 1),
       {{"Sheet1!A1", "=#REF!"}}},
      {"edits on another sheet leave this sheet's own references",
       {{"A1", "=B5"}},
       {{"A1", "=Sheet1!B5+B5"}},
       operation("insert_rows", 1, 1, 1),
       {{"Sheet1!A1", "=B5"}, {"Data!A2", "=Sheet1!B5+B6"}}},
      {"renaming a sheet",
       {{"A1", "=Data!A1"}, {"A2", "=data!B2"}},
       {{"A1", "=A2"}},
       operation("rename_sheet", 1, 0, 0, "Input"),
       {{"Sheet1!A1", "=Input!A1"}, {"Sheet1!A2", "=Input!B2"}, {"Input!A1", "=A2"}}},
      {"deleting a sheet",
       {{"A1", "=Data!A1+1"}, {"A2", "=A1"}},
       {{"A1", "=5"}},
       operation("delete_sheet", 1, 0, 0),
       {{"Sheet1!A1", "=#REF!+1"}, {"Sheet1!A2", "=A1"}}},
      {"unions and runs of sheets keep their form",
       {{"B2", "=SUM((A1,A3:A4))"}, {"B3", "=SUM(Sheet1:Data!A1)"}, {"B4", "=AREAS((Data!A1,A2))"}},
       {},
       operation("insert_rows", 0, 2, 1),
       {{"Sheet1!B3", "=SUM((A1,A4:A5))"}, {"Sheet1!B4", "=SUM(Sheet1:Data!A1)"},
        {"Sheet1!B5", "=AREAS((Data!A1,A3))"}}},
      {"intersections move both their references",
       {{"A1", "=SUM(C2:D3 D3:E4)"}, {"A2", "=Data!E:E Data!11:11"}, {"A3", "=-B2:B9 A5:C5%"}},
       {},
       operation("insert_rows", 0, 3, 1),
       {{"Sheet1!A1", "=SUM(C2:D4 D4:E5)"}, {"Sheet1!A2", "=Data!E:E Data!11:11"}, {"Sheet1!A4", "=-B2:B10 A6:C6%"}}},
      {"renaming the last sheet of a run",
       {{"A1", "=SUM(Sheet1:Data!B2)"}},
       {},
       operation("rename_sheet", 1, 0, 0, "Input 2"),
       {{"Sheet1!A1", "=SUM('Sheet1:Input 2'!B2)"}}},
  };
  // The checks in this loop are EXPECT, so a failing case is reported under its label and the
  // later cases still run.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const nlohmann::json answer = structure_transform(two_sheets(c.sheet1, c.data), c.command);
    EXPECT_EQ(error_of(answer), "");
    // Keys use the sheet names after the edit. A renamed sheet's cells are therefore expected
    // under Input, and the cells of a deleted sheet must be absent.
    EXPECT_EQ(cells_of(answer), c.expected);
  }
}

// A refusal has to be all or nothing: a caller that gets the message must not also get part of a
// rewritten workbook.
TEST(StructureTransform, RefusesTheWholeEditWithOneSentence) {
  // Holds cells for Sheet1 alone, since Data stays empty in each of these cases. The message is
  // matched word for word.
  struct Refusal {
    const char* what;
    std::vector<std::pair<std::string, std::string>> sheet1;
    std::string command;
    const char* message;
  };
  // Most of these sit just past a limit. A count may be 1 to 1,000, so 0 and 1001 fail. A cell in
  // row 99998 moved down by 3 would land in row 100001, one past the last row, and deleting 3 rows
  // from 99,999 also reaches 100001. DATA collides with Data because sheet names are compared
  // without regard to case. The probe's raw string needs its own delimiter, as the formula
  // contains a parenthesis followed by a quote, which would end a plain one.
  const Refusal refusals[] = {
      {"no rows", {}, operation("insert_rows", 0, 1, 0), "Select from 1 to 1,000 rows or columns."},
      {"too many rows", {}, operation("insert_rows", 0, 1, 1001), "Select from 1 to 1,000 rows or columns."},
      {"row 0", {}, operation("delete_columns", 0, 0, 1), "Select from 1 to 1,000 rows or columns."},
      {"a formula that cannot be read, on the edited sheet",
       {{"A1", "=SUM({1,2;3})"}},
       operation("insert_rows", 0, 5, 1),
       "Unsupported formula references in Sheet1!A1 prevent a safe structure change. Correct or clear that formula "
       "first."},
      {"unknown action", {}, operation("insert_sheet", 0, 1, 1), "Unknown structure operation"},
      {"sheet out of range", {}, operation("insert_rows", 2, 1, 1), "Invalid worksheet"},
      {"past the last row", {{"A99998", "=1"}}, operation("insert_rows", 0, 5, 3),
       "Cannot shift cells because that would delete cells at the end of a column"},
      {"delete past the end", {}, operation("delete_rows", 0, 99'999, 3),
       "Cannot delete rows beyond the last row of the sheet"},
      {"delete far past the end", {}, operation("delete_columns", 0, 2'147'483'647, 1),
       "Column number '2147483647' is not valid."},
      {"rename to a taken name", {}, operation("rename_sheet", 0, 0, 0, "DATA"),
       "A worksheet already exists with that name"},
      // Calculated, such a formula is only its own cell's error; moved, it could not follow.
      {"a formula past the formula limits", {{"A1", "=" + std::string(200, '(') + "1" + std::string(200, ')')}},
       operation("insert_rows", 0, 1, 1), "Formula nesting exceeds 128 levels"},
      {"a probe that cannot be rewritten", {},
       operation("insert_rows", 0, 1, 1, "",
                 R"x([{"key":"k","formula":"=SUM({1,2;3})","sheet":0,"row":1,"column":1,"new_row":1,"new_column":1}])x"),
       "A formula uses reference syntax that cannot be safely rewritten. No structure was changed."},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    const nlohmann::json answer = structure_transform(two_sheets(r.sheet1), r.command);
    // Comparing the whole object, not just its error member, proves that no sheets, cells, names
    // or probes come back beside the message.
    EXPECT_EQ(answer, nlohmann::json({{"error", r.message}}));
  }
  // Built by hand because two_sheets always makes two sheets, and the rule under test protects the
  // last one left.
  TestWorkbook one;
  one.sheets = {sheet_of("Sheet1", {{"A1", "=1"}})};
  EXPECT_EQ(error_of(structure_transform(one, operation("delete_sheet", 0, 0, 0))), "Cannot delete only sheet");
  // The command object itself is complete; the text after its closing brace is what makes it
  // invalid. A command must therefore be one JSON value and nothing more.
  EXPECT_EQ(error_of(structure_transform(one, operation("insert_rows", 0, 99'999, 1) + " x")),
            "Invalid structure operation");
}

// A formula naming a sheet the workbook does not have (yet) reads #REF! and follows every edit
// as written: no edit moves cells of a sheet that is not there, a run of sheets keeps the end
// that is not there, and a sheet given the name it holds begins to be read by it.
TEST(StructureTransform, FormulasNamingAbsentSheetsFollowEveryEdit) {
  // HR, Gone and the quoted names are not in the workbook; Data is. With two rows inserted at row
  // 1, the formula in A1 moves to A3 but its N26 stays, since the edit moves no cell of IT
  // Services. In the run Data:HR, renaming Data changes that end only, while deleting Data turns
  // the whole run into #REF!.
  const Case cases[] = {
      {"renaming another sheet",
       {{"A1", "='IT Services'!N26"}, {"B1", "=SUM(Data:HR!N2)"}},
       {},
       operation("rename_sheet", 0, 0, 0, "Summary"),
       {{"Summary!A1", "='IT Services'!N26"}, {"Summary!B1", "=SUM(Data:HR!N2)"}}},
      {"renaming a sheet to the name a formula waits for",
       {{"A1", "='Payroll 2026'!A1+1"}},
       {},
       operation("rename_sheet", 1, 0, 0, "Payroll 2026"),
       {{"Sheet1!A1", "='Payroll 2026'!A1+1"}}},
      {"renaming the sheet at the end of a run that is there",
       {{"B1", "=SUM(Data:HR!N2)"}},
       {},
       operation("rename_sheet", 1, 0, 0, "Finance"),
       {{"Sheet1!B1", "=SUM(Finance:HR!N2)"}}},
      {"deleting the sheet at the end of a run that is there",
       {{"A1", "='IT Services'!N26"}, {"B1", "=SUM(Data:HR!N2)"}},
       {},
       operation("delete_sheet", 1, 0, 0),
       {{"Sheet1!A1", "='IT Services'!N26"}, {"Sheet1!B1", "=SUM(#REF!)"}}},
      {"rows inserted above the formulas",
       {{"A1", "='IT Services'!N26"}, {"B1", "=SUM(Data:HR!N2)"}, {"C1", "=Gone!A1:B2"}},
       {},
       operation("insert_rows", 0, 1, 2),
       {{"Sheet1!A3", "='IT Services'!N26"}, {"Sheet1!B3", "=SUM(Data:HR!N2)"}, {"Sheet1!C3", "=Gone!A1:B2"}}},
      {"the sheet duplicated",
       {{"A1", "=Gone!A1"}},
       {},
       operation("duplicate_sheet", 0, 0, 0),
       {{"Sheet1!A1", "=Gone!A1"}, {"Sheet1 (1)!A1", "=Gone!A1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const nlohmann::json answer = structure_transform(two_sheets(c.sheet1, c.data), c.command);
    // ASSERT leaves the test function at once, so after an unexpected refusal the remaining cases
    // are not run.
    ASSERT_EQ(error_of(answer), "");
    EXPECT_EQ(cells_of(answer), c.expected);
  }
}

// A formula that cannot be read keeps its text through an edit that cannot change what it refers
// to, and stops one that could: rows and columns of its own sheet or of a sheet its text names,
// a sheet its text names renamed or deleted from elsewhere, its own sheet copied while naming
// itself. The refusal names every such cell, the first five and how many more.
TEST(StructureTransform, FormulasThatCannotBeReadStopOnlyEditsThatCouldChangeThem) {
  // The array constant has a row of two values and then a row of one, which is what makes these
  // formulas unreadable. The three differ only in the sheet their text names: none, Data, or the
  // Sheet1 they stand on.
  const std::string unread = "=SUM({1,2;3})";
  const std::string naming = "=Data!A1+{1,2;3}";
  const std::string self = "=Sheet1!A1+{1,2;3}";
  // The formula under test is placed in Sheet1!B2 by the loop below, beside a plain formula in A1,
  // so a refusal has to name B2 and not A1.
  struct Edit {
    const char* what;
    std::string formula;  // in Sheet1!B2
    std::string command;
    // True when the edit must be refused, false when it must succeed and leave the formula's text
    // untouched.
    bool stops;
  };
  // Row and column 40 lie well beyond B2, yet those edits stop: what an unread formula refers to
  // is unknown, so its distance from the edit proves nothing. Deleting its own sheet is allowed
  // even when it names itself, because the formula goes with the sheet. Copying Data is allowed
  // for a formula on Sheet1 that names it, since that formula is not copied and Data keeps its
  // name.
  const Edit edits[] = {
      {"rows of its own sheet", unread, operation("insert_rows", 0, 40, 1), true},
      {"columns of its own sheet", unread, operation("delete_columns", 0, 40, 1), true},
      {"rows of another sheet", unread, operation("insert_rows", 1, 1, 1), false},
      {"rows of a sheet it names", naming, operation("insert_rows", 1, 1, 1), true},
      {"another sheet renamed", unread, operation("rename_sheet", 1, 0, 0, "Other"), false},
      {"its own sheet renamed", unread, operation("rename_sheet", 0, 0, 0, "Other"), false},
      {"a sheet it names renamed", naming, operation("rename_sheet", 1, 0, 0, "Other"), true},
      {"its own sheet renamed while it names it", self, operation("rename_sheet", 0, 0, 0, "Other"), true},
      {"a sheet it names deleted", naming, operation("delete_sheet", 1, 0, 0), true},
      {"its own sheet deleted", self, operation("delete_sheet", 0, 0, 0), false},
      {"another sheet deleted", unread, operation("delete_sheet", 1, 0, 0), false},
      {"its own sheet copied", unread, operation("duplicate_sheet", 0, 0, 0), false},
      {"its own sheet copied while it names it", self, operation("duplicate_sheet", 0, 0, 0), true},
      {"a sheet it names copied", naming, operation("duplicate_sheet", 1, 0, 0), false},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.what);
    const nlohmann::json answer = structure_transform(two_sheets({{"A1", "=1"}, {"B2", e.formula}}), e.command);
    // A refused edit has no cells to compare, so the case ends after its message.
    if (e.stops) {
      EXPECT_EQ(error_of(answer), "Unsupported formula references in Sheet1!B2 prevent a safe structure change. "
                                  "Correct or clear that formula first.");
      continue;
    }
    ASSERT_EQ(error_of(answer), "");
    // Searching by the end of the key finds the formula whatever its sheet is now called, and
    // finds it twice when the sheet was copied. When its own sheet was deleted there is no such
    // key, and the case checks only that the edit was accepted.
    for (const auto& [cell, formula] : cells_of(answer)) {
      if (cell.ends_with("!B2")) {
        EXPECT_EQ(formula, e.formula) << cell;
      }
    }
  }
  // Seven unread cells, C1 to C7, exceed the five that a refusal lists, so the message ends with
  // "and 2 more" and speaks of formulas in the plural.
  std::vector<std::pair<std::string, std::string>> many;
  for (int row = 1; row <= 7; ++row) many.emplace_back("C" + std::to_string(row), unread);
  EXPECT_EQ(error_of(structure_transform(two_sheets({}, many), operation("insert_rows", 1, 9, 1))),
            "Unsupported formula references in Data!C1, Data!C2, Data!C3, Data!C4, Data!C5 and 2 more prevent a safe "
            "structure change. Correct or clear those formulas first.");
  // With three cells left the list is complete, so the last one is joined by "and" and no
  // remainder is given. Column 9 lies to the right of column C, so again the edit stops without
  // moving the formulas themselves.
  many.resize(3);
  EXPECT_EQ(error_of(structure_transform(two_sheets({}, many), operation("insert_columns", 1, 9, 1))),
            "Unsupported formula references in Data!C1, Data!C2 and Data!C3 prevent a safe structure change. Correct "
            "or clear those formulas first.");
}

// An array formula fills a block of cells as one unit, so an edit may move the block or remove it
// entirely but must not split it.
TEST(StructureTransform, LegacyArraysBlockEditsThatWouldCutThem) {
  TestWorkbook workbook;
  workbook.sheets = {sheet_of("Sheet1", {})};
  // The array starts at row 3, column 1 and is 2 columns wide and 4 rows high, matching the four
  // rows of two values in its text. It covers A3:B6, and the row numbers in the cases below are
  // chosen around rows 3 to 6.
  workbook.sheets[0].cells.push_back(TestCell{3, 1, format::kLegacyArrayFormula, "={1,2;3,4;5,6;7,8}", 2, 4});
  const std::string insert_break = "Cannot insert rows because that would break an array formula";
  const std::string delete_break = "Cannot delete rows because that would break an array formula";
  // An insert at row 3 pushes the whole block down and one at row 7 falls below it, so both pass;
  // rows 4 and 6 would open a gap inside. Deleting 4 rows from row 3 removes exactly rows 3 to 6.
  // Deleting rows 2 and 3 would take only the first row of the block, and rows 6 and 7 only its
  // last.
  const std::pair<std::string, std::string> cases[] = {
      {operation("insert_rows", 0, 4, 1), insert_break}, {operation("insert_rows", 0, 6, 1), insert_break},
      {operation("insert_rows", 0, 3, 1), ""},           {operation("insert_rows", 0, 7, 1), ""},
      {operation("delete_rows", 0, 3, 4), ""},           {operation("delete_rows", 0, 2, 2), delete_break},
      {operation("delete_rows", 0, 6, 2), delete_break},
  };
  // An empty message stands for an accepted edit, because error_of returns an empty string when
  // the answer holds no error.
  for (const auto& [command, message] : cases) {
    SCOPED_TRACE(command);
    EXPECT_EQ(error_of(structure_transform(workbook, command)), message);
  }
  // Two rows inserted above move the start from A3 to A5. The answer lists the array once, at its
  // first cell, and its constant is unchanged.
  const nlohmann::json moved = structure_transform(workbook, operation("insert_rows", 0, 1, 2));
  EXPECT_EQ(cells_of(moved), (std::map<std::string, std::string>{{"Sheet1!A5", "={1,2;3,4;5,6;7,8}"}}));
}

// Probes are formulas that are not in the workbook's cells but must follow the edit as if they
// were. Each gives its position before the edit and its position after it, and the answer returns
// them by key in the order sent.
TEST(StructureTransform, ProbesAreRewrittenAgainstTheWorkbookBeforeTheEdit) {
  // With 3 rows inserted at row 2, A5 becomes A8 and B2 becomes B5, and the second probe's own row
  // 3 becomes 6. That probe is sent without a leading equals sign and comes back with one.
  const std::string probe =
      R"([{"key":"k","formula":"=Sheet1!A5","sheet":0,"row":1,"column":1,"new_row":1,"new_column":1},)"
      R"({"key":"rel","formula":"B2+1","sheet":0,"row":3,"column":3,"new_row":6,"new_column":3}])";
  nlohmann::json answer = structure_transform(two_sheets({}), operation("insert_rows", 0, 2, 3, "", probe));
  ASSERT_EQ(error_of(answer), "");
  EXPECT_EQ(answer["probes"], nlohmann::json::parse(R"([{"key":"k","formula":"=Sheet1!A8"},
                                                        {"key":"rel","formula":"=B5+1"}])"));
  // The same probes go through a rename. Only the first names Sheet1, so it alone is compared.
  answer = structure_transform(two_sheets({}), operation("rename_sheet", 0, 0, 0, "Input", probe));
  EXPECT_EQ(answer["probes"][0], nlohmann::json::parse(R"({"key":"k","formula":"=Input!A5"})"));

  // Builds 20,001 probes, one more than a command may carry. The keys p0, p1 and so on have to
  // differ, because a repeated key is refused with another message and would hide the limit.
  std::string many = "[";
  for (int i = 0; i < 20'001; ++i)
    many += std::string(i ? "," : "") + R"({"key":"p)" + std::to_string(i) +
            R"(","formula":"=A1","sheet":0,"row":1,"column":1,"new_row":1,"new_column":1})";
  many += "]";
  EXPECT_EQ(error_of(structure_transform(two_sheets({}), operation("insert_rows", 0, 1, 1, "", many))),
            "Too many related references to rewrite safely.");
  // The last comma followed by a brace begins the final probe. Cutting from there also removes the
  // closing bracket, which is put back next, and leaves 20,000 probes, the largest number
  // accepted.
  many.erase(many.rfind(",{"), std::string::npos);
  many += "]";
  answer = structure_transform(two_sheets({}), operation("insert_rows", 0, 1, 1, "", many));
  EXPECT_EQ(answer["probes"].size(), 20'000u);
}

// Answers are matched to probes by key alone, so two probes sharing a key, or one with an empty
// key, could not be told apart by the caller.
TEST(StructureTransform, RepeatedOrEmptyProbeKeysRefuseTheCommand) {
  const std::string probe = R"({"key":"k","formula":"=A1","sheet":0,"row":1,"column":1,"new_row":1,"new_column":1})";
  EXPECT_EQ(error_of(structure_transform(two_sheets({}), operation("insert_rows", 0, 1, 1, "", "[" + probe + "," + probe + "]"))),
            "Invalid structure operation");
  std::string empty = probe;
  // Searching with both quotes finds the value and not the member name, which also begins with the
  // letter k. The three characters are replaced by a pair of quotes, leaving an empty key.
  empty.replace(empty.find("\"k\""), 3, "\"\"");
  EXPECT_EQ(error_of(structure_transform(two_sheets({}), operation("insert_rows", 0, 1, 1, "", "[" + empty + "]"))),
            "Invalid structure operation");
}

TEST(StructureTransform, TableReferencesKeepTheirTextAndFollowTheirTable) {
  // Sales on Sheet1!A1:B4 (header row, columns Item and Amount); formulas on both sheets.
  auto workbook = [] {
    // The workbook is built anew on each call. The formulas cover a single row of a column, a
    // whole column and a column with its header, from inside the table's sheet and from Data.
    TestWorkbook book = two_sheets({{"A1", "Item"}, {"B1", "Amount"}, {"C2", "=Sales[@Amount]*2"},
                                    {"D1", "=SUM(Sales[Amount])"}, {"E1", "=ROWS(Sales[[#All],[Item]])"}},
                                   {{"A1", "=SUM(Sales[Amount])"}});
    // The two header cells hold plain text, so they are marked as such and do not appear among the
    // expected formulas. The indexes rely on the header cells coming first in the list above.
    book.sheets[0].cells[0].kind = format::kText;
    book.sheets[0].cells[1].kind = format::kText;
    // A1:B4 is one header row and three data rows, with no totals row. The column names must match
    // the header cells, because the formulas find their column by name.
    book.tables = R"([{"name":"Sales","sheet":"Sheet1","reference":"A1:B4","headers":1,"totals":0,)"
                  R"("columns":["Item","Amount"],"filtered":false}])";
    return book;
  };
  // The two empty members are unused here, as the cells come from the lambda. Table references
  // carry no addresses, so moving, growing or renaming around the table leaves their text alone.
  // Deleting column B removes Amount, so references to it become #REF! while the one to Item
  // stays. Deleting both columns removes the table, and the Item reference fails too.
  const Case cases[] = {
      {"a row inserted inside the table", {}, {}, operation("insert_rows", 0, 3, 1),
       {{"Sheet1!C2", "=Sales[@Amount]*2"}, {"Sheet1!D1", "=SUM(Sales[Amount])"},
        {"Sheet1!E1", "=ROWS(Sales[[#All],[Item]])"}, {"Data!A1", "=SUM(Sales[Amount])"}}},
      {"rows above the table", {}, {}, operation("insert_rows", 0, 1, 2),
       {{"Sheet1!C4", "=Sales[@Amount]*2"}, {"Sheet1!D3", "=SUM(Sales[Amount])"},
        {"Sheet1!E3", "=ROWS(Sales[[#All],[Item]])"}, {"Data!A1", "=SUM(Sales[Amount])"}}},
      {"the column a formula names is deleted", {}, {}, operation("delete_columns", 0, 2, 1),
       {{"Sheet1!B2", "=#REF!*2"}, {"Sheet1!C1", "=SUM(#REF!)"}, {"Sheet1!D1", "=ROWS(Sales[[#All],[Item]])"},
        {"Data!A1", "=SUM(#REF!)"}}},
      {"the whole table is deleted", {}, {}, operation("delete_columns", 0, 1, 2),
       {{"Sheet1!A2", "=#REF!*2"}, {"Sheet1!B1", "=SUM(#REF!)"}, {"Sheet1!C1", "=ROWS(#REF!)"},
        {"Data!A1", "=SUM(#REF!)"}}},
      {"the table's sheet is renamed", {}, {}, operation("rename_sheet", 0, 0, 0, "Input"),
       {{"Input!C2", "=Sales[@Amount]*2"}, {"Input!D1", "=SUM(Sales[Amount])"},
        {"Input!E1", "=ROWS(Sales[[#All],[Item]])"}, {"Data!A1", "=SUM(Sales[Amount])"}}},
      {"the table's sheet is deleted", {}, {}, operation("delete_sheet", 0, 0, 0), {{"Data!A1", "=SUM(#REF!)"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const nlohmann::json answer = structure_transform(workbook(), c.command);
    ASSERT_EQ(error_of(answer), "");
    EXPECT_EQ(cells_of(answer), c.expected);
  }
  // Both probes stand on Data, which the deletion on Sheet1 does not shift, so any change in them
  // comes from the table alone. Amount is lost with column B and Item survives in column A.
  const std::string probes =
      R"x([{"key":"sum","formula":"=SUM(Sales[Amount])","sheet":1,"row":1,"column":1,"new_row":1,"new_column":1},)x"
      R"x({"key":"item","formula":"=COUNTA(Sales[Item])","sheet":1,"row":1,"column":1,"new_row":1,"new_column":1}])x";
  const nlohmann::json answer = structure_transform(workbook(), operation("delete_columns", 0, 2, 1, "", probes));
  EXPECT_EQ(answer["probes"], nlohmann::json::parse(R"x([{"key":"sum","formula":"=SUM(#REF!)"},
                                                         {"key":"item","formula":"=COUNTA(Sales[Item])"}])x"));
}

TEST(StructureTransform, ExternalReferencesAreStillRefused) {
  // Brackets inside texts and quoted sheet names are no references.
  const nlohmann::json answer = structure_transform(
      two_sheets({{"A1", "=\"[x]\"&'Data'!A1"}}), operation("insert_rows", 1, 1, 1));
  // The bracketed text is kept exactly, and the reference moves from A1 to A2. Its quotes
  // disappear because references are written out again, and the name Data needs none.
  EXPECT_EQ(cells_of(answer), (std::map<std::string, std::string>{{"Sheet1!A1", "=\"[x]\"&Data!A2"}}));
  // A probe has no cell to name, so its refusal uses a general sentence instead of an address.
  EXPECT_EQ(error_of(structure_transform(
                two_sheets({}), operation("insert_rows", 0, 1, 1, "",
                                          R"([{"key":"k","formula":"=[1]Sheet1!A1","sheet":0,"row":1,"column":1,"new_row":1,"new_column":1}])"))),
            "A formula uses reference syntax that cannot be safely rewritten. No structure was changed.");
  // The refusal names the cell whose formula it cannot rewrite.
  EXPECT_EQ(error_of(structure_transform(two_sheets({{"B3", "=1"}, {"C4", "=[1]Sheet1!A1"}}), operation("insert_rows", 0, 1, 1))),
            "Unsupported formula references in Sheet1!C4 prevent a safe structure change. Correct or clear that formula "
            "first.");
  // The formula is on Data and the rows are inserted on Sheet1. It still stops the edit, because
  // its text names Sheet1.
  EXPECT_EQ(error_of(structure_transform(two_sheets({}, {{"D2", "=[1]Sheet1!A1"}}), operation("insert_rows", 0, 1, 1))),
            "Unsupported formula references in Data!D2 prevent a safe structure change. Correct or clear that formula "
            "first.");
}

TEST(StructureTransform, DefinedNamesFollowTheEdit) {
  TestWorkbook workbook = two_sheets({{"A1", "=Rate*2"}}, {{"A1", "=Local"}});
  const std::uint32_t book = format::kWorkbookScope;
  // The members are name, definition, scope, hidden flag and comment. Local has scope 1, the
  // number of the Data sheet; the others belong to the whole workbook, which the answer writes as
  // null.
  workbook.names = {{"Rate", "=Sheet1!$B$5", book, 0, ""},
                    {"Local", "=Data!$A$2", 1, 0, "note"},
                    {"Hidden", "=Sheet1!$A$1*2", book, 1, ""},
                    {"Span", "=Sheet1!$A$1:$A$10", book, 0, ""}};
  // Three rows inserted at row 2 turn $B$5 into $B$8. $A$1 lies above them and stays, so
  // $A$1:$A$10 grows to $A$1:$A$13. Local points at Data and is untouched. Absolute references
  // move too, since the dollar signs matter only when a formula is copied.
  nlohmann::json answer = structure_transform(workbook, operation("insert_rows", 0, 2, 3));
  ASSERT_EQ(error_of(answer), "");
  EXPECT_EQ(answer["names"], nlohmann::json::parse(R"([
      {"name":"Rate","formula":"=Sheet1!$B$8","scope":null,"hidden":false,"comment":""},
      {"name":"Local","formula":"=Data!$A$2","scope":1,"hidden":false,"comment":"note"},
      {"name":"Hidden","formula":"=Sheet1!$A$1*2","scope":null,"hidden":true,"comment":""},
      {"name":"Span","formula":"=Sheet1!$A$1:$A$13","scope":null,"hidden":false,"comment":""}])"));

  // The earlier insert did not change the workbook variable, so this deletion starts from the
  // original four names.
  answer = structure_transform(workbook, operation("delete_sheet", 1, 0, 0));
  ASSERT_EQ(error_of(answer), "");
  EXPECT_EQ(answer["sheets"], nlohmann::json::parse(R"(["Sheet1"])"));
  EXPECT_EQ(answer["names"].size(), 3u);  // the name scoped to the deleted sheet goes with it

  // A definition naming a sheet the workbook does not have names no cell an edit moves; a sheet
  // given that name begins to be read by it.
  workbook.names.push_back({"Later", "='Budget 2027'!$A$1", book, 0, ""});
  // Sheet names match without regard to case, so the definition written with a capital B is taken
  // to mean the renamed sheet and is rewritten in that sheet's spelling.
  answer = structure_transform(workbook, operation("rename_sheet", 1, 0, 0, "budget 2027"));
  ASSERT_EQ(error_of(answer), "");
  EXPECT_EQ(answer["names"].back()["formula"], "='budget 2027'!$A$1");
  // A name that cannot be read stops this edit as an unread cell would, but with a message of its
  // own that does not say which name it was.
  workbook.names.push_back({"Broken", "=SUM({1,2;3})", book, 0, ""});
  EXPECT_EQ(error_of(structure_transform(workbook, operation("insert_rows", 0, 2, 3))),
            "Some defined names cannot be safely rewritten; no structure was changed.");
}

TEST(StructureTransform, DuplicatingASheetNamesTheCopyAndCopiesItsNames) {
  TestWorkbook workbook;
  workbook.sheets = {sheet_of("Data", {{"A1", "=B1*Rate"}}), sheet_of("Other", {})};
  workbook.names = {{"Rate", "=Data!$B$1", format::kWorkbookScope, 0, ""},
                    {"Elsewhere", "=Other!A1", format::kWorkbookScope, 0, ""}};
  // The copy is placed directly after its source, which moves Other from sheet 1 to sheet 2. Rate
  // points at the copied sheet, so the copy receives its own Rate with scope 1 pointing at its own
  // $B$1, and its formula can keep its text. Elsewhere points at another sheet and is not copied,
  // giving three names in all.
  const nlohmann::json answer = structure_transform(workbook, operation("duplicate_sheet", 0, 0, 0));
  ASSERT_EQ(error_of(answer), "");
  EXPECT_EQ(answer["sheets"], nlohmann::json::parse(R"j(["Data","Data (1)","Other"])j"));
  EXPECT_EQ(cells_of(answer),
            (std::map<std::string, std::string>{{"Data!A1", "=B1*Rate"}, {"Data (1)!A1", "=B1*Rate"}}));
  ASSERT_EQ(answer["names"].size(), 3u);
  EXPECT_EQ(answer["names"][2], nlohmann::json::parse(
                                    R"j({"name":"Rate","formula":"='Data (1)'!$B$1","scope":1,"hidden":false,"comment":""})j"));

  // A sheet name holds at most 31 characters. The suffix takes 4, so the 30 letters are cut to 27.
  // The name ending in (1) is already taken, though in capitals, so the number goes up to 2.
  TestWorkbook long_name;
  long_name.sheets = {sheet_of(std::string(30, 'x'), {}), sheet_of("XXXXXXXXXXXXXXXXXXXXXXXXXXX (1)", {})};
  const nlohmann::json copied = structure_transform(long_name, operation("duplicate_sheet", 0, 0, 0));
  EXPECT_EQ(copied["sheets"][1], std::string(27, 'x') + " (2)");
}

// The formula cells of an answer as a workbook again, to take the next edit.
TestWorkbook workbook_of_answer(const std::map<std::string, std::string>& cells) {
  // Any sheet not called Sheet1 is put into Data, so this works only for answers whose sheets were
  // not renamed or copied. Cells alone are carried over; defined names and tables would be lost.
  std::vector<std::pair<std::string, std::string>> first, data;
  for (const auto& [key, input] : cells) {
    const std::size_t bang = key.find('!');
    (key.substr(0, bang) == "Sheet1" ? first : data).emplace_back(key.substr(bang + 1), input);
  }
  return two_sheets(std::move(first), std::move(data));
}

// Column edits sent as one command with later steps end as the same edits sent one command
// each: the service moves the cells once and rewrites each formula once for all of them.
TEST(StructureTransform, ColumnEditsInOneCommandEndAsOneCommandEach) {
  // The formulas mix single, absolute, range, whole-column, union and sheet-run references, some
  // from Data. XFD is the last column, 16384, so inserting 2 columns at 16,380 pushes it off. The
  // cells themselves reach only column N, so no insert is refused for shifting one off the sheet.
  const TestWorkbook start = two_sheets(
      {{"A1", "=D1+$E$1"}, {"B2", "=SUM(C1:H1)"}, {"H3", "=SUM(A:B)+SUM(2:2)"}, {"J4", "=SUM($B$1:$J$1)+I4"},
       {"K1", "=Data!C1+XFD1+SUM(XFB1:XFD1)"}, {"M5", "=SUM((C1,E1:F1))"}, {"N6", "=SUM(Sheet1:Data!D1)"}},
      {{"A1", "=Sheet1!D1+SUM(Sheet1!B1:F1)"}, {"F2", "=Sheet1!F2+F1"}});
  struct Step {
    const char* action;
    std::int64_t at, count;
  };
  // Each step's position counts in the sheet as the steps before it left it. In the first batch,
  // Sheet1!B1:F1 seen from Data becomes D1:H1, then C1:G1, then C1:D1 once columns 4 to 6 are
  // gone, and the last insert at 6 leaves it alone.
  const std::vector<std::vector<Step>> batches = {
      {{"insert_columns", 2, 2}, {"delete_columns", 1, 1}, {"delete_columns", 4, 3}, {"insert_columns", 6, 1}},
      {{"delete_columns", 3, 2}, {"delete_columns", 3, 2}, {"insert_columns", 3, 4}},
      {{"insert_columns", 16'380, 2}, {"delete_columns", 16'379, 3}, {"insert_columns", 1, 1}},
  };
  for (const std::vector<Step>& steps : batches) {
    SCOPED_TRACE(steps.front().action + std::to_string(steps.front().at));
    // This copy takes the steps one at a time, each answer becoming the workbook for the next
    // command, and its final answer is the standard for the batch.
    TestWorkbook single = start;
    nlohmann::json answer;
    for (const Step& step : steps) {
      answer = structure_transform(single, operation(step.action, 0, step.at, step.count));
      ASSERT_EQ(error_of(answer), "");
      single = workbook_of_answer(cells_of(answer));
    }
    std::string command = operation(steps.front().action, 0, steps.front().at, steps.front().count);
    // Removing the closing brace reopens the object so that the later steps can be added as its
    // last member; the bracket and brace are restored after the loop.
    command.pop_back();
    command += R"(,"then":[)";
    // Starts at 1 because the first step is the command itself. Later steps carry no sheet number,
    // so they apply to the first step's sheet.
    for (std::size_t k = 1; k < steps.size(); ++k)
      command += std::string(k > 1 ? "," : "") + R"({"action":")" + steps[k].action + R"(","at":)" +
                 std::to_string(steps[k].at) + R"(,"count":)" + std::to_string(steps[k].count) + "}";
    command += "]}";
    const nlohmann::json batched = structure_transform(start, command);
    ASSERT_EQ(error_of(batched), "");
    // Here answer still holds the result of the last single command, so each batch needs at least
    // one step.
    EXPECT_EQ(cells_of(batched), cells_of(answer));
  }
}

}  // namespace
}  // namespace tarnell::service::testing
