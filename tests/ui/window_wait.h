#pragma once
// How long a window test waits for what it needs (a dialog shown, a background job ended, a
// calculation painted): far past anything a busy machine takes, so that only a hang reaches it;
// the wait ends as soon as the condition holds, and the test's own time limit stays above it.
inline constexpr int kWindowWaitMs = 120'000;
