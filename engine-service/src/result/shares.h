#pragma once
// Long walks over a calculated model worked in shares side by side (common/thread_shares.h runs
// them): each share writes only what is its own, and the caller joins the shares in order.
#include <algorithm>
#include <cstddef>

namespace tarnell::service {

// The first and end positions of share `share` of `shares` over `items` positions.
struct ShareBounds {
  std::size_t begin = 0;
  std::size_t end = 0;
};
inline ShareBounds share_bounds(std::size_t items, unsigned shares, unsigned share) {
  const std::size_t per = (items + shares - 1) / shares;
  const std::size_t begin = std::min(items, per * share);
  return {begin, std::min(items, begin + per)};
}

}  // namespace tarnell::service
