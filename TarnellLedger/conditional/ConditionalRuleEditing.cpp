/*
 * Carries conditional rules between the workbook and two editing forms, and checks them before
 * they are stored. conditionalFormAnswers writes a rule, or the defaults of a new one, as JSON
 * keyed by field label; conditionalRuleFromAnswers reads the answers back and builds the same
 * proposal again to see what the person changed. validateConditionalRule tests a rule against its
 * sheet and returns a new workbook holding it, while checkConditionalRulePreview runs the
 * statistics for that rule alone. The workbooks passed in stay unchanged and refusals come back as
 * error values. The labels tie writing and reading together, so a label must change on both sides.
 */
#include "conditional/ConditionalRuleEditing.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "calculation/FormulaReferences.h"
#include "common/number_text.h"
#include "conditional/ConditionalPaint.h"
#include "conditional/ConditionalRefresh.h"
#include "conditional/ConditionalStatistics.h"
#include "model/SheetHelpers.h"
#include "model/Uuid.h"
#include "model/ValueText.h"
#include "package-reader/ConditionalFormattingImport.h"

namespace tarnell {

namespace {

using nlohmann::json;

constexpr std::size_t kRuleEditMaxRanges = 64;
constexpr std::size_t kRuleEditMaxRules = 1'000;
constexpr std::int64_t kRuleEditMaxFormulaCells = 100'000;
constexpr std::size_t kRuleEditMaxFormulaBytes = 16'384;

// Basic form defaults.
constexpr std::string_view kRuleEditLow = "#F8696B";
constexpr std::string_view kRuleEditMid = "#FFEB84";
constexpr std::string_view kRuleEditHigh = "#63BE7B";
// Rule editor defaults.
constexpr std::string_view kRuleEditFill = "#FFD8D8";
constexpr std::string_view kRuleEditText = "#990000";

// The pointer looks into `book`; an unknown id gives null.
const Sheet* ruleEditSheet(const Workbook& book, const std::string& id) {
  for (const Sheet& sheet : book.sheets)
    if (sheet.id == id) return &sheet;
  return nullptr;
}

// A protection element alone does not protect the sheet: its "sheet" attribute must be true, and
// an absent attribute counts as false.
bool ruleEditProtected(const Sheet& sheet) {
  return sheet.protection && boolAttribute(sheet.protection->attributes, "sheet", false);
}

std::int64_t ruleEditCount(char c, std::string_view text) {
  return static_cast<std::int64_t>(std::count(text.begin(), text.end(), c));
}

// A whole number: an optional sign and decimal digits only, no spaces, within range.
std::optional<std::int64_t> ruleEditWholeNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string_view digits = text;
  if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::string plain(text);
  // The plus is dropped and a minus kept, so "+7" gives 7 and "-7" gives -7, while "7.0" and " 7"
  // have already failed the digit test.
  if (plain.front() == '+') plain.erase(0, 1);
  const std::optional<long long> value = number_text::parse_integer(plain);
  if (!value) return std::nullopt;
  return static_cast<std::int64_t>(*value);
}

// Splits at spaces and skips repeated ones, so "A1:B2  D4:D9" gives two ranges. One unreadable
// piece fails the whole text, but an empty text gives an empty list, which callers must refuse
// themselves.
std::optional<std::vector<MergeRange>> ruleEditRanges(std::string_view text) {
  std::vector<MergeRange> ranges;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) {
      const auto corners = parseRange(text.substr(start, end - start));
      if (!corners) return std::nullopt;
      ranges.push_back(MergeRange{corners->first, corners->second});
    }
    start = end + 1;
  }
  return ranges;
}

// Joins with single spaces, the separator ruleEditRanges splits at, so a range list shown in a
// form can be read back.
std::string ruleEditRangeList(const std::vector<MergeRange>& ranges) {
  std::string text;
  for (const MergeRange& range : ranges) {
    if (!text.empty()) text.push_back(' ');
    text += rangeText(range.start.row, range.start.col, range.end.row, range.end.col);
  }
  return text;
}

// A missing answer and one that is not a string both read as empty text, so the checks on the text
// itself must catch them.
std::string ruleEditText(const json& answers, const char* key) {
  const auto found = answers.find(key);
  if (found == answers.end() || !found->is_string()) return {};
  return found->get<std::string>();
}

// A missing, null or non-boolean answer reads as false. The editor's Bold needs null kept apart
// and therefore does not use this.
bool ruleEditFlag(const json& answers, const char* key) {
  const auto found = answers.find(key);
  return found != answers.end() && found->is_boolean() && found->get<bool>();
}

