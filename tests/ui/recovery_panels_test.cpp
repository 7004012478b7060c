// Recover Unsaved Workbooks, Version History, Local Storage & Recovery and the launch offer,
// through the real window and a private recovery store.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "model/Uuid.h"
#include "package-writer/SavePipeline.h"
#include "recovery/LocalRecoveryStore.h"
#include "recovery/RecoveryOffer.h"
#include "recovery/RecoveryPanels.h"
#include "commands/ui/ChoiceAlert.h"
#include "recovery/ui/RecoveryLaunchOffer.h"
#include "editing/ui/CellTextEditor.h"
#include "grid/ui/GridView.h"
#include "shell/ui/TarnellWindow.h"
#include "modal_answers.h"
#include "open_workbook_window.h"
#include "window_wait.h"

namespace tarnell {
namespace {

class RecoveryPanelWindow : public OpenWorkbookWindow {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_TRUE(storeFolder.isValid());
    ASSERT_NO_FATAL_FAILURE(openWindowWith(newWorkbook));
    store = std::make_shared<LocalRecoveryStore>(std::filesystem::path(storeFolder.path().toStdString()) / "Recovery");
    TarnellDocumentController::shared().setVersionStore(store);
    document->localStore = store;
  }
  void TearDown() override {
    for (const auto& open : documents()) open->close();
    EXPECT_TRUE(QTest::qWaitFor([] { return TarnellDocumentController::shared().runningSaves() == 0; }, kWindowWaitMs));
    TarnellDocumentController::shared().setVersionStore(nullptr);
    OpenWorkbookWindow::TearDown();
  }
  // Runs `act` on the next alert of the recovery panels once it shows; what it said is kept.
  void answerNextAlert(std::function<void(ChoiceAlert*)> act) {
    // The alert comes after work off the main thread: poll from the event loop the alert runs.
    answered = false;
    auto* poll = new QTimer(QApplication::instance());
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [this, poll, act = std::move(act)] {
      auto* alert = dynamic_cast<ChoiceAlert*>(QApplication::activeModalWidget());
      if (!alert || !alert->isVisible()) return;
      poll->stop();
      poll->deleteLater();
      act(alert);
      answered = true;
    });
    poll->start();
  }
  static void press(ChoiceAlert* alert, const QString& title) { pressModalButton(alert, title); }
  static QString alertText(ChoiceAlert* alert) {
    QString text;
    for (QLabel* label : alert->findChildren<QLabel*>()) text += label->text() + "\n";
    return text;
  }
  void typeA1(const std::string& text) {
    Cell cell = document->book().sheets[0].cellAt(0, 0);
    cell.retype(text);
    ASSERT_TRUE(document->applyCellChanges(document->book().sheets[0].id, {{Address{0, 0}, cell}}, "Edit Cell"));
  }
  std::string save(const std::filesystem::path& url, SaveOperation operation) {
    std::optional<std::optional<FileError>> result;
    document->performSave(url, operation, [&](std::optional<FileError> error) { result = std::move(error); });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, kWindowWaitMs)) return "(no result)";
    return *result ? (*result)->message : std::string();
  }
  std::string a1() const { return document->book().sheets[0].cellAt(0, 0).input; }

  QTemporaryDir storeFolder;
  std::shared_ptr<LocalRecoveryStore> store;
  bool answered = false;
};

