// The request of a structural transform: every text that names cells, kept in the model outside
// the cells (names, rules, validations, links, sparklines, charts, tables...), sent as a keyed
// probe for the engine to rewrite, and the later steps of a batch of edits planned.
#include "structure/TransformWork.h"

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
#include "structure/StructureGuards.h"
#include "structure/StructureFormulaLimits.h"
#include "structure/TransformRequests.h"
#include "package-writer/StructureShift.h"

namespace tarnell::structuretransform {

namespace {

// Items that do not read as a range are left out, so the result can be shorter than the stored
// list. A missing or non-array "ranges" gives an empty list, and collectProbes looks at ranges[0]
// only once an anchor has been found.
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
    // A repeated id takes its list position: two groups both named "a" at positions 0 and 1 become
    // "a" and "a#1". A missing id counts as the empty text and follows the same rule.
    if (!seenGroups.insert(groupID).second) groupID += "#" + decimal(g);
    seenGroups.insert(groupID);
    const std::string base = "spark:" + decimal(sheet) + ":" + groupID;
    std::vector<std::string> lineKeys;
    std::set<std::string> seenLines;
    if (const json* lines = recordMember(groups[g].json(), "lines"); lines && lines->is_array()) {
      for (std::size_t l = 0; l < lines->size(); ++l) {
        std::string lineID = recordText((*lines)[l], "id").value_or("");
        // A line with the id "dates" would get the same key as the group's own dates probe, so it
        // takes a suffix even when it is the first of that name: at position 0 it becomes
        // "dates#0".
        if (lineID == "dates" || !seenLines.insert(lineID).second) lineID += "#" + decimal(l);
        seenLines.insert(lineID);
        lineKeys.push_back(base + ":" + lineID);
      }
    }
    // One entry per group and one line key per line, both in list order, because collectProbes
    // looks them up by position. A group without a list of lines still gets its entry, with no
    // line keys.
    keys.emplace_back(base + ":dates", std::move(lineKeys));
  }
  return keys;
}

// Finds where a zero-based cell lands after a row or column edit. With two rows deleted from row
// 3, a cell in row 9 goes to 7; with two inserted there it goes to 11. A cell before the edit, one
// inside the deleted band, one on another sheet, or a change that is not on rows or columns comes
// back as it was.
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

// Marks the edited sheet's records with their position in the input, so that they can be
// followed through the later edits of one call (the structure edit keeps the order of each
// list and only drops records).
std::string stepTag(std::size_t index) { return "\x01step:" + decimal(index); }

// The reverse of stepTag: the prefix is six characters, so the number starts at offset 6. Text
// without the prefix gives none; text with it must go on with digits, since std::stoull throws
// otherwise.
std::optional<std::size_t> stepTagIndex(const std::optional<std::string>& text) {
  if (!text || text->rfind("\x01step:", 0) != 0) return std::nullopt;
  return static_cast<std::size_t>(std::stoull(text->substr(6)));
}

// Works on a JSON copy, so the list passed in keeps its own ids. The tag is the position in that
// list, which is the same number collectProbes puts in the probe keys.
template <typename List>
List taggedRecords(const List& list) {
  std::vector<json> values = recordJSONs(list);
  for (std::size_t i = 0; i < values.size(); ++i)
    if (values[i].is_object()) values[i]["id"] = stepTag(i);
  return recordsFromJSON<List>(std::move(values));
}

}  // namespace

// Joins the parts with colons, as in "v:0:3:1" for the first text of rule 3 on sheet 0.
// planLaterSteps builds the same keys again from positions, so a change to the parts in one place
// must be made in the other too.
std::string positionKey(std::initializer_list<std::string> parts) {
  std::string key;
  for (const std::string& part : parts) {
    if (!key.empty()) key.push_back(':');
    key += part;
  }
  return key;
}

std::string decimal(std::size_t n) { return std::to_string(n); }

