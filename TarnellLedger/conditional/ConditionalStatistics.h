#pragma once
// What conditional rules need beyond one cell, computed once per rule and workbook generation:
// the sorted numbers of a rule's cells (top10, scales, bars, icons), counts of equal values
// (duplicates and uniques), the cells an expression rule matches and the results of formula
// thresholds. Formulas go to the engine in one batch of probes. The painter only looks these up.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/FileError.h"
#include "model/Cell.h"
#include "model/FeatureTypes.h"
#include "model/Workbook.h"

namespace tarnell {

inline constexpr std::int64_t kConditionalStatisticsBudget = 8'000'000;
inline constexpr std::int64_t kConditionalEvaluationLimit = 100'000;
inline constexpr std::size_t kConditionalRequestLimit = 8'000'000;
inline constexpr const char* kConditionalBudgetSentence =
    "Conditional formatting preview exceeds its 8 MB statistics limit. Rules remain saved in the XLSX.";
inline constexpr const char* kConditionalExpressionLimitSentence =
    "Conditional formulas exceed 100,000 preview evaluations. Reduce the formatted ranges; all rules remain saved.";
inline constexpr const char* kConditionalThresholdLimitSentence = "Conditional formula preview limit reached.";
inline constexpr const char* kConditionalRequestLimitSentence =
    "Conditional formulas exceed the 8 MB request limit. Reduce the formatted ranges.";
inline constexpr const char* kConditionalNoResultSentence = "Conditional formula evaluation did not return a result.";

struct ConditionalStatistics {
  std::vector<double> numbers;  // finite numbers of the rule's cells, ascending
  std::unordered_map<std::string, std::int64_t> duplicates;
  std::optional<std::unordered_set<std::string>> expressionMatches;  // A1 texts
  std::optional<std::map<std::string, double>> formulaThresholds;
  std::int64_t evaluationErrors = 0;
};

using ConditionalStatisticsMap = std::unordered_map<std::string, ConditionalStatistics>;

// The key under which a value is counted: "n:", "t:" (lowercased), "b:", "e:"; empty for blank.
std::string conditionalValueKey(const Value& value);

// True for the kinds whose evaluation needs statistics.
bool conditionalKindNeedsStatistics(const std::string& kind);

// One formula evaluation batch sent to the engine.
struct ConditionalFormulaProbe {
  std::string id;
  std::int64_t sheet = 0;  // among the sheets a calculation request carries
  std::int64_t originRow = 0;     // 1-based
  std::int64_t originColumn = 0;  // 1-based
  std::string formula;            // begins with "="
  std::vector<std::pair<std::int64_t, std::int64_t>> cells;  // 1-based row, column
};

struct ConditionalFormulaResult {
  struct Entry {
    std::int64_t row = 0;
    std::int64_t column = 0;
    bool matched = false;
    std::optional<double> number;
    bool error = false;
  };
  std::string id;
  std::vector<Entry> values;
};

// The probes as the engine's command text (a JSON array).
std::string encodeConditionalProbes(const std::vector<ConditionalFormulaProbe>& probes);
// The engine's answer: its "error" as the failure, else its "results" (none: empty). A missing
// required key or a wrong type fails the whole answer.
Outcome<std::vector<ConditionalFormulaResult>> decodeConditionalResponse(const std::string& text);

// The engine's conditional call; tests stand in their own. Null text: no result.
using ConditionalEngineCall = std::function<std::optional<std::string>(const std::string& request, const std::string& command)>;
const ConditionalEngineCall& nativeConditionalEngine();

// Evaluates the probes with one calculation request; none: no engine call.
Outcome<std::vector<ConditionalFormulaResult>> evaluateConditionalFormulas(
    const std::vector<ConditionalFormulaProbe>& probes, const Workbook& workbook,
    const ConditionalEngineCall& engine = nativeConditionalEngine());

// The value shown at a place of a sheet (the calculated value when there is one).
using ConditionalValueSource = std::function<Value(const Sheet& sheet, std::int64_t row, std::int64_t col, const Cell& cell)>;
// Places holding a calculated value but no stored cell (spilled results), per sheet id.
using ConditionalExtraCells = std::function<std::vector<Address>(const Sheet& sheet)>;

// The statistics of every rule that needs them. Each sheet's stored cells are visited once and
// handed only to the rules whose ranges hold them.
Outcome<ConditionalStatisticsMap> previewConditionalFormatting(const Workbook& workbook, const ConditionalValueSource& valueOf,
                                                              const ConditionalExtraCells& extraCells = {},
                                                              const ConditionalEngineCall& engine = nativeConditionalEngine());

// The status line's sentence for formula results that were errors, or none.
std::optional<std::string> conditionalErrorWarning(const ConditionalStatisticsMap& statistics);

}  // namespace tarnell
