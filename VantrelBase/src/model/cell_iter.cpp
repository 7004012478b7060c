#include "model/cell_iter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "model/worksheet.h"

namespace vantrel {

std::optional<CellIterItem> CellIter::next() {
  const auto& chunks = store_->chunks();
  for (;;) {
    if (row_open_) {
      if (std::optional<RowCell> cell = cells_.next()) return CellIterItem{row_, cell->column, std::move(cell->view)};
      row_open_ = false;
    }
    // The next present row slot, chunk by chunk.
    while (chunk_ < chunks.size() && (!chunks[chunk_] || slot_ >= CellChunk::kRows)) {
      ++chunk_;
      slot_ = 0;
    }
    if (chunk_ >= chunks.size()) return std::nullopt;
    const CellRow& row = chunks[chunk_]->rows[slot_];
    const std::size_t slot = slot_++;
    if (row.is_absent()) continue;
    row_ = static_cast<std::int32_t>(chunk_ * CellChunk::kRows + slot);
    cells_ = row.iter_from();
    row_open_ = true;
  }
}

CellExtent Worksheet::dimension() const {
  // Measured once until the cells change: every criteria aggregate asks for it.
  if (const std::optional<std::array<std::int32_t, 4>>& measured = cells.measured_area())
    return CellExtent{(*measured)[0], (*measured)[1], (*measured)[2], (*measured)[3]};
  // Read from the rows' columns directly: making a view of every cell would copy each number
  // of a packed run.
  std::optional<CellExtent> extent;
  auto take = [&](std::int32_t row, std::int32_t column) {
    if (!extent) {
      extent = CellExtent{row, row, column, column};
      return;
    }
    extent->first_row = std::min(extent->first_row, row);
    extent->last_row = std::max(extent->last_row, row);
    extent->first_column = std::min(extent->first_column, column);
    extent->last_column = std::max(extent->last_column, column);
  };
  cells.for_each_row([&](std::int32_t row, const CellRow& slot) {
    if (const CellRow::Entries* list = slot.entry_list()) {
      // Entries are in ascending column order: the first and the last bound the row.
      if (!list->empty()) {
        take(row, list->front().column);
        take(row, list->back().column);
      }
    } else if (const NumberRun* run = slot.run(); run && !run->values.empty()) {
      take(row, run->first_column);
      take(row, static_cast<std::int32_t>(run->first_column + static_cast<std::int64_t>(run->values.size()) - 1));
    }
  });
  if (!extent) return CellExtent{};
  cells.keep_measured_area({extent->first_row, extent->last_row, extent->first_column, extent->last_column});
  return *extent;
}

}  // namespace vantrel
