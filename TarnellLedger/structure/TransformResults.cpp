// The answer of a structural transform applied to the moved workbook: each probe's rewritten text
// put back where it came from, the names, the tables' tokens, and the cells' formulas.
#include "structure/TransformWork.h"

#include "structure/StructuralTransform.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <set>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "base/OperationCancellation.h"
#include "calculation/CalculationRequest.h"
#include "calculation/FormulaReferences.h"
#include "calculation/FormulaRewrite.h"
#include "calculation/KeptModelCalls.h"
#include "calculation/LegacyFormula.h"
#include "calculation/TableTokens.h"
#include "model/Address.h"
#include "model/Queries.h"
#include "model/UnicodeText.h"
#include "model/Uuid.h"
#include "model/WorkbookJSON.h"
#include "model/RecordFields.h"
#include "sparklines/SparklineModel.h"
#include "structure/RecordListEdits.h"
#include "structure/StructureFormulaLimits.h"
#include "structure/TransformRequests.h"
#include "package-writer/StructureShift.h"

namespace tarnell::structuretransform {

namespace {

// A link's location that names a sheet whole ("Data", "'My data'") holds no cell for the engine
// to rewrite: renaming the sheet gives it the new name, deleting it "#REF!".
std::string transformWholeSheetLocation(const TransformWork& work, const std::string& location) {
  // The caller passes this result as the fallback for a link's probe, so it matters only when no
  // rewritten text came back. Actions other than renaming and deleting a sheet leave the location
  // as it is.
  const bool renaming = work.change.action == "rename_sheet";
  if (!renaming && work.change.action != "delete_sheet") return location;
  std::string name = location;
  // The splitter reads a qualifier only in front of a "!", so one is added: "'My data'" is split
  // as "'My data'!" and yields the unquoted name. An unquoted location is compared as it stands.
  if (location.size() >= 2 && location.front() == '\'' && location.back() == '\'') {
    const std::optional<SheetQualifiedText> split = splitSheetQualifiedReference(location + "!");
    if (!split || !split->hasSheet) return location;
    name = split->sheet;
  }
  // The comparison uses the edited sheet's name from before the change and ignores case. A
  // location with a cell, such as "Data!A1", does not equal a sheet name and is returned
  // untouched.
  if (unicode::foldCase(name) != unicode::foldCase(work.input.sheets[work.edited].name)) return location;
  if (!renaming) return "#REF!";
  // The prefix is made to stand before a cell, so its closing separator is cut off; any quotes the
  // new name needs stay.
  const std::string prefix = sheetReferencePrefix(work.change.name);
  return prefix.substr(0, prefix.size() - 1);
}

// Results are stored with their leading "=", which the model's fields do without, so "=Data!A1" is
// returned as "Data!A1". With no result, or an empty one, the fallback is returned unchanged, so a
// field that had no probe keeps its text.
std::string probeResultText(const TransformWork& work, const std::string& key, const std::string& fallback) {
  const auto found = work.results.find(key);
  if (found == work.results.end() || found->second.empty()) return fallback;
  return found->second.substr(1);
}

// Where each record of a typed list stands by its id (the first of an id met again).
template <typename Record>
std::unordered_map<std::string, std::size_t> firstPositionsByID(const std::vector<Record>& records) {
  std::unordered_map<std::string, std::size_t> positions;
  // emplace leaves a key that is already present alone, which is what keeps the first position of
  // a repeated id.
  for (std::size_t i = 0; i < records.size(); ++i) positions.emplace(records[i].id, i);
  return positions;
}

}  // namespace

// The engine's answer must carry what the action needs: the sheet list of the right length,
// the cells, the names and every probe that was sent, each exactly once and no other.
Outcome<void> checkReplyComplete(const ReferenceResult& result, const TransformWork& work) {
  // This has to pass before the reply is applied: applyCellResults dereferences the cell list
  // without testing it.
  const FileError incomplete(kNoReferenceTransformResult);
  if (!result.sheets || !result.cells || !result.probes || !result.names) return incomplete;
  // With three input sheets, a deletion must answer with two, a duplication with four and any
  // other action with three.
  std::size_t expected = work.input.sheets.size();
  if (work.change.action == "delete_sheet") --expected;
  if (work.change.action == "duplicate_sheet") ++expected;
  if (result.sheets->size() != expected) return incomplete;
  std::set<std::string> answered;
  for (const ReferenceResult::Probe& probe : *result.probes) {
    // A key that was not sent fails the first test, and a key answered twice fails the second,
    // because the set refuses the repeated insert.
    if (!work.sentKeys.count(probe.key) || !answered.insert(probe.key).second) return incomplete;
  }
  // The answered keys are by now known to be distinct and to have been sent, so equal sizes prove
  // that none is missing.
  if (answered.size() != work.sentKeys.size()) return incomplete;
  return {};
}

// The pointer leads into the caller's vector and stays good only until that vector is resized or
// reordered. Null means that no sheet has the id.
const Sheet* sheetWithID(const std::vector<Sheet>& sheets, const std::string& id) {
  for (const Sheet& sheet : sheets)
    if (sheet.id == id) return &sheet;
  return nullptr;
}

// The same look-up for a sheet that is to be changed; the same limit on the pointer's life
// applies.
Sheet* sheetWithID(std::vector<Sheet>& sheets, const std::string& id) {
  for (Sheet& sheet : sheets)
    if (sheet.id == id) return &sheet;
  return nullptr;
}

namespace {

// One bracketed column name of a structured reference: where it stands in the reference's text
// (its "[" to one past its "]") and the name it reads, unescaped.
struct TableColumnItem {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string name;
};

// The column names bracketed inside a structured reference's text (items of the "#" kind left
// out); none when the brackets do not close. "'" takes the next character literally.
std::optional<std::vector<TableColumnItem>> tableReferenceColumnItems(std::string_view text) {
  // In Sales[[Jan]:[Mar]] the bracket at offset 5 opens the reference, "[Jan]" spans 6 to 11 and
  // "[Mar]" 12 to 17, and the bracket at 17 ends the scan. Sales[Jan] gives an empty list, since
  // its only brackets are the outer pair.
  std::vector<TableColumnItem> items;
  std::size_t at = text.find('[');
  if (at == std::string_view::npos) return items;
  int depth = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    // An escaped character outside a name is stepped over, so that an escaped bracket does not
    // change the depth.
    if (c == '\'') {
      ++at;
      continue;
    }
    // A name's own closing bracket is consumed by the inner loop below, so only the reference's
    // outer bracket can arrive here.
    if (c == ']') {
      if (--depth == 0) return items;
      continue;
    }
    if (c != '[') continue;
    // The first bracket opens the reference itself; only those met after it start a name.
    if (depth == 0) {
      depth = 1;
      continue;
    }
    TableColumnItem item{at, at, {}};
    // The name is collected without its escapes, so that it can be compared with the table's
    // column names, while begin and end still count characters of the escaped text.
    for (++at; at < text.size() && text[at] != ']'; ++at) {
      if (text[at] == '\'' && at + 1 < text.size()) ++at;
      item.name += text[at];
    }
    // The text ran out inside a name. Returning none, rather than the items found so far, stops
    // the caller from cutting the text at unreliable offsets.
    if (at >= text.size()) return std::nullopt;
    item.end = at + 1;
    if (!item.name.starts_with('#')) items.push_back(std::move(item));
  }
  return std::nullopt;
}

// A column name as it stands between a structured reference's brackets.
std::string escapedTableColumnName(std::string_view name) {
  // The reverse of the unescaping in tableReferenceColumnItems: a column called Q[1] is written
  // Q'[1']. Without it, a bracket in a name would end the name early when the text is read again.
  std::string out;
  for (const char c : name) {
    if (c == '[' || c == ']' || c == '#' || c == '@' || c == '\'') out += '\'';
    out += c;
  }
  return out;
}

// A column range of `table` in the reference `text` (Sales[[Jan]:[Mar]]) after the columns
// [first, first + count) of the sheet are deleted: a range that loses its first or last column
// shrinks to the columns it keeps (to one column, Sales[Jan], when one is left), as a cell range
// does; "#REF!" when it keeps none. None when `text` holds no column range of the table, or the
// deletion leaves both its ends.
std::optional<std::string> narrowedTableColumnRange(std::string_view text, const SpreadsheetTable& table,
                                                    std::int64_t first, std::int64_t count) {
  const std::optional<std::vector<TableColumnItem>> items = tableReferenceColumnItems(text);
  // Items such as [#Data] are not counted, so Sales[[#Data],[Jan]:[Mar]] still has its two ends,
  // while a reference to a single column leaves here.
  if (!items || items->size() != 2) return std::nullopt;
  const TableColumnItem& a = (*items)[0];
  const TableColumnItem& b = (*items)[1];
  // A comma between the two names makes them separate items and not the ends of a range, so such a
  // text is left to the caller's test of single columns.
  for (std::size_t i = a.end; i < b.begin; ++i)
    if (text[i] != ':' && text[i] != ' ') return std::nullopt;
  // Gives the zero-based place of a name among the table's columns as they were before the
  // deletion, ignoring case.
  const auto indexOf = [&](const std::string& name) -> std::optional<std::int64_t> {
    const std::string folded = unicode::foldCase(name);
    for (std::size_t k = 0; k < table.columns.size(); ++k)
      if (unicode::foldCase(table.columns[k].name) == folded) return static_cast<std::int64_t>(k);
    return std::nullopt;
  };
  const std::optional<std::int64_t> from = indexOf(a.name);
  const std::optional<std::int64_t> to = indexOf(b.name);
  if (!from || !to) return std::nullopt;
  // Turns a place in the table into a sheet column: in a table starting at column 2, place 1 is
  // column 3, which is lost when first is 3 and count is 1.
  const auto kept = [&](std::int64_t k) {
    const std::int64_t column = table.range.start.col + k;
    return column < first || column >= first + count;
  };
  // The ends may be written in either order, so the search runs from the lower to the higher, and
  // the written order is restored when the text is built.
  const std::int64_t low = std::min(*from, *to);
  const std::int64_t high = std::max(*from, *to);
  // Each end moves inward past deleted columns. With places 0 to 3 and the first two deleted,
  // keptLow becomes 2 and keptHigh stays 3. If nothing is kept, the two pass each other.
  std::int64_t keptLow = low;
  std::int64_t keptHigh = high;
  while (keptLow <= high && !kept(keptLow)) ++keptLow;
  while (keptHigh >= low && !kept(keptHigh)) --keptHigh;
  if (keptLow > keptHigh) return std::string("#REF!");
  // A deletion strictly between the ends needs no new text, because the range is named by its ends
  // alone.
  if (keptLow == low && keptHigh == high) return std::nullopt;
  // A range typed from right to left stays that way: [Mar]:[Jan] that loses Mar, with Feb between
  // them, becomes [Feb]:[Jan].
  const std::string& one = table.columns[static_cast<std::size_t>(*from <= *to ? keptLow : keptHigh)].name;
  const std::string& other = table.columns[static_cast<std::size_t>(*from <= *to ? keptHigh : keptLow)].name;
  std::string columns = "[" + escapedTableColumnName(one) + "]";
  if (keptLow != keptHigh) columns += ":[" + escapedTableColumnName(other) + "]";
  // Table[[A]:[B]] narrowed to one column is written Table[A], as it would be typed.
  const std::size_t open = text.find('[');
  // The short form fits only when nothing but the outer brackets surrounds the range.
  // Sales[[#Data],[Jan]:[Mar]] cut down to Jan keeps its other item and becomes
  // Sales[[#Data],[Jan]].
  const bool plain = keptLow == keptHigh && a.begin == open + 1 && text.substr(b.end) == "]";
  if (plain) return std::string(text.substr(0, open)) + columns;
  return std::string(text.substr(0, a.begin)) + columns + std::string(text.substr(b.end));
}

}  // namespace

