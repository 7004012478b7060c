#pragma once
// The cells of one sheet: a sparse, row-major store in chunks of 1,024 rows, created on the
// first store into one of their rows and freed when their last row is taken.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "sheet_data/grid.h"
#include "sheet_data/row.h"

namespace vantrel {

struct CellChunk {
  static constexpr std::size_t kRows = 1024;

  std::vector<CellRow> rows = std::vector<CellRow>(kRows);  // every slot starts absent
  std::uint64_t row_count = 0;                              // slots that are not absent
};

struct RowLocation {
  std::size_t chunk;
  std::size_t slot;
  bool operator==(const RowLocation&) const = default;
};

// The stored cells of one row between two columns; a missing row yields nothing.
class CellsInColumnRange {
 public:
  CellsInColumnRange() = default;
  CellsInColumnRange(const CellRow* row, std::int32_t first_column, std::int32_t last_column);
  std::optional<RowCell> next();

 private:
  RowCellIterator cells_;
  std::int32_t last_column_ = 0;
  bool done_ = true;
};

class CellStore {
 public:
  CellStore() = default;
  CellStore(const CellStore& other);
  CellStore& operator=(const CellStore& other);
  CellStore(CellStore&&) noexcept = default;
  CellStore& operator=(CellStore&&) noexcept = default;

  // Chunk row >> 10, slot row & 1023; a row outside 1..100,000 has no location.
  static std::optional<RowLocation> locate_row(std::int32_t row) {
    if (!is_valid_row(row)) return std::nullopt;
    const auto r = static_cast<std::size_t>(row);
    return RowLocation{r >> 10, r & (CellChunk::kRows - 1)};
  }

  // The present row, or nothing.
  // Inline: every cell read of an evaluation starts here.
  const CellRow* get_row(std::int32_t row) const {
    const std::optional<RowLocation> at = locate_row(row);
    if (!at || at->chunk >= chunks_.size() || !chunks_[at->chunk]) return nullptr;
    const CellRow& slot = chunks_[at->chunk]->rows[at->slot];
    return slot.is_absent() ? nullptr : &slot;
  }
  // The slot of the row, created as an empty entry row if needed; nothing only for a row
  // outside the grid.
  CellRow* row_slot_mut(std::int32_t row);
  // The stored cell, its row turned into entries first; nothing when no cell is stored.
  StoredCell* cell_mut(std::int32_t row, std::int32_t column);
  // The stored cell of a row kept as entries, changed in place; nothing for a packed run of
  // numbers (left packed) or a position without a cell.
  StoredCell* entry_mut(std::int32_t row, std::int32_t column);
  // The stored cell at a position: borrowed from an entry row, owned for a run value.
  std::optional<CellView> find_cell(std::int32_t row, std::int32_t column) const;

  CellsInColumnRange cells_in_column_range(std::int32_t row, std::int32_t first_column,
                                           std::int32_t last_column) const;
  static std::optional<RowCell> cells_iter_next(CellsInColumnRange& cells) { return cells.next(); }

  // Takes the row out of its slot (the slot becomes absent), or nothing.
  std::optional<CellRow> take_row_slot(std::int32_t row);
  void remove_row(std::int32_t row) { (void)take_row_slot(row); }
  // Stores a row at a row number, dropping what was there; outside the grid the new row is
  // dropped.
  void replace_row_slot(std::int32_t row, CellRow new_row);

  // Inserting (delta > 0) or deleting (delta < 0) rows or columns at start.
  void shift_rows(std::int32_t start_row, std::int32_t delta);
  void shift_columns(std::int32_t start_column, std::int32_t delta);
  // Every present row moved at once to `target(row)`, or dropped where it gives none or a
  // number outside the grid; the targets keep the rows' order.
  void move_rows(const std::function<std::optional<std::int32_t>(std::int32_t)>& target);
  // Every cell moved at once to the column `target(column)`, or dropped where it gives none or
  // a number outside the grid; the targets keep the columns' order and never join two columns.
  // A row that held cells and holds none afterwards is removed, as shift_columns does.
  void move_columns(const std::function<std::optional<std::int32_t>(std::int32_t)>& target);

  // Calls f(row, const CellRow&) for every present row in ascending order.
  template <typename F>
  void for_each_row(F&& f) const {
    for (std::size_t c = 0; c < chunks_.size(); ++c) {
      const CellChunk* chunk = chunks_[c].get();
      if (!chunk) continue;
      for (std::size_t s = 0; s < CellChunk::kRows; ++s)
        if (!chunk->rows[s].is_absent()) f(static_cast<std::int32_t>(c * CellChunk::kRows + s), chunk->rows[s]);
    }
  }

  std::uint64_t row_count() const { return row_count_; }
  const std::vector<std::unique_ptr<CellChunk>>& chunks() const { return chunks_; }

 private:
  std::vector<std::int32_t> present_rows_from(std::int64_t first_row) const;

  std::vector<std::unique_ptr<CellChunk>> chunks_;  // index = chunk number; missing chunks are null
  std::uint64_t row_count_ = 0;
};

}  // namespace vantrel
