#pragma once
// How long a window test waits for what it needs (a dialog shown, a background job ended, a
// calculation painted), in Qt Test's milliseconds: the wait of every test (hang_wait.h).
#include "../support/hang_wait.h"

inline constexpr int kWindowWaitMs = static_cast<int>(kHangWait.count());
