#include "model/cell_states.h"

#include <algorithm>

namespace vantrel {

std::pair<CellEvaluationState*, bool> CellStateMap::try_emplace(CellReferenceIndex cell, CellEvaluationState state) {
  if ((size_ + 1) * 2 > slots_.size()) rehash(std::max<std::size_t>(slots_.size() * 2, 64));
  for (std::size_t i = home(cell);; i = (i + 1) & mask()) {
    Slot& slot = slots_[i];
    if (!slot.used) {
      slot = Slot{cell, state, true};
      ++size_;
      return {&slot.state, true};
    }
    if (slot.cell == cell) return {&slot.state, false};
  }
}

void CellStateMap::reserve(std::size_t count) {
  std::size_t capacity = 64;
  while (capacity < count * 2) capacity *= 2;
  if (capacity > slots_.size()) rehash(capacity);
}

void CellStateMap::clear() {
  if (size_ == 0) return;
  std::fill(slots_.begin(), slots_.end(), Slot{});
  size_ = 0;
}

void CellStateMap::rehash(std::size_t capacity) {
  std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(capacity));
  shift_ = 64;
  for (std::size_t c = capacity; c > 1; c >>= 1) --shift_;
  size_ = 0;
  for (const Slot& slot : old)
    if (slot.used) (void)try_emplace(slot.cell, slot.state);
}

}  // namespace vantrel
