// The guard's side of what a worksheet part holds that the model does not: internal links,
// conditional rules and extensions kept as read, sort states, objects, controls and drawings.
#include "structure/StructureGuardChecks.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/unistr.h>

#include "calculation/FormulaReferences.h"
#include "model/Address.h"
#include "model/Queries.h"
#include "model/SheetHelpers.h"
#include "model/UnicodeText.h"
#include "model/Utf16Units.h"
#include "structure/StructureFormulaLimits.h"

namespace tarnell::structureguards {

bool hyperlinkLocationResolves(const std::string& location, const Workbook& book) {
  if (location.find("#REF!") != std::string::npos) return true;
  if (resolveSheetRange(location, book)) return true;
  if (parseRange(location)) return true;
  if (!book.names) return false;
  const std::string folded = unicode::foldCase(location);
  return std::any_of(book.names->begin(), book.names->end(),
                     [&](const DefinedName& name) { return unicode::foldCase(name.name) == folded; });
}

namespace {

// The sheet a link's location names whole ("Sheet2", "'My data'"), if any.
const Sheet* hyperlinkWholeSheet(const std::string& location, const Workbook& book) {
  std::string name = location;
  if (location.size() >= 2 && location.front() == '\'' && location.back() == '\'') {
    const std::optional<SheetQualifiedText> split = splitSheetQualifiedReference(location + "!");
    if (!split || !split->hasSheet) return nullptr;
    name = split->sheet;
  }
  const std::string folded = unicode::foldCase(name);
  for (const Sheet& sheet : book.sheets)
    if (unicode::foldCase(sheet.name) == folded) return &sheet;
  return nullptr;
}

}  // namespace

// Whether a location that reads as no range and no defined name of the workbook names no cell
// either: a whole sheet, a sheet the workbook does not have ("Gone!A1"), or a bare word that is
// neither a sheet's nor a name's (a sheet or a name the workbook does not have). Other texts,
// which may name cells of a sheet in a way not read here, do not pass.
bool hyperlinkLocationNamesNoCell(const std::string& location, const Workbook& book) {
  if (hyperlinkWholeSheet(location, book)) return true;
  const std::optional<SheetQualifiedText> split = splitSheetQualifiedReference(location);
  if (!split) return false;
  if (split->hasSheet) {
    const std::string folded = unicode::foldCase(split->sheet);
    return std::none_of(book.sheets.begin(), book.sheets.end(),
                        [&](const Sheet& sheet) { return unicode::foldCase(sheet.name) == folded; });
  }
  if (location.empty() || (location.front() >= '0' && location.front() <= '9')) return false;
  return std::all_of(location.begin(), location.end(), [](char c) {
    return static_cast<unsigned char>(c) >= 0x80 || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '\\';
  });
}

// The internal links of a sheet: each must read as a place of the workbook, or name no cell
// (kept as written); one naming the sheet `renamedSheetID` whole would be left naming its old
// name.
Outcome<void> checkInternalLinks(const Workbook& book, const Sheet& sheet, const std::string& renamedSheetID) {
  if (!sheet.hyperlinks) return {};
  for (const CellHyperlink& link : *sheet.hyperlinks) {
    const json& value = link.json();
    if (value.is_object() && value.contains("target") && !value["target"].is_null()) continue;
    const std::optional<std::string> location = guardJSONText(value, "location");
    if (!location || hyperlinkLocationResolves(*location, book)) continue;
    const Sheet* whole = hyperlinkWholeSheet(*location, book);
    if (!hyperlinkLocationNamesNoCell(*location, book) ||
        (whole && !renamedSheetID.empty() && whole->id == renamedSheetID))
      return FileError(msg::kHyperlinkDestination);
  }
  return {};
}

namespace {

// The sentence refusing an edit that would leave the saved sort state of `sheet` (the first of
// `places`, its ranges as written) behind: a cell edit, which can insert and delete whole rows
// or columns instead, or a row or column edit of the sheet, whose sort state the writer cannot
// move and which may run only where it leaves that state.
FileError savedSortStateRefusal(const Sheet& sheet, const std::vector<std::string>& places, bool lineEdit) {
  const std::string place = sheetReferencePrefix(sheet.name) + (places.empty() ? std::string("A1") : places.front());
  return FileError(lineEdit ? msg::unmovedSortState(place) : msg::savedSortState(place));
}

// The text of a formula left when its cell references are taken out, and double-quoted texts
// too: what remains names no cell but through names, unless it holds a range of whole rows or
// columns, a sheet-qualified name or a bracketed reference (":", "!", "[").
bool unmodelledRuleFormulaRestPlain(const std::string& formula, const std::vector<FormulaReferenceToken>& tokens) {
  icu::UnicodeString rest = unicode::utf16Units(formula);
  for (auto token = tokens.rbegin(); token != tokens.rend(); ++token)
    rest.remove(token->span.location, token->span.length);
  bool quoted = false;
  for (const char c : unicode::utf8Text(rest)) {
    if (c == '"') quoted = !quoted;
    else if (!quoted && (c == ':' || c == '!' || c == '[')) return false;
  }
  return true;
}

}  // namespace

// Whether a row or column edit moves none of the cells a formula kept as written reads, read
// from cells up to `rowReach` rows and `columnReach` columns beyond its own: each reference
// resolves and stays where it is, and the rest names no cell but through names.
bool keptFormulaReadsUnmoved(const std::string& text, std::size_t ownSheet, const Workbook& book,
                             const std::string& sheetID, const StructureEdit* place, std::int64_t rowReach,
                             std::int64_t columnReach) {
  const std::string formula = "=" + text;
  if (formula.size() > kMaxReferenceFormulaBytes) return false;
  const std::vector<FormulaReferenceToken> tokens = formulaReferences(formula);
  if (tokens.size() >= kMaxFormulaReferences || !unmodelledRuleFormulaRestPlain(formula, tokens)) return false;
  for (const FormulaReferenceToken& token : tokens) {
    const std::string reference = token.qualifier + token.first + (token.last ? ":" + *token.last : "");
    std::optional<std::pair<std::size_t, MergeRange>> read = resolveRangeReference(reference, ownSheet, book);
    if (!read) return false;
    read->second.end.row += rowReach;
    read->second.end.col += columnReach;
    if (!rangeUnmoved(read->first, read->second, book, sheetID, place)) return false;
  }
  return true;
}

namespace {

// Whether a row or column edit leaves a rule the model does not hold as it stands: the cells it
// formats and every cell its formulas and thresholds read stay where they are, so nothing of the
// rule as read can come to point elsewhere. A relative reference reads, from each formatted
// cell, as far beyond its written cell as that cell lies beyond the rule's first.
bool unmodelledRuleUnmoved(const GuardPartFacts::ReferencingRule& rule, std::size_t ownSheet, const Workbook& book,
                           const std::string& sheetID, const StructureEdit* place) {
  if (!place || rule.places.empty()) return false;
  const Address anchor = rule.places.front().start;
  std::int64_t rowReach = 0;
  std::int64_t columnReach = 0;
  for (const MergeRange& range : rule.places) {
    if (!rangeUnmoved(ownSheet, range, book, sheetID, place)) return false;
    rowReach = std::max(rowReach, range.end.row - anchor.row);
    columnReach = std::max(columnReach, range.end.col - anchor.col);
  }
  return std::all_of(rule.texts.begin(), rule.texts.end(), [&](const std::string& text) {
    return keptFormulaReadsUnmoved(text, ownSheet, book, sheetID, place, rowReach, columnReach);
  });
}

// A kept rule that a row or column edit would leave reading or covering other cells, named by
// its sheet and its first place ("Sheet1!B2:B9"); the general sentence when it has no place.
FileError keptRuleRefusal(const Sheet& sheet, const GuardPartFacts::ReferencingRule& rule, const std::string& action,
                          const StructureEdit* place, bool extension) {
  if (!place || !rowColumnAction(action) || rule.places.empty())
    return FileError(extension ? msg::kSparklines : msg::kConditionalCount);
  const MergeRange& first = rule.places.front();
  const std::string where = sheetReferencePrefix(sheet.name) +
                            normalizedRangeText(first.start.row, first.start.col, first.end.row, first.end.col);
  return FileError(extension ? msg::keptExtensionRuleMoved(where) : msg::keptConditionalRuleMoved(where));
}

Outcome<void> checkWorksheetPart(const Workbook& book, const Sheet& sheet, const GuardPartFacts& facts,
                                 const std::string& sheetID, const std::string& action, const StructureEdit* place) {
  if (guardFlag(sheet.unmodeledHyperlinks)) return FileError(msg::kAnnotations);
  // A legacy drawing that draws embedded objects and controls alone is no note the model
  // misses: a row or column edit moves their anchors in it, as read.
  if (guardFlag(sheet.unmodeledNotes) &&
      !(rowColumnAction(action) && facts.legacyObjectsOnly && (!sheet.notes || sheet.notes->empty())))
    return FileError(msg::kAnnotations);
  if (Outcome<void> links = checkInternalLinks(book, sheet, action == "rename_sheet" ? sheetID : std::string());
      !links)
    return links;
  if (guardFlag(sheet.unmodeledWatches)) return FileError(msg::kWatches);
  if (guardFlag(sheet.unmodeledSparklines) || !facts.extensionsSparklinesOnly) return FileError(msg::kSparklines);
  // The extension's places follow row and column edits and sheet names are not in it; a cell
  // edit or a copy of the sheet would need its rules modelled.
  if (facts.conditionalExtension && !replayedOnWorksheet(action)) return FileError(msg::kSparklines);
  // Its groups whose formulas read cells keep those formulas as read: the edit may move none of
  // their places or of the cells they read.
  const std::size_t ownSheet = static_cast<std::size_t>(&sheet - book.sheets.data());
  for (const GuardPartFacts::ReferencingRule& group : facts.extensionRules)
    if (!unmodelledRuleUnmoved(group, ownSheet, book, sheetID, place))
      return keptRuleRefusal(sheet, group, action, place, true);
  if (guardFlag(sheet.unmodeledScenarios) || (facts.scenariosElement && !sheet.scenarios))
    return FileError(msg::kScenarios);
  if (facts.unmovableContent) return FileError(msg::kWorksheetContent);
  // Ignored errors and saved sort states hold ranges alone, which the writer moves in the part
  // under a row or column edit, stretching and shrinking a sort state as its filter.
  if ((facts.ignoredErrors || facts.sortState) && !rowColumnAction(action)) return FileError(msg::kWorksheetContent);
  if (facts.sortStateUnmoved) return FileError(msg::kWorksheetContent);
  if (facts.objectElements && (!rowColumnAction(action) || !facts.objectAnchorsReadable))
    return FileError(msg::kWorksheetContent);
  if (facts.objectElements || guardFlag(sheet.unmodeledNotes))
    for (const auto& [name, reference] : facts.objectLinks)
      if (!referenceUnmoved(reference, ownSheet, book, sheetID, place)) return FileError(msg::linkedDrawingObject(name));
  // A drawing the model does not hold keeps its chart references where they were: the edit
  // would leave them pointing at other cells.
  const bool modelsDrawings = (sheet.charts && !sheet.charts->empty()) || (sheet.images && !sheet.images->empty());
  const bool unheldDrawings = sheet.drawingUnmodeledCount.value_or(0) >= 1;
  const bool keptDrawings = unheldDrawings || facts.wrappedDrawingObjects > 0;
  if (unheldDrawings || (facts.drawingElement && !modelsDrawings && !facts.drawingEmpty) ||
      (keptDrawings && rowColumnAction(action))) {
    // Objects the model does not hold move with their anchors under a row or column edit, as
    // long as they read no cell: a link would be left reading other cells.
    if (!rowColumnAction(action) || !keptDrawings || !facts.keptDrawingMovable)
      return FileError(msg::kUnsupportedDrawings);
    const std::size_t own = static_cast<std::size_t>(&sheet - book.sheets.data());
    for (const auto* links : {&facts.keptDrawingLinks, &facts.keptDrawingHyperlinks})
      for (const auto& [name, reference] : *links)
        if (!referenceUnmoved(reference, own, book, sheetID, place)) return FileError(msg::linkedDrawingObject(name));
  }
  const bool columnEdit = action == "insert_columns" || action == "delete_columns";
  if (columnEdit && sheet.id == sheetID && !facts.columnRangesReadable) return FileError(msg::kInvalidColumnRange);
  return {};
}

// Whether the rules the model does not hold can be left as read: each reads no cell, under an
// edit whose replay on the worksheet moves every rule's places, or the edit moves nothing of it
// (unmodelledRuleUnmoved). `stopped` is given the first rule that cannot.
bool unmodelledRulesFollow(const Workbook& book, const Sheet& sheet, const GuardPartFacts& part, const Sheet* snapshot,
                           const std::string& sheetID, const std::string& action, const StructureEdit* place,
                           const GuardPartFacts::ReferencingRule*& stopped) {
  if (!replayedOnWorksheet(action)) return false;
  const std::size_t ownSheet = static_cast<std::size_t>(&sheet - book.sheets.data());
  for (const GuardPartFacts::ReferencingRule& rule : part.referencingRules) {
    if (!conditionalRuleModelled(snapshot, rule) && !unmodelledRuleUnmoved(rule, ownSheet, book, sheetID, place)) {
      stopped = &rule;
      return false;
    }
  }
  return true;
}

}  // namespace

bool conditionalRuleModelled(const Sheet* snapshot, const GuardPartFacts::ReferencingRule& rule) {
  if (!snapshot || !snapshot->conditionalFormats) return false;
  return std::any_of(snapshot->conditionalFormats->begin(), snapshot->conditionalFormats->end(),
                     [&](const ConditionalStyleRule& modelled) {
                       return modelled.sourceGroup == rule.group && modelled.sourceIndex == rule.index;
                     });
}

// The facts of the workbook's source package and of every worksheet part of its sheets.
Outcome<std::shared_ptr<const GuardPackageFacts>> workbookPackageFacts(const Workbook& book) {
  const ExcelSource& source = *book.source;
  std::set<std::string> wanted;
  for (const Sheet& sheet : book.sheets)
    if (const auto path = source.paths.find(sheet.sourceSheetID ? *sheet.sourceSheetID : sheet.id);
        path != source.paths.end())
      wanted.insert(path->second);
  return guardPackageFacts(source, wanted);
}

Outcome<void> checkSourcePackage(const Workbook& book, const std::string& sheetID, const std::string& action,
                                 const StructureEdit* place) {
  const ExcelSource& source = *book.source;
  Outcome<std::shared_ptr<const GuardPackageFacts>> read = workbookPackageFacts(book);
  if (!read) return read.error();
  const GuardPackageFacts& facts = **read;
  if (Outcome<void> linked = checkLinkedDefinitions(book, facts, sheetID, action, place); !linked) return linked;
  for (const Sheet& sheet : book.sheets) {
    // A sheet that holds no cells was let through by what its charts read.
    if (sheet.readOnlyReason) continue;
    const std::string& key = sheet.sourceSheetID ? *sheet.sourceSheetID : sheet.id;
    const auto path = source.paths.find(key);
    if (path == source.paths.end()) continue;
    const GuardPartFacts& part = facts.parts.at(path->second);
    if (Outcome<void> checked = checkWorksheetPart(book, sheet, part, sheetID, action, place); !checked) return checked;
    if (Outcome<void> queries = checkQueryTables(book, sheet, part, sheetID, place); !queries) return queries;
    // What the save would refuse is refused now, not after the edit was accepted: a table whose
    // saved sort state cannot be moved stops only an edit of its own sheet.
    if (part.tableSortState && !rowColumnAction(action)) return savedSortStateRefusal(sheet, part.sortPlaces, false);
    if (part.tableSortState && part.tableSortStateUnmoved && sheet.id == sheetID)
      return savedSortStateRefusal(sheet, part.sortPlaces, true);
    const Sheet* snapshot = sourceSnapshotSheet(source.sheets, sheet);
    const std::size_t modelled = snapshot && snapshot->conditionalFormats ? snapshot->conditionalFormats->size() : 0;
    const GuardPartFacts::ReferencingRule* stopped = nullptr;
    if (part.conditionalRules != modelled &&
        !unmodelledRulesFollow(book, sheet, part, snapshot, sheetID, action, place, stopped))
      return stopped ? keptRuleRefusal(sheet, *stopped, action, place, false) : FileError(msg::kConditionalCount);
  }
  return {};
}

}  // namespace tarnell::structureguards
