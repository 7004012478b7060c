/*
 * Stores the rows of a sheet in chunks and looks after two things derived from them: the measured
 * used area and the dense column mirrors. A row about to change is first reported to row_changed,
 * so its old columns are noted before the caller edits it; measured_area later compares those
 * notes with the rows as they stand. Moves of whole rows or columns call rows_moved instead, which
 * throws both away. Row moves take rows out of their slots and store them at new numbers, while
 * column moves edit each row in place and keep packed runs packed where they can.
 */
#include "sheet_data/chunks.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "sheet_data/grid.h"

namespace vantrel {

CellsInColumnRange::CellsInColumnRange(const CellRow* row, std::int32_t first_column, std::int32_t last_column)
    : last_column_(last_column), done_(row == nullptr) {
  // The iterator's constructor reads the row at once, so a null row leaves cells_ default-built,
  // and done_ keeps next() from using it.
  if (row) cells_ = row->iter_from(first_column);
}

std::optional<RowCell> CellsInColumnRange::next() {
  if (done_) return std::nullopt;
  std::optional<RowCell> cell = cells_.next();
  // The iterator knows only where to start and would run to the end of the row, so the upper bound
  // is applied here. Columns come in ascending order, so the first one past the bound ends the
  // walk.
  if (!cell || cell->column > last_column_) {
    done_ = true;
    return std::nullopt;
  }
  return cell;
}

// Copies the chunks deeply and keeps null ones null, because the index in chunks_ is the chunk
// number. The mirrors, the measured area and the rows noted since start out empty in the copy.
CellStore::CellStore(const CellStore& other) : row_count_(other.row_count_) {
  chunks_.reserve(other.chunks_.size());
  for (const auto& chunk : other.chunks_) chunks_.push_back(chunk ? std::make_unique<CellChunk>(*chunk) : nullptr);
}

CellStore& CellStore::operator=(const CellStore& other) {
  if (this != &other) {
    // The copy is finished before anything here changes, so an allocation failure leaves this
    // store as it was. The move assignment then marks the mirrors held here as dropped.
    CellStore copy(other);
    *this = std::move(copy);
  }
  return *this;
}

std::size_t ColumnMirror::bytes() const {
  // Capacity is counted rather than size, since a vector holds on to its reserved room.
  std::size_t total = sizeof(ColumnMirror) + numbers.capacity() * sizeof(double) + kinds.capacity() +
                      others.capacity() * sizeof(CalcValue) + stale.capacity() * sizeof(std::int32_t);
  for (const CalcValue& value : others)
    if (const auto* text = value.get_if<CalcValue::String>()) total += text->text.capacity();
  return total;
}

std::shared_ptr<ColumnMirror> CellStore::mirror_of(std::int32_t column) const {
  for (const std::shared_ptr<ColumnMirror>& mirror : mirrors_)
    if (mirror->column == column) return mirror;
  return nullptr;
}

// At most one mirror is kept for a column. The replaced one is marked dropped because someone may
// still share it and would hear of no later change. With kMaxMirrors already kept, a mirror of a
// further column is not stored.
void CellStore::keep_mirror(std::shared_ptr<ColumnMirror> mirror) {
  for (std::shared_ptr<ColumnMirror>& kept : mirrors_) {
    if (kept->column == mirror->column) {
      kept->dropped = true;
      kept = std::move(mirror);
      return;
    }
  }
  if (mirrors_.size() < kMaxMirrors) mirrors_.push_back(std::move(mirror));
}

std::size_t CellStore::mirror_bytes() const {
  std::size_t total = 0;
  for (const std::shared_ptr<ColumnMirror>& mirror : mirrors_) total += mirror->bytes();
  return total;
}

namespace {

// The first and last column holding a cell in a row, or none.
std::optional<std::pair<std::int32_t, std::int32_t>> chunkRowColumns(const CellRow* row) {
  if (row == nullptr) return std::nullopt;
  if (const CellRow::Entries* list = row->entry_list()) {
    if (list->empty()) return std::nullopt;
    return std::make_pair(list->front().column, list->back().column);
  }
  if (const NumberRun* run = row->run(); run && !run->values.empty())
    return std::make_pair(run->first_column,
                          static_cast<std::int32_t>(run->first_column + static_cast<std::int64_t>(run->values.size()) - 1));
  return std::nullopt;
}

}  // namespace

// Folds the noted rows into the stored area on demand, through mutable fields. With the area {2,
// 9, 1, 4} and a row 12 that was absent and now holds columns 3 to 6, the result is {2, 12, 1, 6}.
const std::optional<std::array<std::int32_t, 4>>& CellStore::measured_area() const {
  if (!measured_area_ || grown_rows_.empty()) return measured_area_;
  // A row that kept every column it had can only have widened the area; one that lost its
  // first or last column may have narrowed it, and the area is measured again.
  std::array<std::int32_t, 4>& area = *measured_area_;
  // A row handed out twice is listed twice, and both notes are compared with its present state. A
  // row that grew from column 4 to 6 and shrank back therefore forces a new measurement.
  for (const RowBefore& before : grown_rows_) {
    const std::optional<std::pair<std::int32_t, std::int32_t>> now = chunkRowColumns(get_row(before.row));
    if (before.columns && (!now || now->first > before.columns->first || now->second < before.columns->second)) {
      measured_area_.reset();
      break;
    }
    // Only a row that had no cells before either gets here without any now, so it adds nothing to
    // the area.
    if (!now) continue;
    area[0] = std::min(area[0], before.row);
    area[1] = std::max(area[1], before.row);
    area[2] = std::min(area[2], now->first);
    area[3] = std::max(area[3], now->second);
  }
  grown_rows_.clear();
  return measured_area_;
}

// Must run before the row is edited, created or taken out, since it reads the columns the row
// holds at this moment. Without a measured area there is nothing to compare against later, and no
// note is made.
void CellStore::row_changed(std::int32_t row) {
  if (measured_area_) {
    // Bounds the list when many edits come without a call to measured_area between them; giving up
    // the area only costs a new measurement.
    if (grown_rows_.size() >= 4096) {
      measured_area_.reset();
      grown_rows_.clear();
    } else {
      grown_rows_.push_back(RowBefore{row, chunkRowColumns(get_row(row))});
    }
  }
  for (std::size_t i = 0; i < mirrors_.size();) {
    ColumnMirror& mirror = *mirrors_[i];
    // A row changed repeatedly is listed each time, so the size compared below counts changes
    // rather than distinct rows.
    if (mirror.covers(row)) mirror.stale.push_back(row);
    // Past a quarter of its rows changed, reading the copy again costs as much as a fresh one.
    if (mirror.stale.size() > 64 + mirror.kinds.size() / 4) {
      // A mirror of 1,000 rows has a limit of 64 + 250 = 314 and is let go at the 315th listed
      // change.
      mirror.dropped = true;
      mirrors_.erase(mirrors_.begin() + static_cast<std::ptrdiff_t>(i));
      // The erase moved the next mirror to position i, so i must not advance.
      continue;
    }
    ++i;
  }
}

void CellStore::drop_mirrors() {
  for (const std::shared_ptr<ColumnMirror>& mirror : mirrors_) mirror->dropped = true;
  mirrors_.clear();
}

// The noted rows go together with the area, because their row numbers and columns describe the
// layout before the move.
void CellStore::rows_moved() {
  measured_area_.reset();
  grown_rows_.clear();
  drop_mirrors();
}

CellStore& CellStore::operator=(CellStore&& other) noexcept {
  if (this == &other) return *this;
  // Marks this store's own mirrors as dropped before the other store's take their place; those
  // stay valid, as their rows come along with them.
  rows_moved();
  chunks_ = std::move(other.chunks_);
  row_count_ = std::exchange(other.row_count_, 0);
  mirrors_ = std::move(other.mirrors_);
  measured_area_ = std::exchange(other.measured_area_, std::nullopt);
  grown_rows_ = std::move(other.grown_rows_);
  // A moved-from vector is only guaranteed to be in some valid state, so clearing makes the other
  // store empty, matching its row count of 0.
  other.chunks_.clear();
  other.mirrors_.clear();
  other.grown_rows_.clear();
  return *this;
}

// Row 2,000 lies in chunk 1, slot 976. The returned pointer survives a later growth of chunks_,
// since chunks are allocated separately, but not the freeing of its chunk.
CellRow* CellStore::row_slot_mut(std::int32_t row) {
  const std::optional<RowLocation> at = locate_row(row);
  if (!at) return nullptr;
  // Reported before the slot is filled, so that a new row is noted as having had no columns.
  row_changed(row);
  if (at->chunk >= chunks_.size()) chunks_.resize(at->chunk + 1);
  std::unique_ptr<CellChunk>& chunk = chunks_[at->chunk];
  if (!chunk) chunk = std::make_unique<CellChunk>();
  CellRow& slot = chunk->rows[at->slot];
  if (slot.is_absent()) {
    slot = CellRow::entries();
    // Both counts rise only when an absent slot becomes present; take_row_slot relies on the
    // chunk's count to know when to free it.
    ++chunk->row_count;
    ++row_count_;
  }
  return &slot;
}

// Looks before it asks for the slot, so a missing row is not created and a run without this column
// is not unpacked. The pointer holds only until the row's list is next changed.
StoredCell* CellStore::cell_mut(std::int32_t row, std::int32_t column) {
  const CellRow* present = get_row(row);
  if (!present) return nullptr;
  if (const NumberRun* run = present->run()) {
    if (!run->index_of(column)) return nullptr;
  } else if (!present->is_entries()) {
    return nullptr;
  }
  CellRow::Entries& entries = row_slot_mut(row)->entries_mut();
  const ColumnSearch s = CellRow::search_column(entries, column);
  return s.found ? &entries[s.index].cell : nullptr;
}

StoredCell* CellStore::entry_mut(std::int32_t row, std::int32_t column) {
  const CellRow* present = get_row(row);
  if (!present || !present->is_entries()) return nullptr;
  CellRow::Entries& entries = row_slot_mut(row)->entries_mut();
  const ColumnSearch s = CellRow::search_column(entries, column);
  return s.found ? &entries[s.index].cell : nullptr;
}

std::optional<CellView> CellStore::find_cell(std::int32_t row, std::int32_t column) const {
  const CellRow* present = get_row(row);
  if (!present) return std::nullopt;
  return present->find_column(column);
}

CellsInColumnRange CellStore::cells_in_column_range(std::int32_t row, std::int32_t first_column,
                                                    std::int32_t last_column) const {
  return CellsInColumnRange(get_row(row), first_column, last_column);
}

std::optional<CellRow> CellStore::take_row_slot(std::int32_t row) {
  const std::optional<RowLocation> at = locate_row(row);
  if (!at || at->chunk >= chunks_.size() || !chunks_[at->chunk]) return std::nullopt;
  // Reported while the row is still in its slot, so that its columns are noted; afterwards the
  // area can be seen to have possibly narrowed.
  row_changed(row);
  std::unique_ptr<CellChunk>& chunk = chunks_[at->chunk];
  CellRow taken = std::exchange(chunk->rows[at->slot], CellRow::absent());
  if (taken.is_absent()) return std::nullopt;
  --chunk->row_count;
  --row_count_;
  // Leaves a null pointer in place, so the numbers of the later chunks do not change.
  if (chunk->row_count == 0) chunk.reset();
  return taken;
}

void CellStore::replace_row_slot(std::int32_t row, CellRow new_row) {
  if (!is_valid_row(row)) return;
  // An absent row must not be written through row_slot_mut, which would count the slot as present.
  // An empty entry row, by contrast, is stored and counted.
  if (new_row.is_absent()) {
    remove_row(row);
    return;
  }
  *row_slot_mut(row) = std::move(new_row);
}

// Gathers the numbers first because shift_rows changes slots and chunks as it goes.
std::vector<std::int32_t> CellStore::present_rows_from(std::int64_t first_row) const {
  std::vector<std::int32_t> rows;
  for_each_row([&](std::int32_t row, const CellRow&) {
    if (row >= first_row) rows.push_back(row);
  });
  return rows;
}

// Deleting with start 10 and delta -3 removes rows 7 to 9 and moves row 10 to 7. Inserting with
// delta 2 moves row 10 to 12.
void CellStore::shift_rows(std::int32_t start_row, std::int32_t delta) {
  if (delta == 0) return;
  // Done first, so the row_changed calls made for each moved row find no area and no mirrors to
  // update.
  rows_moved();
  const std::vector<std::int32_t> rows = present_rows_from(static_cast<std::int64_t>(start_row) + std::min(delta, 0));
  // Rows moved to a number outside the grid are dropped by replace_row_slot.
  auto target = [delta](std::int32_t row) {
    const std::int64_t moved = static_cast<std::int64_t>(row) + delta;
    // 0 is never a valid row, so it serves as the number outside the grid.
    return is_valid_row(moved) ? static_cast<std::int32_t>(moved) : 0;
  };
  if (delta > 0) {
    // Goes from the last row up: with delta 2, row 12 must leave for 14 before row 10 arrives, or
    // it would be overwritten.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
      std::optional<CellRow> taken = take_row_slot(*it);
      if (taken) replace_row_slot(target(*it), std::move(*taken));
    }
    return;
  }
  // Ascending here, since each row moves to a lower number whose old row has already moved or been
  // removed.
  for (std::int32_t row : rows) {
    if (row < start_row) {
      remove_row(row);  // inside the deleted band
      continue;
    }
    std::optional<CellRow> taken = take_row_slot(row);
    if (taken) replace_row_slot(target(row), std::move(*taken));
  }
}

