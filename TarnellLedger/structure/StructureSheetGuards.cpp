// The guard of a sheet renamed, deleted or duplicated.
// Renaming, deleting or duplicating a sheet moves no cell: what holds places alone (sort
// states, ignored errors, anchors, notes, protected ranges) cannot come to point elsewhere. What
// matters is what names the sheet by name: the transform rewrites every formula, name, rule,
// link and chart the model holds, and the save a renamed sheet in pivot caches and extension
// rules; nothing else kept as read may name it. A duplicate changes nothing of the other
// sheets, and its copy must be one the save can write whole.
#include "structure/StructureGuardChecks.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "calculation/FormulaRewrite.h"
#include "model/Address.h"
#include "model/Queries.h"
#include "model/SheetHelpers.h"
#include "model/UnicodeText.h"
#include "package-reader/PivotImport.h"
#include "package-writer/ConnectionParameters.h"
#include "package-writer/WorkbookManifest.h"
#include "protection/ProtectionGate.h"
#include "structure/StructureFormulaLimits.h"

namespace tarnell::structureguards {

namespace {

// Whether a text names the sheet `name` as a qualifier ("Data!A1", "'My data'!A1"), alone or as
// an end of a run of sheets ("Jan:Data!A1").
bool sheetGuardTextNamesSheet(std::string_view text, const std::string& name) {
  if (text.empty() || name.empty()) return false;
  if (renameSheetInFormula(text, name, "\x01") != text) return true;
  const std::string folded = unicode::foldCase(text);
  const std::string sheet = unicode::foldCase(name);
  for (std::size_t at = folded.find(sheet); at != std::string::npos; at = folded.find(sheet, at + 1)) {
    const std::size_t end = at + sheet.size();
    const bool runBefore = at > 0 && folded[at - 1] == ':';
    const bool runAfter = end < folded.size() && folded[end] == ':';
    if (runBefore || runAfter) return true;
  }
  return false;
}

// The verb of a sheet edit in a sentence.
std::string sheetGuardVerb(std::string_view action) {
  return action == "rename_sheet" ? "renaming" : action == "delete_sheet" ? "deleting" : "duplicating";
}

// "The pivot “Sales” in 'Report'!A3", as a refusal names it.
std::string sheetGuardPivotPlace(const WorkbookPivot& pivot, const Sheet& sheet) {
  const Address at = pivot.output ? pivot.output->start : pivot.tableRange ? pivot.tableRange->start : pivot.start;
  return (pivot.name.empty() ? std::string("The pivot") : "The pivot \u201c" + pivot.name + "\u201d") + " in " +
         sheetReferencePrefix(sheet.name) + cellKey(at);
}

// Pivots: a pivot on another sheet that does not read the sheet is untouched. One reading the
// renamed sheet follows the rename (its source is rewritten, its cache written with the new
// name); one on the deleted sheet goes with it, but one reading it from elsewhere would be left
// without a source. A pivot on a duplicated sheet is not copied yet.
Outcome<void> checkSheetEditPivots(const Workbook& book, const Sheet& edited, const std::string& action) {
  for (std::size_t s = 0; s < book.sheets.size(); ++s) {
    const Sheet& sheet = book.sheets[s];
    if (!sheet.pivots) continue;
    for (const WorkbookPivot& pivot : *sheet.pivots) {
      const bool sits = sheet.id == edited.id;
      if (action == "duplicate_sheet") {
        if (sits) return FileError(msg::pivotNotCopied(sheetGuardPivotPlace(pivot, sheet)));
        continue;
      }
      const std::optional<std::pair<std::size_t, MergeRange>> source = resolvePackagePivotSource(pivot.source, book, s);
      const bool reads = source ? book.sheets[source->first].id == edited.id
                                : sheetGuardTextNamesSheet(pivot.source, edited.name) || !sits;
      if (!reads) continue;
      if (action == "rename_sheet") {
        // A source naming the sheet is rewritten; one read through a name or a table follows it.
        if (!source) return FileError(msg::sheetNamedUnfollowed(sheetGuardPivotPlace(pivot, sheet), edited.name, "renaming"));
        continue;
      }
      if (!sits) return FileError(msg::pivotReadsDeletedSheet(sheetGuardPivotPlace(pivot, sheet), edited.name));
    }
  }
  return {};
}

// The charts and drawings the model holds on `sheet` that a sheet edit could leave pointing
// elsewhere: a chart kept as read whose formulas the transform cannot rewrite (it reads through
// something else), or, on a duplicated sheet, one reading its own sheet, whose copy would go on
// reading the source.
Outcome<void> checkSheetEditKeptCharts(const Sheet& sheet, const Sheet& edited, const std::string& action) {
  const bool duplicating = action == "duplicate_sheet";
  if (duplicating && sheet.id != edited.id) return {};
  const std::string where = " on " + sheet.name;
  if (sheet.charts)
    for (const WorkbookChart& chart : *sheet.charts) {
      const json& record = chart.json();
      if (!guardJSONFlag(record, "unsupported") && !guardJSONText(record, "unsupported")) continue;
      const json* origin = record.contains("origin") ? &record["origin"] : nullptr;
      const std::optional<std::string> part = origin ? guardJSONText(*origin, "partPath") : std::nullopt;
      const KeptChartFormulas* kept = part ? keptChartOfPart(sheet, *part) : nullptr;
      const std::string name = guardJSONText(record, "name").value_or("");
      const std::string what = (name.empty() ? std::string("A chart") : "The chart \u201c" + name + "\u201d") + where;
      if (!kept) return FileError(msg::chartUnreadForSheetEdit(what, sheetGuardVerb(action)));
      const json* formulas = kept->json().is_object() && kept->json().contains("formulas") ? &kept->json()["formulas"]
                                                                                          : nullptr;
      if (!formulas || !formulas->is_array()) return FileError(msg::unfollowedChart(name));
      for (const json& formula : *formulas) {
        if (!formula.is_string()) return FileError(msg::unfollowedChart(name));
        const std::string text = formula.get<std::string>();
        if (!guardStructureFormula(text)) return FileError(msg::unfollowedChart(name));
        if (duplicating && sheetGuardTextNamesSheet(text, edited.name))
          return FileError(msg::copyKeepsReadingSource(what, edited.name));
      }
    }
  return {};
}

// A sheet that holds no cells (a chart sheet, a dialog or macro sheet) is left as it is by a
// duplicate; a rename or delete reaches it only where it names the sheet. A chart sheet's charts
// read sheets by name alone (chartsheetReads), and their formulas, kept in the model, are
// rewritten with every other formula; of any other kind nothing is known.
Outcome<void> checkSheetEditUnmodeledSheet(const Workbook& book, const Sheet& sheet, const Sheet& edited,
                                           const std::string& action) {
  if (action == "duplicate_sheet") return {};
  if (!book.source) return FileError(msg::kUnmodeledSheet);
  Outcome<std::shared_ptr<const GuardPackageFacts>> package{std::shared_ptr<const GuardPackageFacts>()};
  const GuardPartFacts* found = sourcePartFacts(book, sheet, package);
  if (!package) return package.error();
  if (!found || !found->chartsheet || !found->chartsheetNames) return FileError(msg::kUnmodeledSheet);
  const GuardPartFacts& facts = *found;
  if (!facts.chartsheetNames->count(unicode::foldCase(edited.name))) return {};
  const std::string what = "The chart sheet \u201c" + sheet.name + "\u201d";
  if (!facts.chartsheetReads || !sheet.keptChartFormulas) return FileError(msg::sheetNamedUnfollowed(what, edited.name, sheetGuardVerb(action)));
  for (const KeptChartFormulas& kept : *sheet.keptChartFormulas) {
    const json* formulas = kept.json().is_object() && kept.json().contains("formulas") ? &kept.json()["formulas"] : nullptr;
    if (!formulas || !formulas->is_array())
      return FileError(msg::sheetNamedUnfollowed(what, edited.name, sheetGuardVerb(action)));
    for (const json& formula : *formulas)
      if (!formula.is_string() || !guardStructureFormula(formula.get<std::string>()))
        return FileError(msg::sheetNamedUnfollowed(what, edited.name, sheetGuardVerb(action)));
  }
  return {};
}

// What a worksheet part holds that the model does not, under a sheet edit. For a duplicate only
// the copied sheet counts: its copy must lose nothing of it and read itself where it did.
Outcome<void> checkSheetEditPart(const Workbook& book, const Sheet& sheet, const GuardPartFacts& facts,
                                 const Sheet& edited, const std::string& action) {
  const bool duplicating = action == "duplicate_sheet";
  const bool own = sheet.id == edited.id;
  if (duplicating && !own) return {};
  const std::string verb = sheetGuardVerb(action);
  // Hyperlinks the model does not hold may name the sheet, and a copy could not carry them.
  if (guardFlag(sheet.unmodeledHyperlinks))
    return FileError(duplicating ? unsafeDuplicateSentence(sheet.name, {"links this program does not edit"})
                                 : std::string(msg::kAnnotations));
  if (sheet.hyperlinks)
    for (const CellHyperlink& link : *sheet.hyperlinks) {
      const json& value = link.json();
      if (value.is_object() && value.contains("target") && !value["target"].is_null()) continue;
      const std::optional<std::string> location = guardJSONText(value, "location");
      if (!location || hyperlinkLocationResolves(*location, book)) continue;
      if (!hyperlinkLocationNamesNoCell(*location, book)) return FileError(msg::kHyperlinkDestination);
    }
  // Notes, watched cells and scenarios hold places on their own sheet alone; a copy must carry
  // the ones the model does not hold. Shapes of the legacy drawing that are not notes are
  // mostly embedded objects or controls, which the refusal names where it can.
  if (duplicating && guardFlag(sheet.unmodeledNotes))
    return FileError(unsafeDuplicateSentence(sheet.name, facts.uncopiedRelationship.what.empty()
                                                             ? UncopiedRelationship{"notes or form controls this program does not edit"}
                                                             : facts.uncopiedRelationship));
  if (duplicating && guardFlag(sheet.unmodeledWatches))
    return FileError(unsafeDuplicateSentence(sheet.name, {"watched cells this program does not edit"}));
  if (guardFlag(sheet.unmodeledSparklines) || !facts.sheetEditExtensionsKnown) return FileError(msg::kSparklines);
  if (duplicating && (facts.conditionalExtension || facts.validationExtension))
    return FileError(unsafeDuplicateSentence(
        sheet.name, {facts.conditionalExtension ? "conditional formats of a later file format"
                                                : "data validations of a later file format"}));
  // The formulas of the extension's conditional formats and data validations are written again
  // with a renamed sheet's new name; a deleted sheet, or a copy's source, they would go on naming.
  const bool renaming = action == "rename_sheet";
  for (const GuardPartFacts::ReferencingRule& group : facts.extensionRules)
    for (const std::string& text : group.texts)
      if (!renaming && sheetGuardTextNamesSheet(text, edited.name))
        return FileError(msg::sheetNamedUnfollowed("A conditional format on " + sheet.name, edited.name, verb));
  for (const std::string& text : facts.validationExtensionTexts)
    if (!renaming && sheetGuardTextNamesSheet(text, edited.name))
      return FileError(msg::sheetNamedUnfollowed("A data validation on " + sheet.name, edited.name, verb));
  if (duplicating && (guardFlag(sheet.unmodeledScenarios) || (facts.scenariosElement && !sheet.scenarios)))
    return FileError(msg::kScenarios);
  for (const std::string& text : facts.consolidationSources)
    if (sheetGuardTextNamesSheet(text, edited.name) || (duplicating && text.find('!') == std::string::npos))
      return FileError(msg::sheetNamedUnfollowed("The data consolidation on " + sheet.name, edited.name, verb));
  // Embedded objects, controls and drawing objects the model does not hold: their anchors stay
  // with their sheet; a link of theirs to cells must not name the sheet. A hyperlink's place is
  // given a renamed sheet's new name in the package.
  for (const auto* links : {&facts.objectLinks, &facts.keptDrawingLinks, &facts.keptDrawingHyperlinks}) {
    if (links == &facts.keptDrawingHyperlinks && renaming) continue;
    for (const auto& [name, reference] : *links)
      if (reference == "#unreadable" || sheetGuardTextNamesSheet(reference, edited.name)) {
        const std::string what =
            (name.empty() ? std::string("A drawing object") : "The drawing object \u201c" + name + "\u201d") + " on " +
            sheet.name;
        return FileError(duplicating ? msg::copyKeepsReadingSource(what, edited.name)
                                     : msg::sheetNamedUnfollowed(what, edited.name, verb));
      }
  }
  if (duplicating && (!facts.queryTableTables.empty() || !facts.queryTableNames.empty()))
    return FileError(unsafeDuplicateSentence(sheet.name, {"an external data query"}));
  if (duplicating && !facts.relationshipsDuplicable)
    return FileError(unsafeDuplicateSentence(sheet.name, facts.uncopiedRelationship));
  // Conditional rules the model does not hold are kept as read, and a copy's part is the sheet's
  // own: a rule naming no sheet is copied exactly. One naming the sheet would be left naming its
  // old name, or, in a copy, go on reading the source.
  const Sheet* snapshot = book.source ? sourceSnapshotSheet(book.source->sheets, sheet) : nullptr;
  const std::size_t modelled = snapshot && snapshot->conditionalFormats ? snapshot->conditionalFormats->size() : 0;
  if (facts.conditionalRules == modelled) return {};
  const std::string what = "A conditional format on " + sheet.name;
  for (const GuardPartFacts::ReferencingRule& rule : facts.referencingRules) {
    if (conditionalRuleModelled(snapshot, rule)) continue;
    for (const std::string& text : rule.texts)
      if (sheetGuardTextNamesSheet(text, edited.name))
        return FileError(duplicating ? msg::copyKeepsReadingSource(what, edited.name)
                                     : msg::sheetNamedUnfollowed(what, edited.name, verb));
  }
  return {};
}

// The package's side of a sheet edit: the workbook's linked definitions, then each worksheet.
// Links to other workbooks, custom views and connections name no sheet of this one; a cell a
// connection reads its parameter from may, and follows a rename.
Outcome<void> checkSheetEditPackage(const Workbook& book, const Sheet& edited, const std::string& action) {
  const ExcelSource& source = *book.source;
  Outcome<std::shared_ptr<const GuardPackageFacts>> read = workbookPackageFacts(book);
  if (!read) return read.error();
  const GuardPackageFacts& facts = **read;
  if (!facts.workbookExtension.empty()) return FileError(msg::workbookExtension(facts.workbookExtension));
  if (facts.linkedParts || !pivotPartsModelled(book, facts)) return FileError(msg::kLinkedParts);
  // A connection's parameter cell follows a renamed sheet (the save writes its new name); a
  // deleted sheet would leave the query without its value. One that does not read as a sheet's
  // cell must not name the sheet.
  if (action != "duplicate_sheet")
    for (const GuardPackageFacts::ConnectionParameter& parameter : facts.connectionCells) {
      std::optional<ConnectionParameterCell> cell = readConnectionParameterCell(parameter.cell);
      const Sheet* now = cell ? connectionParameterSheet(book, source, *cell) : nullptr;
      if (!now && sheetGuardTextNamesSheet(parameter.cell, edited.name))
        return FileError(msg::sheetNamedUnfollowed("A data connection\u2019s parameter cell " + parameter.cell,
                                                   edited.name, sheetGuardVerb(action)));
      if (!now || action != "delete_sheet" || now->id != edited.id) continue;
      cell->sheet = now->name;
      cell->range = connectionParameterRangeNow(*now, *cell).value_or(cell->range);
      return FileError(
          msg::connectionParameterSheetDeleted(parameter.connection, connectionParameterCellText(*cell), edited.name));
    }
  for (const Sheet& sheet : book.sheets) {
    if (sheet.readOnlyReason) continue;
    const auto path = source.paths.find(sheet.sourceSheetID ? *sheet.sourceSheetID : sheet.id);
    if (path == source.paths.end()) continue;
    if (Outcome<void> part = checkSheetEditPart(book, sheet, facts.parts.at(path->second), edited, action); !part)
      return part;
  }
  return {};
}


}  // namespace

// The guard of a sheet renamed, deleted or duplicated, once the workbook's structure lock has
// been checked. A sheet's own protection guards its cells, not its name or place in the list.
Outcome<void> checkSheetListEdit(const Workbook& book, const std::string& sheetID, const std::string& action) {
  const auto found = std::find_if(book.sheets.begin(), book.sheets.end(), [&](const Sheet& s) { return s.id == sheetID; });
  if (found == book.sheets.end() || found->readOnlyReason) return FileError(msg::kUnmodeledSheet);
  const Sheet& edited = *found;
  // A sheet's protection keeps its locked content: the commit's gate refuses its deletion, which
  // is said before the edit runs.
  if (action == "delete_sheet" && edited.protection && boolAttribute(edited.protection->attributes, "sheet", false))
    return FileError(kUnprotectSheetToDelete);
  if (Outcome<void> pivots = checkSheetEditPivots(book, edited, action); !pivots) return pivots;
  // A copy's drawing is written from the model's charts and pictures alone.
  if (action == "duplicate_sheet" && edited.drawingUnmodeledCount.value_or(0) >= 1)
    return FileError(msg::uncopiedDrawingObjects(edited.name, *edited.drawingUnmodeledCount));
  // A chart sheet's charts are checked by what they read (checkSheetEditUnmodeledSheet).
  for (const Sheet& sheet : book.sheets)
    if (!sheet.readOnlyReason)
      if (Outcome<void> charts = checkSheetEditKeptCharts(sheet, edited, action); !charts) return charts;
  if (Outcome<void> charts = checkRestrictedCharts(book, edited.id, action, nullptr); !charts) return charts;
  if (Outcome<void> charts = checkChartReferences(book); !charts) return charts;
  for (const Sheet& sheet : book.sheets)
    if (sheet.readOnlyReason)
      if (Outcome<void> kept = checkSheetEditUnmodeledSheet(book, sheet, edited, action); !kept) return kept;
  // Every formula is rewritten by the engine, legacy arrays and the members of shared formulas
  // alike (the model holds each cell's own formula): only the rewrite's own limits apply.
  for (const Sheet& sheet : book.sheets)
    for (const auto& entry : sheet.cells) {
      const std::string& input = entry.second.input;
      if (input.empty() || input.front() != '=') continue;
      if (Outcome<void> guard = guardStructureFormula(input); !guard) return guard;
    }
  if (book.names)
    for (const DefinedName& name : *book.names)
      if (Outcome<void> guard = guardStructureFormula(name.formula); !guard) return guard;
  if (!book.source) return {};
  return checkSheetEditPackage(book, edited, action);
}

}  // namespace tarnell::structureguards
