#pragma once
// What one cell looks like under its sheet's conditional rules: the rules that cover it, in
// priority order, are tested against its value and the statistics computed beforehand, and the
// matching ones set style parts, a data bar or an icon. Pure functions of their arguments.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "conditional/ConditionalStatistics.h"
#include "grid/CellLook.h"
#include "model/CellStyle.h"
#include "model/FeatureTypes.h"
#include "model/Shared.h"

namespace tarnell {

// The rules of a sheet sorted once by priority (then id) and indexed by the rows their ranges
// cover, so a cell's lookup visits only rules near it.
class ConditionalRuleIndex {
 public:
  ConditionalRuleIndex() = default;
  explicit ConditionalRuleIndex(SharedOptional<std::vector<ConditionalStyleRule>> rules);

  // The rules covering the cell, in evaluation order (appended to `out`, which is cleared).
  void rulesAt(std::int64_t row, std::int64_t col, std::vector<const ConditionalStyleRule*>& out) const;
  // Every rule in evaluation order.
  const std::vector<const ConditionalStyleRule*>& ordered() const { return ordered_; }
  bool empty() const { return ordered_.empty(); }

 private:
  static constexpr std::int64_t kBandRows = 64;
  static constexpr std::int64_t kMaxIndexedBands = 1024;  // wider ranges are checked for every cell
  SharedOptional<std::vector<ConditionalStyleRule>> rules_;
  std::vector<const ConditionalStyleRule*> ordered_;
  std::unordered_map<std::int64_t, std::vector<std::size_t>> bands_;  // band -> positions in ordered_
  std::vector<std::size_t> wide_;
};

// The ARGB text of a preset colour name; "FFFFFFFF" for any other text.
std::string presetColorARGB(std::string_view name);

// The number a threshold stands for, or none when it cannot be resolved.
std::optional<double> conditionalThresholdValue(const std::string& kind, const std::optional<std::string>& value,
                                                const std::vector<double>& numbers,
                                                const std::optional<std::map<std::string, double>>& formulaThresholds);

// The colour between two colours at a fraction (clamped to 0–1), as "#RRGGBB".
std::string interpolateColor(std::string_view low, std::string_view high, double fraction);

bool isNonDecreasing(const std::vector<double>& numbers);

// The conditional result of the cell at (row, col), 0-based, from the rules that cover it.
ConditionalPaint conditionalPaint(const CellStyle& base, const Value& value, std::int64_t row, std::int64_t col,
                                  const std::vector<const ConditionalStyleRule*>& coveringRules,
                                  const ConditionalStatisticsMap& statistics);
// The same over a whole rule list, sorted and filtered here.
ConditionalPaint conditionalPaint(const CellStyle& base, const Value& value, std::int64_t row, std::int64_t col,
                                  const std::vector<ConditionalStyleRule>& rules, const ConditionalStatisticsMap& statistics);

}  // namespace tarnell
