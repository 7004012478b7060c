// Sparkline groups as values: their record form and copies, the checks and limits of editing,
// the points read from source cells, and the figure one sparkline draws.
#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "model/Uuid.h"
#include "model/Workbook.h"
#include "sparkline-commands/SparklineCommands.h"
#include "sparklines/SparklineEditing.h"
#include "sparklines/SparklineMessages.h"
#include "sparklines/SparklineRendering.h"

namespace tarnell {
namespace {

namespace sp = sparklines;
namespace sparkmsg = sparklines::messages;

// Sheet "Data" holds rows of numbers in A1:D3; row 4 has a blank, a text and a negative value.
Workbook sparklineLogicBook() {
  Workbook book = newWorkbook();
  book.sheets[0].name = "Data";
  const char* rows[][4] = {{"1", "2", "3", "4"}, {"5", "5", "5", "5"}, {"2", "-1", "0", "4"}, {"3", "", "x", "-2"}};
  for (std::int64_t r = 0; r < 4; ++r)
    for (std::int64_t c = 0; c < 4; ++c) {
      Cell cell;
      cell.input = rows[r][c];
      // An empty input is not stored, so B4 is a cell the sheet does not have. The cases for
      // blanks depend on that.
      if (!cell.input.empty()) book.sheets[0].setCell(r, c, std::move(cell));
    }
  return book;
}

// Stands in for the calculated values: it reads the input text as a literal and evaluates no
// formula. An unknown sheet ID gives a blank.
Value sparklineLogicValue(const Workbook& book, const std::string& id, Address at) {
  for (const Sheet& sheet : book.sheets)
    if (sheet.id == id) return literalInputValue(sheet.cellAt(at.row, at.col).input);
  return Value::blank();
}

// Destinations run down column F, one for each formula: the first gets F1, the second F2. They
// never clash within a group, but two groups made here both start at F1, which the replacing test
// uses.
sp::SparklineGroup sparklineLogicGroup(std::vector<std::string> formulas, std::string type = "line") {
  sp::SparklineGroup group = sp::newSparklineGroup();
  group.type = std::move(type);
  for (std::size_t i = 0; i < formulas.size(); ++i)
    group.lines.push_back(sp::CellSparkline{newUUIDText(), "F" + std::to_string(i + 1), formulas[i]});
  return group;
}

// The lambda holds `book` by reference, so it must not be kept beyond this call.
Outcome<sp::SharedSparklineDataset> sparklineLogicSeries(const sp::SparklineGroup& group, const Workbook& book) {
  return sp::sparklinePreviewSeries(group, book.sheets[0], book,
                                    [&book](const std::string& id, Address at) { return sparklineLogicValue(book, id, at); });
}

TEST(SparklineModel, RecordFormKeepsEveryFieldAndMissingKeysDoNotRead) {
  // The fields set below differ from those of a new group, so one that got lost on the way through
  // the record would break the equality.
  sp::SparklineGroup group = sparklineLogicGroup({"'Data'!A1:D1"}, "column");
  group.dates = "Data!A5:D5";
  group.minType = "custom";
  group.minimum = -2.5;
  group.high = true;
  group.sourceXML = "<x14:sparklineGroup xmlns:x14=\"u\"/>";
  group.sourceColors = group.colors;
  group.unsupported = "why";
  const Outcome<sp::SparklineGroup> back = sp::sparklineFromRecord(sp::sparklineRecord(group));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, group);
  EXPECT_FALSE(sp::sparklineGroupJSON(sp::newSparklineGroup()).contains("minimum"));  // absent, never null

