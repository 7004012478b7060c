#include "model/cell_iter.h"

#include <algorithm>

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
  CellIter it(cells);
  std::optional<CellIterItem> item = it.next();
  if (!item) return CellExtent{};
  CellExtent extent{item->row, item->row, item->column, item->column};
  for (; item; item = it.next()) {
    extent.first_row = std::min(extent.first_row, item->row);
    extent.last_row = std::max(extent.last_row, item->row);
    extent.first_column = std::min(extent.first_column, item->column);
    extent.last_column = std::max(extent.last_column, item->column);
  }
  return extent;
}

}  // namespace vantrel