// Raises a to f alone, which is enough for hex digits and lets two colours compare without regard
// to case.
std::string ruleEditUpper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// A rule colour as a form shows it: "#RRGGBB" upper case; names as their colours; anything
// else (no fill, an unreadable text) as the fallback.
std::string ruleEditFormColor(std::string_view color, std::string_view fallback) {
  if (isHexColorText(color)) return ruleEditUpper(std::string(color));
  // Cutting two characters drops the alpha: "teal" is FF176B57 and shows as #176B57. "white" is
  // not in the preset table and gets its colour from the FFFFFFFF that presetColorARGB returns for
  // other names.
  if (color == "mint" || color == "teal" || color == "yellow" || color == "blue" || color == "rose" || color == "white")
    return "#" + presetColorARGB(color).substr(2);
  if (color == "default") return "#243931";
  return std::string(fallback);
}

bool ruleEditHasField(const ConditionalStyleRule& rule, std::string_view field) {
  return std::find(rule.fields.begin(), rule.fields.end(), field) != rule.fields.end();
}

// Keeps each name at most once in the list when called for a field that is already there.
void ruleEditAddField(ConditionalStyleRule& rule, std::string_view field) {
  if (!ruleEditHasField(rule, field)) rule.fields.emplace_back(field);
}

void ruleEditRemoveField(ConditionalStyleRule& rule, std::string_view field) {
  rule.fields.erase(std::remove(rule.fields.begin(), rule.fields.end(), field), rule.fields.end());
}

// An absent value shows the first entry of the table, and so does an unknown one, so the table
// must not be empty.
std::string_view ruleEditTitleOf(const std::vector<FormChoice>& table, const std::optional<std::string>& value) {
  return value ? formChoiceTitle(table, *value) : table.front().title;
}

// Inside a formula's string literal a quote is written twice: a"b becomes a""b. Without this, a
// quote in the text would end the literal early.
std::string ruleEditDoubledQuotes(std::string_view text) {
  std::string out;
  for (char c : text) {
    out.push_back(c);
    if (c == '"') out.push_back('"');
  }
  return out;
}

// Writes the test for the top-left cell of the first range. For "x" and a range starting at B2,
// containsText gives NOT(ISERROR(SEARCH("x",B2))). The last return serves endsWith, the one kind
// left among those the basic form sends.
std::string ruleEditTextFormula(std::string_view kind, std::string_view text, const MergeRange& first) {
  const std::string q = ruleEditDoubledQuotes(text);
  const std::string c = cellKey(first.start);
  if (kind == "containsText") return "NOT(ISERROR(SEARCH(\"" + q + "\"," + c + ")))";
  if (kind == "notContainsText") return "ISERROR(SEARCH(\"" + q + "\"," + c + "))";
  if (kind == "beginsWith") return "LEFT(" + c + ",LEN(\"" + q + "\"))=\"" + q + "\"";
  return "RIGHT(" + c + ",LEN(\"" + q + "\"))=\"" + q + "\"";
}

std::string ruleEditTrimmed(std::string_view text, std::string_view spaces) {
  const std::size_t first = text.find_first_not_of(spaces);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(spaces);
  return std::string(text.substr(first, last - first + 1));
}

// Decides how many threshold rows the editor reads: 5 for "5Arrows", and 3 for a name that is
// empty or does not begin with a digit.
std::int64_t ruleEditIconCount(std::string_view name) {
  if (name.empty() || name.front() < '0' || name.front() > '9') return 3;
  return name.front() - '0';
}

// Rows count from 0 in code and from 1 in the label, so row 0 with " type" is "Threshold 1 type".
std::string ruleEditThresholdKey(std::size_t row, std::string_view part) {
  return "Threshold " + std::to_string(row + 1) + std::string(part);
}

// The selected areas as the rule editor proposes them: further areas first, then the main one.
std::string ruleEditSelectionText(const std::vector<Selection>& areas) {
  std::string text;
  auto add = [&text](const Selection& area) {
    if (!text.empty()) text.push_back(' ');
    text += normalizedRangeText(area.anchor.row, area.anchor.col, area.head.row, area.head.col);
  };
  for (std::size_t i = 1; i < areas.size(); ++i) add(areas[i]);
  if (!areas.empty()) add(areas.front());
  return text;
}

// The style parts of the basic and the editor forms, added only where the rule had them or the
// person changed them from what the form proposed.
Outcome<void> ruleEditFill(ConditionalStyleRule& rule, bool isNew, const json& answers, const json& initial,
                           const char* key) {
  const std::string fill = ruleEditText(answers, key);
  if (!isHexColorText(fill)) return FileError(conditional_text::kColorText);
  // The proposal is already upper case, so raising the answer alone is enough for a comparison
  // that ignores case.
  const bool changed = ruleEditUpper(fill) != ruleEditText(initial, key);
  // A stored rule that sets no fill still shows a default colour in the form. Leaving that colour
  // alone must not give the rule a fill, so one is added for a new rule, a rule that had a fill,
  // or a changed colour.
  if (isNew || ruleEditHasField(rule, "fill") || changed) {
    rule.style.fill = ruleEditUpper(fill);
    ruleEditAddField(rule, "fill");
  }
  return {};
}

