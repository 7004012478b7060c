#pragma once
// Which formula cells of a kept model read each cell, found once from the parsed formula
// trees: what a change of constants makes the kept model recalculate. An entry may name a
// reader that does not read the cell after all (every branch of an IF, a whole area of which a
// lookup reads part), never the other way round.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/values.h"

namespace vantrel {
class Model;
}

namespace tarnell::service::kept {

class ReaderIndex {
 public:
  // The readers of the model's formulas; none, with the reason, for a model that a later
  // recalculation of a few cells could not match (random numbers, the clock), or past the
  // bounds of what is worth keeping.
  static std::optional<ReaderIndex> build(const vantrel::Model& model, std::string& reason);

  // Every formula to recalculate after the constants in `changed` changed: their readers, the
  // readers of those in turn, and the formulas whose reads their trees do not show (names,
  // tables, INDIRECT, OFFSET, CELL ...), which are recalculated after every change; sorted by
  // sheet, row and column. None when more than `budget` entries would be looked at.
  std::optional<std::vector<vantrel::CellReferenceIndex>> recalculated_after(
      const std::vector<vantrel::CellReferenceIndex>& changed, std::size_t budget) const;

  // The formulas that may read `cell` itself (not through others): those whose areas hold it
  // and those whose reads their trees do not show; sorted by sheet, row and column.
  std::vector<vantrel::CellReferenceIndex> direct_readers(const vantrel::CellReferenceIndex& cell) const;

  std::size_t formulas() const { return formulas_; }
  std::size_t always() const { return always_.size(); }
  // What the index holds in memory, roughly.
  std::size_t bytes() const;

 private:
  struct AreaRead {
    std::uint32_t sheet = 0;
    std::int32_t top = 0, left = 0, bottom = 0, right = 0;
    std::uint64_t reader = 0;
  };
  std::vector<std::pair<std::uint64_t, std::uint64_t>> points_;  // (cell read, reader), sorted
  std::vector<AreaRead> areas_;
  // Narrow areas by (sheet, column) they cover; wide ones are looked at for every cell.
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> narrow_;
  std::vector<std::uint32_t> wide_;
  std::vector<std::uint64_t> always_;
  std::size_t formulas_ = 0;
};

}  // namespace tarnell::service::kept
