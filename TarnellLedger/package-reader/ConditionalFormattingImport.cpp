/*
 * Turns a worksheet's conditional formatting elements into rule values and works out which
 * elements could not be turned into one. Reading goes group by group: the group's ranges are
 * parsed once, each cfRule is read against them and the differential formats, and a data bar
 * linked to a copy in the worksheet's extension list then takes its lengths from that copy. Each
 * rule records its group and element position, counted over skipped elements too. The priority
 * listing repeats the same walk and matches on those positions, so both walks must count alike.
 * Whether a rule can be shown is a separate test on the finished rule, so a rule may be read and
 * still be unsupported.
 */
#include "package-reader/ConditionalFormattingImport.h"

#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "common/number_text.h"
#include "model/Address.h"
#include "model/ValueText.h"
#include "model/Uuid.h"
#include "package-reader/PackageFormulas.h"
#include "package/XmlElements.h"
#include "package/XmlHelpers.h"
#include "package/XmlStream.h"

namespace tarnell {

namespace {

// The match is exact and case-sensitive, and a cfRule of a type outside this list gives no rule. A
// kind added here also needs a branch in conditionalRuleIsSupported, or its rules are read but
// count as unsupported.
constexpr std::array<std::string_view, 12> kRuleKinds = {
    "containsText", "notContainsText", "beginsWith", "endsWith", "cellIs",     "duplicateValues",
    "uniqueValues", "colorScale",      "dataBar",    "expression", "top10",    "iconSet"};

// The leading digit is read as the number of icons, and so of thresholds, that a rule must have:
// "4Arrows" needs exactly four. A name added here has to keep that form.
constexpr std::array<std::string_view, 10> kIconSets = {"3Arrows",  "3ArrowsGray", "3TrafficLights1", "3TrafficLights2",
                                                        "3Symbols", "3Symbols2",   "4Arrows",         "4ArrowsGray",
                                                        "5Arrows",  "5ArrowsGray"};

// Font children of a differential format and the rule fields they set, in reading order.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kFontFieldTags = {{
    {"b", "bold"},
    {"i", "italic"},
    {"strike", "strike"},
    {"color", "foreground"},
    {"name", "fontName"},
    {"sz", "fontSize"},
    {"u", "underline"},
}};

// Counted in bytes of the converted formula, not in characters; a formula of exactly this size
// still passes.
constexpr std::size_t kMaxExpressionBytes = 16'384;

template <std::size_t N>
bool isOneOf(std::string_view text, const std::array<std::string_view, N>& list) {
  for (std::string_view entry : list)
    if (entry == text) return true;
  return false;
}

// An absent attribute is false, and so is a spelling such as "TRUE", because the comparison is
// exact.
bool isTrueAttribute(const std::optional<std::string>& value) { return value && (*value == "1" || *value == "true"); }

std::optional<std::int64_t> integerText(std::string_view text) {
  const std::optional<long long> value = number_text::parse_integer(text);
  if (!value) return std::nullopt;
  return static_cast<std::int64_t>(*value);
}

// True when each threshold is of one of the given kinds. A missing list fails, while an empty one
// passes because nothing in it breaks the condition.
bool thresholdsAllowed(const std::optional<std::vector<ConditionalThreshold>>& thresholds,
                       std::initializer_list<std::string_view> kinds) {
  if (!thresholds) return false;
  for (const ConditionalThreshold& threshold : *thresholds) {
    bool allowed = false;
    for (std::string_view kind : kinds) allowed = allowed || threshold.kind == kind;
    if (!allowed) return false;
  }
  return true;
}

// The style and its field list from the differential format at the rule's dxfId.
void readDifferentialStyle(pugi::xml_node dxf, const ThemePalette& palette, ConditionalStyleRule& rule) {
  // The font may be absent: applyFontProperties then hands back the default style, and no font
  // field is listed.
  const pugi::xml_node font = firstChildElement(dxf, "font");
  rule.style = applyFontProperties(font, CellStyle{}, palette);
  // The field list records which elements are present, not their values, so a "b" element that
  // switches bold off still lists "bold". This tells a property the format sets from one that
  // merely holds its default.
  if (font)
    for (const auto& [tag, field] : kFontFieldTags)
      if (firstChildElement(font, tag)) rule.fields.emplace_back(field);
  const pugi::xml_node pattern = firstChildElement(firstChildElement(dxf, "fill"), "patternFill");
  if (pattern) {
    // The foreground colour wins and the background colour is read only when there is none. With
    // neither, parseColor gets an empty node and gives "white", and the fill still counts as set.
    pugi::xml_node color = firstChildElement(pattern, "fgColor");
    if (!color) color = firstChildElement(pattern, "bgColor");
    rule.style.fill = parseColor(color, palette, "white", true);
    rule.fields.emplace_back("fill");
  }
}