Outcome<ConditionalStyleRule> basicRuleFromAnswers(const json& answers, const Sheet& sheet,
                                                   const ConditionalStyleRule* existing,
                                                   const std::vector<Selection>& areas) {
  const std::optional<std::vector<MergeRange>> ranges = ruleEditRanges(ruleEditText(answers, "Range(s)"));
  const std::optional<std::int64_t> priority = ruleEditWholeNumber(ruleEditText(answers, "Priority"));
  if (!ranges || ranges->empty() || ranges->size() > kRuleEditMaxRanges || !priority || *priority < 1 ||
      *priority > kMaxConditionalPriority)
    return FileError(conditional_text::kBasicRanges);
  // Must be built from the same rule, sheet and areas as the form the person saw, or untouched
  // fields would look changed.
  const json initial = conditionalFormAnswers(ConditionalForm::basic, sheet, existing, "", areas);
  ConditionalStyleRule rule;
  // Starting from a copy keeps the parts this form does not show, such as a text colour.
  if (existing) rule = *existing;
  else rule.id = newUUIDText();
  rule.ranges = *ranges;
  rule.priority = *priority;
  // A title missing from the table falls back to the first kind, cellIs.
  rule.kind = std::string(formChoiceValue(basicConditionalKinds(), ruleEditText(answers, "Rule")));
  rule.stopIfTrue = ruleEditFlag(answers, "Stop if true");
  const std::string first = ruleEditText(answers, "Text / number");
  if (rule.kind == "cellIs") {
    const std::string comparison(formChoiceValue(basicConditionalComparisons(), ruleEditText(answers, "Comparison")));
    // The bound must read as a number but is stored as typed; painting parses the text again.
    if (!doubleFromString(first)) return FileError(conditional_text::kBasicBounds);
    rule.comparison = comparison;
    // The upper bound is read for these two comparisons alone, so an unreadable one does not block
    // the others.
    if (comparison == "between" || comparison == "notBetween") {
      const std::string second = ruleEditText(answers, "Upper bound");
      if (!doubleFromString(second)) return FileError(conditional_text::kBasicBounds);
      rule.formulas = std::vector<std::string>{first, second};
    } else {
      rule.formulas = std::vector<std::string>{first};
    }
  } else if (rule.kind == "containsText" || rule.kind == "notContainsText" || rule.kind == "beginsWith" ||
             rule.kind == "endsWith") {
    rule.text = first;
    // The text is stored twice, as itself and inside a formula tied to the first range, so both
    // are rewritten whenever the text or the ranges change.
    rule.formulas = std::vector<std::string>{ruleEditTextFormula(rule.kind, first, rule.ranges.front())};
  } else {
    // Clears what an earlier kind left behind, for example the bounds of a number rule that is now
    // a colour scale.
    rule.comparison.reset();
    rule.formulas.reset();
  }

  if (rule.kind == "dataBar" || rule.kind == "colorScale") {
    std::vector<std::string> colors;
    // All three colours must be readable even for a data bar, which then uses just the first.
    for (const char* key : {"Fill / low / bar color", "Midpoint color", "High color"}) {
      const std::string color = ruleEditText(answers, key);
      if (!isHexColorText(color)) return FileError(conditional_text::kColorText);
      colors.push_back(ruleEditUpper(color));
    }
    // Scales and bars draw from their colours and thresholds, so style parts from a former kind
    // are dropped.
    rule.fields.clear();
    if (rule.kind == "dataBar") {
      rule.thresholds = std::vector<ConditionalThreshold>{{"min", std::nullopt, std::nullopt}, {"max", std::nullopt, std::nullopt}};
      rule.colors = std::vector<std::string>{colors[0]};
      // Defaults fill gaps and nothing else: a stored bar with a minimum length of 10 keeps it,
      // while one without gets 0.
      if (!rule.barMinimumLength) rule.barMinimumLength = 0;
      if (!rule.barMaximumLength) rule.barMaximumLength = 100;
      if (!rule.barShowsValue) rule.barShowsValue = true;
    } else {
      // The middle colour sits at the median: for 1, 2 and 100 that is 2, not the midpoint 50.5.
      rule.thresholds = std::vector<ConditionalThreshold>{
          {"min", std::nullopt, std::nullopt}, {"percentile", "50", std::nullopt}, {"max", std::nullopt, std::nullopt}};
      rule.colors = std::move(colors);
    }
  } else {
    if (Outcome<void> fill = ruleEditFill(rule, existing == nullptr, answers, initial, "Fill / low / bar color"); !fill)
      return fill.error();
    const bool bold = ruleEditFlag(answers, "Bold");
    // Bold is written if the rule already had it or the tick was changed. The proposal for a new
    // rule is unticked, so a new rule sets bold just when the person ticks it.
    if (ruleEditHasField(rule, "bold") || bold != ruleEditFlag(initial, "Bold")) {
      rule.style.bold = bold;
      ruleEditAddField(rule, "bold");
    }
  }

  if (sheet.conditionalReservedPriorities) {
    const std::vector<std::int64_t>& reserved = *sheet.conditionalReservedPriorities;
    // Reserved priorities are taken even though no rule in conditionalFormats carries them.
    if (std::find(reserved.begin(), reserved.end(), rule.priority) != reserved.end())
      return FileError(conditional_text::kBasicPriority);
  }
  // Starts at 1 for this rule and skips its own id below, so an edited rule is neither counted
  // twice nor in conflict with its own priority.
  std::size_t count = 1;
  if (sheet.conditionalFormats)
    for (const ConditionalStyleRule& other : *sheet.conditionalFormats) {
      if (other.id == rule.id) continue;
      ++count;
      if (other.priority == rule.priority) return FileError(conditional_text::kBasicPriority);
    }
  if (count > kRuleEditMaxRules) return FileError(conditional_text::kBasicCount);
  return rule;
}

