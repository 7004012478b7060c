/*
 * Finds a window's place again after its workbook is replaced. The sheet's name, part path and
 * index are noted beforehand and tried in that order afterwards; positions are then clamped to the
 * sheet found.
 */
#include "document/RefreshView.h"

#include <algorithm>

namespace tarnell {

RefreshedViewState refreshedViewOf(const Workbook& book, const std::string& sheetID) {
  RefreshedViewState state;
  for (std::size_t i = 0; i < book.sheets.size(); ++i) {
    if (book.sheets[i].id != sheetID) continue;
    state.name = book.sheets[i].name;
    state.index = i;
  }
  if (book.source) {
    const auto found = book.source->paths.find(sheetID);
    if (found != book.source->paths.end()) state.path = found->second;
  }
  return state;
}

std::string refreshedSheetID(const Workbook& book, const RefreshedViewState& state) {
  if (book.sheets.empty()) return std::string();
  for (const Sheet& sheet : book.sheets)
    if (sheet.name == state.name && !sheet.hidden.value_or(false)) return sheet.id;
  if (state.path && book.source) {
    for (const auto& [id, path] : book.source->paths)
      if (path == *state.path) return id;
  }
  // With index 4 and three sheets, min(4, 2) picks the last. The empty test above keeps size() - 1
  // from wrapping.
  return book.sheets[std::min(state.index, book.sheets.size() - 1)].id;
}

std::pair<std::int64_t, std::int64_t> clampToSheetExtent(std::int64_t row, std::int64_t col, const Sheet& sheet,
                                                         const RefreshedViewState& state) {
  const std::int64_t rows = std::max(sheet.rowCount, state.extentRows);
  const std::int64_t cols = std::max(sheet.columnCount, state.extentCols);
  // Positions count from zero: with 100 rows, row 250 becomes 99. The inner max keeps the upper
  // bound at 0 for an empty sheet, as clamp needs bounds in order.
  row = std::min<std::int64_t>(std::clamp<std::int64_t>(row, 0, std::max<std::int64_t>(rows - 1, 0)), 99'999);
  col = std::min<std::int64_t>(std::clamp<std::int64_t>(col, 0, std::max<std::int64_t>(cols - 1, 0)), 16'383);
  return {row, col};
}

}  // namespace tarnell