// A bar length is a percentage of the cell; one that is not a number from 0 to 100 reads as
// absent, so a hostile 1e300 or a negative length never reaches the painter.
std::optional<double> lengthAttribute(pugi::xml_node visual, std::string_view name, double fallback) {
  const std::optional<std::string> value = visual ? xmlAttributeString(name, visual) : std::nullopt;
  const std::optional<double> length = value ? doubleFromString(*value) : std::nullopt;
  // The finite test is needed because NaN is neither below 0 nor above 100 and would pass both
  // comparisons. A value out of range is replaced, not clamped: with a fallback of 90, a length of
  // 120 becomes 90.
  if (!length || !std::isfinite(*length) || *length < 0 || *length > 100) return fallback;
  return length;
}

// The first of the three names that is present wins, whatever order the elements have in the
// cfRule and whatever its type says. The result is an empty node when there is none.
pugi::xml_node visualElement(pugi::xml_node cfRule) {
  for (std::string_view name : {"colorScale", "dataBar", "iconSet"})
    if (const pugi::xml_node found = firstChildElement(cfRule, name)) return found;
  return {};
}

// Thresholds and colours are assigned only when a visual element exists, so a missing element
// differs from one without entries. The settings below are filled in by kind even without the
// element, from their defaults.
void readVisualElement(pugi::xml_node cfRule, const ThemePalette& palette, ConditionalStyleRule& rule) {
  const pugi::xml_node visual = visualElement(cfRule);
  if (visual) {
    std::vector<ConditionalThreshold> thresholds;
    for (const pugi::xml_node& cfvo : childElements(visual, "cfvo")) {
      ConditionalThreshold threshold;
      threshold.kind = xmlAttributeString("type", cfvo).value_or("num");
      threshold.value = xmlAttributeString("val", cfvo);
      // The conversion from the package's formula form is applied to the value of every threshold
      // kind, since a threshold may hold a formula.
      if (threshold.value) threshold.value = formulaFromPackage(*threshold.value);
      // Only "0" and "false" turn the comparison into a strict one; without the attribute the
      // threshold keeps its own default.
      if (const std::optional<std::string> gte = xmlAttributeString("gte", cfvo))
        threshold.greaterOrEqual = !(*gte == "0" || *gte == "false");
      thresholds.push_back(std::move(threshold));
    }
    std::vector<std::string> colors;
    for (const pugi::xml_node& color : childElements(visual, "color"))
      colors.push_back(parseColor(color, palette, "#000000", true));
    rule.thresholds = std::move(thresholds);
    rule.colors = std::move(colors);
  }
  if (rule.kind == "dataBar") {
    // These lengths are provisional: readConditionalFormatting replaces them when the rule links
    // to a copy it can write.
    rule.barMinimumLength = lengthAttribute(visual, "minLength", 10);
    rule.barMaximumLength = lengthAttribute(visual, "maxLength", 90);
    const std::optional<std::string> show = visual ? xmlAttributeString("showValue", visual) : std::nullopt;
    rule.barShowsValue = !(show && *show == "0");
  } else if (rule.kind == "iconSet") {
    const std::optional<std::string> name = visual ? xmlAttributeString("iconSet", visual) : std::nullopt;
    rule.iconSet = name.value_or("3TrafficLights1");
    rule.iconReverse = visual && isTrueAttribute(xmlAttributeString("reverse", visual));
    const std::optional<std::string> show = visual ? xmlAttributeString("showValue", visual) : std::nullopt;
    rule.iconShowsValue = !(show && (*show == "0" || *show == "false"));
  }
}

