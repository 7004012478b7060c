/*
 * Works out how one cell looks under conditional rules by testing its value and collecting style
 * parts, a data bar, an icon and a hide-value flag. ConditionalRuleIndex narrows a sheet's rules
 * to those covering a cell; conditionalPaint then walks them in priority order and hands each to
 * applyRule, which writes through applyNames. The paint's list of field names is the memory of
 * that walk: a name claimed by an earlier rule is closed to later ones, so order settles
 * conflicts. Ranking, duplicate, expression, scale, bar and icon rules also read statistics stored
 * under the rule's id, and do not match without them.
 */
#include "conditional/ConditionalPaint.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <utility>

#include "model/Address.h"
#include "model/ValueText.h"
#include "package-reader/ConditionalFormattingImport.h"

namespace tarnell {

namespace {

// Equal priorities fall back to the id, so two such rules paint in the same order wherever they
// stand in the sheet's list.
bool ruleOrderBefore(const ConditionalStyleRule* a, const ConditionalStyleRule* b) {
  if (a->priority != b->priority) return a->priority < b->priority;
  return a->id < b->id;
}

bool rangeHoldsPaintCell(const MergeRange& range, std::int64_t row, std::int64_t col) {
  return range.start.row <= row && row <= range.end.row && range.start.col <= col && col <= range.end.col;
}

bool ruleCoversPaintCell(const ConditionalStyleRule& rule, std::int64_t row, std::int64_t col) {
  for (const MergeRange& range : rule.ranges)
    if (rangeHoldsPaintCell(range, row, col)) return true;
  return false;
}

// Folds ASCII letters only; other letters, such as accented capitals, still compare
// case-sensitively.
std::string lowerPaintText(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The pointer looks into `value` and lives no longer than it. Anything not held as a Number gives
// null, which makes the numeric kinds skip the cell.
const double* paintNumber(const Value& value) {
  const auto* number = std::get_if<Value::Number>(&value.kind);
  return number ? &number->value : nullptr;
}

std::optional<double> operandNumber(const std::vector<std::string>& formulas, std::size_t index) {
  if (index >= formulas.size()) return std::nullopt;
  return doubleFromString(formulas[index]);
}

bool cellIsMatches(const ConditionalStyleRule& rule, const Value& value) {
  const double* v = paintNumber(value);
  if (!v || !rule.formulas || rule.formulas->empty()) return false;
  const std::optional<double> first = operandNumber(*rule.formulas, 0);
  if (!first) return false;
  const double n = *first;
  // A second operand that is missing or unreadable counts as 0; just the two range comparisons
  // below read it.
  const double m = operandNumber(*rule.formulas, 1).value_or(0);
  const std::string op = rule.comparison.value_or("equal");
  if (op == "equal") return *v == n;
  if (op == "notEqual") return *v != n;
  if (op == "greaterThan") return *v > n;
  if (op == "greaterThanOrEqual") return *v >= n;
  if (op == "lessThan") return *v < n;
  if (op == "lessThanOrEqual") return *v <= n;
  // Both ends belong to the range: with 2 and 8, the value 8 is between and not notBetween. Bounds
  // given as 8 and 2 match no value here.
  if (op == "between") return n <= *v && *v <= m;
  if (op == "notBetween") return *v < n || *v > m;
  return false;
}

// Handles the four text kinds applyRule sends, endsWith being the final return. An empty search
// text is found in every string, so it matches three of the kinds and fails notContainsText.
bool textKindMatches(const ConditionalStyleRule& rule, const Value& value) {
  const std::string cell = lowerPaintText(valueText(value));
  const std::string text = lowerPaintText(rule.text);
  if (rule.kind == "containsText") return cell.find(text) != std::string::npos;
  if (rule.kind == "notContainsText") return cell.find(text) == std::string::npos;
  if (rule.kind == "beginsWith") return cell.starts_with(text);
  return cell.ends_with(text);
}

const ConditionalStatistics* entryOf(const ConditionalStatisticsMap& statistics, const ConditionalStyleRule& rule) {
  const auto found = statistics.find(rule.id);
  return found == statistics.end() ? nullptr : &found->second;
}

// Needs entry->numbers in ascending order, since the bound is picked by position. Cells equal to
// the bound match too, so ties can mark more than n cells.
bool top10Matches(const ConditionalStyleRule& rule, const Value& value, const ConditionalStatistics* entry) {
  const double* v = paintNumber(value);
  if (!v || !entry || entry->numbers.empty() || !conditionalRuleIsSupported(rule)) return false;
  const auto c = static_cast<std::int64_t>(entry->numbers.size());
  std::int64_t n = rule.rank.value_or(10);
  // With 25 numbers and 10 percent, 2.5 is floored to 2, and the top bound is numbers[23], the
  // second largest.
  if (rule.percent == true) n = static_cast<std::int64_t>(std::floor(static_cast<double>(c) * static_cast<double>(n) / 100.0));
  // Keeps at least one match when the percentage floors to 0, as 10 percent of 5 numbers does. The
  // empty check above guarantees c >= 1, which std::clamp needs for its limits.
  n = std::clamp<std::int64_t>(n, 1, c);
  if (rule.bottom == true) return *v <= entry->numbers[static_cast<std::size_t>(n - 1)];
  return *v >= entry->numbers[static_cast<std::size_t>(c - n)];
}

// Reads rule.thresholds unchecked, so callers test it first. One unresolved threshold voids the
// whole list; a returned list therefore lines up with the thresholds by position.
std::optional<std::vector<double>> resolvedThresholds(const ConditionalStyleRule& rule, const ConditionalStatistics& entry) {
  std::vector<double> values;
  for (const ConditionalThreshold& threshold : *rule.thresholds) {
    const std::optional<double> resolved =
        conditionalThresholdValue(threshold.kind, threshold.value, entry.numbers, entry.formulaThresholds);
    if (!resolved) return std::nullopt;
    values.push_back(*resolved);
  }
  return values;
}

// The leading digit of the name is the number of icons: "3Arrows" gives 3. A name without one
// gives 0, which applyRule refuses.
std::int64_t iconCount(const std::string& name) {
  return !name.empty() && name.front() >= '1' && name.front() <= '9' ? name.front() - '0' : 0;
}

bool hasApplied(const ConditionalPaint& paint, std::string_view name) {
  return std::find(paint.fields.begin(), paint.fields.end(), name) != paint.fields.end();
}

// Names that are no style part, such as "dataBar" and "iconSet", match no branch and copy nothing.
void imposeStylePart(CellStyle& style, const CellStyle& from, const std::string& name) {
  if (name == "bold") style.bold = from.bold;
  else if (name == "italic") style.italic = from.italic;
  else if (name == "strike") style.strike = from.strike;
  else if (name == "underline") style.underline = from.underline;
  else if (name == "foreground") style.foreground = from.foreground;
  else if (name == "fill") style.fill = from.fill;
  else if (name == "fontName") style.fontName = from.fontName;
  else if (name == "fontSize") style.fontSize = from.fontSize;
}

// The first rule to claim a name keeps it. If priority 1 sets fill and priority 2 sets fill and
// bold, the cell gets the first fill and the second rule's bold.
void applyNames(ConditionalPaint& paint, CellStyle& style, const CellStyle& from, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (hasApplied(paint, name)) continue;
    paint.fields.push_back(name);
    imposeStylePart(style, from, name);
  }
}

// Tests one rule against the cell and applies it; true when it matched.
bool applyRule(const ConditionalStyleRule& rule, const Value& value, std::int64_t row, std::int64_t col,
               const ConditionalStatisticsMap& statistics, ConditionalPaint& paint, CellStyle& style) {
  // Branches that merely test the rule fall through to the shared applyNames at the end. Colour
  // scales, bars and icon sets return on their own, because what they draw is computed rather than
  // taken from rule.style.
  const std::string& kind = rule.kind;
  const ConditionalStatistics* entry = entryOf(statistics, rule);
  if (kind == "containsText" || kind == "notContainsText" || kind == "beginsWith" || kind == "endsWith") {
    if (!textKindMatches(rule, value)) return false;
  } else if (kind == "cellIs") {
    if (!cellIsMatches(rule, value)) return false;
  } else if (kind == "expression") {
    if (!entry || !entry->expressionMatches) return false;
    // The set holds cells as A1-style text, hence the +1 that turns the 0-based row 4 into 5.
    if (!entry->expressionMatches->contains(columnLetters(col) + std::to_string(row + 1))) return false;
  } else if (kind == "duplicateValues" || kind == "uniqueValues") {
    if (!entry) return false;
    const auto found = entry->duplicates.find(conditionalValueKey(value));
    if (found == entry->duplicates.end()) return false;
    // The count tells how often the value occurs: 3 matches duplicateValues, 1 matches
    // uniqueValues. A value without a count matches neither.
    if (kind == "duplicateValues" ? found->second <= 1 : found->second != 1) return false;
  } else if (kind == "top10") {
    if (!top10Matches(rule, value, entry)) return false;
  } else if (kind == "colorScale") {
    const double* v = paintNumber(value);
    if (!v || !entry || !rule.thresholds || !rule.colors) return false;
    const std::size_t count = rule.thresholds->size();
    // Colours and thresholds pair up by position, so the sizes must agree before either is
    // indexed.
    if (count != rule.colors->size() || (count != 2 && count != 3)) return false;
    const std::optional<std::vector<double>> values = resolvedThresholds(rule, *entry);
    if (!values) return false;
    // Picks the half of a three-stop scale. With stops 0, 50 and 100, the value 75 takes s = 1,
    // span 50 and fraction 0.5. A value equal to the middle stop stays in the lower half at
    // fraction 1, which is the middle colour.
    const std::size_t s = count == 3 && *v > (*values)[1] ? 1 : 0;
    const double span = (*values)[s + 1] - (*values)[s];
    // Equal stops would divide by zero; they give the lower stop's colour instead. Fractions
    // outside 0 to 1 are left to interpolateColor to clamp.
    const double fraction = span == 0 ? 0 : (*v - (*values)[s]) / span;
    CellStyle scaled;
    scaled.fill = interpolateColor((*rule.colors)[s], (*rule.colors)[s + 1], fraction);
    // When the fill is already taken nothing changes, yet the rule still counts as matched, so its
    // stopIfTrue takes effect.
    applyNames(paint, style, scaled, {"fill"});
    return true;
  } else if (kind == "dataBar") {
    const double* v = paintNumber(value);
    // Once a bar is set, a later bar rule counts as not matched, so its stopIfTrue does not end
    // the walk.
    if (hasApplied(paint, "dataBar") || !v || !entry || !rule.thresholds || rule.thresholds->size() != 2) return false;
    const std::optional<std::vector<double>> values = resolvedThresholds(rule, *entry);
    if (!values) return false;
    const double low = (*values)[0];
    const double high = (*values)[1];
    // Stays at 1 when the two ends are equal or reversed, which draws the longest bar for any
    // number.
    double position = 1;
    if (high - low > 0) position = std::clamp((*v - low) / (high - low), 0.0, 1.0);
    // Lengths come from files and snapshots: a length that is not a finite percentage counts as
    // absent, so a bar is always a finite fraction of the cell.
    const auto lengthFraction = [](const std::optional<double>& percent, double fallback) {
      return percent && std::isfinite(*percent) && *percent >= 0 && *percent <= 100 ? *percent / 100 : fallback;
    };
    const double shortest = lengthFraction(rule.barMinimumLength, 0);
    const double longest = lengthFraction(rule.barMaximumLength, 1);
    // For ends 0 and 200, a value of 50 has position 0.25; with lengths of 10 and 90 percent the
    // bar is 0.1 + 0.25 * 0.8 = 0.3 of the cell.
    double length = shortest + position * (longest - shortest);
    // A NaN length becomes an empty bar here, as the comparison alone would let it through.
    if (!std::isfinite(length) || length <= 0) length = 0;
    if (length > 1) length = 1;
    const std::string color = rule.colors && !rule.colors->empty() ? rule.colors->front() : "#638EC6";
    paint.bar = ConditionalBar{0, length, color};
    if (rule.barShowsValue == false) paint.hideValue = true;
    // Source and target are the same style because there is nothing to copy. The call records the
    // name, which blocks later bars and makes conditionalPaint store the style.
    applyNames(paint, style, style, {"dataBar"});
    return true;
  } else if (kind == "iconSet") {
    const double* v = paintNumber(value);
    if (hasApplied(paint, "iconSet") || !v || !entry || !rule.thresholds || !rule.iconSet) return false;
    if (!conditionalRuleIsSupported(rule)) return false;
    const std::int64_t count = iconCount(*rule.iconSet);
    if (count < 1 || static_cast<std::int64_t>(rule.thresholds->size()) != count) return false;
    const std::optional<std::vector<double>> values = resolvedThresholds(rule, *entry);
    // The loop below keeps the last bound passed, which is the right icon just when the bounds do
    // not fall.
    if (!values || !isNonDecreasing(*values)) return false;
    // The first threshold is not tested, so a value under all bounds still gets icon 0. With
    // bounds 0, 33 and 67, the value 80 gets icon 2, and exactly 33 gets icon 1 if equality
    // counts, else icon 0.
    std::int64_t index = 0;
    for (std::int64_t j = 1; j < count; ++j) {
      const bool orEqual = (*rule.thresholds)[static_cast<std::size_t>(j)].greaterOrEqual.value_or(true);
      const double bound = (*values)[static_cast<std::size_t>(j)];
      if (orEqual ? *v >= bound : *v > bound) index = j;
    }
    if (rule.iconReverse == true) index = count - 1 - index;
    paint.icon = ConditionalIcon{*rule.iconSet, index};
    if (rule.iconShowsValue == false) paint.hideValue = true;
    applyNames(paint, style, style, {"iconSet"});
    return true;
  } else {
    return false;
  }
  applyNames(paint, style, rule.style, rule.fields);
  return true;
}

}  // namespace

// The ordered list points into the vector held by rules_, so that vector must stay alive and
// unchanged as long as the index. Sorting comes first because bands_ and wide_ store positions in
// the sorted list; filling them in ascending position keeps each list in evaluation order.
ConditionalRuleIndex::ConditionalRuleIndex(SharedOptional<std::vector<ConditionalStyleRule>> rules)
    : rules_(std::move(rules)) {
  if (!rules_) return;
  ordered_.reserve(rules_->size());
  for (const ConditionalStyleRule& rule : *rules_) ordered_.push_back(&rule);
  std::stable_sort(ordered_.begin(), ordered_.end(), ruleOrderBefore);
  for (std::size_t position = 0; position < ordered_.size(); ++position) {
    const ConditionalStyleRule& rule = *ordered_[position];
    bool wide = false;
    std::vector<std::int64_t> bands;
    for (const MergeRange& range : rule.ranges) {
      if (range.end.row < range.start.row || range.end.col < range.start.col) continue;
      // A band is 64 rows: rows 60 to 130 lie in bands 0 to 2. Negative rows count as row 0.
      const std::int64_t first = std::max<std::int64_t>(range.start.row, 0) / kBandRows;
      const std::int64_t last = std::max<std::int64_t>(range.end.row, 0) / kBandRows;
      // A range from row 0 to row 65,536 reaches band 1,024 and makes the whole rule wide, which
      // avoids thousands of entries for one tall range. Bands gathered so far are dropped,
      // otherwise the rule would be listed twice.
      if (last - first >= kMaxIndexedBands) {
        wide = true;
        break;
      }
      for (std::int64_t band = first; band <= last; ++band) bands.push_back(band);
    }
    if (wide) {
      wide_.push_back(position);
      continue;
    }
    std::sort(bands.begin(), bands.end());
    // Two ranges of one rule can share a band; without this rulesAt would return the rule twice.
    bands.erase(std::unique(bands.begin(), bands.end()), bands.end());
    for (std::int64_t band : bands) bands_[band].push_back(position);
  }
}

void ConditionalRuleIndex::rulesAt(std::int64_t row, std::int64_t col,
                                   std::vector<const ConditionalStyleRule*>& out) const {
  out.clear();
  if (ordered_.empty()) return;
  const auto found = bands_.find(row / kBandRows);
  const std::vector<std::size_t> none;
  const std::vector<std::size_t>& near = found == bands_.end() ? none : found->second;
  // Both lists are in evaluation order; merge them.
  std::size_t a = 0;
  std::size_t b = 0;
  while (a < near.size() || b < wide_.size()) {
    std::size_t position;
    // A rule sits in one of the two lists, not both, so the positions never tie and the smaller
    // one is next in order.
    if (b >= wide_.size() || (a < near.size() && near[a] < wide_[b])) position = near[a++];
    else position = wide_[b++];
    // Sharing a band just means the rows are near; the exact rows and columns are tested here.
    if (ruleCoversPaintCell(*ordered_[position], row, col)) out.push_back(ordered_[position]);
  }
}

std::string presetColorARGB(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kPresets = {{
      {"mint", "FFEAF5F0"}, {"teal", "FF176B57"}, {"yellow", "FFFFF3CE"}, {"blue", "FFEAF0FF"}, {"rose", "FFFCE8E6"},
  }};
  for (const auto& [preset, argb] : kPresets)
    if (preset == name) return std::string(argb);
  return "FFFFFFFF";
}

// Expects `numbers` in ascending order. Formula and num thresholds resolve before the empty check,
// so they work for a range without numbers; the other kinds need at least one.
std::optional<double> conditionalThresholdValue(const std::string& kind, const std::optional<std::string>& value,
                                                const std::vector<double>& numbers,
                                                const std::optional<std::map<std::string, double>>& formulaThresholds) {
  if (kind == "formula") {
    if (!value || !formulaThresholds) return std::nullopt;
    const auto found = formulaThresholds->find(*value);
    if (found == formulaThresholds->end()) return std::nullopt;
    return found->second;
  }
  if (kind == "num") return value ? doubleFromString(*value) : std::nullopt;
  if (numbers.empty()) return std::nullopt;
  const double min = numbers.front();
  const double max = numbers.back();
  if (kind == "min" || kind == "autoMin") return min;
  if (kind == "max" || kind == "autoMax") return max;
  const std::optional<double> p = value ? doubleFromString(*value) : std::nullopt;
  if (!p) return std::nullopt;
  // A share of the span between smallest and largest: 25 percent of 10 to 50 is 20. Shares above
  // 100 or below 0 are allowed and lie outside the numbers.
  if (kind == "percent") return min + (max - min) * *p / 100;
  if (kind == "percentile") {
    if (*p < 0 || *p > 100) return std::nullopt;
    // A percentile goes by rank and interpolates between neighbours. For 10, 20, 40, 80 and 50,
    // the position is 1.5 and the result is 20 + 0.5 * 20 = 30, where percent would give 45.
    const double position = *p / 100 * static_cast<double>(numbers.size() - 1);
    const auto lower = static_cast<std::size_t>(std::floor(position));
    const std::size_t upper = std::min(static_cast<std::size_t>(std::ceil(position)), numbers.size() - 1);
    return numbers[lower] + (position - static_cast<double>(lower)) * (numbers[upper] - numbers[lower]);
  }
  return std::nullopt;
}

namespace {
// Text without a leading # is looked up as a preset name, so an unknown name becomes white. The
// last six digits are kept, which drops the alpha of an ARGB text; a character that is not a hex
// digit gives black.
std::uint32_t colorNumberOf(std::string_view color) {
  std::string text = !color.empty() && color.front() == '#' ? std::string(color.substr(1)) : presetColorARGB(color);
  if (text.empty()) return 0;
  if (text.size() > 6) text = text.substr(text.size() - 6);
  std::uint32_t number = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return 0;
    number = number * 16 + static_cast<std::uint32_t>(digit);
  }
  return number;
}
}  // namespace