void CellStore::move_rows(const std::function<std::optional<std::int32_t>(std::int32_t)>& target) {
  rows_moved();
  // With the old chunks set aside, a moved row cannot land on one still waiting to be moved.
  std::vector<std::unique_ptr<CellChunk>> old = std::move(chunks_);
  chunks_.clear();
  // replace_row_slot counts each stored row again from zero.
  row_count_ = 0;
  for (std::size_t c = 0; c < old.size(); ++c) {
    if (!old[c]) continue;
    for (std::size_t s = 0; s < CellChunk::kRows; ++s) {
      CellRow& slot = old[c]->rows[s];
      if (slot.is_absent()) continue;
      const std::optional<std::int32_t> to = target(static_cast<std::int32_t>(c * CellChunk::kRows + s));
      if (to && is_valid_row(*to)) replace_row_slot(*to, std::move(slot));
    }
    // Frees each old chunk as soon as it is read, along with the rows that were given no target.
    old[c].reset();
  }
}

namespace {

// The row again as a run when it is a non-empty list of numbers in consecutive columns.
std::optional<NumberRun> repack_as_run(const CellRow::Entries& entries) {
  if (entries.empty()) return std::nullopt;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].cell.is<StoredCell::Number>()) return std::nullopt;
    if (i > 0 && entries[i].column != entries[i - 1].column + 1) return std::nullopt;
  }
  // One pass of the majority vote picks the run style.
  std::uint32_t candidate = 0;
  // Styles 4, 4, 7, 4 give counts 1, 2, 1, 2 and candidate 4, leaving one exception at index 2.
  // Without a true majority the candidate may be a rarer style, which only makes the exception
  // list longer.
  std::size_t count = 0;
  for (const CellEntry& entry : entries) {
    const std::uint32_t style = entry.cell.style_index();
    if (count == 0) {
      candidate = style;
      count = 1;
    } else if (style == candidate) {
      ++count;
    } else {
      --count;
    }
  }
  NumberRun run;
  run.first_column = entries.front().column;
  run.run_style = candidate;
  run.values.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto* number = entries[i].cell.get_if<StoredCell::Number>();
    run.values.push_back(number->value);
    // Exceptions are added in ascending index order, which the binary search in style_at depends
    // on.
    if (number->style != candidate) run.style_exceptions.push_back({static_cast<std::uint32_t>(i), number->style});
  }
  return run;
}

