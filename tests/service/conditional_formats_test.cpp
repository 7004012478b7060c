// Conditional-format rules evaluated after a recalculation: what each rule kind records. (Kept
// with the service tests, which reach the whole engine.)
#include <gtest/gtest.h>

#include "conditional/conditional_formats.h"
#include "../engine/evaluation/support/evaluation_fixture.h"

namespace vantrel {
namespace {

using namespace testing_support;

// Sets only what all rules here share. Priority, operator, formulas and stops keep their defaults,
// so a test has to fill in those its rule kind needs before it adds the rule.
ConditionalFormatRule rule(ConditionalRuleKind kind, std::string sqref, std::int32_t format_id = 1) {
  ConditionalFormatRule r;
  r.kind = kind;
  r.sqref = std::move(sqref);
  r.format_id = format_id;
  return r;
}

// Builds one threshold with its colour. Min and Max stops leave the value at 0, and a Formula stop
// still needs its threshold formula set by the caller.
RuleStop stop(RuleThreshold::Kind kind, std::string rgb, double value = 0) {
  RuleStop s;
  s.threshold.kind = kind;
  s.threshold.value = value;
  s.color.kind = RuleColor::Kind::Rgb;
  s.color.rgb = std::move(rgb);
  return s;
}

// Rules are put straight into sheet 0 without any evaluation, so each test has to call
// evaluate_workbook after its last change and before it reads results through the helpers.
class ConditionalFormats : public EvaluationFixture {
 protected:
  void add(ConditionalFormatRule r) { model.worksheet_at(0).conditional_formats.push_back(std::move(r)); }