TEST_F(RecoveryPanelWindow, VersionHistoryRestoresAnEarlierSaveAsOneUndoableStep) {
  // Never saved: the sentence that asks for a file, and nothing else.
  window->perform("showVersionHistory:");
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0], kVersionHistoryNeedsFile);

  const std::filesystem::path file = std::filesystem::path(storeFolder.path().toStdString()) / "budget.xlsx";
  typeA1("First");
  ASSERT_EQ(save(file, SaveOperation::saveAs), "");
  typeA1("Second");
  ASSERT_EQ(save(file, SaveOperation::save), "");
  typeA1("Third");
  ASSERT_EQ(save(file, SaveOperation::save), "");

  // Two versions, newest first; Cancel changes nothing.
  int listed = 0;
  answerNextAlert([&](ChoiceAlert* alert) {
    listed = alert->findChild<QComboBox*>()->count();
    press(alert, QStringLiteral("Cancel"));
  });
  window->perform("showVersionHistory:");
  ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, kWindowWaitMs));
  EXPECT_EQ(listed, 2);
  EXPECT_EQ(a1(), "Third");

  // Restore the newest version: A1 as it was saved second, one step named for it.
  answerNextAlert([&](ChoiceAlert* alert) {
    alert->findChild<QComboBox*>()->setCurrentIndex(0);
    press(alert, QStringLiteral("Restore"));
  });
  window->perform("showVersionHistory:");
  ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, kWindowWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return a1() == "Second"; }, kWindowWaitMs));
  EXPECT_EQ(document->undoManager().undoActionName(), "Restore Local Version");
  ASSERT_TRUE(document->undo());
  EXPECT_EQ(a1(), "Third");

  // An edit while the version loads keeps the edit and says so.
  answerNextAlert([&](ChoiceAlert* alert) {
    press(alert, QStringLiteral("Restore"));
    typeA1("Typed meanwhile");
  });
  window->perform("showVersionHistory:");
  ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, kWindowWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return alerts.size() == 2; }, kWindowWaitMs));
  EXPECT_EQ(alerts[1], kVersionHistoryChanged);
  EXPECT_EQ(a1(), "Typed meanwhile");
}

TEST_F(RecoveryPanelWindow, LocalStorageShowsThePolicyAndAppliesOnlyValidLimits) {
  struct Case {
    const char* versions;
    const char* days;
    const char* budget;
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {"20", "30", "2.5", kRetentionNotNumeric},
      {"51", "30", "200", kRetentionOutOfRange},
      {"5", "10", "500", std::nullopt},
  };
  std::vector<QString> shown;
  for (const Case& c : cases) {
    const std::size_t before = alerts.size();
    answerNextAlert([&](ChoiceAlert* alert) {
      const QList<QLineEdit*> fields = alert->findChildren<QLineEdit*>();
      ASSERT_EQ(fields.size(), 3);
      shown.push_back(fields[0]->text() + "/" + fields[1]->text() + "/" + fields[2]->text());
      EXPECT_TRUE(alertText(alert).contains(QStringLiteral("Saved history: ")));
      fields[0]->setText(QString::fromLatin1(c.versions));
      fields[1]->setText(QString::fromLatin1(c.days));
      fields[2]->setText(QString::fromLatin1(c.budget));
      press(alert, QStringLiteral("Apply Retention"));
    });
    window->perform("showLocalStorage:");
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, kWindowWaitMs));
    if (c.refusal) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return alerts.size() == before + 1; }, kWindowWaitMs));
      EXPECT_EQ(alerts.back(), *c.refusal);
    } else {
      ASSERT_TRUE(QTest::qWaitFor([&] { return store->lockedReadPolicy()->versionsPerFile == 5; }, kWindowWaitMs));
    }
  }
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0], QStringLiteral("20/30/200"));  // the default policy
  EXPECT_EQ(*store->lockedReadPolicy(), (LocalVersionPolicy{5, 10, 500'000'000}));
}

