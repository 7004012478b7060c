#pragma once
// What the tests of the commit's incremental paths share: a command run as the window runs it,
// and the check that the document's calculated values are those of a full calculation.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "calculation/EngineCalls.h"
#include "commands/CommandRegistry.h"
#include "document/CommandCommit.h"
#include "document/TarnellDocument.h"
#include "platform/Alerts.h"

namespace tarnell::testcalc {

// Runs a command on the document's first sheet with `selection` and commits it as the window
// does: the context holds the document's calculated values, and with `keptModel` also the
// engine's kept model of them, as the window's context does.
inline CommandCommitResult runOnFirstSheet(TarnellDocument& document, const char* id, const Selection& selection,
                                           const nlohmann::json& args, bool keptModel = false) {
  CommandContext context;
  context.book = std::make_shared<const Workbook>(document.book());
  context.sheetID = document.book().sheets[0].id;
  context.selection = selection;
  context.areas = {selection};
  context.args = args;
  context.snapshot = document.engine().prepared() ? &*document.engine().prepared() : nullptr;
  if (keptModel) context.keptModel = document.engine().keptModelInUse();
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

// Runs the command on the document (opened on `book`) as the window does and checks that it
// changed the workbook, recalculated it in the kept model when `kept` (else not), and that the
// values after it, after its undo and after its redo are a full calculation's. `keptSteps`: how
// many of the three steps the kept model recalculated. `keptContext`: the command's context
// names the kept model, as the window's does.
inline void expectCommandLikeFullCalculation(TarnellDocument& document, const Workbook& book, const char* id,
                                             const Selection& selection, const nlohmann::json& args, bool kept,
                                             const std::string& what, std::uint64_t& keptSteps,
                                             bool keptContext = false) {
  const std::uint64_t keptBefore = document.calculationsInKeptModel;
  const std::uint64_t whole = document.calculationsScheduled;
  const CommandCommitResult result = runOnFirstSheet(document, id, selection, args, keptContext);
  ASSERT_TRUE(result.ok) << what << ": " << result.message;
  ASSERT_TRUE(result.changed) << what;
  ASSERT_FALSE(document.book() == book) << what;
  EXPECT_EQ(document.calculationsInKeptModel - keptBefore, kept ? 1u : 0u) << what;
  if (kept) {
    EXPECT_EQ(document.calculationsScheduled, whole) << what;
  }
  expectLikeFullCalculation(document, what);
  // Undo and redo go the same way back and forth.
  ASSERT_TRUE(document.undo()) << what;
  EXPECT_EQ(document.book(), book) << what;
  expectLikeFullCalculation(document, what + ", undone");
  ASSERT_TRUE(document.redo()) << what;
  expectLikeFullCalculation(document, what + ", redone");
  keptSteps = document.calculationsInKeptModel - keptBefore;
}

// A test of documents calculated as on open, whose alerts are heard instead of shown.
class CalculatedDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = setAlertPresenter([this](const std::string& message) { alerts.push_back(message); });
  }
  void TearDown() override { setAlertPresenter(previous_); }

  static std::shared_ptr<TarnellDocument> documentOf(const Workbook& book) {
    auto document = std::make_shared<TarnellDocument>();
    document->replaceBook(book);
    document->setSavedSnapshot(book);
    document->createWindowController();  // no window here: the first calculation, as on open
    return document;
  }

  std::vector<std::string> alerts;

 private:
  AlertPresenter previous_;
};

}  // namespace tarnell::testcalc
