// Refresh from File from the document's side, with a scripted window that answers the question
// and the destination sheet as a person would, and notes what the window was told.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "document/DirectOpen.h"
#include "document/ExampleWorkbook.h"
#include "document/RefreshView.h"
#include "document/TarnellDocument.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"
#include "platform/TemporaryFolder.h"
#include "hang_wait.h"

namespace tarnell {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Holds the answers given to the document and separate logs of what it showed. The window keeps a
// reference to it, so a document has to be closed before a script declared in an inner scope ends.
struct RefreshScript {
  std::optional<RefreshChoice> choice;  // none: the window cannot ask
  std::optional<fs::path> destination;  // none: the sheet is cancelled
  std::function<void()> whileCopying;   // runs when the destination is chosen
  std::vector<std::string> questions;
  std::vector<std::string> failures;
  std::vector<std::string> sheets;
  int captured = 0;
  int restored = 0;
};

class RefreshScriptedWindow final : public DocumentWindow {
 public:
  explicit RefreshScriptedWindow(RefreshScript& script) : script_(script) {}
  void showWindow() override {}
  void refreshWindowChrome() override {}
  void refreshContent() override {}
  void closeWindow() override {}
  void presentDestinationSheet(const std::string& title, const std::string&, const std::optional<std::string>& name,
                               DestinationCompletion completion) override {
    script_.sheets.push_back(title + ": " + name.value_or(""));
    // The hook runs before the completion that starts the copy. Work it posts to the main thread
    // waits in the loop and so lands once the copy is under way.
    if (script_.whileCopying) script_.whileCopying();
    completion(script_.destination);
  }
  bool presentRefreshQuestion(const std::string& informative, std::function<void(RefreshChoice)> answer) override {
    // False means that no question was shown, and answer is then never called.
    if (!script_.choice) return false;
    script_.questions.push_back(informative);
    answer(*script_.choice);
    return true;
  }
  void showRefreshFailure(const std::string& message) override { script_.failures.push_back(message); }
  // Captures and restores are only counted, so a test can check that each happened exactly once.
  void captureViewForRefresh() override { ++script_.captured; }
  void restoreViewAfterRefresh() override { ++script_.restored; }

 private:
  RefreshScript& script_;
};

// The text in A1 tells which version a document shows: "On disk" is what it was opened with,
// "Changed elsewhere" is a later write to the file, and "Mine" is an unsaved edit.
class DocumentRefresh : public ::testing::Test {
 public:
  void SetUp() override {
    loop_ = std::make_shared<MainThreadLoop>();
    setMainThreadPoster(loop_);
    auto made = TemporaryFolder::create("document-refresh-");
    ASSERT_TRUE(made);
    folder_.emplace(std::move(*made));
    file_ = folder_->path() / "Budget.xlsx";
  }
  void TearDown() override {
    for (const auto& document : std::vector(TarnellDocumentController::shared().documents())) document->close();
    loop_->runUntil([] { return TarnellDocumentController::shared().runningSaves() == 0; }, kHangWait);
    setMainThreadPoster(nullptr);
  }
  static Workbook bookWithA1(const std::string& text) {
    Workbook book = makeExampleWorkbook();
    book.sheets[0].cellAt(0, 0);
    Cell cell;
    cell.input = text;
    book.sheets[0].setCell(0, 0, cell);
    return book;
  }
  // Writes the file anew before opening it, so a test may open several times even after the file
  // was deleted or spoiled. Null comes back only when opening fails.
  std::shared_ptr<TarnellDocument> open(RefreshScript& script) {
    EXPECT_TRUE(saveWorkbook(bookWithA1("On disk"), file_));
    Outcome<std::shared_ptr<TarnellDocument>> opened = openWorkbookFileDirectly(file_);
    EXPECT_TRUE(opened);
    if (!opened) return nullptr;
    (*opened)->addWindowController(std::make_unique<RefreshScriptedWindow>(script));
    // The document owns the window; this plain pointer is good only while the document keeps it,
    // and each open replaces it.
    window_ = (*opened)->windowControllers().front();
    return *opened;
  }
  // Makes the document edited, with one undoable change. A failed ASSERT leaves only this helper
  // and not the test that called it.
  static void type(TarnellDocument& document, const std::string& text) {
    Cell cell = document.book().sheets[0].cellAt(0, 0);
    cell.retype(text);
    ASSERT_TRUE(document.applyCellChanges(document.book().sheets[0].id, {{Address{0, 0}, cell}}, "Edit Cell"));
  }
  static std::string a1(const TarnellDocument& document) { return document.book().sheets[0].cellAt(0, 0).input; }
  // Turns the loop until the refresh has ended, in whatever way. Idle does not mean success, so
  // callers check A1 and the failures as well.
  bool settle(TarnellDocument& document) {
    return loop_->runUntil([&] { return document.refreshState == WorkbookRefreshState::idle; }, kHangWait);
  }

