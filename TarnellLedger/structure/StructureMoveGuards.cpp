// The guard of a move of cells (a cut pasted, Move Selection). A move rewrites every formula,
// name and modelled object that reads or covers the cells it takes or covers, and nothing else
// changes: what the workbook keeps as read elsewhere stays as it is, byte for byte. So a move is
// refused only where the cells it takes (the source) or covers (the destination) hold, are read
// by, or are covered by something kept as read, and the refusal names it and the cell.
#include "structure/StructureGuardChecks.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "calculation/FormulaReferences.h"
#include "model/Address.h"
#include "model/SheetHelpers.h"
#include "model/UnicodeText.h"
#include "model/Utf16Units.h"
#include "model/WorkbookJSON.h"
#include "package-reader/PivotImport.h"
#include "package-writer/ConnectionParameters.h"
#include "protection/ProtectionGate.h"
#include "structure/CellGeometry.h"
#include "structure/StructureFormulaLimits.h"

namespace tarnell {

namespace structureguards {

namespace {

// Where a move meets something: the cell, and whether the move empties it (the source) or
// overwrites it (the destination).
struct MoveMeeting {
  std::size_t sheet = 0;
  Address cell;
  bool taken = false;
};

struct MoveGuardReach {
  const Workbook& book;
  std::size_t from = 0;
  std::size_t to = 0;
  MergeRange source;
  MergeRange destination;

