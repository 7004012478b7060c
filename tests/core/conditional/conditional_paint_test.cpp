// What a cell looks like under conditional rules: priority and stop rules, each kind's test, the
// thresholds, colours, bars and icons, the rule index against a plain scan, and the statistics a
// preview computes (with a stand-in engine for the formula probes).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "conditional/ConditionalPaint.h"
#include "conditional/ConditionalRefresh.h"
#include "conditional/ConditionalStatistics.h"
#include "model/Workbook.h"

namespace tarnell {
namespace {

// Ranges include both corners and count from zero, so the default covers rows 0 to 99 and columns
// 0 to 9. The rule sets no style part until fields and style are filled in.
ConditionalStyleRule makeRule(std::string id, std::string kind, std::int64_t priority, MergeRange range = {{0, 0}, {99, 9}}) {
  ConditionalStyleRule rule;
  rule.id = std::move(id);
  rule.kind = std::move(kind);
  rule.priority = priority;
  rule.ranges = {range};
  return rule;
}

// The rule matches numbers above 0. fields names the parts of the style that the rule sets, so
// each value put in style goes with an entry there. Other tests start from this rule and replace
// its kind or comparison, using the fill as the sign of a match.
ConditionalStyleRule filling(std::string id, std::int64_t priority, std::string fill, bool bold = false) {
  ConditionalStyleRule rule = makeRule(std::move(id), "cellIs", priority);
  rule.comparison = "greaterThan";
  rule.formulas = std::vector<std::string>{"0"};
  rule.style.fill = std::move(fill);
  rule.fields = {"fill"};
  if (bold) {
    rule.style.bold = true;
    rule.fields.push_back("bold");
  }
  return rule;
}

// Paints cell A1 unless told otherwise, over a default style, so any style in the result comes
// from the rules. The rules are handed over in whatever order the test lists them.
ConditionalPaint paintOf(const std::vector<ConditionalStyleRule>& rules, const Value& value,
                         const ConditionalStatisticsMap& statistics = {}, std::int64_t row = 0, std::int64_t col = 0) {
  return conditionalPaint(CellStyle{}, value, row, col, rules, statistics);
}

// Statistics are looked up by rule id, so the id given here must be that of the rule under test.
ConditionalStatisticsMap numbersFor(const std::string& id, std::vector<double> numbers) {
  ConditionalStatisticsMap map;
  map[id].numbers = std::move(numbers);
  return map;
}

std::vector<ConditionalThreshold> thresholds(std::vector<std::pair<std::string, std::optional<std::string>>> items) {
  std::vector<ConditionalThreshold> out;
  for (auto& [kind, value] : items) out.push_back(ConditionalThreshold{kind, value, std::nullopt});
  return out;
}

TEST(ConditionalPaint, PriorityDecidesEachPartAndStopIfTrueEndsOnlyOnAMatch) {
  // The rule listed first has the larger priority number and so the weaker claim; list order must
  // not decide.
  std::vector<ConditionalStyleRule> rules = {filling("b", 2, "#FF0000"), filling("a", 1, "#00FF00", true)};
  ConditionalPaint paint = paintOf(rules, Value::number(5));
  ASSERT_TRUE(paint.style);
  EXPECT_EQ(paint.style->fill, "#00FF00");
  EXPECT_TRUE(paint.style->bold);
  // Priority 0 now wins the fill, but this rule does not set bold, so bold still comes from the
  // other one. Rules are merged part by part, not as whole styles.
  rules[0].priority = 0;
  paint = paintOf(rules, Value::number(5));
  EXPECT_EQ(paint.style->fill, "#FF0000");
  EXPECT_TRUE(paint.style->bold);

  rules = {filling("b", 2, "#FF0000"), filling("a", 1, "#00FF00")};
  rules[1].stopIfTrue = true;
  // The extra "italic" is a marker: it would turn up in paint.fields if the weaker rule were still
  // applied after the stop.
  rules[0].fields.push_back("italic");
  paint = paintOf(rules, Value::number(5));
  EXPECT_EQ(paint.fields, std::vector<std::string>{"fill"});
  rules[1].formulas = std::vector<std::string>{"100"};  // no longer matches: the stop plays no part
  paint = paintOf(rules, Value::number(5));
  EXPECT_EQ(paint.style->fill, "#FF0000");
  // A blank cell outside every rule keeps no conditional style at all.
  EXPECT_FALSE(paintOf(rules, Value::number(5), {}, 500, 0).style);
}

TEST(ConditionalPaint, TextAndComparisonKinds) {
  struct Case {
    std::string kind;
    std::string text;
    Value value;
    bool matches;
  };
  // Text tests ignore case, and a number is searched as its text, so "34.5" is found within
  // 1234.5.
  const std::vector<Case> textCases = {
      {"containsText", "34.5", Value::number(1234.5), true},
      {"beginsWith", "aPP", Value::text("Apple"), true},
      {"endsWith", "LE", Value::text("Apple"), true},
      {"notContainsText", "x", Value::text("Apple"), true},
      {"notContainsText", "p", Value::text("Apple"), false},
  };
  for (const Case& item : textCases) {
    ConditionalStyleRule rule = filling("t", 1, "#112233");
    rule.kind = item.kind;
    rule.text = item.text;
    EXPECT_EQ(paintOf({rule}, item.value).style.has_value(), item.matches) << item.kind << " " << item.text;
  }
  struct Compare {
    std::string op;
    std::vector<std::string> formulas;
    double value;
    bool matches;
  };
  // Bounds are not swapped, so nothing lies between 10 and 5 and 7 counts as outside them. A
  // missing second bound is taken as 0: "-5" alone accepts -5 and 0 but not 0.5, and "10" alone
  // rejects 5. An unknown operator matches nothing.
  const std::vector<Compare> compares = {
      {"between", {"10", "5"}, 7, false},   {"notBetween", {"10", "5"}, 7, true}, {"between", {"10"}, 5, false},
      {"between", {"-5"}, -5, true},        {"between", {"-5"}, 0, true},         {"between", {"-5"}, 0.5, false},
      {"lessThanOrEqual", {"3"}, 3, true},  {"notEqual", {"3"}, 3, false},        {"sideways", {"3"}, 3, false},
  };
  for (const Compare& item : compares) {
    ConditionalStyleRule rule = filling("c", 1, "#112233");
    rule.comparison = item.op;
    rule.formulas = item.formulas;
    EXPECT_EQ(paintOf({rule}, Value::number(item.value)).style.has_value(), item.matches) << item.op << " " << item.value;
  }
  ConditionalStyleRule equal = filling("e", 1, "#112233");
  equal.comparison = "equal";
  equal.formulas = std::vector<std::string>{"5"};
  // The text "5" does not equal the number 5; types are not converted for the comparison.
  EXPECT_FALSE(paintOf({equal}, Value::text("5")).style);
}

TEST(ConditionalPaint, TopTenAndDuplicatesReadTheirStatistics) {
  ConditionalStyleRule top = filling("top", 1, "#AA0000");
  top.kind = "top10";
  top.formulas.reset();
  top.rank = 50;
  top.percent = true;
  const ConditionalStatisticsMap seven = numbersFor("top", {1, 2, 3, 4, 5, 6, 7});
  // 50 percent of seven numbers is 3.5, cut down to 3, so the top three are 5, 6 and 7 and the
  // value 4 is just outside.
  EXPECT_TRUE(paintOf({top}, Value::number(5), seven).style);
  EXPECT_FALSE(paintOf({top}, Value::number(4), seven).style);
  EXPECT_FALSE(paintOf({top}, Value::number(7)).style);  // statistics not there yet
  top.rank = 1;  // floor(0.07) = 0, clamped to 1
  EXPECT_TRUE(paintOf({top}, Value::number(7), seven).style);
  EXPECT_FALSE(paintOf({top}, Value::number(6), seven).style);
  top.percent = false;
  top.bottom = true;
  // A rank above the count of numbers takes them all, so even the largest is among the bottom 20.
  top.rank = 20;
  EXPECT_TRUE(paintOf({top}, Value::number(7), seven).style);

  ConditionalStyleRule duplicates = filling("dup", 1, "#00AA00");
  duplicates.kind = "duplicateValues";
  ConditionalStatisticsMap counts;
  // The key folds case, so "abc" finds the count stored for "ABC". A count above 1 makes a
  // duplicate and a count of exactly 1 a unique value.
  counts["dup"].duplicates = {{conditionalValueKey(Value::text("ABC")), 2}, {conditionalValueKey(Value::number(1)), 1}};
  EXPECT_TRUE(paintOf({duplicates}, Value::text("abc"), counts).style);
  EXPECT_FALSE(paintOf({duplicates}, Value::number(1), counts).style);
  EXPECT_FALSE(paintOf({duplicates}, Value::blank(), counts).style);
  duplicates.kind = "uniqueValues";
  EXPECT_TRUE(paintOf({duplicates}, Value::number(1), counts).style);
  // The text "1" has a different key from the number 1. It has no count here, so it is not treated
  // as unique either.
  EXPECT_FALSE(paintOf({duplicates}, Value::text("1"), counts).style);
  EXPECT_EQ(conditionalValueKey(Value::number(1.0)), conditionalValueKey(Value::number(1)));
  // These two numbers would look alike at 15 significant digits, so the key must keep more than
  // that to hold them apart.
  EXPECT_NE(conditionalValueKey(Value::number(0.1)), conditionalValueKey(Value::number(0.1 + 1e-16 * 2)));
}

TEST(ConditionalPaint, ScalesBarsAndIcons) {
  ConditionalStyleRule scale = makeRule("scale", "colorScale", 1);
  scale.thresholds = thresholds({{"num", "0"}, {"num", "50"}, {"num", "100"}});
  scale.colors = std::vector<std::string>{"#FF0000", "#FFFF00", "#00FF00"};
  const ConditionalStatisticsMap any = numbersFor("scale", {0});
  // 75 lies halfway between the stops at 50 and 100, so red falls from 255 to 127.5, which rounds
  // to 128, or 80 in hex.
  EXPECT_EQ(paintOf({scale}, Value::number(75), any).style->fill, "#80FF00");
  EXPECT_EQ(paintOf({scale}, Value::number(50), any).style->fill, "#FFFF00");
  // Values beyond the last stop keep its colour instead of running on past it.
  EXPECT_EQ(paintOf({scale}, Value::number(150), any).style->fill, "#00FF00");
  scale.thresholds = thresholds({{"min", std::nullopt}, {"max", std::nullopt}});
  scale.colors = std::vector<std::string>{"#102030", "#FFFFFF"};
  // When the smallest and largest number are equal the scale has no width to divide by, and the
  // first colour is used.
  EXPECT_EQ(paintOf({scale}, Value::number(4), numbersFor("scale", {4, 4})).style->fill, "#102030");

  ConditionalStyleRule bar = makeRule("bar", "dataBar", 1);
  bar.thresholds = thresholds({{"min", std::nullopt}, {"max", std::nullopt}});
  const ConditionalStatisticsMap hundred = numbersFor("bar", {0, 100});
  ConditionalPaint paint = paintOf({bar}, Value::number(25), hundred);
  ASSERT_TRUE(paint.bar);
  EXPECT_DOUBLE_EQ(paint.bar->end, 0.25);
  // The rule gives no colours, so this is the default bar colour.
  EXPECT_EQ(paint.bar->color, "#638EC6");
  bar.barMinimumLength = 10;
  bar.barMaximumLength = 90;
  // The bar runs from 10 to 90 percent of the cell: 10 + 0.25 x 80 = 30 percent.
  EXPECT_DOUBLE_EQ(paintOf({bar}, Value::number(25), hundred).bar->end, 0.3);
  // With equal minimum and maximum there is no position to work out, and the bar takes its maximum
  // length.
  EXPECT_DOUBLE_EQ(paintOf({bar}, Value::number(3), numbersFor("bar", {3, 3})).bar->end, 0.9);
  // Lengths a snapshot or file may carry never make a bar that is not a finite fraction.
  for (double hostile : {1e300, -5.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    // Not-a-number compares false with every bound, so simple clamping would let it through; the
    // checks below ask for a finite end as well as one from 0 to 1.
    bar.barMinimumLength = hostile;
    bar.barMaximumLength = hostile;
    const ConditionalPaint drawn = paintOf({bar}, Value::number(25), hundred);
    ASSERT_TRUE(drawn.bar);
    EXPECT_TRUE(std::isfinite(drawn.bar->end));
    EXPECT_GE(drawn.bar->end, 0);
    EXPECT_LE(drawn.bar->end, 1);
  }
  bar.barMinimumLength.reset();
  bar.barMaximumLength.reset();
  ConditionalStyleRule second = bar;
  second.id = "bar2";
  second.priority = 2;
  second.colors = std::vector<std::string>{"#000000"};
  ConditionalStatisticsMap both = hundred;
  both["bar2"].numbers = {0, 100};
  // A cell draws one bar, that of the stronger rule, even though the weaker rule comes first in
  // the list. The field is reported once.
  paint = paintOf({second, bar}, Value::number(25), both);
  EXPECT_EQ(paint.bar->color, "#638EC6");
  EXPECT_EQ(paint.fields, std::vector<std::string>{"dataBar"});

  ConditionalStyleRule icons = makeRule("icons", "iconSet", 1);
  icons.iconSet = "3Arrows";
  icons.thresholds = thresholds({{"percent", "0"}, {"percent", "33"}, {"percent", "67"}});
  // Numbers from 0 to 100 make each percent threshold equal to its plain value, so 33 sits exactly
  // on the second one.
  const ConditionalStatisticsMap range = numbersFor("icons", {0, 100});
  EXPECT_EQ(paintOf({icons}, Value::number(33), range).icon->index, 1);
  (*icons.thresholds)[1].greaterOrEqual = false;
  // A threshold includes its own value unless greaterOrEqual is false; then 33 no longer reaches
  // it and stays at the first icon.
  EXPECT_EQ(paintOf({icons}, Value::number(33), range).icon->index, 0);
  icons.iconReverse = true;
  // 100 would get the last of three icons, index 2, and reversing turns that into 2 - 2 = 0.
  EXPECT_EQ(paintOf({icons}, Value::number(100), range).icon->index, 0);
  icons.iconShowsValue = false;
  EXPECT_TRUE(paintOf({icons}, Value::number(100), range).hideValue);
  // Thresholds have to rise. With 10, 5, 20 no icon is drawn, although 100 is above all three.
  icons.thresholds = thresholds({{"num", "10"}, {"num", "5"}, {"num", "20"}});
  EXPECT_FALSE(paintOf({icons}, Value::number(100), range).icon);
}

TEST(ConditionalPaint, ThresholdValuesAndColours) {
  // The percentile is interpolated: 50 percent of the way through four numbers is position 0.5 x 3
  // = 1.5, halfway between 2 and 3.
  EXPECT_EQ(conditionalThresholdValue("percentile", "50", {1, 2, 3, 4}, std::nullopt), 2.5);
  // A percent above 100 runs on past the largest number, 0 + 1.5 x 10 = 15, while a percentile
  // above 100 has no value.
  EXPECT_EQ(conditionalThresholdValue("percent", "150", {0, 10}, std::nullopt), 15);
  EXPECT_EQ(conditionalThresholdValue("percentile", "101", {0, 10}, std::nullopt), std::nullopt);
  EXPECT_EQ(conditionalThresholdValue("min", std::nullopt, {}, std::nullopt), std::nullopt);
  EXPECT_EQ(conditionalThresholdValue("formula", "$A$1", {1}, std::nullopt), std::nullopt);
  // A formula threshold takes its value from the evaluated results, found by the formula's text,
  // so it works without any numbers; the line above has a number but no results and gives nothing.
  EXPECT_EQ(conditionalThresholdValue("formula", "$A$1", {}, std::map<std::string, double>{{"$A$1", 7}}), 7);
  EXPECT_EQ(interpolateColor("#000000", "#FFFFFF", 0.5), "#808080");
  // At fraction 1 the result is wholly the second colour, so the malformed first one does not
  // show. Preset names are accepted as well as hex colours.
  EXPECT_EQ(interpolateColor("#zz0000", "rose", 1), "#FCE8E6");
  // The fraction is held to the range 0 to 1, so -3 acts as 0.
  EXPECT_EQ(interpolateColor("#000000", "white", -3), "#000000");
  EXPECT_EQ(presetColorARGB("default"), "FFFFFFFF");
}

TEST(ConditionalRuleIndex, FindsTheSameRulesAsAScanInPriorityOrder) {
  std::vector<ConditionalStyleRule> rules;
  for (int i = 0; i < 60; ++i) {
    // The multipliers scatter tops over 500 rows and repeat priorities, so ranges overlap and ties
    // occur. The ranges reach down to row 660 at most and right to column 8; the sweep below goes
    // further both ways and so also visits places that none of these sixty rules cover.
    const std::int64_t top = (i * 37) % 500;
    const std::int64_t left = i % 7;
    rules.push_back(makeRule("r" + std::to_string(i), "cellIs", (i * 13) % 9, {{top, left}, {top + i * 3, left + 2}}));
  }
  // A full column, down to the last zero-based row, runs through the same rows as the short
  // ranges.
  rules.push_back(makeRule("whole", "cellIs", 4, {{0, 3}, {1'048'575, 3}}));
  const ConditionalRuleIndex index{SharedOptional<std::vector<ConditionalStyleRule>>(rules)};
  std::vector<const ConditionalStyleRule*> found;
  for (std::int64_t row = 0; row < 700; row += 3) {
    for (std::int64_t col = 0; col < 10; ++col) {
      // rulesAt replaces what found held, so one vector can be used for the whole sweep.
      index.rulesAt(row, col, found);
      std::vector<const ConditionalStyleRule*> scanned;
      // The comparison is of pointers and their order, so the scan has to walk the index's own
      // ordered() list; the local rules are not sorted.
      for (const ConditionalStyleRule* rule : index.ordered())
        for (const MergeRange& range : rule->ranges)
          if (range.start.row <= row && row <= range.end.row && range.start.col <= col && col <= range.end.col) {
            scanned.push_back(rule);
            // A rule counts once for a cell, even if several of its ranges cover it.
            break;
          }
      ASSERT_EQ(found, scanned) << row << "," << col;
    }
  }
  for (std::size_t i = 1; i < index.ordered().size(); ++i)
    EXPECT_LE(index.ordered()[i - 1]->priority, index.ordered()[i]->priority);
}

TEST(ConditionalRuleIndex, AWholeSheetRangeCoversEveryCellAndItsStatisticsVisitOnlyStoredCells) {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets.front();
  for (std::int64_t row : {0, 5'000, 9'999}) {
    Cell cell;
    cell.input = "4";
    sheet.setCell(row, 3, cell);
  }
  ConditionalStyleRule whole = filling("whole", 1, "#ABCDEF");
  // The range spans 1,048,576 x 16,384 cells, about 17 billion, so statistics that visited every
  // address would not finish in useful time. Three cells are stored.
  whole.ranges = {MergeRange{{0, 0}, {1'048'575, 16'383}}};
  ConditionalStyleRule duplicates = makeRule("dup", "duplicateValues", 2, whole.ranges.front());
  duplicates.style.bold = true;
  duplicates.fields = {"bold"};
  sheet.conditionalFormats = std::vector<ConditionalStyleRule>{whole, duplicates};
  const ConditionalRuleIndex index(sheet.conditionalFormats);
  std::vector<const ConditionalStyleRule*> covering;
  index.rulesAt(1'048'575, 16'383, covering);
  EXPECT_EQ(covering.size(), 2u);
  // No engine is passed, since counting duplicates needs just the cell values, which the callback
  // supplies.
  Outcome<ConditionalStatisticsMap> statistics = previewConditionalFormatting(
      book, [](const Sheet& s, std::int64_t row, std::int64_t col, const Cell& cell) {
        return conditionalJobValue(nullptr, s, row, col, cell);
      });
  ASSERT_TRUE(statistics);
  EXPECT_EQ(statistics->at("dup").duplicates.at(conditionalValueKey(Value::number(4))), 3);
  index.rulesAt(5'000, 3, covering);
  // Both rules apply to D5001: the fill comes from the first, and bold from the duplicate rule
  // because the value 4 was counted three times.
  const ConditionalPaint paint = conditionalPaint(CellStyle{}, Value::number(4), 5'000, 3, covering, *statistics);
  ASSERT_TRUE(paint.style);
  EXPECT_EQ(paint.style->fill, "#ABCDEF");
  EXPECT_TRUE(paint.style->bold);
}

Workbook inputKindsBook() {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets.front();
  // The inputs fill A1 to A7. "1" and "1.0" are one number, "A" and "a" one text, TRUE is a
  // boolean and the sixth cell is blank. The 7 has to stay in A7, where the colour scale's formula
  // threshold points.
  const std::vector<std::string> inputs = {"1", "1.0", "A", "a", "TRUE", "", "7"};
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    Cell cell;
    cell.input = inputs[i];
    sheet.setCell(static_cast<std::int64_t>(i), 0, cell);
  }
  ConditionalStyleRule duplicates = makeRule("dup", "duplicateValues", 1, {{0, 0}, {9, 0}});
  ConditionalStyleRule top = makeRule("top", "top10", 2, {{0, 0}, {9, 0}});
  // This range is B1:B2, away from column A, so in B1 no other rule of this book applies.
  ConditionalStyleRule expression = makeRule("expr", "expression", 3, {{0, 1}, {1, 1}});
  expression.formulas = std::vector<std::string>{"A1>0"};
  ConditionalStyleRule scale = makeRule("scale", "colorScale", 4, {{0, 0}, {9, 0}});
  scale.thresholds = thresholds({{"formula", "$A$7"}, {"max", std::nullopt}});
  scale.colors = std::vector<std::string>{"#000000", "#FFFFFF"};
  sheet.conditionalFormats = std::vector<ConditionalStyleRule>{duplicates, top, expression, scale};
  return book;
}

// Gives each cell the value of its own input, with a null first argument, so the tests need no
// calculated results.
ConditionalValueSource literalValues() {
  return [](const Sheet& sheet, std::int64_t row, std::int64_t col, const Cell& cell) {
    return conditionalJobValue(nullptr, sheet, row, col, cell);
  };
}

TEST(ConditionalStatistics, CountsNumbersAndKeysAndSendsOneBatchOfProbes) {
  std::vector<std::string> commands;
  // Stands in for the calculation engine: it records the command, checks the probes and answers
  // each under the id it came with, since that id is what ties an answer to its question.
  const ConditionalEngineCall engine = [&](const std::string& request, const std::string& command) -> std::optional<std::string> {
    EXPECT_FALSE(request.empty());
    commands.push_back(command);
    const nlohmann::json probes = nlohmann::json::parse(command);
    nlohmann::json results = nlohmann::json::array();
    for (const nlohmann::json& probe : probes) {
      nlohmann::json values = nlohmann::json::array();
      if (probe["formula"] == "=A1>0") {
        // The engine counts rows and columns from 1, so B1 and B2 are [1,2] and [2,2] here, while
        // the model calls them {0, 1} and {1, 1}. The rule's formula was also given a leading
        // equals sign.
        EXPECT_EQ(probe["cells"], nlohmann::json::parse("[[1,2],[2,2]]"));
        values.push_back({{"row", 1}, {"column", 2}, {"matched", true}, {"error", false}});
        // An answer with an error counts towards evaluationErrors and not as a match, which leaves
        // B1 as the one matching cell.
        values.push_back({{"row", 2}, {"column", 2}, {"matched", false}, {"error", true}});
      } else {
        EXPECT_EQ(probe["formula"], "=$A$7");
        values.push_back({{"row", 1}, {"column", 1}, {"matched", true}, {"error", false}, {"number", 7}});
      }
      results.push_back({{"id", probe["id"]}, {"values", values}});
    }
    return nlohmann::json{{"results", results}}.dump();
  };
  const Workbook book = inputKindsBook();
  Outcome<ConditionalStatisticsMap> statistics = previewConditionalFormatting(book, literalValues(), {}, engine);
  ASSERT_TRUE(statistics) << statistics.error().message;
  // The expression and the formula threshold travel in one command, so the engine is called once
  // for the whole preview.
  ASSERT_EQ(commands.size(), 1u);
  const ConditionalStatistics& dup = statistics->at("dup");
  EXPECT_EQ(dup.duplicates.at(conditionalValueKey(Value::number(1))), 2);
  EXPECT_EQ(dup.duplicates.at("t:a"), 2);
  EXPECT_EQ(dup.duplicates.at("b:TRUE"), 1);
  EXPECT_EQ(dup.duplicates.size(), 4u);  // 1, a, TRUE, 7; the blank cell is not counted
  // TRUE is not taken as 1, and texts and the blank are left out, so three numbers remain of seven
  // inputs.
  EXPECT_EQ(statistics->at("top").numbers, (std::vector<double>{1, 1, 7}));
  const ConditionalStatistics& expr = statistics->at("expr");
  ASSERT_TRUE(expr.expressionMatches);
  EXPECT_EQ(*expr.expressionMatches, std::unordered_set<std::string>{"B1"});
  EXPECT_EQ(expr.evaluationErrors, 1);
  EXPECT_EQ(statistics->at("scale").formulaThresholds->at("$A$7"), 7);
  EXPECT_EQ(conditionalErrorWarning(*statistics),
            "1 conditional expressions returned errors; their formatting was skipped. Rules remain saved.");

  ConditionalPaint paint =
      conditionalPaint(CellStyle{}, Value::blank(), 0, 1, book.sheets.front().conditionalFormats.value(), *statistics);
  EXPECT_FALSE(paint.style);  // the expression rule has no style parts, but it matched B1 only
  EXPECT_EQ(paint.fields, std::vector<std::string>{});
}

TEST(ConditionalStatistics, FailuresLeaveNoStatistics) {
  Workbook book = inputKindsBook();
  const ConditionalEngineCall refusing = [](const std::string&, const std::string&) -> std::optional<std::string> {
    // An error reported by the engine becomes the message as it stands, whereas no reply at all
    // gets a fixed sentence, as the silent engine below shows.
    return std::string(R"({"error": "Invalid conditional request"})");
  };
  Outcome<ConditionalStatisticsMap> refused = previewConditionalFormatting(book, literalValues(), {}, refusing);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Invalid conditional request");
  const ConditionalEngineCall silent = [](const std::string&, const std::string&) -> std::optional<std::string> {
    return std::nullopt;
  };
  refused = previewConditionalFormatting(book, literalValues(), {}, silent);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, kConditionalNoResultSentence);
  // The one value lacks "matched". The whole response is rejected instead of the gap being read as
  // false.
  EXPECT_FALSE(decodeConditionalResponse(R"({"results":[{"id":"x","values":[{"row":1,"column":1,"error":false}]}]})"));

  // 60,000 and 50,000 expression cells: the preview refuses before any engine call.
  Sheet& sheet = book.sheets.front();
  ConditionalStyleRule first = makeRule("e1", "expression", 1, {{0, 0}, {59'999, 0}});
  first.formulas = std::vector<std::string>{"A1"};
  ConditionalStyleRule second = makeRule("e2", "expression", 2, {{0, 1}, {49'999, 1}});
  second.formulas = std::vector<std::string>{"B1"};
  sheet.conditionalFormats = std::vector<ConditionalStyleRule>{first, second};
  // The message alone would not tell whether the engine had been asked first, so the call itself
  // is watched. The two rules ask for 60,000 + 50,000 = 110,000 cells.
  bool called = false;
  const ConditionalEngineCall watching = [&](const std::string&, const std::string&) -> std::optional<std::string> {
    called = true;
    return std::string("{}");
  };
  refused = previewConditionalFormatting(book, literalValues(), {}, watching);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, kConditionalExpressionLimitSentence);
  EXPECT_FALSE(called);
}

TEST(ConditionalRefresh, ANewGenerationEmptiesTheStatisticsAndADroppedJobNeverLands) {
  ConditionalRefresh refresh;
  // The job runs inside schedule, so the count and the statistics can be checked right after the
  // call without waiting for a thread.
  refresh.runInPlace = true;
  int completions = 0;
  refresh.engine = [](const std::string&, const std::string&) -> std::optional<std::string> { return std::string("{}"); };
  const Workbook book = inputKindsBook();
  refresh.schedule(1, book, std::nullopt, [&] { ++completions; });
  EXPECT_EQ(completions, 1);
  // The engine's empty reply does not keep these statistics away, because duplicates are counted
  // from the cell values.
  EXPECT_TRUE(refresh.statistics().contains("dup"));
  refresh.schedule(1, book, std::nullopt, [&] { ++completions; });
  EXPECT_EQ(completions, 1);  // this generation was scheduled already

  Workbook plain = newWorkbook();
  // The new generation has no rules. The old statistics must go at once all the same, or the new
  // workbook would be painted with counts from the previous one.
  refresh.schedule(2, plain, std::nullopt, [&] { ++completions; });
  EXPECT_TRUE(refresh.statistics().empty());
  EXPECT_EQ(completions, 1);  // no rule needs statistics: no job
}

}  // namespace
}  // namespace tarnell
