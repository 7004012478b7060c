#include "structure/StructureGuardFacts.h"
#include "structure/StructureGuards.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "calculation/FormulaReferences.h"
#include "calculation/FormulaRewrite.h"
#include "model/Address.h"
#include "model/Queries.h"
#include "model/SheetHelpers.h"
#include "model/UnicodeText.h"
#include "model/Utf16Units.h"
#include "package-reader/PivotImport.h"
#include "package-reader/SparklineImport.h"
#include "package-reader/WorkbookPart.h"
#include "package-writer/WorkbookManifest.h"
#include "package-writer/WorksheetStructureEdits.h"
#include "package/ExcelArchive.h"
#include "package/XmlDocument.h"
#include "package/XmlElements.h"
#include "protection/ProtectionGate.h"
#include "structure/StructureFormulaLimits.h"

namespace tarnell {

namespace {

using namespace structureguards;

using json = nlohmann::json;
namespace msg = structure_messages;

bool guardFlag(const std::optional<bool>& flag) { return flag.value_or(false); }

std::optional<std::string> guardJSONText(const json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

bool guardJSONFlag(const json& object, const char* key) {
  if (!object.is_object()) return false;
  const auto found = object.find(key);
  return found != object.end() && found->is_boolean() && found->get<bool>();
}

Outcome<void> checkChartReferences(const Workbook& book) {
  for (std::size_t s = 0; s < book.sheets.size(); ++s) {
    const Sheet& sheet = book.sheets[s];
    // A read-only sheet's charts are kept as read: their formulas follow an edit in their
    // parts (checkKeptChart), never through the model's copy.
    if (!sheet.charts || sheet.readOnlyReason) continue;
    for (const WorkbookChart& chart : *sheet.charts) {
      std::vector<std::pair<std::string, bool>> texts;  // text, whether a title's
      const json& value = chart.json();
      if (value.is_object() && value.contains("series") && value["series"].is_array()) {
        for (const json& series : value["series"])
          for (const char* key : {"values", "categories", "titleReference"})
            if (std::optional<std::string> text = guardJSONText(series, key))
              texts.emplace_back(*text, std::string_view(key) == "titleReference");
      }
      if (std::optional<std::string> title = guardJSONText(value, "titleReference")) texts.emplace_back(*title, true);
      for (const auto& [text, title] : texts) {
        if (text.empty()) continue;
        if (Outcome<void> guard = guardStructureFormula(text); !guard) return guard.error();
        // A title that names no cells (a word, a name) has nothing an edit could leave
        // pointing elsewhere: it is kept as written. Data ranges must always be cells.
        if (title && formulaReferences("=" + text).empty()) continue;
        if (!resolveRangeReference(text, s, book)) return FileError(msg::kChartReference);
      }
    }
  }
  return {};
}

bool hyperlinkLocationResolves(const std::string& location, const Workbook& book) {
  if (location.find("#REF!") != std::string::npos) return true;
  if (resolveSheetRange(location, book)) return true;
  if (parseRange(location)) return true;
  if (!book.names) return false;
  const std::string folded = unicode::foldCase(location);
  return std::any_of(book.names->begin(), book.names->end(),
                     [&](const DefinedName& name) { return unicode::foldCase(name.name) == folded; });
}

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

// The kept chart of `sheet` read from the part `partPath`, if any.
const KeptChartFormulas* keptChartOfPart(const Sheet& sheet, const std::string& partPath) {
  if (!sheet.keptChartFormulas) return nullptr;
  for (const KeptChartFormulas& kept : *sheet.keptChartFormulas)
    if (guardJSONText(kept.json(), "part") == partPath) return &kept;
  return nullptr;
}

// Edits whose effect on a worksheet part's places the writer replays on the part as read (rows
// and columns), or which change no place at all (a sheet renamed or deleted).
bool rowColumnAction(std::string_view action) {
  return action == "insert_rows" || action == "delete_rows" || action == "insert_columns" ||
         action == "delete_columns";
}

bool replayedOnWorksheet(std::string_view action) {
  static const std::array<std::string_view, 6> kReplayed = {"insert_rows",    "delete_rows",  "insert_columns",
                                                             "delete_columns", "rename_sheet", "delete_sheet"};
  return std::find(kReplayed.begin(), kReplayed.end(), action) != kReplayed.end();
}

// Whether the edit leaves every cell of the range on the sheet at `sheetIndex` where it is: one
// on another sheet, or on the edited sheet before the first row (column) the edit moves.
bool rangeUnmoved(std::size_t sheetIndex, const MergeRange& range, const Workbook& book, const std::string& sheetID,
                  const StructureEdit* place) {
  if (!place || sheetIndex >= book.sheets.size()) return false;
  if (book.sheets[sheetIndex].id != sheetID) return true;
  return (place->rows ? range.end.row : range.end.col) < place->at;
}

// The same for the cells a reference reads; false when it reads nothing the workbook has.
bool referenceUnmoved(const std::string& text, std::size_t ownSheet, const Workbook& book, const std::string& sheetID,
                      const StructureEdit* place) {
  const std::optional<std::pair<std::size_t, MergeRange>> read = resolveRangeReference(text, ownSheet, book);
  return read && rangeUnmoved(read->first, read->second, book, sheetID, place);
}

// Whether a piece of a chart formula left when its cell references are taken out names cells
// only through a name: a name, qualified by a sheet of the workbook or by the workbook itself
// ("[0]!Sales", as charts write the workbook's own names). The name's definition follows the
// edit; the chart's text keeps naming it.
bool keptChartNamePiece(std::string_view piece, const Workbook& book) {
  std::string_view name = piece;
  if (piece.starts_with("[0]!")) {
    name = piece.substr(4);
  } else if (piece.find('!') != std::string_view::npos) {
    const std::optional<SheetQualifiedText> split = splitSheetQualifiedReference(piece);
    if (!split || !split->hasSheet) return false;
    const std::string folded = unicode::foldCase(split->sheet);
    if (std::none_of(book.sheets.begin(), book.sheets.end(),
                     [&](const Sheet& s) { return unicode::foldCase(s.name) == folded; }))
      return false;
    name = split->rest;
  }
  if (name.empty() || (name.front() >= '0' && name.front() <= '9')) return false;
  for (const char c : name)
    if (c == '!' || c == '[' || c == ']' || c == '\'' || c == '"' || c == ':' || c == '$' || c == '#') return false;
  return true;
}

// Whether a chart kept as read can follow a structure edit: it reads cells through its
// formulas alone, each made of sheet-qualified cells and ranges of the workbook's sheets, which
// the edit rewrites as it rewrites every formula, and of names, whose definitions the edit
// rewrites. A reference without a sheet is read on the chart's own sheet (`ownSheet`), which
// the rewrite cannot be sure of: it passes only when the edit leaves its cells where they are.
// Else the refusal naming the chart.
Outcome<void> checkKeptChart(const KeptChartFormulas& kept, const Workbook& book, std::size_t ownSheet,
                             const std::string& sheetID, const StructureEdit* place) {
  const json& record = kept.json();
  const std::string name = guardJSONText(record, "name").value_or("");
  const json* formulas = record.is_object() && record.contains("formulas") ? &record["formulas"] : nullptr;
  if (!formulas || !formulas->is_array()) return FileError(msg::unfollowedChart(name));
  for (const json& formula : *formulas) {
    if (!formula.is_string()) return FileError(msg::unfollowedChart(name));
    const std::string text = formula.get<std::string>();
    if (text.empty()) continue;
    if (!guardStructureFormula(text)) return FileError(msg::unfollowedChart(name));
    const std::string full = "=" + text;
    const std::vector<FormulaReferenceToken> tokens = formulaReferences(full);
    if (tokens.size() >= kMaxFormulaReferences) return FileError(msg::unfollowedChart(name));
    icu::UnicodeString rest = unicode::utf16Units(full);
    for (auto token = tokens.rbegin(); token != tokens.rend(); ++token) {
      const std::string reference = token->qualifier + token->first + (token->last ? ":" + *token->last : "");
      if (token->qualifier.empty()) {
        if (!referenceUnmoved(reference, ownSheet, book, sheetID, place)) return FileError(msg::unfollowedChart(name));
      } else {
        std::set<std::string> reads;
        if (!chartsheetFormulaSheets(reference, reads)) return FileError(msg::unfollowedChart(name));
        for (const std::string& sheet : reads)
          if (std::none_of(book.sheets.begin(), book.sheets.end(),
                           [&](const Sheet& s) { return unicode::foldCase(s.name) == sheet; }))
            return FileError(msg::unfollowedChart(name));
      }
      rest.replace(token->span.location, token->span.length, icu::UnicodeString(u' '));
    }
    // The pieces left between commas, brackets and spaces (a quoted sheet name holds its own).
    const std::string pieces = unicode::utf8Text(rest).substr(1) + " ";
    std::size_t start = 0;
    bool quoted = false;
    for (std::size_t at = 0; at < pieces.size(); ++at) {
      const char c = pieces[at];
      if (c == '\'') quoted = !quoted;
      if (quoted || (c != ',' && c != '(' && c != ')' && c != ' ')) continue;
      if (at > start && !keptChartNamePiece(std::string_view(pieces).substr(start, at - start), book))
        return FileError(msg::unfollowedChart(name));
      start = at + 1;
    }
    if (quoted) return FileError(msg::unfollowedChart(name));
  }
  return {};
}

// Whether a pivot that reads the table at `range` (on the sheet at `sheetIndex`) by its name
// still reads the same fields after the edit: rows inserted or deleted inside the table grow or
// shrink it, and a column edit beside it or the table moved whole leaves its columns. Columns
// inserted or deleted inside it would change its fields, and a deletion of the whole table its
// source.
bool pivotTableSourceFollows(std::size_t sheetIndex, const MergeRange& range, const Workbook& book,
                             const std::string& sheetID, const StructureEdit& place) {
  if (book.sheets[sheetIndex].id != sheetID) return true;
  const std::int64_t first = place.rows ? range.start.row : range.start.col;
  const std::int64_t last = place.rows ? range.end.row : range.end.col;
  const std::int64_t end = place.at + place.count;
  if (place.rows) return !place.deleting || place.at > first || end <= last;
  if (!place.deleting) return place.at <= first || place.at > last;
  return end <= first || place.at > last;
}

// A pivot reads its source's cells and shows its output in cells the model does not move: a
// row or column edit that moves none of either runs, and the pivot catches up with its source
// at its next refresh. A source read by a table's name follows the table instead
// (pivotTableSourceFollows). Any other edit, and one of a pivot whose source or output is
// unknown, is refused.
Outcome<void> checkPivotPlaces(const Workbook& book, const std::string& sheetID, const std::string& action,
                               const StructureEdit* place) {
  for (std::size_t s = 0; s < book.sheets.size(); ++s) {
    if (!book.sheets[s].pivots) continue;
    for (const WorkbookPivot& pivot : *book.sheets[s].pivots) {
      if (!rowColumnAction(action) || !place) return FileError(msg::kPivots);
      if (!pivot.output && !pivot.tableRange) return FileError(msg::kPivots);
      const std::optional<std::pair<std::size_t, MergeRange>> source = resolvePackagePivotSource(pivot.source, book, s);
      if (!source) return FileError(msg::kPivots);
      for (const std::optional<MergeRange>& area : {pivot.output, pivot.tableRange})
        if (area && !rangeUnmoved(s, *area, book, sheetID, place)) return FileError(msg::kPivotCells);
      const bool followed = resolvePivotTableSource(pivot.source, book)
                                ? pivotTableSourceFollows(source->first, source->second, book, sheetID, *place)
                                : rangeUnmoved(source->first, source->second, book, sheetID, place);
      if (!followed) return FileError(msg::kPivotCells);
    }
  }
  return {};
}

// Whether a row or column edit moves a range whole, leaves it where it is, or deletes all of
// it: it neither stretches nor shrinks it. A deletion past the last line the edits can reach
// (the whole rest of the sheet, as a batch of edits is checked) deletes nothing whole.
bool lineEditKeepsRangeWhole(const MergeRange& range, const StructureEdit& place) {
  const std::int64_t first = place.rows ? range.start.row : range.start.col;
  const std::int64_t last = place.rows ? range.end.row : range.end.col;
  if (last < place.at) return true;
  if (!place.deleting) return first >= place.at;
  if (first >= place.at + place.count) return true;
  return first >= place.at && last < place.at + place.count && place.count <= 1'000;
}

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

// Whether a row or column edit moves none of the cells a formula kept as written reads, read
// from cells up to `rowReach` rows and `columnReach` columns beyond its own: each reference
// resolves and stays where it is, and the rest names no cell but through names.
bool keptFormulaReadsUnmoved(const std::string& text, std::size_t ownSheet, const Workbook& book,
                             const std::string& sheetID, const StructureEdit* place, std::int64_t rowReach = 0,
                             std::int64_t columnReach = 0) {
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

// A chart whose extensions read cells (its labels taken from a range) keeps those formulas as
// written, while its series and anchor follow the edit in the model: a row or column edit of a
// workbook read from a package runs where it moves none of the cells they read. Any other edit
// is refused with the chart's own restriction.
Outcome<void> checkRestrictedCharts(const Workbook& book, const std::string& sheetID, const std::string& action,
                                    const StructureEdit* place) {
  for (std::size_t s = 0; s < book.sheets.size(); ++s) {
    if (!book.sheets[s].charts) continue;
    for (const WorkbookChart& chart : *book.sheets[s].charts) {
      const json& value = chart.json();
      const std::optional<std::string> restriction = guardJSONText(value, "structureRestriction");
      if (!restriction) continue;
      if (!rowColumnAction(action) || !place || !book.source) return FileError(*restriction);
      const json* origin = value.contains("origin") ? &value["origin"] : nullptr;
      const std::optional<std::string> part = origin ? guardJSONText(*origin, "partPath") : std::nullopt;
      if (!part) return FileError(*restriction);
      const Outcome<std::vector<std::string>> formulas = chartExtensionFormulas(*book.source, *part);
      if (!formulas || formulas->empty()) return FileError(*restriction);
      for (const std::string& formula : *formulas)
        if (!keptFormulaReadsUnmoved(formula, s, book, sheetID, place))
          return FileError(msg::chartExtensionCells(guardJSONText(value, "title").value_or(""), formula));
    }
  }
  return {};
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
  if (sheet.hyperlinks) {
    for (const CellHyperlink& link : *sheet.hyperlinks) {
      const json& value = link.json();
      if (value.is_object() && value.contains("target") && !value["target"].is_null()) continue;
      const std::optional<std::string> location = guardJSONText(value, "location");
      if (!location || hyperlinkLocationResolves(*location, book)) continue;
      // A link naming no cell is kept as written; one naming a sheet whole would be left naming
      // the old name of the sheet renamed.
      const Sheet* whole = hyperlinkWholeSheet(*location, book);
      if (!hyperlinkLocationNamesNoCell(*location, book) || (whole && action == "rename_sheet" && whole->id == sheetID))
        return FileError(msg::kHyperlinkDestination);
    }
  }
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
    bool held = false;
    if (snapshot && snapshot->conditionalFormats)
      for (const ConditionalStyleRule& modelled : *snapshot->conditionalFormats)
        held = held || (modelled.sourceGroup == rule.group && modelled.sourceIndex == rule.index);
    if (!held && !unmodelledRuleUnmoved(rule, ownSheet, book, sheetID, place)) {
      stopped = &rule;
      return false;
    }
  }
  return true;
}

// Whether every pivot part of the package and every cache the workbook lists is one a pivot of
// the model was read from (its table, cache or records part, or their relationships): those
// pivots' places are checked (checkPivotPlaces), and the save keeps their parts as read.
bool pivotPartsModelled(const Workbook& book, const GuardPackageFacts& facts) {
  std::set<std::string> read;
  for (const Sheet& sheet : book.sheets)
    if (sheet.pivots)
      for (const WorkbookPivot& pivot : *sheet.pivots) {
        if (!pivot.origin) continue;
        for (const std::optional<std::string>& path :
             {std::optional<std::string>(pivot.origin->tablePath), std::optional<std::string>(pivot.origin->cachePath),
              pivot.origin->recordsPath})
          if (path) {
            read.insert(*path);
            read.insert(relationshipsPartPath(*path));
          }
      }
  return std::all_of(facts.pivotParts.begin(), facts.pivotParts.end(),
                     [&](const std::string& part) { return read.count(part) > 0; }) &&
         std::all_of(facts.pivotCaches.begin(), facts.pivotCaches.end(),
                     [&](const std::string& part) { return read.count(part) > 0; });
}

// The area an external data query fills on the sheet: its table's, or that of the defined name
// of the sheet the query is named by; none when it cannot be found.
std::optional<MergeRange> queryTableArea(const Workbook& book, std::size_t sheetIndex, const std::string& tablePath,
                                         const std::string& queryName) {
  const Sheet& sheet = book.sheets[sheetIndex];
  if (!tablePath.empty()) {
    if (sheet.tables)
      for (const SpreadsheetTable& table : *sheet.tables)
        if (table.sourcePath == tablePath) return table.range;
    return std::nullopt;
  }
  if (!book.names || queryName.empty()) return std::nullopt;
  const std::string folded = unicode::foldCase(queryName);
  for (const DefinedName& name : *book.names) {
    if (unicode::foldCase(name.name) != folded || name.sheetID != sheet.id) continue;
    const auto read = resolveRangeReference(name.formula, sheetIndex, book);
    if (read && read->first == sheetIndex) return read->second;
  }
  return std::nullopt;
}

// Whether a row or column edit leaves an external data query whole: it moves the query's area
// as one block, or leaves it where it is, or inserts or deletes rows below its header. Columns
// inserted or deleted inside it, or its header row deleted, would leave the query's fields
// filling other columns than its definition names.
bool queryTableKeptWhole(const MergeRange& area, const StructureEdit& place) {
  const std::int64_t first = place.rows ? area.start.row : area.start.col;
  const std::int64_t last = place.rows ? area.end.row : area.end.col;
  if (place.rows) return !place.deleting || place.at > first || place.at + place.count <= first;
  if (!place.deleting) return place.at <= first || place.at > last;
  return place.at + place.count <= first || place.at > last;
}

// Definitions of the workbook that live outside its worksheets and link to data elsewhere:
// other workbooks, pivots, external data queries and their connections, slicers, a data model.
// A row or column edit changes none of what links other workbooks, views or connections, and
// moves no cell a pivot or query reads or fills (checked against the edit's place); every other
// edit, and what no edit here can follow, is refused.
Outcome<void> checkLinkedDefinitions(const Workbook& book, const GuardPackageFacts& facts, const std::string& sheetID,
                                     const std::string& action, const StructureEdit* place) {
  if (!facts.workbookExtension.empty()) return FileError(msg::workbookExtension(facts.workbookExtension));
  const bool rowColumn = rowColumnAction(action) && place;
  if (!rowColumn) {
    if (facts.externalReferences || facts.customWorkbookViews || !facts.pivotCaches.empty())
      return FileError(msg::kWorkbookExtensions);
    if (facts.linkedParts || facts.externalLinkParts || !facts.pivotParts.empty() || facts.queryTableParts ||
        facts.connections)
      return FileError(msg::kLinkedParts);
    return {};
  }
  if (facts.sharedHistory) return FileError(msg::kSharedHistory);
  if (facts.linkedParts || !pivotPartsModelled(book, facts)) return FileError(msg::kLinkedParts);
  for (const std::string& cell : facts.connectionCells)
    if (cell.find('!') == std::string::npos || !referenceUnmoved(cell, 0, book, sheetID, place))
      return FileError(msg::kQueryTable);
  return {};
}

// The external data queries of the edited sheet: the edit must leave each whole.
Outcome<void> checkQueryTables(const Workbook& book, const Sheet& sheet, const GuardPartFacts& part,
                               const std::string& sheetID, const StructureEdit* place) {
  if (part.queryTableTables.empty() && part.queryTableNames.empty()) return {};
  if (!place) return FileError(msg::kLinkedParts);
  if (sheet.id != sheetID) return {};
  const std::size_t index = static_cast<std::size_t>(&sheet - book.sheets.data());
  std::vector<std::optional<MergeRange>> areas;
  for (const std::string& path : part.queryTableTables) areas.push_back(queryTableArea(book, index, path, ""));
  for (const std::string& name : part.queryTableNames) areas.push_back(queryTableArea(book, index, "", name));
  for (const std::optional<MergeRange>& area : areas)
    if (!area || !queryTableKeptWhole(*area, *place)) return FileError(msg::kQueryTable);
  return {};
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

// Whether an edit of the sheet `sheetID` leaves a sheet that holds no cells as it is: a
// chartsheet whose charts read only other sheets, by name, under an edit of rows, columns or
// cells of one sheet (a sheet edit or a move to another sheet could reach what it reads).
// Every other kind (dialog and macro sheets, a chart reading the edited sheet or through a
// name) is refused.
bool unmodeledSheetUntouched(const Workbook& book, const Sheet& sheet, const std::string& sheetID,
                             const std::string& action) {
  static const std::array<std::string_view, 8> kOneSheetActions = {
      "insert_rows", "delete_rows", "insert_columns", "delete_columns",
      "insert_down", "delete_up",   "insert_right",   "delete_left"};
  if (!book.source || sheet.id == sheetID) return false;
  if (std::find(kOneSheetActions.begin(), kOneSheetActions.end(), action) == kOneSheetActions.end()) return false;
  const auto edited = std::find_if(book.sheets.begin(), book.sheets.end(), [&](const Sheet& s) { return s.id == sheetID; });
  if (edited == book.sheets.end()) return false;
  const ExcelSource& source = *book.source;
  const auto path = source.paths.find(sheet.sourceSheetID ? *sheet.sourceSheetID : sheet.id);
  if (path == source.paths.end()) return false;
  Outcome<std::shared_ptr<const GuardPackageFacts>> read = guardPackageFacts(source, {path->second});
  if (!read) return false;
  const GuardPartFacts& facts = (*read)->parts.at(path->second);
  return facts.chartsheet && facts.chartsheetReads && !facts.chartsheetReads->count(unicode::foldCase(edited->name));
}

// Whether a row or column edit can reach the sheet (a chart sheet) by rewriting its charts'
// formulas in their parts: a chart sheet read from the source, whose charts are all listed.
bool chartSheetFollows(const Workbook& book, const Sheet& sheet, const std::string& action) {
  if (!book.source || !rowColumnAction(action) || !sheet.keptChartFormulas) return false;
  const ExcelSource& source = *book.source;
  const auto path = source.paths.find(sheet.sourceSheetID ? *sheet.sourceSheetID : sheet.id);
  if (path == source.paths.end()) return false;
  Outcome<std::shared_ptr<const GuardPackageFacts>> read = guardPackageFacts(source, {path->second});
  if (!read) return false;
  return (*read)->parts.at(path->second).chartsheet;
}

// Edits of the workbook's list of sheets, which its structure lock guards.
bool sheetListAction(std::string_view action) {
  return action == "rename_sheet" || action == "delete_sheet" || action == "duplicate_sheet";
}

// A legacy array formula holds its cells together: a row or column edit of another sheet leaves
// them as they are (the edit rewrites its formula like any other), one of its own sheet must move
// it whole or leave it, and every other edit is refused.
bool legacyArrayKeptWhole(const Sheet& sheet, const Address& at, const Cell& cell, const std::string& sheetID,
                          const std::string& action, const StructureEdit* place) {
  if (!rowColumnAction(action) || !place) return false;
  if (sheet.id != sheetID) return true;
  MergeRange range{at, at};
  if (cell.arrayRef().has_value()) {
    const auto read = parseRange(std::string_view(*cell.arrayRef()));
    if (!read) return false;
    range = MergeRange{read->first, read->second};
  }
  return lineEditKeepsRangeWhole(range, *place);
}

// A protected sheet refuses structure edits, except the kinds of row and column edit its own
// protection allows on it (the edit itself checks that it deletes no locked content); a row or
// column edit of another sheet passes a protected sheet, whose locked formulas follow the cells
// they read as the commit's protection check allows.
Outcome<void> guardSheetProtection(const Workbook& book, const std::string& sheetID, const std::string& action) {
  const bool lineEdit = rowColumnAction(action);
  for (const Sheet& sheet : book.sheets) {
    if (!sheet.protection || !boolAttribute(sheet.protection->attributes, "sheet", false)) continue;
    if (!lineEdit) return FileError(msg::kProtected);
    if (sheet.id != sheetID) continue;
    const StructureEdit asked{action.ends_with("rows"), 0, 1, action.starts_with("delete")};
    if (!protectionAllowsLineEdit(sheet, asked)) return FileError(msg::kProtected);
  }
  return {};
}

// --- Sheet edits ---------------------------------------------------------------------------
// Renaming, deleting or duplicating a sheet moves no cell: what holds places alone (sort
// states, ignored errors, anchors, notes, protected ranges) cannot come to point elsewhere. What
// matters is what names the sheet by name: the transform rewrites every formula, name, rule,
// link and chart the model holds, and the save a renamed sheet in pivot caches and extension
// rules; nothing else kept as read may name it. A duplicate changes nothing of the other
// sheets, and its copy must be one the save can write whole.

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
  const ExcelSource& source = *book.source;
  const auto path = source.paths.find(sheet.sourceSheetID ? *sheet.sourceSheetID : sheet.id);
  if (path == source.paths.end()) return FileError(msg::kUnmodeledSheet);
  Outcome<std::shared_ptr<const GuardPackageFacts>> read = guardPackageFacts(source, {path->second});
  if (!read) return read.error();
  const GuardPartFacts& facts = (*read)->parts.at(path->second);
  if (!facts.chartsheet || !facts.chartsheetNames) return FileError(msg::kUnmodeledSheet);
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
  // Hyperlinks the model does not hold may name the sheet.
  if (guardFlag(sheet.unmodeledHyperlinks)) return FileError(msg::kAnnotations);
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
    return FileError(facts.uncopiedRelationship.what.empty()
                         ? std::string(msg::kAnnotations)
                         : unsafeDuplicateSentence(sheet.name, facts.uncopiedRelationship));
  if (duplicating && guardFlag(sheet.unmodeledWatches)) return FileError(msg::kWatches);
  if (guardFlag(sheet.unmodeledSparklines) || !facts.sheetEditExtensionsKnown) return FileError(msg::kSparklines);
  if (duplicating && (facts.conditionalExtension || facts.validationExtension)) return FileError(msg::kSparklines);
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
    return FileError(msg::kLinkedParts);
  if (duplicating && !facts.relationshipsDuplicable)
    return FileError(unsafeDuplicateSentence(sheet.name, facts.uncopiedRelationship));
  // Conditional rules the model does not hold are kept as read: a copy would lose them, and
  // one naming the sheet would be left naming its old name.
  const Sheet* snapshot = book.source ? sourceSnapshotSheet(book.source->sheets, sheet) : nullptr;
  const std::size_t modelled = snapshot && snapshot->conditionalFormats ? snapshot->conditionalFormats->size() : 0;
  if (facts.conditionalRules == modelled) return {};
  if (duplicating) return FileError(msg::kConditionalCount);
  for (const GuardPartFacts::ReferencingRule& rule : facts.referencingRules) {
    bool held = false;
    if (snapshot && snapshot->conditionalFormats)
      for (const ConditionalStyleRule& modelledRule : *snapshot->conditionalFormats)
        held = held || (modelledRule.sourceGroup == rule.group && modelledRule.sourceIndex == rule.index);
    if (held) continue;
    for (const std::string& text : rule.texts)
      if (sheetGuardTextNamesSheet(text, edited.name))
        return FileError(msg::sheetNamedUnfollowed("A conditional format on " + sheet.name, edited.name, verb));
  }
  return {};
}

// The package's side of a sheet edit: the workbook's linked definitions, then each worksheet.
// Links to other workbooks, custom views and connections name no sheet of this one; a cell a
// connection reads its parameter from may.
Outcome<void> checkSheetEditPackage(const Workbook& book, const Sheet& edited, const std::string& action) {
  const ExcelSource& source = *book.source;
  Outcome<std::shared_ptr<const GuardPackageFacts>> read = workbookPackageFacts(book);
  if (!read) return read.error();
  const GuardPackageFacts& facts = **read;
  if (!facts.workbookExtension.empty()) return FileError(msg::workbookExtension(facts.workbookExtension));
  if (facts.linkedParts || !pivotPartsModelled(book, facts)) return FileError(msg::kLinkedParts);
  if (action != "duplicate_sheet")
    for (const std::string& cell : facts.connectionCells)
      if (sheetGuardTextNamesSheet(cell, edited.name))
        return FileError(msg::sheetNamedUnfollowed("A data connection\u2019s parameter cell " + cell, edited.name,
                                                   sheetGuardVerb(action)));
  for (const Sheet& sheet : book.sheets) {
    if (sheet.readOnlyReason) continue;
    const auto path = source.paths.find(sheet.sourceSheetID ? *sheet.sourceSheetID : sheet.id);
    if (path == source.paths.end()) continue;
    if (Outcome<void> part = checkSheetEditPart(book, sheet, facts.parts.at(path->second), edited, action); !part)
      return part;
  }
  return {};
}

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

}  // namespace

bool hyperlinkLocationKeptAsWritten(const std::string& location, const Workbook& book) {
  return !hyperlinkLocationResolves(location, book) && hyperlinkLocationNamesNoCell(location, book);
}

const Sheet* sourceSnapshotSheet(const std::vector<Sheet>& sheets, const Sheet& sheet) {
  const std::string& key = sheet.sourceSheetID ? *sheet.sourceSheetID : sheet.id;
  for (const Sheet& candidate : sheets)
    if (candidate.id == key) return &candidate;
  return nullptr;
}

Outcome<void> checkStructureEditable(const Workbook& book, const std::string& sheetID, const std::string& action,
                                     const StructureEdit* place) {
  if (book.source && book.source->schemaRevision.value_or(0) != 1) return FileError(msg::kOlderModel);
  // The workbook's structure lock guards its list of sheets (added, deleted, renamed, moved,
  // hidden), as the commit's protection gate reads it; rows, columns and cells follow each
  // sheet's own protection.
  if (book.protection && boolAttribute(book.protection->attributes, "lockStructure", false) &&
      sheetListAction(action))
    return FileError(msg::kProtected);
  if (sheetListAction(action)) return checkSheetListEdit(book, sheetID, action);
  if (Outcome<void> protection = guardSheetProtection(book, sheetID, action); !protection) return protection;
  if (Outcome<void> pivots = checkPivotPlaces(book, sheetID, action, place); !pivots) return pivots;
  // Drawing objects the model does not hold, and pictures it keeps read-only, are anchored to
  // cells: a row or column edit of a workbook read from a package moves their anchors in their
  // parts (the package's own facts decide below). Any other edit, and a chart kept read-only,
  // is refused.
  const bool movesKeptObjects = rowColumnAction(action) && book.source;
  for (const Sheet& sheet : book.sheets) {
    if (sheet.drawingUnmodeledCount && *sheet.drawingUnmodeledCount >= 1 && !movesKeptObjects)
      return FileError(msg::kUnsupportedDrawings);
    for (const auto* list : {sheet.charts.get(), sheet.images.get()}) {
      if (!list) continue;
      for (const PreservedRecord& record : *list)
        // A chart or picture kept read-only carries its reason as text.
        if (guardJSONFlag(record.json(), "unsupported") || guardJSONText(record.json(), "unsupported")) {
          if (!rowColumnAction(action) || !book.source) return FileError(msg::kUnsupportedDrawings);
          if (list != sheet.charts.get()) continue;
          // A chart kept read-only follows the edit when its formulas can be rewritten in its part.
          const json* origin = record.json().contains("origin") ? &record.json()["origin"] : nullptr;
          const std::optional<std::string> part = origin ? guardJSONText(*origin, "partPath") : std::nullopt;
          const KeptChartFormulas* kept = part ? keptChartOfPart(sheet, *part) : nullptr;
          if (!kept) return FileError(msg::kUnsupportedDrawings);
          const std::size_t own = static_cast<std::size_t>(&sheet - book.sheets.data());
          if (Outcome<void> follows = checkKeptChart(*kept, book, own, sheetID, place); !follows) return follows;
        }
    }
  }
  if (Outcome<void> restricted = checkRestrictedCharts(book, sheetID, action, place); !restricted) return restricted;
  if (Outcome<void> charts = checkChartReferences(book); !charts) return charts;
  for (const Sheet& sheet : book.sheets)
    if (sheet.readOnlyReason && !unmodeledSheetUntouched(book, sheet, sheetID, action)) {
      if (sheet.id == sheetID || !chartSheetFollows(book, sheet, action)) return FileError(msg::kUnmodeledSheet);
      const std::size_t own = static_cast<std::size_t>(&sheet - book.sheets.data());
      for (const KeptChartFormulas& kept : *sheet.keptChartFormulas)
        if (Outcome<void> follows = checkKeptChart(kept, book, own, sheetID, place); !follows) return follows;
    }
  if (std::none_of(book.sheets.begin(), book.sheets.end(), [&](const Sheet& s) { return s.id == sheetID; }))
    return FileError(msg::kUnmodeledSheet);
  // The model holds each cell's own formula, and the save writes a shared formula's member as
  // its own wherever the edit leaves its group's formula reading otherwise; a legacy array's
  // cells hold one formula together, which a row or column edit moves whole or leaves, and no
  // other edit rewrites.
  // One walk of the cells for both: a legacy array refused is told before any formula's limit.
  std::optional<Outcome<void>> formulaRefused;
  for (const Sheet& sheet : book.sheets) {
    for (const auto& entry : sheet.cells) {
      const Cell& cell = entry.second;
      if (cell.formulaKind() == "array" && !cell.dynamicArray.value_or(false) &&
          !legacyArrayKeptWhole(sheet, entry.first, cell, sheetID, action, place)) {
        // A row or column edit cut through the array: it is named, with the way round it.
        if (!rowColumnAction(action) || !place) return FileError(msg::kSharedArrays);
        const std::string cells = cell.arrayRef().value_or(cellKey(entry.first));
        return FileError(msg::legacyArrayCut(sheetReferencePrefix(sheet.name) + cells));
      }
      const std::string& input = cell.input;
      if (formulaRefused || input.empty() || input.front() != '=') continue;
      if (Outcome<void> guard = guardStructureFormula(input); !guard) formulaRefused = std::move(guard);
    }
  }
  if (formulaRefused) return std::move(*formulaRefused);
  if (book.names)
    for (const DefinedName& name : *book.names)
      if (Outcome<void> guard = guardStructureFormula(name.formula); !guard) return guard;
  if (!book.source) return {};
  return checkSourcePackage(book, sheetID, action, place);
}

}  // namespace tarnell