// Removed tables and deleted table columns: their tokens restore as "#REF!"; a column range that
// keeps some of its columns shrinks to them.
void markRemovedTableTokens(TransformWork& work, const Workbook& next) {
  // The token texts are changed in place inside the work record, so this must run before
  // applyCellResults, which takes its copy of them when it starts.
  const Sheet& inputSheet = work.input.sheets[work.edited];
  if (!inputSheet.tables) return;
  const StructureChange& change = work.change;
  std::set<std::string> removed;
  if (change.action == "delete_sheet") {
    for (const SpreadsheetTable& table : *inputSheet.tables) removed.insert(lowerTransformText(table.name));
  } else if (work.rowColumn()) {
    // The moved workbook must already hold the outcome of the edit, since a table counts as
    // removed when its id is no longer on the sheet. If the sheet has no tables left, each of its
    // former tables is removed.
    const Sheet* after = sheetWithID(next.sheets, inputSheet.id);
    for (const SpreadsheetTable& table : *inputSheet.tables) {
      const bool kept = after && after->tables &&
                        std::any_of(after->tables->begin(), after->tables->end(),
                                    [&](const SpreadsheetTable& t) { return t.id == table.id; });
      if (!kept) removed.insert(lowerTransformText(table.name));
    }
  }
  // The rows flag is an optional that is read only once rowColumn() has answered true, so the
  // order of these tests matters.
  const bool columnDeletion = work.rowColumn() && !*change.rows && change.deleting;
  for (auto& [placeholder, text] : work.tokens.tokensByPlaceholder) {
    // Tokens and table names are compared in lower case, with the token cut at its bracket, so
    // Sales[Jan] is matched to the table Sales.
    const std::string lower = lowerTransformText(text);
    const std::string tableName = beforeBracket(lower);
    if (removed.count(tableName)) {
      text = "#REF!";
      continue;
    }
    if (!columnDeletion) continue;
    for (const SpreadsheetTable& table : *inputSheet.tables) {
      if (lowerTransformText(table.name) != tableName) continue;
      // Ranges are tried first: the test below would turn Sales[[Jan]:[Mar]] into "#REF!" as soon
      // as Jan is deleted, although the columns up to Mar remain.
      if (std::optional<std::string> narrowed = narrowedTableColumnRange(text, table, change.at, change.count)) {
        text = std::move(*narrowed);
        break;
      }
      // For a single column, Sales[Jan] and Sales[@Jan] both become "#REF!" when Jan lies in the
      // deleted span. A range that only lost a column between its ends does not name that column
      // and so passes unchanged.
      for (std::size_t k = 0; k < table.columns.size(); ++k) {
        const std::int64_t col = table.range.start.col + static_cast<std::int64_t>(k);
        if (col < change.at || col >= change.at + change.count) continue;
        const std::string name = lowerTransformText(table.columns[k].name);
        if (lower.find("[" + name + "]") != std::string::npos || lower.find("[@" + name + "]") != std::string::npos)
          text = "#REF!";
      }
      break;
    }
  }
}

