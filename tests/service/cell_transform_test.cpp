// The cell transform: blocks of cells inserted, deleted or moved; every formula reported at its
// new place and rewritten, or the whole edit refused.
#include <gtest/gtest.h>

#include <string>

#include "support/command_calls.h"

namespace tarnell::service::testing {
namespace {

// One block edit at a time is sent to cell_transform, and the formulas, probes or error in its
// answer are checked. geometry writes the JSON command from a zero-based sheet, a one-based
// top-left cell, and height before width, so 5, 2, 2, 3 is the block B5:D6. The target and probes
// are pasted in as raw JSON, and target must be bare members without braces. Edits that are not
// moves still send the default target A1. Expected formulas are keyed by sheet and new cell, such
// as Sheet1!C10.
std::string geometry(const std::string& action, std::uint32_t sheet, int row, int column, int height, int width,
                     const std::string& target = R"("target_row":1,"target_column":1)",
                     const std::string& probes = "[]") {
  return R"({"action":")" + action + R"(","sheet":)" + std::to_string(sheet) + R"(,"row":)" + std::to_string(row) +
         R"(,"column":)" + std::to_string(column) + R"(,"height":)" + std::to_string(height) + R"(,"width":)" +
         std::to_string(width) + "," + target + R"(,"probes":)" + probes + "}";
}

// Sheet2 exists even when it is given no cells, so a move can aim at sheet index 1.
TestWorkbook sheets(std::vector<std::pair<std::string, std::string>> first,
                    std::vector<std::pair<std::string, std::string>> second = {}) {
  TestWorkbook workbook;
  workbook.sheets = {sheet_of("Sheet1", std::move(first)), sheet_of("Sheet2", std::move(second))};
  return workbook;
}

TEST(CellTransform, ReportsEveryFormulaAtItsNewPlace) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> sheet1;
    std::string command;
    // Holds every formula left after the edit, since the maps are compared whole: a formula that
    // was deleted or overwritten must be absent, and one that did not move must still be listed.
    std::map<std::string, std::string> expected;
  };
  // Only cells in the block's own columns (or rows, for sideways edits) shift. With two rows
  // inserted at B5:D6, C7 becomes C9 but A7 stays, and SUM(A5:D10) keeps its corners because
  // column A does not shift. A move takes along references that lie wholly inside the block:
  // moving A1:B2 to Sheet2!D4 turns A1:B2 into Sheet2!D4:E5 but leaves A1:B3. In the moved
  // formula, A9 stays behind and gains the prefix Sheet1!, while B1 travels along and becomes
  // plain E4.
  const Case cases[] = {
      {"insert a 2 by 3 block at B5",
       {{"F1", "=C7"}, {"F2", "=A7"}, {"F3", "=SUM(B5:D10)"}, {"F4", "=SUM(A5:D10)"}, {"C8", "=C7"}, {"A8", "=A7"}},
       geometry("insert_down", 0, 5, 2, 2, 3),
       {{"Sheet1!F1", "=C9"}, {"Sheet1!F2", "=A7"}, {"Sheet1!F3", "=SUM(B7:D12)"}, {"Sheet1!F4", "=SUM(A5:D10)"},
        {"Sheet1!C10", "=C9"}, {"Sheet1!A8", "=A7"}}},
      {"delete B5:D6 shifting up",
       {{"F1", "=C5"}, {"F2", "=SUM(B1:D10)"}, {"F3", "=SUM(B5:D6)"}, {"C5", "=1"}, {"C9", "=C10+A9"}},
       geometry("delete_up", 0, 5, 2, 2, 3),
       {{"Sheet1!F1", "=#REF!"}, {"Sheet1!F2", "=SUM(B1:D8)"}, {"Sheet1!F3", "=SUM(#REF!)"},
        {"Sheet1!C7", "=C8+A9"}}},
      {"delete A2:B3: a formula in the block goes, one below moves up",
       {{"A3", "=1"}, {"A5", "=2"}},
       geometry("delete_up", 0, 2, 1, 2, 2),
       {{"Sheet1!A3", "=2"}}},
      {"insert right and delete left",
       {{"A1", "=C2+B3"}, {"C2", "=B2"}},
       geometry("insert_right", 0, 2, 2, 1, 2),
       {{"Sheet1!A1", "=E2+B3"}, {"Sheet1!E2", "=D2"}}},
      {"move onto existing formulas",
       {{"A1", "=10"}, {"A2", "=A1*2"}, {"C2", "=99"}, {"C3", "=A1+C1"}},
       geometry("move_cells", 0, 1, 1, 2, 1, R"("target_row":1,"target_column":3)"),
       {{"Sheet1!C1", "=10"}, {"Sheet1!C2", "=C1*2"}, {"Sheet1!C3", "=C1+C1"}}},
      {"move to another sheet",
       {{"C1", "=A1"}, {"C2", "=SUM(A1:B2)"}, {"C3", "=SUM(A1:B3)"}, {"A1", "=A9+B1"}},
       geometry("move_cells", 0, 1, 1, 2, 2, R"("target_sheet":1,"target_row":4,"target_column":4)"),
       {{"Sheet1!C1", "=Sheet2!D4"}, {"Sheet1!C2", "=SUM(Sheet2!D4:E5)"}, {"Sheet1!C3", "=SUM(A1:B3)"},
        {"Sheet2!D4", "=Sheet1!A9+E4"}}},
      {"each area of a union moves by itself, one the block only partly covers keeps its corners; a run of sheets "
       "follows only its formula's move",
       {{"F2", "=SUM((C7,A7:B8))"}, {"C8", "=SUM(Sheet1:Sheet2!C7)"}},
       geometry("insert_down", 0, 5, 2, 2, 3),
       {{"Sheet1!F2", "=SUM((C9,A7:B8))"}, {"Sheet1!C10", "=SUM(Sheet1:Sheet2!C7)"}}},
      {"both references of an intersection follow the cells, each by itself",
       {{"F2", "=SUM(B5:D6 C7:C9)"}, {"F3", "=C7 A1:Z9"}, {"C8", "=-A1:C9 C1:C9%"}},
       geometry("insert_down", 0, 5, 2, 2, 3),
       {{"Sheet1!F2", "=SUM(B7:D8 C9:C11)"}, {"Sheet1!F3", "=C9 A1:Z9"}, {"Sheet1!C10", "=-A1:C9 C1:C11%"}}},
      {"an intersection moved with its cells",
       {{"A1", "=A2:B3 B2:B9"}},
       geometry("move_cells", 0, 1, 1, 3, 2, R"("target_row":4,"target_column":3)"),
       {{"Sheet1!C4", "=C5:D6 B2:B9"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const nlohmann::json answer = cell_transform(sheets(c.sheet1), c.command);
    EXPECT_EQ(error_of(answer), "");
    EXPECT_EQ(cells_of(answer), c.expected);
  }
}

TEST(CellTransform, RefusesTheWholeEdit) {
  struct Refusal {
    const char* what;
    std::vector<std::pair<std::string, std::string>> sheet1;
    std::string command;
    const char* message;
  };
  // The size limit counts cells: 100 by 1,001 is 100,100. The last row is 100,000, so a block two
  // rows high starting there does not fit, whether as source or as target. Deleting B5:D6 under
  // SUM(A1:C5) would leave column A ending at row 5 but B and C at row 4, which no single
  // rectangle can describe. Z900 holds an array with uneven rows; it blocks the edit although the
  // insert at A1 never touches column Z.
  const Refusal refusals[] = {
      {"100 by 1,001 cells", {}, geometry("insert_down", 0, 1, 1, 100, 1001), "Choose a valid range of up to 100,000 cells"},
      {"block past the last row", {}, geometry("delete_up", 0, 100'000, 1, 2, 1),
       "Choose a valid range of up to 100,000 cells"},
      {"move target past the last row", {}, geometry("move_cells", 0, 1, 1, 2, 1, R"("target_row":100000,"target_column":1)"),
       "Choose a valid range of up to 100,000 cells"},
      {"unknown target sheet", {}, geometry("move_cells", 0, 1, 1, 1, 1, R"("target_sheet":5,"target_row":1,"target_column":1)"),
       "Choose a valid range of up to 100,000 cells"},
      {"unknown action", {}, geometry("shift_down", 0, 1, 1, 1, 1), "Unknown cell operation"},
      {"a deleted corner of a partly shifted range", {{"H1", "=SUM(A1:C5)"}}, geometry("delete_up", 0, 5, 2, 2, 3),
       "A deleted corner of a partially shifted formula range cannot yet be rewritten safely"},
      {"a formula that cannot be read on the edited sheet", {{"Z900", "=SUM({1,2;3})"}},
       geometry("insert_down", 0, 1, 1, 1, 1),
       "Unsupported formula references in Sheet1!Z900 prevent moving these cells safely. Correct or clear that "
       "formula first."},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    // Comparing the full answer shows that a refused edit reports no rewritten formulas at all.
    EXPECT_EQ(cell_transform(sheets(r.sheet1), r.command), nlohmann::json({{"error", r.message}}));
  }
  // The other side of the limit: 100 by 1,000 is exactly 100,000 cells and is accepted.
  EXPECT_EQ(error_of(cell_transform(sheets({}), geometry("insert_down", 0, 1, 1, 100, 1000))), "");
}

// A formula naming a sheet the workbook does not have, or one that cannot be read on a sheet the
// edit does not reach, keeps its text; a moved one keeps reading the cells it read.
TEST(CellTransform, FormulasNamingAbsentSheetsOrUnreadElsewhereKeepTheirText) {
  // The insert at B1 pushes B2 down to B3, yet Gone!A1:B2 keeps its rows, because the cells it
  // names are not on the edited sheet.
  const nlohmann::json far = cell_transform(sheets({{"Z900", "=Gone!A1"}, {"B2", "=Gone!A1:B2"}}),
                                            geometry("insert_down", 0, 1, 2, 1, 1));
  ASSERT_EQ(error_of(far), "");
  EXPECT_EQ(cells_of(far), (std::map<std::string, std::string>{{"Sheet1!Z900", "=Gone!A1"}, {"Sheet1!B3", "=Gone!A1:B2"}}));
  // A move is not a copy: the formula goes three rows down and three columns right, but N26 is not
  // shifted with it.
  const nlohmann::json moved = cell_transform(sheets({{"A1", "='IT Services'!N26"}}),
                                              geometry("move_cells", 0, 1, 1, 1, 1, R"("target_row":4,"target_column":4)"));
  ASSERT_EQ(error_of(moved), "");
  EXPECT_EQ(cells_of(moved), (std::map<std::string, std::string>{{"Sheet1!D4", "='IT Services'!N26"}}));
  // Both formulas on Sheet2 hold the uneven array, but C4 also names Sheet1, the sheet being
  // edited. The edit might have to rewrite it, so C4 is the one reported and the edit is refused.
  const nlohmann::json elsewhere =
      cell_transform(sheets({{"A1", "=1"}}, {{"C3", "=SUM({1,2;3})"}, {"C4", "=Sheet1!A1+{1,2;3}"}}),
                     geometry("insert_down", 0, 1, 1, 1, 1));
  EXPECT_EQ(error_of(elsewhere), "Unsupported formula references in Sheet2!C4 prevent moving these cells safely. "
                                 "Correct or clear that formula first.");
  // With C4 gone, the remaining unreadable formula has no tie to Sheet1, so the edit goes through
  // and its text comes back unchanged.
  const nlohmann::json untouched =
      cell_transform(sheets({{"A1", "=1"}}, {{"C3", "=SUM({1,2;3})"}}), geometry("insert_down", 0, 1, 1, 1, 1));
  ASSERT_EQ(error_of(untouched), "");
  EXPECT_EQ(cells_of(untouched).at("Sheet2!C3"), "=SUM({1,2;3})");
}

TEST(CellTransform, ArraysAndSpillsAreMovedWholeOrNotAtAll) {
  // E1 spills three rows down, over E1:E3. Together with the array in A2:A3 this gives the cases
  // below one array of each kind.
  TestWorkbook workbook = sheets({{"E1", "={1;2;3}"}});
  workbook.sheets[0].cells.push_back(TestCell{2, 1, format::kLegacyArrayFormula, "={1;2}", 1, 2});  // A2:A3
  const std::string array_message = "Cannot write in a cell that is part of an array formula";
  const std::string shift_message = "Cannot shift cells because that would break an array formula";
  // An array may move, shift or be deleted as a whole, but not be split or partly overwritten.
  // Moving C1:C2 to A3 would write over the lower half of A2:A3, and moving C1 to E2 would land
  // inside the spill. An insert at A3 would part A2 from A3, while one at A1 pushes both down.
  // Deleting D1:D2 leftwards would pull E1 and E2 over but leave E3 behind. Writing into an array
  // and shifting one apart have separate messages.
  const std::pair<std::string, std::string> cases[] = {
      {geometry("move_cells", 0, 1, 3, 2, 1, R"("target_row":3,"target_column":1)"), array_message},
      {geometry("move_cells", 0, 1, 3, 1, 1, R"("target_row":2,"target_column":5)"), array_message},
      {geometry("move_cells", 0, 2, 1, 2, 1, R"("target_row":5,"target_column":2)"), ""},
      {geometry("move_cells", 0, 1, 5, 3, 1, R"("target_row":10,"target_column":6)"), ""},
      {geometry("insert_down", 0, 3, 1, 1, 1), shift_message},
      {geometry("insert_down", 0, 1, 1, 1, 1), ""},
      {geometry("delete_up", 0, 2, 1, 2, 1), ""},
      {geometry("delete_left", 0, 1, 4, 2, 1), shift_message},
  };
  for (const auto& [command, message] : cases) {
    SCOPED_TRACE(command);
    EXPECT_EQ(error_of(cell_transform(workbook, command)), message);
  }
}

TEST(CellTransform, ProbesFollowTheirCells) {
  // A probe is a formula sent with the command rather than stored in the workbook, which is empty
  // here. It gives its old and new place, because the rewriting depends on both.
  const std::string probes =
      R"([{"key":"same","formula":"=A1","sheet":0,"row":3,"column":3,"new_row":3,"new_column":3},)"
      R"({"key":"moved","formula":"=B1","sheet":0,"row":1,"column":3,"new_row":4,"new_column":4,"new_sheet":1}])";
  const nlohmann::json answer =
      cell_transform(sheets({}), geometry("move_cells", 0, 1, 1, 1, 1, R"("target_row":2,"target_column":2)", probes));
  ASSERT_EQ(error_of(answer), "");
  // The first probe stays in C3, but A1 has moved to B2, so its reference follows. The second goes
  // to Sheet2 while B1 stays on Sheet1, so its reference needs the sheet name to keep reading the
  // same cell.
  EXPECT_EQ(answer["probes"], nlohmann::json::parse(R"([{"key":"same","formula":"=B2"},
                                                        {"key":"moved","formula":"=Sheet1!B1"}])"));
}

TEST(CellTransform, TableReferencesStayWhereTheirCellsStayAndRefuseOtherwise) {
  // Sales on Sheet1!A1:B4; the engine does not move tables for a cell edit, so an edit that
  // would move the cells a table reference reads is refused rather than guessed.
  TestWorkbook workbook = sheets({{"A1", "Item"}, {"B1", "Amount"}, {"C2", "=Sales[@Amount]*2"},
                                  {"D1", "=SUM(Sales[Amount])"}},
                                 {{"A1", "=SUM(Sales[Amount])"}});
  // Indexes 0 and 1 are the headings A1 and B1, so those two must stay first in the list above.
  workbook.sheets[0].cells[0].kind = format::kText;
  workbook.sheets[0].cells[1].kind = format::kText;
  // With one heading row and no totals row, the data rows are 2 to 4 and Sales[Amount] reads
  // B2:B4.
  workbook.tables = R"([{"name":"Sales","sheet":"Sheet1","reference":"A1:B4","headers":1,"totals":0,)"
                    R"("columns":["Item","Amount"],"filtered":false}])";
  const std::string refused = "Unsupported reference syntax prevents moving these cells safely";
  // Inserting at F1:F2 shifts column F alone, clear of the table. Moving D1 to Sheet2!B1 keeps its
  // text too, since a table name means the same on every sheet and needs no prefix.
  const std::pair<std::string, std::map<std::string, std::string>> kept[] = {
      {geometry("insert_down", 0, 1, 6, 2, 1),
       {{"Sheet1!C2", "=Sales[@Amount]*2"}, {"Sheet1!D1", "=SUM(Sales[Amount])"}, {"Sheet2!A1", "=SUM(Sales[Amount])"}}},
      {geometry("move_cells", 0, 1, 4, 1, 1, R"("target_row":1,"target_column":2,"target_sheet":1)"),
       {{"Sheet1!C2", "=Sales[@Amount]*2"}, {"Sheet2!A1", "=SUM(Sales[Amount])"}, {"Sheet2!B1", "=SUM(Sales[Amount])"}}},
  };
  for (const auto& [command, expected] : kept) {
    SCOPED_TRACE(command);
    const nlohmann::json answer = cell_transform(workbook, command);
    ASSERT_EQ(error_of(answer), "");
    EXPECT_EQ(cells_of(answer), expected);
  }
  // The insert at B3 would push part of the Amount column down, and the delete would take table
  // row A2:B2 away. The move leaves the table in place, but [@Amount] reads the formula's own row:
  // in C2 that is B2, while in C9 it would be a row below the table.
  for (const std::string& command : {geometry("insert_down", 0, 3, 2, 1, 1), geometry("delete_up", 0, 2, 1, 1, 2),
                                     geometry("move_cells", 0, 2, 3, 1, 1, R"("target_row":9,"target_column":3)")}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(error_of(cell_transform(workbook, command)), refused);
  }
}

}  // namespace
}  // namespace tarnell::service::testing
