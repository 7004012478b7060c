// The numbers a chart draws, as tables of cases: plotted series from cells (hidden rows, gaps,
// point colours), trendline fits and their sentences, value scales and ticks, number texts,
// thinning, the axis field readers, storing a chart and building one from a block of data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "calculation/FormulaEngine.h"
#include "common/number_text.h"
#include "charts/ChartCreation.h"
#include "charts/ChartPreviewData.h"
#include "charts/ChartValueScale.h"
#include "model/Sheet.h"
#include "model/Workbook.h"

namespace tarnell::charts {
namespace {

// The input is the text as typed into a cell, so numbers, words, TRUE and formulas all go in this
// way. Row and column count from 0, and the cell gets the default style.
void previewSetInput(Sheet& sheet, std::int64_t row, std::int64_t col, std::string input) {
  Cell cell;
  cell.input = std::move(input);
  cell.styleBox = internStyle(CellStyle{});
  sheet.cells.set(Address{row, col}, cell);
}

// Sheet "Data": A holds Q1…Q6, B the numbers 10…60, C a mix of a number, text, TRUE and a blank.
Workbook previewBook() {
  Workbook book;
  Sheet sheet = defaultSheet();
  sheet.id = "s1";
  sheet.name = "Data";
  for (std::int64_t row = 0; row < 6; ++row) {
    previewSetInput(sheet, row, 0, "Q" + std::to_string(row + 1));
    previewSetInput(sheet, row, 1, std::to_string(10 * (row + 1)));
  }
  // Row index 3 is skipped on purpose of the mix: C4 stays without a cell and is the blank that
  // the gap test expects.
  previewSetInput(sheet, 0, 2, "1");
  previewSetInput(sheet, 1, 2, "words");
  previewSetInput(sheet, 2, 2, "TRUE");
  previewSetInput(sheet, 4, 2, "5");
  previewSetInput(sheet, 5, 2, "6");
  book.sheets.push_back(sheet);
  return book;
}

// Each pair is categories first and values second. The series get no colour, so a test that looks
// at colours sees the palette's choice.
WorkbookChart previewChart(ChartKind kind, std::vector<std::pair<std::string, std::string>> ranges) {
  WorkbookChart chart;
  chart.id = "c1";
  chart.title = "Sales";
  chart.kind = kind;
  chart.anchor.width = 400;
  chart.anchor.height = 300;
  for (auto& [categories, values] : ranges) {
    ChartSeries series;
    series.name = "S";
    series.categories = categories;
    series.values = values;
    chart.series.push_back(series);
  }
  return chart;
}

// Gaps stay in the list as empty values, so a comparison checks where they are as well as the
// numbers.
std::vector<std::optional<double>> previewYs(const ChartDataSeries& series) {
  std::vector<std::optional<double>> ys;
  for (const ChartPoint& point : series.points) ys.push_back(point.y);
  return ys;
}

// Runs one workbook with a hidden row through line, bar and scatter charts. The order of the steps
// matters, because later charts are copied from the line chart after it has been changed.
TEST(ChartPreviewSeriesTest, HiddenRowsGapsLabelsAndColours) {
  Workbook book = previewBook();
  // Set before the engine is made, because its lambda copies the workbook as it stands then. Index
  // 2 is sheet row 3, with Q3 and 30.
  book.sheets[0].hiddenRows = std::vector<std::int64_t>{2};
  FormulaEngine engine([book] { return book; });
  const Sheet& sheet = book.sheets[0];

  WorkbookChart line = previewChart(ChartKind::line, {{"Data!A1:A5", "Data!B1:B5"}});
  // The key 4 is the position in the source range, cell B5. Dropping position 2 moves that cell to
  // point 3, and its colour has to move with it.
  line.series[0].pointColors = std::map<std::int64_t, std::string>{{4, "#FF0000"}};
  Outcome<ChartPreviewData> data = chartPreviewSeries(line, sheet, book, engine);
  ASSERT_TRUE(data) << data.error().message;
  const ChartDataSeries& plotted = data->series.at(0);
  ASSERT_EQ(plotted.points.size(), 4u);
  std::vector<double> xs;
  std::vector<std::string> labels;
  for (const ChartPoint& point : plotted.points) {
    xs.push_back(point.x);
    labels.push_back(point.label);
  }
  // A line chart closes up after a hidden row: the four points left are numbered 0 to 3 without a
  // hole. The scatter chart with text X further down keeps the hole instead.
  EXPECT_EQ(xs, (std::vector<double>{0, 1, 2, 3}));
  EXPECT_EQ(labels, (std::vector<std::string>{"Q1", "Q2", "Q4", "Q5"}));
  EXPECT_EQ(plotted.pointColors, (std::map<std::int64_t, std::string>{{3, "#FF0000"}})) << "source 4 is point 3";
  EXPECT_EQ(plotted.color, "#176B57");
  EXPECT_EQ(data->title, "Sales");

  // With hidden rows plotted, all five cells of B1:B5 are points again. The flag stays false on
  // this chart, which is copied further down.
  line.visibleOnly = false;
  EXPECT_EQ(chartPreviewSeries(line, sheet, book, engine)->series[0].points.size(), 5u);

  // Text, truth values and blanks are gaps that keep their labels.
  WorkbookChart mixed = previewChart(ChartKind::bar, {{"Data!A1:A6", "Data!C1:C6"}});
  // Row 3 holds the TRUE of column C, so it must be plotted for that case to be seen at all.
  mixed.visibleOnly = false;
  Outcome<ChartPreviewData> gaps = chartPreviewSeries(mixed, sheet, book, engine);
  ASSERT_TRUE(gaps);
  // TRUE does not count as 1 and a blank does not count as 0. Both leave a gap, and the six cells
  // still give six points.
  EXPECT_EQ(previewYs(gaps->series[0]),
            (std::vector<std::optional<double>>{1, std::nullopt, std::nullopt, std::nullopt, 5, 6}));
  EXPECT_EQ(gaps->series[0].points[1].label, "Q2");

  // Without categories the labels count from 1, and a scatter chart places its points at 1, 2…
  WorkbookChart numbered = previewChart(ChartKind::scatter, {{"", "Data!B1:B3"}});
  Outcome<ChartPreviewData> scatter = chartPreviewSeries(numbered, sheet, book, engine);
  ASSERT_TRUE(scatter);
  EXPECT_EQ(scatter->series[0].points[1].label, "2");
  EXPECT_EQ(previewYs(scatter->series[0]), (std::vector<std::optional<double>>{10, 20})) << "row 3 is hidden";
  // Without categories a scatter chart counts X from 1, so the second point lies at 2, while the
  // line chart above starts at 0.
  EXPECT_EQ(scatter->series[0].points[1].x, 2);
  // So does a scatter chart whose X column is text: at their positions, hidden ones left out.
  WorkbookChart named = previewChart(ChartKind::scatter, {{"Data!A1:A6", "Data!B1:B6"}});
  Outcome<ChartPreviewData> textX = chartPreviewSeries(named, sheet, book, engine);
  ASSERT_TRUE(textX);
  std::vector<double> textXs;
  for (const ChartPoint& point : textX->series[0].points) textXs.push_back(point.x);
  // The third position is hidden and its number is left unused, so X jumps from 2 to 4.
  EXPECT_EQ(textXs, (std::vector<double>{1, 2, 4, 5, 6}));
  EXPECT_EQ(previewYs(textX->series[0]), (std::vector<std::optional<double>>{10, 20, 40, 50, 60}));
  EXPECT_EQ(textX->series[0].points[2].label, "Q4");

  // The seventh series without a colour takes the first palette colour again.
  WorkbookChart seven = previewChart(ChartKind::line, {});
  // The copied series has point colours but no colour of its own, so all seven take theirs from
  // the palette by index. The palette has six entries, and index 6 wraps round to the first.
  for (int i = 0; i < 7; ++i) seven.series.push_back(line.series[0]);
  seven.series[6].pointColors.reset();
  EXPECT_EQ(chartPreviewSeries(seven, sheet, book, engine)->series[6].color, "#176B57");

  // Four categories against five values are refused and not filled up with blanks.
  WorkbookChart uneven = previewChart(ChartKind::line, {{"Data!A1:A4", "Data!B1:B5"}});
  Outcome<ChartPreviewData> refused = chartPreviewSeries(uneven, sheet, book, engine);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, chart_data_messages::kLengths);

