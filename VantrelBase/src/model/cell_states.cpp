/*
 * Inserts into, sizes and empties the table of cell states. Each insertion first makes sure that
 * at most half the slots will be in use, which leaves the empty slot every probe needs to stop at.
 * Single cells are never removed, so probe chains have no gaps.
 */
#include "model/cell_states.h"

#include <algorithm>

namespace vantrel {

std::pair<CellEvaluationState*, bool> CellStateMap::try_emplace(CellReferenceIndex cell, CellEvaluationState state) {
  // Counts a new block before knowing whether one is needed: with 64 slots, the call that finds 32
  // in use grows the table to 128.
  if ((blocks_ + 1) * 2 > slots_.size()) rehash(std::max<std::size_t>(slots_.size() * 2, 64));
  const CellReferenceIndex base = block_of(cell);
  const std::uint8_t bit = bit_of(cell);
  CellEvaluationState* held = nullptr;
  for (std::size_t i = home(base);; i = (i + 1) & mask()) {
    Block& block = slots_[i];
    if (block.used == 0) {
      block.base = base;
      ++blocks_;
      held = &block.states[offset_of(cell)];
      block.used = bit;
      break;
    }
    if (block.base == base) {
      held = &block.states[offset_of(cell)];
      if ((block.used & bit) != 0) return {held, false};
      block.used = static_cast<std::uint8_t>(block.used | bit);
      break;
    }
  }
  *held = state;
  ++size_;
  return {held, true};
}

void CellStateMap::reserve(std::size_t count) {
  // A column of `count` cells fills count / 8 blocks; scattered cells grow the table on the way.
  const std::size_t blocks = count / kBlockRows + 1;
  // For 1000 cells: 126 blocks, so 256 slots.
  std::size_t capacity = 64;
  while (capacity < blocks * 2) capacity *= 2;
  if (capacity > slots_.size()) rehash(capacity);
}

void CellStateMap::clear() {
  if (size_ == 0) return;
  std::fill(slots_.begin(), slots_.end(), Block{});
  blocks_ = 0;
  size_ = 0;
}

void CellStateMap::rehash(std::size_t capacity) {
  std::vector<Block> old = std::exchange(slots_, std::vector<Block>(capacity));
  shift_ = 64;
  // 64 slots leave a shift of 58, keeping the top six bits.
  for (std::size_t c = capacity; c > 1; c >>= 1) --shift_;
  for (const Block& block : old) {
    if (block.used == 0) continue;
    for (std::size_t i = home(block.base);; i = (i + 1) & mask()) {
      if (slots_[i].used == 0) {
        slots_[i] = block;
        break;
      }
    }
  }
}

}  // namespace vantrel
