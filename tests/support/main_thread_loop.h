#pragma once

// A main-thread loop of the test's own, installed for the length of a test: what background
// jobs post to the main thread runs only when the test drives the loop.

#include <memory>

#include "platform/TaskQueues.h"

namespace tarnell::testing {

class ScopedMainThreadLoop {
 public:
  ScopedMainThreadLoop() : loop(std::make_shared<MainThreadLoop>()) { setMainThreadPoster(loop); }
  ~ScopedMainThreadLoop() { setMainThreadPoster(nullptr); }
  ScopedMainThreadLoop(const ScopedMainThreadLoop&) = delete;
  ScopedMainThreadLoop& operator=(const ScopedMainThreadLoop&) = delete;

  const std::shared_ptr<MainThreadLoop> loop;
};

}  // namespace tarnell::testing
