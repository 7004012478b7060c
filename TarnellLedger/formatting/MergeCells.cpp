/*
 * Merges and unmerges cell ranges by changing a copy of the workbook, never the one passed in.
 * Both operations order the selection's corners, leave early when there is nothing to do, and hand
 * the changed copy to mergeCommitOutcome. The result is empty for no change, an error for a
 * refusal, or the new workbook.
 */
#include "formatting/MergeCells.h"

#include <algorithm>

#include "model/FeatureTypes.h"
#include "model/Queries.h"

namespace tarnell {

std::vector<Address> rangeAddresses(std::int64_t row1, std::int64_t column1, std::int64_t row2, std::int64_t column2) {
  const std::int64_t top = std::min(row1, row2);
  const std::int64_t bottom = std::max(row1, row2);
  const std::int64_t left = std::min(column1, column2);
  const std::int64_t right = std::max(column1, column2);
  std::vector<Address> addresses;
  // Both ends belong to the range, hence the + 1: rows 3 and 1 with columns 2 and 4 give 3 * 3 = 9
  // addresses.
  addresses.reserve(static_cast<std::size_t>((bottom - top + 1) * (right - left + 1)));
  for (std::int64_t row = top; row <= bottom; ++row) {
    for (std::int64_t col = left; col <= right; ++col) addresses.push_back(Address{row, col});
  }
  return addresses;
}

// Rows and columns are ordered separately, because a selection can run up and to the right: anchor
// (5, 1) and head (2, 3) give (2, 1) to (5, 3).
MergeRange normalizedRange(const Selection& selection) {
  return MergeRange{Address{std::min(selection.anchor.row, selection.head.row), std::min(selection.anchor.col, selection.head.col)},
                    Address{std::max(selection.anchor.row, selection.head.row), std::max(selection.anchor.col, selection.head.col)}};
}

// Expects ordered ranges. The ends are inclusive, so one shared cell is an overlap, while rows 1
// to 2 and 3 to 4 do not meet, since 3 <= 2 fails.
bool rangesIntersect(const MergeRange& a, const MergeRange& b) {
  return a.start.row <= b.end.row && b.start.row <= a.end.row && a.start.col <= b.end.col && b.start.col <= a.end.col;
}

namespace {
// Only the edited sheet changes: it refuses with its own sentence when it is read-only.
MergeOutcome mergeCommitOutcome(const Workbook& book, Workbook copy, std::size_t index) {
  // Comes before the read-only test, so an edit that changes nothing gives no error on a read-only
  // sheet.
  if (copy == book) return std::monostate{};
  if (const std::optional<std::string>& reason = book.sheets[index].readOnlyReason) return FileError(*reason);
  return copy;
}
}  // namespace

MergeOutcome mergeSelection(const Workbook& book, const std::string& sheetID, const Selection& selection) {
  const MergeRange range = normalizedRange(selection);
  if (range.start == range.end) return std::monostate{};
  const std::optional<std::size_t> index = sheetIndexWithID(book.sheets, sheetID);
  if (!index) return std::monostate{};
  const Sheet& sheet = book.sheets[*index];
  // The checks run in the order pivot, overlap, value, and the first that fails supplies the
  // message.
  if (sheet.pivots) {
    for (const WorkbookPivot& pivot : *sheet.pivots) {
      const std::optional<MergeRange> output = pivotOutput(pivot);
      if (output && rangesIntersect(*output, range)) return FileError(kMergePivotMessage);
    }
  }
  if (sheet.merges) {
    for (const MergeRange& merge : *sheet.merges) {
      if (rangesIntersect(merge, range)) return FileError(kMergeOverlapMessage);
    }
  }
  // Only stored cells can hold a value; walking them is cheaper than walking the rectangle.
  for (const auto& [address, cell] : sheet.cells) {
    // The top-left cell is exempt, so a merge may start on a filled cell.
    if (range.contains(address.row, address.col) && !(address == range.start) && !cell.input.empty()) {
      return FileError(kMergeValueMessage);
    }
  }
  Workbook copy = book;
  copy.sheets[*index].merges.editOrCreate().push_back(range);
  return mergeCommitOutcome(book, std::move(copy), *index);
}

MergeOutcome unmergeSelection(const Workbook& book, const std::string& sheetID, const Selection& selection) {
  const MergeRange range = normalizedRange(selection);
  const std::optional<std::size_t> index = sheetIndexWithID(book.sheets, sheetID);
  if (!index || !book.sheets[*index].merges) return std::monostate{};
  std::vector<MergeRange> kept;
  for (const MergeRange& merge : *book.sheets[*index].merges) {
    // One shared cell is enough to remove a merge as a whole; it is not trimmed to the part
    // outside the selection.
    if (!rangesIntersect(merge, range)) kept.push_back(merge);
  }
  // Equal sizes mean no merge was touched, and the workbook is not copied.
  if (kept.size() == book.sheets[*index].merges->size()) return std::monostate{};
  Workbook copy = book;
  copy.sheets[*index].merges.edit() = std::move(kept);
  return mergeCommitOutcome(book, std::move(copy), *index);
}

}  // namespace tarnell
