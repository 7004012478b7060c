// Work typed before the program is killed is offered at the next start, through real processes:
// each session is this test program running the child test below, which starts the application
// as the program does (its launch scan and offer included), opens its windows, types into them
// through the cell editor and tells the parent once the recovery copy of every window holds its
// text. The parent kills it with SIGKILL there, starts the next session and checks both what
// that start offers and the files of the store.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "commands/ui/ChoiceAlert.h"
#include "editing/ui/CellTextEditor.h"
#include "grid/ui/GridView.h"
#include "package-reader/ExcelImport.h"
#include "platform/FileAccess.h"
#include "recovery/LocalRecoveryStore.h"
#include "recovery/RecoveryOffer.h"
#include "modal_answers.h"
#include "window_test_support.h"
#include "../support/heavy_test.h"

namespace tarnell {
namespace {

namespace fs = std::filesystem;

// What the parent hands the child: the data folder the store lives in, how many windows to type
// into, the text that marks this session's cells, and what its start should find: "offer" (an
// offer at launch), "none" (nothing to offer), or "later" (nothing at launch, an offer once a
// session that still looked alive has ended).
constexpr const char* kCrashData = "TARNELL_RECOVERY_CRASH_DATA";
constexpr const char* kCrashWindows = "TARNELL_RECOVERY_CRASH_WINDOWS";
constexpr const char* kCrashMark = "TARNELL_RECOVERY_CRASH_MARK";
constexpr const char* kCrashStart = "TARNELL_RECOVERY_CRASH_START";

// The child's lines to its parent.
constexpr const char* kCrashOffered = "crash-offered ";  // the copies the offer named
constexpr const char* kCrashListed = "crash-listed ";    // the copies Recover Unsaved Workbooks listed
constexpr const char* kCrashNothing = "crash-nothing";   // the launch offered nothing
constexpr const char* kCrashReady = "crash-ready ";      // the session, then the owner of each window

// The text a session types into A1 of its window `index`.
std::string crashCellText(const std::string& mark, int index) { return mark + " window " + std::to_string(index + 1); }
// The text a session's last window is still typing into A2 when the program is killed.
std::string crashPendingText(const std::string& mark) { return mark + " unfinished"; }

// Answers the recovery alerts of the child as a person reviewing them would: the offer's Review,
// then Cancel in the list it opens (so nothing is recovered, and every copy stays to be offered
// again), OK to "No interrupted workbooks"; and keeps what they said.
class CrashAlertAnswers {
 public:
  CrashAlertAnswers() {
    poll_ = new QTimer(QApplication::instance());
    poll_->setInterval(20);
    QObject::connect(poll_, &QTimer::timeout, poll_, [this] { answer(); });
    poll_->start();
  }
  ~CrashAlertAnswers() { delete poll_; }
  CrashAlertAnswers(const CrashAlertAnswers&) = delete;
  CrashAlertAnswers& operator=(const CrashAlertAnswers&) = delete;

  std::vector<int> offered;  // the count each offer named
  std::vector<int> listed;   // the entries each list showed
  int nothing = 0;           // "No interrupted workbooks" alerts

 private:
  void answer() {
    auto* alert = dynamic_cast<ChoiceAlert*>(QApplication::activeModalWidget());
    if (!alert || !alert->isVisible() || alert == answered_.data()) return;
    answered_ = alert;
    QString text;
    for (QLabel* label : alert->findChildren<QLabel*>()) text += label->text() + "\n";
    const QRegularExpressionMatch count =
        QRegularExpression(QStringLiteral("Tarnell found (\\d+) local recovery cop")).match(text);
    if (text.contains(QString::fromUtf8(kRecoveryOfferMessage)) && count.hasMatch()) {
      offered.push_back(count.captured(1).toInt());
      pressModalButton(alert, QStringLiteral("Review"));
    } else if (text.contains(QString::fromUtf8(kNoInterruptedWorkbooks))) {
      ++nothing;
      pressModalButton(alert, QStringLiteral("OK"));
    } else if (auto* list = alert->findChild<QComboBox*>()) {
      listed.push_back(list->count());
      pressModalButton(alert, QStringLiteral("Cancel"));
    }
  }

