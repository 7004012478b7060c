// The objects that name cells rebuilt at their new places after a cell geometry edit: validations,
// conditional rules, sparklines, notes, links and watches, merges, array ranges and scenario inputs.
#include "structure/GeometryRun.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "base/OperationCancellation.h"
#include "calculation/CalculationRequest.h"
#include "calculation/EngineCalls.h"
#include "calculation/KeptModelCalls.h"
#include "calculation/FormulaReferences.h"
#include "calculation/FormulaRewrite.h"
#include "calculation/TableTokens.h"
#include "calculation/LegacyFormula.h"
#include "model/Queries.h"
#include "model/UnicodeText.h"
#include "model/Uuid.h"
#include "package-writer/MovedCells.h"
#include "package-writer/StructureShift.h"
#include "structure/CellGeometry.h"
#include "structure/GeometryDrawings.h"
#include "structure/GeometrySourceTemplates.h"
#include "structure/GeometryTables.h"
#include "structure/RecordListEdits.h"
#include "structure/StructuralTransform.h"
#include "model/RecordFields.h"
#include "model/SheetHelpers.h"
#include "structure/StructureFormulaLimits.h"
#include "structure/StructureGuards.h"
#include "structure/TransformRequests.h"
#include "tarnell_engine.h"

namespace tarnell::cellgeometry {

namespace {

// An entry that cannot be read as a range is left out without an error, and a missing or non-array
// "ranges" gives an empty list. carryValidations turns an empty result into a refusal.
std::vector<MergeRange> geometryRanges(const json& object) {
  std::vector<MergeRange> ranges;
  if (const json* list = recordMember(object, "ranges"); list && list->is_array())
    for (const json& item : *list)
      if (const std::optional<MergeRange> range = rangeFromJSON(item)) ranges.push_back(*range);
  return ranges;
}

// Rows and columns count from zero here, so a row equal to kMaxRows is already one past the last.
// Most callers refuse the edit on true; carryArrayRanges drops the entry instead.
bool beyondSheet(const ShiftedCell& cell) { return cell.row >= kMaxRows || cell.col >= kMaxColumns; }

// Pieces of several ranges, concatenated.
Outcome<std::vector<CellGeometryPiece>> piecesOfRanges(const CellGeometryEdit& edit, const std::vector<MergeRange>& ranges,
                                                       const std::string& sheet) {
  std::vector<CellGeometryPiece> all;
  // Pieces keep the order of the ranges they came from, and one range that fails ends the whole
  // call. An empty result without an error means that nothing of the ranges is left after the
  // edit.
  for (const MergeRange& range : ranges) {
    Outcome<std::vector<CellGeometryPiece>> pieces = edit.rangePieces(range, sheet);
    if (!pieces) return pieces.error();
    all.insert(all.end(), pieces->begin(), pieces->end());
  }
  return all;
}

// A rule's pieces grouped by where they land and how far their top-left moved (or only by sheet
// for a rule whose texts do not depend on position), groups ordered by sheet, row offset, then
// column offset; each group's pieces sorted by their top-left.
using RuleGroupKey = std::tuple<std::string, std::int64_t, std::int64_t>;
// A formula can serve several pieces only while they keep their distance from each other, so a
// positional rule needs one group per offset. A piece from A5 that lands at A7 gets row offset 2
// and column offset 0; one that stays gets 0 and 0, and the two become separate rules. A group is
// made only when a piece is put in it, so callers may take group.front() without a check.
std::vector<std::pair<RuleGroupKey, std::vector<CellGeometryPiece>>> groupRulePieces(
    const std::vector<CellGeometryPiece>& pieces, bool positional) {
  std::map<RuleGroupKey, std::vector<CellGeometryPiece>> groups;
  for (const CellGeometryPiece& piece : pieces) {
    const RuleGroupKey key = positional ? RuleGroupKey{piece.sheetID, piece.range.start.row - piece.oldAnchor.row,
                                                       piece.range.start.col - piece.oldAnchor.col}
                                        : RuleGroupKey{piece.sheetID, 0, 0};
    groups[key].push_back(piece);
  }
  std::vector<std::pair<RuleGroupKey, std::vector<CellGeometryPiece>>> out(groups.begin(), groups.end());
  // The sort decides which piece comes first, and callers use that first piece as the lead from
  // which the formulas of the whole group are placed.
  for (auto& [key, list] : out)
    std::stable_sort(list.begin(), list.end(), [](const CellGeometryPiece& a, const CellGeometryPiece& b) {
      return a.range.start < b.range.start;
    });
  return out;
}

// Rule texts are written for the top-left cell of the rule's first range. This rewrites one as it
// would read at the lead piece's old top-left. With a first range starting at A1 and a lead from
// A5, the offset is 4 rows and 0 columns, so a relative A1 becomes A5. The text must not be empty,
// since its first character is read unchecked; callers skip empty texts before they get here.
std::string offsetProbeText(const std::string& text, const CellGeometryPiece& lead, const MergeRange& first) {
  const std::string formula = text.front() == '=' ? text : "=" + text;
  return offsetFormulaReferences(formula, static_cast<int>(lead.oldAnchor.row - first.start.row),
                                 static_cast<int>(lead.oldAnchor.col - first.start.col));
}

// Whether some piece of a rule lands on another sheet than `sheetID`.
template <typename Groups>
bool someGroupLeaves(const Groups& groups, const std::string& sheetID) {
  return std::any_of(groups.begin(), groups.end(), [&](const auto& group) { return std::get<0>(group.first) != sheetID; });
}

// Accepts one optional sign, digits and at most one point: "-1.5", "5." and ".5" pass, while "-",
// ".", "1e3", "=5" and empty text do not. A text turned down here is treated as one that may hold
// references, which can split a rule into more groups but keeps its formulas right.
bool plainNumberText(const std::string& text) {
  if (text.empty()) return false;
  std::size_t i = text.front() == '-' || text.front() == '+' ? 1 : 0;
  bool digits = false;
  bool point = false;
  for (; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9') digits = true;
    else if (text[i] == '.' && !point) point = true;
    else return false;
  }
  return digits;
}

}  // namespace

// Queues one text for the single engine call and records under the same key where the answer
// belongs. applyCellGeometryEdit compares the answers with run.slots and fails the edit on any key
// missing, unknown or repeated, so a probe and its slot must be added together. Empty text adds
// neither.
void registerGeometryProbe(GeometryRun& run, std::string text, const std::string& fromSheet, Address from,
                           const std::string& toSheet, Address to, GeometrySlot slot, bool relativeFixed) {
  if (text.empty()) return;
  if (text.front() != '=') text.insert(text.begin(), '=');
  // Table references must go out as placeholders, which the driver puts back in the reply. The
  // step is skipped when the workbook has no table names and the text has no bracket.
  if (!run.tokens.tableNames.empty() || text.find('[') != std::string::npos)
    text = formulaIdentifierTokens(text, run.tokens);
  // The counter is shared by the whole run, so keys go g0, g1, g2 across all sheets and kinds of
  // object and do not repeat.
  const std::string key = "g" + std::to_string(run.counter++);
  // The engine counts rows and columns from 1 and addresses here count from 0, so A7 goes as row
  // 7, column 1 from a stored row 6, column 0. Sheets go as their index in the input workbook, for
  // both the old and the new place.
  run.probes.push_back(json{{"key", key},
                            {"formula", text},
                            {"sheet", run.sheetIndex.at(fromSheet)},
                            {"row", from.row + 1},
                            {"column", from.col + 1},
                            {"new_row", to.row + 1},
                            {"new_column", to.col + 1},
                            {"new_sheet", run.sheetIndex.at(toSheet)}});
  if (relativeFixed) run.probes.back()["relative_fixed"] = true;
  run.slots.emplace(key, std::move(slot));
}

// Each rule is taken from the input and written to the working book as one copy per group of
// pieces. The driver has emptied the target lists before, so a rule with no pieces left simply is
// not written. The copies still hold the old formula texts; the probes registered here bring the
// new ones, found again by the copy's id.
Outcome<void> carryValidations(GeometryRun& run, const Sheet& sheet) {
  if (!sheet.validations) return {};
  for (const ValidationRule& rule : *sheet.validations) {
    const json& source = rule.json();
    const std::vector<MergeRange> ranges = geometryRanges(source);
    // A rule without any readable range refuses the edit; going on would lose it, as no piece
    // would carry it. The check also makes ranges[0] valid below.
    if (ranges.empty()) return FileError(gmsg::kValidationRange);
    Outcome<std::vector<CellGeometryPiece>> pieces = piecesOfRanges(run.edit, ranges, sheet.id);
    if (!pieces) return pieces.error();
    const std::string id = recordText(source, "id").value_or("");
    // Validation texts are always taken to depend on position, so pieces that moved by different
    // distances never share a copy.
    const auto groups = groupRulePieces(*pieces, true);
    // A rule that leaves its sheet takes its imported element along, as the save cannot find
    // it in the other sheet's part.
    std::optional<ValidationRule> carried;
    if (someGroupLeaves(groups, sheet.id)) {
      Outcome<ValidationRule> captured = run.templates.portableValidationRule(rule, sheet);
      if (!captured) return captured.error();
      carried = std::move(captured).value();
    }
    const json& carriedSource = carried ? carried->json() : source;
    std::size_t g = 0;
    for (const auto& [key, group] : groups) {
      const std::string& landing = std::get<0>(key);
      // A copy that stays on its sheet starts from the rule as stored and keeps its link to the
      // source element; only a copy landing elsewhere starts from the portable form.
      json copy = landing != sheet.id ? carriedSource : source;
      // The first group in key order keeps the id, even when it lands on another sheet, and later
      // groups get new ones. Ids must differ because each probe's answer is written to the copy
      // its slot names.
      const std::string copyID = g++ == 0 ? id : newUUIDText();
      copy["id"] = copyID;
      json list = json::array();
      for (const CellGeometryPiece& piece : group) list.push_back(rangeToJSON(piece.range));
      copy["ranges"] = std::move(list);
      // The index refers to the rule's place among the elements of its old sheet and would mean
      // nothing, or another rule, on the new one.
      if (landing != sheet.id) copy.erase("sourceIndex");
      run.sheet(landing).validations.editOrCreate().push_back(ValidationRule(std::move(copy)));
      const CellGeometryPiece& lead = group.front();
      for (const bool second : {false, true}) {
        // The text is read from the original rule and not from the copy, so each group offsets the
        // same starting text to its own lead.
        const std::optional<std::string> text = recordText(source, second ? "second" : "first");
        if (!text || text->empty()) continue;
        // Two steps make the move: the text is first offset to the lead's old top-left, then the
        // engine takes it from there to the new one. For a rule on A1 whose lead goes from A5 to
        // A7, that is 4 rows here and a probe from row 5 to row 7.
        registerGeometryProbe(run, offsetProbeText(*text, lead, ranges[0]), sheet.id, lead.oldAnchor, landing,
                              lead.range.start, GeometrySlot{GeometrySlot::Kind::validation, landing, copyID, 0, second, {}});
      }
    }
  }
  return {};
}

Outcome<void> carryConditionalRules(GeometryRun& run, const Sheet& sheet) {
  if (!sheet.conditionalFormats) return {};
  // Sorted on a copy, so the input workbook keeps its order. Pieces are appended by rising
  // priority and still share the number of their rule; renumberConditionalPriorities separates
  // them once all sheets are done.
  std::vector<ConditionalStyleRule> rules = *sheet.conditionalFormats;
  std::stable_sort(rules.begin(), rules.end(),
                   [](const ConditionalStyleRule& a, const ConditionalStyleRule& b) { return a.priority < b.priority; });
  for (const ConditionalStyleRule& rule : rules) {
    if (rule.ranges.empty()) return FileError(gmsg::kConditionalRange);
    Outcome<std::vector<CellGeometryPiece>> pieces = piecesOfRanges(run.edit, rule.ranges, sheet.id);
    if (!pieces) return pieces.error();
    // A rule counts as positional when any of its texts may hold a reference. One comparing with
    // "5" and "10" that is cut in two stays a single rule with two ranges; with "=A1" instead, it
    // becomes one rule per offset, as each needs its own formula.
    bool positional = rule.kind == "expression";
    if (rule.formulas)
      for (const std::string& text : *rule.formulas) positional = positional || !plainNumberText(text);
    if (rule.thresholds)
      for (const ConditionalThreshold& threshold : *rule.thresholds) positional = positional || threshold.kind == "formula";
    const auto groups = groupRulePieces(*pieces, positional);
    // Captured once per rule and before any copy is made, so a rule that cannot be made portable
    // refuses the edit.
    std::optional<ConditionalStyleRule> carried;
    if (someGroupLeaves(groups, sheet.id)) {
      Outcome<ConditionalStyleRule> captured = run.templates.portableConditionalRule(rule, sheet);
      if (!captured) return captured.error();
      carried = std::move(captured).value();
    }
    std::size_t g = 0;
    for (const auto& [key, group] : groups) {
      const std::string& landing = std::get<0>(key);
      ConditionalStyleRule copy = landing != sheet.id && carried ? *carried : rule;
      copy.id = g++ == 0 ? rule.id : newUUIDText();
      // A rule landing on another sheet is written there as a new element.
      if (landing != sheet.id) {
        copy.sourceGroup.reset();
        copy.sourceIndex.reset();
      }
      copy.ranges.clear();
      for (const CellGeometryPiece& piece : group) copy.ranges.push_back(piece.range);
      const CellGeometryPiece& lead = group.front();
      // Kept apart because the copy is moved into the list before its probes are registered, and
      // their slots still need the id.
      const std::string copyID = copy.id;
      run.sheet(landing).conditionalFormats.editOrCreate().push_back(std::move(copy));
      // Plain numbers are sent too: they hold no reference, so the offset leaves them alone. The
      // slot carries the text's index in the original list, so a skipped empty text does not shift
      // the ones after it.
      if (rule.formulas)
        for (std::size_t i = 0; i < rule.formulas->size(); ++i)
          if (!(*rule.formulas)[i].empty())
            registerGeometryProbe(run, offsetProbeText((*rule.formulas)[i], lead, rule.ranges[0]), sheet.id,
                                  lead.oldAnchor, landing, lead.range.start,
                                  GeometrySlot{GeometrySlot::Kind::conditional, landing, copyID, i, false, {}});
      if (rule.thresholds)
        for (std::size_t i = 0; i < rule.thresholds->size(); ++i) {
          const ConditionalThreshold& threshold = (*rule.thresholds)[i];
          // Only formula thresholds hold references. Other kinds keep the value already copied
          // with the rule.
          if (threshold.kind != "formula" || !threshold.value || threshold.value->empty()) continue;
          registerGeometryProbe(run, offsetProbeText(*threshold.value, lead, rule.ranges[0]), sheet.id, lead.oldAnchor,
                                landing, lead.range.start,
                                GeometrySlot{GeometrySlot::Kind::threshold, landing, copyID, i, false, {}});
        }
    }
  }
  return {};
}

// A group's lines can land on different sheets, so they are collected by landing sheet and one
// copy of the group is written for each. Lines with an unreadable location or a cell that does not
// survive are dropped, and a group left without lines is not written at all.
Outcome<void> carrySparklines(GeometryRun& run, const Sheet& sheet) {
  if (!sheet.sparklines) return {};
  for (const SparklineGroup& group : *sheet.sparklines) {
    const json& source = group.json();
    std::map<std::string, json> linesBySheet;
    if (const json* lines = recordMember(source, "lines"); lines && lines->is_array()) {
      for (const json& line : *lines) {
        const std::optional<Address> at = parseAddress(recordText(line, "location").value_or(""));
        if (!at) continue;
        const std::optional<ShiftedCell> to = run.edit.survivingCell(at->row, at->col, sheet.id);
        if (!to) continue;
        if (beyondSheet(*to)) return FileError(gmsg::kSparkline);
        json moved = line;
        // Only the place where the line is drawn changes here; the range it draws from is
        // rewritten by its probe below.
        moved["location"] = cellKey(to->row, to->col);
        linesBySheet[to->sheetID].push_back(std::move(moved));
      }
    }
    for (auto& [landing, lines] : linesBySheet) {
      json copy = source;
      copy["lines"] = lines;
      // The copy on the group's own sheet keeps the original ids. One on another sheet needs new
      // ids for the group and for each line, or answers meant for one copy could not be told from
      // those for the other.
      if (landing != sheet.id) {
        copy["id"] = newUUIDText();
        for (json& line : copy["lines"]) line["id"] = newUUIDText();
        copy.erase("sourceXML");
      }
      const std::string copyID = recordText(copy, "id").value_or("");
      // Dates and line formulas belong to no cell, so old and new address are the same default and
      // only the sheet can differ. The slot's flag is false for the dates and true for a line,
      // which is then found by its own id.
      if (const std::optional<std::string> dates = recordText(copy, "dates"))
        registerGeometryProbe(run, *dates, sheet.id, {}, landing, {},
                              GeometrySlot{GeometrySlot::Kind::sparkline, landing, copyID, 0, false, {}});
      for (const json& line : copy["lines"])
        registerGeometryProbe(run, recordText(line, "formula").value_or(""), sheet.id, {}, landing, {},
                              GeometrySlot{GeometrySlot::Kind::sparkline, landing, copyID, 0, true,
                                           recordText(line, "id").value_or("")});
      // Stored last, since the loop above still reads the lines of this copy before it is moved
      // away.
      run.sheet(landing).sparklines.editOrCreate().push_back(SparklineGroup(std::move(copy)));
    }
  }
  return {};
}

// Notes and watches follow a single cell and vanish with it. Links and merges follow the pieces of
// their range: a link may be split, a merge must stay whole.
Outcome<void> carryCellObjects(GeometryRun& run, const Sheet& sheet) {
  if (sheet.notes) {
    for (const CellNote& note : *sheet.notes) {
      const std::optional<Address> at = parseAddress(note.address);
      if (!at) continue;
      const std::optional<ShiftedCell> to = run.edit.survivingCell(at->row, at->col, sheet.id);
      if (!to) continue;
      if (beyondSheet(*to)) return FileError(gmsg::kNote);
      CellNote moved = note;
      moved.address = cellKey(to->row, to->col);
      run.sheet(to->sheetID).notes.editOrCreate().push_back(std::move(moved));
    }
  }
  if (sheet.hyperlinks) {
    for (const CellHyperlink& link : *sheet.hyperlinks) {
      const json& source = link.json();
      const json* rangeValue = recordMember(source, "range");
      const std::optional<MergeRange> range = rangeValue ? rangeFromJSON(*rangeValue) : std::nullopt;
      // A link without a readable range cannot be placed, so it stays on its sheet unchanged,
      // unlike a note with an unreadable address, which is dropped.
      if (!range) {
        run.sheet(sheet.id).hyperlinks.editOrCreate().push_back(link);
        continue;
      }
      Outcome<std::vector<CellGeometryPiece>> pieces = run.edit.rangePieces(*range, sheet.id);
      if (!pieces) return pieces.error();
      // Each piece becomes a link of its own. The first keeps the id and the rest get new ones, so
      // that each piece's location answer reaches its own link. A link whose range is gone has no
      // pieces and is not written.
      for (std::size_t p = 0; p < pieces->size(); ++p) {
        const CellGeometryPiece& piece = (*pieces)[p];
        json copy = source;
        copy["range"] = rangeToJSON(piece.range);
        if (p > 0) copy["id"] = newUUIDText();
        const std::string copyID = recordText(copy, "id").value_or("");
        // A location naming no cell (a whole sheet, a sheet the workbook lacks) is kept as written.
        if (!recordMember(source, "target"))
          if (const std::optional<std::string> location = recordText(source, "location");
              location && !hyperlinkLocationKeptAsWritten(*location, run.input))
            registerGeometryProbe(run, *location, sheet.id, {}, piece.sheetID, {},
                                  GeometrySlot{GeometrySlot::Kind::hyperlink, piece.sheetID, copyID, 0, false, {}});
        run.sheet(piece.sheetID).hyperlinks.editOrCreate().push_back(CellHyperlink(std::move(copy)));
      }
    }
  }
  if (sheet.watchedCells) {
    for (const std::string& text : *sheet.watchedCells) {
      const std::optional<Address> at = parseAddress(text);
      if (!at) continue;
      const std::optional<ShiftedCell> to = run.edit.survivingCell(at->row, at->col, sheet.id);
      if (!to) continue;
      if (beyondSheet(*to)) return FileError(gmsg::kWatch);
      const std::string key = cellKey(to->row, to->col);
      std::vector<std::string>& list = run.sheet(to->sheetID).watchedCells.editOrCreate();
      // Two watches that end on the same cell become one entry, and the first keeps its place in
      // the list.
      if (std::find(list.begin(), list.end(), key) == list.end()) list.push_back(key);
    }
  }
  if (sheet.merges) {
    for (const MergeRange& merge : *sheet.merges) {
      Outcome<std::vector<CellGeometryPiece>> pieces = run.edit.rangePieces(merge, sheet.id);
      if (!pieces) return pieces.error();
      // No pieces means the merge went whole with deleted or covered cells, which is allowed.
      if (pieces->empty()) continue;
      const CellGeometryPiece& piece = pieces->front();
      // Both tests are needed: a merge can be cut into several pieces, or lose part of itself and
      // still come back as one. A1:B2 returned as A1:B1 is a single piece, but its row span falls
      // from 1 to 0, so the edit is refused.
      if (pieces->size() > 1 || piece.range.end.row - piece.range.start.row != merge.end.row - merge.start.row ||
          piece.range.end.col - piece.range.start.col != merge.end.col - merge.start.col)
        return FileError(run.edit.isMove() ? gmsg::moveCutsMerge(sheetReferencePrefix(sheet.name) +
                                                                 normalizedRangeText(merge.start.row, merge.start.col,
                                                                                     merge.end.row, merge.end.col))
                                           : std::string(gmsg::kMergeCut));
      std::vector<MergeRange>& placed = run.sheet(piece.sheetID).merges.editOrCreate();
      // Tested before the merge is added, against those already placed on the landing sheet,
      // including ones brought from another sheet. Afterwards it would meet itself.
      if (run.mergeIndexes[piece.sheetID].overlaps(placed, piece.range)) return FileError(gmsg::kMergeOverlap);
      placed.push_back(piece.range);
    }
  }
  return {};
}

// Array anchors keyed by A1 text move with their cell; their areas follow as one piece.
void carryArrayRanges(GeometryRun& run, const Sheet& sheet) {
  // The driver calls this for sheets the edit does not touch; the edited sheets get their array
  // ranges from markGeometrySpills.
  if (!sheet.arrayRanges) return;
  for (const auto& [key, area] : *sheet.arrayRanges) {
    const std::optional<Address> at = parseAddress(key);
    if (!at) continue;
    const std::optional<ShiftedCell> to = run.edit.survivingCell(at->row, at->col, sheet.id);
    if (!to || beyondSheet(*to)) continue;
    // An area text that does not parse is kept as it is under the anchor's new key.
    std::string moved = area;
    if (const auto parsed = parseRange(area)) {
      // Both corners move by the anchor's own offset, so the area keeps its size. If the anchor
      // goes from B2 to B5, dr is 3 and dc is 0, and B2:B4 becomes B5:B7.
      const std::int64_t dr = to->row - at->row;
      const std::int64_t dc = to->col - at->col;
      moved = cellKey(parsed->first.row + dr, parsed->first.col + dc) + ":" +
              cellKey(parsed->second.row + dr, parsed->second.col + dc);
    }
    run.sheet(to->sheetID).arrayRanges.editOrCreate()[cellKey(to->row, to->col)] = moved;
  }
}

// Scenario inputs follow their cells on their own sheet; a move that would take one to another
// sheet is refused before anything is copied.
Outcome<void> checkScenariosAcrossSheets(const CellGeometryEdit& edit, const Workbook& book) {
  if (edit.destinationSheetID() == edit.sheetID) return {};
  for (const Sheet& sheet : book.sheets) {
    // Only cells of the source sheet change sheets, so scenarios elsewhere need no check.
    if (sheet.id != edit.sheetID || !sheet.scenarios) continue;
    for (const WorkbookScenario& scenario : sheet.scenarios->items)
      for (const ScenarioInput& input : scenario.inputs)
        if (const std::optional<Address> at = parseAddress(input.address);
            at && at->row >= edit.range.start.row && at->row <= edit.range.end.row &&
            at->col >= edit.range.start.col && at->col <= edit.range.end.col)
          return FileError(gmsg::kScenarioSheet);
    // A summary range is refused as soon as it shares one cell with the moved rectangle, even when
    // the rest would stay.
    for (const MergeRange& result : sheet.scenarios->results)
      if (intersectionRange(result, edit.range)) return FileError(gmsg::kScenarioSheet);
  }
  return {};
}

// Scenario inputs follow their cells (a covered input keeps its cell) and summary ranges their
// pieces on the sheet; two inputs of one scenario landing on one cell, or an input pushed past
// the last row or column, refuse the edit.
Outcome<void> shiftScenarioInputs(GeometryRun& run, const Sheet& sheet) {
  if (!sheet.scenarios) return {};
  WorksheetScenarios scenarios = *sheet.scenarios;
  // Remembered instead of returned at once, so all inputs are placed first and an overlap is
  // reported ahead of the limit when both apply.
  bool beyond = false;
  std::vector<WorkbookScenario> items;
  for (WorkbookScenario& scenario : scenarios.items) {
    std::vector<ScenarioInput> kept;
    for (ScenarioInput& input : scenario.inputs) {
      const std::optional<Address> at = parseAddress(input.address);
      if (!at) continue;
      // Uses shiftedCell where notes and watches use survivingCell: an input on a covered cell
      // stays with that address, while one on a deleted cell has no place and is dropped.
      const std::optional<ShiftedCell> to = run.edit.shiftedCell(at->row, at->col, sheet.id);
      if (!to) continue;
      if (beyondSheet(*to)) beyond = true;
      input.address = cellKey(to->row, to->col);
      kept.push_back(std::move(input));
    }
    // A scenario that lost all its inputs is removed with them.
    if (kept.empty()) continue;
    scenario.inputs = std::move(kept);
    items.push_back(std::move(scenario));
  }
  scenarios.items = std::move(items);
  std::vector<MergeRange> results;
  for (const MergeRange& result : scenarios.results) {
    Outcome<std::vector<CellGeometryPiece>> pieces = run.edit.rangePieces(result, sheet.id);
    if (!pieces) return pieces.error();
    for (const CellGeometryPiece& piece : *pieces)
      if (piece.sheetID == sheet.id) results.push_back(piece.range);
  }
  scenarios.results = std::move(results);
  for (const WorkbookScenario& scenario : scenarios.items) {
    // The set starts anew for each scenario, since different scenarios may well set the same cell;
    // only a repeat within one is refused.
    std::set<std::string> seen;
    for (const ScenarioInput& input : scenario.inputs)
      if (!seen.insert(input.address).second) return FileError(gmsg::kScenarioOverlap);
  }
  if (beyond) return FileError(gmsg::kScenarioLimit);
  // Written only on a real change, so an unaffected sheet keeps the scenarios it already has.
  if (scenarios != *sheet.scenarios) run.sheet(sheet.id).scenarios = std::move(scenarios);
  return {};
}

// Limits hold for each sheet by itself, and a count equal to the limit passes: 1,000 watches are
// accepted, 1,001 are not. The driver asks at the end, because split links and objects moved in
// from another sheet can make a list longer than it was.
bool annotationCountsWithinLimits(const Workbook& book) {
  for (const Sheet& sheet : book.sheets) {
    if (sheet.notes && sheet.notes->size() > 100'000) return false;
    if (sheet.hyperlinks && sheet.hyperlinks->size() > 100'000) return false;
    if (sheet.watchedCells && sheet.watchedCells->size() > 1'000) return false;
  }
  return true;
}

}  // namespace tarnell::cellgeometry