  std::shared_ptr<MainThreadLoop> loop_;
  std::optional<TemporaryFolder> folder_;
  fs::path file_;
  DocumentWindow* window_ = nullptr;
};

TEST_F(DocumentRefresh, AnUneditedWorkbookReloadsWithoutAskingAndKeepsTheViews) {
  RefreshScript script;
  // Cancel is a trap: if the question were asked after all, the refresh would stop and A1 would
  // still read "On disk".
  script.choice = RefreshChoice::cancel;
  auto document = open(script);
  ASSERT_TRUE(saveWorkbook(bookWithA1("Changed elsewhere"), file_));
  document->refreshFromFile(window_);
  // The call returns while the file is still being read; the new content arrives only when the
  // loop turns.
  EXPECT_EQ(document->refreshState, WorkbookRefreshState::loading);
  ASSERT_TRUE(settle(*document));
  EXPECT_TRUE(script.questions.empty());
  EXPECT_TRUE(script.failures.empty());
  EXPECT_EQ(a1(*document), "Changed elsewhere");
  EXPECT_FALSE(document->isEdited());
  // A reload leaves no undo step that would lead back to the replaced content.
  EXPECT_FALSE(document->undoManager().canUndo());
  EXPECT_TRUE(document->lastRefreshDate);
  EXPECT_EQ(script.captured, 1);
  EXPECT_EQ(script.restored, 1);
}

TEST_F(DocumentRefresh, TheQuestionsAnswersKeepOrDiscardTheEdits) {
  {
    RefreshScript script;
    script.choice = RefreshChoice::cancel;
    auto document = open(script);
    type(*document, "Mine");
    document->refreshFromFile(window_);
    // There is no wait here: the scripted answer comes inside refreshFromFile, and Cancel ends the
    // refresh before any load begins.
    EXPECT_EQ(document->refreshState, WorkbookRefreshState::idle);
    ASSERT_EQ(script.questions.size(), 1u);
    EXPECT_NE(script.questions[0].find("latest version of Budget.xlsx."), std::string::npos);
    EXPECT_EQ(a1(*document), "Mine");
    // The kept edits are still unsaved, so autosave has to be armed again after the refresh was
    // called off.
    EXPECT_TRUE(document->hasScheduledAutosave());
    // Closed inside the block because the window refers to this block's script.
    document->close();
  }
  {
    RefreshScript script;
    script.choice = RefreshChoice::discard;
    auto document = open(script);
    type(*document, "Mine");
    document->refreshFromFile(window_);
    ASSERT_TRUE(settle(*document));
    // The file has not changed since it was opened, so "On disk" can only come from dropping
    // "Mine", and undo cannot bring that back.
    EXPECT_EQ(a1(*document), "On disk");
    EXPECT_FALSE(document->undoManager().canUndo());
    document->close();
  }
}

TEST_F(DocumentRefresh, SaveACopyKeepsTheEditsBesideTheFileThenReloads) {
  RefreshScript script;
  script.choice = RefreshChoice::saveCopy;
  script.destination = folder_->path() / "Budget - my edits.xlsx";
  auto document = open(script);
  type(*document, "Mine");
  // The file now differs from both the opened content and the edit, so the checks can tell the
  // reloaded version from the copy.
  ASSERT_TRUE(saveWorkbook(bookWithA1("Changed elsewhere"), file_));
  document->refreshFromFile(window_);
  ASSERT_TRUE(settle(*document));
  ASSERT_EQ(script.sheets.size(), 1u);
  // The second half is the name the document proposes, built from Budget.xlsx; the script's own
  // destination is not what is logged.
  EXPECT_EQ(script.sheets[0], "Save My Edits As: Budget - my edits.xlsx");
  // The message after << is evaluated only when the expectation fails, so front() is not called on
  // an empty list.
  EXPECT_TRUE(script.failures.empty()) << script.failures.front();
  EXPECT_EQ(a1(*document), "Changed elsewhere");
  auto copy = importExcelWorkbook(script.destination->string());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->sheets[0].cellAt(0, 0).input, "Mine");
  EXPECT_FALSE(document->protectedRefreshSourceURL);
}

