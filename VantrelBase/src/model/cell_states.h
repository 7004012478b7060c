#pragma once
// The evaluation state of each formula cell during one recalculation pass. Every formula cell
// gets an entry in every pass, so the entries live in one open-addressing table (linear
// probing) instead of one allocation each.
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
    for (std::size_t i = home(cell);; i = (i + 1) & mask()) {
      const Slot& slot = slots_[i];
      if (!slot.used) return nullptr;
      if (slot.cell == cell) return &slot.state;
    }
  }
  // Gives the cell `state` unless it has one; the cell's state and whether it was added. The
  // pointer is valid until the next change of the table.
  std::pair<CellEvaluationState*, bool> try_emplace(CellReferenceIndex cell, CellEvaluationState state);
  // Sets the cell's state, adding the cell when needed.
  void set(CellReferenceIndex cell, CellEvaluationState state) { *try_emplace(cell, state).first = state; }
  // Room for `count` cells without growing.
  void reserve(std::size_t count);
  void clear();
  std::size_t size() const { return size_; }

 private:
  struct Slot {
    CellReferenceIndex cell;
    CellEvaluationState state = CellEvaluationState::Evaluating;
    bool used = false;
  };
  std::size_t mask() const { return slots_.size() - 1; }
  // The hash's top bits after one more multiplication: neighbouring cells must not crowd into
  // neighbouring slots, or linear probing walks long runs.
  std::size_t home(CellReferenceIndex cell) const {
    return static_cast<std::size_t>((CellReferenceIndexHash{}(cell) * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  void rehash(std::size_t capacity);

  std::vector<Slot> slots_;  // a power of two long, at most half used
  std::size_t size_ = 0;
  unsigned shift_ = 64;  // 64 - log2 of the slot count
};

}  // namespace vantrel
