/*
 * Checks cooperative cancellation: a token is installed for the current thread, a job calls
 * checkCancellation at points of its choosing, and once the token is stopped the next such call
 * throws UserCancelledError. The tests follow the installed token through returns, throws, nesting
 * and other threads. Because the installed token is state of the thread, each test must leave its
 * thread as it found it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "base/OperationCancellation.h"

namespace tarnell {
namespace {

// A new thread is used because it starts with no token, whatever the main thread has installed.
TEST(OperationCancellation, ThreadWithoutATokenIsNeverCancelled) {
  std::thread worker([] {
    EXPECT_EQ(currentCancellation(), nullptr);
    EXPECT_NO_THROW(checkCancellation());
    EXPECT_FALSE(cancellationRequested());
  });
  worker.join();
}

TEST(OperationCancellation, StoppingIsFinalAndRepeatable) {
  OperationCancellation token;
  EXPECT_FALSE(token.isStopped());
  token.stop();
  token.stop();
  EXPECT_TRUE(token.isStopped());
  // The function form answers 1 or 0 and takes a null pointer as not stopped.
  EXPECT_EQ(operationCancellationIsStopped(&token), 1);
  EXPECT_EQ(operationCancellationIsStopped(nullptr), 0);
}

TEST(OperationCancellation, RunRestoresWhatWasInstalledAfterReturnOrThrow) {
  ASSERT_EQ(currentCancellation(), nullptr);
  auto token = std::make_shared<OperationCancellation>();
  const int result = runWithCancellationToken(token, [&] {
    EXPECT_EQ(currentCancellation(), token);
    return 7;
  });
  EXPECT_EQ(result, 7);
  EXPECT_EQ(currentCancellation(), nullptr);  // absent stays absent

  // The exception must pass through unchanged, and the former token must be back by the time it is
  // caught.
  EXPECT_THROW(runWithCancellationToken(token, []() -> int { throw std::runtime_error("failed"); }), std::runtime_error);
  EXPECT_EQ(currentCancellation(), nullptr);

  token->stop();
  EXPECT_THROW(runWithCancellationToken(token, [] { checkCancellation(); }), UserCancelledError);
  EXPECT_EQ(currentCancellation(), nullptr);
}

TEST(OperationCancellation, NestedTokensSeeOnlyTheInnermost) {
  auto outer = std::make_shared<OperationCancellation>();
  auto inner = std::make_shared<OperationCancellation>();
  outer->stop();
  runWithCancellationToken(outer, [&] {
    runWithCancellationToken(inner, [&] {
      EXPECT_NO_THROW(checkCancellation());  // the stopped outer token is not consulted
      EXPECT_EQ(currentCancellation(), inner);
    });
    EXPECT_EQ(currentCancellation(), outer);
    EXPECT_THROW(checkCancellation(), UserCancelledError);
  });
  // Setting a token directly has no automatic restore, so null is put back by hand; otherwise the
  // token would stay installed for later tests on this thread.
  setCurrentCancellation(inner);
  EXPECT_EQ(currentCancellation(), inner);
  setCurrentCancellation(nullptr);
  EXPECT_EQ(currentCancellation(), nullptr);
}

TEST(OperationCancellation, StopFromAnotherThreadEndsTheJobAtItsNextSafePoint) {
  auto token = std::make_shared<OperationCancellation>();
  std::atomic<bool> reachedSafePoint{false};
  std::atomic<bool> stopped{false};
  std::atomic<int> stepsAfterStop{0};
  // A plain bool is enough, as it is read only after join.
  bool cancelled = false;
  std::thread worker([&] {
    try {
      runWithCancellationToken(token, [&] {
        for (;;) {
          checkCancellation();
          reachedSafePoint = true;
          // Work between two safe points always completes.
          if (stopped) ++stepsAfterStop;
          std::this_thread::yield();
        }
      });
    } catch (const UserCancelledError&) {
      cancelled = true;
    }
    EXPECT_EQ(currentCancellation(), nullptr);
  });
  while (!reachedSafePoint) std::this_thread::yield();
  // The token is stopped before the flag is raised, so a step that sees the flag can be followed
  // only by a check that throws. That is why at most one step is counted.
  token->stop();
  stopped = true;
  worker.join();
  EXPECT_TRUE(cancelled);
  EXPECT_LE(stepsAfterStop, 1);
}

TEST(OperationCancellation, TokensAreThreadLocal) {
  auto token = std::make_shared<OperationCancellation>();
  token->stop();
  // The scope installs the stopped token on this thread alone, so the same check throws here and
  // passes in the other thread.
  CancellationScope scope(token);
  EXPECT_THROW(checkCancellation(), UserCancelledError);
  std::thread other([] { EXPECT_NO_THROW(checkCancellation()); });
  other.join();
}

}  // namespace
}  // namespace tarnell
