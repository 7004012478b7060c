#pragma once
// Counts one level of recursion for as long as it lives, so every return path gives the level back.
#include <cstdint>

namespace vantrel {

struct DepthGuard {
  std::uint64_t& depth;
  explicit DepthGuard(std::uint64_t& d) : depth(d) { ++depth; }
  ~DepthGuard() { --depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};

}  // namespace vantrel