Outcome<ConditionalStyleRule> editorRuleFromAnswers(const json& answers, const Sheet& sheet,
                                                    const ConditionalStyleRule* existing, std::string_view kind,
                                                    const std::vector<Selection>& areas) {
  const std::optional<std::vector<MergeRange>> ranges = ruleEditRanges(ruleEditText(answers, "Range(s)"));
  const std::optional<std::int64_t> priority = ruleEditWholeNumber(ruleEditText(answers, "Priority"));
  // Tests just that both texts can be read. An empty range list or a priority of 0 passes here and
  // is refused by validateConditionalRule.
  if (!ranges || !priority) return FileError(conditional_text::kEditorRanges);
  const json initial = conditionalFormAnswers(ConditionalForm::editor, sheet, existing, kind, areas);
  ConditionalStyleRule rule;
  if (existing) {
    // A stored rule keeps its own kind; the `kind` argument matters for a new rule.
    rule = *existing;
  } else {
    rule.id = newUUIDText();
    rule.kind = std::string(kind);
  }
  rule.ranges = *ranges;
  rule.priority = *priority;
  if (rule.kind == "expression") {
    std::string formula = ruleEditTrimmed(ruleEditText(answers, "Formula"), " \t\r\n");
    // Rule formulas are stored without the equals sign, so " =A1>5 " becomes "A1>5". One sign is
    // removed, not a whole run of them.
    if (!formula.empty() && formula.front() == '=') formula.erase(0, 1);
    rule.formulas = std::vector<std::string>{formula};
  } else if (rule.kind == "top10") {
    const std::optional<std::int64_t> rank = ruleEditWholeNumber(ruleEditText(answers, "Ranking"));
    if (!rank) return FileError(conditional_text::kEditorRank);
    rule.rank = *rank;
    // Any answer other than "Bottom" ranks from the top, and any measure other than "Percent"
    // counts values.
    rule.bottom = ruleEditText(answers, "Ranking direction") == "Bottom";
    rule.percent = ruleEditText(answers, "Ranking measure") == "Percent";
  }
  if (rule.kind == "iconSet") {
    const std::string set = ruleEditText(answers, "Icons");
    if (set.empty()) rule.iconSet.reset();
    else rule.iconSet = set;
    rule.iconReverse = ruleEditFlag(answers, "Reverse icons");
    rule.iconShowsValue = ruleEditFlag(answers, "Show value");
    std::vector<ConditionalThreshold> thresholds;
    // The count follows the set just chosen, not the stored one. Going from three icons to five
    // reads rows 4 and 5 as well, which works because the form fills five rows for every icon
    // rule.
    const std::int64_t count = ruleEditIconCount(set);
    for (std::size_t row = 0; row < static_cast<std::size_t>(count); ++row) {
      ConditionalThreshold threshold;
      threshold.kind =
          std::string(formChoiceValue(conditionalIconThresholdTypes(), ruleEditText(answers, ruleEditThresholdKey(row, " type").c_str())));
      // The value is set even when the answer is empty; an empty number is refused later, by
      // validateConditionalRule.
      threshold.value = ruleEditTrimmed(ruleEditText(answers, ruleEditThresholdKey(row, " value").c_str()), " \t");
      threshold.greaterOrEqual = ruleEditFlag(answers, ruleEditThresholdKey(row, " includes equality").c_str());
      thresholds.push_back(std::move(threshold));
    }
    rule.thresholds = std::move(thresholds);
    // An icon rule sets no style parts and offers no "Stop if true" in its form, so leftovers of
    // both are cleared, and the early return skips the fill, text colour and bold answers below.
    rule.fields.clear();
    rule.formulas.reset();
    rule.stopIfTrue.reset();
    return rule;
  }
  if (Outcome<void> fill = ruleEditFill(rule, existing == nullptr, answers, initial, "Fill"); !fill) return fill.error();
  if (ruleEditFlag(answers, "Set text color")) {
    const std::string color = ruleEditText(answers, "Text color");
    if (!isHexColorText(color)) return FileError(conditional_text::kColorText);
    rule.style.foreground = ruleEditUpper(color);
    ruleEditAddField(rule, "foreground");
  } else {
    // Removing the name is enough to switch the colour off, because painting copies just the parts
    // listed in rule.fields.
    ruleEditRemoveField(rule, "foreground");
  }
  // Bold has three states here: true, false, and null for "not set by this rule". ruleEditFlag
  // would turn null into false and make the rule force plain text.
  const auto bold = answers.find("Bold");
  if (bold == answers.end() || !bold->is_boolean()) {
    ruleEditRemoveField(rule, "bold");  // mixed: the cell's own bold stays
  } else {
    rule.style.bold = bold->get<bool>();
    ruleEditAddField(rule, "bold");
  }
  // Parts are added and removed in form order; sorting makes the same set of names give the same
  // list however it was reached.
  std::sort(rule.fields.begin(), rule.fields.end());
  rule.stopIfTrue = ruleEditFlag(answers, "Stop if true");
  return rule;
}

}  // namespace

