// The cell geometry edit on a whole workbook: the stored cells move first, then every object
// that names a cell or range is rebuilt from the input at its new place, and one engine call
// rewrites the formulas of all cells and of every text kept outside cells (probes). Each probe
// sent must come back exactly once; otherwise the edit fails and nothing changes.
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

namespace tarnell {

namespace {

namespace gmsg = geometry_messages;
using json = nlohmann::json;

// Where a probed text goes back: the kind, the sheet it lies on after the edit, the object's
// id and which of its texts.
struct GeometrySlot {
  enum class Kind { name, hyperlink, validation, conditional, threshold, chart, sparkline, table } kind;
  std::string sheetID;
  std::string objectID;
  std::size_t index = 0;       // name part, formula or threshold index, series index, table column
  bool flag = false;           // validation: second; chart: a series; table: the totals formula
  std::string field;           // chart field; sparkline line id ("" for dates)
};

// The merges placed on one sheet, found by the blocks of 128 rows by 32 columns they cover, so
// each new merge is checked against its neighbours instead of every merge placed before it. A
// merge covering more than 256 blocks is kept apart and checked against every new one.
class GeometryMergeIndex {
 public:
  // Whether `range` overlaps a merge of `placed`, the sheet's list (which only grows).
  bool overlaps(const std::vector<MergeRange>& placed, const MergeRange& range) {
    for (; indexed_ < placed.size(); ++indexed_) add(placed[indexed_], indexed_);
    // A range ending before it starts overlaps nothing.
    if (range.start.row > range.end.row || range.start.col > range.end.col) return false;
    for (const std::size_t i : wide_)
      if (intersectionRange(placed[i], range)) return true;
    if (wide(range)) {
      for (const MergeRange& other : placed)
        if (intersectionRange(other, range)) return true;
      return false;
    }
    bool found = false;
    forEachBlock(range, [&](std::uint64_t key) {
      const auto bucket = blocks_.find(key);
      if (bucket == blocks_.end()) return;
      for (const std::size_t i : bucket->second) found = found || intersectionRange(placed[i], range).has_value();
    });
    return found;
  }

 private:
  static constexpr std::int64_t kBlockRows = 128;
  static constexpr std::int64_t kBlockColumns = 32;
  static constexpr std::int64_t kWideBlocks = 256;

  static std::int64_t block(std::int64_t at, std::int64_t size) { return at >= 0 ? at / size : -((size - 1 - at) / size); }

  static bool wide(const MergeRange& range) {
    const std::int64_t rows = block(range.end.row, kBlockRows) - block(range.start.row, kBlockRows) + 1;
    const std::int64_t columns = block(range.end.col, kBlockColumns) - block(range.start.col, kBlockColumns) + 1;
    return rows > kWideBlocks || columns > kWideBlocks || rows * columns > kWideBlocks;
  }

  template <typename Visit>
  static void forEachBlock(const MergeRange& range, Visit visit) {
    for (std::int64_t r = block(range.start.row, kBlockRows); r <= block(range.end.row, kBlockRows); ++r)
      for (std::int64_t c = block(range.start.col, kBlockColumns); c <= block(range.end.col, kBlockColumns); ++c)
        visit((static_cast<std::uint64_t>(r) << 32) ^ static_cast<std::uint64_t>(c));
  }

  void add(const MergeRange& range, std::size_t i) {
    if (range.start.row > range.end.row || range.start.col > range.end.col) return;
    if (wide(range)) {
      wide_.push_back(i);
      return;
    }
    forEachBlock(range, [&](std::uint64_t key) { blocks_[key].push_back(i); });
  }

  std::size_t indexed_ = 0;
  std::vector<std::size_t> wide_;
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> blocks_;
};

struct GeometryRun {
  const CellGeometryEdit& edit;
  const Workbook& input;
  Workbook working;
  std::map<std::string, std::size_t> sheetIndex;
  std::vector<json> probes;
  std::map<std::string, GeometrySlot> slots;
  std::size_t counter = 0;
  std::map<std::string, std::vector<std::string>> nameParts;
  // Table names and structured references travel to the engine as placeholders it leaves alone.
  TableTokenMap tokens;
  // The imported definitions of rules that leave their sheet.
  GeometrySourceTemplates& templates;
  // Answered texts of records kept as JSON, by sheet and kind of list, put back once at the end;
  // where each conditional rule and sparkline line stands, indexed on first use.
  std::map<std::pair<std::string, GeometrySlot::Kind>, RecordListEdits> recordEdits;
  std::unordered_map<std::string, std::unordered_map<std::string, std::size_t>> ruleIndexes;
  std::unordered_map<const json*, std::unordered_map<std::string, std::vector<std::size_t>>> lineIndexes;
  // The merges placed on each sheet, by where they lie.
  std::unordered_map<std::string, GeometryMergeIndex> mergeIndexes;

