#pragma once
// How long a test waits for what it needs (a background job ended, a save made, a calculation
// done, a window shown): far past anything a busy machine takes, so that only a hang reaches
// it. The wait ends as soon as the condition holds, and the test's own time limit
// (test_time_limit.cpp) stays above it.
#include <chrono>

inline constexpr std::chrono::milliseconds kHangWait{120'000};
