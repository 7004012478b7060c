// The linear regression report: one response column fitted against 1 to 20 predictor columns
// by ordinary least squares, laid out as one LINEST formula in a hidden helper area and the
// summary, coefficient table and residuals as formulas over the copied complete observations.
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "analysis/StatisticsReport.h"
#include "base/OperationCancellation.h"
#include "calculation/FormulaEngine.h"
#include "common/number_text.h"
#include "formatting/CellValueText.h"

namespace tarnell {

namespace {

// One observation with no gaps: x has one number per predictor column, in column order.
struct RegressionRow {
  std::string label;
  double y = 0;
  std::vector<double> x;
};

// Takes 1-based rows: "C", "D", 26 and 35 give $C$26:$D$35.
std::string regressionRowRange(const std::string& first, const std::string& last, std::int64_t top,
                               std::int64_t bottom) {
  return "$" + first + "$" + std::to_string(top) + ":$" + last + "$" + std::to_string(bottom);
}

std::string regressionCount(std::int64_t value) { return std::to_string(value); }

}  // namespace

Outcome<Workbook> buildRegressionReport(const StatisticalInput& response, const StatisticalInput& predictors,
                                        bool firstRowLabels, bool visibleOnly, bool fitIntercept,
                                        const Workbook& workbook) {
  checkCancellation();
  Outcome<const Sheet*> ySource = resolveStatisticalSource(response, workbook);
  if (!ySource) return ySource.error();
  Outcome<const Sheet*> xSource = resolveStatisticalSource(predictors, workbook);
  if (!xSource) return xSource.error();
  const Sheet& ySheet = **ySource;
  const Sheet& xSheet = **xSource;
  const std::int64_t rows = response.range.end.row - response.range.start.row + 1;
  const std::int64_t k = predictors.range.end.col - predictors.range.start.col + 1;
  // Rows are paired by their offset from the top of each range, so the heights must match while
  // the positions may differ. With 20 predictors the residuals end in column X, still left of the
  // LINEST helper area that starts at AA.
  if (response.range.start.col != response.range.end.col ||
      rows != predictors.range.end.row - predictors.range.start.row + 1 || k < 1 || k > 20) {
    return FileError(kRegressionShapeSentence);
  }

  const auto snapshot = std::make_shared<const Workbook>(workbook);
  FormulaEngine engine([snapshot] { return *snapshot; });
  Outcome<bool> calculated = calculatePrivately(engine);
  if (!calculated) return calculated.error();
  FormulaEngine::BookScope scope(engine, *snapshot);

  if (rows < (firstRowLabels ? 2 : 1)) return FileError(kReportHeaderRowSentence);
  std::set<std::int64_t> yExcluded;
  std::set<std::int64_t> xExcluded;
  if (visibleOnly) {
    for (std::int64_t row : reportExcludedRows(ySheet)) yExcluded.insert(row);
    for (std::int64_t row : reportExcludedRows(xSheet)) xExcluded.insert(row);
  }

  // Only rows with a number in the response and in every predictor get in, since LINEST does not
  // accept gaps in its ranges.
  std::vector<RegressionRow> complete;
  std::int64_t incomplete = 0;
  const bool sameRows = ySheet.id == xSheet.id && response.range.start.row == predictors.range.start.row;
  for (std::int64_t t = firstRowLabels ? 1 : 0; t < rows; ++t) {
    checkCancellation();
    const std::int64_t yRow = response.range.start.row + t;
    const std::int64_t xRow = predictors.range.start.row + t;
    // A pair is dropped when either side is excluded, even if the other side is visible. Such
    // pairs are not counted as incomplete.
    if (visibleOnly && (yExcluded.contains(yRow) || xExcluded.contains(xRow))) continue;
    const std::int64_t yCol = response.range.start.col;
    Observation y = numericObservation(engine.cellValue(ySheet.id, Address{yRow, yCol}), ySheet, yRow, yCol);
    if (const FileError* failure = std::get_if<FileError>(&y)) return *failure;
    RegressionRow row;
    bool numbers = std::holds_alternative<double>(y);
    // The loop goes on after a nonnumeric cell, so an error in a later column is still reported
    // instead of being passed over with the row. The short x list this leaves is discarded below.
    for (std::int64_t col = predictors.range.start.col; col <= predictors.range.end.col; ++col) {
      Observation x = numericObservation(engine.cellValue(xSheet.id, Address{xRow, col}), xSheet, xRow, col);
      if (const FileError* failure = std::get_if<FileError>(&x)) return *failure;
      if (const double* number = std::get_if<double>(&x)) {
        row.x.push_back(*number);
      } else {
        numbers = false;
      }
    }
    if (!numbers) {
      ++incomplete;
      continue;
    }
    row.y = std::get<double>(y);
    // When both ranges share a sheet and a first row, one number identifies the source, such as
    // "12". Otherwise both are given, such as "Y12 / X7".
    row.label = sameRows ? std::to_string(yRow + 1)
                         : "Y" + std::to_string(yRow + 1) + " / X" + std::to_string(xRow + 1);
    complete.push_back(std::move(row));
  }
  const auto m = static_cast<std::int64_t>(complete.size());
  // Leaves at least one residual degree of freedom: with 2 predictors the fit needs 4 observations
  // with an intercept and 3 without. The second test caps the copied block, whose k + 4 columns
  // are the label, Y, the predictors, the prediction and the residual; one predictor allows 10,000
  // observations.
  if (!(fitIntercept ? m > k + 1 : m > k) || m * (k + 4) > 50'000) return FileError(kRegressionObservationsSentence);

  // These names label the coefficient table. The copied data below is headed X 1, X 2 and so on in
  // either case.
  std::vector<std::string> names;
  for (std::int64_t p = 0; p < k; ++p) {
    names.push_back(firstRowLabels ? generalText(engine.cellValue(
                                         xSheet.id, Address{predictors.range.start.row, predictors.range.start.col + p}))
                                   : "X " + std::to_string(p + 1));
  }

  ReportSheet report;
  const CellStyle& normal = report.normal();
  const CellStyle& header = report.header();
  report.heading(
      {"Linear regression \u00B7 data snapshot",
       "Response: " + absoluteReferenceText(ySheet.name, response.range.start.row, response.range.start.col,
                                            response.range.end.row, response.range.end.col),
       "Predictors: " + absoluteReferenceText(xSheet.name, predictors.range.start.row, predictors.range.start.col,
                                              predictors.range.end.row, predictors.range.end.col),
       std::to_string(m) + " complete observations; " + std::to_string(incomplete) + " incomplete rows omitted. " +
           (visibleOnly ? "Visible rows only." : "Includes hidden rows."),
       std::string("Ordinary least squares; ") +
           (fitIntercept ? "fitted intercept." : "intercept fixed at zero (uncentered R\u00B2).") +
           " 95% intervals. Rerun after source edits."},
      6);

  // The coefficient table grows with k, so everything under it shifts by k. With 2 predictors and
  // 10 observations the data takes sheet rows 26 to 35, with Y in B and the predictors in C and D.
  const std::int64_t top = k + 24;  // 1-based row of the first copied observation
  const std::int64_t bottom = m + k + 23;
  const std::string yRange = regressionRowRange("B", "B", top, bottom);
  const std::string xRange = regressionRowRange("C", columnLetters(k + 1), top, bottom);
  // LINEST with statistics fills 5 rows and k + 1 columns from AA1, so 2 predictors give
  // $AA$1:$AC$5. The summary and the coefficient table read the fit from this block.
  const std::string l = "$AA$1:$" + columnLetters(k + 26) + "$5";
  report.formula(0, 26, "LINEST(" + yRange + "," + xRange + (fitIntercept ? ",TRUE,TRUE)" : ",FALSE,TRUE)"), normal);
  std::vector<std::int64_t> hidden;
  // Hides from the first column that neither the seven-column coefficient table nor the copied
  // data uses, through the end of the LINEST block: with 2 predictors that is H to AC, with 10 it
  // is O to AK.
  for (std::int64_t col = std::max<std::int64_t>(k + 4, 7); col <= k + 26; ++col) hidden.push_back(col);
  report.sheet().hiddenColumns = std::move(hidden);

  report.text(6, 0, "Regression summary", header);
  const std::string mText = regressionCount(m);
  const std::string kText = regressionCount(k);
  // The order fixes the cell addresses the formulas use: entry 0 is B8, so the residual degrees of
  // freedom are B12, the residual sum of squares B14 and F B15. Moving an entry means changing
  // those references. Adjusted R² for 10 observations and 2 predictors is 1-(1-B8)*9/7 with an
  // intercept and 1-(1-B8)*10/8 without. A residual sum of 0 is handled apart, as F would divide
  // by it.
  const std::pair<const char*, std::string> summary[] = {
      {"R\u00B2", "INDEX(" + l + ",3,1)"},
      {"Adjusted R\u00B2", fitIntercept ? "1-(1-B8)*(" + mText + "-1)/(" + mText + "-" + kText + "-1)"
                                       : "1-(1-B8)*" + mText + "/(" + mText + "-" + kText + ")"},
      {"Residual standard error", "INDEX(" + l + ",3,2)"},
      {"Observations", mText},
      {"Residual degrees of freedom", "INDEX(" + l + ",4,2)"},
      {"Regression sum of squares", "INDEX(" + l + ",5,1)"},
      {"Residual sum of squares", "INDEX(" + l + ",5,2)"},
      {"F statistic", "IF(B14=0,\"Undefined (perfect fit)\",INDEX(" + l + ",4,1))"},
      {"Significance F", "IF(B14=0,0,F.DIST.RT(B15," + kText + ",B12))"},
  };
  for (std::size_t i = 0; i < std::size(summary); ++i) {
    const std::int64_t row = 7 + static_cast<std::int64_t>(i);
    report.text(row, 0, summary[i].first, normal);
    report.formula(row, 1, summary[i].second, normal);
  }

  const char* headings[] = {"Parameter", "Coefficient", "Standard error", "t statistic",
                            "Two-sided p", "95% lower", "95% upper"};
  for (std::int64_t col = 0; col < 7; ++col) report.text(17, col, headings[col], header);
  for (std::int64_t p = 0; p <= k; ++p) {
    const std::int64_t row = 18 + p;  // 0-based; the intercept first
    const std::string r = std::to_string(row + 1);
    report.text(row, 0, p == 0 ? std::string("Intercept") : names[static_cast<std::size_t>(p - 1)], normal);
    // The row stays in place with a coefficient of 0, so the predictors keep their rows from 20 on
    // and the prediction formula can add $B$19 in both modes.
    if (p == 0 && !fitIntercept) {
      report.number(row, 1, 0.0, normal);
      for (std::int64_t col = 2; col < 7; ++col) report.text(row, col, "Fixed", normal);
      continue;
    }
    // LINEST lists coefficients from the last predictor to the first, with the intercept at the
    // end. With 3 predictors the intercept is column 4, the first predictor column 3 and the third
    // column 1.
    const std::string c = std::to_string(p == 0 ? k + 1 : k + 1 - p);
    report.formula(row, 1, "INDEX(" + l + ",1," + c + ")", normal);
    report.formula(row, 2, "INDEX(" + l + ",2," + c + ")", normal);
    report.formula(row, 3, "IF(C" + r + "=0,\"Undefined\",B" + r + "/C" + r + ")", normal);
    // A standard error of 0 leaves text in the t column, so it is tested before D is used. The p
    // value is then 0 for a nonzero coefficient and "Undefined" for a zero one.
    report.formula(row, 4, "IF(C" + r + "=0,IF(B" + r + "=0,\"Undefined\",0),T.DIST.2T(ABS(D" + r + "),$B$12))",
                   normal);
    report.formula(row, 5, "B" + r + "-T.INV.2T(0.05,$B$12)*C" + r, normal);
    report.formula(row, 6, "B" + r + "+T.INV.2T(0.05,$B$12)*C" + r, normal);
  }

  report.text(k + 21, 0, "Copied observations and fitted residuals", header);
  report.sheet().merges.edit().push_back(MergeRange{{k + 21, 0}, {k + 21, 6}});
  report.text(k + 22, 0, "Source row", header);
  report.text(k + 22, 1, "Y", header);
  for (std::int64_t p = 0; p < k; ++p) report.text(k + 22, 2 + p, "X " + std::to_string(p + 1), header);
  report.text(k + 22, k + 2, "Predicted Y", header);
  report.text(k + 22, k + 3, "Residual", header);
  const std::string predictedLetters = columnLetters(k + 2);
  for (std::int64_t j = 0; j < m; ++j) {
    checkCancellation();
    const RegressionRow& observation = complete[static_cast<std::size_t>(j)];
    const std::int64_t row = k + 23 + j;  // 0-based
    const std::string r = std::to_string(row + 1);
    report.text(row, 0, observation.label, normal);
    report.number(row, 1, observation.y, normal);
    // Builds the fitted equation from live coefficients: with 2 predictors the first data row gets
    // $B$19+C26*$B$20+D26*$B$21. The absolute coefficient references match the parameter rows,
    // where predictor p, counted from 0, is on sheet row 20 + p.
    std::string predicted = "$B$19";
    for (std::int64_t p = 0; p < k; ++p) {
      report.number(row, 2 + p, observation.x[static_cast<std::size_t>(p)], normal);
      predicted += "+" + columnLetters(p + 2) + r + "*$B$" + std::to_string(20 + p);
    }
    report.formula(row, k + 2, predicted, normal);
    report.formula(row, k + 3, "B" + r + "-" + predictedLetters + r, normal);
  }

  Outcome<Workbook> added = addReportWorksheet(std::move(report).finished(), "Regression", workbook);
  if (!added) return added.error();
  // The finished workbook is calculated once more, because whether LINEST can solve the fit shows
  // only in its result. The new sheet is expected at the end of the list.
  const auto result = std::make_shared<const Workbook>(std::move(*added));
  FormulaEngine check([result] { return *result; });
  Outcome<bool> checked = calculatePrivately(check);
  if (!checked) return checked.error();
  FormulaEngine::BookScope checkScope(check, *result);
  const Value fit = check.cellValue(result->sheets.back().id, Address{0, 26});
  // An error in AA1 would spread to the formulas that read the block, so the report is refused and
  // its code quoted instead of handing over a sheet full of errors.
  if (const auto* error = std::get_if<Value::Error>(&fit.kind)) {
    return FileError("Regression could not calculate (" + error->code +
                     "). Check for constant or dependent predictors and numeric input ranges.");
  }
  return *result;
}

}  // namespace tarnell