  Sheet& sheet(const std::string& id) { return working.sheets[sheetIndex.at(id)]; }
};

void registerGeometryProbe(GeometryRun& run, std::string text, const std::string& fromSheet, Address from,
                           const std::string& toSheet, Address to, GeometrySlot slot, bool relativeFixed = false) {
  if (text.empty()) return;
  if (text.front() != '=') text.insert(text.begin(), '=');
  if (!run.tokens.tableNames.empty() || text.find('[') != std::string::npos)
    text = formulaIdentifierTokens(text, run.tokens);
  const std::string key = "g" + std::to_string(run.counter++);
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

std::vector<MergeRange> geometryRanges(const json& object) {
  std::vector<MergeRange> ranges;
  if (const json* list = recordMember(object, "ranges"); list && list->is_array())
    for (const json& item : *list)
      if (const std::optional<MergeRange> range = rangeFromJSON(item)) ranges.push_back(*range);
  return ranges;
}

bool beyondSheet(const ShiftedCell& cell) { return cell.row >= kMaxRows || cell.col >= kMaxColumns; }

// Pieces of several ranges, concatenated.
Outcome<std::vector<CellGeometryPiece>> piecesOfRanges(const CellGeometryEdit& edit, const std::vector<MergeRange>& ranges,
                                                       const std::string& sheet) {
  std::vector<CellGeometryPiece> all;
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
  for (auto& [key, list] : out)
    std::stable_sort(list.begin(), list.end(), [](const CellGeometryPiece& a, const CellGeometryPiece& b) {
      return a.range.start < b.range.start;
    });
  return out;
}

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

Outcome<void> carryValidations(GeometryRun& run, const Sheet& sheet) {
  if (!sheet.validations) return {};
  for (const ValidationRule& rule : *sheet.validations) {
    const json& source = rule.json();
    const std::vector<MergeRange> ranges = geometryRanges(source);
    if (ranges.empty()) return FileError(gmsg::kValidationRange);
    Outcome<std::vector<CellGeometryPiece>> pieces = piecesOfRanges(run.edit, ranges, sheet.id);
    if (!pieces) return pieces.error();
    const std::string id = recordText(source, "id").value_or("");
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
      json copy = landing != sheet.id ? carriedSource : source;
      const std::string copyID = g++ == 0 ? id : newUUIDText();
      copy["id"] = copyID;
      json list = json::array();
      for (const CellGeometryPiece& piece : group) list.push_back(rangeToJSON(piece.range));
      copy["ranges"] = std::move(list);
      if (landing != sheet.id) copy.erase("sourceIndex");
      run.sheet(landing).validations.editOrCreate().push_back(ValidationRule(std::move(copy)));
      const CellGeometryPiece& lead = group.front();
      for (const bool second : {false, true}) {
        const std::optional<std::string> text = recordText(source, second ? "second" : "first");
        if (!text || text->empty()) continue;
        registerGeometryProbe(run, offsetProbeText(*text, lead, ranges[0]), sheet.id, lead.oldAnchor, landing,
                              lead.range.start, GeometrySlot{GeometrySlot::Kind::validation, landing, copyID, 0, second, {}});
      }
    }
  }
  return {};
}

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

Outcome<void> carryConditionalRules(GeometryRun& run, const Sheet& sheet) {
  if (!sheet.conditionalFormats) return {};
  std::vector<ConditionalStyleRule> rules = *sheet.conditionalFormats;
  std::stable_sort(rules.begin(), rules.end(),
                   [](const ConditionalStyleRule& a, const ConditionalStyleRule& b) { return a.priority < b.priority; });
  for (const ConditionalStyleRule& rule : rules) {
    if (rule.ranges.empty()) return FileError(gmsg::kConditionalRange);
    Outcome<std::vector<CellGeometryPiece>> pieces = piecesOfRanges(run.edit, rule.ranges, sheet.id);
    if (!pieces) return pieces.error();
    bool positional = rule.kind == "expression";
    if (rule.formulas)
      for (const std::string& text : *rule.formulas) positional = positional || !plainNumberText(text);
    if (rule.thresholds)
      for (const ConditionalThreshold& threshold : *rule.thresholds) positional = positional || threshold.kind == "formula";
    const auto groups = groupRulePieces(*pieces, positional);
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
      const std::string copyID = copy.id;
      run.sheet(landing).conditionalFormats.editOrCreate().push_back(std::move(copy));
      if (rule.formulas)
        for (std::size_t i = 0; i < rule.formulas->size(); ++i)
          if (!(*rule.formulas)[i].empty())
            registerGeometryProbe(run, offsetProbeText((*rule.formulas)[i], lead, rule.ranges[0]), sheet.id,
                                  lead.oldAnchor, landing, lead.range.start,
                                  GeometrySlot{GeometrySlot::Kind::conditional, landing, copyID, i, false, {}});
      if (rule.thresholds)
        for (std::size_t i = 0; i < rule.thresholds->size(); ++i) {
          const ConditionalThreshold& threshold = (*rule.thresholds)[i];
          if (threshold.kind != "formula" || !threshold.value || threshold.value->empty()) continue;
          registerGeometryProbe(run, offsetProbeText(*threshold.value, lead, rule.ranges[0]), sheet.id, lead.oldAnchor,
                                landing, lead.range.start,
                                GeometrySlot{GeometrySlot::Kind::threshold, landing, copyID, i, false, {}});
        }
    }
  }
  return {};
}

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
        moved["location"] = cellKey(to->row, to->col);
        linesBySheet[to->sheetID].push_back(std::move(moved));
      }
    }
    for (auto& [landing, lines] : linesBySheet) {
      json copy = source;
      copy["lines"] = lines;
      if (landing != sheet.id) {
        copy["id"] = newUUIDText();
        for (json& line : copy["lines"]) line["id"] = newUUIDText();
        copy.erase("sourceXML");
      }
      const std::string copyID = recordText(copy, "id").value_or("");
      if (const std::optional<std::string> dates = recordText(copy, "dates"))
        registerGeometryProbe(run, *dates, sheet.id, {}, landing, {},
                              GeometrySlot{GeometrySlot::Kind::sparkline, landing, copyID, 0, false, {}});
      for (const json& line : copy["lines"])
        registerGeometryProbe(run, recordText(line, "formula").value_or(""), sheet.id, {}, landing, {},
                              GeometrySlot{GeometrySlot::Kind::sparkline, landing, copyID, 0, true,
                                           recordText(line, "id").value_or("")});
      run.sheet(landing).sparklines.editOrCreate().push_back(SparklineGroup(std::move(copy)));
    }
  }
  return {};
}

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
      if (!range) {
        run.sheet(sheet.id).hyperlinks.editOrCreate().push_back(link);
        continue;
      }
      Outcome<std::vector<CellGeometryPiece>> pieces = run.edit.rangePieces(*range, sheet.id);
      if (!pieces) return pieces.error();
      for (std::size_t p = 0; p < pieces->size(); ++p) {
        const CellGeometryPiece& piece = (*pieces)[p];
        json copy = source;
        copy["range"] = rangeToJSON(piece.range);
        if (p > 0) copy["id"] = newUUIDText();
        const std::string copyID = recordText(copy, "id").value_or("");
        if (!recordMember(source, "target"))
          if (const std::optional<std::string> location = recordText(source, "location"))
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
      if (std::find(list.begin(), list.end(), key) == list.end()) list.push_back(key);
    }
  }
  if (sheet.merges) {
    for (const MergeRange& merge : *sheet.merges) {
      Outcome<std::vector<CellGeometryPiece>> pieces = run.edit.rangePieces(merge, sheet.id);
      if (!pieces) return pieces.error();
      if (pieces->empty()) continue;
      const CellGeometryPiece& piece = pieces->front();
      if (pieces->size() > 1 || piece.range.end.row - piece.range.start.row != merge.end.row - merge.start.row ||
          piece.range.end.col - piece.range.start.col != merge.end.col - merge.start.col)
        return FileError(gmsg::kMergeCut);
      std::vector<MergeRange>& placed = run.sheet(piece.sheetID).merges.editOrCreate();
      if (run.mergeIndexes[piece.sheetID].overlaps(placed, piece.range)) return FileError(gmsg::kMergeOverlap);
      placed.push_back(piece.range);
    }
  }
  return {};
}