// Takes zero-based positions and sends them one-based. A caller that gives no positions sends row
// 1, column 1 as both the old and the new place, so the text is read as if its cell did not move.
void appendReferenceProbe(TransformWork& work, std::string key, std::string text, std::size_t sheet,
                          std::int64_t row = 0, std::int64_t column = 0, std::int64_t newRow = 0,
                          std::int64_t newColumn = 0, bool relativeFixed = false) {
  // An empty text leaves no probe and no entry in sentKeys, so callers may pass the empty default
  // for a missing member, and planLaterSteps passes over its key.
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
  // The key has to be recorded before the next line moves the probe away.
  work.sentKeys.insert(probe.key);
  work.operation.probes.push_back(std::move(probe));
}

// Fills the request for the first edit. It has to run before planLaterSteps, which learns from
// sentKeys which texts are in the request. Sheet and record numbers in the keys are positions in
// the input workbook, before the edit. work.edited must be the index of a sheet in that workbook.
void collectProbes(TransformWork& work) {
  const Workbook& book = work.input;
  const StructureChange& change = work.change;
  const bool deletingSheet = change.action == "delete_sheet";
  const std::string& editedID = book.sheets[work.edited].id;

  if (book.names) {
    for (std::size_t n = 0; n < book.names->size(); ++n) {
      const DefinedName& name = (*book.names)[n];
      // A name that belongs to the deleted sheet needs no rewriting. A name without a sheet id is
      // not equal to any id, so it is still sent.
      if (deletingSheet && name.sheetID == editedID) continue;
      // A name for the whole workbook, or one whose sheet id is not found, is read from the first
      // sheet.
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

  // Sheets other than the edited one are visited as well, because their texts can refer to cells
  // of the edited sheet.
  for (std::size_t s = 0; s < book.sheets.size(); ++s) {
    if (deletingSheet && s == work.edited) continue;
    const Sheet& sheet = book.sheets[s];
    const std::string sk = decimal(s);
    if (sheet.hyperlinks) {
      for (std::size_t i = 0; i < sheet.hyperlinks->size(); ++i) {
        const json& link = (*sheet.hyperlinks)[i].json();
        // A link with a target is passed over, even if it also has a location.
        if (recordMember(link, "target")) continue;
        // A location naming no cell (a whole sheet, a sheet the workbook lacks) is kept as written.
        if (const std::optional<std::string> location = recordText(link, "location");
            location && !hyperlinkLocationKeptAsWritten(*location, book))
          appendReferenceProbe(work, positionKey({"h", sk, decimal(i)}), *location, s);
      }
    }
    if (sheet.validations) {
      for (std::size_t r = 0; r < sheet.validations->size(); ++r) {
        const json& rule = (*sheet.validations)[r].json();
        const std::vector<MergeRange> ranges = jsonRanges(rule);
        // The anchor is the cell the rule's formulas are read from, with its place before and
        // after the edit. Without one, neither text is sent and their keys stay out of sentKeys.
        const std::optional<ReferenceAnchor> anchor = anchorAfterStructureEdit(ranges, s, work.edited, change);
        if (!anchor) continue;
        // The stored texts are relative to the first cell of the first range, while the anchor may
        // be a different cell. If the range starts at row 4 and the anchor is at row 6, dr is 2
        // and the relative rows are shifted by 2 before sending.
        const int dr = static_cast<int>(anchor->oldRow - ranges[0].start.row);
        const int dc = static_cast<int>(anchor->oldColumn - ranges[0].start.col);
        for (const char* which : {"first", "second"}) {
          const std::optional<std::string> text = recordText(rule, which);
          if (!text || text->empty()) continue;
          const std::string formula = offsetFormulaReferences(text->front() == '=' ? *text : "=" + *text, dr, dc);
          // The key ends in "1" for the first text and "2" for the second; planLaterSteps writes
          // out both endings itself.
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
            // Only thresholds holding a formula are sent, but i counts all of them, so the keys
            // keep the thresholds' own positions. planLaterSteps names a key for each threshold
            // and lets sentKeys sort out which were sent.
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
        // The data rows lie between the header rows and the totals row. A table over rows 2 to 10
        // with one header row and a totals row has its data in rows 3 to 9.
        const std::int64_t firstData = table.range.start.row + table.headerRows;
        const std::int64_t lastData = table.range.end.row - (table.totals ? 1 : 0);
        for (std::size_t k = 0; k < table.columns.size(); ++k) {
          const TableColumn& column = table.columns[k];
          const std::int64_t col = table.range.start.col + static_cast<std::int64_t>(k);
          // A table with only header and totals has no data row: over rows 2 and 3, firstData is 3
          // and lastData is 2. Its column formula has no cell to be read from, so it is not sent.
          if (column.formula && firstData <= lastData && firstData >= 0 && lastData < kMaxRows) {
            const MergeRange data{{firstData, col}, {lastData, col}};
            if (const std::optional<ReferenceAnchor> anchor =
                    anchorAfterStructureEdit({data}, s, work.edited, change)) {
              // The references are qualified for the first data cell, where the formula is taken
              // to stand, and only then shifted to the anchor. The other order would qualify them
              // for a cell the text was not yet moved to.
              const std::string qualified = qualifyTableReferences("=" + *column.formula, firstData, col, areas);
              const std::string moved = offsetFormulaReferences(qualified, static_cast<int>(anchor->oldRow - firstData),
                                                                static_cast<int>(anchor->oldColumn - col));
              const std::string key = positionKey({"t", sk, decimal(t), decimal(k), "f"});
              appendReferenceProbe(work, key, moved, s, anchor->oldRow, anchor->oldColumn, anchor->newRow,
                                   anchor->newColumn);
              // Keeps the cell the rewritten formula will be relative to, under the probe's key.
              // It is zero-based here, while the probe holds the same cell one-based.
              work.anchors[key] = Address{anchor->newRow, anchor->newColumn};
            }
          }
          if (column.totalFormula) {
            // A total formula stands in the last row of the table's range, so it is read from that
            // cell and needs no anchor search.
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
          // A missing or non-text member becomes the empty text, which sends no probe; a series
          // may therefore have any of its three keys absent.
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
        // Entries that are not text are passed over without renumbering the rest, so k remains the
        // position in the stored list.
        for (std::size_t k = 0; k < formulas->size(); ++k)
          if ((*formulas)[k].is_string())
            appendReferenceProbe(work, positionKey({"kept", sk, decimal(c), decimal(k)}),
                                 (*formulas)[k].get<std::string>(), s);
      }
    }
    if (sheet.sparklines) {
      const auto keys = sparklineKeys(*sheet.sparklines, s);
      // Kept by input sheet because these keys depend on ids and repeats as well as positions, so
      // they cannot be built again from the indexes alone.
      work.sparkKeys[s] = keys;
      for (std::size_t g = 0; g < sheet.sparklines->size(); ++g) {
        const json& group = (*sheet.sparklines)[g].json();
        if (const std::optional<std::string> dates = recordText(group, "dates"))
          appendReferenceProbe(work, keys[g].first, *dates, s);
        const json* lines = recordMember(group, "lines");
        if (!lines || !lines->is_array()) continue;
        // The index l is in range for the line keys because sparklineKeys walked this same list
        // and made one key for each element.
        for (std::size_t l = 0; l < lines->size(); ++l)
          appendReferenceProbe(work, keys[g].second[l], recordText((*lines)[l], "formula").value_or(""), s);
      }
    }
  }
}

// Reads change.rows without a check, so it may be called only for row and column edits.
// planLaterSteps has tested every change before it gets here.
StructureEdit editOfChange(const StructureChange& change) {
  return StructureEdit{*change.rows, change.at, change.count, change.deleting};
}

// Adds the later edits of `changes` to the call while every probe can follow them in the
// engine alone: a rule or table formula whose anchor would have to move to another of its
// ranges (its first range gone) ends the call before that edit, and so does a table with a
// calculated column (its new rows are filled between edits). Returns the number of edits the
// call carries.
std::size_t planLaterSteps(TransformWork& work, const std::vector<StructureChange>& changes) {
  // A result of 1 means the call carries the first edit alone and no step has been added. That is
  // the answer for a single change, for a change to a whole sheet, and for a mix of row and column
  // edits.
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

  // A copy of the edited sheet that is taken through the edits one by one, so each later edit is
  // planned against the ranges it will meet. The input stays untouched and supplies the original
  // positions for the keys.
  Sheet shadow = input;
  shadow.cells = CellStore{};
  // Only the shadow's records are read: line sizes, styles and outline levels stay behind.
  shadow.heights = std::nullopt;
  shadow.rowStyles = std::nullopt;
  shadow.rowOutlines = std::nullopt;
  // The tags stand in for the ids in the shadow only. After records have been dropped, a record's
  // place in the list no longer tells which input record it was, but its tag does.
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
  // The first edit is the operation itself, and collectProbes has already given its positions. The
  // shadow therefore starts from the sheet after that edit, and the loop starts at the second
  // change.
  shadow = applyStructureEdit(shadow, editOfChange(changes.front()));

  for (std::size_t j = 1; j < changes.size(); ++j) {
    const StructureChange& change = changes[j];
    ReferenceStep step;
    step.action = change.action;
    step.at = change.at + 1;
    step.count = change.count;
    // Adds a probe's place before and after this step, turned from zero-based to one-based. Keys
    // that were not sent are ignored, so the code below can name every key a record might have.
    const auto place = [&](const std::string& key, const Address& from, const Address& to) {
      if (sent(key)) step.positions.push_back(StepPosition{key, from.row + 1, from.col + 1, to.row + 1, to.col + 1});
    };
    const auto drop = [&](const std::string& key) {
      if (sent(key)) step.dropped.push_back(key);
    };
    bool cut = false;
    // Places a rule's probes at its anchor for this edit; false when it has to be re-anchored.
    const auto anchorRule = [&](const std::vector<MergeRange>& ranges, const std::vector<std::string>& keys) {
      // The sheet is given as both the rule's own and the edited one, because the shadow is a copy
      // of the edited sheet. Rules on other sheets get no entries in a step.
      const std::optional<ReferenceAnchor> anchor = anchorAfterStructureEdit(ranges, work.edited, work.edited, change);
      if (!anchor) {
        for (const std::string& key : keys) drop(key);
        return;
      }
      // A step carries positions, not new text. If the anchor is not the first cell of the first
      // range, the formula would have to be shifted as collectProbes does it, so this edit cannot
      // join the call.
      if (anchor->oldRow != ranges.front().start.row || anchor->oldColumn != ranges.front().start.col) cut = true;
      for (const std::string& key : keys)
        place(key, Address{anchor->oldRow, anchor->oldColumn}, Address{anchor->newRow, anchor->newColumn});
    };

    if (input.validations) {
      // Marks which input rules the shadow still has before this edit. Those lost to an earlier
      // edit are dropped here, and named again in each later step, since the shadow stays without
      // them.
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
      // The keys come from the input rule and not the shadow's, because a rule already gone from
      // the shadow still needs its keys named to be dropped.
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
          // The column positions still match those in the keys: a sheet with tables gets this far
          // only for row edits, which leave a table's columns as they are.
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
    // Link probes were sent without a cell position, so a step has no place to give for them. All
    // that matters is whether the link is still there.
    if (input.hyperlinks) {
      std::vector<bool> present(input.hyperlinks->size(), false);
      if (shadow.hyperlinks)
        for (const CellHyperlink& link : *shadow.hyperlinks)
          if (const std::optional<std::size_t> i = stepTagIndex(recordText(link.json(), "id")); i && *i < present.size())
            present[*i] = true;
      for (std::size_t i = 0; i < present.size(); ++i)
        if (!present[i]) drop(positionKey({"h", sk, decimal(i)}));
    }
    // The unfinished step is thrown away. If the third of four changes cuts, j is 2: the operation
    // holds the first change, its list of later steps holds the second, and the last two are left
    // to the caller.
    if (cut) return j;
    work.operation.then.push_back(std::move(step));
    // Moves the shadow on only after the step is stored, since everything above needed the sheet
    // as it was before this edit.
    shadow = applyStructureEdit(shadow, editOfChange(change));
  }
  return changes.size();
}

}  // namespace tarnell::structuretransform
