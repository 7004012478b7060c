#pragma once
// One row slot of a sheet: absent, a list of (column, cell) entries, or a packed run of
// numbers in consecutive columns.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "sheet_data/stored_cell.h"

namespace vantrel {

struct CellEntry {
  std::int32_t column;
  StoredCell cell;
  bool operator==(const CellEntry&) const = default;
};

struct StyleException {
  std::uint32_t index;  // position in the run's values
  std::uint32_t style;
  bool operator==(const StyleException&) const = default;
};

// A run's style exceptions, usually none, kept behind one pointer (absent when there are none)
// rather than in a vector's three words: every row slot of a sheet has room for a run. Reads
// as a vector of its exceptions.
class StyleExceptions {
 public:
  StyleExceptions() = default;
  StyleExceptions(std::initializer_list<StyleException> list) {  // NOLINT: implicit on purpose
    if (list.size() != 0) held_ = std::make_unique<std::vector<StyleException>>(list);
  }
  StyleExceptions(const StyleExceptions& other)
      : held_(other.held_ ? std::make_unique<std::vector<StyleException>>(*other.held_) : nullptr) {}
  StyleExceptions(StyleExceptions&&) noexcept = default;
  StyleExceptions& operator=(const StyleExceptions& other) {
    if (this != &other) held_ = other.held_ ? std::make_unique<std::vector<StyleException>>(*other.held_) : nullptr;
    return *this;
  }
  StyleExceptions& operator=(StyleExceptions&&) noexcept = default;
  ~StyleExceptions() = default;

  const StyleException* begin() const { return held_ ? held_->data() : nullptr; }
  const StyleException* end() const { return held_ ? held_->data() + held_->size() : nullptr; }
  std::size_t size() const { return held_ ? held_->size() : 0; }
  bool empty() const { return size() == 0; }
  const StyleException& operator[](std::size_t i) const { return (*held_)[i]; }
  void push_back(const StyleException& exception) {
    if (!held_) held_ = std::make_unique<std::vector<StyleException>>();
    held_->push_back(exception);
  }

  friend bool operator==(const StyleExceptions& a, const StyleExceptions& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator==(const StyleExceptions& a, const std::vector<StyleException>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  std::unique_ptr<std::vector<StyleException>> held_;
};

// Numbers in consecutive columns: values[i] belongs to column first_column + i and has the
// style of the exception listed for i, else the run style. Exceptions are strictly
// ascending by index and usually absent.
struct NumberRun {
  std::vector<double> values;
  StyleExceptions style_exceptions;
  std::int32_t first_column = 0;
  std::uint32_t run_style = 0;

  std::uint32_t style_at(std::size_t index) const;
  // Where a column's number stands in `values`; nothing outside the run.
  std::optional<std::size_t> index_of(std::int32_t column) const {
    const std::int64_t index = std::int64_t{column} - first_column;
    if (index < 0 || index >= static_cast<std::int64_t>(values.size())) return std::nullopt;
    return static_cast<std::size_t>(index);
  }
  bool operator==(const NumberRun&) const = default;
};

// A cell of a row as iteration yields it.
struct RowCell {
  std::int32_t column;
  CellView view;
};

class CellRow;

// Walks the cells of one row in ascending column order; next() gives nothing at the end.
class RowCellIterator {
 public:
  RowCellIterator() = default;
  RowCellIterator(const CellRow* row, std::int32_t start_column);
  std::optional<RowCell> next();

 private:
  const CellRow* row_ = nullptr;
  std::size_t index_ = 0;
  std::size_t exception_ = 0;
};

// Where a column is, or would be inserted, in an entry list.
struct ColumnSearch {
  bool found;
  std::size_t index;  // the entry when found, else the insertion point
};

class CellRow {
 public:
  struct Absent {
    bool operator==(const Absent&) const = default;
  };
  using Entries = std::vector<CellEntry>;

  CellRow() = default;
  static CellRow absent() { return CellRow(); }
  static CellRow entries(Entries entries = {}) { return CellRow(Form(std::move(entries))); }
  static CellRow number_run(NumberRun run) { return CellRow(Form(std::move(run))); }

  bool is_absent() const { return std::holds_alternative<Absent>(form_); }
  bool is_entries() const { return std::holds_alternative<Entries>(form_); }
  bool is_number_run() const { return std::holds_alternative<NumberRun>(form_); }
  const Entries* entry_list() const { return std::get_if<Entries>(&form_); }
  const NumberRun* run() const { return std::get_if<NumberRun>(&form_); }
  NumberRun* run() { return std::get_if<NumberRun>(&form_); }
  // True when the row holds no cell at all (absent, no entries or a run without values).
  bool holds_no_cells() const;
  // The number of cells the row holds.
  std::size_t cell_count() const;

  // Direct when the row's columns run without gaps up to the wanted one; otherwise linear below
  // nine entries, binary from nine on. The direct case, what nearly every read of a cell meets,
  // is inline.
  static ColumnSearch search_column(const Entries& entries, std::int32_t column) {
    if (!entries.empty()) {
      const std::int64_t guess = static_cast<std::int64_t>(column) - entries.front().column;
      if (guess >= 0 && guess < static_cast<std::int64_t>(entries.size()) &&
          entries[static_cast<std::size_t>(guess)].column == column)
        return {true, static_cast<std::size_t>(guess)};
    }
    return search_column_in_order(entries, column);
  }
  std::optional<CellView> find_column(std::int32_t column) const;
  // The cell at a column of an entry row, read in place; null when absent or the row is a run.
  const StoredCell* entry_at(std::int32_t column) const {
    const Entries* list = entry_list();
    if (list == nullptr) return nullptr;
    const ColumnSearch at = search_column(*list, column);
    return at.found ? &(*list)[at.index].cell : nullptr;
  }
  // The row as an entry list; a run is expanded in place into one number entry per value.
  // An absent row becomes an empty entry list.
  Entries& entries_mut();

  // The cells from the first one whose column is at least start_column.
  RowCellIterator iter_from(std::int32_t start_column = std::numeric_limits<std::int32_t>::min()) const {
    return RowCellIterator(this, start_column);
  }

  // Drops the entries in the deleted band start + min(delta, 0) .. start - 1, moves every
  // entry at or after start by delta and drops the entries pushed out of the grid.
  static void shift_entry_columns(Entries& entries, std::int32_t start, std::int32_t delta);

  bool operator==(const CellRow&) const = default;

 private:
  friend class RowCellIterator;
  // The column's place by comparing columns, for rows whose columns have gaps before it.
  static ColumnSearch search_column_in_order(const Entries& entries, std::int32_t column);
  using Form = std::variant<Absent, Entries, NumberRun>;
  explicit CellRow(Form form) : form_(std::move(form)) {}
  Form form_;
};
static_assert(sizeof(CellRow) <= 48, "every row slot of a sheet has room for a row");

}  // namespace vantrel