  QTimer* poll_ = nullptr;
  QPointer<ChoiceAlert> answered_;
};

// Types `text` into `cell` through the grid's cell editor and ends the entry with `finish`, or
// leaves it in the editor without one.
void typeCrashEntry(SheetWindowController& window, Address cell, const QString& text, std::optional<Qt::Key> finish) {
  window.setSelection(Selection{cell, cell});
  window.grid->setFocus();
  QTest::keyClicks(window.grid, text.left(1));
  ASSERT_NE(window.grid->editor(), nullptr);
  QTest::keyClicks(window.grid->editor(), text.mid(1));
  if (!finish) return;
  QTest::keyClick(window.grid->editor(), *finish);
  ASSERT_EQ(window.grid->editor(), nullptr);
}

// A window's copy as a session left it: its owner (the document's recovery id), the text typed
// into A1 and, for the last window, the text still in its cell editor.
struct CrashWindow {
  std::string owner;
  std::string text;
  std::optional<std::string> pending;
};

// Whether a stored copy holds what was typed in the window.
bool crashCopyHolds(const Workbook& book, const std::optional<RecoveryCellDraft>& cellDraft, const CrashWindow& window) {
  const Sheet& sheet = book.sheets.at(0);
  if (sheet.cellAt(0, 0).input != window.text || sheet.cellAt(0, 1).input != "789") return false;
  if (!window.pending) return !cellDraft;
  return cellDraft && cellDraft->address == "A2" && cellDraft->input == *window.pending && !cellDraft->formulaBar;
}

// Whether the store holds this session's copy of the window's document with what was typed.
bool crashCopyStored(LocalRecoveryStore& store, const TarnellDocument& document, const CrashWindow& window) {
  if (!document.lastRecoveryDate || document.recoveryToken) return false;
  Outcome<std::vector<LocalWorkbookEntry>> entries = store.lockedListEntries(recoveryNow(), std::nullopt, false);
  if (!entries) return false;
  for (const LocalWorkbookEntry& entry : *entries) {
    if (entry.ownerID != document.recoveryID || entry.sessionID != store.sessionID()) continue;
    Outcome<RetainedWorkbook> copy = store.lockedOpenRetained(entry.id);
    return copy && crashCopyHolds(copy->book, copy->cellDraft, window);
  }
  return false;
}

// The windows a session of `count` windows types into, owners left to fill.
std::vector<CrashWindow> crashWindowsTyped(const std::string& mark, int count) {
  std::vector<CrashWindow> windows;
  for (int index = 0; index < count; ++index) windows.push_back({std::string(), crashCellText(mark, index), std::nullopt});
  if (!windows.empty()) windows.back().pending = crashPendingText(mark);
  return windows;
}

// The child: runs only when a RecoveryCrashes test starts it.
using RecoveryCrashChild = WindowTest;

TEST_F(RecoveryCrashChild, StartsTypesAndWaitsToBeKilled) {
  const QByteArray data = qgetenv(kCrashData);
  if (data.isEmpty()) GTEST_SKIP() << "Run by the RecoveryCrashes tests.";
  const int windows = qEnvironmentVariableIntValue(kCrashWindows);
  const std::string mark = qEnvironmentVariable(kCrashMark).toStdString();
  const QString start = qEnvironmentVariable(kCrashStart);
  // The store of the process is made on first use, from the data folder of the environment.
  qputenv("XDG_DATA_HOME", data);
  // Copies follow typing sooner than the program's five seconds; the path is the same.
  TarnellDocumentController::shared().recoverySnapshotDelay = 0.3;
  presetSetting(QStringLiteral("hasOpenedTarnell"), true);
  CrashAlertAnswers answers;
  launch();
  ASSERT_NE(firstWindow(), nullptr);
  if (start == QStringLiteral("offer")) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.listed.empty(); }, kWindowWaitMs));
  } else {
    // The launch scan and this look run one after the other on the store's queue: when the
    // look has answered, the launch has offered whatever it found.
    firstWindow()->perform("recoverWorkbooks:");
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.nothing + answers.listed.size() > 0; }, kWindowWaitMs));
    ASSERT_TRUE(answers.offered.empty()) << answers.offered.front();
    ASSERT_EQ(answers.nothing, 1);
    std::cout << kCrashNothing << std::endl;
    if (start == QStringLiteral("later")) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return answers.listed.size() == 1; }, kWindowWaitMs));
    }
  }
  for (int count : answers.offered) std::cout << kCrashOffered << count << std::endl;
  for (int count : answers.listed) std::cout << kCrashListed << count << std::endl;

  // Each window after the first is a new workbook of its own (File > New Workbook). Each gets
  // two entries; the last window then starts a third, still in its editor at the kill.
  std::vector<CrashWindow> planned = crashWindowsTyped(mark, windows);
  std::vector<std::shared_ptr<TarnellDocument>> typed;
  for (std::size_t index = 0; index < planned.size(); ++index) {
    if (index > 0) firstWindow()->perform("newWorkbook:");
    const std::shared_ptr<TarnellDocument> document = documents().back();
    ASSERT_EQ(documents().size(), index + 1);
    SheetWindowController* window = windowOf(*document);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(shownCalculation(*window));
    ASSERT_NO_FATAL_FAILURE(
        typeCrashEntry(*window, Address{0, 0}, QString::fromStdString(planned[index].text), Qt::Key_Tab));
    ASSERT_NO_FATAL_FAILURE(typeCrashEntry(*window, Address{0, 1}, QStringLiteral("789"), Qt::Key_Return));
    if (planned[index].pending) {
      ASSERT_NO_FATAL_FAILURE(
          typeCrashEntry(*window, Address{1, 0}, QString::fromStdString(*planned[index].pending), std::nullopt));
    }
    typed.push_back(document);
  }
  // Ready to be killed once the copy of every window holds what was typed there, the moment the
  // status line shows it; however busy the machine, the kill never comes before.
  const std::shared_ptr<LocalRecoveryStore> store = LocalRecoveryStore::shared();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (std::size_t index = 0; index < typed.size(); ++index)
          if (!crashCopyStored(*store, *typed[index], planned[index])) return false;
        return true;
      },
      kWindowWaitMs));
  std::string ready = kCrashReady + store->sessionID();
  for (const auto& document : typed) ready += " " + document->recoveryID;
  std::cout << ready << std::endl;
  QTest::qWait(kWindowWaitMs);  // killed long before this ends
  ADD_FAILURE() << "The child was not killed.";
}