TEST_F(RecoveryPanelWindow, ACrashedSessionsCopyIsOfferedAndOpensAsAnUntitledCopy) {
  // Nothing to recover yet.
  answerNextAlert([&](ChoiceAlert* alert) {
    EXPECT_TRUE(alertText(alert).contains(QString::fromUtf8(kNoInterruptedWorkbooks)));
    press(alert, QStringLiteral("OK"));
  });
  window->perform("recoverWorkbooks:");
  ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, kWindowWaitMs));

  Workbook crashedBook = newWorkbook();
  Cell cell;
  cell.input = "kept";
  crashedBook.sheets[0].setCell(0, 0, cell);
  Outcome<SharedBytes> bytes = encodeWorkbookPackage(crashedBook);
  ASSERT_TRUE(bytes);
  {
    // Written by an instance that then ended: its session goes with its store.
    LocalRecoveryStore crashed(store->root());
    // The crashed session was typing into C5.
  RecoveryCellDraft pending;
  pending.sheet = crashedBook.sheets[0].name;
  pending.address = "C5";
  pending.input = "=SUM(";
  ASSERT_TRUE(crashed.lockedSaveDraft(newUUIDText(), std::string(packageText(**bytes)), recoveryNow(), "Plan.xlsx",
                                        std::nullopt, pending));
  }

  // The launch offer names one copy; Review lists it; Open Copy opens it untitled.
  QString offer;
  answerNextAlert([&](ChoiceAlert* alert) {
    offer = alertText(alert);
    answerNextAlert([&](ChoiceAlert* browser) {
      EXPECT_EQ(browser->findChild<QComboBox*>()->count(), 1);
      press(browser, QStringLiteral("Open Copy"));
    });
    press(alert, QStringLiteral("Review"));
  });
  const std::size_t before = documents().size();
  offerRecoveredWork(1, 0, [this]() -> QWidget* { return window->window(); });
  EXPECT_TRUE(offer.contains(QStringLiteral("Tarnell found 1 local recovery copy from an earlier session.")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return documents().size() == before + 1; }, kWindowWaitMs));
  const std::shared_ptr<TarnellDocument> recovered = documents().back();
  EXPECT_EQ(recovered->recoveryTitle, "Plan (Recovered)");
  EXPECT_FALSE(recovered->fileURL());
  EXPECT_EQ(recovered->book().sheets[0].cellAt(0, 0).input, "kept");
  // Its window reopens the unfinished entry in C5's editor.
  SheetWindowController* reopened = windowOf(*recovered);
  ASSERT_NE(reopened, nullptr);
  ASSERT_NE(reopened->grid->editor(), nullptr);
  EXPECT_EQ(reopened->grid->selection.head, (Address{4, 2}));
  EXPECT_EQ(reopened->grid->editor()->toPlainText(), QStringLiteral("=SUM("));
}

// Text typed into a cell and not yet stored survives the program being killed: typing
// schedules a recovery copy that keeps the editor's text, and the next start offers it, the
// editor reopened on its cell. The killed program is a real child process (this test program
// running the child test below), killed with SIGKILL once it has seen its copy stored with the
// whole text; however busy the machine, the kill never comes before the copy.
constexpr const char* kRecoveryChildStore = "TARNELL_RECOVERY_CHILD_STORE";
constexpr const char* kRecoveryChildStored = "draft-stored";
constexpr const char* kRecoveryChildNotStored = "draft-not-stored";

