/*
 * Calculates a pivot and writes its output into a copy of the workbook, refusing when the output
 * would cover something that is not the pivot's own. The order matters: source values, layout, all
 * overlap checks against the original sheet, and only then clearing the last output and writing
 * the new one. A pivot with the same id on the destination sheet makes this a refresh or a move,
 * and its stored output decides which cells and merges may be replaced.
 */
#include "pivot/PivotPlacement.h"

#include <map>

#include <nlohmann/json.hpp>
#include <memory>
#include <optional>
#include <vector>

#include "calculation/FormulaEngine.h"
#include "model/PivotCalculation.h"
#include "model/ValidationRecord.h"
#include "model/UnicodeText.h"
#include "pivot/PivotSource.h"

namespace tarnell {
namespace {

// Both corners belong to a range: A1:B2 and B2:C3 share B2 and overlap, while A1:B2 and C1:D2 do
// not.
bool pivotPlacementOverlaps(const MergeRange& a, const MergeRange& b) {
  return !(a.end.row < b.start.row || b.end.row < a.start.row || a.end.col < b.start.col || b.end.col < a.start.col);
}

// The range a record filter covers, read from its kept record.
std::vector<MergeRange> pivotPlacementRecordRanges(const nlohmann::json& record, const char* single) {
  std::vector<MergeRange> ranges;
  // A record lacking any of the four whole-number coordinates gives no range and so refuses
  // nothing.
  auto readRange = [&](const nlohmann::json& value) {
    if (!value.is_object()) return;
    auto start = value.find("start");
    auto end = value.find("end");
    if (start == value.end() || end == value.end() || !start->is_object() || !end->is_object()) return;
    auto coordinate = [](const nlohmann::json& at, const char* key) -> std::optional<std::int64_t> {
      auto found = at.find(key);
      if (found == at.end() || !found->is_number_integer()) return std::nullopt;
      return found->get<std::int64_t>();
    };
    auto sr = coordinate(*start, "row"), sc = coordinate(*start, "col");
    auto er = coordinate(*end, "row"), ec = coordinate(*end, "col");
    if (sr && sc && er && ec) ranges.push_back(MergeRange{{*sr, *sc}, {*er, *ec}});
  };
  if (!record.is_object()) return ranges;
  if (auto one = record.find(single); one != record.end()) readRange(*one);
  return ranges;
}

}  // namespace

Outcome<Workbook> placePivot(const WorkbookPivot& pivot, const std::string& destinationSheetID, const Workbook& workbook,
                             const PivotSourceResults* results, std::optional<PivotCacheSnapshot> read) {
  std::size_t destination = workbook.sheets.size();
  for (std::size_t s = 0; s < workbook.sheets.size(); ++s) {
    if (workbook.sheets[s].id == destinationSheetID) {
      destination = s;
      break;
    }
  }
  if (destination == workbook.sheets.size()) return FileError(kPivotDestinationMissingMessage);

  // The source's values: the document's results where they were taken for this source and
  // destination, else a private calculation of the workbook.
  const bool fromResults = pivotSourceResultsStand(results, pivot.source, destination, destinationSheetID, workbook);
  // Filled exactly when fromResults is false; the later uses of `engine` and `results` rely on
  // that.
  std::optional<FormulaEngine> engine;
  if (!fromResults) {
    engine.emplace([&workbook] { return workbook; });
    engine->calculateNow();
  }
  // Refers to the original workbook, not to the copy made below, so it still shows the old cells
  // and merges while the copy is changed.
  const Sheet& sheet = workbook.sheets[destination];
  if (sheet.readOnlyReason) return FileError(*sheet.readOnlyReason);

  // `read` counts only together with results that stand; otherwise the source is read again from
  // the values in use.
  Outcome<PivotCacheSnapshot> snapshot = fromResults && read ? std::move(*read)
                                         : fromResults       ? readPivotSource(pivot.source, destination, workbook, *results)
                                                             : readPivotSource(pivot.source, destination, workbook, *engine);
  if (!snapshot) return snapshot.error();
  // Has to come before the calculation, so that the layout follows the item order of the pivot's
  // earlier cache.
  if (pivot.cache) keepPivotItemOrder(*snapshot, *pivot.cache);
  Outcome<PivotCalculation> calculation = calculatePivot(pivot, snapshot->fields, snapshot->records);
  if (!calculation) return calculation.error();
  const MergeRange output = calculation->layout.output;

  // Only the destination sheet is searched: a pivot with this id on another sheet does not count
  // as the previous one.
  const WorkbookPivot* previous = nullptr;
  if (sheet.pivots) {
    for (const WorkbookPivot& candidate : *sheet.pivots) {
      if (candidate.id == pivot.id) {
        previous = &candidate;
        break;
      }
    }
  }

  // Only a new name must be free: files from other producers may name pivots on different
  // sheets alike, and refreshing or re-placing one of them under the name it has takes nothing.
  const std::string foldedName = unicode::foldCase(pivot.name);
  const bool keepsItsName = previous && unicode::foldCase(previous->name) == foldedName;
  for (const Sheet& other : workbook.sheets) {
    if (!other.pivots || keepsItsName) continue;
    for (const WorkbookPivot& candidate : *other.pivots) {
      if (candidate.id != pivot.id && unicode::foldCase(candidate.name) == foldedName) {
        return FileError(kPivotNameTakenMessage);
      }
    }
  }

  // Only a source on the destination sheet can collide with the output, so the sheets are compared
  // before the ranges.
  if (auto source = resolvePivotSource(pivot.source, workbook, destination);
      source && source->first == destination && pivotPlacementOverlaps(source->second, output)) {
    return FileError(kPivotOverlapsSourceMessage);
  }

  // Merges lying wholly inside the pivot's last output are its own (another program merged its
  // item labels): they go with the cells they join. Any other merge the output reaches refuses.
  const MergeRange* lastOutput = previous && previous->output ? &*previous->output : nullptr;
  // Ranges are rectangles, so with both corners inside the last output the whole merge is inside.
  const auto ownMerge = [lastOutput](const MergeRange& merge) {
    return lastOutput && lastOutput->contains(merge.start.row, merge.start.col) &&
           lastOutput->contains(merge.end.row, merge.end.col);
  };
  bool ownMerges = false;
  if (sheet.merges) {
    for (const MergeRange& merge : *sheet.merges) {
      if (ownMerge(merge)) ownMerges = true;
      else if (pivotPlacementOverlaps(merge, output)) return FileError(kPivotOverlapsStructureMessage);
    }
  }
  if (sheet.tables) {
    for (const SpreadsheetTable& table : *sheet.tables) {
      if (pivotPlacementOverlaps(table.range, output)) return FileError(kPivotOverlapsStructureMessage);
    }
  }
  if (sheet.pivots) {
    for (const WorkbookPivot& other : *sheet.pivots) {
      // The pivot's own old output is left out, since it is about to be replaced.
      if (other.id != pivot.id && other.output && pivotPlacementOverlaps(*other.output, output)) {
        return FileError(kPivotOverlapsStructureMessage);
      }
    }
  }
  if (sheet.arrayRanges) {
    for (const auto& [key, text] : *sheet.arrayRanges) {
      if (auto range = parseRange(text); range && pivotPlacementOverlaps(MergeRange{range->first, range->second}, output)) {
        return FileError(kPivotOverlapsStructureMessage);
      }
    }
  }

  if (sheet.validations) {
    for (const ValidationRule& rule : *sheet.validations) {
      for (const MergeRange& range : validationFields(rule).ranges) {
        if (pivotPlacementOverlaps(range, output)) return FileError(kPivotOverlapsValidationMessage);
      }
    }
  }
  if (sheet.recordFilter) {
    for (const MergeRange& range : pivotPlacementRecordRanges(sheet.recordFilter->json(), "range")) {
      if (pivotPlacementOverlaps(range, output)) return FileError(kPivotOverlapsValidationMessage);
    }
  }
  // The same check from whichever values were used: the results bring their list of array cells,
  // while the engine's prepared cells are searched for those with an anchor on this sheet.
  if (fromResults) {
    for (const Address& at : results->destinationArrays) {
      if (output.contains(at.row, at.col)) return FileError(kPivotOverlapsValidationMessage);
    }
  } else if (engine->prepared()) {
    for (const auto& [key, cell] : engine->prepared()->cells) {
      if (key.sheet == sheet.id && cell.anchor && output.contains(key.address.row, key.address.col)) {
        return FileError(kPivotOverlapsValidationMessage);
      }
    }
  }

  const MergeRange* previousOutput = previous && previous->output ? &*previous->output : nullptr;
  // Any stored cell counts as occupied, whatever it holds, unless the last output covers it. If
  // that was A3:C8 and the new one is A3:C10, a cell at B5 is replaced and one at B10 refuses. A
  // new pivot has no last output, so one stored cell is enough to refuse.
  for (const auto& [at, cell] : sheet.cells) {
    if (!output.contains(at.row, at.col)) continue;
    if (!previousOutput || !previousOutput->contains(at.row, at.col)) return FileError(kPivotDestinationOccupiedMessage);
  }

  Workbook changed = workbook;
  Sheet& target = changed.sheets[destination];
  // Old styles return only when fields, measures and table range are all unchanged; otherwise an
  // address may now hold another kind of cell, such as a total where a value was.
  const bool keepStyles = previous && previous->rows == pivot.rows && previous->columns == pivot.columns &&
                          previous->measures == pivot.measures && previous->tableRange &&
                          *previous->tableRange == calculation->layout.table && previous->output;
  std::map<Address, CellStyleBox> keptStyles;
  if (previousOutput) {
    std::vector<Address> doomed;
    // Clears the whole last output, not just the part written again: when A3:C10 shrinks to A3:C8,
    // rows 9 and 10 would otherwise keep stale values.
    for (const auto& [at, cell] : sheet.cells) {
      if (!previousOutput->contains(at.row, at.col)) continue;
      doomed.push_back(at);
      if (keepStyles) keptStyles.emplace(at, cell.styleBox);
    }
    for (const Address& at : doomed) target.cells.erase(at);
  }
  if (ownMerges) {
    std::vector<MergeRange> merges;
    for (const MergeRange& merge : *sheet.merges)
      if (!ownMerge(merge)) merges.push_back(merge);
    // Without merges left, the list is removed rather than stored empty.
    if (merges.empty()) target.merges.reset();
    else target.merges = std::move(merges);
  }
  for (auto& [at, cell] : calculation->cells) {
    // keptStyles is empty unless keepStyles holds, and an address that had no cell before takes
    // the calculated style.
    if (auto kept = keptStyles.find(at); kept != keptStyles.end()) cell.styleBox = kept->second;
    target.setCell(at.row, at.col, std::move(cell));
  }

  // Counted after the old cells are gone and the new ones are in, so a refresh is judged by the
  // final total.
  if (changed.storedCellCount() > kMaxStoredCells) return FileError(kPivotStoredCellLimitMessage);

  WorkbookPivot placed = pivot;
  placed.cache = std::move(*snapshot);
  // The next placing reads this as the previous output, so it has to match the cells just written.
  placed.output = output;
  placed.tableRange = calculation->layout.table;
  std::vector<WorkbookPivot>& list = target.pivots.editOrCreate();
  bool replaced = false;
  for (WorkbookPivot& existing : list) {
    if (existing.id == placed.id) {
      existing = placed;
      replaced = true;
      break;
    }
  }
  if (!replaced) {
    // The limit applies only to an added pivot; replacing one on a full sheet still works.
    if (list.size() >= kPivotsPerSheet) return FileError(kPivotSheetLimitMessage);
    list.push_back(std::move(placed));
  }
  // Rows and columns count from 0, so an output ending at row index 1004 needs 1005 rows. The
  // sheet grows where needed and does not shrink.
  target.rowCount = std::max(target.rowCount, output.end.row + 1);
  target.columnCount = std::max(target.columnCount, output.end.col + 1);
  return changed;
}

}  // namespace tarnell