// A session of the program: the child above in a process of its own.
class CrashSession {
 public:
  CrashSession(const QString& data, int windows, const std::string& mark, const QString& start) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromUtf8(kCrashData), data);
    environment.insert(QString::fromUtf8(kCrashWindows), QString::number(windows));
    environment.insert(QString::fromUtf8(kCrashMark), QString::fromStdString(mark));
    environment.insert(QString::fromUtf8(kCrashStart), start);
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("--gtest_filter=RecoveryCrashChild.StartsTypesAndWaitsToBeKilled")});
  }
  ~CrashSession() {
    process_.kill();
    process_.waitForFinished(kWindowWaitMs);
  }
  CrashSession(const CrashSession&) = delete;
  CrashSession& operator=(const CrashSession&) = delete;

  // The rest of the child's next line that begins with `prefix`; nothing when the child ended
  // first (its output then says why).
  std::optional<std::string> lineAfter(const std::string& prefix) {
    std::optional<std::string> found;
    const bool answered = QTest::qWaitFor(
        [&] {
          process_.waitForReadyRead(50);
          output_ += process_.readAll();
          for (;;) {
            const qsizetype end = output_.indexOf('\n', read_);
            if (end < 0) break;
            const std::string line = output_.mid(read_, end - read_).toStdString();
            read_ = end + 1;
            if (line.rfind(prefix, 0) == 0) {
              found = line.substr(prefix.size());
              return true;
            }
          }
          return process_.state() == QProcess::NotRunning && process_.bytesAvailable() == 0;
        },
        kWindowWaitMs);
    return answered ? found : std::nullopt;
  }
  // The count the next line of `prefix` gives; -1 when none came.
  int countAfter(const std::string& prefix) {
    const std::optional<std::string> line = lineAfter(prefix);
    return line ? std::stoi(*line) : -1;
  }
  // Ends the program at once, as kill -9 does: nothing of its own shutdown runs.
  void killAndReap() {
    process_.kill();
    ASSERT_TRUE(process_.waitForFinished(kWindowWaitMs));
    EXPECT_EQ(process_.exitStatus(), QProcess::CrashExit);
  }
  std::string output() const { return output_.toStdString(); }

 private:
  QProcess process_;
  QByteArray output_;
  qsizetype read_ = 0;
};

// The windows the child's ready line names, each with what it typed; empty when the line names
// another number of windows than the session was asked to type into.
std::vector<CrashWindow> crashWindowsOf(const std::string& ready, const std::string& mark, int count) {
  std::vector<CrashWindow> windows = crashWindowsTyped(mark, count);
  std::istringstream words(ready);
  std::string session;
  words >> session;
  std::size_t named = 0;
  for (std::string owner; words >> owner; ++named)
    if (named < windows.size()) windows[named].owner = owner;
  return named == windows.size() ? windows : std::vector<CrashWindow>{};
}

