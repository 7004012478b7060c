// Every test has a time limit of its own, well under the limit ctest puts on a whole test
// program: a test that hangs (a dialog waiting for an answer that never comes, a child process
// that never ends, a lock never given back) stops the program within minutes with the test's
// name, instead of running into the program's limit and leaving only the program's name.
//
// TARNELL_TEST_LIMIT_SECONDS sets the limit; 0 turns it off (under a debugger). A test whose
// work is long by nature (a walk of every corpus workbook under the sanitizers) still ends far
// inside the default.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace {

constexpr long kDefaultTestLimitSeconds = 900;

long testTimeLimitSeconds() {
  const char* text = std::getenv("TARNELL_TEST_LIMIT_SECONDS");
  if (text == nullptr || *text == '\0') return kDefaultTestLimitSeconds;
  char* end = nullptr;
  const long seconds = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || seconds < 0) return kDefaultTestLimitSeconds;
  return seconds;
}

// What the watching thread and the listener share. It is never destroyed: the thread is never
// joined and may still wait on it while the program ends.
struct TestTimeLimitState {
  std::chrono::seconds limit{0};
  std::mutex mutex;
  std::condition_variable changed;
  std::string running;
  std::chrono::steady_clock::time_point deadline{};
  bool watching = false;
};

[[noreturn]] void watchTestTimeLimit(TestTimeLimitState& state) {
  std::unique_lock<std::mutex> hold(state.mutex);
  for (;;) {
    if (state.running.empty()) {
      state.changed.wait(hold);
      continue;
    }
    if (std::chrono::steady_clock::now() < state.deadline) {
      state.changed.wait_until(hold, state.deadline);
      continue;
    }
    std::fprintf(stderr,
                 "\n%s ran past its time limit of %lld seconds and was stopped; the program's later tests did "
                 "not run.\n",
                 state.running.c_str(), static_cast<long long>(state.limit.count()));
    std::fflush(stderr);
    std::_Exit(1);
  }
}

class TestTimeLimit final : public ::testing::EmptyTestEventListener {
 public:
  explicit TestTimeLimit(TestTimeLimitState& state) : state_(state) {}

  void OnTestStart(const ::testing::TestInfo& test) override {
    std::lock_guard<std::mutex> hold(state_.mutex);
    state_.running = std::string(test.test_suite_name()) + "." + test.name();
    state_.deadline = std::chrono::steady_clock::now() + state_.limit;
    if (!state_.watching) {
      state_.watching = true;
      std::thread([&state = state_] { watchTestTimeLimit(state); }).detach();
    }
    state_.changed.notify_all();
  }

  void OnTestEnd(const ::testing::TestInfo&) override {
    std::lock_guard<std::mutex> hold(state_.mutex);
    state_.running.clear();
    state_.changed.notify_all();
  }

 private:
  TestTimeLimitState& state_;
};

// Registered as the program starts, before the framework runs a test; the framework owns the
// listener.
[[maybe_unused]] const bool kTestTimeLimitRegistered = [] {
  const long seconds = testTimeLimitSeconds();
  if (seconds <= 0) return false;
  static TestTimeLimitState* const state = new TestTimeLimitState;
  state->limit = std::chrono::seconds(seconds);
  ::testing::UnitTest::GetInstance()->listeners().Append(new TestTimeLimit(*state));
  return true;
}();

}  // namespace
