#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/InteractionMetrics.h"
#include "platform/TaskQueues.h"
#include "hang_wait.h"

namespace tarnell {
namespace {

using namespace std::chrono_literals;

TEST(SerialQueue, RunsTasksOneAtATimeInTheOrderAdded) {
  std::vector<int> order;
  std::atomic<int> running{0};
  std::atomic<int> overlaps{0};
  {
    std::unique_ptr<SerialQueue> queue = makeSerialQueue("test.serial");
    EXPECT_EQ(queue->label(), "test.serial");
    std::mutex orderLock;
    for (int i = 0; i < 50; ++i) {
      queue->async([&, i] {
        if (running.fetch_add(1) != 0) ++overlaps;
        std::this_thread::sleep_for(100us);
        {
          std::lock_guard<std::mutex> guard(orderLock);
          order.push_back(i);
        }
        running.fetch_sub(1);
      });
    }
  }  // destruction runs what was added, then joins
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
  EXPECT_EQ(overlaps, 0);
}

TEST(SerialQueue, WorkerHasRoomForTheEnginesRecursion) {
  std::size_t stackBytes = 0;
  bool otherThread = false;
  const pthread_t caller = pthread_self();
  {
    std::unique_ptr<SerialQueue> queue = makeSerialQueue("test.stack");
    queue->async([&] {
      otherThread = !pthread_equal(pthread_self(), caller);
      pthread_attr_t attributes;
      if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &stackBytes);
        pthread_attr_destroy(&attributes);
      }
    });
  }
  EXPECT_TRUE(otherThread);
  EXPECT_GE(stackBytes, std::size_t{8} << 20);
}

TEST(SerialQueue, AThrowingTaskEndsOnlyItself) {
  std::atomic<bool> ranAfter{false};
  {
    std::unique_ptr<SerialQueue> queue = makeSerialQueue("test.throw");
    queue->async([] { throw std::runtime_error("task failed"); });
    queue->async([&] { ranAfter = true; });
  }
  EXPECT_TRUE(ranAfter);
}

