// Copies of long columns for recalculations of a few formulas, and the reader that takes a
// column's cells from them.
#include "model/column_cells.h"

#include <algorithm>
#include <utility>

#include "model/model.h"

namespace vantrel {
namespace {

// Reads one row of the mirror from the store as evaluate_cell reads a cell a partial
// recalculation leaves alone: an empty slot or stored empty cell as empty, a packed or stored
// number as itself, a formula as the result it holds; spilled values and array formulas are
// left to evaluate_cell.
void read_mirror_row(const Model& model, std::uint32_t sheet, ColumnMirror& mirror, std::int32_t row) {
  using Kind = ColumnMirror::Kind;
  const auto at = static_cast<std::size_t>(row - mirror.first_row);
  const Kind before = mirror.kinds[at];
  auto set = [&](Kind kind, double number) {
    mirror.kinds[at] = kind;
    mirror.numbers[at] = number;
  };
  const CellRow* slot = model.worksheets[sheet].cells.get_row(row);
  if (slot == nullptr) return set(Kind::empty, 0);
  if (const NumberRun* run = slot->run()) {
    const std::optional<std::size_t> index = run->index_of(mirror.column);
    return index ? set(Kind::number, run->values[*index]) : set(Kind::empty, 0);
  }
  const StoredCell* stored = slot->entry_at(mirror.column);
  if (stored == nullptr || stored->is<StoredCell::Empty>()) return set(Kind::empty, 0);
  if (stored->is<StoredCell::SpilledValue>() || stored->is<StoredCell::ArrayFormula>()) return set(Kind::evaluated, 0);
  CalcValue value = model.value_of_stored_cell(*stored, {sheet, mirror.column, row});
  if (const auto* number = value.get_if<CalcValue::Number>()) return set(Kind::number, number->value);
  if (value.is<CalcValue::EmptyCell>()) return set(Kind::empty, 0);
  // Another value: in the slot this row had, else a new one.
  if (before == Kind::other) {
    mirror.others[static_cast<std::size_t>(mirror.numbers[at])] = std::move(value);
    mirror.kinds[at] = Kind::other;
    return;
  }
  mirror.others.push_back(std::move(value));
  set(Kind::other, static_cast<double>(mirror.others.size() - 1));
}

// Whether the ascending `rows` (repeats allowed) hold every row from `first_row` to `last_row`.
bool column_cells_all_recalculated(const std::vector<std::int32_t>& rows, std::int32_t first_row,
                                   std::int32_t last_row) {
  const auto begin = std::lower_bound(rows.begin(), rows.end(), first_row);
  const auto end = std::upper_bound(begin, rows.end(), last_row);
  if (end - begin < std::int64_t{last_row} - first_row + 1) return false;
  std::int64_t expected = first_row;
  for (auto row = begin; row != end; ++row) {
    if (*row > expected) return false;
    if (*row == expected) ++expected;
  }
  return expected == std::int64_t{last_row} + 1;
}

}  // namespace

void Model::refresh_mirror(std::uint32_t sheet, ColumnMirror& mirror) {
  std::vector<std::int32_t> rows = std::move(mirror.stale);
  mirror.stale.clear();
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  for (const std::int32_t row : rows)
    if (mirror.covers(row)) read_mirror_row(*this, sheet, mirror, row);
}

std::shared_ptr<ColumnMirror> Model::mirrored_column(std::uint32_t sheet, std::int32_t column, std::int32_t first_row,
                                                     std::int32_t last_row) {
  if (sheet >= worksheets.size() || first_row > last_row) return nullptr;
  CellStore& cells = worksheets[sheet].cells;
  std::shared_ptr<ColumnMirror> kept = cells.mirror_of(column);
  if (kept && !kept->stale.empty()) refresh_mirror(sheet, *kept);
  // Values changed from text to number and back leave their old slots behind: past a copy's
  // rows in slots, it is read afresh.
  if (kept && kept->others.size() > kept->kinds.size() + 64) kept = nullptr;
  if (kept && kept->covers(first_row) && kept->covers(last_row)) return kept;
  // A new copy, or the kept one extended: what it already holds is taken over, the rest read.
  const std::int32_t from = kept ? std::min(first_row, kept->first_row) : first_row;
  const std::int32_t to = kept ? std::max(last_row, kept->last_row()) : last_row;
  const auto rows = static_cast<std::size_t>(to - from + 1);
  std::size_t used = 0;
  for (const Worksheet& each : worksheets) used += each.cells.mirror_bytes();
  if (kept) used -= std::min(used, kept->bytes());
  if (used + rows * (sizeof(double) + 1) + (kept ? kept->others.size() * sizeof(CalcValue) : 0) > kMaxMirrorBytes)
    return nullptr;
  auto made = std::make_shared<ColumnMirror>();
  made->column = column;
  made->first_row = from;
  made->numbers.assign(rows, 0);
  made->kinds.assign(rows, ColumnMirror::Kind::empty);
  for (std::int32_t row = from; row <= to; ++row) {
    const auto at = static_cast<std::size_t>(row - from);
    if (kept && kept->covers(row)) {
      const auto was = static_cast<std::size_t>(row - kept->first_row);
      made->kinds[at] = kept->kinds[was];
      if (made->kinds[at] != ColumnMirror::Kind::other) {
        made->numbers[at] = kept->numbers[was];
      } else {
        made->others.push_back(kept->others[static_cast<std::size_t>(kept->numbers[was])]);
        made->numbers[at] = static_cast<double>(made->others.size() - 1);
      }
    } else {
      read_mirror_row(*this, sheet, *made, row);
    }
  }
  cells.keep_mirror(made);
  // A store holding as many copies as it keeps takes no more.
  if (cells.mirror_of(column) != made) return nullptr;
  return made;
}

bool ColumnCells::suits(const Model& model, std::int64_t rows, std::int64_t columns) {
  // Only a recalculation of some formulas reads other formula cells as the results they hold;
  // spill tracking wants every read recorded, and past the depth limit every read fails.
  return model.recalculating_only && !model.spill_tracking && model.depth <= Model::kMaxDepth &&
         rows >= kMirroredRows && columns >= 1 && columns <= kMirroredColumns;
}

ColumnCells::ColumnCells(Model& model, std::uint32_t sheet, std::int32_t column, std::int32_t first_row,
                         std::int32_t last_row)
    : model_(&model), sheet_(sheet), column_(column) {
  if (!suits(model, std::int64_t{last_row} - first_row + 1, 1)) return;
  const auto found = model.recalculating_rows.find(Model::recalculating_column_key(sheet, column));
  const std::vector<std::int32_t>* recalculated =
      found == model.recalculating_rows.end() ? nullptr : &found->second.rows;
  // Every row of the stretch recalculated (an aggregate over a column of formulas a structure
  // edit rewrote): each is evaluated whatever the copy holds, so no copy is made.
  if (recalculated && column_cells_all_recalculated(*recalculated, first_row, last_row)) return;
  mirror_ = model.mirrored_column(sheet, column, first_row, last_row);
  if (!mirror_ || !recalculated) return;
  recalculated_ = recalculated;
  next_recalculated_ = static_cast<std::size_t>(
      std::lower_bound(recalculated_->begin(), recalculated_->end(), first_row) - recalculated_->begin());
}

ColumnCells::~ColumnCells() = default;

const CalcValue& ColumnCells::evaluated(std::int32_t row) {
  read_ = model_->evaluate_cell({sheet_, column_, row});
  return read_;
}

const CalcValue& ColumnCells::value(std::int32_t row) {
  if (!mirror_) return evaluated(row);
  if (recalculated_ != nullptr) {
    while (next_recalculated_ < recalculated_->size() && (*recalculated_)[next_recalculated_] < row)
      ++next_recalculated_;
    if (next_recalculated_ < recalculated_->size() && (*recalculated_)[next_recalculated_] == row)
      return evaluated(row);
  }
  // An interrupted evaluation reads every cell as evaluate_cell decides; a copy the store let
  // go no longer hears of changes.
  if (model_->evaluation_aborted || model_->stopped || model_->pending_spill_update.is_pending() ||
      mirror_->dropped)
    return evaluated(row);
  if (!mirror_->stale.empty()) model_->refresh_mirror(sheet_, *mirror_);
  if (!mirror_->covers(row)) return evaluated(row);
  const auto at = static_cast<std::size_t>(row - mirror_->first_row);
  switch (mirror_->kinds[at]) {
    case ColumnMirror::Kind::empty: return empty_;
    case ColumnMirror::Kind::number:
      number_.as<CalcValue::Number>().value = mirror_->numbers[at];
      return number_;
    case ColumnMirror::Kind::other:
      read_ = mirror_->others[static_cast<std::size_t>(mirror_->numbers[at])];
      return read_;
    case ColumnMirror::Kind::evaluated: break;
  }
  return evaluated(row);
}

}  // namespace vantrel
