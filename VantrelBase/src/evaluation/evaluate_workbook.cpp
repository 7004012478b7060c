// The recalculation driver: evaluates every formula cell, and repeats a pass in a better
// order when a dynamic spill turns out to change cells that were read before it was written.
#include <algorithm>
#include <deque>
#include <tuple>

#include "model/cell_iter.h"
#include "model/model.h"

namespace vantrel {
namespace {

struct SnapshotCell {
  CellReferenceIndex cell;
  StoredCell stored;
};

using Pairs = std::vector<std::pair<CellReferenceIndex, CellReferenceIndex>>;

// The cells reachable from `start` through the pairs, forward (x before y: x -> y) or backward.
CellSet reachable(const Pairs& pairs, CellReferenceIndex start, bool forward) {
  CellSet seen{start};
  std::deque<CellReferenceIndex> queue{start};
  while (!queue.empty()) {
    const CellReferenceIndex at = queue.front();
    queue.pop_front();
    for (const auto& [x, y] : pairs) {
      const CellReferenceIndex& from = forward ? x : y;
      const CellReferenceIndex& to = forward ? y : x;
      if (from == at && seen.insert(to).second) queue.push_back(to);
    }
  }
  return seen;
}

}  // namespace

bool Model::check_spill_area(CellReferenceIndex anchor, const std::vector<CellReferenceIndex>& covered,
                             const std::vector<CellReferenceIndex>& cleared) {
  if (!spill_tracking) return false;
  std::vector<CellReferenceIndex> early;
  for (const CellReferenceIndex& c : covered) {
    auto it = access_tracking.find(c);
    if (it != access_tracking.end() && it->second.roots[0]) early.push_back(*it->second.roots[0]);
  }
  for (const CellReferenceIndex& c : covered)
    for (const RangeRead& read : range_reads)
      if (read.sheet == c.sheet && c.column >= read.first_column && c.column <= read.last_column &&
          c.row >= read.first_row && c.row <= read.last_row)
        early.push_back(read.root);
  std::vector<CellReferenceIndex> blocked;
  for (const CellReferenceIndex& c : cleared) {
    auto it = access_tracking.find(c);
    if (it != access_tracking.end() && it->second.roots[1]) blocked.push_back(*it->second.roots[1]);
  }
  if (early.empty() && blocked.empty()) return false;
  std::vector<CellReferenceIndex> list;
  CellSet seen{anchor};
  for (const auto* part : {&early, &blocked})
    for (const CellReferenceIndex& c : *part)
      if (seen.insert(c).second) list.push_back(c);
  pending_spill_update.cell = anchor;
  if (!list.empty()) {
    pending_spill_update.kind = 1;
    pending_spill_update.cells = std::move(list);
  } else if (!early.empty()) {
    pending_spill_update.kind = 2;
    pending_spill_update.cells.clear();
  } else {
    pending_spill_update.kind = 3;
    pending_spill_update.cells = cleared;
  }
  return true;
}

void Model::start_pass(bool track_spills) {
  cell_states.clear();
  evaluation_stack.clear();
  access_tracking.clear();
  range_reads.clear();
  pending_spill_update.clear();
  formula_nesting = 0;
  evaluation_aborted = false;
  spill_tracking = track_spills;
  spill_tracking_active = track_spills && !evaluation_order.empty();
  variable_scopes.clear();
  lambdas.clear();
  next_lambda_handle = 0;
  next_variable_slot = 0;
  pass_cache = std::make_shared<PassCache>();
}

void Model::evaluate_workbook() {
  stopped = false;
  // 1. Collect the formula cells and the state of every dynamic spill.
  std::vector<CellReferenceIndex> formula_cells;
  std::vector<SnapshotCell> snapshot;
  for (std::uint32_t s = 0; s < worksheets.size(); ++s) {
    const Worksheet& sheet = worksheets[s];
    CellIter it(sheet.cells);
    while (std::optional<CellIterItem> item = it.next()) {
      const StoredCell& stored = *item->cell;
      const CellReferenceIndex at{s, item->column, item->row};
      if (stored.is<StoredCell::Formula>()) {
        formula_cells.push_back(at);
      } else if (const auto* array = stored.get_if<StoredCell::ArrayFormula>()) {
        formula_cells.push_back(at);
        if (array->dynamic) snapshot.push_back({at, stored});
      } else if (const auto* spilled = stored.get_if<StoredCell::SpilledValue>()) {
        std::optional<CellView> anchor = cell_at(sheet.cells, spilled->anchor_row, spilled->anchor_column);
        const auto* anchor_array = anchor ? (*anchor)->get_if<StoredCell::ArrayFormula>() : nullptr;
        if (anchor_array && anchor_array->dynamic) snapshot.push_back({at, stored});
      }
    }
  }

  // 2. The learnt order first, then every other formula cell. The collection is in sheet, row,
  // column order, so a learnt cell is found in it by binary search.
  if (evaluation_order.empty()) {
    evaluation_order = formula_cells;
  } else {
    const auto collection_less = [](const CellReferenceIndex& a, const CellReferenceIndex& b) {
      return std::tie(a.sheet, a.row, a.column) < std::tie(b.sheet, b.row, b.column);
    };
    std::vector<CellReferenceIndex> order;
    order.reserve(formula_cells.size());
    std::vector<bool> placed(formula_cells.size(), false);
    for (const CellReferenceIndex& c : evaluation_order) {
      const auto at = std::lower_bound(formula_cells.begin(), formula_cells.end(), c, collection_less);
      if (at == formula_cells.end() || *at != c) continue;
      const auto position = static_cast<std::size_t>(at - formula_cells.begin());
      if (placed[position]) continue;
      placed[position] = true;
      order.push_back(c);
    }
    for (std::size_t i = 0; i < formula_cells.size(); ++i)
      if (!placed[i]) order.push_back(formula_cells[i]);
    evaluation_order = std::move(order);
  }
  // Every formula cell gets a state in each pass.
  cell_states.reserve(formula_cells.size());

  Pairs visited_pairs;
  std::vector<CellReferenceIndex> circular_carry;
  CellSet carried;
  std::uint32_t passes = 0;
  for (;;) {
    // 3. One pass. Past the bound, the last pass runs without spill bookkeeping, so it cannot
    // ask for another one.
    const bool last_allowed = passes >= kMaxRecalculationPasses;
    start_pass(!last_allowed);
    circular_cells = carried;
    formula_hyperlinks.clear();
    PendingSpillUpdate update;
    for (const auto* list : {&evaluation_order, &formula_cells}) {
      const bool second_sweep = list == &formula_cells;
      for (std::size_t i = 0; i < list->size() && !update.is_pending(); ++i) {
        // The order holds every formula cell, so the second sweep mostly meets finished cells,
        // which evaluating again would only read back.
        if (second_sweep) {
          const CellEvaluationState* state = cell_states.find((*list)[i]);
          if (state && *state == CellEvaluationState::Done) continue;
        }
        if (stop_at_safe_point()) break;
        current_root = (*list)[i];
        (void)evaluate_cell((*list)[i]);
        if (pending_spill_update.is_pending()) {
          update = std::move(pending_spill_update);
          pending_spill_update.clear();
        }
      }
      if (update.is_pending()) break;
    }
    spill_tracking = false;
    current_root.reset();
    pass_cache.reset();

    // 4. The pass stands (or the caller stopped it, and nothing more is worth doing).
    if (!update.is_pending() || stopped) {
      recalculation_passes = passes;
      // Conditional formats read the values this recalculation has just settled.
      if (!stopped) evaluate_conditional_formats();
      return;
    }

    // 5. Learn from the update.
    ++passes;
    const std::size_t carried_before = circular_carry.size();
    bool progress = false;
    auto carry = [&](CellReferenceIndex c) {
      if (carried.insert(c).second) circular_carry.push_back(c);
    };
    const CellReferenceIndex a = update.cell;
    if (update.kind == 0 || update.kind == 1) {
      for (const CellReferenceIndex& s : update.cells) {
        if (carried.count(a)) break;
        if (carried.count(s) || s == a) continue;
        const CellSet before_a = reachable(visited_pairs, a, false);
        if (before_a.count(s)) {
          const CellSet after_s = reachable(visited_pairs, s, true);
          for (const CellReferenceIndex& c : before_a)
            if (after_s.count(c)) carry(c);
          carry(s);
          carry(a);
          continue;
        }
        const auto pair = std::make_pair(a, s);
        if (std::find(visited_pairs.begin(), visited_pairs.end(), pair) != visited_pairs.end()) continue;
        visited_pairs.push_back(pair);
        progress = true;
        auto at_s = std::find(evaluation_order.begin(), evaluation_order.end(), s);
        if (at_s == evaluation_order.end()) continue;
        // Every predecessor of a standing after s moves, in its order, to just before s.
        const auto k = at_s - evaluation_order.begin();
        std::vector<CellReferenceIndex> kept(evaluation_order.begin(), at_s);
        for (auto it = at_s + 1; it != evaluation_order.end(); ++it)
          if (before_a.count(*it)) kept.push_back(*it);
        kept.push_back(s);
        for (auto it = evaluation_order.begin() + k + 1; it != evaluation_order.end(); ++it)
          if (!before_a.count(*it)) kept.push_back(*it);
        evaluation_order = std::move(kept);
      }
    } else if (update.kind == 2) {
      carry(a);
    }
    // An update that taught nothing would come back unchanged in the next pass: the anchor's
    // spill depends on itself, and it ends as a circular reference.
    if (!progress && circular_carry.size() == carried_before) carry(a);

    // 6. Put the spills back as they were before the first pass.
    snapshot.erase(std::remove_if(snapshot.begin(), snapshot.end(),
                                  [&](const SnapshotCell& c) {
                                    return std::find(circular_carry.begin() + static_cast<std::ptrdiff_t>(carried_before),
                                                     circular_carry.end(), c.cell) != circular_carry.end();
                                  }),
                   snapshot.end());
    for (std::uint32_t s = 0; s < worksheets.size(); ++s) {
      Worksheet& sheet = worksheets[s];
      std::vector<CellPosition> spilled;
      CellIter it(sheet.cells);
      while (std::optional<CellIterItem> item = it.next()) {
        const auto* value = item->cell->get_if<StoredCell::SpilledValue>();
        if (!value) continue;
        std::optional<CellView> anchor = cell_at(sheet.cells, value->anchor_row, value->anchor_column);
        const auto* anchor_array = anchor ? (*anchor)->get_if<StoredCell::ArrayFormula>() : nullptr;
        if (anchor_array && anchor_array->dynamic) spilled.emplace_back(item->row, item->column);
      }
      for (const auto& [row, column] : spilled) (void)sheet.clear_cell_keep_style(row, column);
    }
    for (const SnapshotCell& c : snapshot) (void)worksheets[c.cell.sheet].update_cell(c.cell.row, c.cell.column, c.stored);
  }
}

void Model::recalculate_cells(const std::vector<CellReferenceIndex>& cells) { recalculate_cells(cells, cells); }

void Model::RecalculatingColumn::finish() {
  std::sort(rows.begin(), rows.end());
  bits.clear();
  if (rows.empty()) return;
  first = rows.front();
  const std::uint64_t span = static_cast<std::uint64_t>(std::int64_t{rows.back()} - first) + 1;
  // A bit per row while that takes no more than a word per row held; sparser rows are searched.
  const std::uint64_t words = (span + 63) / 64;
  if (words > rows.size()) return;
  bits.assign(static_cast<std::size_t>(words), 0);
  for (const std::int32_t row : rows) {
    const auto at = static_cast<std::uint64_t>(std::int64_t{row} - first);
    bits[static_cast<std::size_t>(at / 64)] |= std::uint64_t{1} << (at % 64);
  }
}

void Model::recalculate_cells(const std::vector<CellReferenceIndex>& cells, const std::vector<CellReferenceIndex>& roots) {
  stopped = false;
  start_pass(false);
  cell_states.reserve(cells.size());
  circular_cells.clear();
  recalculating_rows.clear();
  for (const CellReferenceIndex& cell : cells)
    recalculating_rows[recalculating_column_key(cell.sheet, cell.column)].rows.push_back(cell.row);
  for (auto& [column, rows] : recalculating_rows) rows.finish();
  recalculating_only = true;
  for (const CellReferenceIndex& cell : roots) {
    if (stop_at_safe_point()) break;
    const CellEvaluationState* state = cell_states.find(cell);
    if (state && *state == CellEvaluationState::Done) continue;
    current_root = cell;
    (void)evaluate_cell(cell);
  }
  recalculating_only = false;
  recalculating_rows.clear();
  current_root.reset();
  pass_cache.reset();
}

}  // namespace vantrel
