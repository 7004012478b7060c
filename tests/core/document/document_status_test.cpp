/*
 * Checks the text of the document status line and the list of recently used workbooks. The first
 * test feeds hand-built inputs to documentStatusLine, most of them altered copies of one another,
 * and compares the whole result with a table. The second drives the shared controller over a
 * defaults store held in memory; each step works on the list the earlier ones left there, so their
 * order matters.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "document/DocumentStatus.h"
#include "platform/UserDefaults.h"

namespace tarnell {
namespace {

// Stands in for the real time format so the expected lines depend on no time zone or locale: 60
// becomes "T60".
std::string clockTime(std::int64_t seconds) { return "T" + std::to_string(seconds); }

TEST(DocumentStatusLine, TheFirstCaseThatAppliesDecidesLineAndTip) {
  const std::string refreshTip = "Local edits are kept until the latest file has loaded successfully.";
  struct Case {
    const char* name;
    DocumentStatusInput input;
    std::string line;
    std::optional<std::string> tip;
    bool refreshEnabled;
    bool closeEnabled;
  };
  DocumentStatusInput saved;
  saved.hasFile = true;
  DocumentStatusInput failed = saved;
  failed.lastSaveError = "The disk is full.";
  failed.savingCount = 1;  // a failure shows even while another save runs
  DocumentStatusInput saving = saved;
  saving.savingCount = 2;
  // The edit hides the refresh time: this input and `refreshed` both carry date 60, but only the
  // unedited one shows "Refreshed T60".
  DocumentStatusInput pending = saved;
  pending.edited = true;
  pending.lastRefreshDate = 60;
  pending.missingFonts = {"Aptos", "Calibri"};
  DocumentStatusInput refreshed = saved;
  refreshed.lastRefreshDate = 60;
  refreshed.missingFonts = {"Aptos"};
  // Without a file there is nothing to refresh from, so the line asks for a Save As and refreshing
  // is off.
  DocumentStatusInput untitled;
  untitled.lastRecoveryDate = 120;
  // A warning is added to the end of the usual line and leaves refreshing on, while a save error
  // replaces the line.
  DocumentStatusInput warned = saved;
  warned.recoveryWarning = "Version history: The store is full.";
  DocumentStatusInput choosing = saved;
  choosing.refreshState = WorkbookRefreshState::choosing;
  // Copied from `failed`, so an error and a running save are both set as well; the refresh state
  // still wins over them.
  DocumentStatusInput loading = failed;
  loading.refreshState = WorkbookRefreshState::loading;

  // Closing is off only in the two refresh states. Refreshing is off there too, and also for the
  // failed, saving and untitled inputs.
  const std::vector<Case> cases = {
      {"saved", saved, "Saved \u00B7 Autosave on", std::nullopt, true, true},
      {"failed", failed, "Save failed \u00B7 Retry with Ctrl+S", "The disk is full.", false, true},
      {"saving", saving, "Saving\u2026", "You can keep editing while this workbook saves.", false, true},
      {"pending", pending, "Changes pending \u00B7 Autosave on \u2022 Font substitution \u24D8",
       "Font substitution: Aptos, Calibri", true, true},
      {"refreshed", refreshed, "Saved \u00B7 Autosave on \u2022 Refreshed T60 \u2022 Font substitution \u24D8",
       "Font substitution: Aptos", true, true},
      {"untitled", untitled, "Save as .xlsx \u00B7 Ctrl+S \u00B7 Recovery copy T120", std::nullopt, false, true},
      {"warned", warned, "Saved \u00B7 Autosave on \u00B7 Recovery warning", "Version history: The store is full.", true,
       true},
      {"choosing", choosing, "Refresh \u00B7 Waiting for your choice", refreshTip, false, false},
      {"loading", loading, "Refreshing from file\u2026", refreshTip, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DocumentStatusLine status = documentStatusLine(c.input, clockTime);
    EXPECT_EQ(status.line, c.line);
    EXPECT_EQ(status.toolTip, c.tip);
    EXPECT_EQ(status.refreshEnabled, c.refreshEnabled);
    EXPECT_EQ(status.closeEnabled, c.closeEnabled);
  }
}

TEST(RecentWorkbooks, StandardizedPathsMostRecentFirstAtMostTwelve) {
  auto defaults = std::make_shared<MemoryUserDefaults>();
  // Must come before the first note, since the controller keeps its list in the standard defaults.
  setStandardUserDefaults(defaults);
  TarnellDocumentController& controller = TarnellDocumentController::shared();
  // Thirteen notes against a limit of twelve: book1 falls off the end, leaving book13 down to
  // book2.
  for (int i = 1; i <= 13; ++i) controller.noteRecentDocument("/work/books/book" + std::to_string(i) + ".xlsx");
  std::vector<std::string> paths = controller.recentDocumentPaths();
  ASSERT_EQ(paths.size(), 12u);
  EXPECT_EQ(paths.front(), "/work/books/book13.xlsx");
  EXPECT_EQ(paths.back(), "/work/books/book2.xlsx");

  // The same file noted again through "." and ".." moves to the front; nothing is doubled.
  controller.noteRecentDocument("/work/books/../books/./book5.xlsx");
  paths = controller.recentDocumentPaths();
  ASSERT_EQ(paths.size(), 12u);
  EXPECT_EQ(paths.front(), "/work/books/book5.xlsx");
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/work/books/book5.xlsx"), 1);
  EXPECT_EQ(defaults->stringArray(kRecentWorkbookPathsKey), paths);

  // A longer list written by other means shows its first twelve; the next note trims it.
  std::vector<std::string> long_list;
  for (int i = 0; i < 20; ++i) long_list.push_back("/x/" + std::to_string(i) + ".xlsx");
  defaults->setStringArray(kRecentWorkbookPathsKey, long_list);
  EXPECT_EQ(controller.recentDocumentPaths().size(), 12u);
  controller.noteRecentDocument("/x/new.xlsx");
  EXPECT_EQ(defaults->stringArray(kRecentWorkbookPathsKey)->size(), 12u);

  // A value of the wrong type reads as an empty list; Clear Menu removes the key.
  defaults->setString(kRecentWorkbookPathsKey, "not a list");
  EXPECT_FALSE(controller.hasRecentDocuments());
  controller.noteRecentDocument("/x/one.xlsx");
  controller.clearRecentDocuments();
  EXPECT_FALSE(defaults->stringArray(kRecentWorkbookPathsKey));
  // The defaults are shared by the whole process, so the store is taken out again for later tests.
  setStandardUserDefaults(nullptr);
}

}  // namespace
}  // namespace tarnell
