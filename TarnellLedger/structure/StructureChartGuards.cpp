// The guard's side of charts: the references of the charts the model holds, the formulas of
// charts kept as read, labels read from cells by a chart's extensions, and chart sheets.
#include "structure/StructureGuardChecks.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/unistr.h>

#include "calculation/FormulaReferences.h"
#include "model/UnicodeText.h"
#include "model/Utf16Units.h"
#include "structure/StructureFormulaLimits.h"

namespace tarnell::structureguards {

// Whether a piece of a chart formula left when its cell references are taken out names cells
// only through a name: a name, qualified by a sheet of the workbook or by the workbook itself
// ("[0]!Sales", as charts write the workbook's own names). The name's definition follows the
// edit; the chart's text keeps naming it.
bool chartNamePiece(std::string_view piece, const Workbook& book) {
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
        // A series read through a name of the workbook ("[0]!Sales") follows the name's definition.
        if (!resolveRangeReference(text, s, book) && !(text.starts_with("[0]!") && chartNamePiece(text, book)))
          return FileError(msg::chartReferenceUnfollowed(guardJSONText(value, "title").value_or(""), sheet.name));
      }
    }
  }
  return {};
}

// Whether what is left of a chart formula once its references are replaced by spaces (`rest`,
// its leading "=" included) names cells only through names: the pieces between commas,
// brackets and spaces (a quoted sheet name holds its own) are each a name (chartNamePiece).
bool chartFormulaRestNamesOnly(const icu::UnicodeString& rest, const Workbook& book) {
  const std::string pieces = unicode::utf8Text(rest).substr(1) + " ";
  std::size_t start = 0;
  bool quoted = false;
  for (std::size_t at = 0; at < pieces.size(); ++at) {
    const char c = pieces[at];
    if (c == '\'') quoted = !quoted;
    if (quoted || (c != ',' && c != '(' && c != ')' && c != ' ')) continue;
    if (at > start && !chartNamePiece(std::string_view(pieces).substr(start, at - start), book)) return false;
    start = at + 1;
  }
  return !quoted;
}

// The kept chart of `sheet` read from the part `partPath`, if any.
const KeptChartFormulas* keptChartOfPart(const Sheet& sheet, const std::string& partPath) {
  if (!sheet.keptChartFormulas) return nullptr;
  for (const KeptChartFormulas& kept : *sheet.keptChartFormulas)
    if (guardJSONText(kept.json(), "part") == partPath) return &kept;
  return nullptr;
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
    if (!chartFormulaRestNamesOnly(rest, book)) return FileError(msg::unfollowedChart(name));
  }
  return {};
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

}  // namespace tarnell::structureguards
