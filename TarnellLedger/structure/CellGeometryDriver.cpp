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
#include "structure/GeometryRun.h"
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

using namespace cellgeometry;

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
        landed.end.col - landed.start.col != spill.end.col - spill.start.col) {
      if (!edit.isMove()) return FileError(gmsg::kSpill);
      const std::string& owner = key.sheet;
      const auto sheet = std::find_if(book.sheets.begin(), book.sheets.end(), [&owner](const Sheet& s) { return s.id == owner; });
      return FileError(gmsg::moveCutsSpill((sheet == book.sheets.end() ? std::string() : sheetReferencePrefix(sheet->name)) +
                                           cellKey(key.address)));
    }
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
    // A legacy array's cells hold one formula together, which a move leaves where it is (its
    // guard refuses one that would take or cover any of them): they keep their marks and range.
    const auto legacy = [](const Cell& cell) { return cell.formulaKind() == "array" && cell.dynamicArray != true; };
    const Sheet& was = run.input.sheets[run.sheetIndex.at(id)];
    if (was.arrayRanges)
      for (const auto& [key, area] : *was.arrayRanges)
        if (const std::optional<Address> at = parseAddress(key))
          if (const Cell* anchor = was.cells.find(*at); anchor && legacy(*anchor))
            sheet.arrayRanges.editOrCreate()[key] = area;
    std::vector<Address> marked;
    for (const auto& entry : sheet.cells)
      if (!legacy(entry.second) &&
          (entry.second.dynamicArray == true || entry.second.formulaKind() == "spill" || entry.second.spillParent()))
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
  // A move is checked against the cells it takes and covers; a shift, which moves every cell
  // beyond the rectangle, against the whole workbook.
  if (edit.isMove()) {
    const CellMovePlace place{edit.sheetID, edit.range, edit.destinationSheetID(),
                              edit.destinationRange().value_or(edit.range)};
    if (Outcome<void> guard = checkCellMoveEditable(workbook, place); !guard) return guard.error();
  } else if (Outcome<void> guard = checkStructureEditable(workbook, edit.sheetID, cellGeometryKindText(edit.kind));
             !guard) {
    return guard.error();
  }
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
      takeRewrittenFormula(*sheet.cells.findMutable(at), input);
      continue;
    }
    Cell cell = sheet.cellAt(formula.row - 1, formula.column - 1);
    if (cell.input == input) continue;
    takeRewrittenFormula(cell, input);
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