// The ranges of a group's sqref, or nothing when a piece does not parse or there is none.
std::optional<std::vector<MergeRange>> readRanges(pugi::xml_node group) {
  const std::string sqref = xmlAttributeString("sqref", group).value_or("");
  std::vector<MergeRange> ranges;
  std::size_t start = 0;
  while (start < sqref.size()) {
    // Pieces are split at single spaces and empty ones are skipped, so "A1:B2  D4" with two spaces
    // gives two ranges: the second space is found at its own start and adds nothing.
    std::size_t end = sqref.find(' ', start);
    if (end == std::string::npos) end = sqref.size();
    if (end > start) {
      const std::optional<std::pair<Address, Address>> range = parseRange(std::string_view(sqref).substr(start, end - start));
      // One unreadable piece discards the whole list, and with it each rule of the group, rather
      // than applying a rule to part of its cells.
      if (!range) return std::nullopt;
      ranges.push_back({range->first, range->second});
    }
    start = end + 1;
  }
  if (ranges.empty()) return std::nullopt;
  return ranges;
}

// Whether a rule's extensions only link it to a second copy of itself kept in the worksheet's
// extension list (a recent producer writes one for every data bar). The rule itself then reads
// as any other; the writer keeps the copy in step with it (or it stays as read, when its copy
// is one the writer cannot rewrite). Any other extension keeps the rule out of the model.
bool conditionalExtensionsOnlyLink(pugi::xml_node cfRule) {
  const std::vector<pugi::xml_node> lists = descendantElements(cfRule, "extLst");
  if (lists.empty()) return true;
  // The search covers all depths, so an extension list nested deeper in the rule, or a second one,
  // is noticed here and refuses the rule.
  if (lists.size() != 1 || lists.front().parent() != cfRule) return false;
  for (pugi::xml_node ext = lists.front().first_child(); ext; ext = ext.next_sibling()) {
    if (ext.type() != pugi::node_element) continue;
    // Names are compared without their prefix, so the id element is recognised under any namespace
    // prefix.
    if (xmlLocalName(ext.name()) != "ext") return false;
    std::size_t links = 0;
    for (pugi::xml_node content = ext.first_child(); content; content = content.next_sibling()) {
      if (content.type() != pugi::node_element) continue;
      if (xmlLocalName(content.name()) != "id") return false;
      for (pugi::xml_node inner = content.first_child(); inner; inner = inner.next_sibling())
        if (inner.type() == pugi::node_element) return false;
      ++links;
    }
    // Each ext must hold exactly one id: an empty one is not a link, and two would leave the copy
    // ambiguous.
    if (links != 1) return false;
  }
  return true;
}

std::optional<ConditionalStyleRule> readRule(pugi::xml_node cfRule, const std::vector<MergeRange>& ranges,
                                             const std::vector<pugi::xml_node>& dxfs, const ThemePalette& palette) {
  ConditionalStyleRule rule;
  rule.kind = xmlAttributeString("type", cfRule).value_or("");
  if (!isOneOf(rule.kind, kRuleKinds) || !conditionalExtensionsOnlyLink(cfRule)) return std::nullopt;
  const std::optional<std::string> priorityText = xmlAttributeString("priority", cfRule);
  // A missing priority reads as 1, but one that is present and unreadable, or outside 1 to 65,535,
  // refuses the rule.
  const std::optional<std::int64_t> priority = priorityText ? integerText(*priorityText) : std::int64_t{1};
  if (!priority || *priority < 1 || *priority > kMaxConditionalPriority) return std::nullopt;
  rule.priority = *priority;
  rule.ranges = ranges;

  // A dxfId that is unreadable, negative or past the last format does not refuse the rule; it
  // leaves the style and field list untouched. The sign is tested before the cast, which would
  // turn -1 into a huge index.
  if (const std::optional<std::string> dxfId = xmlAttributeString("dxfId", cfRule))
    if (const std::optional<std::int64_t> index = integerText(*dxfId);
        index && *index >= 0 && static_cast<std::uint64_t>(*index) < dxfs.size())
      readDifferentialStyle(dxfs[static_cast<std::size_t>(*index)], palette, rule);

  readVisualElement(cfRule, palette, rule);
  rule.text = xmlAttributeString("text", cfRule).value_or("");
  rule.comparison = xmlAttributeString("operator", cfRule);
  std::vector<std::string> formulas;
  for (const pugi::xml_node& formula : childElements(cfRule, "formula")) formulas.push_back(formulaFromPackage(xmlNodeText(formula)));
  rule.formulas = std::move(formulas);
  rule.stopIfTrue = isTrueAttribute(xmlAttributeString("stopIfTrue", cfRule));
  if (rule.kind == "top10") {
    rule.rank = integerText(xmlAttributeString("rank", cfRule).value_or("10"));
    rule.bottom = isTrueAttribute(xmlAttributeString("bottom", cfRule));
    rule.percent = isTrueAttribute(xmlAttributeString("percent", cfRule));
  }
  // The id is made anew on each reading, so it cannot lead back to the element; the source
  // positions set by the caller do that.
  rule.id = newUUIDText();
  return rule;
}

}  // namespace