// This is a copy, so a later change to the token map does not show in it.
std::unordered_map<std::string, std::string> tokenTexts(const TableTokenMap& tokens) {
  return std::unordered_map<std::string, std::string>(tokens.tokensByPlaceholder.begin(),
                                                      tokens.tokensByPlaceholder.end());
}

void applyNameResults(TransformWork& work, Workbook& next) {
  if (!work.input.names || !next.names) return;
  std::vector<DefinedName>& names = next.names.edit();
  for (std::size_t n = 0; n < work.input.names->size(); ++n) {
    const DefinedName& inputName = (*work.input.names)[n];
    // The probe key uses the name's place in the input list, but the target is found by id,
    // because the two lists can differ in length; an erasure below already makes them do so.
    auto found = std::find_if(names.begin(), names.end(), [&](const DefinedName& d) { return d.id == inputName.id; });
    if (found == names.end()) continue;
    // A name that does not split into print parts is treated as one part holding its whole
    // formula, so both kinds go through the same loop. The part number k belongs to the probe key.
    std::vector<std::string> parts =
        printReferenceParts(inputName).value_or(std::vector<std::string>{inputName.formula});
    for (std::size_t k = 0; k < parts.size(); ++k)
      parts[k] = probeResultText(work, positionKey({"n", decimal(n), decimal(k)}), parts[k]);
    // When the parts no longer make a text, the name itself is removed. The erase invalidates
    // iterators into the list, which is harmless only because the search starts afresh for each
    // name.
    const std::optional<std::string> text = printTitlesText(parts, inputName);
    if (!text) names.erase(found);
    else found->formula = *text;
  }
}

