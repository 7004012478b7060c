#pragma once
// Calls of the engine's C interface as a test makes them: answers are copied and freed.
#include "tarnell_engine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace abi_test {

// Copies an answer and frees it as the application must; a null answer fails the test.
inline std::string take(char* text) {
  EXPECT_NE(text, nullptr);
  std::string copy = text ? text : "";
  tarnell_calc_free(text);
  return copy;
}

inline std::string calc(const std::vector<std::uint8_t>& bytes) {
  return take(tarnell_calc_bytes(bytes.data(), bytes.size()));
}

// The answer of a refused call.
inline std::string error(const std::string& message) { return R"({"error":")" + message + "\"}"; }

}  // namespace abi_test
