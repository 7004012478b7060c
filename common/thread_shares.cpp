/*
 * Decides how many shares work is split into and runs them, joining every helper thread before it
 * returns or rethrows.
 */
#include "common/thread_shares.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace tarnell {

unsigned threadShareCount(std::size_t items, std::size_t sharedFrom, unsigned most) {
  if (items < sharedFrom) return 1;
  // hardware_concurrency may give 0 when the count is not known; the outer max still leaves one
  // share.
  return std::max(1u, std::min(most, std::thread::hardware_concurrency()));
}

void runInThreadShares(unsigned shares, const std::function<void(unsigned index, bool onCallingThread)>& work,
                       const std::function<void()>& stopping) {
  std::vector<std::thread> helpers;
  try {
    for (unsigned index = 1; index < shares; ++index) helpers.emplace_back(work, index, false);
  } catch (const std::system_error&) {
    // Fewer threads than hoped: the shares not started run here.
  }
  try {
    // With 4 shares and one helper started, shares 2 and 3 run here before share 0.
    for (unsigned index = static_cast<unsigned>(helpers.size()) + 1; index < shares; ++index) work(index, true);
    work(0, true);
  } catch (...) {
    if (stopping) stopping();
    // Destroying a thread that is still joinable would end the program.
    for (std::thread& helper : helpers) helper.join();
    throw;
  }
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace tarnell
