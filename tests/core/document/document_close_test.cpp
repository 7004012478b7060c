// The close question and Save As from the document's side, with a scripted window that answers
// the question and the destination sheet as a person would.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "document/DirectOpen.h"
#include "document/ExampleWorkbook.h"
#include "document/TarnellDocument.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"
#include "platform/TemporaryFolder.h"
#include "hang_wait.h"

namespace tarnell {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The window keeps a reference to this struct, so a test can change an answer between two calls on
// the same document and read the log afterwards.
struct ScriptedAnswers {
  std::optional<CloseAnswer> closeAnswer;         // none: the window cannot ask
  std::optional<fs::path> destination;            // none: the sheet is cancelled
  bool refusesEntry = false;
  std::vector<std::string> asked;                 // what was shown, in order
};

// Answers every question inside the call that asks it. A flow that only needs answers is therefore
// over when the document's method returns, and only real saves need the loop to turn.
class ScriptedWindow final : public DocumentWindow {
 public:
  explicit ScriptedWindow(ScriptedAnswers& answers) : answers_(answers) {}
  void showWindow() override {}
  void refreshWindowChrome() override {}
  void refreshContent() override {}
  void closeWindow() override {}
  // False stands for an entry still being typed that cannot be committed.
  bool commitUnfinishedEntry() override { return !answers_.refusesEntry; }
  void presentDestinationSheet(const std::string& title, const std::string& extension,
                               const std::optional<std::string>&, DestinationCompletion completion) override {
    answers_.asked.push_back("sheet " + title + " ." + extension);
    // An empty destination is passed on as it is and means the sheet was cancelled. The completion
    // runs before this method returns.
    completion(answers_.destination);
  }
  bool presentCloseQuestion(const std::string& message, const std::string& informative,
                            std::function<void(CloseAnswer)> answer) override {
    // Returning false without calling answer tells the document that no question was shown.
    // Nothing is logged either, so the case of a window that cannot ask expects an empty list.
    if (!answers_.closeAnswer) return false;
    answers_.asked.push_back(message + " " + informative);
    answer(*answers_.closeAnswer);
    return true;
  }

 private:
  ScriptedAnswers& answers_;
};

class DocumentClose : public ::testing::Test {
 public:
  void SetUp() override {
    loop_ = std::make_shared<MainThreadLoop>();
    setMainThreadPoster(loop_);
    auto made = TemporaryFolder::create("document-close-");
    ASSERT_TRUE(made);
    folder_.emplace(std::move(*made));
  }
  void TearDown() override {
    for (const auto& document : std::vector(TarnellDocumentController::shared().documents())) document->close();
    // Closing does not wait for saves, so the loop keeps turning until none is running. This has
    // to come before the poster is removed and before the fixture's folder goes away.
    loop_->runUntil([] { return TarnellDocumentController::shared().runningSaves() == 0; }, kHangWait);
    setMainThreadPoster(nullptr);
  }
  // Gives an edited document with a scripted window. With a file it belongs to that file; without
  // one it is read from source.xlsx and then cut loose, which makes it untitled. Null comes back
  // only when opening fails.
  std::shared_ptr<TarnellDocument> document(ScriptedAnswers& answers, std::optional<fs::path> file = std::nullopt) {
    const fs::path source = file.value_or(folder_->path() / "source.xlsx");
    EXPECT_TRUE(saveWorkbook(makeExampleWorkbook(), source));
    Outcome<std::shared_ptr<TarnellDocument>> opened = openWorkbookFileDirectly(source);
    EXPECT_TRUE(opened);
    if (!opened) return nullptr;
    std::shared_ptr<TarnellDocument> made = *opened;
    // Without a file of its own, Save has to go through the destination sheet instead of saving in
    // place.
    if (!file) made->setFileURL(std::nullopt);
    made->addWindowController(std::make_unique<ScriptedWindow>(answers));
    Cell cell = made->book().sheets[0].cellAt(0, 0);
    cell.retype("Edited");
    // This single change makes the document edited and is one undo step, so one undo brings back
    // the saved state.
    EXPECT_TRUE(made->applyCellChanges(made->book().sheets[0].id, {{Address{0, 0}, cell}}, "Edit Cell"));
    return made;
  }
  // The answer of the close question, once it came (saves are waited for).
  std::optional<bool> confirm(TarnellDocument& target) {
    // Stays empty if no answer comes before the wait runs out. An empty optional equals neither
    // true nor false, so a hang fails the comparison instead of passing as a refusal to close.
    std::optional<bool> answer;
    target.confirmClose([&](bool mayClose) { answer = mayClose; });
    loop_->runUntil([&] { return answer.has_value(); }, kHangWait);
    return answer;
  }

