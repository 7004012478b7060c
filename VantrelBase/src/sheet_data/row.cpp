/*
 * Implements the forms of a row, a list of entries or a packed run of numbers, so that callers can
 * read either the same way. Lookups and the iterator borrow cells from a list but build them on
 * the fly for a run, taking the style from the exceptions or the run's own. entries_mut turns a
 * run into a list for editing. Entries must stay in ascending column order, as the searches rely
 * on it.
 */
#include "sheet_data/row.h"

#include <algorithm>

#include "sheet_data/grid.h"

namespace vantrel {

// With run style 4 and one exception {2, 7}, index 2 gives 7 and other indexes give 4.
std::uint32_t NumberRun::style_at(std::size_t index) const {
  auto it = std::lower_bound(style_exceptions.begin(), style_exceptions.end(), index,
                             [](const StyleException& e, std::size_t i) { return e.index < i; });
  return it != style_exceptions.end() && it->index == index ? it->style : run_style;
}

bool CellRow::holds_no_cells() const {
  if (const Entries* list = entry_list()) return list->empty();
  if (const NumberRun* r = run()) return r->values.empty();
  return true;
}

std::size_t CellRow::cell_count() const {
  if (const Entries* list = entry_list()) return list->size();
  if (const NumberRun* r = run()) return r->values.size();
  return 0;
}

// When the column is missing, the index is where it would be inserted: columns 2, 5, 9 searched
// for 6 give {false, 2}. Short lists are scanned, longer ones halved.
ColumnSearch CellRow::search_column_in_order(const Entries& entries, std::int32_t column) {
  if (entries.size() <= 8) {
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (entries[i].column >= column) return {entries[i].column == column, i};
    return {false, entries.size()};
  }
  auto it = std::lower_bound(entries.begin(), entries.end(), column,
                             [](const CellEntry& e, std::int32_t c) { return e.column < c; });
  const auto index = static_cast<std::size_t>(it - entries.begin());
  return {it != entries.end() && it->column == column, index};
}

std::optional<CellView> CellRow::find_column(std::int32_t column) const {
  if (entry_list()) {
    const StoredCell* cell = entry_at(column);
    if (cell == nullptr) return std::nullopt;
    return CellView::borrowed(*cell);
  }
  if (const NumberRun* r = run()) {
    const std::optional<std::size_t> i = r->index_of(column);
    if (!i) return std::nullopt;
    return CellView::owned(StoredCell::number(r->values[*i], r->style_at(*i)));
  }
  return std::nullopt;
}

CellRow::Entries& CellRow::entries_mut() {
  if (Entries* list = std::get_if<Entries>(&form_)) return *list;
  Entries expanded;
  if (const NumberRun* r = run()) {
    // A run becomes a list when a cell that does not continue it comes, most often the first of
    // a formula or two beside the numbers of a record: room for two more. Sized to the run, the
    // list would be copied into one of twice the size at that first addition (no smaller than
    // this for runs of two numbers or more).
    expanded.reserve(r->values.size() + 2);
    for (std::size_t i = 0; i < r->values.size(); ++i)
      expanded.push_back({static_cast<std::int32_t>(r->first_column + static_cast<std::int64_t>(i)),
                          StoredCell::number(r->values[i], r->style_at(i))});
  }
  // Destroys the run, so r must not be used after this. A row holding neither form becomes an
  // empty list.
  form_ = std::move(expanded);
  return std::get<Entries>(form_);
}

void CellRow::shift_entry_columns(Entries& entries, std::int32_t start, std::int32_t delta) {
  // Start 5 and delta -2 give a band of columns 3 and 4, and column 5 moves to 3. For an insertion
  // the band is empty.
  const std::int64_t band_first = static_cast<std::int64_t>(start) + std::min(delta, 0);
  Entries kept;
  kept.reserve(entries.size());
  for (CellEntry& entry : entries) {
    std::int64_t column = entry.column;
    if (column >= band_first && column < start) continue;  // in the deleted band
    if (column >= start) column += delta;
    // A cell pushed past either edge of the grid is gone.
    if (!is_valid_column(column)) continue;
    kept.push_back({static_cast<std::int32_t>(column), std::move(entry.cell)});
  }
  entries = std::move(kept);
}

RowCellIterator::RowCellIterator(const CellRow* row, std::int32_t start_column) : row_(row) {
  if (const CellRow::Entries* list = row->entry_list()) {
    index_ = CellRow::search_column(*list, start_column).index;
  } else if (const NumberRun* r = row->run()) {
    // For three values from column 5, a start of 2 gives -3 and is raised to 0, 7 gives 2, and 20
    // gives 15, lowered to 3, the end.
    const std::int64_t start = static_cast<std::int64_t>(start_column) - r->first_column;
    index_ = static_cast<std::size_t>(std::clamp<std::int64_t>(start, 0, static_cast<std::int64_t>(r->values.size())));
    while (exception_ < r->style_exceptions.size() && r->style_exceptions[exception_].index < index_) ++exception_;
  }
}

std::optional<RowCell> RowCellIterator::next() {
  if (!row_) return std::nullopt;
  if (const CellRow::Entries* list = row_->entry_list()) {
    if (index_ >= list->size()) return std::nullopt;
    const CellEntry& entry = (*list)[index_++];
    return RowCell{entry.column, CellView::borrowed(entry.cell)};
  }
  if (const NumberRun* r = row_->run()) {
    if (index_ >= r->values.size()) return std::nullopt;
    const std::size_t i = index_++;
    std::uint32_t style = r->run_style;
    // exception_ points at the next exception not yet passed, so walking a run needs no search per
    // cell. The constructor has already skipped those before the first index.
    if (exception_ < r->style_exceptions.size() && r->style_exceptions[exception_].index == i)
      style = r->style_exceptions[exception_++].style;
    return RowCell{static_cast<std::int32_t>(r->first_column + static_cast<std::int64_t>(i)),
                   CellView::owned(StoredCell::number(r->values[i], style))};
  }
  return std::nullopt;
}

}  // namespace vantrel