void applyFeatureResults(TransformWork& work, const Sheet& input, std::size_t s, Sheet& target) {
  // Here s is the sheet's place in the input workbook, and the probe keys are built from input
  // places. The records to change are mostly found by id in the target, where places may have
  // shifted.
  const std::string sk = decimal(s);
  if (input.sparklines && target.sparklines) {
    RecordListEdits groups(*target.sparklines);
    const auto keys = work.sparkKeys[s];
    std::map<std::string, std::size_t> occurrences;
    for (std::size_t g = 0; g < input.sparklines->size(); ++g) {
      const json& inputGroup = (*input.sparklines)[g].json();
      const std::string id = recordText(inputGroup, "id").value_or("");
      // The counter pairs repeated ids in order: the second input group with an id takes the
      // second target group with that id. It advances even when no partner is found, which keeps
      // later pairs aligned.
      json* group = groups.record(id, occurrences[id]++);
      if (!group) continue;
      if (const std::optional<std::string> dates = recordText(inputGroup, "dates"))
        (*group)["dates"] = probeResultText(work, keys[g].first, *dates);
      const json* inputLines = recordMember(inputGroup, "lines");
      json* lines = group->contains("lines") ? &(*group)["lines"] : nullptr;
      if (!inputLines || !inputLines->is_array() || !lines || !lines->is_array()) continue;
      // A line id met again pairs with the next line of that id, as groups do.
      const std::unordered_map<std::string, std::vector<std::size_t>> linePositions = recordIDPositions(*lines);
      std::map<std::string, std::size_t> lineOccurrences;
      for (std::size_t l = 0; l < inputLines->size(); ++l) {
        const std::string lineID = recordText((*inputLines)[l], "id").value_or("");
        const std::size_t wantedLine = lineOccurrences[lineID]++;
        const auto found = linePositions.find(lineID);
        if (found == linePositions.end() || wantedLine >= found->second.size()) continue;
        (*lines)[found->second[wantedLine]]["formula"] =
            probeResultText(work, keys[g].second[l], recordText((*inputLines)[l], "formula").value_or(""));
      }
    }
    if (groups.edited()) target.sparklines = std::move(groups).result();
  }
  if (input.hyperlinks && target.hyperlinks) {
    RecordListEdits links(*target.hyperlinks);
    for (std::size_t i = 0; i < input.hyperlinks->size(); ++i) {
      const json& link = (*input.hyperlinks)[i].json();
      const std::optional<std::string> location = recordText(link, "location");
      // A link with a target of its own is passed over, as is one without a location; only places
      // inside the workbook are rewritten.
      if (recordMember(link, "target") || !location) continue;
      if (json* found = links.record(recordText(link, "id").value_or("")))
        (*found)["location"] =
            probeResultText(work, positionKey({"h", sk, decimal(i)}), transformWholeSheetLocation(work, *location));
    }
    if (links.edited()) target.hyperlinks = std::move(links).result();
  }
  if (input.charts && target.charts) {
    RecordListEdits charts(*target.charts);
    for (std::size_t c = 0; c < input.charts->size(); ++c) {
      const json& chart = (*input.charts)[c].json();
      json* found = charts.record(recordText(chart, "id").value_or(""));
      if (!found) continue;
      const std::string ck = decimal(c);
      if (const std::optional<std::string> title = recordText(chart, "titleReference"))
        (*found)["titleReference"] = probeResultText(work, positionKey({"chart", sk, ck, "title"}), *title);
      const json* series = recordMember(chart, "series");
      if (!series || !series->is_array() || !found->contains("series") || !(*found)["series"].is_array()) continue;
      json& targetSeries = (*found)["series"];
      // Series are paired by place, not by id, and the loop ends with the shorter list.
      for (std::size_t k = 0; k < series->size() && k < targetSeries.size(); ++k) {
        const json& one = (*series)[k];
        const std::string base = positionKey({"chart", sk, ck, decimal(k)});
        if (const std::optional<std::string> x = recordText(one, "categories"))
          targetSeries[k]["categories"] = probeResultText(work, base + ":x", *x);
        if (const std::optional<std::string> y = recordText(one, "values"))
          targetSeries[k]["values"] = probeResultText(work, base + ":y", *y);
        if (const std::optional<std::string> title = recordText(one, "titleReference"))
          targetSeries[k]["titleReference"] = probeResultText(work, base + ":title", *title);
      }
    }
    if (charts.edited()) target.charts = std::move(charts).result();
  }
  // These records are paired purely by place, so lists of different length cannot be matched and
  // are left alone.
  if (input.keptChartFormulas && target.keptChartFormulas &&
      input.keptChartFormulas->size() == target.keptChartFormulas->size()) {
    std::vector<KeptChartFormulas> kept = *target.keptChartFormulas;
    bool changed = false;
    for (std::size_t c = 0; c < kept.size(); ++c) {
      const json* formulas = recordMember((*input.keptChartFormulas)[c].json(), "formulas");
      if (!formulas || !formulas->is_array()) continue;
      json record = kept[c].json();
      json& out = record["formulas"];
      for (std::size_t k = 0; k < formulas->size() && k < out.size(); ++k) {
        // An entry that is not text is skipped but still counts in k, so the keys of the entries
        // after it stay in step.
        if (!(*formulas)[k].is_string()) continue;
        const std::string moved =
            probeResultText(work, positionKey({"kept", sk, decimal(c), decimal(k)}), (*formulas)[k].get<std::string>());
        if (out[k] != moved) {
          out[k] = moved;
          changed = true;
        }
      }
      kept[c] = KeptChartFormulas(std::move(record));
    }
    // The list was edited as a copy and replaces the target's only when some text really differed.
    if (changed) target.keptChartFormulas = std::move(kept);
  }
  if (input.validations && target.validations) {
    RecordListEdits rules(*target.validations);
    for (std::size_t r = 0; r < input.validations->size(); ++r) {
      const json& rule = (*input.validations)[r].json();
      json* found = rules.record(recordText(rule, "id").value_or(""));
      if (!found) continue;
      if (const std::optional<std::string> first = recordText(rule, "first"))
        (*found)["first"] = probeResultText(work, positionKey({"v", sk, decimal(r), "1"}), *first);
      if (const std::optional<std::string> second = recordText(rule, "second"))
        (*found)["second"] = probeResultText(work, positionKey({"v", sk, decimal(r), "2"}), *second);
    }
    if (rules.edited()) target.validations = std::move(rules).result();
  }
  if (input.conditionalFormats && target.conditionalFormats) {
    std::vector<ConditionalStyleRule>& rules = target.conditionalFormats.edit();
    // The positions serve both passes below, which change rules in place and must not add, remove
    // or reorder any.
    const std::unordered_map<std::string, std::size_t> ruleAt = firstPositionsByID(rules);
    for (std::size_t r = 0; r < input.conditionalFormats->size(); ++r) {
      const ConditionalStyleRule& rule = (*input.conditionalFormats)[r];
      const auto found = ruleAt.find(rule.id);
      if (found == ruleAt.end()) continue;
      if (rule.formulas) {
        // The input's formulas are the starting point, so the target rule ends up with as many
        // formulas as the input rule, whatever it held before.
        std::vector<std::string> formulas = *rule.formulas;
        for (std::size_t i = 0; i < formulas.size(); ++i)
          formulas[i] = probeResultText(work, positionKey({"c", sk, decimal(r), decimal(i)}), formulas[i]);
        rules[found->second].formulas = std::move(formulas);
      }
    }
    for (std::size_t r = 0; r < input.conditionalFormats->size(); ++r) {
      const ConditionalStyleRule& rule = (*input.conditionalFormats)[r];
      const auto at = ruleAt.find(rule.id);
      if (at == ruleAt.end()) continue;
      ConditionalStyleRule& found = rules[at->second];
      if (!rule.thresholds || !found.thresholds) continue;
      for (std::size_t i = 0; i < rule.thresholds->size() && i < found.thresholds->size(); ++i) {
        const ConditionalThreshold& threshold = (*rule.thresholds)[i];
        // Only thresholds of the "formula" kind take a rewritten text; the values of other kinds
        // stay as the target has them.
        if (threshold.kind != "formula" || !threshold.value) continue;
        (*found.thresholds)[i].value =
            probeResultText(work, positionKey({"ct", sk, decimal(r), decimal(i)}), *threshold.value);
      }
    }
  }
  if (input.tables && target.tables) {
    std::vector<SpreadsheetTable>& tables = target.tables.edit();
    const StructureChange& change = work.change;
    // Columns shift only on the edited sheet and only in a column edit; elsewhere a column keeps
    // its place in the table.
    const bool columnEdit = work.rowColumn() && !*change.rows && s == work.edited;
    const std::unordered_map<std::string, std::size_t> tableAt = firstPositionsByID(tables);
    for (std::size_t t = 0; t < input.tables->size(); ++t) {
      const SpreadsheetTable& table = (*input.tables)[t];
      const auto at = tableAt.find(table.id);
      if (at == tableAt.end()) continue;
      const auto found = tables.begin() + static_cast<std::ptrdiff_t>(at->second);
      for (std::size_t k = 0; k < table.columns.size(); ++k) {
        // Follows an input column to its new place. In a table starting at column 2, deleting
        // column 3 drops place 1 and moves place 2 from column 4 to 3, now place 1. Inserting two
        // columns at 3 moves place 2 from column 4 to 6, now place 4.
        std::int64_t position = static_cast<std::int64_t>(k);
        if (columnEdit) {
          std::int64_t c = table.range.start.col + position;
          if (c >= change.at) {
            if (change.deleting) {
              if (c < change.at + change.count) continue;
              c -= change.count;
            } else {
              c += change.count;
            }
          }
          // Measured from the table's new start, so an edit that moves the whole table leaves the
          // places inside it unchanged.
          position = c - found->range.start.col;
        }
        if (position < 0 || position >= static_cast<std::int64_t>(found->columns.size())) continue;
        TableColumn& column = found->columns[static_cast<std::size_t>(position)];
        const TableColumn& inputColumn = table.columns[k];
        const std::string base = positionKey({"t", decimal(s), decimal(t), decimal(k)});
        if (inputColumn.formula) {
          const std::string text = probeResultText(work, base + ":f", *inputColumn.formula);
          // A column formula is kept as it reads in the first data row, just below the header
          // rows.
          const std::int64_t firstData = found->range.start.row + found->headerRows;
          const std::int64_t newColumn = found->range.start.col + position;
          const auto anchor = work.anchors.find(base + ":f");
          // The rewritten text is relative to the anchor recorded for its probe. Without an
          // anchor, the first data cell stands in and both offsets are zero.
          const Address from = anchor != work.anchors.end() ? anchor->second : Address{firstData, newColumn};
          // Shifts the relative references from the anchor to the first data row: an anchor in row
          // 5 with data starting in row 2 gives a row offset of -3. The "=" is added for the call
          // and taken off again afterwards.
          const std::string moved = offsetFormulaReferences("=" + text, static_cast<int>(firstData - from.row),
                                                            static_cast<int>(newColumn - from.col));
          column.formula = moved.substr(1);
        }
        // The totals formula is taken as it came back, with no shift to another row.
        if (inputColumn.totalFormula)
          column.totalFormula = probeResultText(work, base + ":t", *inputColumn.totalFormula);
      }
    }
  }
}

