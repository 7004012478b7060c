#pragma once
// What the tests comparing each calculation path with a full calculation share: the fixture
// that types into a document as the window's commit does, and the workbooks they edit.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "document/TarnellDocument.h"
#include "full_calculation_check.h"
#include "model/Workbook.h"
#include "platform/Alerts.h"

namespace tarnell {

class CalculationSkip : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = setAlertPresenter([this](const std::string& message) { alerts.push_back(message); });
  }
  void TearDown() override { setAlertPresenter(previous_); }

  static std::shared_ptr<TarnellDocument> documentOf(Workbook book) {
    auto document = std::make_shared<TarnellDocument>();
    document->replaceBook(book);
    document->setSavedSnapshot(book);
    document->createWindowController();  // no window here: the first calculation, as on open
    return document;
  }

  // Types `input` into one cell as the window's commit does.
  static bool type(TarnellDocument& document, const std::string& sheetID, Address at, const std::string& input) {
    const Sheet* sheet = nullptr;
    for (const Sheet& candidate : document.book().sheets)
      if (candidate.id == sheetID) sheet = &candidate;
    if (sheet == nullptr) return false;
    Cell cell = sheet->cellAt(at.row, at.col);
    cell.retype(input);
    return document.applyCellChanges(sheetID, {{at, std::move(cell)}}, "Edit Cell");
  }

  // One typed edit of a table and how far it moves a counter of the document (-1: either way).
  struct CountedEdit {
    const char* what;
    std::string sheet;
    Address at;
    std::string input;
    int counted;
  };
  // Types each edit, checks the counter's move and compares every value with a full
  // calculation (an edit that reads the clock is not compared).
  static void typeCountedEdits(TarnellDocument& document, const std::vector<CountedEdit>& cases,
                               const std::uint64_t& counter) {
    for (const CountedEdit& step : cases) {
      const std::uint64_t before = counter;
      ASSERT_TRUE(type(document, step.sheet, step.at, step.input)) << step.what;
      if (step.counted >= 0) {
        EXPECT_EQ(counter - before, static_cast<std::uint64_t>(step.counted)) << step.what;
      }
      if (step.input != "=NOW()") testcalc::expectLikeFullCalculation(document, step.what);
    }
  }

  // After a random edit, now and then: the edit undone in both documents, undone and redone, or
  // a value typed in both; the document's values are a full calculation's after each.
  static void randomFollowUp(TarnellDocument& document, TarnellDocument& whole, std::mt19937& random, int step,
                             const std::string& what) {
    const int extra = static_cast<int>(random() % 6);
    if (extra == 0) {
      ASSERT_TRUE(document.undo()) << what;
      ASSERT_TRUE(whole.undo()) << what;
      testcalc::expectLikeFullCalculation(document, what + ", undone");
    } else if (extra == 1) {
      ASSERT_TRUE(document.undo()) << what;
      ASSERT_TRUE(document.redo()) << what;
      testcalc::expectLikeFullCalculation(document, what + ", undone and redone");
    } else if (extra == 2) {
      ASSERT_TRUE(type(document, document.book().sheets[0].id, {3, 0}, std::to_string(step))) << what;
      ASSERT_TRUE(type(whole, whole.book().sheets[0].id, {3, 0}, std::to_string(step))) << what;
      testcalc::expectLikeFullCalculation(document, what + ", then typed");
    }
  }

  std::vector<std::string> alerts;

 private:
  AlertPresenter previous_;
};

inline Cell typedCell(const std::string& input) {
  Cell cell;
  cell.retype(input);
  return cell;
}

// A table "Prices" of two columns, Item and Price, over `range`.
inline SpreadsheetTable pricesTable(const std::string& id, MergeRange range) {
  SpreadsheetTable table;
  table.id = id;
  table.name = "Prices";
  table.range = range;
  for (const char* column : {"Item", "Price"}) {
    TableColumn made;
    made.name = column;
    table.columns.push_back(made);
  }
  return table;
}

// The defined name "Rate" for `formula`.
inline DefinedName rateName(const std::string& id, const std::string& formula) {
  DefinedName rate;
  rate.id = id;
  rate.name = "Rate";
  rate.formula = formula;
  return rate;
}

