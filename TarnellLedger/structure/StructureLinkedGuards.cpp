// The guard's side of pivots, external data queries and their connections, and the workbook's
// links to data elsewhere.
#include "structure/StructureGuardChecks.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "calculation/FormulaReferences.h"
#include "model/UnicodeText.h"
#include "package-reader/PivotImport.h"
#include "package-reader/WorkbookPart.h"
#include "package-writer/ConnectionParameters.h"
#include "package-writer/StructureShift.h"

namespace tarnell::structureguards {

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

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
  // A connection's parameter cell moves with its sheet's rows and columns, as a defined name's
  // does (the save writes it moved); the edit may not delete it.
  for (const GuardPackageFacts::ConnectionParameter& parameter : facts.connectionCells) {
    std::optional<ConnectionParameterCell> cell = readConnectionParameterCell(parameter.cell);
    const Sheet* now = cell ? connectionParameterSheet(book, *book.source, *cell) : nullptr;
    const std::optional<MergeRange> range = now ? connectionParameterRangeNow(*now, *cell) : std::nullopt;
    if (!range) return FileError(msg::kQueryTable);
    if (now->id != sheetID || shiftedRange(*range, *place)) continue;
    cell->sheet = now->name;
    cell->range = *range;
    return FileError(msg::connectionParameterDeleted(parameter.connection, connectionParameterCellText(*cell)));
  }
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

}  // namespace tarnell::structureguards
