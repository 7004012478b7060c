/*
 * Gives every sheet column a small id standing for its whole attribute list, so that edits and
 * comparisons work on ints. The constructor spreads the runs over the columns, edits move a single
 * column from one id to another, and runs() gathers neighbours with equal ids again. Lists in
 * `distinct_` are shared between columns and stay unchanged once stored, which is what lets
 * `last_` replay an edit by id alone.
 */
#include "package-writer/ColumnLayout.h"

#include <algorithm>
#include <numeric>

#include "model/Address.h"

namespace tarnell {

namespace {

bool columnLayoutInside(std::int64_t column) { return column >= 0 && column < kMaxColumns; }

}  // namespace

ColumnLayout::ColumnLayout(const std::vector<ColumnRun>& runs) : columns_(static_cast<std::size_t>(kMaxColumns), -1) {
  // The runs are laid from the last to the first, each on the columns no later run took: every
  // column is written once, however many runs cover it. `next[c]` leads to the first column
  // from c on that is still open (kMaxColumns when none is).
  std::vector<std::int64_t> next(static_cast<std::size_t>(kMaxColumns) + 1);
  std::iota(next.begin(), next.end(), std::int64_t{0});
  // Finds the first open column, then points each column passed on the way straight at it. After
  // columns 2 to 4 are taken, open(2) walks 3, 4, 5 and leaves all three leading to 5. The extra
  // slot at kMaxColumns leads to itself, so the walk ends there.
  const auto open = [&next](std::int64_t column) {
    std::int64_t root = column;
    while (next[static_cast<std::size_t>(root)] != root) root = next[static_cast<std::size_t>(root)];
    while (next[static_cast<std::size_t>(column)] != root) {
      const std::int64_t following = next[static_cast<std::size_t>(column)];
      next[static_cast<std::size_t>(column)] = root;
      column = following;
    }
    return root;
  };
  for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
    const std::int64_t first = std::max<std::int64_t>(run->first, 0);
    const std::int64_t last = std::min<std::int64_t>(run->last, kMaxColumns - 1);
    if (first > last) continue;
    // A run without attributes gets -1 but still takes its columns, hiding earlier runs beneath
    // it.
    const int id = intern(run->attributes);
    for (std::int64_t column = open(first); column <= last; column = open(column)) {
      assign(column, id);
      next[static_cast<std::size_t>(column)] = column + 1;
    }
  }
}

int ColumnLayout::intern(ColumnAttributes attributes) {
  if (attributes.empty()) return -1;
  // The new id is the list's index in `distinct_`, so both containers must grow together. Order
  // counts: the same attributes in another order get another id.
  const auto [found, added] = ids_.emplace(attributes, static_cast<int>(distinct_.size()));
  if (added) distinct_.push_back(std::move(attributes));
  return found->second;
}

const std::string* ColumnLayout::attribute(std::int64_t column, std::string_view name) const {
  if (!columnLayoutInside(column)) return nullptr;
  const int id = columns_[static_cast<std::size_t>(column)];
  if (id < 0) return nullptr;
  for (const auto& [key, value] : distinct_[static_cast<std::size_t>(id)])
    if (key == name) return &value;
  return nullptr;
}

void ColumnLayout::setAttribute(std::int64_t column, std::string_view name, std::string_view value) {
  if (!columnLayoutInside(column)) return;
  const int from = columns_[static_cast<std::size_t>(column)];
  if (last_.from == from && !last_.removing && last_.name == name && last_.value == value) {
    assign(column, last_.to);
    return;
  }
  // Edits a copy, since other columns may share the stored list.
  ColumnAttributes attributes = from < 0 ? ColumnAttributes{} : distinct_[static_cast<std::size_t>(from)];
  const auto held = std::find_if(attributes.begin(), attributes.end(), [&](const auto& each) { return each.first == name; });
  if (held != attributes.end()) held->second = value;
  else attributes.emplace_back(name, value);
  const int to = intern(std::move(attributes));
  last_ = LastEdit{from, std::string(name), std::string(value), false, to};
  assign(column, to);
}

void ColumnLayout::removeAttribute(std::int64_t column, std::string_view name) {
  if (!columnLayoutInside(column)) return;
  const int from = columns_[static_cast<std::size_t>(column)];
  if (from < 0) return;
  if (last_.from == from && last_.removing && last_.name == name) {
    assign(column, last_.to);
    return;
  }
  ColumnAttributes attributes = distinct_[static_cast<std::size_t>(from)];
  std::erase_if(attributes, [&](const auto& each) { return each.first == name; });
  // Removing the last attribute yields -1, and runs() then skips the column.
  const int to = intern(std::move(attributes));
  last_ = LastEdit{from, std::string(name), std::string(), true, to};
  assign(column, to);
}

std::vector<ColumnRun> ColumnLayout::runs() const {
  std::vector<ColumnRun> runs;
  for (std::int64_t column = 0; column < kMaxColumns;) {
    // Ids 0, 0, -1, 1 give two runs, 0 to 1 and 3 to 3.
    const int id = columns_[static_cast<std::size_t>(column)];
    std::int64_t last = column;
    while (last + 1 < kMaxColumns && columns_[static_cast<std::size_t>(last + 1)] == id) ++last;
    if (id >= 0) runs.push_back(ColumnRun{column, last, distinct_[static_cast<std::size_t>(id)]});
    column = last + 1;
  }
  return runs;
}

}  // namespace tarnell