// The entries at their new columns, those sent nowhere dropped.
template <typename Moved>
void move_cell_entries_to(CellRow::Entries& entries, const Moved& moved) {
  CellRow::Entries kept;
  kept.reserve(entries.size());
  for (CellEntry& entry : entries)
    if (const std::optional<std::int32_t> column = moved(entry.column)) kept.push_back({*column, std::move(entry.cell)});
  entries = std::move(kept);
}

// A packed run whose columns do not move as one: its cells as entries through `move_entries`,
// packed again where they still make a run.
template <typename MoveEntries>
void move_run_as_entries(CellRow& row, const MoveEntries& move_entries) {
  // This replaces the run inside the row, so a NumberRun pointer taken earlier is no longer valid.
  CellRow::Entries& entries = row.entries_mut();
  move_entries(entries);
  if (std::optional<NumberRun> repacked = repack_as_run(entries)) row = CellRow::number_run(std::move(*repacked));
}

// Every present row through `edit`, which moves its cells along the columns; gives the rows
// that held cells and hold none afterwards.
template <typename Edit>
std::vector<std::int32_t> edit_row_columns(std::vector<std::unique_ptr<CellChunk>>& chunks, const Edit& edit) {
  // Emptied rows are collected rather than removed at once, because removing the last row of a
  // chunk frees the chunk being walked.
  std::vector<std::int32_t> emptied;
  for (std::size_t c = 0; c < chunks.size(); ++c) {
    CellChunk* chunk = chunks[c].get();
    if (!chunk) continue;
    for (std::size_t s = 0; s < CellChunk::kRows; ++s) {
      CellRow& row = chunk->rows[s];
      if (row.is_absent()) continue;
      const bool held_cells = !row.holds_no_cells();
      edit(row);
      if (held_cells && row.holds_no_cells()) emptied.push_back(static_cast<std::int32_t>(c * CellChunk::kRows + s));
    }
  }
  return emptied;
}

}  // namespace

