// The texts kept outside cells (names, charts, tables and the records kept as read) sent to the
// engine as probes by a cell geometry edit, and its answers written back where each came from.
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

// The copy to edit of the record a probe answers, from the edits of its sheet's list of that
// kind (made on first use); null when the record is gone.
json* geometryPendingRecord(GeometryRun& run, const GeometrySlot& slot, const std::vector<PreservedRecord>& list) {
  auto found = run.recordEdits.find({slot.sheetID, slot.kind});
  if (found == run.recordEdits.end()) found = run.recordEdits.emplace(std::make_pair(slot.sheetID, slot.kind), RecordListEdits(list)).first;
  return found->second.record(slot.objectID);
}

}  // namespace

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

}  // namespace tarnell::cellgeometry
