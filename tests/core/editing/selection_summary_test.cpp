// The status bar's texts for the selection.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "editing/SelectionSummary.h"
#include "model/Workbook.h"

namespace tarnell {
namespace {

TEST(SelectionSummary, StatusTexts) {
  SelectionStatus status;
  status.sheetName = "Budget";
  status.selection = Selection{{1, 1}, {4, 3}};
  EXPECT_EQ(selectionStatusText(status), "Budget   /   12 cells selected");
  status.selection = Selection{{1, 1}, {1, 1}};
  EXPECT_EQ(selectionStatusText(status), "Budget   /   Cell B2");
  status.selection = Selection{{0, 0}, {99, 11}};
  status.areas = 2;
  status.visibleOnly = true;
  EXPECT_EQ(selectionStatusText(status), "Budget   /   1,200 cells selected \u00B7 2 areas \u00B7 Visible only");
  status.matchingRows = 3;
  status.calculating = true;
  EXPECT_EQ(selectionStatusText(status),
            "3 matching rows   /   1,200 cells selected \u00B7 2 areas \u00B7 Visible only \u00B7 Calculating\u2026");
  status.readOnlyReason = "This sheet is read-only.";
  EXPECT_EQ(selectionStatusText(status), "This sheet is read-only. \u00B7 Calculating\u2026");
}

TEST(SelectionSummary, SumAverageAndCountOfTheNumbers) {
  EXPECT_EQ(numberSummaryText({Value::number(1), Value::number(2), Value::text("3")}),
            "Sum  3     Average  1.5     Count  2");
  EXPECT_EQ(numberSummaryText({Value::text("x"), Value::blank(), Value::boolean(true)}), "");
  EXPECT_EQ(numberSummaryText({Value::number(-0.0)}), "Sum  0     Average  0     Count  1");
  EXPECT_EQ(numberSummaryText({Value::number(1e308), Value::number(1e308)}), "Sum  #NUM!     Average  #NUM!     Count  2");
  EXPECT_EQ(numberSummaryText({Value::number(0.1), Value::number(0.2)}), "Sum  0.3     Average  0.15     Count  2");
}

TEST(SelectionSummary, AreasAreTotalledOnceAndLargeSelectionsNotAtAll) {
  std::map<std::pair<std::int64_t, std::int64_t>, double> numbers = {{{0, 0}, 1}, {{1, 0}, 2}, {{5, 5}, 10}};
  int reads = 0;
  const auto valueAt = [&](const Address& a) {
    ++reads;
    const auto found = numbers.find({a.row, a.col});
    return found == numbers.end() ? Value::blank() : Value::number(found->second);
  };
  const Sheet sheet = newWorkbook().sheets.front();
  const ShownCells every(sheet, false, std::nullopt);
  // The two areas overlap on A2: it counts once.
  EXPECT_EQ(selectionSummaryText({Selection{{0, 0}, {1, 0}}, Selection{{1, 0}, {5, 5}}}, false, every, valueAt),
            "Sum  13     Average  4.33333333333333     Count  3");
  EXPECT_EQ(selectionSummaryText({Selection{{0, 0}, {0, 0}}}, true, every, valueAt), "");
  reads = 0;
  EXPECT_EQ(selectionSummaryText({Selection{{0, 0}, {10'000, 0}}}, false, every, valueAt), kLargeSelectionText);
  EXPECT_EQ(selectionSummaryText({Selection{{0, 0}, {9'999, 0}}}, false, every, valueAt),
            "Sum  3     Average  1.5     Count  2");
  EXPECT_EQ(reads, 10'000);
}

// Where the person sees only some rows, the summary is that of the cells shown, and the limit
// counts those; rows hidden by hand on a sheet shown whole count, as a command acts on them.
TEST(SelectionSummary, OnlyTheCellsShownAreTotalled) {
  const auto valueAt = [](const Address& a) { return Value::number(static_cast<double>(a.row + 1)); };
  Sheet sheet = newWorkbook().sheets.front();
  sheet.hiddenRows = std::vector<std::int64_t>{1, 2};
  sheet.hiddenColumns = std::vector<std::int64_t>{1};
  const Selection column{{0, 0}, {4, 0}};
  EXPECT_EQ(selectionSummaryText({column}, false, ShownCells(sheet, false, std::nullopt), valueAt),
            "Sum  15     Average  3     Count  5");
  EXPECT_EQ(selectionSummaryText({column}, false, ShownCells(sheet, true, std::nullopt), valueAt),
            "Sum  10     Average  3.33333333333333     Count  3");
  // The row search shows rows 1 and 5; hidden column B is left out too.
  const ShownCells searched(sheet, false, std::vector<std::int64_t>{0, 4});
  EXPECT_EQ(selectionSummaryText({Selection{{0, 0}, {4, 1}}}, false, searched, valueAt),
            "Sum  6     Average  3     Count  2");
  // 20,000 rows of which 2 are shown are no large selection.
  EXPECT_EQ(selectionSummaryText({Selection{{0, 0}, {19'999, 0}}}, false, searched, valueAt),
            "Sum  6     Average  3     Count  2");
}

}  // namespace
}  // namespace tarnell