std::string interpolateColor(std::string_view low, std::string_view high, double fraction) {
  const std::uint32_t a = colorNumberOf(low);
  const std::uint32_t b = colorNumberOf(high);
  // Written as a negation so that NaN also becomes 0.
  if (!(fraction > 0)) fraction = 0;
  if (fraction > 1) fraction = 1;
  int channels[3];
  for (int i = 0; i < 3; ++i) {
    const int shift = 16 - 8 * i;
    const double ca = static_cast<double>((a >> shift) & 0xFF);
    const double cb = static_cast<double>((b >> shift) & 0xFF);
    // Each channel is mixed alone and rounded: halfway from 0 to 255 is 127.5, which becomes 128
    // and prints as 80.
    channels[i] = static_cast<int>(std::round(ca + fraction * (cb - ca)));
  }
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", channels[0], channels[1], channels[2]);
  return text;
}

bool isNonDecreasing(const std::vector<double>& numbers) {
  for (std::size_t i = 1; i < numbers.size(); ++i)
    if (numbers[i] < numbers[i - 1]) return false;
  return true;
}

// Expects the rules already in evaluation order and does not sort them. Coverage is tested again,
// so a caller may pass rules that miss the cell. stopIfTrue ends the walk after a match, not after
// a failed test, and the style is stored just when some name was claimed.
ConditionalPaint conditionalPaint(const CellStyle& base, const Value& value, std::int64_t row, std::int64_t col,
                                  const std::vector<const ConditionalStyleRule*>& coveringRules,
                                  const ConditionalStatisticsMap& statistics) {
  ConditionalPaint paint;
  if (coveringRules.empty()) return paint;
  CellStyle style = base;
  for (const ConditionalStyleRule* rule : coveringRules) {
    if (!ruleCoversPaintCell(*rule, row, col)) continue;
    if (applyRule(*rule, value, row, col, statistics, paint, style) && rule->stopIfTrue == true) break;
  }
  if (!paint.fields.empty()) paint.style = std::move(style);
  return paint;
}

// Filters and sorts on each call; for many cells of one sheet, ConditionalRuleIndex does that work
// once.
ConditionalPaint conditionalPaint(const CellStyle& base, const Value& value, std::int64_t row, std::int64_t col,
                                  const std::vector<ConditionalStyleRule>& rules, const ConditionalStatisticsMap& statistics) {
  std::vector<const ConditionalStyleRule*> ordered;
  for (const ConditionalStyleRule& rule : rules)
    if (ruleCoversPaintCell(rule, row, col)) ordered.push_back(&rule);
  std::stable_sort(ordered.begin(), ordered.end(), ruleOrderBefore);
  return conditionalPaint(base, value, row, col, ordered, statistics);
}

}  // namespace tarnell