  std::shared_ptr<MainThreadLoop> loop_;
  std::optional<TemporaryFolder> folder_;
};

// One answer and its expected result. chooseFile both sets the destination and says whether the
// file must exist afterwards; asked is the whole log in order, so an extra or missing prompt fails
// the case.
struct CloseCase {
  const char* name;
  std::optional<CloseAnswer> answer;
  bool chooseFile;
  bool mayClose;
  std::vector<std::string> asked;
};

TEST_F(DocumentClose, AnEditedUntitledWorkbookAsksAndFollowsTheAnswer) {
  const std::string question = "Save changes before closing? Your latest edits to this workbook have not been saved.";
  const std::vector<CloseCase> cases = {
      {"Cancel", CloseAnswer::cancel, false, false, {question}},
      {"Don't Save", CloseAnswer::dontSave, false, true, {question}},
      {"Save, sheet cancelled", CloseAnswer::save, false, false, {question, "sheet Save As .xlsx"}},
      {"Save to a file", CloseAnswer::save, true, true, {question, "sheet Save As .xlsx"}},
      {"a window that cannot ask", std::nullopt, false, false, {}},
  };
  int index = 0;
  for (const CloseCase& test : cases) {
    SCOPED_TRACE(test.name);
    ScriptedAnswers answers;
    answers.closeAnswer = test.answer;
    // Each case gets its own name, closed0.xlsx to closed4.xlsx, so a file written by one case
    // cannot satisfy or spoil the existence check of another.
    const fs::path file = folder_->path() / ("closed" + std::to_string(index++) + ".xlsx");
    if (test.chooseFile) answers.destination = file;
    std::shared_ptr<TarnellDocument> target = document(answers);
    ASSERT_TRUE(target->isEdited());
    EXPECT_EQ(confirm(*target), test.mayClose);
    EXPECT_EQ(answers.asked, test.asked);
    EXPECT_EQ(fs::exists(file), test.chooseFile);
    if (test.chooseFile) {
      EXPECT_EQ(target->fileURL(), file);
      EXPECT_EQ(importExcelWorkbook(file.string())->sheets[0].cellAt(0, 0).input, "Edited");
    }
    // The window refers to answers, which ends with this pass of the loop, so the document is
    // closed here and not left to TearDown.
    target->close();
  }
}

TEST_F(DocumentClose, ASavedWorkbookNamesItsFileAndSavesInPlace) {
  ScriptedAnswers answers;
  answers.closeAnswer = CloseAnswer::save;
  const fs::path file = folder_->path() / "Budget.xlsx";
  std::shared_ptr<TarnellDocument> target = document(answers, file);
  EXPECT_EQ(confirm(*target), true);
  // The list holds the question alone: a document with a file saves to it without showing the
  // destination sheet.
  EXPECT_EQ(answers.asked,
            std::vector<std::string>{"Save changes before closing? Your latest edits to Budget.xlsx have not been saved."});
  EXPECT_EQ(importExcelWorkbook(file.string())->sheets[0].cellAt(0, 0).input, "Edited");
}

TEST_F(DocumentClose, NoQuestionWhenNothingIsUnsavedOrTheWorkbookIsBusy) {
  ScriptedAnswers answers;
  // Don't Save would let the document close, so a false result below shows that it was held back
  // before any question was asked.
  answers.closeAnswer = CloseAnswer::dontSave;
  const fs::path file = folder_->path() / "Quiet.xlsx";
  std::shared_ptr<TarnellDocument> target = document(answers, file);
  // A refresh in progress blocks closing by itself. The state is set by hand here, so no load is
  // running that would have to be waited for.
  target->refreshState = WorkbookRefreshState::loading;
  EXPECT_EQ(confirm(*target), false);
  target->refreshState = WorkbookRefreshState::idle;
  answers.refusesEntry = true;
  EXPECT_EQ(confirm(*target), false);
  answers.refusesEntry = false;
  EXPECT_TRUE(answers.asked.empty());
  // Undoing the only edit returns to the saved content, and then the close is allowed without a
  // question.
  ASSERT_TRUE(target->undo());
  ASSERT_FALSE(target->isEdited());
  EXPECT_EQ(confirm(*target), true);
  EXPECT_TRUE(answers.asked.empty());
}

TEST_F(DocumentClose, ExportExcelWritesACopyAndSaveAsMovesTheDocument) {
  ScriptedAnswers answers;
  const fs::path original = folder_->path() / "Original.xlsx";
  std::shared_ptr<TarnellDocument> target = document(answers, original);
  const fs::path copy = folder_->path() / "Copy.xlsx";
  answers.destination = copy;
  std::optional<bool> saved;
  target->chooseDestinationThenSave(SaveOperation::saveTo, [&](bool done) { saved = done; });
  ASSERT_TRUE(loop_->runUntil([&] { return saved.has_value(); }, kHangWait));
  EXPECT_TRUE(*saved);
  // saveTo writes the edits elsewhere but leaves the document with its old file, which still lacks
  // them, so it stays edited. saveAs below moves the document to the new file and clears the
  // edited state.
  EXPECT_EQ(target->fileURL(), original);
  EXPECT_TRUE(target->isEdited());
  EXPECT_EQ(answers.asked.back(), "sheet Export Excel .xlsx");

  const fs::path moved = folder_->path() / "Moved.xlsx";
  answers.destination = moved;
  // Without the reset the next wait would end at once on the result of the first save.
  saved.reset();
  target->chooseDestinationThenSave(SaveOperation::saveAs, [&](bool done) { saved = done; });
  ASSERT_TRUE(loop_->runUntil([&] { return saved.has_value(); }, kHangWait));
  EXPECT_TRUE(*saved);
  EXPECT_EQ(target->fileURL(), moved);
  EXPECT_FALSE(target->isEdited());

  // Cancelling the sheet saves nothing and arms autosave again.
  Cell cell = target->book().sheets[0].cellAt(0, 0);
  cell.retype("Again");
  ASSERT_TRUE(target->applyCellChanges(target->book().sheets[0].id, {{Address{0, 0}, cell}}, "Edit Cell"));
  answers.destination.reset();
  saved.reset();
  target->chooseDestinationThenSave(SaveOperation::saveAs, [&](bool done) { saved = done; });
  // No wait is needed: the scripted sheet reports the cancellation before
  // chooseDestinationThenSave returns.
  EXPECT_EQ(saved, false);
  EXPECT_TRUE(target->hasScheduledAutosave());
}

}  // namespace
}  // namespace tarnell
