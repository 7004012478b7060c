// Work in shares: every share runs once, the first on the calling thread, and a fault there
// stops and waits for the others before it goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/thread_shares.h"

namespace tarnell {
namespace {

TEST(ThreadShares, EveryShareRunsOnceAndTheFirstOnTheCallingThread) {
  for (const unsigned shares : {1u, 2u, 4u, 7u}) {
    std::vector<std::atomic<int>> runs(shares);
    std::vector<std::thread::id> threads(shares);
    std::vector<char> calling(shares, 0);
    runInThreadShares(shares, [&](unsigned index, bool onCallingThread) {
      ++runs[index];
      threads[index] = std::this_thread::get_id();
      calling[index] = onCallingThread;
    });
    for (unsigned index = 0; index < shares; ++index) {
      EXPECT_EQ(runs[index].load(), 1) << shares << " " << index;
      EXPECT_EQ(calling[index] != 0, threads[index] == std::this_thread::get_id()) << shares << " " << index;
    }
    EXPECT_EQ(threads[0], std::this_thread::get_id());
    EXPECT_TRUE(calling[0]);
  }
}

TEST(ThreadShares, AFaultOnTheCallingThreadStopsTheOthersAndGoesOn) {
  std::atomic<bool> stop{false};
  std::atomic<int> finished{0};
  const auto work = [&](unsigned index, bool onCallingThread) {
    if (onCallingThread) {
      if (index == 0) throw std::runtime_error("cancelled");
      ++finished;  // no thread to be had for it: it ran before the first
      return;
    }
    // The other shares run until asked to stop: they end only because the fault asked them to.
    while (!stop.load()) std::this_thread::yield();
    ++finished;
  };
  EXPECT_THROW(runInThreadShares(4, work, [&stop] { stop.store(true); }), std::runtime_error);
  // Every other share was waited for before the fault went on.
  EXPECT_EQ(finished.load(), 3);
}

TEST(ThreadShares, WorkIsSharedOnlyFromItsSize) {
  EXPECT_EQ(threadShareCount(10, 50, 4), 1u);
  EXPECT_EQ(threadShareCount(49, 50, 4), 1u);
  const unsigned machine = std::max(1u, std::thread::hardware_concurrency());
  EXPECT_EQ(threadShareCount(50, 50, 4), std::min(4u, machine));
  EXPECT_EQ(threadShareCount(1'000'000, 50, 2), std::min(2u, machine));
}

}  // namespace
}  // namespace tarnell
