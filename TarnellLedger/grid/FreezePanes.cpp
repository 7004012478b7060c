#include "grid/FreezePanes.h"

#include <algorithm>
#include <unordered_set>

#include "calculation/CalculationRequest.h"
#include "common/expected.h"
#include "shell/SheetHelpers.h"

namespace tarnell {

namespace {
constexpr std::int64_t kSelectionCellLimit = 100'000;
constexpr const char* kSelectionLimitSentence = "Select up to 100,000 cells per operation.";
}  // namespace

std::int64_t frozenRowLimit(const Sheet& sheet) {
  std::int64_t limit = 0;
  if (sheet.frozenRowCount) {
    limit = std::max<std::int64_t>(*sheet.frozenRowCount, 0);
  } else if (sheet.frozenFirstRow) {
    limit = 1;
  }
  return std::min(limit, std::max<std::int64_t>(sheet.rowCount, 0));
}

std::int64_t frozenColumnLimit(const Sheet& sheet) {
  const std::int64_t count = sheet.frozenColumnCount ? std::max<std::int64_t>(*sheet.frozenColumnCount, 0) : 0;
  return std::min(count, std::max<std::int64_t>(sheet.columnCount, 0));
}

FreezeRequest freezeAtSelection(const Selection& selection) { return {selection.head.row, selection.head.col}; }

FreezeRequest freezeSelectedRows(const Selection& selection, const Sheet& sheet) {
  return {std::max(selection.anchor.row, selection.head.row) + 1, frozenColumnLimit(sheet)};
}

FreezeRequest freezeSelectedColumns(const Selection& selection, const Sheet& sheet) {
  return {frozenRowLimit(sheet), std::max(selection.anchor.col, selection.head.col) + 1};
}

FreezeRequest toggleFreezeFirstRow(const Sheet& sheet) {
  return {frozenRowLimit(sheet) == 1 ? 0 : 1, frozenColumnLimit(sheet)};
}

std::optional<std::string> freezeRefusal(const Sheet& sheet, const FreezeRequest& request,
                                         std::int64_t displayedRowCount, std::int64_t displayedColumnCount) {
  if (request.rows < 0 || request.columns < 0 || request.rows >= displayedRowCount ||
      request.columns >= displayedColumnCount) {
    return std::string(kKeepScrollingSentence);
  }
  if (request.rows > kMaximumFrozenRows || request.columns > kMaximumFrozenColumns) {
    return std::string(kFreezeLimitSentence);
  }
  if (sheet.merges) {
    for (const MergeRange& merge : *sheet.merges) {
      const bool rowsCross = merge.start.row < request.rows && merge.end.row >= request.rows;
      const bool columnsCross = merge.start.col < request.columns && merge.end.col >= request.columns;
      if (rowsCross || columnsCross) return std::string(kFreezeCrossesMergeSentence);
    }
  }
  return std::nullopt;
}

Sheet frozenSheet(Sheet sheet, const FreezeRequest& request) {
  sheet.frozenRowCount = request.rows;
  sheet.frozenColumnCount = request.columns;
  sheet.frozenFirstRow = request.rows == 1;
  sheet.rowCount = std::max(sheet.rowCount, request.rows + 1);
  sheet.columnCount = std::max(sheet.columnCount, request.columns + 1);
  return sheet;
}

Expected<std::vector<Address>, FileError> selectedAddresses(const Selection& selection,
                                                            const std::vector<Selection>& additional,
                                                            const Sheet& sheet, bool visibleCellsOnly,
                                                            const std::optional<std::vector<std::int64_t>>& filteredRows) {
  std::vector<Selection> rectangles = additional;
  rectangles.push_back(selection);
  std::int64_t counted = 0;
  for (const Selection& r : rectangles) {
    const std::int64_t rows = std::abs(r.anchor.row - r.head.row) + 1;
    const std::int64_t cols = std::abs(r.anchor.col - r.head.col) + 1;
    if (rows > kSelectionCellLimit || cols > kSelectionCellLimit) return FileError(kSelectionLimitSentence);
    counted += rows * cols;
    if (counted > kSelectionCellLimit) return FileError(kSelectionLimitSentence);
  }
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