  // The format ids recorded for a cell, in order.
  std::vector<std::int32_t> formats(std::string_view a1) {
    std::vector<std::int32_t> ids;
    const CellReferenceIndex c = at(a1, 0);
    // A cell without an entry gives an empty list, the same answer as a cell whose results are all
    // of another kind.
    auto found = model.conditional_results.find(c);
    if (found == model.conditional_results.end()) return ids;
    for (const ConditionalResult& result : found->second)
      if (result.kind == ConditionalResult::Kind::Format) ids.push_back(result.format_id);
    return ids;
  }
  // Looks at the first result only, so it suits cells covered by a single colour scale.
  std::string fill(std::string_view a1) {
    auto found = model.conditional_results.find(at(a1, 0));
    if (found == model.conditional_results.end() || found->second.empty()) return "none";
    return found->second.front().fill;
  }
  // Gives null unless the cell has exactly one result, so an unexpected second result shows up as
  // well. The pointer leads into the model's own results, which is why the tests ask again after
  // each evaluation instead of keeping it.
  const ConditionalResult* only(std::string_view a1) {
    auto found = model.conditional_results.find(at(a1, 0));
    return found == model.conditional_results.end() || found->second.size() != 1 ? nullptr : &found->second.front();
  }
};

// A lower priority number is applied first, and equal priorities keep the order in which the rules
// were added. Format 2 is added first but has priority 2, so the order is 1, 3, 2.
TEST_F(ConditionalFormats, RulesApplyByPriorityAndExclusiveRulesReplaceEarlierResults) {
  number("A1", 5);
  ConditionalFormatRule second = rule(ConditionalRuleKind::NonBlanks, "A1", 2);
  second.priority = 2;
  ConditionalFormatRule first = rule(ConditionalRuleKind::NonBlanks, "A1", 1);
  first.priority = 1;
  ConditionalFormatRule also_first = rule(ConditionalRuleKind::NonBlanks, "A1", 3);
  also_first.priority = 1;
  add(second), add(first), add(also_first);
  model.evaluate_workbook();
  EXPECT_EQ(formats("A1"), (std::vector<std::int32_t>{1, 3, 2}));

  // Added last among the rules of priority 1, it runs after formats 1 and 3 and drops both. Format
  // 2 has priority 2, runs later and is appended, which leaves 9, 2.
  ConditionalFormatRule exclusive = rule(ConditionalRuleKind::NonBlanks, "A1", 9);
  exclusive.priority = 1;
  exclusive.exclusive = true;
  model.worksheet_at(0).conditional_formats.push_back(exclusive);
  model.evaluate_workbook();
  EXPECT_EQ(formats("A1"), (std::vector<std::int32_t>{9, 2}));
}

TEST_F(ConditionalFormats, ColourScalesSortThresholdsButNotColours) {
  number("A1", 0), number("A2", 5), number("A3", 10);
  ConditionalFormatRule scale = rule(ConditionalRuleKind::ColorScale, "A1:A3");
  // The value 5 lies halfway between 0 and 10, so each channel is 127.5, which rounds to 128, or
  // 80 in hex.
  scale.stops = {stop(RuleThreshold::Kind::Min, "#000000"), stop(RuleThreshold::Kind::Max, "#FFFFFF")};
  add(scale);
  model.evaluate_workbook();
  EXPECT_EQ(fill("A1"), "#000000");
  EXPECT_EQ(fill("A2"), "#808080");
  EXPECT_EQ(fill("A3"), "#FFFFFF");

  // With Max listed first the thresholds are put in ascending order, 0 then 10, but the colours
  // keep their places in the list. The lowest value therefore gets the first colour, red, although
  // red was written beside Max.
  model.worksheet_at(0).conditional_formats[0].stops = {stop(RuleThreshold::Kind::Max, "#FF0000"),
                                                         stop(RuleThreshold::Kind::Min, "#00FF00")};
  model.evaluate_workbook();
  EXPECT_EQ(fill("A1"), "#FF0000");
  EXPECT_EQ(fill("A3"), "#00FF00");
}

TEST_F(ConditionalFormats, CellValueTextAndExpressionRules) {
  // A2 differs from 3 by one ten-millionth, so the equality rule must not match it through too
  // wide a tolerance. A4 supplies an error value.
  number("A1", 3), number("A2", 3.0000001), text("A3", "Alpha"), formula("A4", "1/0"), number("B1", 10);
  ConditionalFormatRule equal = rule(ConditionalRuleKind::CellValue, "A1:A4", 1);
  equal.formula1 = "=3";
  ConditionalFormatRule contains = rule(ConditionalRuleKind::Text, "A1:A4", 2);
  contains.text = "";
  ConditionalFormatRule div = rule(ConditionalRuleKind::Text, "A1:A4", 3);
  // An error cell is searched by its displayed text, #DIV/0!, so A4 matches.
  div.text = "DIV/0";
  ConditionalFormatRule expression = rule(ConditionalRuleKind::ExpressionRule, "A1:A2", 4);
  // The formula is written for the first cell of the range and moves with each target. A1 tests
  // B1, which is 10, and matches; A2 tests the blank B2 and does not.
  expression.formula1 = "=B1>5";  // B1 for A1, B2 for A2
  for (auto r : {equal, contains, div, expression}) add(r);
  model.evaluate_workbook();
  EXPECT_EQ(formats("A1"), (std::vector<std::int32_t>{1, 4}));
  EXPECT_EQ(formats("A2"), std::vector<std::int32_t>{});
  EXPECT_EQ(formats("A3"), (std::vector<std::int32_t>{2}));
  EXPECT_EQ(formats("A4"), (std::vector<std::int32_t>{2, 3}));
}

TEST_F(ConditionalFormats, DuplicatesTopAndAverages) {
  // A4 stays blank on purpose. It counts neither as a duplicate nor as unique, and only the Blanks
  // rule marks it. The text "1" and the number 1 count as duplicates of each other.
  text("A1", "1"), number("A2", 1), number("A3", 2), number("A5", 9);
  add(rule(ConditionalRuleKind::Duplicates, "A1:A5", 1));
  add(rule(ConditionalRuleKind::Unique, "A1:A5", 2));
  ConditionalFormatRule top = rule(ConditionalRuleKind::Top, "A1:A5", 3);
  // Ten percent of so few values is less than one cell, yet the largest value, 9, is still marked.
  top.rank = 10;
  top.percent = true;
  add(top);
  // The numbers 1, 2 and 9 average 4, so only A5 lies above.
  add(rule(ConditionalRuleKind::AboveAverage, "A1:A5", 4));
  add(rule(ConditionalRuleKind::Blanks, "A1:A5", 5));
  model.evaluate_workbook();
  EXPECT_EQ(formats("A1"), (std::vector<std::int32_t>{1}));
  EXPECT_EQ(formats("A2"), (std::vector<std::int32_t>{1}));
  EXPECT_EQ(formats("A3"), (std::vector<std::int32_t>{2}));
  EXPECT_EQ(formats("A4"), (std::vector<std::int32_t>{5}));
  EXPECT_EQ(formats("A5"), (std::vector<std::int32_t>{2, 3, 4}));
}

// Bars are measured from zero and not from the smallest value: 5 out of 15 fills a third. With
// values from -5 to 5 the axis moves to the middle, 0.5.
TEST_F(ConditionalFormats, DataBarsAndIconSets) {
  number("A1", 5), number("A2", 10), number("A3", 15), number("B1", -5), number("B2", 5);
  add(rule(ConditionalRuleKind::DataBar, "A1:A3"));
  add(rule(ConditionalRuleKind::DataBar, "B1:B2"));
  model.evaluate_workbook();
  ASSERT_NE(only("A1"), nullptr);
  EXPECT_DOUBLE_EQ(only("A1")->bar_fill, 1.0 / 3);
  EXPECT_DOUBLE_EQ(only("A3")->bar_fill, 1.0);
  EXPECT_DOUBLE_EQ(only("A1")->axis, 0);
  EXPECT_DOUBLE_EQ(only("B1")->axis, 0.5);

  // The bar rules have to go first, since a second result on a cell would make the helper return
  // null.
  model.worksheet_at(0).conditional_formats.clear();
  ConditionalFormatRule icons = rule(ConditionalRuleKind::IconSet, "A1:A3");
  // Over the values 5 to 15 the thresholds come out at 0, 10 and 15: 50 percent is 5 + 0.5 * 10,
  // and the 100th percentile is the largest value. A1 passes only the first of them.
  icons.stops = {stop(RuleThreshold::Kind::Number, "", 0), stop(RuleThreshold::Kind::Percent, "", 50),
                 stop(RuleThreshold::Kind::Percentile, "", 100)};
  // Without this flag 10 would have to exceed the threshold of 10, and A2 would meet one stop
  // instead of two.
  icons.stops[1].inclusive = true;
  add(icons);
  model.evaluate_workbook();
  EXPECT_EQ(only("A1")->met, 1u);
  EXPECT_EQ(only("A2")->met, 2u);  // 10 is the 50 percent point, inclusive
  EXPECT_EQ(only("A3")->met, 2u);  // 15 equals the top percentile, not inclusive
  EXPECT_EQ(only("A3")->total, 3u);
}

// The dates are serial numbers given as text, with the later one first. The bounds are swapped
// into 45005 to 45015, so only 45010 lies between them.
TEST_F(ConditionalFormats, TimePeriodsBetweenDatesInEitherOrder) {
  number("A1", 45'000), number("A2", 45'010), number("A3", 45'020.5);
  ConditionalFormatRule between = rule(ConditionalRuleKind::TimePeriod, "A1:A3");
  between.op = 0;
  between.date1 = "45015";
  between.date2 = "45005";
  add(between);
  model.evaluate_workbook();
  EXPECT_EQ(formats("A1"), std::vector<std::int32_t>{});
  EXPECT_EQ(formats("A2"), (std::vector<std::int32_t>{1}));
  EXPECT_EQ(formats("A3"), std::vector<std::int32_t>{});
}

TEST_F(ConditionalFormats, StructureEditsMoveRuleRangesAndFormulas) {
  ConditionalFormatRule expression = rule(ConditionalRuleKind::ExpressionRule, "A2:A5 C7");
  expression.formula1 = "=A2>$B$1+B9";
  ConditionalFormatRule scale = rule(ConditionalRuleKind::ColorScale, "b3");
  scale.stops = {stop(RuleThreshold::Kind::Formula, "#000000"), stop(RuleThreshold::Kind::Max, "#FFFFFF")};
  scale.stops[0].threshold.formula = "=MIN($A$2:$A$9)";
  ConditionalFormatRule named_range = rule(ConditionalRuleKind::ExpressionRule, "Everything");
  named_range.formula1 = "=A1";
  add(expression), add(scale), add(named_range);
  // Two rows go in at row 2, so references to row 2 and below grow by 2: A2 becomes A4 and B9
  // becomes B11, while $B$1 lies above and stays. Absolute references move as well, and the
  // lower-case b3 comes back as B5.
  ASSERT_TRUE(model.insert_rows(0, 2, 2).ok());
  // This is a reference to the sheet's own list, so the checks after the deletion see the edited
  // rules without fetching them again.
  const auto& rules = model.worksheet_at(0).conditional_formats;
  EXPECT_EQ(rules[0].sqref, "A4:A7 C9");
  EXPECT_EQ(rules[0].formula1, "=A4>$B$1+B11");
  EXPECT_EQ(rules[1].sqref, "B5");
  EXPECT_EQ(rules[1].stops[0].threshold.formula, "=MIN($A$4:$A$11)");
  EXPECT_EQ(rules[2].sqref, "Everything");  // not a reference: left as it was
  EXPECT_EQ(rules[2].formula1, "=A1");

  // Row 4 is the first row of A4:A7, so the range shrinks to A4:A6. The formula's single reference
  // to A4 has nothing left to point to and turns into #REF!, while B11 moves up to B10.
  ASSERT_TRUE(model.delete_rows(0, 4, 1).ok());
  EXPECT_EQ(rules[0].sqref, "A4:A6 C8");
  EXPECT_EQ(rules[0].formula1, "=#REF!>$B$1+B10");
}

// More than one leading # is tolerated and letter case does not matter. Eight digits or a
// character that is not hexadecimal give black instead of a failure.
TEST(ConditionalColours, HexColoursReadLeniently) {
  using conditional_formatting::parse_hex_color;
  EXPECT_EQ(parse_hex_color("#FF8000"), (std::array<std::uint8_t, 3>{255, 128, 0}));
  EXPECT_EQ(parse_hex_color("##0a0B0c"), (std::array<std::uint8_t, 3>{10, 11, 12}));
  EXPECT_EQ(parse_hex_color("#FFFF8000"), (std::array<std::uint8_t, 3>{0, 0, 0}));
  EXPECT_EQ(parse_hex_color("#GG0000"), (std::array<std::uint8_t, 3>{0, 0, 0}));
}

}  // namespace
}  // namespace vantrel