void CellStore::shift_columns(std::int32_t start_column, std::int32_t delta) {
  if (delta == 0) return;
  rows_moved();
  const std::int64_t band_first = static_cast<std::int64_t>(start_column) + std::min(delta, 0);
  const auto shift = [&](CellRow::Entries& entries) { CellRow::shift_entry_columns(entries, start_column, delta); };
  const std::vector<std::int32_t> emptied = edit_row_columns(chunks_, [&](CellRow& row) {
    NumberRun* run = row.run();
    if (!run) return shift(row.entries_mut());
    const std::int64_t first = run->first_column;
    const std::int64_t last = first + static_cast<std::int64_t>(run->values.size()) - 1;
    if (last < band_first) return;
    // Only the first column changes, as style exceptions are indexed from the start of the run. A
    // run over columns 8 to 12 with three columns inserted at 5 now starts at 11.
    if (first >= start_column && is_valid_column(first + delta) && is_valid_column(last + delta)) {
      run->first_column = static_cast<std::int32_t>(first + delta);
      return;
    }
    // Deleting column 4 from a run over 3 to 6 leaves 3 to 5, which packs again; inserting one at
    // 5 leaves a gap, so the row stays as entries.
    move_run_as_entries(row, shift);
  });
  for (std::int32_t row : emptied) remove_row(row);
}

