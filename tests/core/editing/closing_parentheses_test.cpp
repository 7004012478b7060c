// A formula committed without its closing parentheses: which entries get them, that the cell
// then holds the closed formula, and that the saved file holds it too, read by LibreOffice.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "editing/CellCommit.h"
#include "editing/ClosingParentheses.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"
#include "package/ExcelArchive.h"
#include "input_cell.h"
#include "libreoffice_recalculated.h"
#include "sheet_table.h"

namespace tarnell {
namespace {

// "Sheet 1" with 1 to 3 in B1:B3 and the table Items on D1:D3 (header Qty, records 5 and 7).
Workbook closingBook() {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets[0];
  for (int r = 0; r < 3; ++r) sheet.setCell(r, 1, inputCell(std::to_string(r + 1)));
  sheet.setCell(0, 3, inputCell("Qty"));
  sheet.setCell(1, 3, inputCell("5"));
  sheet.setCell(2, 3, inputCell("7"));
  sheet.tables = std::vector<SpreadsheetTable>{
      sheetTable("T1", "Items", MergeRange{{0, 3}, {2, 3}}, {TableColumn{"Qty", {}, {}, {}, {}, std::string("1")}})};
  return book;
}

TEST(ClosingParentheses, OnlyParenthesesMissingAtTheEndAreCounted) {
  const std::vector<std::pair<std::string, std::size_t>> cases = {
      {"=SUM(1,2,3", 1},
      {"=IF(A1>0,SUM(B1:B3", 2},
      {"=SUM(1,2,3)", 0},
      {"=A1", 0},
      {"=SUM(1,2))", 0},                  // a ")" that closes nothing is not mended
      {"=)(", 0},
      {"=\"(\"&A1", 0},                    // brackets inside a text count for nothing
      {"=CONCAT(\"a((\",\"b\"", 1},
      {"=\"abc", 0},                       // ends inside a text
      {"=LEN(\"abc", 0},
      {"='Q1 (draft'!A1+SUM(1", 1},        // a quoted sheet name
      {"='Q [1'!A1*(2", 1},
      {"='Q1 (draft!A1", 0},              // ends inside the quoted name
      {"=SUM(Items[[#This Row],[Qty]]", 1},
      {"=SUM(Items[(Qty]", 1},             // a column named with a bracket
      {"=SUM(Items[Qty", 0},               // ends inside the bracket part
      {"=SUM(Items['[Qty]", 1},            // an escaped bracket
  };
  for (const auto& [formula, missing] : cases) EXPECT_EQ(missingClosingParentheses(formula), missing) << formula;
}

TEST(ClosingParentheses, AnEntryIsClosedOnlyWhenItThenParses) {
  const Workbook book = closingBook();
  const Sheet& sheet = book.sheets[0];
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"=SUM(1,2,3", "=SUM(1,2,3)"},
      {"=IF(A1>0,SUM(B1:B3", "=IF(A1>0,SUM(B1:B3))"},
      {"=SUM((1", "=SUM((1))"},
      {"=SUM({1,2},3", "=SUM({1,2},3)"},
      {"=CONCAT(\"a((\",B1", "=CONCAT(\"a((\",B1)"},
      {"=SUM(Items[Qty]", "=SUM(Items[Qty])"},
      {"='Other (old)'!A1+SUM(1", "='Other (old)'!A1+SUM(1)"},
      {"=A1", std::nullopt},
      {"=SUM(1,2))", std::nullopt},
      {"=SUM(1+", std::nullopt},   // "=SUM(1+)" does not parse either
      {"=1+(", std::nullopt},
      {"=\"(abc", std::nullopt},
      {"SUM(1,2", std::nullopt},   // not a formula
  };
  for (const auto& [entry, closed] : cases) EXPECT_EQ(closedFormulaEntry(entry, book, sheet, Address{5, 0}), closed) << entry;
}