class RecoveryCrashes : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(data_.isValid()); }
  QString data() const { return data_.path(); }
  fs::path root() const {
    return fs::path(data_.path().toStdString()) / "Tarnell Ledger" / kRecoveryApplicationID / "Recovery";
  }
  // A window copy the store holds, read from its files as they lie: the record, the workbook
  // as the program reads a package, and the unfinished cell text kept beside it.
  struct StoredCopy {
    LocalWorkbookEntry entry;
    Workbook book;
    std::optional<RecoveryCellDraft> cellDraft;
  };
  std::vector<StoredCopy> storedCopies() const {
    std::vector<StoredCopy> copies;
    std::error_code error;
    for (const fs::directory_entry& item : fs::directory_iterator(root() / "Items", error)) {
      Outcome<std::string> record = readFileBytes(item.path() / "Entry.json", 16'384);
      Outcome<LocalWorkbookEntry> entry = record ? decodeEntry(*record) : Outcome<LocalWorkbookEntry>(record.error());
      EXPECT_TRUE(entry) << item.path();
      if (!entry || entry->kind != LocalWorkbookEntry::Kind::draft) continue;
      ImportOutcome book = importExcelWorkbook((item.path() / "Workbook.xlsx").string());
      EXPECT_TRUE(book) << item.path();
      if (!book) continue;
      StoredCopy copy{std::move(*entry), std::move(*book), std::nullopt};
      if (copy.entry.hasCellDraft) {
        Outcome<std::string> text = readFileBytes(item.path() / "Cell Draft.json", 8'000'000);
        Outcome<RecoveryCellDraft> draft = text ? decodeCellDraft(*text) : Outcome<RecoveryCellDraft>(text.error());
        EXPECT_TRUE(draft) << item.path();
        if (draft) copy.cellDraft = std::move(*draft);
      }
      copies.push_back(std::move(copy));
    }
    return copies;
  }
  // Each window left its copy, and only one, with what was typed there.
  void expectStored(const std::vector<CrashWindow>& windows, const std::string& trace) const {
    SCOPED_TRACE(trace);
    const std::vector<StoredCopy> copies = storedCopies();
    for (const CrashWindow& window : windows) {
      int found = 0;
      for (const StoredCopy& copy : copies) {
        if (copy.entry.ownerID != window.owner) continue;
        ++found;
        EXPECT_TRUE(crashCopyHolds(copy.book, copy.cellDraft, window)) << window.text;
      }
      EXPECT_EQ(found, 1) << window.text;
    }
    EXPECT_EQ(copies.size(), windows.size());
  }

 private:
  QTemporaryDir data_;
};

// Session after session is killed right after its copies were written and the next starts at
// once: each start follows a crash, the later ones several, with copies of several windows, and
// more copies in all than any count a store might keep. Every start offers the copy of every
// window of every killed session (none is recovered, so all stay), and the store keeps each.
TARNELL_HEAVY_TEST_F(RecoveryCrashes, EveryWindowOfEveryKilledSessionIsOfferedAtTheNextStart) {
  const int windowsPerSession[] = {1, 2, 3, 4, 2, 1};
  std::vector<CrashWindow> left;
  for (std::size_t index = 0; index < std::size(windowsPerSession); ++index) {
    const std::string mark = "session " + std::to_string(index + 1);
    SCOPED_TRACE(mark);
    CrashSession session(data(), windowsPerSession[index], mark,
                         left.empty() ? QStringLiteral("none") : QStringLiteral("offer"));
    if (left.empty()) {
      ASSERT_TRUE(session.lineAfter(kCrashNothing)) << session.output();
    } else {
      EXPECT_EQ(session.countAfter(kCrashOffered), static_cast<int>(left.size())) << session.output();
      EXPECT_EQ(session.countAfter(kCrashListed), static_cast<int>(left.size())) << session.output();
    }
    const std::optional<std::string> ready = session.lineAfter(kCrashReady);
    ASSERT_TRUE(ready) << session.output();
    const std::vector<CrashWindow> typed = crashWindowsOf(*ready, mark, windowsPerSession[index]);
    ASSERT_EQ(typed.size(), static_cast<std::size_t>(windowsPerSession[index])) << *ready;
    ASSERT_NO_FATAL_FAILURE(session.killAndReap());
    left.insert(left.end(), typed.begin(), typed.end());
    expectStored(left, mark + " killed");
  }
}

// The next start may come before the system has ended the killed program: its session still
// looks alive then. Here the next start comes even before the kill, so it surely does; once the
// first session is killed, the running one offers its copies (two windows) all the same.
TARNELL_HEAVY_TEST_F(RecoveryCrashes, ASessionKilledAfterTheNextStartIsOfferedByThatStart) {
  CrashSession first(data(), 2, "first", QStringLiteral("none"));
  const std::optional<std::string> ready = first.lineAfter(kCrashReady);
  ASSERT_TRUE(ready) << first.output();
  const std::vector<CrashWindow> typed = crashWindowsOf(*ready, "first", 2);
  ASSERT_EQ(typed.size(), 2u) << *ready;

  CrashSession next(data(), 0, "next", QStringLiteral("later"));
  ASSERT_TRUE(next.lineAfter(kCrashNothing)) << next.output();  // the first session runs yet
  ASSERT_NO_FATAL_FAILURE(first.killAndReap());
  EXPECT_EQ(next.countAfter(kCrashOffered), 2) << next.output();
  EXPECT_EQ(next.countAfter(kCrashListed), 2) << next.output();
  ASSERT_TRUE(next.lineAfter(kCrashReady)) << next.output();
  ASSERT_NO_FATAL_FAILURE(next.killAndReap());
  expectStored(typed, "after both");
}

}  // namespace
}  // namespace tarnell
