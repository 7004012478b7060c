#pragma once
// The cells of one sheet: a sparse, row-major store in chunks of 1,024 rows, created on the
// first store into one of their rows and freed when their last row is taken.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/values.h"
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

// A dense copy of one column's values over a stretch of rows, which a recalculation of a few
// formulas reads instead of walking the rows again (an aggregate over a long column re-read
// after every typed cell). The evaluation fills it (Model::mirrored_column); the store only
// keeps it: every row the store hands out for change is listed in `stale`, to be read again
// before the copy is next used, and every copy is dropped when rows or columns move.
struct ColumnMirror {
  // empty: an empty cell; number: numbers[i]; other: others[numbers[i]]; evaluated: the cell is
  // read by evaluating it (spilled values, array formulas).
  enum class Kind : std::uint8_t { empty, number, other, evaluated };
  std::int32_t column = 0;
  std::int32_t first_row = 1;  // the rows first_row .. first_row + kinds.size() - 1
  std::vector<double> numbers;
  std::vector<Kind> kinds;
  std::vector<CalcValue> others;
  std::vector<std::int32_t> stale;  // rows changed since they were read, unordered
  // Set when the store lets the copy go: it hears of no change after that.
  bool dropped = false;

  std::int32_t last_row() const { return first_row + static_cast<std::int32_t>(kinds.size()) - 1; }
  bool covers(std::int32_t row) const { return row >= first_row && row <= last_row(); }
  std::size_t bytes() const;
};

class CellStore {
 public:
  CellStore() = default;
  CellStore(const CellStore& other);
  CellStore& operator=(const CellStore& other);
  CellStore(CellStore&&) noexcept = default;
  // The copies of columns kept with the store before go: their rows are no longer these.
  CellStore& operator=(CellStore&& other) noexcept;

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

  // The copies of columns the evaluation keeps with the store (no more than kMaxMirrors; a copy
  // is not carried into a copy of the store). Reading them changes nothing the store holds.
  static constexpr std::size_t kMaxMirrors = 64;
  std::shared_ptr<ColumnMirror> mirror_of(std::int32_t column) const;
  void keep_mirror(std::shared_ptr<ColumnMirror> mirror);
  std::size_t mirror_bytes() const;
  // Lets every copy go (each marked dropped for whoever still holds it).
  void drop_mirrors();

  // The used area (first row, last row, first column, last column) of a store holding cells,
  // as last measured, brought up to date after rows that changed only by growing; none when it
  // must be measured again.
  const std::optional<std::array<std::int32_t, 4>>& measured_area() const;
  void keep_measured_area(const std::array<std::int32_t, 4>& area) const {
    measured_area_ = area;
    grown_rows_.clear();
  }

 private:
  std::vector<std::int32_t> present_rows_from(std::int64_t first_row) const;
  // Every change goes through one of these: a row handed out for change, or rows and columns moved.
  void row_changed(std::int32_t row);
  void rows_moved();

  std::vector<std::unique_ptr<CellChunk>> chunks_;  // index = chunk number; missing chunks are null
  std::uint64_t row_count_ = 0;
  std::vector<std::shared_ptr<ColumnMirror>> mirrors_;
  mutable std::optional<std::array<std::int32_t, 4>> measured_area_;
  // Rows handed out for change since the area was measured, each with its columns (first,
  // last) before; a row that was absent has none.
  struct RowBefore {
    std::int32_t row;
    std::optional<std::pair<std::int32_t, std::int32_t>> columns;
  };
  mutable std::vector<RowBefore> grown_rows_;
};

}  // namespace vantrel