  nlohmann::json partial = sp::sparklineGroupJSON(group);
  // A single missing key is enough to refuse the group; no default is put in its place.
  partial.erase("emptyCells");
  EXPECT_FALSE(sp::sparklineGroupFromJSON(partial));
  // A sheet's unreadable record stays in its place as a group that is neither drawn nor edited.
  Sheet sheet;
  // The unreadable record comes first, so the readable group keeps index 1 only if the other still
  // takes up its place.
  sheet.sparklines = std::vector<SparklineGroup>{PreservedRecord(partial), sp::sparklineRecord(group)};
  const std::vector<sp::SparklineGroup> groups = sp::sheetSparklineGroups(sheet);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_TRUE(groups[0].unsupported);
  EXPECT_EQ(groups[1], group);
}

TEST(SparklineModel, DuplicateGivesFreshIdentitiesAndRootUidsOnly) {
  sp::SparklineGroup group = sparklineLogicGroup({"Data!A1:D1", "Data!A2:D2"});
  // The root's uid has a namespace prefix, while the nested element has a plain `uid`. This tells
  // a replacement on the root from one that would change every uid in the text.
  group.sourceXML =
      "<x14:sparklineGroup xmlns:x14=\"a\" xmlns:xr2=\"b\" xr2:uid=\"{OLD}\" type=\"column\"><x14:sparklines uid=\"keep\"/>"
      "</x14:sparklineGroup>";
  const sp::SparklineGroup copy = sp::duplicateSparklineGroup(group);
  EXPECT_NE(copy.id, group.id);
  ASSERT_EQ(copy.lines.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_NE(copy.lines[i].id, group.lines[i].id);
    EXPECT_EQ(copy.lines[i].location, group.lines[i].location);
    EXPECT_EQ(copy.lines[i].formula, group.lines[i].formula);
  }
  // The old value must be gone and a new one in braces must stand in its place, under the same
  // prefix.
  ASSERT_TRUE(copy.sourceXML);
  EXPECT_EQ(copy.sourceXML->find("{OLD}"), std::string::npos);
  EXPECT_NE(copy.sourceXML->find("xr2:uid=\"{"), std::string::npos);
  EXPECT_NE(copy.sourceXML->find("uid=\"keep\""), std::string::npos);  // not the root's
  sp::SparklineGroup broken = group;
  // XML that cannot be parsed is carried over unchanged, and duplicating still succeeds.
  broken.sourceXML = "<not xml";
  EXPECT_EQ(sp::duplicateSparklineGroup(broken).sourceXML, broken.sourceXML);
}

TEST(SparklineEditing, ValidationSentencesInTheirOrder) {
  const Workbook book = sparklineLogicBook();
  // Four cells in each source, one with a sheet name and one without: both forms are accepted.
  const sp::SparklineGroup good = sparklineLogicGroup({"Data!A1:D1", "A2:D2"});
  struct Case {
    const char* name;
    std::function<void(sp::SparklineGroup&)> change;
    const char* message;  // null: passes
  };
  // Each case changes one thing in a fresh copy of the good group, so the sentence can be traced
  // to that change. The limits are tested from both sides where it matters: weight 10 passes and
  // 11 does not, and a date axis of four cells fits the four-cell sources while three cells do
  // not.
  const std::vector<Case> cases = {
      {"as created", [](sp::SparklineGroup&) {}, nullptr},
      {"unsupported", [](sp::SparklineGroup& g) { g.unsupported = "x"; }, sparkmsg::kSupportedSettings},
      {"type", [](sp::SparklineGroup& g) { g.type = "area"; }, sparkmsg::kSupportedSettings},
      {"weight 11", [](sp::SparklineGroup& g) { g.weight = 11; }, sparkmsg::kSupportedSettings},
      {"weight 10", [](sp::SparklineGroup& g) { g.weight = 10; }, nullptr},
      {"colour without #", [](sp::SparklineGroup& g) { g.colors["colorSeries"] = "176B57"; }, sparkmsg::kSupportedSettings},
      {"no sparklines", [](sp::SparklineGroup& g) { g.lines.clear(); }, sparkmsg::kSupportedSettings},
      {"custom minimum missing", [](sp::SparklineGroup& g) { g.minType = "custom"; }, sparkmsg::kCustomBounds},
      {"equal custom bounds",
       [](sp::SparklineGroup& g) {
         // Equal bounds are refused, so the minimum has to be strictly below the maximum.
         g.minType = g.maxType = "custom";
         g.minimum = g.maximum = 5;
       },
       sparkmsg::kBoundsOrder},
      {"custom maximum beside individual minimum",
       [](sp::SparklineGroup& g) {
         // The minimum of 5 lies above the maximum of -100, yet this passes: the minimum's type is
         // not "custom", so its number is not compared.
         g.maxType = "custom";
         g.maximum = -100;
         g.minimum = 5;
       },
       nullptr},
      {"same destination", [](sp::SparklineGroup& g) { g.lines[1].location = g.lines[0].location; }, sparkmsg::kDistinctDestinations},
      {"bad destination", [](sp::SparklineGroup& g) { g.lines[1].location = "B0"; }, sparkmsg::kDestinationCell},
      {"two-dimensional source", [](sp::SparklineGroup& g) { g.lines[0].formula = "Data!A1:B2"; }, sparkmsg::kSourceShape},
      {"unknown sheet", [](sp::SparklineGroup& g) { g.lines[0].formula = "Nowhere!A1:B1"; }, sparkmsg::kSourceShape},
      {"broken reference passes", [](sp::SparklineGroup& g) { g.lines[0].formula = "#REF!"; }, nullptr},
      {"date axis of the same length", [](sp::SparklineGroup& g) { g.dates = "Data!A3:D3"; }, nullptr},
      {"date axis too short", [](sp::SparklineGroup& g) { g.dates = "Data!A3:C3"; }, sparkmsg::kDateLength},
  };
  for (const Case& item : cases) {
    sp::SparklineGroup group = good;
    item.change(group);
    const Outcome<void> checked = sp::validateSparklineGroup(group, book.sheets[0], book);
    // The error may be read only when the check failed, hence the condition inside the message.
    if (!item.message) EXPECT_TRUE(checked) << item.name << ": " << (checked ? "" : checked.error().message);
    else EXPECT_EQ(checked ? std::string("passed") : checked.error().message, item.message) << item.name;
  }
}

TEST(SparklineEditing, CreatingPerRowAndPerColumnWithinTheLimits) {
  Workbook book = sparklineLogicBook();
  // An apostrophe in the sheet name has to be doubled inside the quotes of the formulas made
  // below.
  book.sheets[0].name = "Bob's";
  const MergeRange a1d1{Address{0, 0}, Address{0, 3}};
  // Per row, A1:D1 is one source of four cells and so gives one sparkline, placed at E1.
  const Outcome<sp::SparklineGroup> row = sp::createSparklines(a1d1, Address{0, 4}, true, "line", book.sheets[0]);
  ASSERT_TRUE(row);
  ASSERT_EQ(row->lines.size(), 1u);
  EXPECT_EQ(row->lines[0].location, "E1");
  EXPECT_EQ(row->lines[0].formula, "'Bob''s'!A1:D1");
  EXPECT_EQ(row->emptyCells, "gap");
  EXPECT_EQ(row->colors, sp::defaultSparklineColors());
  // Per column, the same range gives four sources of one cell each. Their destinations run to the
  // right from E1, which puts the fourth at H1.
  const Outcome<sp::SparklineGroup> columns = sp::createSparklines(a1d1, Address{0, 4}, false, "stacked", book.sheets[0]);
  ASSERT_TRUE(columns);
  ASSERT_EQ(columns->lines.size(), 4u);
  EXPECT_EQ(columns->lines[3].location, "H1");
  EXPECT_EQ(columns->lines[3].formula, "'Bob''s'!D1:D1");  // one cell, still with the colon
  EXPECT_EQ(columns->type, "stacked");

  // Both ends are included, so rows 0 to 10,000 make one row more than 10,000.
  const MergeRange tall{Address{0, 0}, Address{10'000, 0}};  // 10,001 rows
  const Outcome<sp::SparklineGroup> tooMany = sp::createSparklines(tall, Address{0, 2}, true, "line", book.sheets[0]);
  ASSERT_FALSE(tooMany);
  EXPECT_EQ(tooMany.error().message, sparkmsg::kCreateLimit);
  // Ten rows placed from row index 99,995 would reach index 100,004, beyond the end of the sheet.
  // The count itself is small, so it is the place that is refused.
  const Outcome<sp::SparklineGroup> beyond =
      sp::createSparklines(MergeRange{Address{0, 0}, Address{9, 0}}, Address{99'995, 2}, true, "line", book.sheets[0]);
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error().message, sparkmsg::kBeyondSheet);
}

TEST(SparklineEditing, ReplacingKeepsDestinationsApartAndRemovingTheLastGroupLeavesNoList) {
  const Workbook book = sparklineLogicBook();
  const std::string sheetID = book.sheets[0].id;
  const sp::SparklineGroup first = sparklineLogicGroup({"Data!A1:D1", "Data!A2:D2"});
  // The second argument names the group to be replaced; without one, the group is added.
  Outcome<Workbook> one = sp::replaceSparklineGroups(first, std::nullopt, sheetID, book);
  ASSERT_TRUE(one);
  // A second group over a cell of the first is refused; editing the first on its own cells is not.
  const sp::SparklineGroup clash = sparklineLogicGroup({"Data!A3:D3"});
  const Outcome<Workbook> refused = sp::replaceSparklineGroups(clash, std::nullopt, sheetID, *one);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, sparkmsg::kDestinationTaken);
  // The copy keeps its ID and its cells. Since the group being replaced is named, its own F1 and
  // F2 do not count as taken.
  sp::SparklineGroup edited = first;
  edited.type = "column";
  Outcome<Workbook> two = sp::replaceSparklineGroups(edited, first.id, sheetID, *one);
  ASSERT_TRUE(two);
  ASSERT_EQ(sp::sheetSparklineGroups(two->sheets[0]).size(), 1u);
  EXPECT_EQ(sp::sheetSparklineGroups(two->sheets[0])[0].type, "column");
  // No new group together with an ID means removal.
  Outcome<Workbook> removed = sp::replaceSparklineGroups(std::nullopt, first.id, sheetID, *two);
  ASSERT_TRUE(removed);
  // The list becomes absent and not merely empty, so the sheet looks as if it never had
  // sparklines.
  EXPECT_FALSE(removed->sheets[0].sparklines.has_value());
  // A sheet whose sparklines the model does not hold refuses every change.
  Workbook marked = *one;
  marked.sheets[0].unmodeledSparklines = true;
  // This removal would succeed on the unmarked book, so the refusal comes from the mark alone.
  const Outcome<Workbook> frozen = sp::replaceSparklineGroups(std::nullopt, first.id, sheetID, marked);
  ASSERT_FALSE(frozen);
  EXPECT_EQ(frozen.error().message, sparkmsg::kUnmodelledSheet);
}

TEST(SparklineEditing, NumberFieldsAreBlankOrFinite) {
  // There are two layers here: the outcome says the text was acceptable, the optional inside says
  // whether it held a number. A blank field is a success without a value.
  EXPECT_EQ(*sp::optionalSparklineNumber("  \n"), std::nullopt);
  EXPECT_EQ(*sp::optionalSparklineNumber(" 1.5 "), std::optional<double>(1.5));
  // These fail for different reasons with one sentence: "abc" is no number, "inf" is not finite,
  // and "1e400" is too large for a double.
  for (const char* bad : {"abc", "inf", "1e400"}) {
    const auto read = sp::optionalSparklineNumber(bad);
    ASSERT_FALSE(read) << bad;
    EXPECT_EQ(read.error().message, sparkmsg::kFiniteNumbers);
  }
}

// y values of a dataset line, NaN for a gap.
std::vector<double> sparklineLogicYs(const std::vector<sp::SparklinePoint>& points) {
  std::vector<double> ys;
  for (const sp::SparklinePoint& point : points) ys.push_back(point.y.value_or(NAN));
  return ys;
}

// NaN is not equal to itself, so gaps need a test of their own. The size assertion comes first
// because the loop indexes both lists with one counter.
void expectSparklineYs(const std::vector<double>& got, const std::vector<double>& want, const std::string& name) {
  ASSERT_EQ(got.size(), want.size()) << name;
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (std::isnan(want[i])) EXPECT_TRUE(std::isnan(got[i])) << name << " at " << i;
    else EXPECT_EQ(got[i], want[i]) << name << " at " << i;
  }
}

TEST(SparklineRendering, PreviewSeriesGapsZerosSignsHiddenRowsAndDates) {
  Workbook book = sparklineLogicBook();
  struct Case {
    const char* name;
    std::string type;
    std::string emptyCells;
    std::string formula;
    std::vector<double> ys;
  };
  // A4:D4 holds 3, a blank, "x" and -2. The blank follows the group's setting, while the text
  // stays a gap even where blanks become zero. Win/loss reduces 2, -1, 0, 4 to their signs 1, -1,
  // 0, 1.
  const std::vector<Case> cases = {
      {"blank as a gap, text as a gap", "line", "gap", "Data!A4:D4", {3, NAN, NAN, -2}},
      {"blank as zero, text still a gap", "line", "zero", "Data!A4:D4", {3, 0, NAN, -2}},
      {"span keeps the gap in the data", "line", "span", "Data!A4:D4", {3, NAN, NAN, -2}},
      {"win/loss signs", "stacked", "gap", "Data!A3:D3", {1, -1, 0, 1}},
      {"a column runs down", "column", "gap", "Data!A1:A4", {1, 5, 2, 3}},
  };
  for (const Case& item : cases) {
    sp::SparklineGroup group = sparklineLogicGroup({item.formula}, item.type);
    group.emptyCells = item.emptyCells;
    Outcome<sp::SharedSparklineDataset> data = sparklineLogicSeries(group, book);
    ASSERT_TRUE(data) << item.name << ": " << data.error().message;
    expectSparklineYs(sparklineLogicYs((*data)->lines[0]), item.ys, item.name);
  }
  // Group bounds over every sparkline; a hidden row gives no point unless hidden data counts.
  book.sheets[0].hiddenRows = std::vector<std::int64_t>{1};
  sp::SparklineGroup group = sparklineLogicGroup({"Data!A1:A4", "Data!D1:D4"});
  Outcome<sp::SharedSparklineDataset> data = sparklineLogicSeries(group, book);
  ASSERT_TRUE(data);
  expectSparklineYs(sparklineLogicYs((*data)->lines[0]), {1, 2, 3}, "hidden row left out");
  // A4 is the third point left but has position 3 in the range, counted from 0, so the gap made by
  // the hidden row stays visible in x.
  EXPECT_EQ((*data)->lines[0][2].x, 3);  // the position in the range, not among the points
  // The lowest value comes from D4 in the other sparkline, so the bounds are common to the group.
  // The highest is 4 because the fives are in the hidden row.
  EXPECT_EQ((*data)->minimum, -2);
  EXPECT_EQ((*data)->maximum, 4);
  group.showHidden = true;
  data = sparklineLogicSeries(group, book);
  ASSERT_TRUE(data);
  EXPECT_EQ((*data)->lines[0].size(), 4u);

  // A date axis gives x from the date cells; a text among them fails with the date sentence.
  sp::SparklineGroup dated = sparklineLogicGroup({"Data!A1:D1"});
  dated.dates = "Data!A3:D3";
  data = sparklineLogicSeries(dated, book);
  ASSERT_TRUE(data);
  // The second date cell, B3, holds -1; without a date axis this x would be the position 1.
  EXPECT_EQ((*data)->lines[0][1].x, -1);
  dated.dates = "Data!A4:D4";
  data = sparklineLogicSeries(dated, book);
  ASSERT_FALSE(data);
  EXPECT_EQ(data.error().message, "Sparkline date-axis cells need matching finite numeric dates.");
}

TEST(SparklineRendering, TooManyObservationsFailWithTheirSentence) {
  Workbook book = newWorkbook();
  book.sheets[0].name = "Data";
  std::vector<std::string> formulas;
  // The sheet is empty, so the limit has to count the cells the ranges cover and not the values
  // found in them.
  for (int i = 0; i < 20; ++i) formulas.push_back("Data!A1:A10001");  // 200,020 observations
  sp::SparklineGroup group = sparklineLogicGroup(formulas);
  const Outcome<sp::SharedSparklineDataset> data = sparklineLogicSeries(group, book);
  ASSERT_FALSE(data);
  EXPECT_EQ(data.error().message, sparkmsg::kObservationLimit);
}

// Builds a dataset by hand so that the figure can be tested without a workbook. x is the index,
// and gaps keep their point but take no part in the bounds.
sp::SparklineDataset sparklineLogicDataset(std::vector<std::optional<double>> ys) {
  sp::SparklineDataset dataset;
  dataset.lines.emplace_back();
  for (std::size_t i = 0; i < ys.size(); ++i) dataset.lines[0].push_back(sp::SparklinePoint{static_cast<double>(i), ys[i]});
  for (const auto& y : ys) {
    if (!y) continue;
    dataset.minimum = std::min(dataset.minimum, *y);
    dataset.maximum = std::max(dataset.maximum, *y);
  }
  return dataset;
}

TEST(SparklineRendering, FigureScalesLinesColumnsAndWinLoss) {
  const sp::SparklineRect cell{0, 0, 106, 26};  // plot 3..103 wide, 3..23 high
  // Equal values sit at half height; the axis stays away when 0 is outside the bounds.
  sp::SparklineGroup line = sparklineLogicGroup({"A1:C1"});
  line.axis = true;
  sp::SparklineFigure figure = sp::sparklineFigure(line, sparklineLogicDataset({5, 5, 5}), 0, cell);
  // Three equal values leave no range to scale by; they still make one connected line, at y 13,
  // midway between 3 and 23.
  ASSERT_EQ(figure.pieces.size(), 1u);
  for (const auto& point : figure.pieces[0]) EXPECT_DOUBLE_EQ(point.y, 13);
  EXPECT_DOUBLE_EQ(figure.pieces[0].front().x, 3);
  EXPECT_DOUBLE_EQ(figure.pieces[0].back().x, 103);
  EXPECT_FALSE(figure.axis);
  // A gap breaks the line; "span" joins the neighbours.
  figure = sp::sparklineFigure(line, sparklineLogicDataset({1, std::nullopt, 3}), 0, cell);
  EXPECT_EQ(figure.pieces.size(), 2u);
  line.emptyCells = "span";
  figure = sp::sparklineFigure(line, sparklineLogicDataset({1, std::nullopt, 3}), 0, cell);
  ASSERT_EQ(figure.pieces.size(), 1u);
  // The gap adds no point of its own: its two neighbours are joined directly.
  EXPECT_EQ(figure.pieces[0].size(), 2u);
  // One point at the horizontal middle; reversed mirrors.
  figure = sp::sparklineFigure(line, sparklineLogicDataset({2}), 0, cell);
  EXPECT_DOUBLE_EQ(figure.pieces[0][0].x, 53);
  line.reversed = true;
  // With two points the first would be at the left edge, x 3; reversed, it is at the right edge,
  // 103.
  figure = sp::sparklineFigure(line, sparklineLogicDataset({1, 2}), 0, cell);
  EXPECT_DOUBLE_EQ(figure.pieces[0][0].x, 103);

  // Columns of 3, 5, 4 rise from the bottom edge (the lower bound becomes 0).
  sp::SparklineGroup columns = sparklineLogicGroup({"A1:C1"}, "column");
  figure = sp::sparklineFigure(columns, sparklineLogicDataset({3, 5, 4}), 0, cell);
  ASSERT_EQ(figure.bars.size(), 3u);
  for (const auto& bar : figure.bars) EXPECT_NEAR(bar.rect.bottom(), 23, 1e-9);
  // The bounds are 0 to 5, so the 5 fills the plot from 23 up to 3.
  EXPECT_NEAR(figure.bars[1].rect.y, 3, 1e-9);  // the highest reaches the top
  // Win/loss: up, down, none, up, all of one height about the middle.
  sp::SparklineGroup winLoss = sparklineLogicGroup({"A1:D1"}, "stacked");
  figure = sp::sparklineFigure(winLoss, sparklineLogicDataset({1, -1, 0, 1}), 0, cell);
  // The zero draws no bar, so four values give three. `bars` is therefore not indexed by point:
  // `bars[2]` belongs to the fourth value.
  ASSERT_EQ(figure.bars.size(), 3u);
  // The win ends and the loss starts at 13, the middle of the plot, and both have one height
  // whatever their values.
  EXPECT_NEAR(figure.bars[0].rect.bottom(), 13, 1e-9);
  EXPECT_NEAR(figure.bars[1].rect.y, 13, 1e-9);
  EXPECT_NEAR(figure.bars[0].rect.height, figure.bars[1].rect.height, 1e-9);

  // The high point takes the high colour over the markers' colour.
  line = sparklineLogicGroup({"A1:C1"});
  line.markers = line.high = true;
  line.colors["colorHigh"] = "#FF0000";
  line.colors["colorMarkers"] = "#0000FF";
  figure = sp::sparklineFigure(line, sparklineLogicDataset({1, 9, 4}), 0, cell);
  // `markers` gives every point one marker. The 9 at index 1 is also the high point and gets a
  // different colour, not a second marker.
  ASSERT_EQ(figure.markers.size(), 3u);
  EXPECT_EQ(figure.markers[1].color, (RGBColor{1, 0, 0, 1}));
  EXPECT_EQ(figure.markers[0].color, (RGBColor{0, 0, 1, 1}));
  // Nothing at all for an unsupported group, a missing line or a cell too small.
  line.unsupported = "x";
  EXPECT_TRUE(sp::sparklineFigure(line, sparklineLogicDataset({1, 2}), 0, cell).empty());
  // The dataset has a single line at index 0, so index 1 asks for one that is not there.
  EXPECT_TRUE(sp::sparklineFigure(columns, sparklineLogicDataset({1, 2}), 1, cell).empty());
  // An inset of 3 on both sides uses up the whole width of 6 and leaves no plot to draw in.
  EXPECT_TRUE(sp::sparklineFigure(columns, sparklineLogicDataset({1, 2}), 0, sp::SparklineRect{0, 0, 6, 20}).empty());
}

TEST(SparklineRendering, ThinningKeepsEndsExtremesAndGapsPerBucket) {
  std::vector<sp::SparklinePoint> points;
  // 37 and 101 have no common factor, so the values run through 0 to 100 in a scattered order and
  // start again after 101 points. Highs and lows thus fall between the points an even thinning
  // would pick.
  for (int i = 0; i < 1000; ++i) points.push_back(sp::SparklinePoint{double(i), double((i * 37) % 101)});
  // Two gaps side by side: the first has to survive so that the line still breaks, the second
  // would add nothing.
  points[500].y.reset();
  points[501].y.reset();
  const std::vector<std::size_t> kept = sp::thinSparklinePoints(points, 10);
  // Allows four points for each of twelve buckets, 48 in all, out of the 1000 given.
  EXPECT_LE(kept.size(), 4u * 12);
  EXPECT_EQ(kept.front(), 0u);
  EXPECT_EQ(kept.back(), 999u);
  EXPECT_EQ(std::count(kept.begin(), kept.end(), 500u), 1);
  EXPECT_EQ(std::count(kept.begin(), kept.end(), 501u), 0);  // never two gaps in a row
  // The highest and lowest of the whole line survive.
  bool high = false, low = false;
  for (const std::size_t i : kept) {
    // A gap has no value and compares unequal to any number, so it cannot be taken for an extreme.
    if (points[i].y == 100.0) high = true;
    if (points[i].y == 0.0) low = true;
  }
  EXPECT_TRUE(high && low);
  // Few points are kept as they are.
  EXPECT_EQ(sp::thinSparklinePoints(std::vector<sp::SparklinePoint>(40), 10).size(), 40u);
}

}  // namespace
}  // namespace tarnell

