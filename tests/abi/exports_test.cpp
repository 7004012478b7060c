// The engine's C interface as the application sees it: argument checks and result texts.
#include "tarnell_engine.h"

#include "abi_calls.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using abi_test::take;
using abi_test::calc;
using abi_test::error;

TEST(EngineExports, FreeAcceptsNull) { tarnell_calc_free(nullptr); }

TEST(EngineExports, CatalogReturnsAJsonTextThatFreeReleases) {
  const std::string text = take(tarnell_calc_catalog());
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.front(), '{');
  EXPECT_EQ(text.back(), '}');
}

// Each export answers a bad pointer or length with its own error text instead of crashing. Only
// one real byte backs the oversized length, so the length has to be refused before the buffer is
// read.
TEST(EngineExports, RequestPointerAndLengthAreChecked) {
  const std::uint8_t byte = 0;
  EXPECT_EQ(take(tarnell_calc_bytes(nullptr, 0)), R"({"error":"Invalid calculation buffer"})");
  EXPECT_EQ(take(tarnell_calc_bytes(&byte, 100'000'001)), R"({"error":"Invalid calculation buffer"})");
  // The length is a plausible 1 here, so the null pointer alone must cause the refusal.
  EXPECT_EQ(take(tarnell_audit_bytes(nullptr, 1, "{}")), R"({"error":"Invalid audit request"})");
  EXPECT_EQ(take(tarnell_audit_bytes(&byte, 1, nullptr)), R"({"error":"Invalid audit request"})");
  EXPECT_EQ(take(tarnell_cell_transform_bytes(&byte, 100'000'001, "{}")), R"({"error":"Invalid cell operation"})");
  EXPECT_EQ(take(tarnell_transform_bytes(nullptr, 1, "{}")), R"({"error":"Invalid structure request"})");
  EXPECT_EQ(take(tarnell_conditional_bytes(nullptr, 1, "[]")), R"({"error":"Invalid conditional request"})");
  EXPECT_EQ(take(tarnell_what_if_bytes(&byte, 1, nullptr, nullptr, nullptr)), R"({"error":"Invalid what-if request"})");
}

TEST(EngineExports, CommandsAreCheckedForUtf8AndLength) {
  const std::uint8_t byte = 0;
  // 0xC3 opens a two-byte UTF-8 sequence, but the quote after it is no continuation byte, so the
  // text is malformed. The cast is needed because 0xC3 does not fit a signed char in a braced
  // initializer, and the final 0 ends the C string.
  const char bad_utf8[] = {'"', static_cast<char>(0xC3), '"', 0};
  // The command checks for these exports follow the request decoding, which the request of one
  // zero byte does not pass; what-if checks its command first.
  const std::string long_what_if(256'001, ' ');
  // Blanks alone are no valid command either, so this error text shows that the size is checked
  // before the content.
  EXPECT_EQ(take(tarnell_what_if_bytes(&byte, 1, long_what_if.c_str(), nullptr, nullptr)),
            R"({"error":"What-if command too large"})");
  EXPECT_EQ(take(tarnell_what_if_bytes(&byte, 1, bad_utf8, nullptr, nullptr)), R"({"error":"Invalid what-if command"})");
}

TEST(EngineExports, ChartFitRejectsInvalidInput) {
  std::vector<double> x{-1, 0, 1}, y{1, 0, 1};
  double out[7] = {};
  // Degrees 0 and 7 lie just outside the accepted range of 1 to 6.
  EXPECT_EQ(tarnell_chart_fit(x.data(), y.data(), 3, 0, out), 1);
  EXPECT_EQ(tarnell_chart_fit(x.data(), y.data(), 3, 7, out), 1);
  EXPECT_EQ(tarnell_chart_fit(x.data(), y.data(), 2, 2, out), 1);
  EXPECT_EQ(tarnell_chart_fit(nullptr, y.data(), 3, 2, out), 1);
  // Overshoots the upper limit of 1 by 2e-7, more than the rounding allowance for x. This goes
  // last because it alters x for any call after it.
  x[2] = 1.0000002;
  EXPECT_EQ(tarnell_chart_fit(x.data(), y.data(), 3, 2, out), 1);
}

}  // namespace
