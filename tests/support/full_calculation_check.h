#pragma once
// What the tests of the commit's incremental paths share: a command run as the window runs it,
// and the check that the document's calculated values are those of a full calculation.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "calculation/EngineCalls.h"
#include "commands/CommandRegistry.h"
#include "document/CommandCommit.h"
#include "document/TarnellDocument.h"

namespace tarnell::testcalc {

// Runs a command on the document's first sheet with `selection` and commits it as the window
// does: the context holds the document's calculated values.
inline CommandCommitResult runOnFirstSheet(TarnellDocument& document, const char* id, const Selection& selection,
                                           const nlohmann::json& args) {
  CommandContext context;
  context.book = std::make_shared<const Workbook>(document.book());
  context.sheetID = document.book().sheets[0].id;
  context.selection = selection;
  context.areas = {selection};
  context.args = args;
  context.snapshot = document.engine().prepared() ? &*document.engine().prepared() : nullptr;
  return commitCommandEffect(document, context.sheetID, CommandRegistry::shared().run(id, context));
}

// The document's calculated values equal a full calculation of its workbook (values, errors,
// messages, arrays, bounds and warnings; the first five cells that differ are named).
inline void expectLikeFullCalculation(TarnellDocument& document, const std::string& context) {
  const Outcome<CalculationSnapshot> full = runCalculationEngine(document.book());
  const std::optional<CalculationSnapshot>& held = document.engine().prepared();
  if (!full) {
    EXPECT_FALSE(held.has_value()) << context;
    return;
  }
  ASSERT_TRUE(held.has_value()) << context;
  EXPECT_EQ(held->warnings, full->warnings) << context;
  EXPECT_EQ(held->bounds, full->bounds) << context;
  EXPECT_EQ(held->cells.size(), full->cells.size()) << context;
  int reported = 0;
  for (const auto& [key, cell] : full->cells) {
    const CalculatedCell* mine = held->find(key);
    if (mine == nullptr || !(*mine == cell)) {
      ADD_FAILURE() << context << ": " << key.sheet << " " << cellKey(key.address) << " differs";
      if (++reported == 5) return;
    }
  }
}

}  // namespace tarnell::testcalc
