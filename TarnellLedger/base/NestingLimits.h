#pragma once
// How deep nested JSON may go before a reader refuses it, so that hostile or broken input
// cannot exhaust the stack or memory. Every JSON reader of the application uses this one limit.
#include <cstddef>

namespace tarnell {

inline constexpr std::size_t kMaxJsonNesting = 512;

}  // namespace tarnell
