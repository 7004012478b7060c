// Quit ends the program, every window of it: each workbook with unsaved changes asks once, a
// Cancel anywhere keeps every window open, and once every workbook is settled they all close,
// the file-picker helper ends and no recovery copy is left to offer at the next start.
#include <QMessageBox>
#include <QTest>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "document/DirectOpen.h"
#include "document/OpenWorkbook.h"
#include "document/ui/FileDestinationSheet.h"
#include "grid/ui/GridView.h"
#include "modal_answers.h"
#include "package-writer/SavePipeline.h"
#include "platform/Alerts.h"
#include "recovery/LocalRecoveryStore.h"
#include "shell/ApplicationQuit.h"
#include "shell/ui/TarnellWindow.h"
#include "window_test_support.h"
#include "window_wait.h"

namespace tarnell {
namespace {

namespace fs = std::filesystem;

// The file-picker helpers this process started that still run.
int runningPickerHelpers() {
  int count = 0;
  std::error_code error;
  for (fs::directory_iterator entry("/proc", error), end; !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry->path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (command) state parent ...": the command may hold spaces and parentheses.
    const std::size_t open = line.find('(');
    const std::size_t close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 > line.size()) continue;
    const std::string command = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    long parent = 0;
    rest >> state >> parent;
    if (parent == static_cast<long>(getpid()) && state != 'Z' && command.rfind("TarnellFilePick", 0) == 0) ++count;
  }
  return count;
}

class Quitting : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    presetSetting(QStringLiteral("hasOpenedTarnell"), true);
    // Recovery copies follow an edit at once, as after the program's five seconds.
    TarnellDocumentController::shared().recoverySnapshotDelay = 0.2;
    launch();
    // No autosave writes the edited file behind the test's back, however slowly it runs.
    TarnellDocumentController::shared().autosavingDelay = 3600;
    previousAlerts_ = setAlertPresenter([this](const std::string& message) { alerts.push_back(message); });
    AppDelegate::current()->filePickerExecutable = QStringLiteral(TARNELL_FILE_PICKER_PATH);
    ASSERT_TRUE(folder_.isValid());
  }
  void TearDown() override {
    qunsetenv("TARNELL_FILE_PICKER_SCRIPT");
    setAlertPresenter(previousAlerts_);
    WindowTest::TearDown();
    TarnellDocumentController::shared().recoverySnapshotDelay = 5.0;
  }

  // Ctrl+Q typed in the window, the active one as where a person types.
  static void pressQuit(SheetWindowController& window) {
    window.window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.window()));
    QTest::keyClick(window.grid, Qt::Key_Q, Qt::ControlModifier);
  }
  // Presses a button of the close question once it shows on the window.
  static bool answer(SheetWindowController& window, const QString& button) {
    if (!QTest::qWaitFor([&] { return window.closeQuestion && window.closeQuestion->isVisible(); }, kWindowWaitMs)) {
      ADD_FAILURE() << "No question showed to answer " << button.toStdString() << ".";
      return false;
    }
    EXPECT_EQ(window.closeQuestion->text(), QStringLiteral("Save changes before closing?"));
    return pressModalButton(window.closeQuestion.data(), button);
  }
  // The quit has stopped with every workbook and window as they were.
  void expectEverythingOpen(const std::vector<SheetWindowController*>& windows, std::size_t workbooks, const char* after) {
    SCOPED_TRACE(after);
    ASSERT_TRUE(QTest::qWaitFor([] { return !quitUnderWay(); }, kWindowWaitMs));
    QTest::qWait(50);  // the answer's dialog has gone and nothing else follows it
    EXPECT_FALSE(quitUnderWay());
    EXPECT_EQ(documents().size(), workbooks);
    for (SheetWindowController* window : windows) {
      EXPECT_TRUE(window->window()->isVisible());
      EXPECT_FALSE(window->closeQuestion);
    }
  }
  // The recovery copies the store keeps for these workbooks.
  static int copiesOf(const std::set<std::string>& owners) {
    const Outcome<std::vector<LocalWorkbookEntry>> entries =
        LocalRecoveryStore::shared()->lockedListEntries(recoveryNow(), std::nullopt, false);
    int count = 0;
    if (entries)
      for (const LocalWorkbookEntry& entry : *entries) count += entry.ownerID && owners.count(*entry.ownerID) > 0 ? 1 : 0;
    return count;
  }

  std::vector<std::string> alerts;
  QTemporaryDir folder_;

 private:
  AlertPresenter previousAlerts_;
};