TEST_F(DocumentRefresh, EveryWayThatDoesNotFinishKeepsTheWorkbookAndSaysWhy) {
  // One refresh that must not replace the workbook. arrange runs on the opened document just
  // before refreshFromFile; failure and a1 are what the window was told and what the cell holds at
  // the end.
  struct Case {
    const char* name;
    std::function<void(DocumentRefresh&, RefreshScript&, TarnellDocument&)> arrange;
    std::string failure;  // empty: ends without a word
    std::string a1;
  };
  const Case cases[] = {
      {"the copy's destination is the refreshed file",
       [](DocumentRefresh& test, RefreshScript& script, TarnellDocument& document) {
         script.choice = RefreshChoice::saveCopy;
         // Writing the copy here would overwrite the very version that the refresh is meant to
         // load.
         script.destination = test.file_;
         type(document, "Mine");
       },
       "Choose a different file for your copy. Refresh must keep the version on disk intact.", "Mine"},
      {"the destination sheet is cancelled",
       [](DocumentRefresh&, RefreshScript& script, TarnellDocument& document) {
         script.choice = RefreshChoice::saveCopy;
         type(document, "Mine");
       },
       "", "Mine"},
      {"an edit while the copy is written",
       [](DocumentRefresh& test, RefreshScript& script, TarnellDocument& document) {
         // The copy takes "Mine", then "Later" is typed. Going on to reload would lose "Later",
         // which is in neither file, so the refresh stops after the copy.
         script.choice = RefreshChoice::saveCopy;
         script.destination = test.folder_->path() / "copy.xlsx";
         type(document, "Mine");
         // After the copy has begun: the edit lands while it is written.
         script.whileCopying = [&document] { mainThreadPoster()->post([&document] { type(document, "Later"); }); };
       },
       "The copy was saved, but you made more edits while it was saving. Those edits have been kept here. Use "
       "Refresh again when you are ready.",
       "Later"},
      {"an edit while the file loads",
       [](DocumentRefresh&, RefreshScript& script, TarnellDocument& document) {
         // Discard was the answer for "Mine" only. The text typed after that answer was never
         // offered up, so it stops the reload.
         script.choice = RefreshChoice::discard;
         type(document, "Mine");
         // The read runs on another thread; the edit lands before its result is handled.
         mainThreadPoster()->post([&document] { type(document, "Typed while loading"); });
       },
       "You made changes while Refresh was loading. Your edits have been kept. Use Refresh again when you are ready.",
       "Typed while loading"},
      {"the file is gone",
       [](DocumentRefresh& test, RefreshScript& script, TarnellDocument&) {
         // The document is unedited, so no question is due. If one were asked, Cancel would end
         // the refresh without the expected message and the case would fail.
         script.choice = RefreshChoice::cancel;
         fs::remove(test.file_);
       },
       "The workbook is missing or unavailable. Your current workbook and edits have been kept.", "On disk"},
      {"the file is no package",
       [](DocumentRefresh& test, RefreshScript& script, TarnellDocument&) {
         script.choice = RefreshChoice::cancel;
         // The temporary stream is closed at the end of this statement, so the bytes are in the
         // file before the refresh reads it.
         std::ofstream(test.file_, std::ios::binary | std::ios::trunc) << "not a zip";
       },
       "The file is not a valid XLSX workbook. Your current workbook has been kept.", "On disk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RefreshScript script;
    auto document = open(script);
    c.arrange(*this, script, *document);
    document->refreshFromFile(window_);
    ASSERT_TRUE(settle(*document));
    // The refresh state does not cover saves, which the controller counts, so they are waited for
    // separately before the checks.
    loop_->runUntil([] { return TarnellDocumentController::shared().runningSaves() == 0; }, kHangWait);
    if (c.failure.empty()) {
      EXPECT_TRUE(script.failures.empty());
    } else {
      // Exactly one message is expected, so reporting the same failure twice fails too.
      ASSERT_EQ(script.failures.size(), 1u);
      EXPECT_EQ(script.failures[0], c.failure);
    }
    EXPECT_EQ(a1(*document), c.a1);
    EXPECT_FALSE(document->protectedRefreshSourceURL);
    document->close();
  }
}

// Checks the two helpers that carry a view over to a reloaded workbook. They are plain functions
// of their arguments and need neither a document nor the loop.
TEST(RefreshView, TheSameSheetIsFoundAndPositionsAreClamped) {
  Workbook book;
  for (const char* name : {"Intro", "Data", "Hidden"}) {
    Sheet sheet = defaultSheet();
    sheet.id = std::string("id-") + name;
    sheet.name = name;
    sheet.hidden = std::string(name) == "Hidden";
    book.sheets.push_back(sheet);
  }
  RefreshedViewState state;
  state.name = "Data";
  // A visible sheet with the remembered name is taken without the index being set.
  EXPECT_EQ(refreshedSheetID(book, state), "id-Data");
  state.name = "Hidden";
  state.index = 2;
  EXPECT_EQ(refreshedSheetID(book, state), "id-Hidden");  // by position: the name is hidden
  state.name = "Renamed";
  // No sheet is called "Renamed", so the position decides: 9 is beyond the three sheets and
  // becomes 2, even though that sheet is hidden.
  state.index = 9;
  EXPECT_EQ(refreshedSheetID(book, state), "id-Hidden");  // past the end: the last sheet
  // A workbook without sheets gives an empty id instead of an index into nothing.
  EXPECT_EQ(refreshedSheetID(Workbook{}, state), "");

  Sheet small = defaultSheet();
  small.rowCount = 10;
  small.columnCount = 5;
  RefreshedViewState extent;
  // Positions count from zero, so a sheet of 10 rows and 5 columns ends at {9, 4}. The untouched
  // extent does not widen it.
  EXPECT_EQ(clampToSheetExtent(50, 50, small, extent), (std::pair<std::int64_t, std::int64_t>{9, 4}));
  EXPECT_EQ(clampToSheetExtent(-3, -1, small, extent), (std::pair<std::int64_t, std::int64_t>{0, 0}));
  // The extent lets positions go past the sheet's own 10 by 5, but only up to fixed bounds. Row
  // 400,000 lies within the extent of 500,000 and still becomes 99,999; column 18,000 lies within
  // 20,000 and becomes 16,383.
  extent.extentRows = 500'000;
  extent.extentCols = 20'000;
  EXPECT_EQ(clampToSheetExtent(400'000, 18'000, small, extent), (std::pair<std::int64_t, std::int64_t>{99'999, 16'383}));
}

}  // namespace
}  // namespace tarnell
