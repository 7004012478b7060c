#pragma once
// A heavy test's independent pieces of work (the workbooks of a corpus walk, the seeds of a
// random search) spread over several threads, each piece whole on one of them: the test checks
// every piece as before, in a fraction of the time. The framework's assertions may be made on
// any thread (ASSERT_* ends only the piece it is in, an exception fails the test as the framework
// would on the test's own thread); what a piece finds it writes into its own slot of the answer,
// which the test reads in order once every piece is done.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace testparallel {

// How many threads share the work: the machine's cores, at most 8 (TARNELL_TEST_WORKERS sets
// another count; 1 runs every piece on the test's own thread, in order).
inline std::size_t workerCount() {
  if (const char* text = std::getenv("TARNELL_TEST_WORKERS"); text != nullptr && *text != '\0') {
    const long count = std::strtol(text, nullptr, 10);
    if (count >= 1) return static_cast<std::size_t>(count);
  }
  const std::size_t cores = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(cores, 1, 8);
}

// Runs `piece(item, found)` for every item, several at once, and gives each item's `found`
// (a Found made by its default constructor) in the order of `items`.
template <typename Found, typename Item, typename Piece>
std::vector<Found> eachInParallel(const std::vector<Item>& items, Piece piece) {
  static_assert(!std::is_same_v<Found, bool>, "the slots of a vector of bool are not apart");
  std::vector<Found> found(items.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < items.size(); i = next++) {
      try {
        piece(items[i], found[i]);
      } catch (const std::exception& error) {
        ADD_FAILURE() << "C++ exception with description \"" << error.what() << "\" thrown in piece " << i << ".";
      } catch (...) {
        ADD_FAILURE() << "Unknown C++ exception thrown in piece " << i << ".";
      }
    }
  };
  const std::size_t workers = std::min(workerCount(), items.size());
  if (workers <= 1) {
    work();
    return found;
  }
  std::vector<std::thread> threads;
  for (std::size_t w = 1; w < workers; ++w) threads.emplace_back(work);
  work();
  for (std::thread& thread : threads) thread.join();
  return found;
}

// Runs `piece(item)` for every item, several at once.
template <typename Item, typename Piece>
void forEachInParallel(const std::vector<Item>& items, Piece piece) {
  struct Nothing {};
  eachInParallel<Nothing>(items, [&](const Item& item, Nothing&) { piece(item); });
}

// The numbers first .. last, the items of a walk over seeds or rounds.
inline std::vector<std::size_t> numbersFrom(std::size_t first, std::size_t last) {
  std::vector<std::size_t> numbers;
  for (std::size_t n = first; n <= last; ++n) numbers.push_back(n);
  return numbers;
}

}  // namespace testparallel
