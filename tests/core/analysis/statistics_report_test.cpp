// The statistics reports: the frame's reading of ranges and cells, the descriptive report's
// layout, the regression's layout and refusals, and the report sheets growing to hold every
// cell they write. Values are checked by calculating the report with the engine.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../package-writer/save_fixture.h"
#include "analysis/StatisticsReport.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"
#include "base/OperationCancellation.h"
#include "calculation/FormulaEngine.h"
#include "model/Address.h"
#include "model/ValueText.h"
#include "model/Workbook.h"

namespace tarnell {
namespace {

// Checks the statistics reports from the choice of a range to the finished sheet. Ranges and
// single cells are read first, then whole reports are built from small books, and their cells are
// compared both as written formulas and as values calculated by the engine. Refusals are checked
// by their exact sentence, or by its beginning where the rest is left open. One large report is
// also saved and reopened to show that its last rows survive.
void statisticsPut(Sheet& sheet, const char* key, const std::string& input) {
  const Address at = *parseAddress(key);
  Cell cell;
  cell.input = input;
  sheet.setCell(at.row, at.col, cell);
}

std::string statisticsInput(const Sheet& sheet, const char* key) {
  const Address at = *parseAddress(key);
  return sheet.cellAt(at.row, at.col).input;
}

Workbook statisticsBook() {
  Workbook book = newWorkbook();
  book.sheets[0].name = "Data";
  return book;
}

// A range that does not resolve is recorded as a failure and replaced by an empty input, so the
// helper never dereferences a refused result.
StatisticalInput statisticsRange(const Workbook& book, const char* text) {
  Outcome<StatisticalInput> input = resolveAnalysisRange(text, book.sheets[0].id, book);
  EXPECT_TRUE(input) << text;
  return input ? *input : StatisticalInput{};
}

// The calculated value of a report cell, as a number (NaN for anything else).
double statisticsValue(const Workbook& book, const char* key) {
  // The engine asks for its book through a callback, so the callback shares ownership of a copy
  // that lives as long as the engine does.
  auto held = std::make_shared<const Workbook>(book);
  FormulaEngine engine([held] { return *held; });
  engine.calculateNow();
  // Reports are added at the end of the book, so the key is looked up on the last sheet. Calling
  // this on a book without a report would read the data sheet.
  const Value value = engine.cellValue(book.sheets.back().id, *parseAddress(key));
  const auto* number = std::get_if<Value::Number>(&value.kind);
  return number ? number->value : std::nan("");
}

TEST(StatisticsFrame, RangesAndObservationsReadOrRefuse) {
  Workbook book = statisticsBook();
  // Rows and columns count from 0, with both ends included: B2 is {1, 1} and C9 is {8, 2}.
  EXPECT_EQ(resolveAnalysisRange("B2:C9", book.sheets[0].id, book)->range, (MergeRange{{1, 1}, {8, 2}}));
  // A1:U2 has only 42 cells but is 21 columns wide, so width has its own limit. The next two hold
  // 50,001 and 50,002 cells, just over the 50,000 that a later test accepts. An empty text and an
  // unknown sheet get the same sentence.
  for (const char* text : {"A1:U2", "A1:A50001", "A1:B25001", "", "Nowhere!A1"})
    EXPECT_EQ(resolveAnalysisRange(text, book.sheets[0].id, book).error().message, kReportRangeSentence) << text;
  const Sheet& sheet = book.sheets[0];
  // An error or an infinite number stops the report with a message naming the cell, here row 4,
  // column 1 from 0, which is B5. Text is not a failure: it comes back as a separate kind, so that
  // the caller can leave it out.
  EXPECT_EQ(std::get<FileError>(numericObservation(Value::error("#DIV/0!"), sheet, 4, 1)).message,
            "Correct #DIV/0! in Data!B5 before making this report.");
  EXPECT_EQ(std::get<FileError>(numericObservation(Value::number(INFINITY), sheet, 0, 0)).message,
            "Data!A1 is not a finite number.");
  EXPECT_TRUE(std::holds_alternative<Nonnumeric>(numericObservation(Value::text("x"), sheet, 0, 0)));
  EXPECT_EQ(std::get<double>(numericObservation(Value::number(2.5), sheet, 0, 0)), 2.5);

  // Report names take the first free number, without regard to case.
  book.sheets[0].name = "STATISTICS 1";
  Outcome<Workbook> added = addReportWorksheet(defaultSheet(), "Statistics", book);
  ASSERT_TRUE(added);
  EXPECT_EQ(added->sheets.back().name, "Statistics 2");
}

TEST(DescriptiveStatistics, LayoutMeasuresAndCopiedRanges) {
  Workbook book = statisticsBook();
  Sheet& data = book.sheets[0];
  statisticsPut(data, "B1", "'Height");
  // The heading is a number on purpose. With the header option on, 2020 must become the column's
  // label and not one of its observations.
  statisticsPut(data, "C1", "2020");
  const double heights[] = {1, 2, 4, 8, 16};
  // Column B gets five numbers in rows 2 to 6 and column C seven in rows 2 to 8, so the two
  // columns end up with different counts.
  for (int i = 0; i < 5; ++i) statisticsPut(data, ("B" + std::to_string(i + 2)).c_str(), std::to_string(heights[i]));
  for (int i = 0; i < 7; ++i) statisticsPut(data, ("C" + std::to_string(i + 2)).c_str(), std::to_string(i * 3));
  // Text among the numbers is left out, so column B still has five observations.
  statisticsPut(data, "B7", "'n/a");
  Outcome<Workbook> report =
      buildDescriptiveStatisticsReport(statisticsRange(book, "B1:C8"), true, false, book);
  ASSERT_TRUE(report) << report.error().message;
  const Sheet& sheet = report->sheets.back();
  EXPECT_EQ(sheet.name, "Statistics 1");
  EXPECT_EQ(statisticsInput(sheet, "A1"), "'Descriptive statistics \u00B7 data snapshot");
  EXPECT_EQ(statisticsInput(sheet, "A2"), "'Source: 'Data'!$B$1:$C$8");
  EXPECT_EQ(statisticsInput(sheet, "B7"), "'Height");
  EXPECT_EQ(statisticsInput(sheet, "C7"), "'2020");
  // The formulas read the copies on the report sheet, which start at row 30, and not the source,
  // so later edits to the data do not change the report. Each range ends with its own column's
  // count: 34 for five values, 36 for seven.
  EXPECT_EQ(statisticsInput(sheet, "B8"), "=COUNT($B$30:$B$34)");
  EXPECT_EQ(statisticsInput(sheet, "C8"), "=COUNT($C$30:$C$36)");
  EXPECT_EQ(statisticsInput(sheet, "B10"), "=STDEV.S($B$30:$B$34)/SQRT(COUNT($B$30:$B$34))");
  EXPECT_EQ(statisticsInput(sheet, "B21"), "2.0");
  EXPECT_EQ(statisticsInput(sheet, "B23"), "=B9-B22");
  EXPECT_EQ(statisticsInput(sheet, "B30"), "1.0");
  EXPECT_EQ(statisticsInput(sheet, "C36"), "18.0");
  EXPECT_EQ(statisticsInput(sheet, "A28"), "'Copied numeric observations");
  ASSERT_TRUE(sheet.merges);
  EXPECT_EQ(sheet.merges->front(), (MergeRange{{0, 0}, {0, 3}}));
  EXPECT_EQ(sheet.merges->back(), (MergeRange{{27, 0}, {27, 3}}));
  EXPECT_EQ(sheet.heights->at("6"), 48.0);
  EXPECT_EQ(sheet.heights->at("4"), 52.0);
  EXPECT_EQ(sheet.widths->at("0"), 220.0);
  // The five heights add up to 31, so the mean is 6.2. Their squared distances from it add up to
  // 148.8, and dividing by 4, one less than the count, gives the 37.2 under the root. Column C
  // sums 0, 3, up to 18, which is 63.
  EXPECT_NEAR(statisticsValue(*report, "B9"), 6.2, 1e-12);
  EXPECT_NEAR(statisticsValue(*report, "B13"), std::sqrt(37.2), 1e-12);
  EXPECT_NEAR(statisticsValue(*report, "C20"), 63, 1e-12);

  // One number: only what a single observation supports.
  Workbook single = statisticsBook();
  statisticsPut(single.sheets[0], "A1", "7");
  // The two blank cells under the 7 are ignored, leaving a single observation.
  Outcome<Workbook> one = buildDescriptiveStatisticsReport(statisticsRange(single, "A1:A3"), false, false, single);
  ASSERT_TRUE(one);
  const Sheet& small = one->sheets.back();
  // A sample deviation divides by the count less one, which is zero here. Measures that cannot be
  // had from one number are written as text, so the sheet shows no error values.
  for (const char* key : {"B10", "B13", "B14", "B15", "B16", "B22", "B23", "B24"})
    EXPECT_EQ(statisticsInput(small, key), "'Unavailable") << key;
  // Without a header row, the column's letter serves as its label.
  EXPECT_EQ(statisticsInput(small, "B7"), "'A");
  // A mode needs a repeated value; the function returns an error when there is none, which the
  // formula turns into a readable note.
  EXPECT_EQ(statisticsInput(small, "B12"), "=IFERROR(MODE.SNGL($B$30:$B$30),\"No repeated mode\")");

  // Refusals.
  Workbook texts = statisticsBook();
  statisticsPut(texts.sheets[0], "A1", "1");
  statisticsPut(texts.sheets[0], "B1", "'word");
  EXPECT_EQ(buildDescriptiveStatisticsReport(statisticsRange(texts, "A1:B1"), false, false, texts).error().message,
            "Column B contains no numeric observations.");
  // The same single row is refused for another reason once it counts as the header, as no data is
  // left below it.
  EXPECT_EQ(buildDescriptiveStatisticsReport(statisticsRange(texts, "A1:B1"), true, false, texts).error().message,
            kReportHeaderRowSentence);
  // The cell holds a formula, so the error can be found only by calculating the source before its
  // values are read.
  statisticsPut(texts.sheets[0], "A2", "=1/0");
  EXPECT_EQ(buildDescriptiveStatisticsReport(statisticsRange(texts, "A1:A2"), false, false, texts).error().message,
            "Correct #DIV/0! in Data!A2 before making this report.");
}

TEST(DescriptiveStatistics, AFiftyThousandCellReportGrowsItsSheet) {
  Workbook book = statisticsBook();
  // 50,000 rows is the largest range accepted, one cell under the first refused length above.
  for (int row = 0; row < 50'000; ++row) {
    Cell cell;
    cell.input = std::to_string(row % 97);
    book.sheets[0].setCell(row, 0, cell);
  }
  Outcome<Workbook> report = buildDescriptiveStatisticsReport(statisticsRange(book, "A1:A50000"), false, false, book);
  ASSERT_TRUE(report) << report.error().message;
  const Sheet& sheet = report->sheets.back();
  // Copies begin at row 30, so the last of 50,000 lands on row 50,029. Its value is 49,999 % 97 =
  // 44, written as "44.0".
  EXPECT_EQ(statisticsInput(sheet, "B50029"), std::to_string(49'999 % 97) + ".0");
  // The sheet grows just far enough for the last copy, while the columns stay at 52 because the
  // report needs no more.
  EXPECT_EQ(sheet.rowCount, 50'029);
  EXPECT_EQ(sheet.columnCount, 52);
  // Saved and opened again, the last copied observation is still there.
  savetest::ScratchFolder folder;
  ASSERT_TRUE(saveWorkbook(*report, folder.path() / "report.xlsx").ok());
  ImportOutcome reopened = importExcelWorkbook((folder.path() / "report.xlsx").string());
  ASSERT_TRUE(reopened);
  const Sheet& back = reopened->sheets.back();
  // Compared as a number, because the saved file need not spell it the same way as the report did.
  EXPECT_EQ(doubleFromString(back.cellAt(50'028, 1).input), 49'999 % 97);
  EXPECT_GE(back.rowCount, 50'029);
}

TEST(LinearRegression, LayoutFitAndRefusals) {
  Workbook book = statisticsBook();
  Sheet& data = book.sheets[0];
  const double x1[] = {1, 2, 3, 4, 5, 6, 7, 8};
  const double x2[] = {2, 1, 4, 3, 6, 5, 8, 9};
  for (int i = 0; i < 8; ++i) {
    const std::string row = std::to_string(i + 1);
    statisticsPut(data, ("C" + row).c_str(), std::to_string(x1[i]));
    statisticsPut(data, ("D" + row).c_str(), std::to_string(x2[i]));
    // The data follow 3 + 2*x1 - x2 with 0.5 taken away or added in turn, so the fit is close but
    // not perfect. Row 1 gives 3 + 2 - 2 - 0.5 = 2.5.
    statisticsPut(data, ("B" + row).c_str(), std::to_string(3 + 2 * x1[i] - x2[i] + (i % 2 ? 0.5 : -0.5)));
  }
  // Text in Y makes row 4 incomplete. The whole row is dropped, its predictors too, which leaves
  // seven observations.
  statisticsPut(data, "B4", "'missing");
  Outcome<Workbook> report = buildRegressionReport(statisticsRange(book, "B1:B8"), statisticsRange(book, "C1:D8"),
                                                   false, false, true, book);
  ASSERT_TRUE(report) << report.error().message;
  const Sheet& sheet = report->sheets.back();
  EXPECT_EQ(sheet.name, "Regression 1");
  // The seven complete rows are copied to rows 26 to 32 without a gap, since the fit needs solid
  // ranges of equal length.
  EXPECT_EQ(statisticsInput(sheet, "AA1"), "=LINEST($B$26:$B$32,$C$26:$D$32,TRUE,TRUE)");
  std::vector<std::int64_t> hidden;
  // The fit's working cells start at AA1 and reach AC, inside the hidden columns.
  for (std::int64_t col = 7; col <= 28; ++col) hidden.push_back(col);  // H to AC
  EXPECT_EQ(*sheet.hiddenColumns, hidden);
  // LINEST returns its coefficients in reverse order with the intercept last. With two predictors
  // the intercept is therefore in column 3 and the first predictor's slope in column 2; reading
  // them in plain order would swap the slopes.
  EXPECT_EQ(statisticsInput(sheet, "B19"), "=INDEX($AA$1:$AC$5,1,3)");
  EXPECT_EQ(statisticsInput(sheet, "B20"), "=INDEX($AA$1:$AC$5,1,2)");
  // Adjusted R squared for 7 observations and 2 predictors, so the divisor is 7 - 2 - 1 = 4.
  EXPECT_EQ(statisticsInput(sheet, "B9"), "=1-(1-B8)*(7-1)/(7-2-1)");
  EXPECT_EQ(statisticsInput(sheet, "B11"), "=7");
  EXPECT_EQ(statisticsInput(sheet, "A4"), "'7 complete observations; 1 incomplete rows omitted. Includes hidden rows.");
  // The labels keep the source row numbers, so they jump from 3 to 5 where the incomplete row was
  // dropped.
  EXPECT_EQ(statisticsInput(sheet, "A26"), "'1");
  EXPECT_EQ(statisticsInput(sheet, "A28"), "'3");
  EXPECT_EQ(statisticsInput(sheet, "A29"), "'5");
  EXPECT_EQ(statisticsInput(sheet, "E26"), "=$B$19+C26*$B$20+D26*$B$21");
  EXPECT_EQ(statisticsInput(sheet, "F26"), "=B26-E26");
  EXPECT_EQ(statisticsInput(sheet, "E25"), "'Predicted Y");
  EXPECT_NEAR(statisticsValue(*report, "B11"), 7, 0);
  EXPECT_TRUE(std::isfinite(statisticsValue(*report, "B19")));

  // A constant predictor cannot be fitted.
  Workbook constant = book;
  // A constant column cannot be told apart from the intercept, so no single set of coefficients
  // exists, and the report is refused instead of showing arbitrary ones.
  for (int i = 0; i < 8; ++i) statisticsPut(constant.sheets[0], ("D" + std::to_string(i + 1)).c_str(), "4");
  Outcome<Workbook> refused = buildRegressionReport(statisticsRange(constant, "B1:B8"),
                                                    statisticsRange(constant, "C1:D8"), false, false, true, constant);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message.rfind("Regression could not calculate (", 0), 0U) << refused.error().message;

  // Too few observations; mismatched shapes.
  EXPECT_EQ(buildRegressionReport(statisticsRange(book, "B1:B3"), statisticsRange(book, "C1:D3"), false, false, true,
                                  book)
                .error()
                .message,
            kRegressionObservationsSentence);
  // The Y range is two columns wide here, though its rows match those of the predictors.
  EXPECT_EQ(buildRegressionReport(statisticsRange(book, "B1:C8"), statisticsRange(book, "C1:D8"), false, false, true,
                                  book)
                .error()
                .message,
            kRegressionShapeSentence);

  // A perfect fit through the origin: intercept fixed, F undefined.
  Workbook line = statisticsBook();
  // Y is exactly twice X in all four rows, so the slope must come out as 2.
  for (int i = 1; i <= 4; ++i) {
    statisticsPut(line.sheets[0], ("A" + std::to_string(i)).c_str(), std::to_string(2 * i));
    statisticsPut(line.sheets[0], ("B" + std::to_string(i)).c_str(), std::to_string(i));
  }
  // The last option is off, which holds the intercept at zero.
  Outcome<Workbook> exact = buildRegressionReport(statisticsRange(line, "A1:A4"), statisticsRange(line, "B1:B4"), false,
                                                  false, false, line);
  ASSERT_TRUE(exact) << exact.error().message;
  EXPECT_EQ(statisticsInput(exact->sheets.back(), "C19"), "'Fixed");
  // A fixed intercept is written as a plain 0.0, where the earlier fit has a formula reading it
  // from the LINEST result.
  EXPECT_EQ(statisticsInput(exact->sheets.back(), "B19"), "0.0");
  EXPECT_NEAR(statisticsValue(*exact, "B20"), 2, 1e-12);
}

}  // namespace
}  // namespace tarnell