// What every path that turns text into a formula stores: the white space after the last
// token goes (a line break left by a key at the end lays nothing out), then the entry is closed.
TEST(ClosingParentheses, AnEntryToStoreLosesTrailingWhiteSpaceThenCloses) {
  const Workbook book = closingBook();
  const Sheet& sheet = book.sheets[0];
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"=ROW(B1:B3)*3\n", "=ROW(B1:B3)*3"},
      {"=SUM(B1:B3)\n*2 \t\r\n", "=SUM(B1:B3)\n*2"},  // a break between tokens stays
      {"=SUM(B1:B3\n", "=SUM(B1:B3)"},
      {"=SUM(Items[Qty] \n", "=SUM(Items[Qty])"},
      {"=\"abc \n", "=\"abc \n"},                      // ends inside a text: part of it
      {"=SUM(Items[Qty \n", "=SUM(Items[Qty \n"},        // ends inside the bracket part
      {"= \n", "="},
      {"abc \n", "abc \n"},                              // not a formula
      {"'=SUM(1 ", "'=SUM(1 "},
  };
  for (const auto& [entry, stored] : cases) EXPECT_EQ(formulaEntryToStore(entry, book, sheet, Address{5, 0}), stored) << entry;
}

TEST(ClosingParentheses, TheCommitStoresAndSavesTheClosedFormula) {
  Workbook book = closingBook();
  const std::string id = book.sheets[0].id;
  struct Case {
    Address at;
    std::string typed;
    std::string stored;
    std::string value;  // as LibreOffice calculates it
  };
  const std::vector<Case> cases = {
      {{0, 0}, "=SUM(1,2,3", "=SUM(1,2,3)", "6"},
      {{1, 0}, "=IF(B1>0,SUM(B1:B3", "=IF(B1>0,SUM(B1:B3))", "6"},
      {{2, 0}, "=SUM(Items[Qty]", "=SUM(Items[Qty])", "12"},
      {{3, 0}, "=1+(", "=1+(", ""},  // kept as typed
  };
  for (const Case& c : cases) {
    const auto planned = planCellCommit(book, nullptr, id, c.at, c.typed);
    ASSERT_TRUE(std::holds_alternative<CellCommitPlan>(planned)) << c.typed;
    const CellCommitPlan& plan = std::get<CellCommitPlan>(planned);
    EXPECT_FALSE(plan.unchanged) << c.typed;
    EXPECT_EQ(plan.cell.input, c.stored) << c.typed;
    book.sheets[0].setCell(c.at.row, c.at.col, plan.cell);
  }
  // Typed again over the closed formula, the entry changes nothing.
  const auto again = planCellCommit(book, nullptr, id, Address{0, 0}, "=SUM(1,2,3");
  ASSERT_TRUE(std::holds_alternative<CellCommitPlan>(again));
  EXPECT_TRUE(std::get<CellCommitPlan>(again).unchanged);

  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("tarnell-closing-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path saved = folder / "closed.xlsx";
  ASSERT_TRUE(saveWorkbook(book, saved));
  Outcome<ExcelArchive> archive = ExcelArchive::open(saved.string());
  ASSERT_TRUE(archive);
  Outcome<SharedBytes> part = archive->partData("xl/worksheets/sheet1.xml");
  ASSERT_TRUE(part);
  const std::string xml(reinterpret_cast<const char*>((*part)->data()), (*part)->size());
  for (const char* formula : {"<f>SUM(1,2,3)</f>", "<f>IF(B1&gt;0,SUM(B1:B3))</f>", "<f>SUM(Items[Qty])</f>"})
    EXPECT_NE(xml.find(formula), std::string::npos) << formula << "\n" << xml;
  ImportOutcome reopened = importExcelWorkbook(saved.string());
  ASSERT_TRUE(reopened);
  for (const Case& c : cases) EXPECT_EQ(reopened->sheets[0].cellAt(c.at.row, c.at.col).input, c.stored);

  if (testlibreoffice::libreOfficeInstalled()) {
    const auto sheets = testlibreoffice::recalculatedSheets(saved, folder, {"Sheet 1"});
    ASSERT_TRUE(sheets.count("Sheet 1"));
    for (const Case& c : cases) {
      if (c.value.empty()) continue;
      EXPECT_EQ(testlibreoffice::sheetField(sheets.at("Sheet 1"), static_cast<std::size_t>(c.at.row),
                                            static_cast<std::size_t>(c.at.col)),
                c.value)
          << c.stored;
    }
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tarnell
