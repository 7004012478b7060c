// The guard shared by every export: any abort inside the work becomes the "stopped" result,
// and the next call works normally.
#include "frame.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <vector>

#include "result/calc_result.h"

namespace tarnell::service {
namespace {

TEST(ExportGuard, EveryAbortBecomesTheStoppedResult) {
  const std::vector<std::function<void()>> aborts = {
      [] { throw std::bad_alloc(); },
      [] { vantrel::engine_stop("index out of range"); },
      [] { (void)std::vector<int>().at(3); },
      [] { throw 42; },
  };
  for (const auto& abort : aborts) {
    const CalcOutcome stopped = guarded([&]() -> CalcOutcome {
      CalcOutput partial;
      partial.cells.resize(3);  // discarded with the abort
      abort();
      return CalcOutcome::of(partial);
    });
    EXPECT_EQ(bridge::write_calc_result(stopped),
              R"({"error":"Calculation engine stopped unexpectedly; workbook contents are intact."})");
    const Outcome next = guarded([] { return Outcome::of(nlohmann::json::array()); });
    EXPECT_EQ(outcome_text(next), "[]");
  }
}

TEST(ExportGuard, ErrorsPassThroughAsTheirText) {
  const Outcome failed = guarded([] { return Outcome::failure("Invalid audit cell"); });
  EXPECT_EQ(outcome_text(failed), R"({"error":"Invalid audit cell"})");
}

}  // namespace
}  // namespace tarnell::service