  // Two series of 60,000 cells: refused from their ranges, before a cell is read.
  WorkbookChart huge = previewChart(ChartKind::line, {{"", "Data!D1:D60000"}, {"", "Data!E1:E60000"}});
  Outcome<ChartPreviewData> tooMany = chartPreviewSeries(huge, sheet, book, engine);
  ASSERT_FALSE(tooMany);
  EXPECT_EQ(tooMany.error().message, chart_data_messages::kPreviewPoints);

  WorkbookChart kept = line;
  // A chart kept with a reason is not an error: the call succeeds, passes the reason on and plots
  // no series, although the ranges themselves could be read.
  kept.unsupported = "Kept as read.";
  Outcome<ChartPreviewData> preserved = chartPreviewSeries(kept, sheet, book, engine);
  ASSERT_TRUE(preserved);
  EXPECT_EQ(preserved->unsupported, "Kept as read.");
  EXPECT_TRUE(preserved->series.empty());
}

// The number of points follows xs, so ys must be at least as long. An empty y makes a gap, and
// labels stay empty because the fits below do not depend on them.
std::vector<ChartPoint> previewPoints(std::vector<double> xs, std::vector<std::optional<double>> ys) {
  std::vector<ChartPoint> points;
  for (std::size_t i = 0; i < xs.size(); ++i) points.push_back(ChartPoint{xs[i], ys[i], ""});
  return points;
}

// Category and X cells under a date or time format are labelled as the cells show them, in
// the workbook's date system; numbers under other formats, texts and truth values keep their
// general text. A scatter chart's X axis shows its ticks under the times' format unless the
// axis has a format of its own or is not linked to its cells.
TEST(ChartPreviewSeriesTest, DatesAndTimesAreLabelledAsTheirCellsShowThem) {
  struct Case {
    const char* name;
    std::string input;
    // The number code goes into the cell style as it is. The case with a code under the format
    // "number" shows that a code alone does not make a date label.
    std::optional<std::string> code;  // a date or time format when set
    std::string format = "date";
    bool date1904 = false;
    std::string label;
  };
  // The two date systems lie 1,462 days apart, so 45658 in the 1900 system and 44196 in the 1904
  // system are the same day, 2025-01-01. Times are fractions of a day: 0.375 × 24 is 9:00.
  const std::vector<Case> cases = {
      {"date", "45658", "yyyy-mm-dd", "date", false, "2025-01-01"},
      {"date in the 1904 system", "44196", "yyyy-mm-dd", "date", true, "2025-01-01"},
      {"time", "0.375", "h:mm", "date", false, "9:00"},
      {"date and time", "45658.5", "yyyy-mm-dd hh:mm", "date", false, "2025-01-01 12:00"},
      {"number under a number format", "45658", "0.00", "number", false, "45658"},
      {"general number", "0.375", std::nullopt, "general", false, "0.375"},
      {"text under a date format", "Q1", "yyyy-mm-dd", "date", false, "Q1"},
      {"truth value under a date format", "TRUE", "yyyy-mm-dd", "date", false, "TRUE"},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    Workbook book = previewBook();
    // The date system belongs to the workbook and not to the cell, and it has to be set before the
    // engine takes its copy.
    if (each.date1904) book.source.editOrCreate().date1904 = true;
    CellStyle style;
    style.format = each.format;
    style.numberCode = each.code;
    Cell cell;
    cell.input = each.input;
    cell.setStyle(style);
    // Replaces Q1 in A1 and leaves Q2 in A2, so each chart has one cell under test and one plain
    // text beside it.
    book.sheets[0].setCell(0, 0, cell);
    FormulaEngine engine([book] { return book; });
    // The line chart takes the label from a category cell and the scatter chart from an X cell,
    // and both must read the same.
    for (ChartKind kind : {ChartKind::line, ChartKind::scatter}) {
      Outcome<ChartPreviewData> data =
          chartPreviewSeries(previewChart(kind, {{"Data!A1:A2", "Data!B1:B2"}}), book.sheets[0], book, engine);
      ASSERT_TRUE(data) << data.error().message;
      EXPECT_EQ(data->series[0].points[0].label, each.label);
      // The format of the first cell must not spread to its neighbour.
      EXPECT_EQ(data->series[0].points[1].label, "Q2");
    }
  }

  Workbook book = previewBook();
  CellStyle time;
  time.format = "date";
  time.numberCode = "h:mm";
  for (std::int64_t row = 0; row < 3; ++row) {
    Cell cell;
    // A quarter, a half and three quarters of a day are 6:00, 12:00 and 18:00. With numbers in all
    // three cells, the X column can supply a format for the axis.
    cell.input = row == 0 ? "0.25" : row == 1 ? "0.5" : "0.75";
    cell.setStyle(time);
    book.sheets[0].setCell(row, 0, cell);
  }
  FormulaEngine engine([book] { return book; });
  WorkbookChart scatter = previewChart(ChartKind::scatter, {{"Data!A1:A3", "Data!B1:B3"}});
  Outcome<ChartPreviewData> data = chartPreviewSeries(scatter, book.sheets[0], book, engine);
  ASSERT_TRUE(data) << data.error().message;
  ASSERT_TRUE(data->xDateFormat);
  // The preview carries the cells' own code along, so tick values that match no cell can still be
  // shown in the same form.
  EXPECT_EQ(data->xDateFormat->numberCode, std::optional<std::string>("h:mm"));
  NumberFormatCache cache;
  // No axis options at all count as having no format of its own, so the tick 0.375 is shown as a
  // time, 9:00.
  EXPECT_EQ(chartXAxisLabelText(std::nullopt, *data, &cache, 0.375), "9:00");
  ChartAxisOptions axis;
  axis.numberFormat = "General";
  // The link to the cells wins over the code that the axis names.
  axis.numberFormatSourceLinked = true;
  EXPECT_EQ(chartXAxisLabelText(axis, *data, &cache, 0.375), "9:00");
  // Once the link is off, General is taken at its word and the time reads as the plain number
  // 0.375.
  axis.numberFormatSourceLinked = false;
  EXPECT_EQ(chartXAxisLabelText(axis, *data, &cache, 0.375), "0.375");
  axis.numberFormat = "0.00";
  EXPECT_EQ(chartXAxisLabelText(axis, *data, &cache, 0.375), "0.38");
  // An unset link behaves like one that is off when the axis names a code: 0.375 under "0.00"
  // stays 0.38.
  axis.numberFormatSourceLinked.reset();
  EXPECT_EQ(chartXAxisLabelText(axis, *data, &cache, 0.375), "0.38");
  // Linked to its cells, the axis shows them as they show, whatever code it names.
  axis.numberFormatSourceLinked = true;
  EXPECT_EQ(chartXAxisLabelText(axis, *data, &cache, 0.375), "9:00");
  // The same chart over numbers: no X format, ticks in "%.6g".
  WorkbookChart numbers = previewChart(ChartKind::scatter, {{"Data!B1:B3", "Data!B1:B3"}});
  Outcome<ChartPreviewData> plain = chartPreviewSeries(numbers, book.sheets[0], book, engine);
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->xDateFormat);
  EXPECT_EQ(chartXAxisLabelText(std::nullopt, *plain, &cache, 12.5), "12.5");
}