TEST_F(RecoveryPanelWindow, TextTypedBeforeTheProgramIsKilledIsOfferedOnTheNextStart) {
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QString::fromUtf8(kRecoveryChildStore), QString::fromStdString(store->root().string()));
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  child.setProcessEnvironment(environment);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=RecoveryDraftChild.TypesIntoACellAndWaitsToBeKilled")});
  ASSERT_TRUE(child.waitForStarted(kWindowWaitMs));
  QByteArray output;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        child.waitForReadyRead(50);
        output += child.readAllStandardOutput();
        return output.contains(kRecoveryChildStored) || output.contains(kRecoveryChildNotStored) ||
               child.state() == QProcess::NotRunning;
      },
      kWindowWaitMs))
      << output.toStdString();
  ASSERT_TRUE(output.contains(kRecoveryChildStored)) << output.toStdString();
  child.kill();  // SIGKILL: nothing of the program's own shutdown runs
  ASSERT_TRUE(child.waitForFinished(kWindowWaitMs));
  EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

  answerNextAlert([&](ChoiceAlert* alert) {
    answerNextAlert([&](ChoiceAlert* browser) { press(browser, QStringLiteral("Open Copy")); });
    press(alert, QStringLiteral("Review"));
  });
  const std::size_t before = documents().size();
  offerRecoveredWork(1, 0, [this]() -> QWidget* { return window->window(); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return documents().size() == before + 1; }, kWindowWaitMs));
  SheetWindowController* reopened = windowOf(*documents().back());
  ASSERT_NE(reopened, nullptr);
  ASSERT_NE(reopened->grid->editor(), nullptr);
  EXPECT_EQ(reopened->grid->selection.head, (Address{1, 1}));
  EXPECT_EQ(reopened->grid->editor()->toPlainText(), QStringLiteral("Unfinished plan"));
  const std::optional<std::vector<RichRun>>& runs = reopened->grid->editor()->draftCell().richRuns();
  ASSERT_TRUE(runs && runs->size() == 2u);
  EXPECT_EQ((*runs)[0].text, "Unfinished ");
  EXPECT_FALSE((*runs)[0].styleBox->bold);
  EXPECT_EQ((*runs)[1].text, "plan");
  EXPECT_TRUE((*runs)[1].styleBox->bold);
  // Nothing was stored: the cell itself is still empty.
  EXPECT_TRUE(documents().back()->book().sheets[0].cellAt(1, 1).input.empty());
}

// The killed program of the test above; skipped unless that test runs it.
using RecoveryDraftChild = OpenWorkbookWindow;

TEST_F(RecoveryDraftChild, TypesIntoACellAndWaitsToBeKilled) {
  const QString root = qEnvironmentVariable(kRecoveryChildStore);
  if (root.isEmpty()) GTEST_SKIP() << "Run by TextTypedBeforeTheProgramIsKilledIsOfferedOnTheNextStart.";
  ASSERT_NO_FATAL_FAILURE(openWindowWith(newWorkbook));
  const auto childStore = std::make_shared<LocalRecoveryStore>(std::filesystem::path(root.toStdString()));
  TarnellDocumentController::shared().setVersionStore(childStore);
  document->localStore = childStore;
  TarnellDocumentController::shared().recoverySnapshotDelay = 0.3;
  window->setSelection(Selection{{1, 1}, {1, 1}});
  window->grid->setFocus();
  QTest::keyClicks(window->grid, QStringLiteral("U"));
  ASSERT_NE(window->grid->editor(), nullptr);
  QTest::keyClicks(window->grid->editor(), QStringLiteral("nfinished plan"));
  // "plan" in bold: the characters' style travels with the draft.
  QTextCursor cursor = window->grid->editor()->textCursor();
  cursor.setPosition(11);
  cursor.setPosition(15, QTextCursor::KeepAnchor);
  window->grid->editor()->setTextCursor(cursor);
  window->perform("toggleBold:");
  ASSERT_TRUE(window->grid->editor()->hasCustomTextStyle());
  // Tells the parent when the copy holds the whole text with its bold run, the moment it may
  // kill this program; a copy that never comes is said at once, so the parent fails.
  const bool stored = QTest::qWaitFor(
      [&] {
        Outcome<std::vector<LocalWorkbookEntry>> entries = childStore->lockedListEntries(recoveryNow(), std::nullopt, false);
        if (!entries) return false;
        for (const LocalWorkbookEntry& entry : *entries) {
          if (entry.kind != LocalWorkbookEntry::Kind::draft || !entry.hasCellDraft) continue;
          Outcome<RetainedWorkbook> retained = childStore->lockedOpenRetained(entry.id);
          if (retained && retained->cellDraft && retained->cellDraft->input == "Unfinished plan" &&
              retained->cellDraft->richRuns && retained->cellDraft->richRuns->size() == 2u)
            return true;
        }
        return false;
      },
      kWindowWaitMs);
  std::cout << (stored ? kRecoveryChildStored : kRecoveryChildNotStored) << std::endl;
  ASSERT_TRUE(stored);
  QTest::qWait(60000);  // killed long before this ends: the parent waited for the stored copy
}

}  // namespace
}  // namespace tarnell