namespace tarnell {
namespace {

TEST(SparklineDialogProposal, NewGroupsBesideTheSelectionAndExistingGroupsAsTheyAre) {
  Workbook book = sparklineLogicBook();
  Sheet& sheet = book.sheets[0];
  // The destination is proposed in the selection's first row, one column to the right of its last:
  // A1:D1 leads to E1.
  SparklineDialogProposal fresh = sparklineDialogProposal(sheet, Selection{Address{0, 0}, Address{0, 3}});
  EXPECT_FALSE(fresh.existing);
  EXPECT_EQ(fresh.title, "Create Sparklines");
  EXPECT_EQ(fresh.source, "A1:D1");
  EXPECT_EQ(fresh.destination, "E1");
  EXPECT_EQ(fresh.group.emptyCells, "gap");
  const Address xfd{0, kMaxColumns - 1};
  // The two corners are given out of order, C3 and XFD1. The upper row is taken from the second
  // one, and as XFD is the last column, the destination stays there and does not move one further.
  EXPECT_EQ(sparklineDialogProposal(sheet, Selection{Address{2, 2}, xfd}).destination, "XFD1");
  // A single cell is still written as a range with both ends.
  EXPECT_EQ(sparklineDialogProposal(sheet, Selection{Address{4, 1}, Address{4, 1}}).source, "B5:B5");

  sp::SparklineGroup three = sparklineLogicGroup({"Data!A1:D1", "Data!A2:D2", "Data!A3:D3"});
  sp::storeSparklineGroups(sheet, {three});
  // F2 is the destination of the second of three sparklines; selecting any one of them brings up
  // the group as a whole.
  const SparklineDialogProposal editing = sparklineDialogProposal(sheet, Selection{Address{1, 5}, Address{1, 5}});  // F2
  EXPECT_TRUE(editing.existing);
  EXPECT_EQ(editing.group.id, three.id);
  EXPECT_EQ(editing.title, "Sparkline Group");
  // Several sources do not fit into one range field, so the field shows their number and is locked
  // against editing. The destination below is that of the first sparkline.
  EXPECT_EQ(editing.source, "3 source ranges");
  EXPECT_FALSE(editing.sourceEditable);
  EXPECT_EQ(editing.destination, "F1");
  const nlohmann::json answers = sparklineDialogAnswers(editing);
  // The answers are the texts shown in the dialog: the width as a string, and the chart type by
  // its menu title "Line", not the stored "line".
  EXPECT_EQ(answers.at("Line width (points)"), "0.75");
  EXPECT_EQ(answers.at("Chart type"), "Line");
  EXPECT_EQ(sparklineMenuTitle(sparklineTypeMenu(), "area"), "Line");  // an unknown value shows the first item
}

}  // namespace
}  // namespace tarnell