Outcome<void> applyCellResults(const ReferenceResult& result, const TransformWork& work, Workbook& next) {
  const std::unordered_map<std::string, std::string> texts = tokenTexts(work.tokens);
  for (const ReferenceResult::Formula& formula : *result.cells) {
    // Reply cells count from 1 while sheets count from 0, so the row and column limits are
    // inclusive and the sheet limit is not. Cells ahead of a refused one are already written into
    // the workbook by then.
    if (formula.sheet < 0 || formula.sheet >= static_cast<std::int64_t>(next.sheets.size()) || formula.row < 1 ||
        formula.row > kMaxRows || formula.column < 1 || formula.column > kMaxColumns)
      return FileError(kInvalidTransformedCell);
    Sheet& sheet = next.sheets[static_cast<std::size_t>(formula.sheet)];
    // Most texts hold no placeholder and are taken as they came (into the cell's own buffer).
    const bool placeholders =
        !work.tokens.prefix.empty() && formula.input.find(work.tokens.prefix) != std::string::npos;
    // The reference below binds either to this string or to the reply's own text, so a formula
    // without placeholders is not copied here.
    const std::string restored =
        placeholders ? restorePlaceholderTokens(formula.input, texts, work.tokens.prefix) : std::string();
    const std::string& input = placeholders ? restored : formula.input;
    // A stored cell takes its new formula in place (one look-up, no copy of the cell).
    if (!input.empty())
      if (Cell* stored = sheet.cells.findMutable(Address{formula.row - 1, formula.column - 1})) {
        takeRewrittenFormula(*stored, input);
        continue;
      }
    // A cell that was not stored takes the style its place shows (row, column or sheet style).
    Cell cell = sheet.cellAt(formula.row - 1, formula.column - 1);
    // The cached value and type belong to the former content and are cleared with it. An empty
    // input comes this way even when the cell is stored, since the shortcut above takes only texts
    // that are not empty.
    cell.input = input;
    cell.cachedValue.reset();
    cell.setCachedType(std::nullopt);
    sheet.setCell(formula.row - 1, formula.column - 1, std::move(cell));
  }
  return {};
}

}  // namespace tarnell::structuretransform

namespace tarnell::structuretransform {

void followSheetRenameInPivots(Workbook& next, const std::string& oldName, const std::string& newName) {
  // Pivots on each sheet are looked at, because a pivot's source may name a sheet other than the
  // one it stands on.
  for (Sheet& sheet : next.sheets) {
    if (!sheet.pivots) continue;
    // A trial rename shows whether any source on the sheet would change, so a sheet whose pivots
    // do not name the renamed one is never opened for editing.
    const bool named = std::any_of(sheet.pivots->begin(), sheet.pivots->end(), [&](const WorkbookPivot& pivot) {
      return renameSheetInFormula(pivot.source, oldName, newName) != pivot.source;
    });
    if (!named) continue;
    for (WorkbookPivot& pivot : sheet.pivots.edit()) pivot.source = renameSheetInFormula(pivot.source, oldName, newName);
  }
}

}  // namespace tarnell::structuretransform