void CellStore::move_columns(const std::function<std::optional<std::int32_t>(std::int32_t)>& target) {
  rows_moved();
  const auto moved = [&](std::int64_t column) -> std::optional<std::int32_t> {
    const std::optional<std::int32_t> to = target(static_cast<std::int32_t>(column));
    if (!to || !is_valid_column(*to)) return std::nullopt;
    return to;
  };
  const auto move = [&](CellRow::Entries& entries) { move_cell_entries_to(entries, moved); };
  const std::vector<std::int32_t> emptied = edit_row_columns(chunks_, [&](CellRow& row) {
    if (row.holds_no_cells()) return;
    NumberRun* run = row.run();
    if (!run) return move(row.entries_mut());
    const std::int64_t first = run->first_column;
    const std::int64_t last = first + static_cast<std::int64_t>(run->values.size()) - 1;
    // The run stays one when every column of it keeps its place beside the next.
    const std::optional<std::int32_t> to_first = moved(first);
    bool whole = to_first.has_value();
    // A run over 3 to 5 sent to 7, 8, 9 stays whole; sent to 7, 9, 10 it fails at column 4, where
    // the distance is 2 instead of 1.
    for (std::int64_t column = first + 1; whole && column <= last; ++column) {
      const std::optional<std::int32_t> to = moved(column);
      whole = to && *to - *to_first == column - first;
    }
    if (whole) run->first_column = *to_first;
    else move_run_as_entries(row, move);
  });
  for (std::int32_t row : emptied) remove_row(row);
}

}  // namespace vantrel