// A chain down column A (A1 a number, each row one more than the row above), B reading A
// through a name, a table over D1:E6 summed in G1, a spill in I1 whose height C1 decides, and
// J1 reading column F as a whole; U21:V22 merged.
inline Workbook chainBook() {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets[0];
  sheet.name = "Chain";
  sheet.setCell(0, 0, typedCell("1"));
  for (std::int64_t row = 1; row < 40; ++row) sheet.setCell(row, 0, typedCell("=A" + std::to_string(row) + "+1"));
  sheet.setCell(0, 1, typedCell("=Rate*A40"));
  sheet.setCell(0, 2, typedCell("3"));
  sheet.setCell(0, 3, typedCell("Item"));
  sheet.setCell(0, 4, typedCell("Price"));
  for (std::int64_t row = 1; row < 6; ++row) {
    sheet.setCell(row, 3, typedCell("thing " + std::to_string(row)));
    sheet.setCell(row, 4, typedCell(std::to_string(row * 10)));
  }
  sheet.setCell(0, 6, typedCell("=SUM(Prices[Price])"));
  sheet.setCell(0, 8, typedCell("=SEQUENCE(C1)"));
  sheet.setCell(0, 9, typedCell("=COUNT(F:F)"));
  sheet.setCell(0, 11, typedCell("0.5"));
  sheet.merges = std::vector<MergeRange>{MergeRange{{20, 20}, {21, 21}}};
  sheet.tables = std::vector<SpreadsheetTable>{pricesTable("table-1", MergeRange{{0, 3}, {5, 4}})};
  book.names = std::vector<DefinedName>{rateName("name-1", "Chain!$L$1")};
  return book;
}

// Edits per workbook of the random walks; TARNELL_DIFFERENTIAL_EDITS asks for a longer run.
inline int differentialEdits(int standard) {
  if (const char* asked = std::getenv("TARNELL_DIFFERENTIAL_EDITS")) {
    const int count = std::atoi(asked);
    if (count > 0) return count;
  }
  return standard;
}

// Plain formulas only (no name, table, spill or volatile function), over two sheets: chains
// down A and B, a running total, whole-column and cross-sheet reads, texts, truth values and
// errors flowing through IF, IFERROR, ISERROR, lookups and counts.
// A workbook of a sheet "Data" and an empty sheet "Sum up" after it, which `fill` writes.
inline Workbook dataAndSummaryBook(const std::function<void(Sheet& data, Sheet& summary)>& fill) {
  Workbook book = newWorkbook();
  Sheet& data = book.sheets[0];
  data.name = "Data";
  Sheet summary = data;
  summary.id = "summary-sheet";
  summary.name = "Sum up";
  summary.cells = CellStore();
  fill(data, summary);
  book.sheets.push_back(summary);
  return book;
}

inline Workbook plainChainBook() {
  return dataAndSummaryBook([](Sheet& data, Sheet& summary) {
    for (std::int64_t row = 0; row < 60; ++row) {
      const std::string r = std::to_string(row + 1);
      data.setCell(row, 0, typedCell(std::to_string((row * 37) % 101)));
      data.setCell(row, 1, typedCell(row % 7 == 3 ? "word" : std::to_string(row % 5)));
      data.setCell(row, 2, typedCell("=A" + r + "*B" + r));
      data.setCell(row, 3, typedCell("=IF(C" + r + ">50,ROUND(C" + r + "/7,2),C" + r + "-1)"));
      data.setCell(row, 4, typedCell(row == 0 ? "=D1" : "=E" + std::to_string(row) + "+D" + r));
      data.setCell(row, 5, typedCell("=IFERROR(1/(A" + r + "-50),\"none\")"));
    }
    data.setCell(0, 7, typedCell("=SUM(C1:C60)"));
    data.setCell(1, 7, typedCell("=COUNTIF(A:A,\">50\")"));
    data.setCell(2, 7, typedCell("=VLOOKUP(A5,A1:D60,4,FALSE)"));
    data.setCell(3, 7, typedCell("=ISERROR(C8)"));
    data.setCell(4, 7, typedCell("=B4&\"-\"&A4"));
    data.setCell(5, 7, typedCell("=MAX(E:E)"));
    data.setCell(6, 7, typedCell("=COUNTA(B1:B60)"));
    summary.setCell(0, 0, typedCell("=SUM(Data!C1:C60)"));
    summary.setCell(1, 0, typedCell("=AVERAGE(Data!D:D)"));
    summary.setCell(2, 0, typedCell("=SUMPRODUCT(Data!A1:A60,Data!B1:B60)"));
    summary.setCell(3, 0, typedCell("=A1-A2+Data!H1"));
    summary.setCell(4, 0, typedCell("=IF(A4>0,\"up\",\"down\")"));
    summary.setCell(5, 0, typedCell("=Data!H4"));
  });
}

}  // namespace tarnell
