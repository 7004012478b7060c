/*
 * Computes, per rule id, the data that conditional formatting rules need from more than one cell.
 * For each sheet with such rules, one pass over the cells gathers numbers and value counts, then
 * expression rules and formula thresholds are turned into probes that refer to their rule by a
 * generated id. After the last sheet, all probes go to the engine in a single call, and the
 * answers are matched by id and merged into the statistics gathered earlier. Two running totals,
 * memory budget and formula evaluations, span the whole workbook, and exceeding either fails the
 * preview instead of returning a partial map.
 */
#include "conditional/ConditionalStatistics.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/OperationCancellation.h"
#include "calculation/CalculationRequest.h"
#include "calculation/FormulaRewrite.h"
#include "common/number_text.h"
#include "conditional/ConditionalPaint.h"
#include "model/Address.h"
#include "package-reader/ConditionalFormattingImport.h"
#include "tarnell_engine.h"

namespace tarnell {

namespace {

// Folds A to Z only, whatever the locale, and leaves the bytes of multi-byte UTF-8 characters
// alone. "ABC" and "abc" therefore become equal, while "É" and "é" stay different.
std::string lowerStatisticsText(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// These kinds compare a cell with the whole set of numbers in their ranges, so the cell pass
// stores the numbers themselves. A kind listed here must not also be in countsDuplicates, because
// the pass tests this one first and takes only one branch.
bool collectsNumbers(const std::string& kind) {
  return kind == "colorScale" || kind == "dataBar" || kind == "top10" || kind == "iconSet";
}

bool countsDuplicates(const std::string& kind) { return kind == "duplicateValues" || kind == "uniqueValues"; }

// Guarantees the leading "=" that a probe's formula must have: "A1>3" becomes "=A1>3", and "=A1>3"
// is returned unchanged.
std::string probeFormula(const std::string& formula) { return formula.starts_with("=") ? formula : "=" + formula; }

// Where a probe's result goes: the rule and, for a threshold, its value text.
struct ProbeTarget {
  // Key into the result map, where the rule's statistics already stand when the answers arrive.
  std::string ruleID;
  // Unset for an expression probe; that difference decides how the answer is read.
  std::optional<std::string> thresholdKey;
};

}  // namespace

// The prefix keeps types apart, so the number 1 ("n:1") and the text "1" ("t:1") are not
// duplicates of each other. An empty text still yields "t:" and is counted; only a value of none
// of the four types gives the empty key that callers skip.
std::string conditionalValueKey(const Value& value) {
  if (const auto* number = std::get_if<Value::Number>(&value.kind)) return "n:" + number_text::shortest(number->value);
  if (const auto* text = std::get_if<Value::Text>(&value.kind)) return "t:" + lowerStatisticsText(text->value);
  if (const auto* logical = std::get_if<Value::Bool>(&value.kind)) return logical->value ? "b:TRUE" : "b:FALSE";
  if (const auto* error = std::get_if<Value::Error>(&value.kind)) return "e:" + error->code;
  return {};
}

bool conditionalKindNeedsStatistics(const std::string& kind) {
  return collectsNumbers(kind) || countsDuplicates(kind) || kind == "expression";
}

// The keys and the [row, column] pairs are the format the engine reads, so they must change
// together with it.
std::string encodeConditionalProbes(const std::vector<ConditionalFormulaProbe>& probes) {
  // An explicit array keeps the output "[]" when there is nothing to add; a default json value
  // would be written as null.
  nlohmann::json array = nlohmann::json::array();
  for (const ConditionalFormulaProbe& probe : probes) {
    nlohmann::json cells = nlohmann::json::array();
    for (const auto& [row, column] : probe.cells) cells.push_back({row, column});
    array.push_back({{"id", probe.id},
                     {"sheet", probe.sheet},
                     {"origin_row", probe.originRow},
                     {"origin_column", probe.originColumn},
                     {"formula", probe.formula},
                     {"cells", std::move(cells)}});
  }
  // Compact output. The replace handler turns invalid UTF-8 in a formula into the replacement
  // character, where the default handler would throw.
  return array.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Reads the answer without throwing: each key is looked up and its type checked before get is
// called. An error text takes precedence over any results in the same answer.
Outcome<std::vector<ConditionalFormulaResult>> decodeConditionalResponse(const std::string& text) {
  // With exceptions turned off, a syntax error gives a discarded value, which the next check
  // catches.
  const nlohmann::json answer = nlohmann::json::parse(text, nullptr, false);
  const FileError malformed("Conditional formula evaluation returned an answer that cannot be read.");
  if (answer.is_discarded() || !answer.is_object()) return malformed;
  if (const auto error = answer.find("error"); error != answer.end() && !error->is_null()) {
    if (!error->is_string()) return malformed;
    return FileError(error->get<std::string>());
  }
  std::vector<ConditionalFormulaResult> results;
  const auto list = answer.find("results");
  if (list == answer.end() || list->is_null()) return results;
  if (!list->is_array()) return malformed;
  for (const nlohmann::json& item : *list) {
    if (!item.is_object()) return malformed;
    const auto id = item.find("id");
    const auto values = item.find("values");
    if (id == item.end() || !id->is_string() || values == item.end() || !values->is_array()) return malformed;
    ConditionalFormulaResult result;
    result.id = id->get<std::string>();
    for (const nlohmann::json& value : *values) {
      if (!value.is_object()) return malformed;
      const auto row = value.find("row");
      const auto column = value.find("column");
      const auto matched = value.find("matched");
      const auto error = value.find("error");
      if (row == value.end() || !row->is_number_integer() || column == value.end() || !column->is_number_integer() ||
          matched == value.end() || !matched->is_boolean() || error == value.end() || !error->is_boolean())
        return malformed;
      ConditionalFormulaResult::Entry entry;
      entry.row = row->get<std::int64_t>();
      entry.column = column->get<std::int64_t>();
      entry.matched = matched->get<bool>();
      entry.error = error->get<bool>();
      // The number is optional: absent or null leaves it unset, which is different from 0, but any
      // other non-number makes the answer malformed.
      if (const auto number = value.find("number"); number != value.end() && !number->is_null()) {
        if (!number->is_number()) return malformed;
        entry.number = number->get<double>();
      }
      result.values.push_back(entry);
    }
    results.push_back(std::move(result));
  }
  return results;
}

// The callable is built on first use and lives until the program ends, so the returned reference
// can serve as a default argument.
const ConditionalEngineCall& nativeConditionalEngine() {
  static const ConditionalEngineCall call = [](const std::string& request, const std::string& command) -> std::optional<std::string> {
    const auto* bytes = request.empty() ? nullptr : reinterpret_cast<const std::uint8_t*>(request.data());
    char* text = tarnell_conditional_bytes(bytes, request.size(), command.c_str());
    if (text == nullptr) return std::nullopt;
    // The text belongs to the engine's allocator, so it is copied first and then given back
    // through tarnell_calc_free; nothing may read it after that.
    std::string copy(text);
    tarnell_calc_free(text);
    return copy;
  };
  return call;
}

// Encodes the workbook and the probes separately and hands both to the engine. Cancellation is
// checked before the encoding and again after the engine returns, so an abandoned preview doesn't
// go on to decode the answer.
Outcome<std::vector<ConditionalFormulaResult>> evaluateConditionalFormulas(const std::vector<ConditionalFormulaProbe>& probes,
                                                                           const Workbook& workbook,
                                                                           const ConditionalEngineCall& engine) {
  if (probes.empty()) return std::vector<ConditionalFormulaResult>{};
  checkCancellation();
  Outcome<RequestBytes> request = encodeCalculationRequest(workbook);
  if (!request) return request.error();
  const std::string command = encodeConditionalProbes(probes);
  // Measured on the encoded text, as the listed cells, not the number of probes, usually make up
  // its size.
  if (command.size() > kConditionalRequestLimit) return FileError(kConditionalRequestLimitSentence);
  const std::optional<std::string> answer =
      engine(std::string(reinterpret_cast<const char*>(request->data()), request->size()), command);
  if (!answer) return FileError(kConditionalNoResultSentence);
  checkCancellation();
  return decodeConditionalResponse(*answer);
}

// Works in three stages: collect values per sheet, build probes per rule, then evaluate and merge.
// Probes are only queued while the sheets are walked, because the engine is called once for the
// whole workbook.
Outcome<ConditionalStatisticsMap> previewConditionalFormatting(const Workbook& workbook, const ConditionalValueSource& valueOf,
                                                              const ConditionalExtraCells& extraCells,
                                                              const ConditionalEngineCall& engine) {
  ConditionalStatisticsMap result;
  std::vector<ConditionalFormulaProbe> probes;
  std::unordered_map<std::string, ProbeTarget> targets;
  std::int64_t evaluations = 0;
  // An estimate in bytes, not a measurement. A stored number costs 8, so numbers alone reach the
  // limit of 8,000,000 at one million entries.
  std::int64_t budget = 0;
  // Never reset between sheets, which keeps probe ids unique across the workbook.
  std::int64_t nextProbe = 0;
  const std::vector<const Sheet*> requestSheets = calculationSheets(workbook);

  for (const Sheet& sheet : workbook.sheets) {
    if (!sheet.conditionalFormats) continue;
    // Only supported rules of the kinds that need statistics take part; each is indexed by its
    // ranges so that a cell is handed to the rules that hold it and no other.
    std::vector<ConditionalStyleRule> needing;
    for (const ConditionalStyleRule& rule : *sheet.conditionalFormats)
      if (conditionalKindNeedsStatistics(rule.kind) && conditionalRuleIsSupported(rule)) needing.push_back(rule);
    if (needing.empty()) continue;
    checkCancellation();
    const ConditionalRuleIndex index{SharedOptional<std::vector<ConditionalStyleRule>>(std::move(needing))};
    // Keyed by the rule pointers the index hands out, so the index is declared first and outlives
    // this map.
    std::unordered_map<const ConditionalStyleRule*, ConditionalStatistics> entries;
    for (const ConditionalStyleRule* rule : index.ordered()) entries[rule];

    std::vector<const ConditionalStyleRule*> covering;
    // Adds one cell to each rule covering it. The value is fetched once, and only when some rule
    // covers the place, since most cells may lie outside the formatted ranges.
    const auto visit = [&](const Address& address, const Cell& cell) -> std::optional<FileError> {
      index.rulesAt(address.row, address.col, covering);
      if (covering.empty()) return std::nullopt;
      const Value value = valueOf(sheet, address.row, address.col, cell);
      for (const ConditionalStyleRule* rule : covering) {
        ConditionalStatistics& entry = entries[rule];
        if (collectsNumbers(rule->kind)) {
          const auto* number = std::get_if<Value::Number>(&value.kind);
          // NaN and infinities are left out; NaN would also break the ordering that the later sort
          // depends on.
          if (number && std::isfinite(number->value)) {
            entry.numbers.push_back(number->value);
            budget += 8;
          }
        } else if (countsDuplicates(rule->kind)) {
          std::string key = conditionalValueKey(value);
          if (!key.empty()) {
            const auto [slot, inserted] = entry.duplicates.try_emplace(std::move(key), 0);
            ++slot->second;
            // Only a new key is charged, with 64 as an allowance for the map entry. The first
            // "abc" has the key "t:abc" and costs 5 + 64 = 69; further ones only raise the count.
            if (inserted) budget += static_cast<std::int64_t>(slot->first.size()) + 64;
          }
        }
        if (budget > kConditionalStatisticsBudget) return FileError(kConditionalBudgetSentence);
      }
      return std::nullopt;
    };
    std::size_t visited = 0;
    for (const auto& [address, cell] : sheet.cells) {
      // Checking every 65,536 cells keeps cancellation responsive without paying for the check on
      // each cell.
      if (++visited % 65536 == 0) checkCancellation();
      if (std::optional<FileError> failure = visit(address, cell)) return *failure;
    }
    // The callback may be unset. Places that also have a stored cell are skipped, because the loop
    // above has already counted them.
    if (extraCells)
      for (const Address& address : extraCells(sheet))
        if (!sheet.cells.contains(address))
          if (std::optional<FileError> failure = visit(address, Cell{})) return *failure;

    // Found by address, so calculationSheets must point into this same workbook. The position can
    // differ from the sheet's place in the workbook when sheets are left out.
    const auto found = std::find(requestSheets.begin(), requestSheets.end(), &sheet);
    // Rules on a sheet the calculation request leaves out (read-only) get no probes.
    const std::int64_t sheetPosition = found == requestSheets.end() ? -1 : found - requestSheets.begin();
    std::vector<TableArea> tables;
    bool tablesRead = false;
    for (const ConditionalStyleRule* rule : index.ordered()) {
      ConditionalStatistics& entry = entries[rule];
      std::sort(entry.numbers.begin(), entry.numbers.end());
      if (sheetPosition >= 0 && !rule->ranges.empty()) {
        const MergeRange& first = rule->ranges.front();
        if (rule->kind == "expression" && rule->formulas && !rule->formulas->empty()) {
          for (const MergeRange& range : rule->ranges) {
            // Counted per range before any cell is listed, so a huge range fails here without
            // filling the set. Overlaps count twice: A1:B10 and B1:C10 add 20 + 20 = 40
            // evaluations, although they hold 30 distinct cells.
            evaluations += (range.end.row - range.start.row + 1) * (range.end.col - range.start.col + 1);
            if (evaluations > kConditionalEvaluationLimit) return FileError(kConditionalExpressionLimitSentence);
          }
          // The set removes cells shared by overlapping ranges and orders the rest by row, then
          // column.
          std::set<std::pair<std::int64_t, std::int64_t>> cells;
          for (const MergeRange& range : rule->ranges)
            for (std::int64_t row = range.start.row; row <= range.end.row; ++row) {
              checkCancellation();
              // The model counts rows and columns from 0 and the engine from 1, hence the added
              // ones here and in the origins below.
              for (std::int64_t col = range.start.col; col <= range.end.col; ++col) cells.emplace(row + 1, col + 1);
            }
          // Table areas are read at most once per sheet, and only if an expression rule needs
          // them.
          if (!tablesRead) {
            tables = sheetTableAreas(sheet);
            tablesRead = true;
          }
          ConditionalFormulaProbe probe;
          probe.id = "probe-" + std::to_string(++nextProbe);
          probe.sheet = sheetPosition;
          probe.originRow = first.start.row + 1;
          probe.originColumn = first.start.col + 1;
          // The origin is the top left cell of the rule's first range. It is passed here counted
          // from 0, unlike the probe's own origin fields.
          probe.formula = qualifyTableReferences(probeFormula(rule->formulas->front()), first.start.row, first.start.col, tables);
          probe.cells.assign(cells.begin(), cells.end());
          targets[probe.id] = ProbeTarget{rule->id, std::nullopt};
          probes.push_back(std::move(probe));
        }
        // A formula threshold is a single value for the whole rule, so it is evaluated at the
        // origin cell alone and costs one evaluation from the same total as the expressions.
        if (rule->thresholds)
          for (const ConditionalThreshold& threshold : *rule->thresholds) {
            if (threshold.kind != "formula" || !threshold.value) continue;
            if (++evaluations > kConditionalEvaluationLimit) return FileError(kConditionalThresholdLimitSentence);
            ConditionalFormulaProbe probe;
            probe.id = "probe-" + std::to_string(++nextProbe);
            probe.sheet = sheetPosition;
            probe.originRow = first.start.row + 1;
            probe.originColumn = first.start.col + 1;
            probe.formula = probeFormula(*threshold.value);
            probe.cells = {{probe.originRow, probe.originColumn}};
            // The unmodified value text is the key, so the lookup must use the threshold's text as
            // stored, without an added "=".
            targets[probe.id] = ProbeTarget{rule->id, threshold.value};
            probes.push_back(std::move(probe));
          }
      }
      // Stored even when the rule has no probes or the sheet is left out of the request. The merge
      // below finds the entry here, as the local one has been moved from.
      result[rule->id] = std::move(entry);
    }
  }

  Outcome<std::vector<ConditionalFormulaResult>> answers = evaluateConditionalFormulas(probes, workbook, engine);
  if (!answers) return answers.error();
  for (const ConditionalFormulaResult& answer : *answers) {
    const auto target = targets.find(answer.id);
    // An answer with an id that was not sent is ignored.
    if (target == targets.end()) continue;
    const auto entry = result.find(target->second.ruleID);
    if (entry == result.end()) continue;
    ConditionalStatistics& statistics = entry->second;
    for (const ConditionalFormulaResult::Entry& value : answer.values)
      if (value.error) ++statistics.evaluationErrors;
    if (target->second.thresholdKey) {
      // Only the first value counts, as one cell was asked for. Without a number, the threshold
      // stays absent from the map and does not become 0.
      if (!answer.values.empty() && answer.values.front().number) {
        if (!statistics.formulaThresholds) statistics.formulaThresholds.emplace();
        (*statistics.formulaThresholds)[*target->second.thresholdKey] = *answer.values.front().number;
      }
    } else {
      // An answer without matches still sets an empty set, which tells "evaluated, nothing
      // matched" from "never evaluated".
      std::unordered_set<std::string> matches;
      for (const ConditionalFormulaResult::Entry& value : answer.values)
        if (value.matched && value.column >= 1) {
          // Back to A1 text: row 5, column 28 becomes columnLetters(27) + "5", which is "AB5". The
          // check for column >= 1 keeps the index from going negative.
          matches.insert(columnLetters(value.column - 1) + std::to_string(value.row));
          budget += 64;
        }
      statistics.expressionMatches = std::move(matches);
    }
    if (budget > kConditionalStatisticsBudget) return FileError(kConditionalBudgetSentence);
  }
  return result;
}

// Sums the errors over all rules, so a cell failing under two rules counts twice.
std::optional<std::string> conditionalErrorWarning(const ConditionalStatisticsMap& statistics) {
  std::int64_t errors = 0;
  for (const auto& [id, entry] : statistics) errors += entry.evaluationErrors;
  if (errors < 1) return std::nullopt;
  return std::to_string(errors) + " conditional expressions returned errors; their formatting was skipped. Rules remain saved.";
}

}  // namespace tarnell
