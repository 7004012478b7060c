/*
 * Turns selection rectangles into counts and into a list of cell addresses, leaving out rows and
 * columns that are not shown. selectedAddresses first checks the size with countedSelectionCells,
 * then asks one ShownCells about each row and column. Anchor and head may lie in any order, so the
 * code takes minimum and maximum or absolute differences.
 */
#include "commands/SelectedCells.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_set>

#include "calculation/CalculationRequest.h"
#include "model/SheetHelpers.h"

namespace tarnell {

// Overlaps count twice and hidden cells count too. The result is exact only up to
// kMaxSelectedCells; beyond it, it just tells that the limit is passed.
std::int64_t countedSelectionCells(const std::vector<Selection>& areas) {
  std::int64_t counted = 0;
  for (const Selection& r : areas) {
    const std::int64_t rows = std::abs(r.anchor.row - r.head.row) + 1;
    const std::int64_t cols = std::abs(r.anchor.col - r.head.col) + 1;
    // Checking each side first bounds the product below, so a huge selection cannot overflow it.
    if (rows > kMaxSelectedCells || cols > kMaxSelectedCells) return kMaxSelectedCells + 1;
    counted += rows * cols;
    if (counted > kMaxSelectedCells) return counted;
  }
  return counted;
}

ShownCells::ShownCells(const Sheet& sheet, bool visibleCellsOnly,
                       const std::optional<std::vector<std::int64_t>>& filteredRows)
    : visibleOnly_(visibleCellsOnly || filteredRows.has_value() || hasActiveFilter(sheet)) {
  // A search or an active filter turns this on even when visibleCellsOnly is false, and manually
  // hidden rows and columns are then left out as well.
  if (!visibleOnly_) return;
  if (sheet.hiddenRows) hiddenRows_.insert(sheet.hiddenRows->begin(), sheet.hiddenRows->end());
  for (const std::int64_t row : filterExcludedRows(sheet)) hiddenRows_.insert(row);
  if (sheet.hiddenColumns) hiddenColumns_.insert(sheet.hiddenColumns->begin(), sheet.hiddenColumns->end());
  if (filteredRows) searchRows_.emplace(filteredRows->begin(), filteredRows->end());
}

bool ShownCells::rowShown(std::int64_t row) const {
  // A search list that is present but empty shows no row, while an absent one restricts nothing.
  return !visibleOnly_ || (!hiddenRows_.count(row) && (!searchRows_ || searchRows_->count(row)));
}

bool ShownCells::columnShown(std::int64_t col) const { return !visibleOnly_ || !hiddenColumns_.count(col); }

std::int64_t ShownCells::countIn(const Selection& area) const {
  const std::int64_t top = std::min(area.anchor.row, area.head.row);
  const std::int64_t bottom = std::max(area.anchor.row, area.head.row);
  const std::int64_t left = std::min(area.anchor.col, area.head.col);
  const std::int64_t right = std::max(area.anchor.col, area.head.col);
  if (!visibleOnly_) return (bottom - top + 1) * (right - left + 1);
  std::int64_t rows = 0;
  for (std::int64_t row = top; row <= bottom; ++row) rows += rowShown(row) ? 1 : 0;
  std::int64_t columns = 0;
  for (std::int64_t col = left; col <= right; ++col) columns += columnShown(col) ? 1 : 0;
  // Rows and columns are hidden independently, so the product is exact: ten rows with two hidden,
  // across three columns, give 8 * 3 = 24.
  return rows * columns;
}

Expected<std::vector<Address>, FileError> selectedAddresses(const Selection& selection,
                                                            const std::vector<Selection>& additional,
                                                            const Sheet& sheet, bool visibleCellsOnly,
                                                            const std::optional<std::vector<std::int64_t>>& filteredRows) {
  std::vector<Selection> rectangles = additional;
  rectangles.push_back(selection);
  // This must precede the loops, which would otherwise build the whole oversized list.
  if (countedSelectionCells(rectangles) > kMaxSelectedCells) return FileError(kSelectionLimitMessage);
  const ShownCells shown(sheet, visibleCellsOnly, filteredRows);
  std::vector<Address> addresses;
  for (const Selection& r : rectangles) {
    for (std::int64_t row = std::min(r.anchor.row, r.head.row); row <= std::max(r.anchor.row, r.head.row); ++row) {
      if (!shown.rowShown(row)) continue;
      for (std::int64_t col = std::min(r.anchor.col, r.head.col); col <= std::max(r.anchor.col, r.head.col); ++col) {
        if (!shown.columnShown(col)) continue;
        addresses.push_back(Address{row, col});
      }
    }
  }
  std::sort(addresses.begin(), addresses.end(),
            [](const Address& a, const Address& b) { return a.row != b.row ? a.row < b.row : a.col < b.col; });
  // std::unique drops only neighbouring equals, hence the sort. A1:B2 with B2:C3 gives 8
  // addresses, then 7.
  addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
  return addresses;
}

}  // namespace tarnell