bool isHexColorText(std::string_view text) {
  // The length test comes first so that front() and begin() + 1 are valid on an empty text. Short
  // forms such as "#FFF" and colour names fail.
  if (text.size() != 7 || text.front() != '#') return false;
  return std::all_of(text.begin() + 1, text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

// No value means the rule may be edited. A linked copy is reported as such even when its kind is
// also unsupported.
std::optional<std::string> conditionalRuleEditRefusal(const ConditionalStyleRule& rule) {
  if (rule.unwritableCopy == true) return std::string(conditional_text::kLinkedCopy);
  if (!conditionalRuleIsSupported(rule)) return std::string(conditional_text::kPreserved);
  return std::nullopt;
}

Outcome<Workbook> validateConditionalRule(const ConditionalStyleRule& rule, const std::string& sheetID,
                                          const Workbook& book) {
  const Sheet* sheet = ruleEditSheet(book, sheetID);
  // An unknown sheet id gets the same refusal as a protected sheet.
  if (!sheet || ruleEditProtected(*sheet)) return FileError(conditional_text::kProtected);
  if (rule.unwritableCopy == true) return FileError(conditional_text::kLinkedCopy);
  if (rule.ranges.empty() || rule.ranges.size() > kRuleEditMaxRanges || rule.priority < 1 ||
      rule.priority > kMaxConditionalPriority)
    return FileError(conditional_text::kRangesAndPriority);
  if (sheet->conditionalReservedPriorities) {
    const std::vector<std::int64_t>& reserved = *sheet->conditionalReservedPriorities;
    if (std::find(reserved.begin(), reserved.end(), rule.priority) != reserved.end())
      return FileError(conditional_text::kRangesAndPriority);
  }
  if (sheet->conditionalFormats)
    for (const ConditionalStyleRule& other : *sheet->conditionalFormats)
      if (other.id != rule.id && other.priority == rule.priority) return FileError(conditional_text::kRangesAndPriority);
  if (!conditionalRuleIsSupported(rule)) return FileError(conditional_text::kUnsafe);
  if (rule.kind == "expression") {
    std::int64_t cells = 0;
    // Both corners count, so rows 0 to 99 by columns 0 to 2 are 300 cells. Cells where ranges
    // overlap are counted once for each range. The limit applies to expression rules.
    for (const MergeRange& range : rule.ranges)
      cells += (range.end.row - range.start.row + 1) * (range.end.col - range.start.col + 1);
    if (cells > kRuleEditMaxFormulaCells) return FileError(conditional_text::kFormulaCells);
  }
  if (rule.thresholds)
    for (const ConditionalThreshold& threshold : *rule.thresholds) {
      const std::string value = threshold.value.value_or("");
      if (threshold.kind == "formula") {
        // The limit counts bytes, so letters outside ASCII use up more than one.
        if (value.empty() || value.size() > kRuleEditMaxFormulaBytes) return FileError(conditional_text::kFormulaThreshold);
        // The equals sign is optional in a stored threshold; the scan for references is given the
        // text with it.
        const std::string formula = value.front() == '=' ? value : "=" + value;
        for (const FormulaReferenceToken& reference : formulaReferences(formula)) {
          // One threshold value serves every cell of the rule, so its references must not depend
          // on a cell's place. $A$1 has two dollar signs and passes; $A1 and A1 are refused, and
          // the second corner of a range is held to the same rule.
          if (ruleEditCount('$', reference.first) != 2) return FileError(conditional_text::kFormulaThreshold);
          if (reference.last && ruleEditCount('$', *reference.last) != 2)
            return FileError(conditional_text::kFormulaThreshold);
        }
      } else if (threshold.kind != "min" && threshold.kind != "max") {
        // The kinds left here must hold a finite number. Percent and percentile are further
        // limited to 0 through 100, while a plain number may have any size.
        const std::optional<double> number = doubleFromString(value);
        if (!number || !std::isfinite(*number)) return FileError(conditional_text::kFiniteThresholds);
        if ((threshold.kind == "percent" || threshold.kind == "percentile") && (*number < 0 || *number > 100))
          return FileError(conditional_text::kFiniteThresholds);
      }
    }
  std::vector<ConditionalStyleRule> rules = sheet->conditionalFormats ? *sheet->conditionalFormats
                                                                      : std::vector<ConditionalStyleRule>{};
  const auto same = std::find_if(rules.begin(), rules.end(), [&rule](const ConditionalStyleRule& r) { return r.id == rule.id; });
  // Replacing in place keeps the rule's position in the list; a new rule goes to the end. An edit
  // therefore does not raise the count tested below.
  if (same != rules.end()) *same = rule;
  else rules.push_back(rule);
  if (rules.size() > kRuleEditMaxRules) return FileError(conditional_text::kRuleCount);
  // Changes are made to a copy, so the caller's workbook stays as it was until the caller takes
  // the result.
  Workbook result = book;
  for (Sheet& target : result.sheets)
    if (target.id == sheetID) target.conditionalFormats = std::move(rules);
  return result;
}

// The pointers look into the sheet and last until its rule list changes. Equal priorities stay in
// list order here, whereas painting settles them by id.
std::vector<const ConditionalStyleRule*> conditionalRulesByPriority(const Sheet& sheet) {
  std::vector<const ConditionalStyleRule*> rules;
  if (sheet.conditionalFormats)
    for (const ConditionalStyleRule& rule : *sheet.conditionalFormats) rules.push_back(&rule);
  std::stable_sort(rules.begin(), rules.end(),
                   [](const ConditionalStyleRule* a, const ConditionalStyleRule* b) { return a->priority < b->priority; });
  return rules;
}

// Gives one line such as "3 · cellIs · C2:C9": priority, the stored kind name and the ranges.
std::string conditionalRuleEntry(const ConditionalStyleRule& rule) {
  const std::string dot = " \u00B7 ";
  return std::to_string(rule.priority) + dot + rule.kind + dot + ruleEditRangeList(rule.ranges);
}

std::int64_t proposedConditionalPriority(const Sheet& sheet) {
  std::int64_t largest = 0;
  auto consider = [&largest](std::int64_t priority) {
    // A priority outside the valid range is ignored, so one stray value does not push the proposal
    // out of range.
    if (priority >= 1 && priority <= kMaxConditionalPriority) largest = std::max(largest, priority);
  };
  if (sheet.conditionalFormats)
    for (const ConditionalStyleRule& rule : *sheet.conditionalFormats) consider(rule.priority);
  if (sheet.conditionalReservedPriorities)
    for (std::int64_t priority : *sheet.conditionalReservedPriorities) consider(priority);
  // A sheet without priorities gets 1; with 2 and 7 taken, in rules or reserved, the next is 8.
  // Gaps are not reused. If the largest valid priority is in use the proposal is one too high, and
  // the range checks refuse it.
  return largest + 1;
}

// Walks the rules by priority and returns the first with a range holding the cell, both corners
// included, or null. The value is not tested, so the rule found may have no visible effect there.
const ConditionalStyleRule* conditionalRuleAtCell(const Sheet& sheet, const Address& cell) {
  for (const ConditionalStyleRule* rule : conditionalRulesByPriority(sheet))
    for (const MergeRange& range : rule->ranges)
      if (range.start.row <= cell.row && cell.row <= range.end.row && range.start.col <= cell.col &&
          cell.col <= range.end.col)
        return rule;
  return nullptr;
}

// Three kinds have fields that the basic form lacks; everything else, an unknown kind included,
// goes to the basic form.
ConditionalForm conditionalFormFor(std::string_view kind) {
  return kind == "expression" || kind == "top10" || kind == "iconSet" ? ConditionalForm::editor : ConditionalForm::basic;
}

json conditionalFormAnswers(ConditionalForm form, const Sheet& sheet, const ConditionalStyleRule* rule,
                            std::string_view kind, const std::vector<Selection>& areas) {
  json answers = json::object();
  const std::string priority = std::to_string(rule ? rule->priority : proposedConditionalPriority(sheet));
  if (form == ConditionalForm::basic) {
    std::string ranges;
    if (rule) ranges = ruleEditRangeList(rule->ranges);
    else if (!areas.empty())
      ranges = normalizedRangeText(areas.front().anchor.row, areas.front().anchor.col, areas.front().head.row,
                                   areas.front().head.col);
    answers["Range(s)"] = ranges;
    // A kind the basic form does not list shows as the first entry, "Number".
    std::string_view kindTitle = basicConditionalKinds().front().title;
    if (rule)
      for (const FormChoice& choice : basicConditionalKinds())
        if (choice.value == rule->kind) kindTitle = choice.title;
    answers["Rule"] = std::string(kindTitle);
    answers["Comparison"] = std::string(ruleEditTitleOf(basicConditionalComparisons(), rule ? rule->comparison : std::nullopt));
    std::string first;
    // A number rule shows its first bound, or "0" if it has none; other kinds show their search
    // text. A new rule starts blank.
    if (rule) first = rule->kind == "cellIs" ? (rule->formulas && !rule->formulas->empty() ? rule->formulas->front() : "0") : rule->text;
    answers["Text / number"] = first;
    answers["Upper bound"] = rule && rule->formulas && rule->formulas->size() >= 2 ? (*rule->formulas)[1] : "0";
    std::string low(kRuleEditLow);
    std::string mid(kRuleEditMid);
    std::string high(kRuleEditHigh);
    if (rule) {
      const std::vector<std::string> colors = rule->colors.value_or(std::vector<std::string>{});
      if (!colors.empty()) low = ruleEditFormColor(colors.front(), kRuleEditLow);
      else if (ruleEditHasField(*rule, "fill")) low = ruleEditFormColor(rule->style.fill, kRuleEditLow);
      // With two colours, the second is shown both as midpoint and as high. With one, as for a
      // data bar, it is shown as low and high while the midpoint keeps its default.
      if (colors.size() >= 2) mid = ruleEditFormColor(colors[1], kRuleEditMid);
      if (!colors.empty()) high = ruleEditFormColor(colors.back(), kRuleEditHigh);
    }
    answers["Fill / low / bar color"] = low;
    answers["Midpoint color"] = mid;
    answers["High color"] = high;
    answers["Priority"] = priority;
    answers["Bold"] = rule ? rule->style.bold : false;
    answers["Stop if true"] = rule && rule->stopIfTrue == true;
    return answers;
  }
  // The rule's own kind wins; the argument describes a rule that does not exist yet.
  const std::string_view shownKind = rule ? std::string_view(rule->kind) : kind;
  answers["Range(s)"] = rule ? ruleEditRangeList(rule->ranges) : ruleEditSelectionText(areas);
  answers["Priority"] = priority;
  if (shownKind == "expression")
    answers["Formula"] = rule && rule->formulas && !rule->formulas->empty() ? rule->formulas->front() : "";
  if (shownKind == "top10") {
    answers["Ranking direction"] = rule && rule->bottom == true ? "Bottom" : "Top";
    answers["Ranking"] = std::to_string(rule && rule->rank ? *rule->rank : 10);
    answers["Ranking measure"] = rule && rule->percent == true ? "Percent" : "Values";
  }
  if (shownKind == "iconSet") {
    answers["Icons"] = rule && rule->iconSet ? *rule->iconSet : "3Arrows";
    const std::vector<ConditionalThreshold> thresholds =
        rule && rule->thresholds ? *rule->thresholds : std::vector<ConditionalThreshold>{};
    // Five rows are filled whatever the set, so that a larger set can be chosen without the form
    // being built again.
    for (std::size_t row = 0; row < 5; ++row) {
      std::string type = "Percent";
      // Rows without a stored threshold get equal thirds: 0, 33 and 67 percent for the first
      // three.
      std::string value = std::to_string(static_cast<long long>(std::lround(static_cast<double>(row) * 100.0 / 3.0)));
      bool inclusive = true;
      if (row < thresholds.size()) {
        type = std::string(ruleEditTitleOf(conditionalIconThresholdTypes(), thresholds[row].kind));
        // The list of types has no entry for kinds such as min and max, so they are shown as
        // Percent; saving the form then stores them as percent.
        if (thresholds[row].kind != "num" && thresholds[row].kind != "percent" && thresholds[row].kind != "percentile" &&
            thresholds[row].kind != "formula")
          type = "Percent";
        value = thresholds[row].value.value_or("0");
        // An absent flag means that equality counts, the same reading painting uses.
        inclusive = thresholds[row].greaterOrEqual != false;
      }
      answers[ruleEditThresholdKey(row, " type")] = type;
      answers[ruleEditThresholdKey(row, " value")] = value;
      answers[ruleEditThresholdKey(row, " includes equality")] = inclusive;
    }
    answers["Reverse icons"] = rule && rule->iconReverse == true;
    // Ticked unless the rule says false, so a rule that leaves it open shows its values.
    answers["Show value"] = !rule || rule->iconShowsValue != false;
    return answers;
  }
  answers["Fill"] = rule && ruleEditHasField(*rule, "fill") ? ruleEditFormColor(rule->style.fill, kRuleEditFill)
                                                             : std::string(kRuleEditFill);
  const bool textColor = rule && ruleEditHasField(*rule, "foreground");
  // The tick stands for the field name, not the colour: a colour stored without the name is not in
  // force, so the default is shown.
  answers["Set text color"] = textColor;
  answers["Text color"] = textColor ? ruleEditFormColor(rule->style.foreground, kRuleEditText) : std::string(kRuleEditText);
  if (rule && ruleEditHasField(*rule, "bold")) answers["Bold"] = rule->style.bold;
  else answers["Bold"] = nullptr;  // mixed
  answers["Stop if true"] = rule && rule->stopIfTrue == true;
  return answers;
}

Outcome<ConditionalStyleRule> conditionalRuleFromAnswers(ConditionalForm form, const json& answers, const Sheet& sheet,
                                                         const ConditionalStyleRule* rule, std::string_view kind,
                                                         const std::vector<Selection>& areas) {
  // The basic form takes no `kind`, because its own "Rule" answer decides it.
  if (form == ConditionalForm::basic) return basicRuleFromAnswers(answers, sheet, rule, areas);
  return editorRuleFromAnswers(answers, sheet, rule, kind, areas);
}

Outcome<void> checkConditionalRulePreview(const Workbook& book, const std::string& sheetID, const std::string& ruleID,
                                          const CalculationSnapshot* snapshot) {
  // Only the rule itself is previewed: the sheet's other rules are already drawn within limits.
  Workbook alone = book;
  // Rules are removed from all sheets but the cells stay, so a formula that refers to another
  // sheet still finds its values there.
  for (Sheet& sheet : alone.sheets) {
    if (!sheet.conditionalFormats) continue;
    std::vector<ConditionalStyleRule> kept;
    if (sheet.id == sheetID)
      for (const ConditionalStyleRule& rule : *sheet.conditionalFormats)
        if (rule.id == ruleID) kept.push_back(rule);
    sheet.conditionalFormats = std::move(kept);
  }
  const ConditionalValueSource valueOf = [snapshot](const Sheet& sheet, std::int64_t row, std::int64_t col, const Cell& cell) {
    return conditionalJobValue(snapshot, sheet, row, col, cell);
  };
  // The statistics are thrown away; what counts is whether computing them fails, and the engine's
  // error is passed on as it is.
  Outcome<ConditionalStatisticsMap> preview = previewConditionalFormatting(alone, valueOf);
  if (!preview) return preview.error();
  return {};
}

Workbook withoutConditionalRule(const Workbook& book, const std::string& sheetID, const std::string& id) {
  Workbook result = book;
  for (Sheet& sheet : result.sheets) {
    if (sheet.id != sheetID || !sheet.conditionalFormats) continue;
    const std::vector<ConditionalStyleRule>& rules = *sheet.conditionalFormats;
    // Without a match the sheet is skipped and keeps its rule list untouched.
    if (std::none_of(rules.begin(), rules.end(), [&id](const ConditionalStyleRule& r) { return r.id == id; })) continue;
    std::vector<ConditionalStyleRule> kept;
    for (const ConditionalStyleRule& rule : rules)
      if (rule.id != id) kept.push_back(rule);
    // `rules` refers to the list being replaced, so the remaining rules are copied out first.
    sheet.conditionalFormats = std::move(kept);
  }
  return result;
}

// An unknown title gives the first value rather than an error, so the order of a table sets its
// fallback. The table must hold at least one entry.
std::string_view formChoiceValue(const std::vector<FormChoice>& table, std::string_view title) {
  for (const FormChoice& choice : table)
    if (choice.title == title) return choice.value;
  return table.front().value;
}

std::string_view formChoiceTitle(const std::vector<FormChoice>& table, std::string_view value) {
  for (const FormChoice& choice : table)
    if (choice.value == value) return choice.title;
  return table.front().title;
}

// The first entry is the kind proposed for a new rule. Titles are what the answers hold, so
// changing one changes what the form must send back.
const std::vector<FormChoice>& basicConditionalKinds() {
  static const std::vector<FormChoice> kinds = {
      {"Number", "cellIs"},
      {"Text contains", "containsText"},
      {"Text does not contain", "notContainsText"},
      {"Text begins with", "beginsWith"},
      {"Text ends with", "endsWith"},
      {"Duplicate values", "duplicateValues"},
      {"Unique values", "uniqueValues"},
      {"Color scale", "colorScale"},
      {"Data bars", "dataBar"},
  };
  return kinds;
}

// The first entry is shown for a rule without a comparison, so a new rule starts at "Greater
// than".
const std::vector<FormChoice>& basicConditionalComparisons() {
  static const std::vector<FormChoice> comparisons = {
      {"Greater than", "greaterThan"}, {"At least", "greaterThanOrEqual"}, {"Less than", "lessThan"},
      {"At most", "lessThanOrEqual"},  {"Equal to", "equal"},              {"Not equal to", "notEqual"},
      {"Between", "between"},          {"Not between", "notBetween"},
  };
  return comparisons;
}

// Each name begins with its number of icons, which both the editor and painting read from that
// digit; a name added here must follow the same pattern.
const std::vector<std::string_view>& conditionalIconSetNames() {
  static const std::vector<std::string_view> names = {"3Arrows",  "3ArrowsGray", "3TrafficLights1", "3TrafficLights2",
                                                      "3Symbols", "3Symbols2",   "4Arrows",         "4ArrowsGray",
                                                      "5Arrows",  "5ArrowsGray"};
  return names;
}

// The values are the threshold kinds that conditionalThresholdValue resolves from a typed value;
// min and max take none and are not offered.
const std::vector<FormChoice>& conditionalIconThresholdTypes() {
  static const std::vector<FormChoice> types = {
      {"Number", "num"}, {"Percent", "percent"}, {"Percentile", "percentile"}, {"Formula", "formula"}};
  return types;
}

}  // namespace tarnell