TEST(SerialQueue, ATaskMayReleaseTheLastReferenceToItsQueue) {
  auto queue = std::make_shared<std::unique_ptr<SerialQueue>>(makeSerialQueue("test.self"));
  std::atomic<bool> done{false};
  (*queue)->async([queue, &done]() mutable {
    queue->reset();  // destroyed on its own worker: detached, not joined
    done = true;
  });
  queue.reset();
  for (int i = 0; i < 120'000 && !done; ++i) std::this_thread::sleep_for(1ms);  // only a hang takes two minutes
  EXPECT_TRUE(done);
}

// The program waits for global tasks before it ends; a task counts until what it captured is
// gone too, since letting a queue go (and so waiting for its last job) is such a task's work.
TEST(GlobalQueue, WaitingEndsWhenEveryTaskAndItsCapturesAreGone) {
  std::atomic<bool> released{false};
  struct SlowRelease {
    explicit SlowRelease(std::atomic<bool>* flag) : released(flag) {}
    SlowRelease(const SlowRelease&) = delete;
    ~SlowRelease() {
      std::this_thread::sleep_for(100ms);
      released->store(true);
    }
    std::atomic<bool>* released;
  };
  auto capture = std::make_shared<SlowRelease>(&released);
  runOnGlobalQueue([capture] {});
  capture.reset();
  EXPECT_TRUE(waitForGlobalQueue(2min));
  EXPECT_TRUE(released.load());

  std::atomic<bool> go{false};
  runOnGlobalQueue([&go] {
    while (!go.load()) std::this_thread::sleep_for(1ms);
  });
  EXPECT_FALSE(waitForGlobalQueue(20ms));
  go.store(true);
  EXPECT_TRUE(waitForGlobalQueue(2min));
}

TEST(MainThreadLoop, RunsPostedTasksOnTheDrivingThreadInOrder) {
  MainThreadLoop loop;
  std::vector<int> order;
  const std::thread::id driver = std::this_thread::get_id();
  bool onDriver = true;
  std::thread poster([&] {
    for (int i = 0; i < 3; ++i) {
      loop.post([&, i] {
        onDriver = onDriver && std::this_thread::get_id() == driver;
        order.push_back(i);
      });
    }
  });
  EXPECT_TRUE(loop.runUntil([&] { return order.size() == 3; }, kHangWait));
  poster.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(onDriver);

  // runPending runs what waits now; tasks those post wait for the next turn.
  int inner = 0;
  loop.post([&] { loop.post([&] { ++inner; }); });
  EXPECT_EQ(loop.runPending(), 1u);
  EXPECT_EQ(inner, 0);
  EXPECT_EQ(loop.pendingCount(), 1u);
  EXPECT_EQ(loop.runPending(), 1u);
  EXPECT_EQ(inner, 1);

  EXPECT_FALSE(loop.runUntil([] { return false; }, 10ms));
}

// Held, the loop's clock moves only when the test moves it: a delayed task waits however long
// the machine takes, and comes due, in the order of the times, as the clock passes its time.
TEST(MainThreadLoop, AHeldClockMakesDelayedTasksDueOnlyWhereTheTestMovesIt) {
  MainThreadLoop loop;
  loop.holdClock();
  std::vector<int> ran;
  const auto dueOnTheSteadyClock = std::chrono::steady_clock::now() + 2ms;
  loop.postAfter(5s, [&] { ran.push_back(5); });
  loop.postAfter(2ms, [&] { ran.push_back(2); });
  loop.post([&] { ran.push_back(0); });
  while (std::chrono::steady_clock::now() < dueOnTheSteadyClock) std::this_thread::yield();
  EXPECT_EQ(loop.runPending(), 1u);  // only the task posted without a delay
  EXPECT_TRUE(loop.runUntil([&] { return ran.size() == 1; }, kHangWait));
  EXPECT_EQ(ran, (std::vector<int>{0}));

  EXPECT_EQ(loop.advanceClock(1ms), 0u);
  EXPECT_EQ(loop.advanceClock(1ms), 1u);
  EXPECT_EQ(ran, (std::vector<int>{0, 2}));
  // A task delayed now is due from the held time, not the steady clock's.
  loop.postAfter(1s, [&] { ran.push_back(1); });
  EXPECT_EQ(loop.advanceClock(999ms), 0u);
  EXPECT_EQ(loop.advanceClock(4s), 2u);  // both due by now, in the order of their times
  EXPECT_EQ(ran, (std::vector<int>{0, 2, 1, 5}));
  EXPECT_EQ(loop.pendingCount(), 0u);

  // A task posted from another thread still wakes a loop waiting on its held clock.
  std::thread poster([&] { loop.post([&] { ran.push_back(6); }); });
  EXPECT_TRUE(loop.runUntil([&] { return ran.size() == 5; }, kHangWait));
  poster.join();
}

TEST(MainThreadPoster, IsInstalledOnceForTheApplication) {
  EXPECT_EQ(mainThreadPoster(), nullptr);
  auto loop = std::make_shared<MainThreadLoop>();
  setMainThreadPoster(loop);
  EXPECT_EQ(mainThreadPoster(), loop);
  setMainThreadPoster(nullptr);
  EXPECT_EQ(mainThreadPoster(), nullptr);
}

TEST(InteractionMetrics, KeepsTheMostRecentSamplesOfEachMetric) {
  InteractionMetrics metrics;
  for (std::size_t i = 0; i < InteractionMetrics::kSamplesPerMetric + 5; ++i) {
    metrics.record("a", static_cast<double>(i));
  }
  metrics.record("b", 2.5);
  const std::vector<double> a = metrics.samples("a");
  ASSERT_EQ(a.size(), InteractionMetrics::kSamplesPerMetric);
  EXPECT_EQ(a.front(), 5.0);
  EXPECT_EQ(a.back(), static_cast<double>(InteractionMetrics::kSamplesPerMetric + 4));
  EXPECT_EQ(metrics.samples("b"), std::vector<double>{2.5});
  EXPECT_TRUE(metrics.samples("c").empty());
}

}  // namespace
}  // namespace tarnell
