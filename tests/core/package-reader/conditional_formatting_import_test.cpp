/*
 * Checks how conditional formatting rules are read from a worksheet, which of them count as
 * supported, and what happens to those that can't be modelled. Rules that are read become a list
 * on the sheet, while the priorities of the others are collected by comparing that list with the
 * same worksheet, so reading has to come first. Being read and being supported are separate: a
 * rule can be in the list and still raise the warning. The last test runs the whole import to show
 * that lists, reserved priorities and warnings arrive in the workbook.
 */
#include <gtest/gtest.h>

#include <string>

#include "package_builder.h"
#include "package-reader/ConditionalFormattingImport.h"
#include "package-reader/ExcelImport.h"
#include "package-reader/ImportState.h"
#include "import_helpers.h"

namespace tarnell {
namespace {

// Rules refer to these formats by position through dxfId. Format 0 sets italic and a fill that has
// only a background colour, and format 1 sets bold, a colour and a size. There are three, so the
// dxfId of 5 used below lies past the end.
const char* kDxfs =
    "<dxfs><dxf><font><i/></font><fill><patternFill><bgColor rgb=\"FFFCE8E6\"/></patternFill></fill></dxf>"
    "<dxf><font><b/><color rgb=\"FF9C0006\"/><sz val=\"12\"/></font></dxf>"
    "<dxf><fill><patternFill patternType=\"solid\"><fgColor rgb=\"FF123456\"/><bgColor rgb=\"FFFFFFFF\"/></patternFill></fill></dxf></dxfs>";

// Keeps the parsed documents beside the rules, because the tests pass the worksheet root on again
// when they ask for reserved priorities and warnings, and a node is valid only as long as its
// document.
struct Read {
  XmlDocument worksheet;
  XmlDocument styles;
  std::vector<ConditionalStyleRule> rules;
};

Read readFrom(const std::string& groups) {
  Read read{packagetest::parseXml(packagetest::worksheetXml(groups)), packagetest::parseXml(packagetest::stylesXml(kDxfs)), {}};
  read.rules = readConditionalFormatting(read.worksheet.root(), read.styles.root(), defaultThemePalette());
  return read;
}

TEST(ConditionalFormattingImport, ReadsWhatItCanModelAndReservesTheRest) {
  // Three rules of the second group can be read: cellIs, containsText and top10. The first group
  // names ZZZZ1, which is outside the sheet. The others have a kind that is not modelled, an
  // extension list, or a priority that is 0, above 65535 or not a number.
  const Read read = readFrom(
      "<conditionalFormatting sqref=\"A1:B2 ZZZZ1\"><cfRule type=\"cellIs\" priority=\"9\"/></conditionalFormatting>"
      "<conditionalFormatting sqref=\"A1  C3\">"
      "<cfRule type=\"aboveAverage\" priority=\"2\"/>"
      "<cfRule type=\"cellIs\" priority=\"3\" operator=\"greaterThan\" dxfId=\"0\" stopIfTrue=\"1\"><formula>5</formula></cfRule>"
      "<cfRule type=\"expression\" priority=\"4\"><extLst><ext/></extLst><formula>A1</formula></cfRule>"
      "<cfRule type=\"expression\" priority=\"0\"><formula>A1</formula></cfRule>"
      "<cfRule type=\"expression\" priority=\"65536\"><formula>A1</formula></cfRule>"
      "<cfRule type=\"expression\" priority=\"x\"><formula>A1</formula></cfRule>"
      "<cfRule type=\"containsText\" text=\"ok\" dxfId=\"5\"><formula>NOT(ISERROR(SEARCH(\"ok\",A1)))</formula></cfRule>"
      "<cfRule type=\"top10\" priority=\"+6\" bottom=\"true\" dxfId=\"1\"/>"
      "</conditionalFormatting>");
  ASSERT_EQ(read.rules.size(), 3u);

  const ConditionalStyleRule& cellIs = read.rules[0];
  EXPECT_EQ(cellIs.kind, "cellIs");
  // Positions count from 0 and include what was not read: the group is the second one, and the
  // rule comes after the aboveAverage rule in it.
  EXPECT_EQ(cellIs.sourceGroup, 1);
  EXPECT_EQ(cellIs.sourceIndex, 1);
  // The double space in the range list adds no empty range. C3 is stored as row 2 and column 2,
  // counted from 0.
  ASSERT_EQ(cellIs.ranges.size(), 2u);
  EXPECT_EQ(cellIs.ranges[1], (MergeRange{{2, 2}, {2, 2}}));
  EXPECT_EQ(cellIs.priority, 3);
  EXPECT_EQ(cellIs.comparison, "greaterThan");
  EXPECT_EQ(cellIs.stopIfTrue, true);
  EXPECT_EQ(cellIs.formulas, std::vector<std::string>{"5"});
  // The field list records which properties the format sets, so that applying the rule changes
  // only these and leaves the rest of the cell's style alone.
  EXPECT_EQ(cellIs.fields, (std::vector<std::string>{"italic", "fill"}));
  EXPECT_EQ(cellIs.style.italic, true);
  EXPECT_EQ(cellIs.style.fill, "rose");  // from bgColor when there is no fgColor
  EXPECT_FALSE(cellIs.thresholds.has_value());
  EXPECT_FALSE(cellIs.rank.has_value());
  EXPECT_FALSE(cellIs.id.empty());

  const ConditionalStyleRule& text = read.rules[1];
  EXPECT_EQ(text.priority, 1);  // missing priority reads as 1
  EXPECT_EQ(text.text, "ok");
  EXPECT_EQ(text.style, CellStyle{});  // dxfId past the end
  EXPECT_TRUE(text.fields.empty());
  EXPECT_EQ(text.stopIfTrue, false);

  const ConditionalStyleRule& top = read.rules[2];
  EXPECT_EQ(top.priority, 6);
  // The rule has no rank attribute, so 10 is assumed. Its priority "+6" reads as 6.
  EXPECT_EQ(top.rank, 10);
  EXPECT_EQ(top.bottom, true);
  EXPECT_EQ(top.percent, false);
  EXPECT_EQ(top.fields, (std::vector<std::string>{"bold", "foreground", "fontSize"}));
  EXPECT_EQ(top.style.foreground, "#9C0006");
  EXPECT_EQ(top.style.fontSize, 12);
  EXPECT_NE(top.id, cellIs.id);

  // Document order, not sorted. The priorities 3 and 6 belong to rules that were read, and "x"
  // gives no number to reserve. 0 and 65536 are still listed although they are out of range for a
  // rule that is read.
  EXPECT_EQ(unmodeledRulePriorities(read.worksheet.root(), read.rules), (std::vector<std::int64_t>{9, 2, 4, 0, 65536}));
  EXPECT_TRUE(conditionalRulesNeedWarning(read.worksheet.root(), read.rules));
}

TEST(ConditionalFormattingImport, BarLengthsOutsideAPercentageReadAsAbsent) {
  const Read read = readFrom(
      "<conditionalFormatting sqref=\"A1:A9\">"
      "<cfRule type=\"dataBar\" priority=\"1\"><dataBar minLength=\"1e300\" maxLength=\"-4\"><cfvo type=\"min\"/>"
      "<cfvo type=\"max\"/><color rgb=\"FF638EC6\"/></dataBar></cfRule>"
      "<cfRule type=\"dataBar\" priority=\"2\"><dataBar minLength=\"nan\" maxLength=\"100\"><cfvo type=\"min\"/>"
      "<cfvo type=\"max\"/><color rgb=\"FF638EC6\"/></dataBar></cfRule>"
      "</conditionalFormatting>");
  ASSERT_EQ(read.rules.size(), 2u);
  // 1e300 and -4 are no percentages, so the lengths fall back to 10 and 90. In the second rule 100
  // is accepted, which shows that the upper end is included.
  EXPECT_EQ(read.rules[0].barMinimumLength, 10);
  EXPECT_EQ(read.rules[0].barMaximumLength, 90);
  EXPECT_EQ(read.rules[1].barMinimumLength, 10);
  EXPECT_EQ(read.rules[1].barMaximumLength, 100);
}

// A bar linked to a second copy in the worksheet's extension list is drawn with the copy's
// lengths (its own defaults are 10 % and 90 % too); a link to no copy keeps the rule's.
TEST(ConditionalFormattingImport, ALinkedBarTakesTheLengthsOfItsSecondCopy) {
  // Each rule has a minimum of 20 and no maximum, and differs only in the id it links to. A result
  // of 20 therefore proves that the rule's own length was used.
  const auto linked = [](const char* id) {
    return std::string("<cfRule type=\"dataBar\" priority=\"1\"><dataBar minLength=\"20\"><cfvo type=\"min\"/>"
                       "<cfvo type=\"max\"/><color rgb=\"FF638EC6\"/></dataBar><extLst><ext uri=\"{B025F937}\">"
                       "<x14:id>") + id + "</x14:id></ext></extLst></cfRule>";
  };
  // The copy {A} states both lengths, the copy {B} states none, and there is no copy for {C}.
  const Read read = readFrom(
      "<conditionalFormatting sqref=\"A1:A9\">" + linked("{A}") + linked("{B}") + linked("{C}") +
      "</conditionalFormatting><extLst><ext uri=\"{78C0D931}\"><x14:conditionalFormattings>"
      "<x14:conditionalFormatting><x14:cfRule type=\"dataBar\" id=\"{A}\"><x14:dataBar minLength=\"0\" maxLength=\"100\">"
      "<x14:cfvo type=\"min\"/><x14:cfvo type=\"max\"/></x14:dataBar></x14:cfRule>"
      "<x14:cfRule type=\"dataBar\" id=\"{B}\"><x14:dataBar><x14:cfvo type=\"min\"/><x14:cfvo type=\"max\"/>"
      "</x14:dataBar></x14:cfRule><xm:sqref>A1:A9</xm:sqref></x14:conditionalFormatting>"
      "</x14:conditionalFormattings></ext></extLst>");
  ASSERT_EQ(read.rules.size(), 3u);
  EXPECT_EQ(read.rules[0].barMinimumLength, 0);
  EXPECT_EQ(read.rules[0].barMaximumLength, 100);
  // The copy {B} replaces the lengths even where it is silent: the result is its default of 10,
  // not the 20 of the rule.
  EXPECT_EQ(read.rules[1].barMinimumLength, 10);
  EXPECT_EQ(read.rules[1].barMaximumLength, 90);
  // With no copy to follow, the rule keeps its 20 and the default 90 for the maximum it does not
  // state.
  EXPECT_EQ(read.rules[2].barMinimumLength, 20);
  EXPECT_EQ(read.rules[2].barMaximumLength, 90);
}

TEST(ConditionalFormattingImport, ReadsScalesBarsAndIconSets) {
  const Read read = readFrom(
      "<conditionalFormatting sqref=\"A1:A9\">"
      "<cfRule type=\"dataBar\" priority=\"1\"><dataBar showValue=\"false\" minLength=\"5\"><cfvo type=\"min\"/>"
      "<cfvo type=\"max\"/><color rgb=\"FF638EC6\"/></dataBar></cfRule>"
      "<cfRule type=\"iconSet\" priority=\"2\"><iconSet iconSet=\"3Symbols\" showValue=\"false\" reverse=\"1\">"
      "<cfvo type=\"percent\" val=\"0\"/><cfvo type=\"percent\" val=\"33\" gte=\"0\"/><cfvo type=\"percentile\" val=\"67\" gte=\"1\"/>"
      "</iconSet></cfRule>"
      "<cfRule type=\"iconSet\" priority=\"3\"/>"
      "<cfRule type=\"colorScale\" priority=\"4\"><colorScale><cfvo/><color theme=\"4\"/><color rgb=\"FFFFFFFF\"/></colorScale></cfRule>"
      "</conditionalFormatting>");
  // The icon set without content is read too. It only turns out to be unsupported afterwards.
  ASSERT_EQ(read.rules.size(), 4u);

  const ConditionalStyleRule& bar = read.rules[0];
  EXPECT_EQ(bar.barShowsValue, true);  // only "0" hides a bar's value
  EXPECT_EQ(bar.barMinimumLength, 5);
  EXPECT_EQ(bar.barMaximumLength, 90);
  ASSERT_TRUE(bar.thresholds.has_value());
  EXPECT_EQ(bar.thresholds->size(), 2u);
  EXPECT_EQ(bar.colors, std::vector<std::string>{"#638EC6"});
  EXPECT_TRUE(conditionalRuleIsSupported(bar));

  const ConditionalStyleRule& icons = read.rules[1];
  EXPECT_EQ(icons.iconSet, "3Symbols");
  EXPECT_EQ(icons.iconShowsValue, false);
  EXPECT_EQ(icons.iconReverse, true);
  ASSERT_EQ(icons.thresholds->size(), 3u);
  // A missing gte stays unset and is kept apart from an explicit 0 or 1, so the difference from
  // the file is not lost.
  EXPECT_EQ((*icons.thresholds)[0].greaterOrEqual, std::nullopt);
  EXPECT_EQ((*icons.thresholds)[1].greaterOrEqual, false);
  EXPECT_EQ((*icons.thresholds)[2].greaterOrEqual, true);
  EXPECT_TRUE(conditionalRuleIsSupported(icons));

  const ConditionalStyleRule& bare = read.rules[2];
  // Without an iconSet element the default set is named, but there are no thresholds, and that
  // makes the rule unsupported.
  EXPECT_EQ(bare.iconSet, "3TrafficLights1");
  EXPECT_FALSE(bare.thresholds.has_value());
  EXPECT_FALSE(conditionalRuleIsSupported(bare));

  const ConditionalStyleRule& scale = read.rules[3];
  // A threshold without a type counts as a number.
  EXPECT_EQ((*scale.thresholds)[0].kind, "num");
  EXPECT_EQ(scale.colors, (std::vector<std::string>{"#4472C4", "white"}));
  // The default lengths belong to data bars only; other kinds have none.
  EXPECT_FALSE(scale.barMinimumLength.has_value());
  // All four rules were read, so no priority is reserved, yet the warning stands. Reserved
  // priorities depend on what was read, the warning also on what is supported.
  EXPECT_TRUE(unmodeledRulePriorities(read.worksheet.root(), read.rules).empty());
  EXPECT_TRUE(conditionalRulesNeedWarning(read.worksheet.root(), read.rules));  // the bare icon set
}

TEST(ConditionalFormattingImport, SupportedRules) {
  auto rule = [](std::string kind) {
    ConditionalStyleRule r;
    r.kind = std::move(kind);
    return r;
  };
  // Builds thresholds that have only a kind, since the support check is tried here on kinds and
  // counts and not on values.
  auto thresholds = [](std::vector<std::string> kinds) {
    std::vector<ConditionalThreshold> list;
    for (std::string& kind : kinds) list.push_back({std::move(kind), std::nullopt, std::nullopt});
    return list;
  };
  // A missing formula list is refused, but an empty one is accepted. Operands must be plain
  // numbers: 1.5 and -2e3 pass, while a cell reference and a number with a leading space do not.
  ConditionalStyleRule cellIs = rule("cellIs");
  EXPECT_FALSE(conditionalRuleIsSupported(cellIs));
  cellIs.formulas = std::vector<std::string>{};
  EXPECT_TRUE(conditionalRuleIsSupported(cellIs));
  cellIs.formulas = std::vector<std::string>{"1.5", "-2e3"};
  EXPECT_TRUE(conditionalRuleIsSupported(cellIs));
  cellIs.formulas = std::vector<std::string>{"A1"};
  EXPECT_FALSE(conditionalRuleIsSupported(cellIs));
  cellIs.formulas = std::vector<std::string>{" 1"};
  EXPECT_FALSE(conditionalRuleIsSupported(cellIs));

  ConditionalStyleRule expression = rule("expression");
  expression.formulas = std::vector<std::string>{"A1>2"};
  EXPECT_TRUE(conditionalRuleIsSupported(expression));
  // One character more than 16,384. An expression also takes a single formula, so the pair below
  // is refused although each of the two is short.
  expression.formulas = std::vector<std::string>{std::string(16'385, '1')};
  EXPECT_FALSE(conditionalRuleIsSupported(expression));
  expression.formulas = std::vector<std::string>{"A1", "B1"};
  EXPECT_FALSE(conditionalRuleIsSupported(expression));

  ConditionalStyleRule top = rule("top10");
  EXPECT_TRUE(conditionalRuleIsSupported(top));
  // 1000 is allowed as a count of cells but not as a percentage, so the limit on the rank depends
  // on the percent flag. A rank of 0 is refused as a count as well.
  top.rank = 1000;
  EXPECT_TRUE(conditionalRuleIsSupported(top));
  top.percent = true;
  EXPECT_FALSE(conditionalRuleIsSupported(top));
  top.rank = 0;
  top.percent = false;
  EXPECT_FALSE(conditionalRuleIsSupported(top));

  ConditionalStyleRule icons = rule("iconSet");
  icons.iconSet = "4Arrows";
  // Three thresholds do not fit a set of four icons.
  icons.thresholds = thresholds({"num", "num", "num"});
  EXPECT_FALSE(conditionalRuleIsSupported(icons));
  icons.iconSet = "3Symbols";
  icons.thresholds = thresholds({"num", "percent", "percentile"});
  EXPECT_TRUE(conditionalRuleIsSupported(icons));
  // The kind min is refused for icons but accepted for colour scales below, so the allowed kinds
  // depend on the kind of rule.
  icons.thresholds = thresholds({"min", "percent", "percentile"});
  EXPECT_FALSE(conditionalRuleIsSupported(icons));
  icons.iconSet = std::nullopt;
  EXPECT_FALSE(conditionalRuleIsSupported(icons));

  ConditionalStyleRule scale = rule("colorScale");
  EXPECT_FALSE(conditionalRuleIsSupported(scale));
  // As with formulas, an empty list passes and a missing one does not.
  scale.thresholds = thresholds({});
  EXPECT_TRUE(conditionalRuleIsSupported(scale));
  scale.thresholds = thresholds({"min", "formula", "max"});
  EXPECT_TRUE(conditionalRuleIsSupported(scale));
  scale.thresholds = thresholds({"autoMin"});
  EXPECT_FALSE(conditionalRuleIsSupported(scale));

  // These kinds are supported with nothing but their name set.
  for (const char* kind : {"containsText", "notContainsText", "beginsWith", "endsWith", "duplicateValues", "uniqueValues"})
    EXPECT_TRUE(conditionalRuleIsSupported(rule(kind))) << kind;
  EXPECT_FALSE(conditionalRuleIsSupported(rule("aboveAverage")));
}

// Rules past the sheet's bounds stay in the package with their priorities reserved.
TEST(ConditionalFormattingImport, ReadsAtMostTheRulesASheetMayHold) {
  // One rule above the bound. The first 1000 are kept in document order, so only priority 1001 is
  // left to reserve.
  std::string many = "<conditionalFormatting sqref=\"A1\">";
  for (int i = 1; i <= 1001; ++i) many += "<cfRule type=\"duplicateValues\" priority=\"" + std::to_string(i) + "\"/>";
  many += "</conditionalFormatting>";
  const Read rules = readFrom(many);
  EXPECT_EQ(rules.rules.size(), kMaxConditionalRulesPerSheet);
  EXPECT_EQ(unmodeledRulePriorities(rules.worksheet.root(), rules.rules), std::vector<std::int64_t>{1001});
  EXPECT_TRUE(conditionalRulesNeedWarning(rules.worksheet.root(), rules.rules));

  // A long range list is multiplied by rules only up to the range bound.
  std::string sqref;
  // Builds 40,000 ranges of one cell each. Every rule of the group holds the full list, so two
  // rules come to 80,000 ranges and the third would bring 120,000.
  for (int row = 1; row <= 40'000; ++row) {
    sqref += 'A';
    sqref += std::to_string(row);
    sqref += ' ';
  }
  std::string wide = "<conditionalFormatting sqref=\"" + sqref + "\">";
  for (int i = 1; i <= 3; ++i) wide += "<cfRule type=\"uniqueValues\" priority=\"" + std::to_string(i) + "\"/>";
  wide += "</conditionalFormatting>";
  const Read ranges = readFrom(wide);
  // A rule that would pass the bound is left out whole. The rules before it keep all their ranges,
  // and its priority 3 is reserved.
  ASSERT_EQ(ranges.rules.size(), 2u);
  EXPECT_EQ(ranges.rules[1].ranges.size(), 40'000u);
  EXPECT_EQ(unmodeledRulePriorities(ranges.worksheet.root(), ranges.rules), std::vector<std::int64_t>{3});
}

// Through the pipeline: rules and reserved priorities land on the sheet, and each warning
// stands once in the sorted warning list however many sheets raise it.
TEST(ConditionalFormattingImport, SheetsCarryRulesAndWarningsStandOnce) {
  const std::string groups =
      "<conditionalFormatting sqref=\"A1:A4\"><cfRule type=\"cellIs\" priority=\"1\"><formula>1</formula></cfRule>"
      "<cfRule type=\"duplicateValues\" priority=\"2\"/><cfRule type=\"top10\" priority=\"3\" rank=\"5\"/>"
      "<cfRule type=\"aboveAverage\" priority=\"4\"/></conditionalFormatting>";
  // Sheets A to C get the same rules, and D keeps its plain content, so one import shows both a
  // repeated warning and a sheet without rules.
  packagetest::Package package = packagetest::minimalPackage({"A", "B", "C", "D"});
  for (int i = 1; i <= 3; ++i) package.set("xl/worksheets/sheet" + std::to_string(i) + ".xml", packagetest::worksheetXml(groups));
  ImportOutcome outcome = importExcelWorkbook(package.bytes());
  ASSERT_TRUE(outcome) << outcome.error().error.message;
  const Workbook& workbook = *outcome;
  ASSERT_EQ(workbook.sheets[0].conditionalFormats->size(), 3u);
  // Only aboveAverage is not modelled, so its priority 4 is kept aside and can't be given to
  // another rule.
  EXPECT_EQ(*workbook.sheets[0].conditionalReservedPriorities, std::vector<std::int64_t>{4});
  EXPECT_TRUE(workbook.sheets[3].conditionalFormats->empty());  // none: an empty list
  EXPECT_TRUE(workbook.sheets[3].conditionalReservedPriorities->empty());
  // Three sheets raise this warning and it is listed once. The exact comparison also shows that
  // nothing else in the package gave a warning.
  EXPECT_EQ(workbook.source->warnings, std::vector<std::string>{import_warnings::kConditionalRules});
  // Right after an import the sheets held by the source equal those of the workbook, rules and
  // reserved priorities included.
  EXPECT_EQ(workbook.source->sheets, workbook.sheets);
}

}  // namespace
}  // namespace tarnell
