#include "commands/SelectedCells.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_set>

#include "calculation/CalculationRequest.h"
#include "model/SheetHelpers.h"

namespace tarnell {

std::int64_t countedSelectionCells(const std::vector<Selection>& areas) {
  std::int64_t counted = 0;
  for (const Selection& r : areas) {
    const std::int64_t rows = std::abs(r.anchor.row - r.head.row) + 1;
    const std::int64_t cols = std::abs(r.anchor.col - r.head.col) + 1;
    if (rows > kMaxSelectedCells || cols > kMaxSelectedCells) return kMaxSelectedCells + 1;
    counted += rows * cols;
    if (counted > kMaxSelectedCells) return counted;
  }
  return counted;
}

Expected<std::vector<Address>, FileError> selectedAddresses(const Selection& selection,
                                                            const std::vector<Selection>& additional,
                                                            const Sheet& sheet, bool visibleCellsOnly,
                                                            const std::optional<std::vector<std::int64_t>>& filteredRows) {
  std::vector<Selection> rectangles = additional;
  rectangles.push_back(selection);
  if (countedSelectionCells(rectangles) > kMaxSelectedCells) return FileError(kSelectionLimitMessage);
  std::unordered_set<std::int64_t> hiddenRows;
  if (sheet.hiddenRows) hiddenRows.insert(sheet.hiddenRows->begin(), sheet.hiddenRows->end());
  for (const std::int64_t row : filterExcludedRows(sheet)) hiddenRows.insert(row);
  std::unordered_set<std::int64_t> hiddenColumns;
  if (sheet.hiddenColumns) hiddenColumns.insert(sheet.hiddenColumns->begin(), sheet.hiddenColumns->end());
  std::unordered_set<std::int64_t> searchRows;
  if (filteredRows) searchRows.insert(filteredRows->begin(), filteredRows->end());
  const bool visibleOnly = visibleCellsOnly || filteredRows.has_value() || hasActiveFilter(sheet);

  std::vector<Address> addresses;
  for (const Selection& r : rectangles) {
    for (std::int64_t row = std::min(r.anchor.row, r.head.row); row <= std::max(r.anchor.row, r.head.row); ++row) {
      if (visibleOnly && (hiddenRows.count(row) || (filteredRows && !searchRows.count(row)))) continue;
      for (std::int64_t col = std::min(r.anchor.col, r.head.col); col <= std::max(r.anchor.col, r.head.col); ++col) {
        if (visibleOnly && hiddenColumns.count(col)) continue;
        addresses.push_back(Address{row, col});
      }
    }
  }
  std::sort(addresses.begin(), addresses.end(),
            [](const Address& a, const Address& b) { return a.row != b.row ? a.row < b.row : a.col < b.col; });
  addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
  return addresses;
}

}  // namespace tarnell