bool conditionalRuleIsSupported(const ConditionalStyleRule& rule) {
  const std::string& kind = rule.kind;
  if (kind == "cellIs") {
    // Operands must be plain numbers: "5" passes, while a cell reference makes the rule
    // unsupported, though it is still kept.
    if (!rule.formulas) return false;
    for (const std::string& formula : *rule.formulas)
      if (!doubleFromString(formula)) return false;
    return true;
  }
  if (kind == "expression")
    return rule.formulas && rule.formulas->size() == 1 && !rule.formulas->front().empty() &&
           rule.formulas->front().size() <= kMaxExpressionBytes;
  if (kind == "top10") {
    // A rank of 150 is accepted as a number of cells but not as a percentage. A rule without a
    // rank is judged as 10.
    const std::int64_t limit = rule.percent == true ? 100 : 1000;
    const std::int64_t rank = rule.rank.value_or(10);
    return rank >= 1 && rank <= limit;
  }
  if (kind == "iconSet") {
    const std::string name = rule.iconSet.value_or("");
    // This test must come before the first character is read, because it also turns away an empty
    // name.
    if (!isOneOf(name, kIconSets)) return false;
    const std::size_t icons = name.front() >= '0' && name.front() <= '9' ? static_cast<std::size_t>(name.front() - '0') : 3;
    if (!rule.thresholds || rule.thresholds->size() != icons) return false;
    // Unlike data bars and colour scales, icon sets do not accept "min" and "max" thresholds.
    return thresholdsAllowed(rule.thresholds, {"num", "percent", "percentile", "formula"});
  }
  if (kind == "dataBar" || kind == "colorScale")
    return thresholdsAllowed(rule.thresholds, {"min", "max", "num", "percent", "percentile", "formula"});
  return kind == "containsText" || kind == "notContainsText" || kind == "beginsWith" || kind == "endsWith" ||
         kind == "duplicateValues" || kind == "uniqueValues";
}

// The map holds node handles, not copies of the elements, so it is usable only while the
// worksheet's document lives.
std::map<std::string, pugi::xml_node> conditionalExtensionCopies(pugi::xml_node worksheet) {
  std::map<std::string, pugi::xml_node> copies;
  for (const pugi::xml_node& ext : childElements(firstChildElement(worksheet, "extLst"), "ext"))
    for (const pugi::xml_node& formattings : childElements(ext, "conditionalFormattings"))
      for (const pugi::xml_node& formatting : childElements(formattings, "conditionalFormatting"))
        for (const pugi::xml_node& cfRule : childElements(formatting, "cfRule"))
          if (const std::optional<std::string> id = xmlAttributeString("id", cfRule)) copies.emplace(*id, cfRule);
  return copies;
}

std::optional<std::string> linkedConditionalCopyID(pugi::xml_node cfRule) {
  for (const pugi::xml_node& ext : childElements(firstChildElement(cfRule, "extLst"), "ext"))
    if (const pugi::xml_node id = firstChildElement(ext, "id")) return xmlNodeText(id);
  return std::nullopt;
}

// Both the type attribute and the dataBar child are required, since the lengths are read from that
// child.
bool conditionalCopyWritable(std::string_view kind, pugi::xml_node copy) {
  return kind == "dataBar" && xmlAttributeString("type", copy) == std::optional<std::string>("dataBar") &&
         firstChildElement(copy, "dataBar");
}

