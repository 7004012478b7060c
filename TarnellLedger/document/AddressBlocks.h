#pragma once
// A list of cell addresses kept as blocks: a run of addresses along a row is one span, and
// spans of the same columns in successive rows, one right after the other in the list, are
// one block. Addresses come back exactly in the order given, so a selected range of 100,000
// cells costs a few words instead of 16 bytes a cell.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/Address.h"

namespace tarnell {

class AddressBlocks {
 public:
  void append(const Address& at);
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // Gives up spare room (for lists kept as long as an undo step lives).
  void shrinkToFit() { blocks_.shrink_to_fit(); }

  // Calls visit(address) for each address, in the order they were appended.
  template <typename Visit>
  void forEach(Visit&& visit) const {
    for (const Block& block : blocks_) visitBlock(block, visit);
    visitBlock(open_, visit);
  }

 private:
  static_assert(kMaxColumns <= 0xFFFF, "a column and a span's width fit 16 bits");
  static_assert(kMaxRows <= 0xFFFFFFFF, "a row fits 32 bits");
  struct Block {
    std::uint32_t top = 0;
    std::uint32_t height = 0;  // 0 for no block
    std::uint16_t left = 0;
    std::uint16_t width = 0;
  };
  template <typename Visit>
  static void visitBlock(const Block& block, Visit& visit) {
    for (std::int64_t row = block.top; row < static_cast<std::int64_t>(block.top) + block.height; ++row) {
      for (std::int64_t col = block.left; col < static_cast<std::int64_t>(block.left) + block.width; ++col) {
        visit(Address{row, col});
      }
    }
  }
  void closeOpenSpan();

  std::vector<Block> blocks_;
  Block open_;  // the span being extended: one row
  std::size_t count_ = 0;
};

}  // namespace tarnell
