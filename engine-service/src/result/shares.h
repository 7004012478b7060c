#pragma once
// Long walks over a calculated model worked in shares side by side: each share writes only what
// is its own, and the caller joins the shares in order.
#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

namespace tarnell::service {

// How many shares `items` are worked in: one below `shared_from`, else one a core, at most `most`.
inline unsigned share_count(std::size_t items, std::size_t shared_from, unsigned most) {
  if (items < shared_from) return 1;
  return std::clamp(std::thread::hardware_concurrency(), 1u, most);
}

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

// Calls `work(share)` for every share below `shares` and returns when all are done: share 0 on
// the calling thread, the others each on a thread of its own, or on the calling thread where the
// system gives no thread. `work` must not throw.
template <typename Work>
void run_in_shares(unsigned shares, const Work& work) {
  std::vector<std::thread> threads;
  threads.reserve(shares);
  for (unsigned share = 1; share < shares; ++share) {
    try {
      threads.emplace_back([&work, share] { work(share); });
    } catch (...) {
      work(share);
    }
  }
  work(0u);
  for (std::thread& thread : threads) thread.join();
}

}  // namespace tarnell::service
