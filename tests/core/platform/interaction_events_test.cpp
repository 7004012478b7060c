#include <gtest/gtest.h>

#include "platform/InteractionMetrics.h"

namespace tarnell {
namespace {

TEST(InteractionEvents, KeepTheNewest128InOrder) {
  InteractionMetrics metrics;
  for (int i = 0; i < 130; ++i) metrics.recordEvent("scroll", {{"dy", static_cast<double>(i)}});
  const std::vector<InteractionMetrics::Event> events = metrics.events();
  ASSERT_EQ(events.size(), InteractionMetrics::kEventLimit);
  EXPECT_EQ(events.front().fields.at("dy"), 2);
  EXPECT_EQ(events.back().fields.at("dy"), 129);
  EXPECT_EQ(events.back().name, "scroll");
  metrics.clear();
  EXPECT_TRUE(metrics.events().empty());
}

}  // namespace
}  // namespace tarnell
