// The chart model as values: its JSON form and refusals, plot groups and series order, the
// error bar and tick computations, and every validation sentence in its order.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "calculation/FormulaEngine.h"
#include "charts/ChartModel.h"
#include "charts/ChartPlotGroups.h"
#include "charts/ChartValidation.h"
#include "model/Sheet.h"
#include "model/Workbook.h"
#include "model/WorkbookJSON.h"

namespace tarnell::charts {
namespace {

using nlohmann::json;

// Sets just the name and the two ranges, so every other field keeps its default and a test adds
// the plot kind, colour or axis it needs afterwards. Ranges are plain text at this point, and an
// empty category text stands for a series without categories.
ChartSeries modelSeries(std::string values, std::string categories = "") {
  ChartSeries series;
  series.name = "S";
  series.values = std::move(values);
  series.categories = std::move(categories);
  return series;
}

// An argument of std::nullopt leaves that field unset, so a case can break one rule of the axis
// without touching the others.
ChartAxisOptions modelAxis(std::optional<double> minimum, std::optional<double> maximum,
                           std::optional<double> majorUnit) {
  ChartAxisOptions axis;
  axis.minimum = minimum;
  axis.maximum = maximum;
  axis.majorUnit = majorUnit;
  return axis;
}

// Value labels are switched on in each result, so a case varies just the position and the
// percentage flag.
ChartDataLabels modelLabels(std::optional<std::string> position, bool percent) {
  ChartDataLabels labels;
  labels.value = true;
  labels.percent = percent;
  labels.position = std::move(position);
  return labels;
}

// The fixed id "c1" matters to the validation test: a chart is compared there with the stored one
// of the same id, and cases that must escape that comparison change the id.
WorkbookChart modelChart(ChartKind kind, std::vector<ChartSeries> series) {
  WorkbookChart chart;
  chart.id = "c1";
  chart.title = "Sales";
  chart.kind = kind;
  chart.series = std::move(series);
  // Rows and columns count from 0, so this is cell B2.
  chart.anchor.start = Address{1, 1};
  chart.anchor.width = 300;
  chart.anchor.height = 200;
  chart.legend = true;
  return chart;
}

// Uses one chart with most optional fields filled and one with none, so that both the writing and
// the omission of fields are covered. The refusals then damage the JSON of those same charts.
TEST(ChartModel, JsonRoundTripsAndRefusals) {
  WorkbookChart full = modelChart(ChartKind::line, {modelSeries("Data!B2:B5", "Data!A2:A5")});
  full.gapWidth = 87.5;
  full.titleReference = "Data!A1";
  // These values are matched to fields by position, so a field added to or moved within the struct
  // changes what this line sets.
  full.categoryAxis = ChartAxisOptions{"X", 1.0, 9.0, std::nullopt, "0.0", false, true, false};
  full.dataLabels = ChartDataLabels{true, false, true, false, "t", std::nullopt, std::nullopt, "; "};
  full.origin = DrawingOrigin{"xl/drawings/drawing1.xml", 2, "rId3", "xl/charts/chart4.xml"};
  full.structureRestriction = kChartExtensionRestriction;
  ChartSeries& series = full.series.front();
  series.color = "#C27D24";
  series.opacity = 0.5;
  // JSON object keys are text, so the integer keys 0 and 12 have to be written as "0" and "12" and
  // read back as numbers.
  series.pointColors = std::map<std::int64_t, std::string>{{0, "#112233"}, {12, "#445566"}};
  // The trendline and the error bars are present but hold nothing but defaults. Decoding must keep
  // them apart from absent ones, or the comparison below fails.
  series.trendline = ChartTrendline{};
  series.errorBars = std::vector<ChartErrorBars>{ChartErrorBars{}};
  series.plotKind = ChartKind::bar;
  series.secondaryAxis = true;

  const WorkbookChart bare = modelChart(ChartKind::bar, {modelSeries("A1:A3")});
  for (const WorkbookChart& chart : {full, bare}) {
    const json encoded = chartJSON(chart);
    Outcome<WorkbookChart> decoded = decodeChartJSON<WorkbookChart>(encoded);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(*decoded, chart);
    // The second route goes through the record form, which is what a sheet keeps in its list of
    // charts.
    Outcome<WorkbookChart> viaRecord = chartFromRecord(chartRecord(chart));
    ASSERT_TRUE(viaRecord);
    EXPECT_EQ(*viaRecord, chart);
  }
  const json bareJSON = chartJSON(bare);
  // Unset options have to be left out altogether: contains() would also be true for a key written
  // as null.
  for (const char* absent : {"titleReference", "gapWidth", "categoryAxis", "valueAxis", "secondaryCategoryAxis",
                             "secondaryValueAxis", "origin", "unsupported"})
    EXPECT_FALSE(bareJSON.contains(absent)) << absent;
  EXPECT_EQ(chartJSON(full)["series"][0]["pointColors"]["12"], "#445566");

  struct Refusal {
    const char* label;
    json value;
    const char* sentence;
  };
  // Each broken value starts from JSON that has just decoded, and one thing is changed in it, so
  // the sentence can be traced to that change. The full chart serves where the damaged part is
  // absent from the bare one.
  json noValues = chartJSON(bare);
  noValues["series"][0].erase("values");
  json badKind = chartJSON(bare);
  // Kind names are matched with their case, so "Bar" is as unknown as a made-up name.
  badKind["kind"] = "Bar";
  json badPlotKind = chartJSON(bare);
  badPlotKind["series"][0]["plotKind"] = "doughnut";
  json fractionalOrder = chartJSON(full);
  // 2.5 is a valid JSON number, so this case shows that the order must also be whole rather than
  // be cut to 2.
  fractionalOrder["series"][0]["trendline"]["order"] = 2.5;
  json textLegend = chartJSON(bare);
  textLegend["legend"] = "yes";
  json noAnchor = chartJSON(bare);
  noAnchor.erase("anchor");
  json badPointKey = chartJSON(full);
  // The valid keys "0" and "12" stay in place, so one bad key is enough to refuse the chart.
  badPointKey["series"][0]["pointColors"]["x"] = "#000000";
  const std::vector<Refusal> refusals = {
      {"series without values", noValues, kJSONMissingSentence},
      {"kind with a capital", badKind, kJSONFormatSentence},
      {"unknown plot kind", badPlotKind, kJSONFormatSentence},
      {"fractional trendline order", fractionalOrder, kJSONFormatSentence},
      {"legend as text", textLegend, kJSONFormatSentence},
      {"no anchor", noAnchor, kJSONMissingSentence},
      {"point colour key not a number", badPointKey, kJSONFormatSentence},
  };
  // A missing required field and a field of the wrong form have different sentences, so the exact
  // text is compared and not just the failure.
  for (const Refusal& refusal : refusals) {
    Outcome<WorkbookChart> decoded = decodeChartJSON<WorkbookChart>(refusal.value);
    ASSERT_FALSE(decoded) << refusal.label;
    EXPECT_EQ(decoded.error().message, refusal.sentence) << refusal.label;
  }
  // A colour that was not set stays unset after decoding. This matters because the preview picks a
  // palette colour for a series without one.
  json noColor = chartJSON(modelSeries("A1:A2"));
  Outcome<ChartSeries> decodedSeries = decodeChartJSON<ChartSeries>(noColor);
  ASSERT_TRUE(decodedSeries);
  EXPECT_FALSE(decodedSeries->color);
}

// Pins the small pure functions of the model to exact results, with the defaults that other tests
// rely on when they write ChartTrendline{} or ChartErrorBars{}.
TEST(ChartModel, KindsDefaultsErrorBarsAndTicks) {
  EXPECT_FALSE(chartKindFromText("Bar"));
  EXPECT_EQ(chartKindFromText("scatter"), ChartKind::scatter);
  EXPECT_EQ(plotElementName(ChartKind::area), "areaChart");
  // The defaults are spelled out by position. The forecast test, for one, sets no type and counts
  // on "linear".
  EXPECT_EQ(ChartTrendline{}, (ChartTrendline{"linear", 2, 2, 0, 0, std::nullopt, false, false}));
  EXPECT_EQ(ChartErrorBars{}, (ChartErrorBars{"y", "both", "fixedVal", 1, true}));

  // Ten percent is taken of the size of the value: 10% of 50 is 5, so -50 reaches from -55 to -45.
  // The lower end comes first for a negative value too.
  EXPECT_EQ(errorBarExtent({"y", "both", "percentage", 10, true}, -50), std::make_pair(-55.0, -45.0));
  // A bar in the plus direction starts at the value itself, so 3 with a fixed 2 covers 3 to 5.
  EXPECT_EQ(errorBarExtent({"y", "plus", "fixedVal", 2, true}, 3), std::make_pair(3.0, 5.0));
  // There is no finite extent around infinity, so the result is empty instead of a pair of
  // infinities.
  EXPECT_FALSE(errorBarExtent({}, std::numeric_limits<double>::infinity()));

  EXPECT_EQ(axisTickValues(1, 0, 10, 2.0), (std::vector<double>{0, 2, 4, 6, 8, 10}));
  // Without a major unit the range is cut into five equal steps, here (10 − 0) / 5 = 2, which
  // gives the same six ticks as the explicit unit above.
  EXPECT_EQ(axisTickValues(1, 0, 10, std::nullopt), (std::vector<double>{0, 2, 4, 6, 8, 10}));
  // A unit of 0.001 would give 100,001 ticks, so the step is widened to a multiple of the unit:
  // 100,000 steps / 12 is 8,333.3, rounded up to 8,334, or 8.334. Twelve ticks then run from 0 to
  // 11 × 8.334 = 91.674, and the next one would pass 100.
  const std::vector<double> dense = axisTickValues(1, 0, 100, 0.001);
  ASSERT_EQ(dense.size(), 12u);
  EXPECT_NEAR(dense[1], 8.334, 1e-9);
  EXPECT_NEAR(dense.back(), 91.674, 1e-9);
  // A maximum below the minimum still yields six ticks. The test fixes their number, not their
  // values.
  EXPECT_EQ(axisTickValues(1, 10, 5, 1.0).size(), 6u);
}

// Covers how series are gathered into plot groups by kind and axis, and how they are put in order
// by their source ids.
TEST(ChartPlotGroupsTest, GroupsKeysAndSeriesOrder) {
  // Both settings may stay unset, so the cases can show the fallback to the chart's own kind and
  // to the primary axis.
  const auto withKind = [](std::optional<ChartKind> kind, std::optional<bool> secondary) {
    ChartSeries series = modelSeries("A1:A3");
    series.plotKind = kind;
    series.secondaryAxis = secondary;
    return series;
  };
  struct Case {
    const char* label;
    WorkbookChart chart;
    std::vector<ChartPlotGroup> groups;
  };
  // Expected order: the primary group of the chart's own kind, then other primary groups, then
  // secondary ones. In the second case series 0 is a line, yet the bar group {1, 2} comes first.
  // An explicit bar on the primary axis joins the series that left both settings unset.
  const std::vector<Case> cases = {
      {"line chart with a primary bar and a secondary line",
       modelChart(ChartKind::line, {withKind(std::nullopt, std::nullopt), withKind(ChartKind::bar, std::nullopt),
                                    withKind(ChartKind::line, true)}),
       {{ChartKind::line, false, {0}}, {ChartKind::bar, false, {1}}, {ChartKind::line, true, {2}}}},
      {"bar chart whose first series is a line",
       modelChart(ChartKind::bar, {withKind(ChartKind::line, std::nullopt), withKind(std::nullopt, std::nullopt),
                                   withKind(ChartKind::bar, false)}),
       {{ChartKind::bar, false, {1, 2}}, {ChartKind::line, false, {0}}}},
      {"secondary group of the main kind after every primary group",
       modelChart(ChartKind::bar, {withKind(std::nullopt, true), withKind(ChartKind::line, std::nullopt),
                                   withKind(std::nullopt, std::nullopt)}),
       {{ChartKind::bar, false, {2}}, {ChartKind::line, false, {1}}, {ChartKind::bar, true, {0}}}},
  };
  for (const Case& c : cases) EXPECT_EQ(chartPlotGroups(c.chart), c.groups) << c.label;
  // There is one key for each series, in series order, so a key's position is the series index and
  // not the group index.
  EXPECT_EQ(seriesGroupKeys(cases[0].chart), (std::vector<std::string>{"line:primary", "bar:primary", "line:secondary"}));

  // Series 0 is a primary bar, series 1 falls back to the chart's line kind and series 2 is a
  // secondary bar, so each of the two queries below finds exactly one index.
  WorkbookChart mixed = modelChart(ChartKind::line, {withKind(ChartKind::bar, std::nullopt),
                                                     withKind(std::nullopt, std::nullopt), withKind(ChartKind::bar, true)});
  EXPECT_EQ(primaryBarSeriesIndices(0, 3, mixed), (std::vector<std::size_t>{0}));
  EXPECT_EQ(secondaryBarSeriesIndices(0, 3, mixed), (std::vector<std::size_t>{2}));

  std::vector<ChartSeries> ordered;
  for (const char* id : {"a", "b", "c", "d"}) {
    ChartSeries series = modelSeries("A1:A2");
    series.sourceID = id;
    ordered.push_back(series);
  }
  ordered[3].sourceID.reset();
  // The series without an id sorts as if its order were 0, and equal orders keep their former
  // sequence. The keys 2, 0, 1, 0 of a, b, c and the unnamed one therefore give b, unnamed, c, a.
  sortSeriesByOrder(ordered, {{"a", 2}, {"b", 0}, {"c", 1}});
  std::vector<std::optional<std::string>> ids;
  for (const ChartSeries& series : ordered) ids.push_back(series.sourceID);
  EXPECT_EQ(ids, (std::vector<std::optional<std::string>>{"b", std::nullopt, "c", "a"}));
}

// A workbook with a sheet "Data" whose columns A and B hold six numbers each.
Workbook validationBook() {
  Workbook book;
  Sheet sheet = defaultSheet();
  sheet.id = "s1";
  sheet.name = "Data";
  for (std::int64_t row = 0; row < 6; ++row) {
    Cell cell;
    cell.input = std::to_string(row + 1);
    cell.styleBox = internStyle(CellStyle{});
    sheet.cells.set(Address{row, 0}, cell);
    cell.input = std::to_string(10 * (row + 1));
    sheet.cells.set(Address{row, 1}, cell);
  }
  // Row indices count from 0, so this hides sheet row 3, which holds 3 and 30. The hidden position
  // test at the end depends on it.
  sheet.hiddenRows = std::vector<std::int64_t>{2};
  book.sheets.push_back(sheet);
  return book;
}

// Each case changes a copy of one valid chart and expects one exact sentence. When a change breaks
// more than one rule, the expected sentence also fixes which check speaks first.
TEST(ChartValidationTest, EverySentenceInItsOrder) {
  namespace m = chart_messages;
  const Workbook book = validationBook();
  const Sheet& sheet = book.sheets.front();
  const WorkbookChart valid = modelChart(ChartKind::bar, {modelSeries("Data!B1:B6", "Data!A1:A6")});
  // The starting chart must pass by itself, otherwise a sentence below could come from it and not
  // from the change.
  ASSERT_TRUE(validateChart(valid, sheet, book));

  struct Case {
    const char* label;
    std::function<void(WorkbookChart&)> change;
    std::string sentence;
  };
  // Adds a line on the secondary axis over the same categories as the bars, so each case that uses
  // it needs one further change to be refused.
  const auto secondaryLine = [](WorkbookChart& c) {
    c.series.push_back(modelSeries("Data!A1:A6", "Data!A1:A6"));
    c.series.back().plotKind = ChartKind::line;
    c.series.back().secondaryAxis = true;
  };
  const std::vector<Case> cases = {
      {"legend position", [](WorkbookChart& c) { c.legendPosition = "x"; }, m::kLegendPosition},
      {"infinite axis bound", [](WorkbookChart& c) { c.valueAxis = modelAxis(INFINITY, std::nullopt, std::nullopt); }, m::kAxisBounds},
      {"zero major unit", [](WorkbookChart& c) { c.valueAxis = modelAxis(std::nullopt, std::nullopt, 0.0); },
       m::kAxisBounds},
      {"minimum equal to maximum", [](WorkbookChart& c) { c.valueAxis = modelAxis(10.0, 10.0, std::nullopt); },
       m::kAxisOrder},
      {"label position of lines on bars",
       [](WorkbookChart& c) { c.dataLabels = modelLabels("l", false); }, m::kLabelPosition},
      {"percentage labels on bars",
       [](WorkbookChart& c) { c.dataLabels = modelLabels(std::nullopt, true); }, m::kPercentLabels},
      {"horizontal combination",
       [&](WorkbookChart& c) {
         secondaryLine(c);
         c.horizontalBars = true;
       },
       m::kCombination},
      {"only series on the secondary axis", [](WorkbookChart& c) { c.series[0].secondaryAxis = true; }, m::kPrimaryAxis},
      {"no series", [](WorkbookChart& c) { c.series.clear(); }, m::kPrimaryAxis},
      {"only primary series plotted as a line", [](WorkbookChart& c) { c.series[0].plotKind = ChartKind::line; },
       m::kMainType},
      {"combination over other categories",
       [&](WorkbookChart& c) {
         secondaryLine(c);
         // B1:B6 has six cells like the values, so the lengths match and what differs is the
         // category range of the first series.
         c.series.back().categories = "Data!B1:B6";
       },
       m::kSameCategories},
      {"trendline of order 7",
       [](WorkbookChart& c) {
         // The optional has to be filled before its order can be set through the arrow. The type
         // stays "linear", so the limit on the order holds even for a type that is not a
         // polynomial.
         c.series[0].trendline = ChartTrendline{};
         c.series[0].trendline->order = 7;
       },
       m::kTrendline},
      {"two y error bars",
       [](WorkbookChart& c) { c.series[0].errorBars = std::vector<ChartErrorBars>{ChartErrorBars{}, ChartErrorBars{}}; },
       m::kErrorBarCount},
      {"y error bars on horizontal bars",
       [](WorkbookChart& c) {
         // The single default error bar runs along y, so the count rule passes and the direction
         // on horizontal bars is what is refused.
         c.horizontalBars = true;
         c.series[0].errorBars = std::vector<ChartErrorBars>{ChartErrorBars{}};
       },
       m::kErrorBarValue},
      {"restructured chart with extensions",
       [](WorkbookChart& c) { c.kind = ChartKind::line; }, m::kExtensions},
      {"unsupported reason", [](WorkbookChart& c) { c.unsupported = "kept"; }, m::kShape},
      {"pie with two series",
       [](WorkbookChart& c) {
         c.kind = ChartKind::pie;
         // Under the id "c1" a new kind would meet the stored chart's restriction first, as in the
         // case of the restructured chart. An id that is not stored lets the rule for the number
         // of pie series answer.
         c.id = "other";
         c.series.push_back(c.series[0]);
       },
       m::kShape},
      {"title of 513 characters", [](WorkbookChart& c) { c.title = std::string(513, 'x'); }, m::kTitleLength},
      {"title reference over two rows and two columns", [](WorkbookChart& c) { c.titleReference = "Data!A1:B2"; },
       m::kTitleReference},
      {"colour without its sixth digit", [](WorkbookChart& c) { c.series[0].color = "#A1B2C"; }, m::kColors},
      {"values over two columns", [](WorkbookChart& c) { c.series[0].values = "Data!A1:B2"; }, m::kValueRange},
      {"categories shorter than values", [](WorkbookChart& c) { c.series[0].categories = "Data!A1:A5"; },
       m::kMatchingLengths},
      {"series title reference that names no cells", [](WorkbookChart& c) { c.series[0].titleReference = "standard"; },
       m::kSeriesTitleReference},
      {"two series of 60,000 points",
       [](WorkbookChart& c) {
         // A new id again avoids the comparison with the stored chart. The two series hold 60,000
         // points each, 120,000 together, and the limit tested is the one on the sum.
         c.id = "other";
         c.series = {modelSeries("Data!C1:C60000"), modelSeries("Data!D1:D60000")};
       },
       m::kTotalPoints},
  };
  Sheet storedSheet = sheet;
  WorkbookChart stored = valid;
  // The restriction is placed on the stored chart alone. The charts being checked do not carry it,
  // so a refused change of kind shows that the stored record of the same id is consulted.
  stored.structureRestriction = kChartExtensionRestriction;
  storedSheet.charts = std::vector<PreservedRecord>{chartRecord(stored)};
  for (const Case& c : cases) {
    // A fresh copy for each case keeps one change from leaking into the next.
    WorkbookChart chart = valid;
    c.change(chart);
    Outcome<void> checked = validateChart(chart, storedSheet, book);
    ASSERT_FALSE(checked) << c.label;
    EXPECT_EQ(checked.error().message, c.sentence) << c.label;
  }
  WorkbookChart retitled = valid;
  // 512 characters is the longest title accepted, one fewer than in the refused case. A title may
  // change on a restricted chart because it is not part of the structure.
  retitled.title = std::string(512, 'x');
  EXPECT_TRUE(validateChart(retitled, storedSheet, book)) << "a new title keeps the structure";

  // The lambda owns a copy of the workbook, so the engine keeps reading that state whatever
  // happens to the local variable.
  FormulaEngine engine([book] { return book; });
  // A leading equals sign and dollar signs are accepted in a range. B2 to B4 are rows 1 to 3
  // counted from 0, which hold 20, 30 and 40.
  Outcome<std::vector<Value>> cells = chartSeriesCells("=Data!$B$2:$B$4", sheet, book, engine);
  ASSERT_TRUE(cells) << cells.error().message;
  EXPECT_EQ(*cells, (std::vector<Value>{Value::number(20), Value::number(30), Value::number(40)}));
  Outcome<std::vector<Value>> square = chartSeriesCells("Data!A1:B2", sheet, book, engine);
  ASSERT_FALSE(square);
  EXPECT_EQ(square.error().message, m::kSeriesRange);

  // Positions count within the range from 0. A1:A5 starts at row 0, so hidden row 2 is position 2.
  EXPECT_EQ(hiddenSeriesPositions("Data!A1:A5", valid, sheet, book), (std::set<std::size_t>{2}));
  WorkbookChart everything = valid;
  // When hidden rows are to be plotted, no position is reported, although the sheet still hides
  // the row.
  everything.visibleOnly = false;
  EXPECT_TRUE(hiddenSeriesPositions("Data!A1:A5", everything, sheet, book).empty());
}

}  // namespace
}  // namespace tarnell::charts
