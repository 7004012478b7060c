#pragma once
// The evaluation state of each formula cell during one recalculation pass. Every formula cell
// gets an entry in every pass, so the entries live in one open-addressing table (linear
// probing) instead of one allocation each. A slot holds a block of eight cells of one column,
// one above the other: a recalculation walks its cells row by row and a range read walks a
// column, so the cells met one after another share a slot instead of each costing a miss in a
// table far larger than the cache.
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/values.h"

namespace vantrel {

enum class CellEvaluationState : std::uint8_t { Evaluating = 0, Done = 1 };

class CellStateMap {
 public:
  // The state of the cell, or null when it has none this pass.
  const CellEvaluationState* find(CellReferenceIndex cell) const {
    if (slots_.empty()) return nullptr;
    const CellReferenceIndex base = block_of(cell);
    const std::uint8_t bit = bit_of(cell);
    for (std::size_t i = home(base);; i = (i + 1) & mask()) {
      const Block& block = slots_[i];
      if (block.used == 0) return nullptr;
      if (block.base == base) return (block.used & bit) != 0 ? &block.states[offset_of(cell)] : nullptr;
    }
  }
  // Gives the cell `state` unless it has one; the cell's state and whether it was added. The
  // pointer is valid until the next change of the table.
  std::pair<CellEvaluationState*, bool> try_emplace(CellReferenceIndex cell, CellEvaluationState state);
  // Sets the cell's state, adding the cell when needed.
  void set(CellReferenceIndex cell, CellEvaluationState state) { *try_emplace(cell, state).first = state; }
  // Room for about `count` cells without growing (as many blocks as a column of them fills).
  void reserve(std::size_t count);
  void clear();
  std::size_t size() const { return size_; }

 private:
  static constexpr std::int32_t kBlockRows = 8;
  struct Block {
    CellReferenceIndex base;  // the block's first row
    std::uint8_t used = 0;    // a bit per row that has a state; 0 for an empty slot
    std::array<CellEvaluationState, kBlockRows> states{};
  };
  static CellReferenceIndex block_of(CellReferenceIndex cell) {
    return {cell.sheet, cell.column, cell.row & ~(kBlockRows - 1)};
  }
  static std::size_t offset_of(CellReferenceIndex cell) { return static_cast<std::size_t>(cell.row & (kBlockRows - 1)); }
  static std::uint8_t bit_of(CellReferenceIndex cell) { return static_cast<std::uint8_t>(1u << offset_of(cell)); }
  std::size_t mask() const { return slots_.size() - 1; }
  // The hash's top bits after one more multiplication: neighbouring blocks must not crowd into
  // neighbouring slots, or linear probing walks long runs.
  std::size_t home(CellReferenceIndex base) const {
    return static_cast<std::size_t>((CellReferenceIndexHash{}(base) * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  void rehash(std::size_t capacity);

  std::vector<Block> slots_;  // a power of two long, at most half used
  std::size_t blocks_ = 0;    // slots in use
  std::size_t size_ = 0;      // cells with a state
  unsigned shift_ = 64;       // 64 - log2 of the slot count
};

}  // namespace vantrel
