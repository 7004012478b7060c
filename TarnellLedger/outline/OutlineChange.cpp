/*
 * Changes hidden rows, columns and sheets and outline levels in a workbook passed by value. Each
 * function keeps a second copy, edits the sheet through a pointer into the first, and ends in
 * outlineGated, which has checkProtection compare the two. Index lists and outline maps are worked
 * on as separate values and stored only if they differ, so a request without effect leaves the
 * workbook equal to the one it came from; the commands rely on that to tell that nothing changed.
 */
#include "outline/OutlineChange.h"

#include <algorithm>
#include <vector>

#include "protection/ProtectionGate.h"

namespace tarnell {
namespace {

// Points into the given workbook, so it must not be used after that workbook is moved away.
Sheet* outlineFindSheet(Workbook& book, const std::string& sheetID) {
  for (Sheet& sheet : book.sheets)
    if (sheet.id == sheetID) return &sheet;
  return nullptr;
}

std::int64_t outlineLimit(bool rows) { return rows ? kOutlineRowLimit : kOutlineColumnLimit; }

// The set is sorted, so its first and last members vouch for the rest. For rows, 99,999 passes and
// 100,000 does not; an empty set is valid.
bool outlineIndicesValid(const std::set<std::int64_t>& indices, bool rows) {
  return indices.empty() || (*indices.begin() >= 0 && *indices.rbegin() < outlineLimit(rows));
}

// Writes `wanted` into the list only when it differs from what is there (an absent list counts
// as empty), so a command that changes nothing leaves the field exactly as it was.
void outlineStoreIndexList(SharedOptional<std::vector<std::int64_t>>& field, const std::set<std::int64_t>& wanted) {
  // Coming from a set, the list is ascending and free of duplicates.
  std::vector<std::int64_t> list(wanted.begin(), wanted.end());
  const bool same = field ? *field == list : list.empty();
  if (!same) field = std::move(list);
}

// Follows the same rule as the index lists: an absent map equals an empty one and stays absent.
void outlineStoreMap(SharedOptional<IndexMap<OutlineDimension>>& field, IndexMap<OutlineDimension> wanted) {
  const bool same = field ? *field == wanted : wanted.empty();
  if (!same) field = std::move(wanted);
}

std::set<std::int64_t> outlineIndexSet(const SharedOptional<std::vector<std::int64_t>>& field) {
  return field ? std::set<std::int64_t>(field->begin(), field->end()) : std::set<std::int64_t>{};
}

// Takes the workbook before and after the change, and must run last so that it sees the whole
// change.
OutlineResult outlineGated(const Workbook& before, Workbook after) {
  if (std::optional<std::string> refusal = checkProtection(before, after, false)) return FileError(*refusal);
  return after;
}

}  // namespace

// The map is keyed by the index as decimal text: row 12 is found under "12".
OutlineState outlineStateAt(const SharedOptional<IndexMap<OutlineDimension>>& outlines, std::int64_t index) {
  if (!outlines) return {};
  auto found = outlines->find(std::to_string(index));
  return found == outlines->end() ? OutlineState{} : outlineState(found->second);
}

OutlineResult setDimensionsHidden(Workbook book, bool rows, const std::set<std::int64_t>& indices, bool hide,
                                  const std::string& sheetID) {
  const Workbook before = book;
  Sheet* sheet = outlineFindSheet(book, sheetID);
  if (!sheet || !outlineIndicesValid(indices, rows)) return FileError(kOutlineInvalidDimensions);
  auto& field = rows ? sheet->hiddenRows : sheet->hiddenColumns;
  std::set<std::int64_t> hidden = outlineIndexSet(field);
  // Indices already in the wanted state change nothing, since inserting or erasing twice has no
  // effect.
  for (std::int64_t index : indices) {
    if (hide)
      hidden.insert(index);
    else
      hidden.erase(index);
  }
  outlineStoreIndexList(field, hidden);
  return outlineGated(before, std::move(book));
}

OutlineResult unhideAllDimensions(Workbook book, const std::string& sheetID) {
  const Workbook before = book;
  Sheet* sheet = outlineFindSheet(book, sheetID);
  if (!sheet) return FileError(kOutlineInvalidDimensions);
  for (bool rows : {true, false}) {
    auto& field = rows ? sheet->hiddenRows : sheet->hiddenColumns;
    // A stored index outside the sheet's limits refuses the command instead of being silently
    // cleared. Both lists are checked before either is emptied.
    if (!outlineIndicesValid(outlineIndexSet(field), rows)) return FileError(kOutlineInvalidDimensions);
  }
  // Rows a filter excludes are kept by the filter, not by this list, and stay excluded.
  outlineStoreIndexList(sheet->hiddenRows, {});
  outlineStoreIndexList(sheet->hiddenColumns, {});
  return outlineGated(before, std::move(book));
}

OutlineResult setSheetHidden(Workbook book, bool hidden, const std::string& sheetID) {
  // Only the values "1" and "true" count as locked. This comes first, so a locked workbook is
  // refused even when the request would change nothing.
  if (book.protection) {
    auto lock = book.protection->attributes.find("lockStructure");
    if (lock != book.protection->attributes.end() && (lock->second == "1" || lock->second == "true"))
      return FileError(kOutlineStructureLocked);
  }
  const Workbook before = book;
  Sheet* sheet = outlineFindSheet(book, sheetID);
  if (!sheet) return FileError(kOutlineUnknownSheet);
  if (hidden) {
    // The sheet itself is left out of the search, so hiding needs another sheet that is visible; a
    // sheet without the flag counts as visible.
    const bool otherVisible = std::any_of(book.sheets.begin(), book.sheets.end(), [&](const Sheet& other) {
      return other.id != sheetID && !other.hidden.value_or(false);
    });
    if (!otherVisible) return FileError(kOutlineLastVisibleSheet);
  }
  // An absent flag equals false here, so showing a visible sheet does not write an explicit false.
  if (sheet->hidden.value_or(false) == hidden) return book;  // nothing changes: nothing written
  sheet->hidden = hidden;
  return outlineGated(before, std::move(book));
}

OutlineResult applyOutlineChange(Workbook book, bool rows, const std::set<std::int64_t>& indices, int levelChange,
                                 std::optional<bool> collapse, const std::string& sheetID) {
  const Workbook before = book;
  Sheet* sheet = outlineFindSheet(book, sheetID);
  // The count is capped by the row limit for columns too; the index check that follows applies the
  // narrower column limit.
  if (!sheet || indices.empty() || indices.size() > static_cast<std::size_t>(kOutlineRowLimit))
    return FileError(kOutlineNothingToGroup);
  if (!outlineIndicesValid(indices, rows)) return FileError(kOutlineInvalidDimension);
  auto& outlinesField = rows ? sheet->rowOutlines : sheet->columnOutlines;
  // Edits go to this copy while states are read from the field, which stays unchanged until the
  // end.
  IndexMap<OutlineDimension> outlines = outlinesField ? *outlinesField : IndexMap<OutlineDimension>{};
  // A record with level 0 and no marker says nothing, so it is erased instead of stored.
  const auto store = [&outlines](std::int64_t index, OutlineState state) {
    if (state.level > 0 || state.collapsed)
      outlines.insert_or_assign(std::to_string(index), outlineRecord(state));
    else
      outlines.erase(std::to_string(index));
  };
  for (std::int64_t index : indices) {
    OutlineState state = outlineStateAt(outlinesField, index);
    // Levels stop at both ends: grouping at level 7 stays at 7, ungrouping at 0 stays at 0.
    state.level = std::clamp(state.level + levelChange, 0, kOutlineMaxLevel);
    store(index, state);
  }
  if (collapse) {
    // The marker sits on the summary beside the group: the row below (column to the right)
    // when summaries are below, the row above when the sheet puts them above, so the file
    // opens collapsed the same way in other programs.
    const bool summaryBelow = sheet->outlineSummaryBelow.value_or(true);
    // For rows 4 to 6 the marker goes on row 7, or on row 3 when summaries are above. Either way
    // it lies outside the selection, so the loop above has not touched it.
    const std::int64_t marker = summaryBelow ? *indices.rbegin() + 1 : *indices.begin() - 1;
    // A group at the sheet's edge may have no neighbour: with summaries above, a selection from
    // row 0 gives -1. The marker is then left out, and the rows are still hidden or shown.
    if (marker >= 0 && marker < outlineLimit(rows)) {
      OutlineState state = outlineStateAt(outlinesField, marker);
      // Expanding keeps the neighbour's record if it has a level of its own and only clears the
      // marker; at level 0 the record goes.
      if (state.level > 0 || *collapse)
        outlines.insert_or_assign(std::to_string(marker), outlineRecord({state.level, *collapse}));
      else
        outlines.erase(std::to_string(marker));
    }
  }
  outlineStoreMap(outlinesField, std::move(outlines));
  // The hidden list covers the selection alone, so the summary row or column with the marker stays
  // as it was.
  if (collapse) {
    auto& hiddenField = rows ? sheet->hiddenRows : sheet->hiddenColumns;
    std::set<std::int64_t> hidden = outlineIndexSet(hiddenField);
    for (std::int64_t index : indices) {
      if (*collapse)
        hidden.insert(index);
      else
        hidden.erase(index);
    }
    outlineStoreIndexList(hiddenField, hidden);
  }
  return outlineGated(before, std::move(book));
}

}  // namespace tarnell