// Checks the fitted equations, the refusal sentences, moving averages, forecasts, the limit on
// observations and the scaled form of polynomials, on points built by hand without a workbook.
TEST(ChartTrendlineFitTest, EquationsRSquaredAndSentences) {
  namespace dm = chart_data_messages;
  ChartTrendline linear;
  ChartTrendline power;
  power.type = "power";
  ChartTrendline poly2;
  // The order is not set, so the default of 2 makes this a quadratic.
  poly2.type = "poly";
  ChartTrendline moving;
  moving.type = "movingAvg";
  moving.period = 3;
  ChartTrendline logarithmic;
  logarithmic.type = "log";
  struct Case {
    const char* label;
    std::vector<ChartPoint> points;
    ChartTrendline trendline;
    bool numericX;
    // Holds the equation when the fit succeeds and the sentence when it fails. An empty text means
    // the equation is not compared.
    std::string equationOrSentence;
    std::optional<double> rSquared;
    bool fails = false;
  };
  // Category positions start at 0 but are fitted from 1, so 0 to 3 give the same y = 1 + 2x as the
  // scatter points 1 to 4. The power case is exact: 2 × 1² = 2 and 2 × 2² = 8. A constant Y has no
  // variation to explain, so R² is unset and not 0 or 1.
  const std::vector<Case> cases = {
      {"scatter y = 1 + 2x", previewPoints({1, 2, 3, 4}, {3, 5, 7, 9}), linear, true, "y = 1 + 2 x", 1.0},
      {"categories count from 1", previewPoints({0, 1, 2, 3}, {3, 5, 7, 9}), linear, false, "y = 1 + 2 x", 1.0},
      {"power", previewPoints({1, 2}, {2, 8}), power, true, "y = 2 x^2", std::nullopt},
      {"constant Y has no R²", previewPoints({1, 2, 3}, {4, 4, 4}), linear, true, "", std::nullopt},
      {"too few for order 2", previewPoints({1, 2}, {1, 4}), poly2, true,
       "This trendline preview needs 3 numeric observations and at most 66666 for its order. The complete source "
       "data remains in the workbook.",
       std::nullopt, true},
      {"log of a negative X", previewPoints({-1, 2}, {1, 4}), logarithmic, true, dm::kPositiveValues, std::nullopt,
       true},
      {"one X", previewPoints({2, 2, 2}, {1, 4, 5}), linear, true, dm::kDistinctX, std::nullopt, true},
      {"moving average over a gap", previewPoints({0, 1, 2}, {1, std::nullopt, 3}), moving, false,
       dm::kMovingAverage, std::nullopt, true},
  };
  for (const Case& c : cases) {
    Outcome<ChartTrendFit> fit = fitChartTrendline(c.points, c.trendline, c.numericX);
    // A refused fit has no equation or points to read, so the case ends here once its sentence has
    // been compared.
    if (c.fails) {
      ASSERT_FALSE(fit) << c.label;
      EXPECT_EQ(fit.error().message, c.equationOrSentence) << c.label;
      continue;
    }
    ASSERT_TRUE(fit) << c.label << ": " << fit.error().message;
    if (!c.equationOrSentence.empty()) {
      EXPECT_EQ(fit->equation, c.equationOrSentence) << c.label;
    }
    if (c.label == std::string("power")) continue;  // two points fit exactly; R² is 1 or unset by rounding
    // Whether R² is present is checked first, since reading an empty optional in the next step
    // would be undefined.
    ASSERT_EQ(fit->rSquared.has_value(), c.rSquared.has_value()) << c.label;
    if (c.rSquared) {
      EXPECT_NEAR(*fit->rSquared, *c.rSquared, 1e-12) << c.label;
    }
  }

  // A moving average of period 3 over five points: three points at the x of points 3, 4, 5.
  Outcome<ChartTrendFit> averaged = fitChartTrendline(previewPoints({0, 1, 2, 3, 4}, {1, 2, 3, 4, 5}), moving, false);
  ASSERT_TRUE(averaged);
  ASSERT_EQ(averaged->points.size(), 3u);
  EXPECT_EQ(averaged->points[0].x, 2);
  EXPECT_DOUBLE_EQ(*averaged->points[0].y, 2);
  EXPECT_EQ(averaged->points[2].x, 4);
  EXPECT_EQ(averaged->equation, "Moving average (3)");
  // A moving average has no fitted model behind it, so it carries no R².
  EXPECT_FALSE(averaged->rSquared);

  // Forecasts widen the sampled range: X 10…20 forward 2 backward 1 gives 9…22 in 257 samples.
  ChartTrendline forecast;
  // The type stays the default, linear. The points rise by 0.2 for each unit of X, so the line at
  // 22 is 3 + 2 × 0.2 = 3.4.
  forecast.forward = 2;
  forecast.backward = 1;
  Outcome<ChartTrendFit> wide = fitChartTrendline(previewPoints({10, 15, 20}, {1, 2, 3}), forecast, true);
  ASSERT_TRUE(wide);
  // 257 samples make 256 equal steps, here across a range of 13, with both ends included.
  ASSERT_EQ(wide->points.size(), 257u);
  EXPECT_DOUBLE_EQ(wide->points.front().x, 9);
  EXPECT_DOUBLE_EQ(wide->points.back().x, 22);
  EXPECT_NEAR(*wide->points.back().y, 3.4, 1e-9);

  // The sixth order accepts at most 28,571 observations.
  ChartTrendline poly6;
  poly6.type = "poly";
  poly6.order = 6;
  std::vector<ChartPoint> many;
  // One point more than the limit. The limits named in these tests all fit 200,000 / (order + 1)
  // rounded down: 100,000 for a line, 66,666 for order 2 and 28,571 for order 6.
  for (int i = 0; i < 28'572; ++i) many.push_back(ChartPoint{static_cast<double>(i), std::sin(i * 0.001), ""});
  Outcome<ChartTrendFit> tooMany = fitChartTrendline(many, poly6, true);
  ASSERT_FALSE(tooMany);
  EXPECT_NE(tooMany.error().message.find("at most 28571"), std::string::npos);
  // Removing a single point lands exactly on the limit, which must still be accepted.
  many.pop_back();
  EXPECT_TRUE(fitChartTrendline(many, poly6, true));

  // y = 2x² as a polynomial reads in the scaled variable z = (x − 2) / 1 over X 1…3.
  Outcome<ChartTrendFit> square = fitChartTrendline(previewPoints({1, 2, 3}, {2, 8, 18}), poly2, true);
  ASSERT_TRUE(square);
  EXPECT_EQ(square->equation, "y = 8 + 8 z^1 + 2 z^2; z = (x \u2212 2) / 1");
}

// The trendline agrees with LINEST, calculated by the engine on the same cells, to 1e-9
// relative: a line over x far from zero with a small spread, and the three fits made through
// logarithms, each over 2,000 noisy points.
TEST(ChartTrendlineFitTest, AgreesWithLinestOnTheSameCells) {
  struct Case {
    const char* type;
    double offset;
    double step;
    const char* slope;
    const char* intercept;  // LINEST's constant, then mapped as the trendline maps it
  };
  // Offsets suit each fit. The linear X runs from 1e9 to about 1e9 + 740, where a careless sum of
  // squares would lose digits. The fits that take the logarithm of X start at 3, and Y stays above
  // 36, so every logarithm exists.
  const Case cases[] = {
      {"linear", 1e9, 0.37, "=INDEX(LINEST(B1:B2000,A1:A2000),1)", "=INDEX(LINEST(B1:B2000,A1:A2000),2)"},
      {"exp", 1, 0.0037, "=INDEX(LINEST(LN(B1:B2000),A1:A2000),1)", "=INDEX(LINEST(LN(B1:B2000),A1:A2000),2)"},
      {"log", 3, 0.37, "=INDEX(LINEST(B1:B2000,LN(A1:A2000)),1)", "=INDEX(LINEST(B1:B2000,LN(A1:A2000)),2)"},
      {"power", 3, 0.37, "=INDEX(LINEST(LN(B1:B2000),LN(A1:A2000)),1)",
       "=INDEX(LINEST(LN(B1:B2000),LN(A1:A2000)),2)"},
  };
  for (const Case& c : cases) {
    Workbook book;
    Sheet sheet = defaultSheet();
    sheet.id = "s1";
    sheet.name = "Data";
    std::vector<ChartPoint> points;
    for (int i = 0; i < 2000; ++i) {
      const double x = c.offset + c.step * i;
      // A slow rise with a sine on top: the points do not lie on any of the fitted curves, so the
      // agreement covers real residuals.
      const double y = 40 + 0.002 * i + 3 * std::sin(i * 0.7);
      previewSetInput(sheet, i, 0, number_text::package_text(x));
      previewSetInput(sheet, i, 1, number_text::package_text(y));
      // X and Y are written as text and read back, so the points hold the doubles that come out of
      // the cell text and not the ones before rounding to it.
      points.push_back(ChartPoint{*number_text::parse_decimal(number_text::package_text(x)),
                                  *number_text::parse_decimal(number_text::package_text(y)), ""});
    }
    // The formulas sit in D1 and D2, outside the columns they read, so there is no circular
    // reference. They must be in the sheet before it is added to the book and the engine copies
    // it.
    previewSetInput(sheet, 0, 3, c.slope);
    previewSetInput(sheet, 1, 3, c.intercept);
    book.sheets.push_back(sheet);
    FormulaEngine engine([book] { return book; });
    // The formulas need a calculation before their values are read below.
    engine.calculateNow();
    const auto linest = [&](std::int64_t row) {
      const Value value = engine.cellValue("s1", Address{row, 3});
      const auto* number = std::get_if<Value::Number>(&value.kind);
      // An error or text result becomes NaN, which the check for finite values then turns into a
      // failure naming the fit type.
      return number ? number->value : std::nan("");
    };
    // Row 0 holds the slope and row 1 the constant, in the order the formulas were placed.
    const double b = linest(0);
    const double a = linest(1);
    ASSERT_TRUE(std::isfinite(a) && std::isfinite(b)) << c.type;

    ChartTrendline trendline;
    trendline.type = c.type;
    Outcome<ChartTrendFit> fit = fitChartTrendline(points, trendline, true);
    ASSERT_TRUE(fit) << c.type << ": " << fit.error().message;
    ASSERT_EQ(fit->points.size(), 257u);
    for (const ChartPoint& point : fit->points) {
      const std::string type = c.type;
      // For "exp" and "power" LINEST worked on ln y, so its result has to be raised back: exp(a +
      // bx) and exp(a) × x^b. For "log" just X was transformed, so a + b ln x is already in units
      // of Y.
      double expected = a + b * point.x;
      if (type == "exp") expected = std::exp(expected);
      if (type == "log") expected = a + b * std::log(point.x);
      if (type == "power") expected = std::exp(a) * std::pow(point.x, b);
      ASSERT_TRUE(point.y) << c.type << " at " << point.x;
      // The tolerance grows with the expected value, which makes it relative. An absolute 1e-9
      // would mean something different for each size of Y.
      EXPECT_NEAR(*point.y, expected, 1e-9 * std::fabs(expected)) << c.type << " at " << point.x;
    }
  }
}

// Scales work on values divided by a unit, so the expected minimum and maximum are in those units
// while the tick texts are in the chart's own numbers.
TEST(ChartValueScaleTest, RangesTicksAndLabels) {
  struct Case {
    const char* label;
    std::vector<double> values;
    std::optional<ChartAxisOptions> options;
    bool includeZero;
    double unit, minimum, maximum;
    std::vector<std::string> tickTexts;
  };
  ChartAxisOptions fixed;
  fixed.minimum = 0;
  fixed.maximum = 10;
  fixed.majorUnit = 2;
  // Bars 0 to 100 become 0 to 1 in units of 100, and 5% of the range is added at each end: -0.05
  // to 1.05, or -5 to 105 in five steps of 22. A single value 5 is first widened by half a unit
  // each way, then by 5%: 0.45 to 1.55. For -3 and 2 the margin is 5% of 5/3, which is 1/12. Fixed
  // bounds get no margin.
  const std::vector<Case> cases = {
      {"bars 0…100", {0, 40, 100}, std::nullopt, true, 100, -0.05, 1.05, {"-5", "17", "39", "61", "83", "105"}},
      {"one value", {5, 5, 5}, std::nullopt, false, 5, 0.45, 1.55, {"2.25", "3.35", "4.45", "5.55", "6.65", "7.75"}},
      {"zero added", {-3, 2}, std::nullopt, true, 3, -1 - 1.0 / 12, 0.75, {}},
      {"fixed with a unit", {3, 4}, fixed, false, 10, 0, 1, {"0", "2", "4", "6", "8", "10"}},
      // Ticks in General read as cells show numbers: plainly, without the noise of their sums.
      {"totals in millions", {0, 3836667}, std::nullopt, true, 3836667, -0.05, 1.05,
       {"-191833.35", "652233.39", "1496300.13", "2340366.87", "3184433.61", "4028500.35"}},
  };
  for (const Case& c : cases) {
    // The options go in as a pointer, and a null pointer stands for an axis without any.
    const ChartValueScale scale = chartValueScale(c.values, c.options ? &*c.options : nullptr, c.includeZero);
    EXPECT_DOUBLE_EQ(scale.unit, c.unit) << c.label;
    EXPECT_NEAR(scale.minimum, c.minimum, 1e-12) << c.label;
    EXPECT_NEAR(scale.maximum, c.maximum, 1e-12) << c.label;
    // An empty list means that a case checks the range alone.
    if (c.tickTexts.empty()) continue;
    std::vector<std::string> texts;
    for (double tick : scale.ticks()) texts.push_back(formatChartNumber(std::nullopt, false, nullptr, tick));
    EXPECT_EQ(texts, c.tickTexts) << c.label;
  }
  ChartAxisOptions reversed;
  reversed.reversed = true;
  const ChartValueScale flipped = chartValueScale({0, 10}, &reversed, false);
  // Reversing mirrors the position within the plot, so a value at fraction f moves to 1 − f while
  // the range stays as it was.
  EXPECT_NEAR(flipped.fraction(10), 1 - chartValueScale({0, 10}, nullptr, false).fraction(10), 1e-12);
}

// Checks the texts a chart shows for numbers, then which parts a data label takes and from which
// settings, then the reading of numbers typed into axis fields.
TEST(ChartNumberTextTest, FormatsLabelsAndFields) {
  NumberFormatCache cache;
  // General is recognised in any mix of capitals and gives the plain number.
  EXPECT_EQ(formatChartNumber(std::string("gEnErAl"), false, &cache, 0.5), "0.5");
  // Without a format the text stops at nine decimals here, so a third does not show all the digits
  // of a double.
  EXPECT_EQ(formatChartNumber(std::nullopt, false, &cache, 1.0 / 3), "0.333333333");
  EXPECT_EQ(formatChartNumber(std::string("0.00"), false, &cache, 3.14159), "3.14");
  // Day 1 is the first day of the 1900 system, but the 1904 system counts from 0 on 1904-01-01, so
  // the same number there is the second of January.
  EXPECT_EQ(formatChartNumber(std::string("yyyy-mm-dd"), false, &cache, 1), "1900-01-01");
  EXPECT_EQ(formatChartNumber(std::string("yyyy-mm-dd"), true, &cache, 1), "1904-01-02");
  EXPECT_EQ(formatChartNumber(std::string("0.0%"), false, &cache, 0.25), "25.0%");

  // The ranges can stay empty, because the label is built from the arguments and no cell is read.
  WorkbookChart chart = previewChart(ChartKind::bar, {{"", ""}});
  ChartDataLabels labels;
  labels.value = true;
  labels.category = true;
  chart.dataLabels = labels;
  ChartDataSeries plotted;
  plotted.name = "North";
  // The category comes before the value, whatever order the flags were set in, and the default
  // separator is a comma and a space. The series name North is left out because the labels do not
  // ask for it.
  EXPECT_EQ(chartDataLabelText(1200, "Q1", 0, 0, false, chart, plotted, false, &cache), "Q1, 1200");
  // These labels have nothing switched on. They still replace the chart's labels completely, so
  // the result is no text instead of a fall back to "Q1, 1200".
  chart.series[0].dataLabels = ChartDataLabels{};
  EXPECT_FALSE(chartDataLabelText(1200, "Q1", 0, 0, false, chart, plotted, false, &cache)) << "series labels win";
  labels.percent = true;
  labels.category = false;
  chart.series[0].dataLabels = labels;
  // The share 0.25 is shown as a percentage with one decimal and follows the value.
  EXPECT_EQ(chartDataLabelText(5, "Q1", 0, 0.25, true, chart, plotted, false, &cache), "5, 25.0%");

  EXPECT_EQ(*axisFieldNumber(" 12 \n"), 12);
  // An empty field is a valid answer meaning no number, which leaves the bound automatic. It has
  // to stay distinct from a refusal, hence the optional inside the outcome.
  EXPECT_FALSE(axisFieldNumber("").value().has_value());
  // 1e400 is written correctly but exceeds the range of a double, and "inf" would be read as
  // infinity by a lenient parser. Both are refused like plain words.
  for (const char* bad : {"1e400", "abc", "inf"}) {
    Outcome<std::optional<double>> refused = axisFieldNumber(bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().message, chart_scale_messages::kAxisNumber);
    // The secondary axis refuses the same texts with a sentence of its own, so a user can tell
    // which field is meant.
    EXPECT_EQ(secondaryAxisFieldNumber(bad).error().message, chart_scale_messages::kSecondaryAxisNumber);
  }
}

TEST(ChartThinningTest, KeepsExtremesAndGaps) {
  std::vector<ChartPoint> dense;
  // The point at 5,000 is scaled by 50 and reaches about 19, while all the others stay within -1
  // and 1. Thinning that picked points at even distances could miss it.
  for (int i = 0; i < 10'000; ++i)
    dense.push_back(ChartPoint{static_cast<double>(i), std::sin(i * 0.37) * (i == 5'000 ? 50 : 1), ""});
  const std::vector<ChartPoint> thin = thinChartPoints(dense, 300);
  // The bound is four points for each of the 300 asked for, and the first and last points have to
  // stay so the line keeps its full width.
  EXPECT_LE(thin.size(), 1'200u);
  EXPECT_EQ(thin.front().x, 0);
  EXPECT_EQ(thin.back().x, 9'999);
  bool peak = false;
  for (const ChartPoint& point : thin) peak = peak || point.x == 5'000;
  EXPECT_TRUE(peak) << "the highest point survives";

  // Exactly 1,200 points is still within the bound, so the list comes back with nothing removed.
  std::vector<ChartPoint> few(dense.begin(), dense.begin() + 1'200);
  EXPECT_EQ(thinChartPoints(few, 300).size(), 1'200u);

  std::vector<ChartPoint> gaps = dense;
  // Three neighbouring gaps break the line at one place. One gap is enough to keep that break, and
  // losing all of them would join the two sides.
  for (int i = 4'000; i < 4'003; ++i) gaps[i].y.reset();
  const std::vector<ChartPoint> thinGaps = thinChartPoints(gaps, 300);
  int gapCount = 0;
  for (const ChartPoint& point : thinGaps) gapCount += point.y ? 0 : 1;
  EXPECT_EQ(gapCount, 1);
}

// Storing returns a new workbook and leaves the one passed in as it was, so the original book
// serves again for the refusals further down.
TEST(ChartStoreTest, StoresAfterFittingAndRefusesUnfittable) {
  const Workbook book = previewBook();
  WorkbookChart chart = previewChart(ChartKind::scatter, {{"Data!B1:B6", "Data!B1:B6"}});
  chart.anchor.start = Address{10, 0};
  chart.series[0].color = "#176B57";
  // A default trendline is linear, and it has to be fitted before the chart is accepted. X and Y
  // are the same cells here, so the six points lie on a line and the fit succeeds.
  chart.series[0].trendline = ChartTrendline{};
  Outcome<Workbook> stored = storeChart(chart, "s1", book);
  ASSERT_TRUE(stored) << stored.error().message;
  ASSERT_TRUE(stored->sheets[0].charts);
  ASSERT_EQ(stored->sheets[0].charts->size(), 1u);
  // The stored record is decoded again and compared whole, so a field lost on the way into the
  // sheet would show.
  EXPECT_EQ(*chartFromRecord(stored->sheets[0].charts->front()), chart);

  WorkbookChart retitled = chart;
  retitled.title = "Again";
  // Starts from the workbook that already holds the chart. Starting from the first one would give
  // a count of 1 even if nothing were replaced.
  Outcome<Workbook> replaced = storeChart(retitled, "s1", *stored);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->sheets[0].charts->size(), 1u) << "the same id is replaced";

  WorkbookChart flat = chart;
  flat.series[0].categories = "Data!C5:C6";
  flat.series[0].values = "Data!B1:B2";
  flat.series[0].categories = "Data!B1:B1";
  flat.series[0].values = "Data!B2:B2";
  // One cell in each range gives a single observation, and a line needs two. The sentence comes
  // from the fit, so the chart is refused before it reaches the sheet.
  Outcome<Workbook> unfit = storeChart(flat, "s1", book);
  ASSERT_FALSE(unfit);
  EXPECT_EQ(unfit.error().message,
            "This trendline preview needs 2 numeric observations and at most 100000 for its order. The complete "
            "source data remains in the workbook.");
  // An id that matches no sheet is refused with a sentence of its own, even though the chart
  // itself could be stored.
  EXPECT_EQ(storeChart(chart, "gone", book).error().message, chart_data_messages::kSheetRemoved);
}

// Builds charts from a block whose first row holds the series titles and whose first column holds
// the categories. Each further column becomes one series.
TEST(ChartCreationTest, SeriesFromHeaderAndColumns) {
  Sheet sheet = defaultSheet();
  sheet.name = "Sheet 1";
  // The leading apostrophe marks the input as text. The series name must be the shown text, Total,
  // without it.
  previewSetInput(sheet, 0, 1, "'Total");
  // The range is first row, first column, last row, last column, all counted from 0: A1 to D10.
  // That leaves three value columns and nine rows of data below the header.
  Outcome<WorkbookChart> chart = newChartFromRange(sheet, ChartSourceRange{0, 0, 9, 3}, ChartKind::bar);
  ASSERT_TRUE(chart);
  ASSERT_EQ(chart->series.size(), 3u);
  EXPECT_EQ(chart->series[0].name, "Total");
  // The sheet name contains a space, so it has to stand in quotes in each reference.
  EXPECT_EQ(chart->series[0].titleReference, "'Sheet 1'!$B$1");
  EXPECT_EQ(chart->series[0].categories, "'Sheet 1'!$A$2:$A$10");
  EXPECT_EQ(chart->series[2].values, "'Sheet 1'!$D$2:$D$10");
  EXPECT_EQ(chart->series[2].color, "#C27D24");
  // The block ends at row index 9, and the chart starts two rows further on, which leaves one
  // empty row between them.
  EXPECT_EQ(chart->anchor.start, (Address{11, 0}));
  EXPECT_EQ(chart->anchor.width, 560);
  EXPECT_EQ(chart->anchor.height, 320);
  EXPECT_EQ(chart->title, "Chart");
  EXPECT_TRUE(chart->legend);
  // Columns 0 to 16 give 16 series, the widest block accepted here. The seventh starts the palette
  // again, as in the preview.
  EXPECT_EQ(newChartFromRange(sheet, ChartSourceRange{0, 0, 9, 16}, ChartKind::line)->series[6].color, "#176B57");
  // With a single row of data the range shrinks to one cell and is written without a colon.
  EXPECT_EQ(newChartFromRange(sheet, ChartSourceRange{0, 0, 1, 1}, ChartKind::bar)->series[0].categories,
            "'Sheet 1'!$A$2");
  // Two rows below index 99,999 would be 100,001, so the anchor is held at 99,999.
  EXPECT_EQ(newChartFromRange(sheet, ChartSourceRange{99'990, 0, 99'999, 1}, ChartKind::bar)->anchor.start.row, 99'999);

  struct Refusal {
    ChartSourceRange range;
    ChartKind kind;
    const char* sentence;
  };
  // In turn: 17 value columns, one more than accepted, then a header without data rows, then a
  // category column without values, then a pie with two value columns. The last is an acceptable
  // block for other kinds, so it has its own sentence.
  for (const Refusal& r : {Refusal{{0, 0, 9, 17}, ChartKind::bar, chart_creation_messages::kShape},
                           Refusal{{0, 0, 0, 3}, ChartKind::bar, chart_creation_messages::kShape},
                           Refusal{{0, 0, 9, 0}, ChartKind::bar, chart_creation_messages::kShape},
                           Refusal{{0, 0, 4, 2}, ChartKind::pie, chart_creation_messages::kPieColumns}}) {
    Outcome<WorkbookChart> refused = newChartFromRange(sheet, r.range, r.kind);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, r.sentence);
  }
  // The same five rows with one value column are accepted, which shows that the pie was refused
  // for its second column.
  EXPECT_TRUE(newChartFromRange(sheet, ChartSourceRange{0, 0, 4, 1}, ChartKind::pie));
}

}  // namespace
}  // namespace tarnell::charts