TEST_F(Quitting, CtrlQAsksEachEditedWorkbookOnceAndACancelKeepsEveryWindow) {
  // An untitled workbook in two windows and a workbook with a file, both edited.
  const std::shared_ptr<TarnellDocument> untitled = documents().front();
  SheetWindowController* first = windowOf(*untitled);
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(shownCalculation(*first));
  first->perform("newDocumentView:");
  SheetWindowController* second = windowOf(*untitled, 1);
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(first->commitCellInput("draft"));
  const fs::path file = fs::path(folder_.path().toStdString()) / "Ledger.xlsx";
  ASSERT_TRUE(saveWorkbook(newWorkbook(), file));
  Outcome<std::shared_ptr<TarnellDocument>> opened = openWorkbookFileDirectly(file);
  ASSERT_TRUE(opened) << opened.error().message;
  const std::shared_ptr<TarnellDocument> filed = *opened;
  SheetWindowController* third = windowOf(*filed);
  ASSERT_NE(third, nullptr);
  ASSERT_TRUE(shownCalculation(*third));
  ASSERT_TRUE(third->commitCellInput("changed"));
  const std::vector<SheetWindowController*> windows = {first, second, third};
  const std::set<std::string> owners = {untitled->recoveryID, filed->recoveryID};
  ASSERT_TRUE(QTest::qWaitFor([&] { return copiesOf(owners) == 2; }, kWindowWaitMs));

  // The file-picker helper runs: File > Open, cancelled in its panel.
  qputenv("TARNELL_FILE_PICKER_SCRIPT", QByteArray("cancel"));
  AppDelegate::current()->openWorkbook();
  ASSERT_TRUE(QTest::qWaitFor(
      [] { return !AppDelegate::current()->filePicker().hasRequest() && runningPickerHelpers() == 1; }, kWindowWaitMs));

  // Cancel at the first question: nothing closes.
  ASSERT_NO_FATAL_FAILURE(pressQuit(*first));
  ASSERT_TRUE(answer(*first, QStringLiteral("Cancel")));
  ASSERT_NO_FATAL_FAILURE(expectEverythingOpen(windows, 2, "Cancel"));

  // Save on the untitled workbook asks where; cancelling that is a Cancel too.
  ASSERT_NO_FATAL_FAILURE(pressQuit(*third));
  ASSERT_TRUE(answer(*first, QStringLiteral("Save")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return first->destinationSheet && first->destinationSheet->isVisible(); }, kWindowWaitMs));
  QTest::mouseClick(first->destinationSheet->cancelButton(), Qt::LeftButton);
  ASSERT_NO_FATAL_FAILURE(expectEverythingOpen(windows, 2, "Save, then Cancel where to save"));

  // Don't Save, then Cancel at the second workbook: the first stays open too, with its edit.
  ASSERT_NO_FATAL_FAILURE(pressQuit(*second));
  ASSERT_TRUE(answer(*first, QStringLiteral("Don't Save")));
  ASSERT_TRUE(answer(*third, QStringLiteral("Cancel")));
  ASSERT_NO_FATAL_FAILURE(expectEverythingOpen(windows, 2, "Don't Save, then Cancel"));
  EXPECT_EQ(untitled->book().sheets[0].cellAt(0, 0).input, "draft");
  EXPECT_EQ(copiesOf(owners), 2);

  // Quit while Save As is up on a window: that sheet is answered first, nothing else is asked.
  first->perform("saveDocumentAs:");
  ASSERT_TRUE(QTest::qWaitFor([&] { return first->destinationSheet && first->destinationSheet->isVisible(); }, kWindowWaitMs));
  ASSERT_NO_FATAL_FAILURE(pressQuit(*third));
  ASSERT_TRUE(QTest::qWaitFor([] { return !quitUnderWay(); }, kWindowWaitMs));
  EXPECT_FALSE(first->closeQuestion);
  ASSERT_TRUE(first->destinationSheet);
  QTest::mouseClick(first->destinationSheet->cancelButton(), Qt::LeftButton);
  ASSERT_NO_FATAL_FAILURE(expectEverythingOpen(windows, 2, "Quit while Save As was up"));

  // Don't Save and Save: each asked once, every window closes, the file holds its change, the
  // helper has ended and neither workbook leaves a copy to offer.
  ASSERT_NO_FATAL_FAILURE(pressQuit(*first));
  ASSERT_TRUE(answer(*first, QStringLiteral("Don't Save")));
  EXPECT_FALSE(second->closeQuestion);
  ASSERT_TRUE(answer(*third, QStringLiteral("Save")));
  ASSERT_TRUE(QTest::qWaitFor([] { return documents().empty(); }, kWindowWaitMs));
  EXPECT_TRUE(untitled->closed);
  EXPECT_TRUE(filed->closed);
  EXPECT_FALSE(quitUnderWay());
  const Outcome<Workbook> saved = openWorkbook(file.string());
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(saved->sheets[0].cellAt(0, 0).input, "changed");
  EXPECT_TRUE(QTest::qWaitFor([] { return runningPickerHelpers() == 0; }, kWindowWaitMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return copiesOf(owners) == 0; }, kWindowWaitMs));
  EXPECT_TRUE(alerts.empty()) << alerts.front();
}

// Nothing unsaved: Quit asks nothing and every window closes.
TEST_F(Quitting, QuitWithNothingUnsavedClosesEveryWindowWithoutAQuestion) {
  AppDelegate::current()->newWorkbook();
  ASSERT_EQ(documents().size(), 2u);
  SheetWindowController* window = windowOf(*documents().back());
  ASSERT_NE(window, nullptr);
  ASSERT_NO_FATAL_FAILURE(pressQuit(*window));
  ASSERT_TRUE(QTest::qWaitFor([] { return documents().empty(); }, kWindowWaitMs));
  EXPECT_FALSE(quitUnderWay());
}

}  // namespace
}  // namespace tarnell