// Array anchors keyed by A1 text move with their cell; their areas follow as one piece.
void carryArrayRanges(GeometryRun& run, const Sheet& sheet) {
  if (!sheet.arrayRanges) return;
  for (const auto& [key, area] : *sheet.arrayRanges) {
    const std::optional<Address> at = parseAddress(key);
    if (!at) continue;
    const std::optional<ShiftedCell> to = run.edit.survivingCell(at->row, at->col, sheet.id);
    if (!to || beyondSheet(*to)) continue;
    std::string moved = area;
    if (const auto parsed = parseRange(area)) {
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
    if (sheet.id != edit.sheetID || !sheet.scenarios) continue;
    for (const WorkbookScenario& scenario : sheet.scenarios->items)
      for (const ScenarioInput& input : scenario.inputs)
        if (const std::optional<Address> at = parseAddress(input.address);
            at && at->row >= edit.range.start.row && at->row <= edit.range.end.row &&
            at->col >= edit.range.start.col && at->col <= edit.range.end.col)
          return FileError(gmsg::kScenarioSheet);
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
  bool beyond = false;
  std::vector<WorkbookScenario> items;
  for (WorkbookScenario& scenario : scenarios.items) {
    std::vector<ScenarioInput> kept;
    for (ScenarioInput& input : scenario.inputs) {
      const std::optional<Address> at = parseAddress(input.address);
      if (!at) continue;
      const std::optional<ShiftedCell> to = run.edit.shiftedCell(at->row, at->col, sheet.id);
      if (!to) continue;
      if (beyondSheet(*to)) beyond = true;
      input.address = cellKey(to->row, to->col);
      kept.push_back(std::move(input));
    }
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
    std::set<std::string> seen;
    for (const ScenarioInput& input : scenario.inputs)
      if (!seen.insert(input.address).second) return FileError(gmsg::kScenarioOverlap);
  }
  if (beyond) return FileError(gmsg::kScenarioLimit);
  if (scenarios != *sheet.scenarios) run.sheet(sheet.id).scenarios = std::move(scenarios);
  return {};
}

bool annotationCountsWithinLimits(const Workbook& book) {
  for (const Sheet& sheet : book.sheets) {
    if (sheet.notes && sheet.notes->size() > 100'000) return false;
    if (sheet.hyperlinks && sheet.hyperlinks->size() > 100'000) return false;
    if (sheet.watchedCells && sheet.watchedCells->size() > 1'000) return false;
  }
  return true;
}

void registerNameProbes(GeometryRun& run) {
  if (!run.input.names || run.input.sheets.empty()) return;
  for (const DefinedName& name : *run.input.names) {
    std::string sheet = run.input.sheets.front().id;
    if (name.sheetID && run.sheetIndex.count(*name.sheetID)) sheet = *name.sheetID;
    const std::vector<std::string> parts = printReferenceParts(name).value_or(std::vector<std::string>{name.formula});
    run.nameParts[name.id] = parts;
    // A name's relative parts are offsets from the cell that uses it: a cell edit (moved,
    // inserted or deleted cells) leaves every reference of it with a relative part, and moves
    // only its wholly absolute ones, as other spreadsheets do.
    for (std::size_t k = 0; k < parts.size(); ++k)
      registerGeometryProbe(run, parts[k], sheet, {}, sheet, {},
                            GeometrySlot{GeometrySlot::Kind::name, sheet, name.id, k, false, {}}, true);
  }
}

void registerChartProbes(GeometryRun& run, const std::vector<GeometryChartReference>& references) {
  for (const GeometryChartReference& reference : references) {
    const std::string key = reference.field == "seriesTitle" ? "titleReference" : reference.field;
    registerGeometryProbe(run, reference.formula, reference.oldOwner, {}, reference.newOwner, {},
                          GeometrySlot{GeometrySlot::Kind::chart, reference.newOwner, reference.chartID,
                                       reference.series.value_or(0), reference.series.has_value(),
                                       reference.series ? key : std::string("titleReference")});
  }
}

void registerTableProbes(GeometryRun& run, const std::vector<GeometryTableReference>& references) {
  for (const GeometryTableReference& reference : references)
    registerGeometryProbe(run, reference.formula, reference.oldOwner, reference.oldAnchor, reference.newOwner,
                          reference.newAnchor,
                          GeometrySlot{GeometrySlot::Kind::table, reference.newOwner, reference.tableID, reference.column,
                                       reference.total, {}});
}

// The copy to edit of the record a probe answers, from the edits of its sheet's list of that
// kind (made on first use); null when the record is gone.
json* geometryPendingRecord(GeometryRun& run, const GeometrySlot& slot, const std::vector<PreservedRecord>& list) {
  auto found = run.recordEdits.find({slot.sheetID, slot.kind});
  if (found == run.recordEdits.end()) found = run.recordEdits.emplace(std::make_pair(slot.sheetID, slot.kind), RecordListEdits(list)).first;
  return found->second.record(slot.objectID);
}

// Writes one answered probe back where its text came from; a slot whose object is gone is
// skipped. Texts of records kept as JSON go into copies that `putBackGeometryRecords` puts
// in place once every probe is written.
void writeBackProbe(GeometryRun& run, const GeometrySlot& slot, const std::string& text) {
  if (slot.kind == GeometrySlot::Kind::name) {
    auto found = run.nameParts.find(slot.objectID);
    if (found != run.nameParts.end() && slot.index < found->second.size()) found->second[slot.index] = text;
    return;
  }
  Sheet& sheet = run.sheet(slot.sheetID);
  switch (slot.kind) {
    case GeometrySlot::Kind::hyperlink:
      if (!sheet.hyperlinks) return;
      if (json* link = geometryPendingRecord(run, slot, *sheet.hyperlinks)) (*link)["location"] = text;
      return;
    case GeometrySlot::Kind::validation:
      if (!sheet.validations) return;
      if (json* rule = geometryPendingRecord(run, slot, *sheet.validations)) (*rule)[slot.flag ? "second" : "first"] = text;
      return;
    case GeometrySlot::Kind::conditional:
    case GeometrySlot::Kind::threshold: {
      if (!sheet.conditionalFormats) return;
      std::vector<ConditionalStyleRule>& rules = sheet.conditionalFormats.edit();
      auto index = run.ruleIndexes.find(slot.sheetID);
      if (index == run.ruleIndexes.end()) {
        index = run.ruleIndexes.emplace(slot.sheetID, std::unordered_map<std::string, std::size_t>()).first;
        for (std::size_t r = 0; r < rules.size(); ++r) index->second.emplace(rules[r].id, r);
      }
      const auto at = index->second.find(slot.objectID);
      if (at == index->second.end()) return;
      ConditionalStyleRule& rule = rules[at->second];
      if (slot.kind == GeometrySlot::Kind::conditional && rule.formulas && slot.index < rule.formulas->size())
        (*rule.formulas)[slot.index] = text;
      if (slot.kind == GeometrySlot::Kind::threshold && rule.thresholds && slot.index < rule.thresholds->size())
        (*rule.thresholds)[slot.index].value = text;
      return;
    }
    case GeometrySlot::Kind::chart:
      if (!sheet.charts) return;
      if (json* chart = geometryPendingRecord(run, slot, *sheet.charts)) {
        if (!slot.flag) {
          (*chart)["titleReference"] = text;
        } else if (chart->contains("series") && (*chart)["series"].is_array() &&
                   slot.index < (*chart)["series"].size()) {
          (*chart)["series"][slot.index][slot.field] = text;
        }
      }
      return;
    case GeometrySlot::Kind::sparkline:
      if (!sheet.sparklines) return;
      if (json* group = geometryPendingRecord(run, slot, *sheet.sparklines)) {
        if (!slot.flag) {
          (*group)["dates"] = text;
        } else if (group->contains("lines") && (*group)["lines"].is_array()) {
          json& lines = (*group)["lines"];
          auto index = run.lineIndexes.find(group);
          if (index == run.lineIndexes.end()) index = run.lineIndexes.emplace(group, recordIDPositions(lines)).first;
          if (const auto line = index->second.find(slot.field); line != index->second.end())
            lines[line->second.front()]["formula"] = text;
        }
      }
      return;
    case GeometrySlot::Kind::table:
      if (!sheet.tables) return;
      for (SpreadsheetTable& table : sheet.tables.edit()) {
        if (table.id != slot.objectID || slot.index >= table.columns.size()) continue;
        (slot.flag ? table.columns[slot.index].totalFormula : table.columns[slot.index].formula) = text;
        return;
      }
      return;
    case GeometrySlot::Kind::name: return;
  }
}

// Puts the edited copies of records kept as JSON in their places, each list once.
void putBackGeometryRecords(GeometryRun& run) {
  for (auto& [key, edits] : run.recordEdits) {
    if (!edits.edited()) continue;
    Sheet& sheet = run.sheet(key.first);
    switch (key.second) {
      case GeometrySlot::Kind::hyperlink: sheet.hyperlinks = std::move(edits).result(); break;
      case GeometrySlot::Kind::validation: sheet.validations = std::move(edits).result(); break;
      case GeometrySlot::Kind::chart: sheet.charts = std::move(edits).result(); break;
      case GeometrySlot::Kind::sparkline: sheet.sparklines = std::move(edits).result(); break;
      default: break;
    }
  }
  run.recordEdits.clear();
  run.lineIndexes.clear();
}

// Pieces of one rule split by the edit share its priority; they get their own, in order, around
// the priorities the file's unmodelled rules keep. A sheet whose priorities are still distinct
// keeps them, so rules the edit did not move stay as the file has them.
void renumberConditionalPriorities(Workbook& book) {
  for (Sheet& sheet : book.sheets) {
    if (!sheet.conditionalFormats) continue;
    std::set<std::int64_t> seen;
    bool distinct = true;
    for (const ConditionalStyleRule& rule : *sheet.conditionalFormats) distinct = distinct && seen.insert(rule.priority).second;
    if (distinct) continue;
    std::set<std::int64_t> reserved;
    if (sheet.conditionalReservedPriorities)
      reserved.insert(sheet.conditionalReservedPriorities->begin(), sheet.conditionalReservedPriorities->end());
    std::vector<ConditionalStyleRule>& rules = sheet.conditionalFormats.edit();
    std::stable_sort(rules.begin(), rules.end(), [](const ConditionalStyleRule& a, const ConditionalStyleRule& b) {
      return a.priority < b.priority;
    });
    std::int64_t next = 1;
    for (ConditionalStyleRule& rule : rules) {
      while (reserved.count(next)) ++next;
      rule.priority = next++;
    }
  }
}

// A cell read from the package that moves is saved from its original element: that element must
// be found now, so a move the save could not carry is refused before it is made.
Outcome<void> checkMovedCellSources(const CellGeometryEdit& edit, const Workbook& book) {
  if (!book.source) return {};
  std::vector<std::uint64_t> locations;
  // Only the cells of the source area move: the rectangle moved, or the cells from the
  // rectangle on down (or right) for a shift.
  MergeRange moving = edit.range;
  if (edit.shiftsRows()) moving.end.row = kMaxRows - 1;
  else if (!edit.isMove()) moving.end.col = kMaxColumns - 1;
  for (const Sheet& sheet : book.sheets) {
    if (sheet.id != edit.sheetID) continue;
    sheet.cells.forEachInArea(moving.start.row, moving.start.col, moving.end.row, moving.end.col,
                              [&](const Address& at, const Cell& cell) {
                                const std::uint64_t location = cell.sourceCellLocation;
                                if (location == 0 || location == ~std::uint64_t{0}) return;
                                const std::optional<ShiftedCell> to = edit.survivingCell(at.row, at.col, sheet.id);
                                if (to && (to->sheetID != sheet.id || to->row != at.row || to->col != at.col))
                                  locations.push_back(location);
                              });
  }
  return checkMovedCellXML(*book.source, locations);
}

// A spilled array of an edited sheet, before or after the edit.
struct SpillArea {
  std::string owner;
  MergeRange range;
};

struct GeometrySpills {
  std::vector<SpillArea> before;  // as the calculation found them
  std::vector<SpillArea> after;   // where the edit takes the ones that stay
};

// A spilled array moves whole or stays, or goes whole with deleted or covered cells; an edit
// that would take only part of it is refused. Gives the arrays of the edited sheets before the
// edit and where they land.
Outcome<GeometrySpills> findGeometrySpills(const CellGeometryEdit& edit, const Workbook& book,
                                           const CalculationSnapshot* current) {
  GeometrySpills spills;
  bool formulas = false;
  for (const Sheet& sheet : book.sheets) {
    if (sheet.id != edit.sheetID && sheet.id != edit.destinationSheetID()) continue;
    for (const auto& entry : sheet.cells)
      if (!entry.second.input.empty() && entry.second.input.front() == '=') {
        formulas = true;
        break;
      }
  }
  if (!formulas) return spills;
  std::optional<CalculationSnapshot> calculated;
  if (!current) {
    Outcome<CalculationSnapshot> run = runCalculationEngine(book);
    if (!run) return run.error();
    calculated = std::move(*run);
    current = &*calculated;
  }
  for (const auto& [key, cell] : current->cells) {
    if (key.sheet != edit.sheetID && key.sheet != edit.destinationSheetID()) continue;
    if (!cell.dynamic || !cell.anchor || *cell.anchor != key.address || cell.width < 1 || cell.height < 1) continue;
    const MergeRange spill{key.address, {key.address.row + cell.height - 1, key.address.col + cell.width - 1}};
    if (spill.end.row >= kMaxRows || spill.end.col >= kMaxColumns) return FileError(gmsg::kSpillBounds);
    spills.before.push_back({key.sheet, spill});
    Outcome<std::vector<CellGeometryPiece>> pieces = edit.rangePieces(spill, key.sheet);
    if (!pieces) return pieces.error();
    if (pieces->empty()) continue;
    const CellGeometryPiece& piece = (*pieces)[0];
    const MergeRange& landed = piece.range;
    if (pieces->size() > 1 || piece.oldAnchor != spill.start ||
        landed.end.row - landed.start.row != spill.end.row - spill.start.row ||
        landed.end.col - landed.start.col != spill.end.col - spill.start.col)
      return FileError(gmsg::kSpill);
    if (landed.end.row >= kMaxRows || landed.end.col >= kMaxColumns) return FileError(gmsg::kMovedArray);
    spills.after.push_back({piece.sheetID, landed});
  }
  return spills;
}

bool spillAreasContain(const std::vector<SpillArea>& areas, const std::string& sheet, const Address& at) {
  return std::any_of(areas.begin(), areas.end(),
                     [&](const SpillArea& area) { return area.owner == sheet && area.range.contains(at.row, at.col); });
}

// The edit's sheet and, when the edit moves cells to another, that one: each once.
std::vector<std::string> editedSheetIDs(const CellGeometryEdit& edit) {
  std::vector<std::string> ids{edit.sheetID};
  if (edit.destinationSheetID() != edit.sheetID) ids.push_back(edit.destinationSheetID());
  return ids;
}

// The cells of the edited sheets lose what they held of a spilled array; the arrays are then
// marked again where the edit took them: each anchor with its new range, each result with its
// anchor's new place. Their values come back with the next calculation.
void markGeometrySpills(GeometryRun& run, const GeometrySpills& spills) {
  const std::vector<std::string> edited = editedSheetIDs(run.edit);
  for (const std::string& id : edited) {
    Sheet& sheet = run.sheet(id);
    sheet.arrayRanges.reset();
    std::vector<Address> marked;
    for (const auto& entry : sheet.cells)
      if (entry.second.dynamicArray == true || entry.second.formulaKind() == "spill" || entry.second.spillParent())
        marked.push_back(entry.first);
    for (const Address& at : marked) {
      Cell cell = *sheet.cells.find(at);
      cell.clearCalculated();
      sheet.setCell(at.row, at.col, std::move(cell));
    }
  }
  for (const SpillArea& area : spills.after) {
    Sheet& sheet = run.sheet(area.owner);
    Cell anchor = sheet.cellAt(area.range.start.row, area.range.start.col);
    const std::string range = rangeText(area.range.start.row, area.range.start.col, area.range.end.row, area.range.end.col);
    anchor.setFormulaKind("array");
    anchor.setArrayRef(range);
    anchor.dynamicArray = true;
    sheet.setCell(area.range.start.row, area.range.start.col, std::move(anchor));
    sheet.arrayRanges.editOrCreate()[cellKey(area.range.start)] = range;
  }
  for (const std::string& id : edited) {
    for (const auto& [at, cell] : run.input.sheets[run.sheetIndex.at(id)].cells) {
      if (!cell.spillParent() || !spillAreasContain(spills.before, id, at)) continue;
      const std::optional<Address> parent = parseAddress(*cell.spillParent());
      if (!parent) continue;
      const std::optional<ShiftedCell> to = run.edit.survivingCell(at.row, at.col, id);
      const std::optional<ShiftedCell> parentTo = run.edit.survivingCell(parent->row, parent->col, id);
      if (!to || !parentTo || to->sheetID != parentTo->sheetID) continue;
      Sheet& landing = run.sheet(to->sheetID);
      const Cell* stored = landing.cells.find(Address{to->row, to->col});
      if (!stored) continue;
      Cell result = *stored;
      result.setFormulaKind("spill");
      result.dynamicArray = true;
      result.setSpillParent(cellKey(parentTo->row, parentTo->col));
      landing.setCell(to->row, to->col, std::move(result));
    }
  }
}

template <typename Field>
void dropEmpty(Field& field) {
  if (field && field->empty()) field.reset();
}

}  // namespace

const TransformEngine& nativeCellTransformEngine() {
  static const TransformEngine engine{&tarnell_cell_transform_bytes, &tarnell_calc_free};
  return engine;
}

CellMoveChange cellMoveChangeOf(const CellGeometryEdit& edit) {
  CellMoveChange move;
  switch (edit.kind) {
    case CellGeometryKind::insertDown: move.kind = CellMoveChange::Kind::insertDown; break;
    case CellGeometryKind::deleteUp: move.kind = CellMoveChange::Kind::deleteUp; break;
    case CellGeometryKind::insertRight: move.kind = CellMoveChange::Kind::insertRight; break;
    case CellGeometryKind::deleteLeft: move.kind = CellMoveChange::Kind::deleteLeft; break;
    case CellGeometryKind::moveCells: move.kind = CellMoveChange::Kind::moveCells; break;
  }
  move.sheetID = edit.sheetID;
  move.range = edit.range;
  move.target = edit.target.value_or(Address{0, 0});
  return move;
}

Outcome<Workbook> applyCellGeometryEdit(const CellGeometryEdit& edit, const Workbook& workbook,
                                        const CalculationSnapshot* current, const TransformEngine& engine,
                                        const std::optional<KeptModelRequest>& kept) {
  if (Outcome<void> checked = checkGeometryRange(edit, workbook); !checked) return checked.error();
  if (edit.isMoveInPlace()) return workbook;
  if (Outcome<void> guard = checkStructureEditable(workbook, edit.sheetID, cellGeometryKindText(edit.kind)); !guard)
    return guard.error();
  if (Outcome<void> scenarios = checkScenariosAcrossSheets(edit, workbook); !scenarios) return scenarios.error();
  Outcome<GeometrySpills> spills = findGeometrySpills(edit, workbook, current);
  if (!spills) return spills.error();

  Outcome<Workbook> shifted = shiftStoredCells(edit, workbook);
  if (!shifted) return shifted.error();
  if (Outcome<void> sources = checkMovedCellSources(edit, workbook); !sources) return sources.error();
  GeometrySourceTemplates templates(workbook);
  GeometryRun run{edit, workbook, std::move(*shifted), {}, {}, {}, 0, {}, {}, templates, {}, {}, {}, {}};
  for (std::size_t i = 0; i < workbook.sheets.size(); ++i)
    if (!run.sheetIndex.emplace(workbook.sheets[i].id, i).second)
      return FileError("This workbook contains a sheet type whose references cannot be changed safely.");
  run.tokens = tableTokenMapFor(workbook.sheets);

  for (const Sheet& sheet : workbook.sheets)
    if (Outcome<void> scenarios = shiftScenarioInputs(run, sheet); !scenarios) return scenarios.error();
  for (Sheet& sheet : run.working.sheets) {
    sheet.notes.reset();
    sheet.hyperlinks.reset();
    sheet.watchedCells.reset();
    sheet.merges.reset();
    sheet.validations.reset();
    sheet.conditionalFormats.reset();
    sheet.arrayRanges.reset();
    sheet.sparklines.reset();
  }
  markGeometrySpills(run, *spills);
  for (const Sheet& sheet : workbook.sheets) {
    if (Outcome<void> sparks = carrySparklines(run, sheet); !sparks) return sparks.error();
    if (Outcome<void> objects = carryCellObjects(run, sheet); !objects) return objects.error();
    if (Outcome<void> rules = carryValidations(run, sheet); !rules) return rules.error();
    if (Outcome<void> rules = carryConditionalRules(run, sheet); !rules) return rules.error();
    if (sheet.id != edit.sheetID && sheet.id != edit.destinationSheetID()) carryArrayRanges(run, sheet);
  }
  Outcome<GeometryTableResult> tables = moveTablesAndFilters(edit, workbook, std::move(run.working));
  if (!tables) return tables.error();
  run.working = std::move(tables->book);
  registerTableProbes(run, tables->references);
  Outcome<std::vector<GeometryChartReference>> charts = moveDrawingsForGeometryEdit(edit, workbook, run.working);
  if (!charts) return charts.error();
  registerChartProbes(run, *charts);
  registerNameProbes(run);
  for (const json& probe : run.probes)
    if (Outcome<void> limit = guardStructureFormula(probe["formula"].get<std::string>()); !limit) return limit.error();

  json operation{{"action", cellGeometryKindText(edit.kind)},
                 {"sheet", run.sheetIndex.at(edit.sheetID)},
                 {"row", edit.range.start.row + 1},
                 {"column", edit.range.start.col + 1},
                 {"height", edit.height()},
                 {"width", edit.width()},
                 {"target_row", edit.target ? edit.target->row + 1 : 1},
                 {"target_column", edit.target ? edit.target->col + 1 : 1},
                 {"probes", run.probes}};
  if (edit.isMove()) operation["target_sheet"] = run.sheetIndex.at(edit.destinationSheetID());
  const std::string command = operation.dump(-1, ' ', false, json::error_handler_t::replace);

  // The kept model computes the rewrite where it stands for the workbook; else the workbook goes.
  std::optional<ReferenceResult> keptResult;
  if (kept && run.tokens.tableNames.empty() && keptModelStandsForTransform(workbook)) {
    Outcome<std::string> reply = requestStructuralTransform(keptModelUseRequest(*kept), command, engine);
    if (reply && !keptModelFallback(*reply))
      if (Outcome<ReferenceResult> read = decodeReferenceResult(*reply); read && !read->error && read->cells) {
        keptResult = std::move(*read);
        // The kept model stands for the workbook: the commit of this edit may move it along
        // and recalculate only what the move changes.
        if (!edit.isMove() || edit.destinationSheetID() == edit.sheetID)
          noteKeptModelCellMove(*kept, cellMoveChangeOf(edit));
      }
  }
  // A cell whose formula went with placeholders: its sheet, place and text as sent.
  struct TokenisedCell {
    std::string sheetID;
    Address address;
    std::string text;
  };
  std::vector<TokenisedCell> tokenised;
  if (!keptResult) {
    // One engine call rewrites every formula cell and every probe. Formulas read with "@" where
    // their program took one value go plain, so the text comes back as stored.
    // Table references go as placeholders; a cell whose text changed that way is restored from
    // the reply, or, when the engine leaves it, only where a removed table or column ends it.
    Workbook request = workbook;
    for (std::size_t s = 0; s < request.sheets.size(); ++s) {
      Sheet& sheet = request.sheets[s];
      const std::vector<TableArea> areas = sheetTableAreas(sheet);
      struct Plain {
        Address address;
        std::string text;
        bool legacy;
      };
      std::vector<Plain> changed;
      for (const auto& entry : sheet.cells) {
        const std::string& input = entry.second.input;
        if (input.empty() || input.front() != '=') continue;
        const bool legacy = isLegacyFormula(entry.second);
        std::string text = tokenisedCellFormula(input, entry.first, areas, run.tokens);
        if (text != input || legacy) changed.push_back(Plain{entry.first, std::move(text), legacy});
      }
      for (Plain& item : changed) {
        Cell* cell = sheet.cells.findMutable(item.address);
        if (!cell) continue;
        if (cell->input != item.text) tokenised.push_back(TokenisedCell{sheet.id, item.address, item.text});
        cell->input = std::move(item.text);
        if (item.legacy) cell->setFormulaKind(std::nullopt);
      }
    }
    keepSheetIndexesForTransform(request);
    Outcome<RequestBytes> bytes = encodeCalculationRequest(request);
    if (!bytes) return bytes.error();
    Outcome<std::string> reply = requestStructuralTransform(*bytes, command, engine);
    if (!reply) return reply.error();
    Outcome<ReferenceResult> read = decodeReferenceResult(*reply);
    if (!read) return read.error();
    keptResult = std::move(*read);
  }
  const ReferenceResult& result = *keptResult;
  if (result.error) return FileError(*result.error);
  if (!result.cells) return FileError(kNoReferenceTransformResult);

  // Every probe sent comes back exactly once, or nothing is changed.
  std::set<std::string> answered;
  const std::vector<ReferenceResult::Probe> none;
  for (const ReferenceResult::Probe& probe : result.probes ? *result.probes : none)
    if (!run.slots.count(probe.key) || !answered.insert(probe.key).second || probe.formula.empty())
      return FileError(gmsg::kProbeAnswer);
  if (answered.size() != run.slots.size()) return FileError(gmsg::kProbeAnswer);

  // Placeholders of a removed table, or of a removed column of a kept one, come back as "#REF!".
  for (auto& [placeholder, text] : run.tokens.tokensByPlaceholder) {
    const std::string lower = unicode::toLower(text);
    const std::string table = lower.substr(0, lower.find('['));
    if (tables->deletedTables.count(table)) {
      text = "#REF!";
      continue;
    }
    const auto columns = tables->deletedColumns.find(table);
    if (columns == tables->deletedColumns.end()) continue;
    for (const std::string& column : columns->second)
      if (lower.find("[" + column + "]") != std::string::npos || lower.find("[@" + column + "]") != std::string::npos)
        text = "#REF!";
  }
  const std::unordered_map<std::string, std::string> tokenTexts(run.tokens.tokensByPlaceholder.begin(),
                                                                run.tokens.tokensByPlaceholder.end());
  const auto restoreTokens = [&](const std::string& text) {
    return run.tokens.tokensByPlaceholder.empty() ? text : restorePlaceholderTokens(text, tokenTexts, run.tokens.prefix);
  };
  if (!tables->deletedTables.empty() || !tables->deletedColumns.empty()) {
    std::set<std::pair<std::int64_t, Address>> returned;
    for (const ReferenceResult::Formula& formula : *result.cells)
      returned.emplace(formula.sheet, Address{formula.row - 1, formula.column - 1});
    for (const TokenisedCell& item : tokenised) {
      const std::optional<ShiftedCell> to = edit.survivingCell(item.address.row, item.address.col, item.sheetID);
      if (!to) continue;
      const std::int64_t position = static_cast<std::int64_t>(run.sheetIndex.at(to->sheetID));
      if (returned.count({position, Address{to->row, to->col}})) continue;
      const std::string restored = restoreTokens(item.text);
      Sheet& sheet = run.sheet(to->sheetID);
      Cell cell = sheet.cellAt(to->row, to->col);
      if (cell.input == restored || restored.find("#REF!") == std::string::npos) continue;
      cell.input = restored;
      cell.cachedValue.reset();
      cell.setCachedType(std::nullopt);
      sheet.setCell(to->row, to->col, std::move(cell));
    }
  }
  for (const ReferenceResult::Formula& formula : *result.cells) {
    if (formula.sheet < 0 || formula.sheet >= static_cast<std::int64_t>(run.working.sheets.size()) ||
        formula.row < 1 || formula.row > kMaxRows || formula.column < 1 || formula.column > kMaxColumns)
      return FileError("A native formula update exceeds the worksheet limits.");
    Sheet& sheet = run.working.sheets[static_cast<std::size_t>(formula.sheet)];
    const Address at{formula.row - 1, formula.column - 1};
    // Without placeholders the text is read as it came, not copied first.
    const bool placeholders = !run.tokens.tokensByPlaceholder.empty();
    const std::string restored = placeholders ? restoreTokens(formula.input) : std::string();
    const std::string& input = placeholders ? restored : formula.input;
    // A stored cell is compared and changed in place: no copy of it, and an unchanged one
    // stays shared with the input.
    if (const Cell* stored = sheet.cells.find(at); stored && !input.empty()) {
      if (stored->input == input) continue;
      Cell* changed = sheet.cells.findMutable(at);
      changed->input = input;
      changed->cachedValue.reset();
      changed->setCachedType(std::nullopt);
      continue;
    }
    Cell cell = sheet.cellAt(formula.row - 1, formula.column - 1);
    if (cell.input == input) continue;
    cell.input = input;
    cell.cachedValue.reset();
    cell.setCachedType(std::nullopt);
    sheet.setCell(formula.row - 1, formula.column - 1, std::move(cell));
  }
  for (const ReferenceResult::Probe& probe : *result.probes)
    writeBackProbe(run, run.slots.at(probe.key), restoreTokens(probe.formula).substr(1));
  putBackGeometryRecords(run);
  renumberConditionalPriorities(run.working);
  if (run.working.names && !run.nameParts.empty()) {
    std::vector<DefinedName> names;
    for (const DefinedName& name : *run.working.names) {
      const auto found = run.nameParts.find(name.id);
      if (found == run.nameParts.end()) {
        names.push_back(name);
        continue;
      }
      const std::optional<std::string> text = printTitlesText(found->second, name);
      if (!text) continue;
      DefinedName kept = name;
      kept.formula = *text;
      names.push_back(std::move(kept));
    }
    if (names != *run.working.names) run.working.names = std::move(names);
  }
  for (Sheet& sheet : run.working.sheets) {
    dropEmpty(sheet.notes);
    dropEmpty(sheet.hyperlinks);
    dropEmpty(sheet.watchedCells);
    dropEmpty(sheet.merges);
    dropEmpty(sheet.validations);
    dropEmpty(sheet.conditionalFormats);
    dropEmpty(sheet.arrayRanges);
    dropEmpty(sheet.sparklines);
  }
  // What was absent and stays empty comes back absent; what was there keeps its own list
  // object where nothing changed, so the save sees no difference.
  for (std::size_t i = 0; i < workbook.sheets.size(); ++i) {
    const Sheet& was = workbook.sheets[i];
    Sheet& now = run.working.sheets[i];
    if (now.merges == was.merges) now.merges = was.merges;
    if (now.notes == was.notes) now.notes = was.notes;
    if (now.hyperlinks == was.hyperlinks) now.hyperlinks = was.hyperlinks;
    if (now.validations == was.validations) now.validations = was.validations;
    if (now.conditionalFormats == was.conditionalFormats) now.conditionalFormats = was.conditionalFormats;
    if (now.watchedCells == was.watchedCells) now.watchedCells = was.watchedCells;
    if (now.sparklines == was.sparklines) now.sparklines = was.sparklines;
    if (now.arrayRanges == was.arrayRanges) now.arrayRanges = was.arrayRanges;
  }
  Outcome<Workbook> refreshed = refreshTablesAfterGeometryEdit(edit, std::move(run.working));
  if (!refreshed) return refreshed.error();
  run.working = std::move(*refreshed);
  if (!annotationCountsWithinLimits(run.working)) return FileError(gmsg::kAnnotationLimits);
  checkCancellation();
  return std::move(run.working);
}

}  // namespace tarnell
