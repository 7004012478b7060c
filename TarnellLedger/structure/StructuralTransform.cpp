#include "structure/StructuralTransform.h"

#include <algorithm>
#include <cstddef>
#include <map>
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

namespace tarnell {

namespace {

using json = nlohmann::json;


std::string lowerTransformText(std::string_view text) { return unicode::toLower(text); }

std::string beforeBracket(std::string_view text) {
  const std::size_t at = text.find('[');
  return std::string(at == std::string_view::npos ? text : text.substr(0, at));
}

std::string newTransformID() { return newUUIDText(); }

// Everything one call keeps while it runs.
struct TransformWork {
  const Workbook& input;
  const StructureChange& change;
  std::size_t edited = 0;  // M
  TableTokenMap tokens;
  ReferenceOperation operation;
  std::map<std::string, Address> anchors;  // table-column probe key -> new first data cell
  std::unordered_map<std::string, std::string> results;
  std::set<std::string> sentKeys;
  // Sparkline keys, by sheet position and group position: the dates key and the line keys.
  std::map<std::size_t, std::vector<std::pair<std::string, std::vector<std::string>>>> sparkKeys;

  bool rowColumn() const { return change.rows.has_value(); }
};

void appendReferenceProbe(TransformWork& work, std::string key, std::string text, std::size_t sheet,
                          std::int64_t row = 0, std::int64_t column = 0, std::int64_t newRow = 0,
                          std::int64_t newColumn = 0, bool relativeFixed = false) {
  if (text.empty()) return;
  if (text.front() != '=') text.insert(text.begin(), '=');
  ReferenceProbe probe;
  probe.key = std::move(key);
  probe.formula = formulaIdentifierTokens(text, work.tokens);
  probe.sheet = static_cast<std::int64_t>(sheet);
  probe.row = row + 1;
  probe.column = column + 1;
  probe.newRow = newRow + 1;
  probe.newColumn = newColumn + 1;
  probe.relativeFixed = relativeFixed;
  work.sentKeys.insert(probe.key);
  work.operation.probes.push_back(std::move(probe));
}

std::string positionKey(std::initializer_list<std::string> parts) {
  std::string key;
  for (const std::string& part : parts) {
    if (!key.empty()) key.push_back(':');
    key += part;
  }
  return key;
}

std::string decimal(std::size_t n) { return std::to_string(n); }

std::vector<MergeRange> jsonRanges(const json& object) {
  std::vector<MergeRange> ranges;
  const json* list = recordMember(object, "ranges");
  if (!list || !list->is_array()) return ranges;
  for (const json& item : *list)
    if (const std::optional<MergeRange> range = rangeFromJSON(item)) ranges.push_back(*range);
  return ranges;
}

// Keys of the sparkline probes of one sheet, made unique: a group or line id met again gets
// its position appended, so no two probes share a key.
std::vector<std::pair<std::string, std::vector<std::string>>> sparklineKeys(const std::vector<SparklineGroup>& groups,
                                                                            std::size_t sheet) {
  std::vector<std::pair<std::string, std::vector<std::string>>> keys;
  std::set<std::string> seenGroups;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    std::string groupID = recordText(groups[g].json(), "id").value_or("");
    if (!seenGroups.insert(groupID).second) groupID += "#" + decimal(g);
    seenGroups.insert(groupID);
    const std::string base = "spark:" + decimal(sheet) + ":" + groupID;
    std::vector<std::string> lineKeys;
    std::set<std::string> seenLines;
    if (const json* lines = recordMember(groups[g].json(), "lines"); lines && lines->is_array()) {
      for (std::size_t l = 0; l < lines->size(); ++l) {
        std::string lineID = recordText((*lines)[l], "id").value_or("");
        if (lineID == "dates" || !seenLines.insert(lineID).second) lineID += "#" + decimal(l);
        seenLines.insert(lineID);
        lineKeys.push_back(base + ":" + lineID);
      }
    }
    keys.emplace_back(base + ":dates", std::move(lineKeys));
  }
  return keys;
}

Address moveAlongAxis(const Address& cell, const StructureChange& c, bool editedSheet) {
  if (!c.rows || !editedSheet) return cell;
  Address out = cell;
  std::int64_t& v = *c.rows ? out.row : out.col;
  if (v < c.at) return out;
  if (c.deleting) {
    if (v >= c.at + c.count) v -= c.count;
  } else {
    v += c.count;
  }
  return out;
}

void collectProbes(TransformWork& work) {
  const Workbook& book = work.input;
  const StructureChange& change = work.change;
  const bool deletingSheet = change.action == "delete_sheet";
  const std::string& editedID = book.sheets[work.edited].id;

  if (book.names) {
    for (std::size_t n = 0; n < book.names->size(); ++n) {
      const DefinedName& name = (*book.names)[n];
      if (deletingSheet && name.sheetID == editedID) continue;
      std::size_t scope = 0;
      if (name.sheetID) {
        for (std::size_t s = 0; s < book.sheets.size(); ++s)
          if (book.sheets[s].id == *name.sheetID) scope = s;
      }
      const std::vector<std::string> parts =
          printReferenceParts(name).value_or(std::vector<std::string>{name.formula});
      // A name's relative parts are offsets from the cell that uses it: a row or column edit
      // leaves them (as other spreadsheet programs do) and moves only its absolute parts, each
      // end of a range on its own.
      for (std::size_t k = 0; k < parts.size(); ++k)
        appendReferenceProbe(work, positionKey({"n", decimal(n), decimal(k)}), parts[k], scope, 0, 0, 0, 0, true);
    }
  }

  for (std::size_t s = 0; s < book.sheets.size(); ++s) {
    if (deletingSheet && s == work.edited) continue;
    const Sheet& sheet = book.sheets[s];
    const std::string sk = decimal(s);
    if (sheet.hyperlinks) {
      for (std::size_t i = 0; i < sheet.hyperlinks->size(); ++i) {
        const json& link = (*sheet.hyperlinks)[i].json();
        if (recordMember(link, "target")) continue;
        if (const std::optional<std::string> location = recordText(link, "location"))
          appendReferenceProbe(work, positionKey({"h", sk, decimal(i)}), *location, s);
      }
    }
    if (sheet.validations) {
      for (std::size_t r = 0; r < sheet.validations->size(); ++r) {
        const json& rule = (*sheet.validations)[r].json();
        const std::vector<MergeRange> ranges = jsonRanges(rule);
        const std::optional<ReferenceAnchor> anchor = anchorAfterStructureEdit(ranges, s, work.edited, change);
        if (!anchor) continue;
        const int dr = static_cast<int>(anchor->oldRow - ranges[0].start.row);
        const int dc = static_cast<int>(anchor->oldColumn - ranges[0].start.col);
        for (const char* which : {"first", "second"}) {
          const std::optional<std::string> text = recordText(rule, which);
          if (!text || text->empty()) continue;
          const std::string formula = offsetFormulaReferences(text->front() == '=' ? *text : "=" + *text, dr, dc);
          appendReferenceProbe(work, positionKey({"v", sk, decimal(r), which[0] == 'f' ? "1" : "2"}), formula, s,
                               anchor->oldRow, anchor->oldColumn, anchor->newRow, anchor->newColumn);
        }
      }
    }
    if (sheet.conditionalFormats) {
      for (std::size_t r = 0; r < sheet.conditionalFormats->size(); ++r) {
        const ConditionalStyleRule& rule = (*sheet.conditionalFormats)[r];
        const std::optional<ReferenceAnchor> anchor = anchorAfterStructureEdit(rule.ranges, s, work.edited, change);
        if (!anchor) continue;
        const int dr = static_cast<int>(anchor->oldRow - rule.ranges[0].start.row);
        const int dc = static_cast<int>(anchor->oldColumn - rule.ranges[0].start.col);
        if (rule.formulas) {
          for (std::size_t i = 0; i < rule.formulas->size(); ++i) {
            const std::string& text = (*rule.formulas)[i];
            if (text.empty()) continue;
            appendReferenceProbe(work, positionKey({"c", sk, decimal(r), decimal(i)}),
                                 offsetFormulaReferences(text.front() == '=' ? text : "=" + text, dr, dc), s,
                                 anchor->oldRow, anchor->oldColumn, anchor->newRow, anchor->newColumn);
          }
        }
        if (rule.thresholds) {
          for (std::size_t i = 0; i < rule.thresholds->size(); ++i) {
            const ConditionalThreshold& threshold = (*rule.thresholds)[i];
            if (threshold.kind != "formula" || !threshold.value) continue;
            appendReferenceProbe(work, positionKey({"ct", sk, decimal(r), decimal(i)}), *threshold.value, s,
                                 anchor->oldRow, anchor->oldColumn, anchor->newRow, anchor->newColumn);
          }
        }
      }
    }
    if (sheet.tables) {
      const std::vector<TableArea> areas = sheetTableAreas(sheet);
      for (std::size_t t = 0; t < sheet.tables->size(); ++t) {
        const SpreadsheetTable& table = (*sheet.tables)[t];
        const std::int64_t firstData = table.range.start.row + table.headerRows;
        const std::int64_t lastData = table.range.end.row - (table.totals ? 1 : 0);
        for (std::size_t k = 0; k < table.columns.size(); ++k) {
          const TableColumn& column = table.columns[k];
          const std::int64_t col = table.range.start.col + static_cast<std::int64_t>(k);
          if (column.formula && firstData <= lastData && firstData >= 0 && lastData < kMaxRows) {
            const MergeRange data{{firstData, col}, {lastData, col}};
            if (const std::optional<ReferenceAnchor> anchor =
                    anchorAfterStructureEdit({data}, s, work.edited, change)) {
              const std::string qualified = qualifyTableReferences("=" + *column.formula, firstData, col, areas);
              const std::string moved = offsetFormulaReferences(qualified, static_cast<int>(anchor->oldRow - firstData),
                                                                static_cast<int>(anchor->oldColumn - col));
              const std::string key = positionKey({"t", sk, decimal(t), decimal(k), "f"});
              appendReferenceProbe(work, key, moved, s, anchor->oldRow, anchor->oldColumn, anchor->newRow,
                                   anchor->newColumn);
              work.anchors[key] = Address{anchor->newRow, anchor->newColumn};
            }
          }
          if (column.totalFormula) {
            const Address totals{table.range.end.row, col};
            const Address moved = moveAlongAxis(totals, change, s == work.edited);
            appendReferenceProbe(work, positionKey({"t", sk, decimal(t), decimal(k), "t"}), *column.totalFormula, s,
                                 totals.row, totals.col, moved.row, moved.col);
          }
        }
      }
    }
    if (sheet.charts) {
      for (std::size_t c = 0; c < sheet.charts->size(); ++c) {
        const json& chart = (*sheet.charts)[c].json();
        const std::string ck = decimal(c);
        if (const std::optional<std::string> title = recordText(chart, "titleReference"))
          appendReferenceProbe(work, positionKey({"chart", sk, ck, "title"}), *title, s);
        const json* series = recordMember(chart, "series");
        if (!series || !series->is_array()) continue;
        for (std::size_t k = 0; k < series->size(); ++k) {
          const json& one = (*series)[k];
          appendReferenceProbe(work, positionKey({"chart", sk, ck, decimal(k), "x"}),
                               recordText(one, "categories").value_or(""), s);
          appendReferenceProbe(work, positionKey({"chart", sk, ck, decimal(k), "y"}),
                               recordText(one, "values").value_or(""), s);
          appendReferenceProbe(work, positionKey({"chart", sk, ck, decimal(k), "title"}),
                               recordText(one, "titleReference").value_or(""), s);
        }
      }
    }
    // The formulas of charts kept as read are sheet-qualified: they move as any formula does.
    if (sheet.keptChartFormulas) {
      for (std::size_t c = 0; c < sheet.keptChartFormulas->size(); ++c) {
        const json* formulas = recordMember((*sheet.keptChartFormulas)[c].json(), "formulas");
        if (!formulas || !formulas->is_array()) continue;
        for (std::size_t k = 0; k < formulas->size(); ++k)
          if ((*formulas)[k].is_string())
            appendReferenceProbe(work, positionKey({"kept", sk, decimal(c), decimal(k)}),
                                 (*formulas)[k].get<std::string>(), s);
      }
    }
    if (sheet.sparklines) {
      const auto keys = sparklineKeys(*sheet.sparklines, s);
      work.sparkKeys[s] = keys;
      for (std::size_t g = 0; g < sheet.sparklines->size(); ++g) {
        const json& group = (*sheet.sparklines)[g].json();
        if (const std::optional<std::string> dates = recordText(group, "dates"))
          appendReferenceProbe(work, keys[g].first, *dates, s);
        const json* lines = recordMember(group, "lines");
        if (!lines || !lines->is_array()) continue;
        for (std::size_t l = 0; l < lines->size(); ++l)
          appendReferenceProbe(work, keys[g].second[l], recordText((*lines)[l], "formula").value_or(""), s);
      }
    }
  }
}

template <typename List>
std::vector<json> recordJSONs(const List& list) {
  std::vector<json> out;
  out.reserve(list.size());
  for (const PreservedRecord& record : list) out.push_back(record.json());
  return out;
}

template <typename List>
List recordsFromJSON(std::vector<json> values) {
  List out;
  out.reserve(values.size());
  for (json& value : values) out.push_back(PreservedRecord(std::move(value)));
  return out;
}

// Marks the edited sheet's records with their position in the input, so that they can be
// followed through the later edits of one call (the structure edit keeps the order of each
// list and only drops records).
std::string stepTag(std::size_t index) { return "\x01step:" + decimal(index); }

std::optional<std::size_t> stepTagIndex(const std::optional<std::string>& text) {
  if (!text || text->rfind("\x01step:", 0) != 0) return std::nullopt;
  return static_cast<std::size_t>(std::stoull(text->substr(6)));
}

template <typename List>
List taggedRecords(const List& list) {
  std::vector<json> values = recordJSONs(list);
  for (std::size_t i = 0; i < values.size(); ++i)
    if (values[i].is_object()) values[i]["id"] = stepTag(i);
  return recordsFromJSON<List>(std::move(values));
}

StructureEdit editOfChange(const StructureChange& change) {
  return StructureEdit{*change.rows, change.at, change.count, change.deleting};
}

// Adds the later edits of `changes` to the call while every probe can follow them in the
// engine alone: a rule or table formula whose anchor would have to move to another of its
// ranges (its first range gone) ends the call before that edit, and so does a table with a
// calculated column (its new rows are filled between edits). Returns the number of edits the
// call carries.
std::size_t planLaterSteps(TransformWork& work, const std::vector<StructureChange>& changes) {
  if (changes.size() < 2 || !changes.front().rows) return 1;
  const bool rows = *changes.front().rows;
  for (const StructureChange& change : changes)
    if (!change.rows || *change.rows != rows) return 1;
  const Sheet& input = work.input.sheets[work.edited];
  // A column edit renames, removes and renumbers the columns of the sheet's tables from its own
  // place alone: those go one call each.
  if (!rows && input.tables && !input.tables->empty()) return 1;
  if (input.tables)
    for (const SpreadsheetTable& table : *input.tables)
      for (const TableColumn& column : table.columns)
        if (column.formula) return 1;
  const std::string sk = decimal(work.edited);
  const auto sent = [&](const std::string& key) { return work.sentKeys.count(key) != 0; };

  Sheet shadow = input;
  shadow.cells = CellStore{};
  // Only the shadow's records are read: line sizes, styles and outline levels stay behind.
  shadow.heights = std::nullopt;
  shadow.rowStyles = std::nullopt;
  shadow.rowOutlines = std::nullopt;
  if (shadow.validations) shadow.validations = taggedRecords(*shadow.validations);
  if (shadow.hyperlinks) shadow.hyperlinks = taggedRecords(*shadow.hyperlinks);
  if (shadow.conditionalFormats) {
    std::vector<ConditionalStyleRule>& rules = shadow.conditionalFormats.edit();
    for (std::size_t r = 0; r < rules.size(); ++r) rules[r].id = stepTag(r);
  }
  if (shadow.tables) {
    std::vector<SpreadsheetTable>& tables = shadow.tables.edit();
    for (std::size_t t = 0; t < tables.size(); ++t) tables[t].id = stepTag(t);
  }
  shadow = applyStructureEdit(shadow, editOfChange(changes.front()));

  for (std::size_t j = 1; j < changes.size(); ++j) {
    const StructureChange& change = changes[j];
    ReferenceStep step;
    step.action = change.action;
    step.at = change.at + 1;
    step.count = change.count;
    const auto place = [&](const std::string& key, const Address& from, const Address& to) {
      if (sent(key)) step.positions.push_back(StepPosition{key, from.row + 1, from.col + 1, to.row + 1, to.col + 1});
    };
    const auto drop = [&](const std::string& key) {
      if (sent(key)) step.dropped.push_back(key);
    };
    bool cut = false;
    // Places a rule's probes at its anchor for this edit; false when it has to be re-anchored.
    const auto anchorRule = [&](const std::vector<MergeRange>& ranges, const std::vector<std::string>& keys) {
      const std::optional<ReferenceAnchor> anchor = anchorAfterStructureEdit(ranges, work.edited, work.edited, change);
      if (!anchor) {
        for (const std::string& key : keys) drop(key);
        return;
      }
      if (anchor->oldRow != ranges.front().start.row || anchor->oldColumn != ranges.front().start.col) cut = true;
      for (const std::string& key : keys)
        place(key, Address{anchor->oldRow, anchor->oldColumn}, Address{anchor->newRow, anchor->newColumn});
    };

    if (input.validations) {
      std::vector<bool> present(input.validations->size(), false);
      if (shadow.validations)
        for (const ValidationRule& rule : *shadow.validations) {
          const std::optional<std::size_t> r = stepTagIndex(recordText(rule.json(), "id"));
          if (!r || *r >= present.size()) continue;
          present[*r] = true;
          anchorRule(jsonRanges(rule.json()), {positionKey({"v", sk, decimal(*r), "1"}),
                                               positionKey({"v", sk, decimal(*r), "2"})});
        }
      for (std::size_t r = 0; r < present.size(); ++r)
        if (!present[r]) {
          drop(positionKey({"v", sk, decimal(r), "1"}));
          drop(positionKey({"v", sk, decimal(r), "2"}));
        }
    }
    if (input.conditionalFormats) {
      const auto ruleKeys = [&](std::size_t r) {
        std::vector<std::string> keys;
        const ConditionalStyleRule& rule = (*input.conditionalFormats)[r];
        if (rule.formulas)
          for (std::size_t i = 0; i < rule.formulas->size(); ++i)
            keys.push_back(positionKey({"c", sk, decimal(r), decimal(i)}));
        if (rule.thresholds)
          for (std::size_t i = 0; i < rule.thresholds->size(); ++i)
            keys.push_back(positionKey({"ct", sk, decimal(r), decimal(i)}));
        return keys;
      };
      std::vector<bool> present(input.conditionalFormats->size(), false);
      if (shadow.conditionalFormats)
        for (const ConditionalStyleRule& rule : *shadow.conditionalFormats) {
          const std::optional<std::size_t> r = stepTagIndex(rule.id);
          if (!r || *r >= present.size()) continue;
          present[*r] = true;
          anchorRule(rule.ranges, ruleKeys(*r));
        }
      for (std::size_t r = 0; r < present.size(); ++r)
        if (!present[r])
          for (const std::string& key : ruleKeys(r)) drop(key);
    }
    if (input.tables) {
      std::vector<bool> present(input.tables->size(), false);
      if (shadow.tables)
        for (const SpreadsheetTable& table : *shadow.tables) {
          const std::optional<std::size_t> t = stepTagIndex(table.id);
          if (!t || *t >= present.size()) continue;
          present[*t] = true;
          for (std::size_t k = 0; k < table.columns.size(); ++k) {
            const Address totals{table.range.end.row, table.range.start.col + static_cast<std::int64_t>(k)};
            place(positionKey({"t", sk, decimal(*t), decimal(k), "t"}), totals, moveAlongAxis(totals, change, true));
          }
        }
      for (std::size_t t = 0; t < present.size(); ++t)
        if (!present[t])
          for (std::size_t k = 0; k < (*input.tables)[t].columns.size(); ++k)
            drop(positionKey({"t", sk, decimal(t), decimal(k), "t"}));
    }
    if (input.hyperlinks) {
      std::vector<bool> present(input.hyperlinks->size(), false);
      if (shadow.hyperlinks)
        for (const CellHyperlink& link : *shadow.hyperlinks)
          if (const std::optional<std::size_t> i = stepTagIndex(recordText(link.json(), "id")); i && *i < present.size())
            present[*i] = true;
      for (std::size_t i = 0; i < present.size(); ++i)
        if (!present[i]) drop(positionKey({"h", sk, decimal(i)}));
    }
    if (cut) return j;
    work.operation.then.push_back(std::move(step));
    shadow = applyStructureEdit(shadow, editOfChange(change));
  }
  return changes.size();
}

// The engine's answer must carry what the action needs: the sheet list of the right length,
// the cells, the names and every probe that was sent, each exactly once and no other.
Outcome<void> checkReplyComplete(const ReferenceResult& result, const TransformWork& work) {
  const FileError incomplete(kNoReferenceTransformResult);
  if (!result.sheets || !result.cells || !result.probes || !result.names) return incomplete;
  std::size_t expected = work.input.sheets.size();
  if (work.change.action == "delete_sheet") --expected;
  if (work.change.action == "duplicate_sheet") ++expected;
  if (result.sheets->size() != expected) return incomplete;
  std::set<std::string> answered;
  for (const ReferenceResult::Probe& probe : *result.probes) {
    if (!work.sentKeys.count(probe.key) || !answered.insert(probe.key).second) return incomplete;
  }
  if (answered.size() != work.sentKeys.size()) return incomplete;
  return {};
}

std::string probeResultText(const TransformWork& work, const std::string& key, const std::string& fallback) {
  const auto found = work.results.find(key);
  if (found == work.results.end() || found->second.empty()) return fallback;
  return found->second.substr(1);
}

const Sheet* sheetWithID(const std::vector<Sheet>& sheets, const std::string& id) {
  for (const Sheet& sheet : sheets)
    if (sheet.id == id) return &sheet;
  return nullptr;
}

Sheet* sheetWithID(std::vector<Sheet>& sheets, const std::string& id) {
  for (Sheet& sheet : sheets)
    if (sheet.id == id) return &sheet;
  return nullptr;
}

// Removed tables and deleted table columns: their tokens restore as "#REF!".
void markRemovedTableTokens(TransformWork& work, const Workbook& next) {
  const Sheet& inputSheet = work.input.sheets[work.edited];
  if (!inputSheet.tables) return;
  const StructureChange& change = work.change;
  std::set<std::string> removed;
  if (change.action == "delete_sheet") {
    for (const SpreadsheetTable& table : *inputSheet.tables) removed.insert(lowerTransformText(table.name));
  } else if (work.rowColumn()) {
    const Sheet* after = sheetWithID(next.sheets, inputSheet.id);
    for (const SpreadsheetTable& table : *inputSheet.tables) {
      const bool kept = after && after->tables &&
                        std::any_of(after->tables->begin(), after->tables->end(),
                                    [&](const SpreadsheetTable& t) { return t.id == table.id; });
      if (!kept) removed.insert(lowerTransformText(table.name));
    }
  }
  const bool columnDeletion = work.rowColumn() && !*change.rows && change.deleting;
  for (auto& [placeholder, text] : work.tokens.tokensByPlaceholder) {
    const std::string lower = lowerTransformText(text);
    const std::string tableName = beforeBracket(lower);
    if (removed.count(tableName)) {
      text = "#REF!";
      continue;
    }
    if (!columnDeletion) continue;
    for (const SpreadsheetTable& table : *inputSheet.tables) {
      if (lowerTransformText(table.name) != tableName) continue;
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

std::unordered_map<std::string, std::string> tokenTexts(const TableTokenMap& tokens) {
  return std::unordered_map<std::string, std::string>(tokens.tokensByPlaceholder.begin(),
                                                      tokens.tokensByPlaceholder.end());
}

void applyNameResults(TransformWork& work, Workbook& next) {
  if (!work.input.names || !next.names) return;
  std::vector<DefinedName>& names = next.names.edit();
  for (std::size_t n = 0; n < work.input.names->size(); ++n) {
    const DefinedName& inputName = (*work.input.names)[n];
    auto found = std::find_if(names.begin(), names.end(), [&](const DefinedName& d) { return d.id == inputName.id; });
    if (found == names.end()) continue;
    std::vector<std::string> parts =
        printReferenceParts(inputName).value_or(std::vector<std::string>{inputName.formula});
    for (std::size_t k = 0; k < parts.size(); ++k)
      parts[k] = probeResultText(work, positionKey({"n", decimal(n), decimal(k)}), parts[k]);
    const std::optional<std::string> text = printTitlesText(parts, inputName);
    if (!text) names.erase(found);
    else found->formula = *text;
  }
}

// Where each record of a typed list stands by its id (the first of an id met again).
template <typename Record>
std::unordered_map<std::string, std::size_t> firstPositionsByID(const std::vector<Record>& records) {
  std::unordered_map<std::string, std::size_t> positions;
  for (std::size_t i = 0; i < records.size(); ++i) positions.emplace(records[i].id, i);
  return positions;
}

void applyFeatureResults(TransformWork& work, const Sheet& input, std::size_t s, Sheet& target) {
  const std::string sk = decimal(s);
  if (input.sparklines && target.sparklines) {
    RecordListEdits groups(*target.sparklines);
    const auto keys = work.sparkKeys[s];
    std::map<std::string, std::size_t> occurrences;
    for (std::size_t g = 0; g < input.sparklines->size(); ++g) {
      const json& inputGroup = (*input.sparklines)[g].json();
      const std::string id = recordText(inputGroup, "id").value_or("");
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
      if (recordMember(link, "target") || !location) continue;
      if (json* found = links.record(recordText(link, "id").value_or("")))
        (*found)["location"] = probeResultText(work, positionKey({"h", sk, decimal(i)}), *location);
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
    const std::unordered_map<std::string, std::size_t> ruleAt = firstPositionsByID(rules);
    for (std::size_t r = 0; r < input.conditionalFormats->size(); ++r) {
      const ConditionalStyleRule& rule = (*input.conditionalFormats)[r];
      const auto found = ruleAt.find(rule.id);
      if (found == ruleAt.end()) continue;
      if (rule.formulas) {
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
        if (threshold.kind != "formula" || !threshold.value) continue;
        (*found.thresholds)[i].value =
            probeResultText(work, positionKey({"ct", sk, decimal(r), decimal(i)}), *threshold.value);
      }
    }
  }
  if (input.tables && target.tables) {
    std::vector<SpreadsheetTable>& tables = target.tables.edit();
    const StructureChange& change = work.change;
    const bool columnEdit = work.rowColumn() && !*change.rows && s == work.edited;
    const std::unordered_map<std::string, std::size_t> tableAt = firstPositionsByID(tables);
    for (std::size_t t = 0; t < input.tables->size(); ++t) {
      const SpreadsheetTable& table = (*input.tables)[t];
      const auto at = tableAt.find(table.id);
      if (at == tableAt.end()) continue;
      const auto found = tables.begin() + static_cast<std::ptrdiff_t>(at->second);
      for (std::size_t k = 0; k < table.columns.size(); ++k) {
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
          position = c - found->range.start.col;
        }
        if (position < 0 || position >= static_cast<std::int64_t>(found->columns.size())) continue;
        TableColumn& column = found->columns[static_cast<std::size_t>(position)];
        const TableColumn& inputColumn = table.columns[k];
        const std::string base = positionKey({"t", decimal(s), decimal(t), decimal(k)});
        if (inputColumn.formula) {
          const std::string text = probeResultText(work, base + ":f", *inputColumn.formula);
          const std::int64_t firstData = found->range.start.row + found->headerRows;
          const std::int64_t newColumn = found->range.start.col + position;
          const auto anchor = work.anchors.find(base + ":f");
          const Address from = anchor != work.anchors.end() ? anchor->second : Address{firstData, newColumn};
          const std::string moved = offsetFormulaReferences("=" + text, static_cast<int>(firstData - from.row),
                                                            static_cast<int>(newColumn - from.col));
          column.formula = moved.substr(1);
        }
        if (inputColumn.totalFormula)
          column.totalFormula = probeResultText(work, base + ":t", *inputColumn.totalFormula);
      }
    }
  }
}

std::size_t rewrittenReferenceErrors(std::string_view formula) {
  std::size_t count = 0;
  for (std::size_t at = formula.find("#REF!"); at != std::string_view::npos; at = formula.find("#REF!", at + 5)) ++count;
  return count;
}

// A formula rewritten to keep pointing at the same cells still has the result it had: the
// result its file cached stands until the calculation gives it again. That matters where the
// calculation keeps the file's result instead of calculating it (a loop of a workbook that
// iterates, a formula reading another workbook), which would otherwise have nothing to show or
// save. A rewrite that put "#REF!" in the formula lost a cell it read, so its result goes.
void takeRewrittenFormula(Cell& cell, const std::string& input) {
  if (rewrittenReferenceErrors(input) > rewrittenReferenceErrors(cell.input)) {
    cell.cachedValue.reset();
    cell.setCachedType(std::nullopt);
  }
  cell.input = input;
}

Outcome<void> applyCellResults(const ReferenceResult& result, const TransformWork& work, Workbook& next) {
  const std::unordered_map<std::string, std::string> texts = tokenTexts(work.tokens);
  for (const ReferenceResult::Formula& formula : *result.cells) {
    if (formula.sheet < 0 || formula.sheet >= static_cast<std::int64_t>(next.sheets.size()) || formula.row < 1 ||
        formula.row > kMaxRows || formula.column < 1 || formula.column > kMaxColumns)
      return FileError(kInvalidTransformedCell);
    Sheet& sheet = next.sheets[static_cast<std::size_t>(formula.sheet)];
    // Most texts hold no placeholder and are taken as they came (into the cell's own buffer).
    const bool placeholders =
        !work.tokens.prefix.empty() && formula.input.find(work.tokens.prefix) != std::string::npos;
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
    cell.input = input;
    cell.cachedValue.reset();
    cell.setCachedType(std::nullopt);
    sheet.setCell(formula.row - 1, formula.column - 1, std::move(cell));
  }
  return {};
}

std::string newCopyTableName(const std::string& name, std::set<std::string>& taken) {
  for (std::size_t n = 2;; ++n) {
    const std::string candidate = name + "_" + std::to_string(n);
    if (taken.insert(lowerTransformText(candidate)).second) return candidate;
  }
}

template <typename List>
List recordsWithNewIDs(const List& list, bool copyOrigin) {
  std::vector<json> values = recordJSONs(list);
  for (json& value : values) {
    if (!value.is_object()) continue;
    value["id"] = newTransformID();
    if (copyOrigin) {
      json origin = value.contains("origin") ? value["origin"] : json();
      if (origin.is_null() && value.contains("copyOrigin")) origin = value["copyOrigin"];
      value.erase("origin");
      if (origin.is_null()) value.erase("copyOrigin");
      else value["copyOrigin"] = origin;
    }
  }
  return recordsFromJSON<List>(std::move(values));
}

Sheet buildSheetCopy(const Workbook& book, const Sheet& input, const std::string& name, const std::string& copyID) {
  Sheet copy = input;
  copy.id = copyID.empty() ? newTransformID() : copyID;
  copy.name = name;
  if (input.conditionalFormats) {
    std::vector<ConditionalStyleRule>& rules = copy.conditionalFormats.edit();
    for (ConditionalStyleRule& rule : rules) rule.id = newTransformID();
  }
  if (input.tables) {
    std::set<std::string> taken;
    for (const SpreadsheetTable& table : allSheetTables(book.sheets)) taken.insert(lowerTransformText(table.name));
    std::vector<SpreadsheetTable>& tables = copy.tables.edit();
    for (SpreadsheetTable& table : tables) {
      table.id = newTransformID();
      table.name = newCopyTableName(table.name, taken);
      const std::optional<std::string> sourcePath = table.sourcePath;
      table.sourceCopyPath = sourcePath ? sourcePath : table.sourceCopyPath;
      table.sourcePath.reset();
      table.sourceRelation.reset();
    }
  }
  if (!input.sourceSheetID) {
    const bool imported = book.source && sheetWithID(book.source->sheets, input.id) != nullptr;
    if (imported) copy.sourceSheetID = input.id;
  }
  if (input.charts) copy.charts = recordsWithNewIDs(*input.charts, true);
  if (input.images) copy.images = recordsWithNewIDs(*input.images, true);
  if (input.notes) {
    std::vector<CellNote>& notes = copy.notes.edit();
    for (CellNote& note : notes) note.id = newTransformID();
  }
  if (input.hyperlinks) copy.hyperlinks = recordsWithNewIDs(*input.hyperlinks, false);
  if (input.sparklines) {
    // A readable group is copied with fresh identities, the revision uid of its kept element
    // included, so the copy never repeats the original's uid in the file.
    std::vector<json> groups = recordJSONs(*input.sparklines);
    for (json& group : groups) {
      if (Outcome<sparklines::SparklineGroup> read = sparklines::sparklineGroupFromJSON(group)) {
        group = sparklines::sparklineGroupJSON(sparklines::duplicateSparklineGroup(*read));
        continue;
      }
      if (!group.is_object()) continue;
      group["id"] = newTransformID();
      if (group.contains("lines") && group["lines"].is_array())
        for (json& line : group["lines"])
          if (line.is_object()) line["id"] = newTransformID();
    }
    copy.sparklines = recordsFromJSON<std::vector<SparklineGroup>>(std::move(groups));
  }
  return copy;
}

std::string renameInJSONText(json& object, const char* key, const std::string& oldName, const std::string& newName) {
  if (const std::optional<std::string> text = recordText(object, key))
    object[key] = renameSheetInFormula(*text, oldName, newName);
  return {};
}

// The copy's own adjustments once the engine's answers are in (table names, its own name in
// its feature texts, the names scoped to it).
void adjustSheetCopy(const TransformWork& work, const ReferenceResult& result, Workbook& next) {
  const Sheet& input = work.input.sheets[work.edited];
  Sheet& copy = next.sheets[work.edited + 1];
  const std::unordered_map<std::string, std::string> texts = tokenTexts(work.tokens);

  if (input.tables && copy.tables) {
    for (std::size_t i = 0; i < input.tables->size() && i < copy.tables->size(); ++i) {
      const std::string oldName = (*input.tables)[i].name;
      const std::string newName = (*copy.tables)[i].name;
      std::vector<std::pair<Address, std::string>> renamed;
      for (const auto& entry : copy.cells) {
        const std::string& cellInput = entry.second.input;
        // Only formulas name tables: a text that merely holds the word stays as typed.
        if (cellInput.empty() || cellInput.front() != '=') continue;
        std::string next_input = replaceNameInFormula(cellInput, oldName, newName);
        if (next_input != cellInput) renamed.emplace_back(entry.first, std::move(next_input));
      }
      for (auto& [address, text] : renamed)
        if (Cell* cell = copy.cells.findMutable(address)) cell->input = std::move(text);
      SpreadsheetTable& table = copy.tables.edit()[i];
      for (TableColumn& column : table.columns) {
        if (column.formula) column.formula = replaceNameInFormula(*column.formula, oldName, newName);
        if (column.totalFormula) column.totalFormula = replaceNameInFormula(*column.totalFormula, oldName, newName);
      }
    }
  }

  const std::string& oldName = input.name;
  const std::string& newName = copy.name;
  if (copy.sparklines) {
    std::vector<json> groups = recordJSONs(*copy.sparklines);
    for (json& group : groups) {
      renameInJSONText(group, "dates", oldName, newName);
      if (group.contains("lines") && group["lines"].is_array())
        for (json& line : group["lines"]) renameInJSONText(line, "formula", oldName, newName);
    }
    copy.sparklines = recordsFromJSON<std::vector<SparklineGroup>>(std::move(groups));
  }
  if (copy.hyperlinks) {
    std::vector<json> links = recordJSONs(*copy.hyperlinks);
    for (json& link : links)
      if (!recordMember(link, "target")) renameInJSONText(link, "location", oldName, newName);
    copy.hyperlinks = recordsFromJSON<std::vector<CellHyperlink>>(std::move(links));
  }
  if (copy.charts) {
    std::vector<json> charts = recordJSONs(*copy.charts);
    for (json& chart : charts) {
      renameInJSONText(chart, "titleReference", oldName, newName);
      if (chart.contains("series") && chart["series"].is_array())
        for (json& series : chart["series"])
          for (const char* key : {"categories", "values", "titleReference"})
            renameInJSONText(series, key, oldName, newName);
    }
    copy.charts = recordsFromJSON<std::vector<WorkbookChart>>(std::move(charts));
  }
  if (copy.validations) {
    std::vector<json> rules = recordJSONs(*copy.validations);
    for (json& rule : rules) {
      renameInJSONText(rule, "first", oldName, newName);
      renameInJSONText(rule, "second", oldName, newName);
    }
    copy.validations = recordsFromJSON<std::vector<ValidationRule>>(std::move(rules));
  }
  if (copy.conditionalFormats) {
    for (ConditionalStyleRule& rule : copy.conditionalFormats.edit()) {
      if (rule.formulas) rule.formulas = renameSheetInFormulas(*rule.formulas, oldName, newName);
      if (rule.thresholds)
        for (ConditionalThreshold& threshold : *rule.thresholds)
          if (threshold.kind == "formula" && threshold.value)
            threshold.value = renameSheetInFormula(*threshold.value, oldName, newName);
    }
  }
  if (copy.tables) {
    for (SpreadsheetTable& table : copy.tables.edit())
      for (TableColumn& column : table.columns) {
        if (column.formula) column.formula = renameSheetInFormula(*column.formula, oldName, newName);
        if (column.totalFormula) column.totalFormula = renameSheetInFormula(*column.totalFormula, oldName, newName);
      }
  }

  if (work.input.names) {
    for (const DefinedName& name : *work.input.names) {
      if (name.sheetID != input.id) continue;
      const std::optional<std::vector<std::string>> parts = printReferenceParts(name);
      if (!parts || parts->size() < 2) continue;
      DefinedName added;
      added.id = newTransformID();
      added.name = name.name;
      added.formula = renameSheetInFormula(name.formula, oldName, newName);
      added.sheetID = copy.id;
      added.hidden = name.hidden;
      added.comment = name.comment;
      added.sourceNameID = name.sourceNameID ? name.sourceNameID : std::optional<std::string>(name.id);
      next.names.editOrCreate().push_back(std::move(added));
    }
  }
  for (const ReferenceResult::Name& engineName : *result.names) {
    if (!engineName.scope || *engineName.scope != static_cast<std::int64_t>(work.edited + 1)) continue;
    DefinedName added;
    added.id = newTransformID();
    added.name = engineName.name;
    added.formula = restorePlaceholderTokens(engineName.formula, texts, work.tokens.prefix);
    added.sheetID = copy.id;
    added.hidden = engineName.hidden;
    if (!engineName.comment.empty()) added.comment = engineName.comment;
    if (work.input.names) {
      const std::string folded = unicode::foldCase(engineName.name);
      for (const DefinedName& name : *work.input.names) {
        if (unicode::foldCase(name.name) != folded) continue;
        if (name.sheetID && *name.sheetID != input.id) continue;
        added.sourceNameID = name.sourceNameID ? name.sourceNameID : std::optional<std::string>(name.id);
        break;
      }
    }
    next.names.editOrCreate().push_back(std::move(added));
  }
}

int subtotalFunction(const std::optional<std::string>& total) {
  if (!total) return 0;
  if (*total == "sum") return 109;
  if (*total == "average") return 101;
  if (*total == "count") return 103;
  if (*total == "min") return 105;
  if (*total == "max") return 104;
  return 0;
}

void setCellInputKeepingLook(Sheet& sheet, std::int64_t row, std::int64_t column, std::string input) {
  Cell cell = sheet.cellAt(row, column);
  cell.input = std::move(input);
  sheet.setCell(row, column, std::move(cell));
}

// Calculated columns in inserted rows, totals-row SUBTOTAL formulas and the headers of
// inserted columns of the edited sheet's tables.
void upkeepTables(Sheet& sheet, const StructureChange& change) {
  if (!sheet.tables) return;
  const std::vector<SpreadsheetTable> tables = *sheet.tables;
  const bool insertRows = *change.rows && !change.deleting;
  for (const SpreadsheetTable& table : tables) {
    const std::int64_t firstData = table.range.start.row + table.headerRows;
    const std::int64_t lastData = table.range.end.row - (table.totals ? 1 : 0);
    for (std::size_t k = 0; k < table.columns.size(); ++k) {
      const TableColumn& column = table.columns[k];
      const std::int64_t col = table.range.start.col + static_cast<std::int64_t>(k);
      if (insertRows && column.formula && change.count > 0) {
        for (std::int64_t r = change.at; r < change.at + change.count; ++r) {
          if (r < firstData || r > lastData) continue;
          if (!sheet.cellAt(r, col).input.empty()) continue;
          setCellInputKeepingLook(sheet, r, col,
                                  offsetFormulaReferences("=" + *column.formula, static_cast<int>(r - firstData), 0));
        }
      }
      const int function = subtotalFunction(column.total);
      if (table.totals && function != 0) {
        const std::string letters = columnLetters(col);
        setCellInputKeepingLook(sheet, table.range.end.row, col,
                                "=SUBTOTAL(" + std::to_string(function) + "," + letters + std::to_string(firstData + 1) +
                                    ":" + letters + std::to_string(lastData + 1) + ")");
      }
    }
  }
  if (*change.rows || change.deleting) return;
  for (const SpreadsheetTable& table : tables) {
    // Only a table with one header row has a header cell to name a new column in; the first
    // row of a headerless table holds data.
    if (table.headerRows != 1) continue;
    for (std::size_t k = 0; k < table.columns.size(); ++k) {
      const TableColumn& column = table.columns[k];
      if (column.sourceID) continue;
      const std::int64_t col = table.range.start.col + static_cast<std::int64_t>(k);
      if (!sheet.cellAt(table.range.start.row, col).input.empty()) continue;
      setCellInputKeepingLook(sheet, table.range.start.row, col, "'" + column.name);
    }
  }
}

bool drawingsValid(const Workbook& book) {
  for (const Sheet& sheet : book.sheets) {
    for (const auto* list : {sheet.charts.get(), sheet.images.get()}) {
      if (!list) continue;
      for (const PreservedRecord& record : *list) {
        const json* anchor = recordMember(record.json(), "anchor");
        if (!anchor) continue;
        Outcome<DrawingAnchor> decoded = fromJSONValue<DrawingAnchor>(*anchor);
        if (!decoded || !isValidAnchor(*decoded)) return false;
      }
    }
  }
  return true;
}

}  // namespace

StructureChange StructureChange::rowColumn(bool rows, std::int64_t at, std::int64_t count, bool deleting) {
  StructureChange change;
  change.action = std::string(deleting ? "delete_" : "insert_") + (rows ? "rows" : "columns");
  change.rows = rows;
  change.at = at;
  change.count = count;
  change.deleting = deleting;
  return change;
}

StructureChange StructureChange::sheetAction(std::string action, std::string name) {
  StructureChange change;
  change.action = std::move(action);
  change.name = std::move(name);
  return change;
}

std::optional<ReferenceAnchor> anchorAfterStructureEdit(const std::vector<MergeRange>& ranges,
                                                        std::size_t sheetPosition, std::size_t editedPosition,
                                                        const StructureChange& change) {
  if (ranges.empty()) return std::nullopt;
  if (sheetPosition != editedPosition || !change.rows) {
    const Address start = ranges.front().start;
    return ReferenceAnchor{start.row, start.col, start.row, start.col};
  }
  const StructureEdit edit{*change.rows, change.at, change.count, change.deleting};
  for (const MergeRange& range : ranges) {
    const std::optional<MergeRange> moved = shiftedRange(range, edit);
    if (!moved) continue;
    ReferenceAnchor anchor{moved->start.row, moved->start.col, moved->start.row, moved->start.col};
    std::int64_t& old = edit.rows ? anchor.oldRow : anchor.oldColumn;
    if (edit.deleting) {
      if (old >= edit.at) old += edit.count;
    } else if (old >= edit.at + edit.count) {
      old -= edit.count;
    }
    return anchor;
  }
  return std::nullopt;
}

std::string replaceNameInFormula(std::string_view formula, std::string_view oldName, std::string_view newName) {
  if (oldName.empty()) return std::string(formula);
  const std::u32string text = unicode::codePoints(formula);
  const std::u32string target = unicode::codePoints(unicode::foldCase(oldName));
  const auto wordPart = [](char32_t c) {
    return unicode::isLetter(c) || unicode::isNumber(c) || c == U'_' || c == U'.' || c == U'\\';
  };
  std::string out;
  std::size_t i = 0;
  const std::size_t n = text.size();
  const std::size_t length = unicode::codePoints(oldName).size();
  while (i < n) {
    const char32_t c = text[i];
    if (c == U'"' || c == U'\'') {
      const std::size_t j = quotedRunEnd(text, i);
      for (std::size_t k = i; k < j; ++k) unicode::appendUtf8(out, text[k]);
      i = j;
      continue;
    }
    if ((i == 0 || !wordPart(text[i - 1])) && i + length <= n && (i + length == n || !wordPart(text[i + length]))) {
      std::string piece;
      for (std::size_t k = i; k < i + length; ++k) unicode::appendUtf8(piece, text[k]);
      if (unicode::codePoints(unicode::foldCase(piece)) == target) {
        out += newName;
        i += length;
        continue;
      }
    }
    unicode::appendUtf8(out, c);
    ++i;
  }
  return out;
}

namespace {

}  // namespace

bool keptModelStandsForTransform(const Workbook& workbook) {
  if (workbook.names && !workbook.names->empty()) return false;
  for (const Sheet& sheet : workbook.sheets) {
    if (sheet.readOnlyReason || (sheet.tables && !sheet.tables->empty())) return false;
    for (const auto& [address, cell] : sheet.cells) {
      const std::string& input = cell.input;
      if (!input.empty() && input.front() == '=' && input.find('[') != std::string::npos) return false;
    }
  }
  return true;
}

namespace {

// The reply of the kept model to the operation, when it gave a whole answer; none when the
// workbook must be sent.
std::optional<std::string> keptModelTransform(const KeptModelRequest& kept, const ReferenceOperation& operation,
                                              const TransformEngine& engine) {
  Outcome<std::string> reply =
      requestStructuralTransform(keptModelUseRequest(kept), encodeReferenceOperation(operation), engine);
  if (!reply || keptModelFallback(*reply)) return std::nullopt;
  return std::move(*reply);
}

// The workbook sent with the operation: the transform builds its own model of it.
Outcome<std::string> sendWorkbookForTransform(const Workbook& workbook, TransformWork& work,
                                              const TransformEngine& engine) {
  Workbook working = workbook;
  for (Sheet& sheet : working.sheets) {
    const std::vector<TableArea> areas = sheetTableAreas(sheet);
    // A formula read from a package goes to the calculation with "@" where its program took
    // one value; the rewrite must give back the text as stored, so the engine sees it plain.
    struct ProtectedInput {
      Address address;
      std::string text;
      bool legacy = false;
    };
    std::vector<ProtectedInput> protectedInputs;
    for (const auto& entry : sheet.cells) {
      const std::string& input = entry.second.input;
      if (input.empty() || input.front() != '=') continue;
      const bool legacy = isLegacyFormula(entry.second);
      if (!legacy && work.tokens.tableNames.empty() && input.find('[') == std::string::npos) continue;
      std::string text = tokenisedCellFormula(input, entry.first, areas, work.tokens);
      if (text != input || legacy) protectedInputs.push_back(ProtectedInput{entry.first, std::move(text), legacy});
    }
    for (ProtectedInput& item : protectedInputs) {
      if (Cell* cell = sheet.cells.findMutable(item.address)) {
        cell->input = std::move(item.text);
        if (item.legacy) cell->setFormulaKind(std::nullopt);
      }
    }
  }
  if (working.names)
    for (DefinedName& name : working.names.edit()) name.formula = formulaIdentifierTokens(name.formula, work.tokens);
  for (Sheet& sheet : working.sheets) sheet.tables.reset();
  keepSheetIndexesForTransform(working);
  Outcome<RequestBytes> request = encodeCalculationRequest(working);
  if (!request) return request.error();
  return requestStructuralTransform(*request, encodeReferenceOperation(work.operation), engine);
}

// One engine call: the first change and as many of the later ones as it can carry (see
// planLaterSteps). Gives the workbook and the number of changes applied.
Outcome<std::pair<Workbook, std::size_t>> transformInOneCall(const Workbook& workbook, const std::string& sheetID,
                                                             const std::vector<StructureChange>& changes,
                                                             const TransformEngine& engine,
                                                             const std::optional<KeptModelRequest>& kept) {
  const StructureChange& change = changes.front();
  TransformWork work{workbook, change, 0, {}, {}, {}, {}, {}, {}};
  const auto located = std::find_if(workbook.sheets.begin(), workbook.sheets.end(),
                                    [&](const Sheet& s) { return s.id == sheetID; });
  if (located == workbook.sheets.end()) return FileError("This workbook contains a sheet type whose references cannot be changed safely.");
  work.edited = static_cast<std::size_t>(located - workbook.sheets.begin());

  // Table names and structured references travel as tokens the engine never rewrites.
  work.tokens = tableTokenMapFor(workbook.sheets);

  work.operation.action = change.action;
  work.operation.sheet = static_cast<std::int64_t>(work.edited);
  work.operation.at = change.rows ? change.at + 1 : 0;
  work.operation.count = change.rows ? change.count : 0;
  work.operation.name = change.name;
  collectProbes(work);
  const std::size_t carried = planLaterSteps(work, changes);

  for (const ReferenceProbe& probe : work.operation.probes)
    if (Outcome<void> guard = guardStructureFormula(probe.formula); !guard) return guard.error();

  // The reply of the kept model, when it can stand for the workbook; else the workbook goes.
  std::optional<ReferenceResult> keptResult;
  if (kept && change.rows && work.tokens.tableNames.empty() && keptModelStandsForTransform(workbook)) {
    if (std::optional<std::string> reply = keptModelTransform(*kept, work.operation, engine)) {
      Outcome<ReferenceResult> read = decodeReferenceResult(*reply);
      if (read && !read->error && checkReplyComplete(*read, work)) keptResult = std::move(*read);
    }
  }
  if (!keptResult) {
    Outcome<std::string> reply = sendWorkbookForTransform(workbook, work, engine);
    if (!reply) return reply.error();
    Outcome<ReferenceResult> read = decodeReferenceResult(*reply);
    if (!read) return read.error();
    keptResult = std::move(*read);
  }
  const ReferenceResult& result = *keptResult;
  if (result.error) return FileError(*result.error);
  if (Outcome<void> complete = checkReplyComplete(result, work); !complete) return complete.error();

  Workbook next = workbook;
  if (change.rows) {
    std::vector<StructureEdit> edits;
    for (std::size_t k = 0; k < carried; ++k) edits.push_back(editOfChange(changes[k]));
    next.sheets[work.edited] = applyStructureEdits(workbook.sheets[work.edited], edits);
    auto& recorded = next.sheets[work.edited].structureEdits.editOrCreate();
    recorded.insert(recorded.end(), edits.begin(), edits.end());
  } else if (change.action == "rename_sheet") {
    next.sheets[work.edited].name = change.name;
  } else if (change.action == "delete_sheet") {
    next.sheets.erase(next.sheets.begin() + static_cast<std::ptrdiff_t>(work.edited));
    if (workbook.names && next.names) {
      std::erase_if(next.names.edit(), [&](const DefinedName& name) { return name.sheetID == sheetID; });
    }
  } else if (change.action == "duplicate_sheet") {
    const std::string& copyName = (*result.sheets)[work.edited + 1];
    next.sheets.insert(next.sheets.begin() + static_cast<std::ptrdiff_t>(work.edited + 1),
                       buildSheetCopy(workbook, workbook.sheets[work.edited], copyName, change.copyID));
  }

  markRemovedTableTokens(work, next);
  const std::unordered_map<std::string, std::string> texts = tokenTexts(work.tokens);
  for (const ReferenceResult::Probe& probe : *result.probes)
    work.results[probe.key] = restorePlaceholderTokens(probe.formula, texts, work.tokens.prefix);
  applyNameResults(work, next);
  for (std::size_t s = 0; s < workbook.sheets.size(); ++s) {
    Sheet* target = sheetWithID(next.sheets, workbook.sheets[s].id);
    if (!target) continue;
    applyFeatureResults(work, workbook.sheets[s], s, *target);
  }
  if (Outcome<void> cells = applyCellResults(result, work, next); !cells) return cells.error();

  if (change.action == "duplicate_sheet") adjustSheetCopy(work, result, next);
  if (change.rows) upkeepTables(next.sheets[work.edited], changes[carried - 1]);
  if (!drawingsValid(next)) return FileError(kUnsupportedDrawingDimensions);
  return std::pair<Workbook, std::size_t>(std::move(next), carried);
}

}  // namespace

Outcome<Workbook> applyStructuralTransform(const Workbook& workbook, const std::string& sheetID,
                                           const StructureChange& change, const TransformEngine& engine,
                                           const std::optional<KeptModelRequest>& kept) {
  return applyStructuralTransforms(workbook, sheetID, {change}, engine, kept);
}

Outcome<Workbook> applyStructuralTransforms(const Workbook& workbook, const std::string& sheetID,
                                            const std::vector<StructureChange>& changes,
                                            const TransformEngine& engine, const std::optional<KeptModelRequest>& kept) {
  if (changes.empty()) return workbook;
  Workbook book = workbook;
  std::size_t done = 0;
  while (done < changes.size()) {
    if (done > 0) checkCancellation();
    const std::vector<StructureChange> rest(changes.begin() + static_cast<std::ptrdiff_t>(done), changes.end());
    // The kept model stands for the workbook as given, not for one the first call changed.
    Outcome<std::pair<Workbook, std::size_t>> step =
        transformInOneCall(book, sheetID, rest, engine, done == 0 ? kept : std::nullopt);
    if (!step) return step.error();
    book = std::move(step->first);
    done += step->second;
  }
  checkCancellation();
  return book;
}

}  // namespace tarnell