  // The first cell of `range`, on the sheet at `sheet`, that the move takes or covers.
  std::optional<MoveMeeting> meets(std::size_t sheet, const MergeRange& range) const {
    if (sheet == from)
      if (const std::optional<MergeRange> both = intersectionRange(range, source)) return MoveMeeting{sheet, both->start, true};
    if (sheet == to)
      if (const std::optional<MergeRange> both = intersectionRange(range, destination))
        return MoveMeeting{sheet, both->start, false};
    return std::nullopt;
  }
  // Only the cells the move takes: an object anchored on the destination stays over it.
  std::optional<MoveMeeting> takes(std::size_t sheet, const MergeRange& range) const {
    if (sheet != from) return std::nullopt;
    if (const std::optional<MergeRange> both = intersectionRange(range, source)) return MoveMeeting{sheet, both->start, true};
    return std::nullopt;
  }
  bool edits(std::size_t sheet) const { return sheet == from || sheet == to; }
  std::string cell(const MoveMeeting& meeting) const {
    return sheetReferencePrefix(book.sheets[meeting.sheet].name) + cellKey(meeting.cell);
  }
  std::string place(std::size_t sheet, const MergeRange& range) const {
    return sheetReferencePrefix(book.sheets[sheet].name) +
           normalizedRangeText(range.start.row, range.start.col, range.end.row, range.end.col);
  }
  FileError refusal(const std::string& what, const std::string& verb, const MoveMeeting& meeting) const {
    return FileError(msg::moveMeetsKept(what, verb, cell(meeting), meeting.taken));
  }
};

// What a formula kept as written reads, as the move sees it: nothing it takes or covers
// (none), the first such cell, or cells it cannot place (`unplaced`). A relative reference
// reads, from each cell of its owner, as far beyond its written cell as that cell lies beyond
// the owner's first (`rowReach`, `columnReach`).
struct MoveReadOutcome {
  bool unplaced = false;
  std::optional<MoveMeeting> meeting;
};

MoveReadOutcome moveGuardReads(const std::string& text, std::size_t ownSheet, const MoveGuardReach& reach,
                               std::int64_t rowReach = 0, std::int64_t columnReach = 0) {
  MoveReadOutcome outcome;
  std::string_view body = text;
  while (!body.empty() && body.front() == '=') body.remove_prefix(1);
  const std::string formula = "=" + std::string(body);
  if (formula.size() > kMaxReferenceFormulaBytes) {
    outcome.unplaced = true;
    return outcome;
  }
  const std::vector<FormulaReferenceToken> tokens = formulaReferences(formula);
  if (tokens.size() >= kMaxFormulaReferences) {
    outcome.unplaced = true;
    return outcome;
  }
  // What is left when the references and quoted texts are taken out names cells only through
  // names, whose definitions the move rewrites, unless it holds a whole-row or whole-column
  // range, another sheet's name or a bracketed reference.
  icu::UnicodeString rest = unicode::utf16Units(formula);
  for (auto token = tokens.rbegin(); token != tokens.rend(); ++token) rest.remove(token->span.location, token->span.length);
  bool quoted = false;
  for (const char c : unicode::utf8Text(rest)) {
    if (c == '"') quoted = !quoted;
    else if (!quoted && (c == ':' || c == '!' || c == '[')) outcome.unplaced = true;
  }
  if (outcome.unplaced) return outcome;
  for (const FormulaReferenceToken& token : tokens) {
    const std::string reference = token.qualifier + token.first + (token.last ? ":" + *token.last : "");
    std::optional<std::pair<std::size_t, MergeRange>> read = resolveRangeReference(reference, ownSheet, reach.book);
    if (!read) {
      outcome.unplaced = true;
      return outcome;
    }
    read->second.end.row = std::min<std::int64_t>(read->second.end.row + rowReach, kMaxRows - 1);
    read->second.end.col = std::min<std::int64_t>(read->second.end.col + columnReach, kMaxColumns - 1);
    if (std::optional<MoveMeeting> met = reach.meets(read->first, read->second)) {
      outcome.meeting = met;
      return outcome;
    }
  }
  return outcome;
}

// A rule kept as read (a conditional format or a validation the model does not hold): the move
// may take or cover none of its cells, nor any cell its formulas read from them. `what` names
// it without its place.
Outcome<void> moveGuardKeptRule(const GuardPartFacts::ReferencingRule& rule, std::size_t ownSheet,
                                const MoveGuardReach& reach, const std::string& what) {
  if (rule.places.empty()) {
    if (reach.edits(ownSheet)) return FileError(msg::kConditionalCount);
    return {};
  }
  const std::string named = what + " on " + reach.place(ownSheet, rule.places.front());
  const Address anchor = rule.places.front().start;
  std::int64_t rowReach = 0;
  std::int64_t columnReach = 0;
  for (const MergeRange& range : rule.places) {
    if (std::optional<MoveMeeting> met = reach.meets(ownSheet, range)) return reach.refusal(named, "covers", *met);
    rowReach = std::max(rowReach, range.end.row - anchor.row);
    columnReach = std::max(columnReach, range.end.col - anchor.col);
  }
  for (const std::string& text : rule.texts) {
    const MoveReadOutcome read = moveGuardReads(text, ownSheet, reach, rowReach, columnReach);
    if (read.meeting) return reach.refusal(named, "reads", *read.meeting);
    if (read.unplaced) return FileError(msg::keptConditionalRuleMoved(reach.place(ownSheet, rule.places.front())));
  }
  return {};
}

// A chart kept as read: each of its formulas must read cells the move neither takes nor covers.
Outcome<void> moveGuardKeptChart(const KeptChartFormulas& kept, std::size_t ownSheet, const MoveGuardReach& reach) {
  const json& record = kept.json();
  const std::string name = guardJSONText(record, "name").value_or("");
  const json* formulas = record.is_object() && record.contains("formulas") ? &record["formulas"] : nullptr;
  if (!formulas || !formulas->is_array()) return FileError(msg::unfollowedChart(name));
  const std::string what = name.empty() ? std::string("A chart") : "The chart \u201c" + name + "\u201d";
  for (const json& formula : *formulas) {
    if (!formula.is_string()) return FileError(msg::unfollowedChart(name));
    const std::string text = formula.get<std::string>();
    if (text.empty()) continue;
    // A chart's formula lists its references with commas and brackets; what is left must be
    // names (chartNamePiece), whose definitions the move rewrites.
    const std::string full = "=" + text;
    const std::vector<FormulaReferenceToken> tokens = formulaReferences(full);
    if (tokens.size() >= kMaxFormulaReferences) return FileError(msg::unfollowedChart(name));
    icu::UnicodeString rest = unicode::utf16Units(full);
    for (auto token = tokens.rbegin(); token != tokens.rend(); ++token) {
      const std::string reference = token->qualifier + token->first + (token->last ? ":" + *token->last : "");
      const std::optional<std::pair<std::size_t, MergeRange>> read = resolveRangeReference(reference, ownSheet, reach.book);
      if (!read) return FileError(msg::unfollowedChart(name));
      if (std::optional<MoveMeeting> met = reach.meets(read->first, read->second)) return reach.refusal(what, "reads", *met);
      rest.replace(token->span.location, token->span.length, icu::UnicodeString(u' '));
    }
    if (!chartFormulaRestNamesOnly(rest, reach.book)) return FileError(msg::unfollowedChart(name));
  }
  return {};
}

// A pivot reads its source's cells and shows its output in cells the move does not rewrite:
// the move may take or cover neither.
Outcome<void> moveGuardPivots(const MoveGuardReach& reach) {
  const Workbook& book = reach.book;
  for (std::size_t s = 0; s < book.sheets.size(); ++s) {
    if (!book.sheets[s].pivots) continue;
    for (const WorkbookPivot& pivot : *book.sheets[s].pivots) {
      const std::string what = "The pivot \u201c" + pivot.name + "\u201d";
      for (const std::optional<MergeRange>& area : {pivot.output, pivot.tableRange})
        if (area)
          if (std::optional<MoveMeeting> met = reach.meets(s, *area))
            return reach.refusal(what + " on " + reach.place(s, *area), "shows its output in", *met);
      if (!pivot.output && !pivot.tableRange) return FileError(msg::movePivotUnplaced(pivot.name));
      const std::optional<std::pair<std::size_t, MergeRange>> source = resolvePackagePivotSource(pivot.source, book, s);
      if (!source) return FileError(msg::movePivotUnplaced(pivot.name));
      if (std::optional<MoveMeeting> met = reach.meets(source->first, source->second))
        return reach.refusal(what, "reads its data from", *met);
    }
  }
  return {};
}

// The charts and pictures the model keeps read-only, and the drawing objects it does not hold
// (read from the package's facts below): the move leaves them where they are, so none may be
// anchored on the cells it takes, and a chart may read none of the cells it takes or covers.
Outcome<void> moveGuardModelDrawings(const MoveGuardReach& reach) {
  const Workbook& book = reach.book;
  for (std::size_t s = 0; s < book.sheets.size(); ++s) {
    const Sheet& sheet = book.sheets[s];
    for (const auto* list : {sheet.charts.get(), sheet.images.get()}) {
      if (!list) continue;
      for (const PreservedRecord& record : *list) {
        const json& value = record.json();
        if (!guardJSONFlag(value, "unsupported") && !guardJSONText(value, "unsupported")) continue;
        const bool chart = list == sheet.charts.get();
        const std::string title = guardJSONText(value, chart ? "title" : "name").value_or("");
        const std::string what = (chart ? std::string("The chart") : std::string("The picture")) +
                                 (title.empty() ? std::string() : " \u201c" + title + "\u201d");
        if (const json* anchor = value.is_object() && value.contains("anchor") ? &value["anchor"] : nullptr) {
          Outcome<DrawingAnchor> read = fromJSONValue<DrawingAnchor>(*anchor);
          if (!read) {
            if (reach.edits(s)) return FileError(msg::kUnsupportedDrawings);
          } else if (!read->absolute.value_or(false)) {
            const MergeRange cells{read->start, read->start};
            if (std::optional<MoveMeeting> met = reach.takes(s, cells)) return reach.refusal(what, "is anchored on", *met);
          }
        }
        if (!chart) continue;
        const json* origin = value.contains("origin") ? &value["origin"] : nullptr;
        const std::optional<std::string> part = origin ? guardJSONText(*origin, "partPath") : std::nullopt;
        const KeptChartFormulas* kept = part ? keptChartOfPart(sheet, *part) : nullptr;
        if (!kept) return FileError(msg::unfollowedChart(title));
        if (Outcome<void> follows = moveGuardKeptChart(*kept, s, reach); !follows) return follows;
      }
    }
  }
  return {};
}

// A chart of the model whose extensions read cells (labels taken from a range) keeps those
// formulas as written: the move may take or cover none of the cells they read.
Outcome<void> moveGuardRestrictedCharts(const MoveGuardReach& reach) {
  const Workbook& book = reach.book;
  for (std::size_t s = 0; s < book.sheets.size(); ++s) {
    if (!book.sheets[s].charts) continue;
    for (const WorkbookChart& chart : *book.sheets[s].charts) {
      const json& value = chart.json();
      const std::optional<std::string> restriction = guardJSONText(value, "structureRestriction");
      if (!restriction) continue;
      const json* origin = value.contains("origin") ? &value["origin"] : nullptr;
      const std::optional<std::string> part = origin ? guardJSONText(*origin, "partPath") : std::nullopt;
      if (!part || !book.source) return FileError(*restriction);
      const Outcome<std::vector<std::string>> formulas = chartExtensionFormulas(*book.source, *part);
      if (!formulas || formulas->empty()) return FileError(*restriction);
      const std::string title = guardJSONText(value, "title").value_or("");
      const std::string what = title.empty() ? std::string("A chart") : "The chart \u201c" + title + "\u201d";
      for (const std::string& formula : *formulas) {
        const MoveReadOutcome read = moveGuardReads(formula, s, reach);
        if (read.meeting) return reach.refusal(what + ", through its labels,", "reads", *read.meeting);
        if (read.unplaced) return FileError(*restriction);
      }
    }
  }
  return {};
}

// Sheets that hold no cells (chart sheets): left as they are, their charts may read none of the
// cells the move takes or covers. Other kinds are refused.
Outcome<void> moveGuardUnmodelledSheets(const MoveGuardReach& reach) {
  const Workbook& book = reach.book;
  for (std::size_t s = 0; s < book.sheets.size(); ++s) {
    const Sheet& sheet = book.sheets[s];
    if (!sheet.readOnlyReason) continue;
    if (reach.edits(s) || !book.source) return FileError(msg::kUnmodeledSheet);
    if (sheet.keptChartFormulas && !sheet.keptChartFormulas->empty()) {
      for (const KeptChartFormulas& kept : *sheet.keptChartFormulas)
        if (Outcome<void> follows = moveGuardKeptChart(kept, s, reach); !follows) return follows;
      continue;
    }
    // Without its formulas, a chart sheet passes when its charts read only sheets the move
    // leaves alone.
    Outcome<std::shared_ptr<const GuardPackageFacts>> package{std::shared_ptr<const GuardPackageFacts>()};
    const GuardPartFacts* facts = sourcePartFacts(book, sheet, package);
    if (!package) return package.error();
    if (!facts || !facts->chartsheet || !facts->chartsheetReads) return FileError(msg::kUnmodeledSheet);
    for (const std::size_t edited : {reach.from, reach.to})
      if (facts->chartsheetReads->count(unicode::foldCase(book.sheets[edited].name)))
        return FileError(msg::kUnmodeledSheet);
  }
  return {};
}

// The cells of the workbook: a legacy array's cells hold one formula together, which the move
// carries only whole; the cells it covers may hold no part of one that does not move. Shared
// formulas pass: the model holds each member's own formula, and the save writes a member as
// its own wherever the move leaves its group reading otherwise.
Outcome<void> moveGuardCells(const MoveGuardReach& reach) {
  const Workbook& book = reach.book;
  std::optional<Outcome<void>> formulaRefused;
  for (std::size_t s = 0; s < book.sheets.size(); ++s) {
    const Sheet& sheet = book.sheets[s];
    for (const auto& [at, cell] : sheet.cells) {
      if (cell.formulaKind() == "array" && !cell.dynamicArray.value_or(false) && reach.edits(s)) {
        MergeRange range{at, at};
        if (cell.arrayRef().has_value()) {
          const auto read = parseRange(std::string_view(*cell.arrayRef()));
          if (!read) return FileError(msg::kSharedArrays);
          range = MergeRange{read->first, read->second};
        }
        const std::string place = reach.place(s, range);
        const bool inside = s == reach.from && range.start.row >= reach.source.start.row &&
                            range.end.row <= reach.source.end.row && range.start.col >= reach.source.start.col &&
                            range.end.col <= reach.source.end.col;
        // Whole, it would need its range written anew where it lands, which the save of a
        // legacy array does not do yet.
        if (inside) return FileError(msg::moveTakesArray(place));
        if (reach.takes(s, range)) return FileError(msg::moveCutsArray(place, true));
        if (reach.meets(s, range)) return FileError(msg::moveCutsArray(place, false));
      }
      const std::string& input = cell.input;
      if (formulaRefused || input.empty() || input.front() != '=') continue;
      if (Outcome<void> guard = guardStructureFormula(input); !guard) formulaRefused = std::move(guard);
    }
  }
  return formulaLimitsChecked(std::move(formulaRefused), book);
}

// What one worksheet part keeps as read.
Outcome<void> moveGuardWorksheetPart(const MoveGuardReach& reach, std::size_t s, const GuardPartFacts& facts) {
  const Workbook& book = reach.book;
  const Sheet& sheet = book.sheets[s];
  const bool edited = reach.edits(s);
  // Notes and links the model does not hold are kept where the file has them; a sheet that
  // holds only embedded objects and controls in its legacy drawing has none (their anchors are
  // checked below).
  const bool objectsOnly = facts.legacyObjectsOnly && (!sheet.notes || sheet.notes->empty());
  if (edited && (guardFlag(sheet.unmodeledHyperlinks) || (guardFlag(sheet.unmodeledNotes) && !objectsOnly)))
    return FileError(msg::moveSheetKeeps(sheet.name, "notes or hyperlinks"));
  if (Outcome<void> links = checkInternalLinks(book, sheet, ""); !links) return links;
  if (edited && guardFlag(sheet.unmodeledWatches)) return FileError(msg::moveSheetKeeps(sheet.name, "watched cells"));
  if (guardFlag(sheet.unmodeledSparklines) || !facts.sheetEditExtensionsKnown) return FileError(msg::kSparklines);
  if (edited && (guardFlag(sheet.unmodeledScenarios) || (facts.scenariosElement && !sheet.scenarios)))
    return FileError(msg::kScenarios);
  if (edited && !facts.unplacedContent.empty())
    return FileError(msg::moveSheetKeeps(sheet.name, facts.unplacedContent.front() == "smartTags"
                                                         ? std::string("smart tags")
                                                         : std::string("web publishing items")));
  if (edited && !facts.placesReadable) return FileError(msg::kWorksheetContent);
  for (const GuardPartFacts::KeptPlace& kept : facts.keptPlaces)
    if (std::optional<MoveMeeting> met = reach.meets(s, kept.place)) {
      std::string what = "The " + kept.what + " on " + reach.place(s, kept.place);
      return reach.refusal(what, "covers", *met);
    }
  for (const GuardPartFacts::ReferencingRule& rule : facts.extensionRules)
    if (Outcome<void> kept = moveGuardKeptRule(rule, s, reach, "A conditional format of a later file format"); !kept)
      return kept;
  for (const GuardPartFacts::ReferencingRule& rule : facts.validationRules)
    if (Outcome<void> kept = moveGuardKeptRule(rule, s, reach, "A data validation of a later file format"); !kept)
      return kept;
  // Conditional rules the model does not hold stay as the file has them.
  const Sheet* snapshot = book.source ? sourceSnapshotSheet(book.source->sheets, sheet) : nullptr;
  const std::size_t modelled = snapshot && snapshot->conditionalFormats ? snapshot->conditionalFormats->size() : 0;
  if (facts.conditionalRules != modelled)
    for (const GuardPartFacts::ReferencingRule& rule : facts.allConditionalRules)
      if (!conditionalRuleModelled(snapshot, rule))
        if (Outcome<void> kept = moveGuardKeptRule(rule, s, reach, "A conditional format this program does not edit");
            !kept)
          return kept;
  // A data consolidation reads its sources where they are.
  for (const std::string& text : facts.consolidationSources) {
    const MoveReadOutcome read = moveGuardReads(text, s, reach);
    if (read.meeting)
      return reach.refusal("The data consolidation of the sheet \u201c" + sheet.name + "\u201d", "reads", *read.meeting);
    if (read.unplaced && edited) return FileError(msg::kWorksheetContent);
  }
  // Objects anchored to cells that the model does not hold stay where they are: none may be
  // anchored on the cells the move takes, nor read a cell it takes or covers.
  const bool unheldDrawings = sheet.drawingUnmodeledCount.value_or(0) >= 1 || facts.wrappedDrawingObjects > 0;
  if (edited && ((facts.objectElements && !facts.objectAnchorsReadable) || (unheldDrawings && !facts.keptDrawingMovable)))
    return FileError(msg::kUnsupportedDrawings);
  for (const auto& [name, cells] : facts.keptAnchors)
    if (std::optional<MoveMeeting> met = reach.takes(s, cells))
      return reach.refusal(name.empty() ? std::string("A drawing object") : "The object \u201c" + name + "\u201d",
                           "is anchored on", *met);
  for (const auto* links : {&facts.objectLinks, &facts.keptDrawingLinks})
    for (const auto& [name, reference] : *links) {
      const MoveReadOutcome read = moveGuardReads(reference, s, reach);
      const std::string what = name.empty() ? std::string("A drawing object") : "The object \u201c" + name + "\u201d";
      if (read.meeting) return reach.refusal(what, "reads", *read.meeting);
      if (read.unplaced) return FileError(msg::linkedDrawingObject(name));
    }
  for (const auto& [name, location] : facts.keptDrawingHyperlinks) {
    if (!hyperlinkLocationResolves(location, book) && hyperlinkLocationNamesNoCell(location, book)) continue;
    const MoveReadOutcome read = moveGuardReads(location, s, reach);
    const std::string what = name.empty() ? std::string("A drawing object") : "The object \u201c" + name + "\u201d";
    if (read.meeting) return reach.refusal(what + ", through its link,", "reads", *read.meeting);
    if (read.unplaced) return FileError(msg::linkedDrawingObject(name));
  }
  // A drawing whose objects the model did not read at all.
  const bool modelsDrawings = (sheet.charts && !sheet.charts->empty()) || (sheet.images && !sheet.images->empty());
  if (edited && facts.drawingElement && !modelsDrawings && !facts.drawingEmpty && facts.keptAnchors.empty())
    return FileError(msg::kUnsupportedDrawings);
  // External data queries fill their cells anew when refreshed.
  std::vector<std::pair<std::string, std::optional<MergeRange>>> queries;
  for (const std::string& path : facts.queryTableTables) queries.emplace_back("", queryTableArea(book, s, path, ""));
  for (const std::string& name : facts.queryTableNames) queries.emplace_back(name, queryTableArea(book, s, "", name));
  for (const auto& [name, area] : queries) {
    if (!area) {
      if (edited) return FileError(msg::kQueryTable);
      continue;
    }
    const std::string what = (name.empty() ? std::string("The external data query") : "The external data query \u201c" + name + "\u201d") +
                             " on " + reach.place(s, *area);
    if (std::optional<MoveMeeting> met = reach.meets(s, *area)) return reach.refusal(what, "fills", *met);
  }
  return {};
}

// The package's side: definitions linked to data elsewhere, and what each worksheet part keeps.
Outcome<void> moveGuardPackage(const MoveGuardReach& reach) {
  const Workbook& book = reach.book;
  const ExcelSource& source = *book.source;
  Outcome<std::shared_ptr<const GuardPackageFacts>> read = workbookPackageFacts(book);
  if (!read) return read.error();
  const GuardPackageFacts& facts = **read;
  // Links to other workbooks, custom views and the caches of the pivots checked above name no
  // cell of this workbook that a move could leave elsewhere: a moved formula's external
  // reference stays as written.
  if (!facts.workbookExtension.empty()) return FileError(msg::workbookExtension(facts.workbookExtension));
  if (facts.sharedHistory) return FileError(msg::kSharedHistory);
  if (facts.linkedParts || !pivotPartsModelled(book, facts)) return FileError(msg::kLinkedParts);
  for (const GuardPackageFacts::ConnectionParameter& parameter : facts.connectionCells) {
    std::optional<ConnectionParameterCell> cell = readConnectionParameterCell(parameter.cell);
    const Sheet* now = cell ? connectionParameterSheet(book, source, *cell) : nullptr;
    const std::optional<MergeRange> range = now ? connectionParameterRangeNow(*now, *cell) : std::nullopt;
    if (!range) return FileError(msg::kQueryTable);
    const std::size_t index = static_cast<std::size_t>(now - book.sheets.data());
    const std::string what = parameter.connection.empty() ? std::string("A data connection")
                                                          : "The data connection \u201c" + parameter.connection + "\u201d";
    if (std::optional<MoveMeeting> met = reach.meets(index, *range))
      return reach.refusal(what, "reads a query parameter from", *met);
  }
  for (std::size_t s = 0; s < book.sheets.size(); ++s) {
    const Sheet& sheet = book.sheets[s];
    if (sheet.readOnlyReason) continue;
    const auto path = source.paths.find(sheet.sourceSheetID ? *sheet.sourceSheetID : sheet.id);
    if (path == source.paths.end()) continue;
    if (Outcome<void> part = moveGuardWorksheetPart(reach, s, facts.parts.at(path->second)); !part) return part;
  }
  return {};
}

}  // namespace

}  // namespace structureguards

Outcome<void> checkCellMoveEditable(const Workbook& book, const CellMovePlace& move) {
  using namespace structureguards;
  if (book.source && book.source->schemaRevision.value_or(0) != 1) return FileError(msg::kOlderModel);
  const auto indexOf = [&](const std::string& id) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < book.sheets.size(); ++i)
      if (book.sheets[i].id == id) return i;
    return std::nullopt;
  };
  const std::optional<std::size_t> from = indexOf(move.sheetID);
  const std::optional<std::size_t> to = indexOf(move.destinationSheetID);
  if (!from || !to) return FileError(msg::kUnmodeledSheet);
  const MoveGuardReach reach{book, *from, *to, move.source, move.destination};
  // The sheets the move takes from and writes to may not be protected; a protected sheet
  // elsewhere keeps its locked cells, whose formulas follow the cells as the commit's
  // protection check allows.
  for (const std::size_t s : {*from, *to}) {
    const Sheet& sheet = book.sheets[s];
    if (sheet.protection && boolAttribute(sheet.protection->attributes, "sheet", false))
      return FileError(msg::moveProtectedSheet(sheet.name));
  }
  if (Outcome<void> pivots = moveGuardPivots(reach); !pivots) return pivots;
  if (Outcome<void> drawings = moveGuardModelDrawings(reach); !drawings) return drawings;
  if (Outcome<void> restricted = moveGuardRestrictedCharts(reach); !restricted) return restricted;
  if (Outcome<void> charts = checkChartReferences(book); !charts) return charts;
  if (Outcome<void> sheets = moveGuardUnmodelledSheets(reach); !sheets) return sheets;
  if (Outcome<void> cells = moveGuardCells(reach); !cells) return cells;
  if (!book.source) return {};
  return moveGuardPackage(reach);
}

}  // namespace tarnell
