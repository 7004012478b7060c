/*
 * Feeds timings and named events into a fresh InteractionMetrics, then reads them back directly or
 * through the JSON summary. Both stores are bounded and drop their oldest entries first. The
 * expected values are worked out by hand from the numbers recorded, so changing a limit or the
 * percentile rule changes them.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/InteractionMetrics.h"

namespace tarnell {
namespace {

TEST(InteractionEvents, KeepTheNewest128InOrder) {
  InteractionMetrics metrics;
  for (int i = 0; i < 130; ++i) metrics.recordEvent("scroll", {{"dy", static_cast<double>(i)}});
  const std::vector<InteractionMetrics::Event> events = metrics.events();
  ASSERT_EQ(events.size(), InteractionMetrics::kEventLimit);
  // 130 events less the limit of 128 drops dy 0 and 1, so 2 is the oldest left.
  EXPECT_EQ(events.front().fields.at("dy"), 2);
  EXPECT_EQ(events.back().fields.at("dy"), 129);
  EXPECT_EQ(events.back().name, "scroll");
  metrics.clear();
  EXPECT_TRUE(metrics.events().empty());
}

}  // namespace
}  // namespace tarnell

namespace tarnell {
namespace {

TEST(InteractionDiagnostics, SummarisesEachMetricAndKeepsOnlyNumbers) {
  InteractionMetrics metrics;
  // Recorded out of order, so that the newest sample, 2, differs from both extremes. Sorted, the
  // median is (2 + 3) / 2 = 2.5, and 4 x 0.95 = 3.8 cuts to index 3, the value 4.
  for (const double ms : {4.0, 1.0, 3.0, 2.0}) metrics.record("grid.draw", ms);
  for (int i = 1; i <= 20; ++i) metrics.record("scroll.handler", static_cast<double>(i));
  metrics.recordEvent("scroll", {{"dx", 1.5}, {"precise", 1}, {"phase", 2}});
  const nlohmann::json summary = nlohmann::json::parse(metrics.diagnosticsJSON());
  const nlohmann::json& draw = summary["timing"]["grid.draw"];
  EXPECT_EQ(draw["samples"], 4);
  EXPECT_EQ(draw["last_ms"], 2.0);  // the newest sample, not the largest
  EXPECT_EQ(draw["min_ms"], 1.0);
  EXPECT_EQ(draw["max_ms"], 4.0);
  EXPECT_EQ(draw["median_ms"], 2.5);
  EXPECT_EQ(draw["p95_ms"], 4.0);
  EXPECT_EQ(summary["timing"]["scroll.handler"]["p95_ms"], 20.0);  // 20 x 0.95 = 19: the 20th
  EXPECT_EQ(summary["timing"]["scroll.handler"]["median_ms"], 10.5);
  const nlohmann::json& event = summary["events"][0];
  EXPECT_EQ(event["event"], "scroll");
  // Recorded as the number 1 but reported as a truth value, while phase stays a number.
  EXPECT_EQ(event["fields"]["precise"], true);
  EXPECT_EQ(event["fields"]["phase"], 2);
  EXPECT_EQ(event["fields"]["dx"], 1.5);
  EXPECT_EQ(summary.size(), 2u);
}

TEST(InteractionDiagnostics, KeepsFiveHundredTwelveSamples) {
  InteractionMetrics metrics;
  for (int i = 0; i < 600; ++i) metrics.record("grid.draw", static_cast<double>(i));
  EXPECT_EQ(metrics.samples("grid.draw").size(), 512u);
  // 600 - 512 = 88 samples are dropped, numbers 0 to 87.
  EXPECT_EQ(metrics.samples("grid.draw").front(), 88.0);
}

}  // namespace
}  // namespace tarnell
