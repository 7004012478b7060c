#include "structure/StructureGuards.h"
#include "structure/StructureGuardChecks.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "calculation/FormulaReferences.h"
#include "model/Address.h"
#include "model/SheetHelpers.h"
#include "protection/ProtectionGate.h"
#include "structure/StructureFormulaLimits.h"

namespace tarnell {

namespace structureguards {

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

// The first formula of a cell past the limits a rewrite can carry (`refused`, found while the
// cells were walked), else that of a defined name.
Outcome<void> formulaLimitsChecked(std::optional<Outcome<void>> refused, const Workbook& book) {
  if (refused) return std::move(*refused);
  if (book.names)
    for (const DefinedName& name : *book.names)
      if (Outcome<void> guard = guardStructureFormula(name.formula); !guard) return guard;
  return {};
}

// The facts of the worksheet part a sheet was read from; null when it was read from none.
// `package` holds the package's facts, or the error reading them.
const GuardPartFacts* sourcePartFacts(const Workbook& book, const Sheet& sheet,
                                      Outcome<std::shared_ptr<const GuardPackageFacts>>& package) {
  package = std::shared_ptr<const GuardPackageFacts>();
  if (!book.source) return nullptr;
  const auto path = book.source->paths.find(sheet.sourceSheetID ? *sheet.sourceSheetID : sheet.id);
  if (path == book.source->paths.end()) return nullptr;
  package = guardPackageFacts(*book.source, {path->second});
  if (!package) return nullptr;
  return &(*package)->parts.at(path->second);
}

// Edits of the workbook's list of sheets, which its structure lock guards.
bool sheetListAction(std::string_view action) {
  return action == "rename_sheet" || action == "delete_sheet" || action == "duplicate_sheet";
}

namespace {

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

}  // namespace

}  // namespace structureguards

bool hyperlinkLocationKeptAsWritten(const std::string& location, const Workbook& book) {
  using namespace structureguards;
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
  using namespace structureguards;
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
  if (Outcome<void> limits = formulaLimitsChecked(std::move(formulaRefused), book); !limits) return limits;
  if (!book.source) return {};
  return checkSourcePackage(book, sheetID, action, place);
}
}  // namespace tarnell
