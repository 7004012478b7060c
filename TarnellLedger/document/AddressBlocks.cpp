/*
 * Packs addresses into blocks as they are appended; the newest span stays in open_ until an
 * address that does not continue it arrives.
 */
#include "document/AddressBlocks.h"

namespace tarnell {

void AddressBlocks::append(const Address& at) {
  const auto row = static_cast<std::uint32_t>(at.row);
  const auto col = static_cast<std::uint16_t>(at.col);
  if (open_.height == 0 || open_.top != row || open_.left + open_.width != col) {
    closeOpenSpan();
    open_ = Block{row, 1, col, 0};
  }
  ++open_.width;
  ++count_;
}

void AddressBlocks::closeOpenSpan() {
  if (open_.height == 0) return;
  if (!blocks_.empty()) {
    Block& last = blocks_.back();
    // A block with top 5 and height 1 takes a span at row 6, since 5 + 1 == 6.
    if (last.left == open_.left && last.width == open_.width && last.top + last.height == open_.top) {
      ++last.height;
      open_ = Block{};
      return;
    }
  }
  blocks_.push_back(open_);
  open_ = Block{};
}

}  // namespace tarnell