std::vector<ConditionalStyleRule> readConditionalFormatting(pugi::xml_node worksheet, pugi::xml_node styleSheet,
                                                            const ThemePalette& palette) {
  // The position in this list is what a rule's dxfId refers to, so its order must stay that of the
  // document.
  const std::vector<pugi::xml_node> dxfs = childElements(firstChildElement(styleSheet, "dxfs"), "dxf");
  const std::map<std::string, pugi::xml_node> copies = conditionalExtensionCopies(worksheet);
  std::vector<ConditionalStyleRule> rules;
  std::size_t storedRanges = 0;
  std::int64_t group = 0;
  for (const pugi::xml_node& formatting : childElements(worksheet, "conditionalFormatting")) {
    const std::optional<std::vector<MergeRange>> ranges = readRanges(formatting);
    std::int64_t index = 0;
    for (const pugi::xml_node& cfRule : childElements(formatting, "cfRule")) {
      // The bound is tested per rule with its full range count. With 99,990 ranges stored, a rule
      // of 20 is left out, yet a later one of 10 still fits.
      const bool withinBounds = ranges && rules.size() < kMaxConditionalRulesPerSheet &&
                                storedRanges + ranges->size() <= kMaxConditionalRangesPerSheet;
      if (withinBounds) {
        if (std::optional<ConditionalStyleRule> rule = readRule(cfRule, *ranges, dxfs, palette)) {
          // A data bar's copy keeps the lengths other programs draw it by (0 % to 100 % of the
          // cell by default when a recent producer writes them); a copy of any other kind holds
          // what an edit here could not carry into it.
          if (const std::optional<std::string> link = linkedConditionalCopyID(cfRule))
            if (const auto copy = copies.find(*link); copy != copies.end()) {
              // The copy's lengths replace the rule's own, falling back to 10 and 90 and not to
              // what the cfRule said. A link whose id matches no copy changes nothing.
              if (!conditionalCopyWritable(rule->kind, copy->second)) {
                rule->unwritableCopy = true;
              } else {
                const pugi::xml_node bar = firstChildElement(copy->second, "dataBar");
                rule->barMinimumLength = lengthAttribute(bar, "minLength", 10);
                rule->barMaximumLength = lengthAttribute(bar, "maxLength", 90);
              }
            }
          rule->sourceGroup = group;
          rule->sourceIndex = index;
          storedRanges += rule->ranges.size();
          rules.push_back(std::move(*rule));
        }
      }
      // Advances for elements that gave no rule as well, so the index stays the element's place in
      // its group.
      ++index;
    }
    ++group;
  }
  return rules;
}

// Rules without source positions claim no element. Priorities come back as written, repeats
// included, even those readRule refuses as out of range, such as 70,000.
std::vector<std::int64_t> unmodeledRulePriorities(pugi::xml_node worksheet,
                                                  const std::vector<ConditionalStyleRule>& rules) {
  std::set<std::pair<std::int64_t, std::int64_t>> claimed;
  for (const ConditionalStyleRule& rule : rules)
    if (rule.sourceGroup && rule.sourceIndex) claimed.emplace(*rule.sourceGroup, *rule.sourceIndex);
  std::vector<std::int64_t> priorities;
  std::int64_t group = 0;
  for (const pugi::xml_node& formatting : childElements(worksheet, "conditionalFormatting")) {
    std::int64_t index = 0;
    for (const pugi::xml_node& cfRule : childElements(formatting, "cfRule")) {
      if (!claimed.count({group, index}))
        if (const std::optional<std::string> text = xmlAttributeString("priority", cfRule))
          if (const std::optional<std::int64_t> priority = integerText(*text)) priorities.push_back(*priority);
      ++index;
    }
    ++group;
  }
  return priorities;
}

bool conditionalRulesNeedWarning(pugi::xml_node worksheet, const std::vector<ConditionalStyleRule>& rules) {
  const std::int64_t total = conditionalRuleCount(0, childElements(worksheet, "conditionalFormatting"));
  // Fewer rules than cfRule elements means some were left out; only when none were does each rule
  // need its own check.
  if (static_cast<std::int64_t>(rules.size()) < total) return true;
  for (const ConditionalStyleRule& rule : rules)
    if (!conditionalRuleIsSupported(rule)) return true;
  return false;
}

}  // namespace tarnell
