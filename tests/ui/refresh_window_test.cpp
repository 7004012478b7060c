// Refresh from File through the real window: the question on an edited workbook, the reload
// keeping the shown sheet and selection, and the failure alert.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "base/InteractionMetrics.h"
#include "document/ui/FileDestinationSheet.h"
#include "grid/ui/GridView.h"
#include "package-writer/SavePipeline.h"
#include "shell/ui/TarnellWindow.h"
#include "modal_answers.h"
#include "open_workbook_window.h"
#include "window_wait.h"

namespace tarnell {
namespace {

// Callers choose only A1, so reading that cell tells which workbook is loaded. The second sheet,
// "Data", is the same in each, which gives a reload a sheet other than the first to return to.
Workbook refreshWindowBook(const std::string& a1) {
  Workbook book = newWorkbook();
  Cell cell;
  cell.input = a1;
  book.sheets[0].setCell(0, 0, cell);
  Sheet second = defaultSheet();
  second.id = "second";
  second.name = "Data";
  book.sheets.push_back(second);
  return book;
}

// Each test starts with an open window whose document has A1 "Mine" and has just been saved as
// Budget.xlsx in a temporary folder. The tests then overwrite that file behind the document's
// back.
class RefreshWindow : public OpenWorkbookWindow {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_TRUE(folder.isValid());
    // A fatal assertion inside a helper returns from that helper only; this wrapper makes SetUp
    // stop as well, so nothing below runs without a document.
    ASSERT_NO_FATAL_FAILURE(openWindowWith([] { return refreshWindowBook("Mine"); }));
    file = std::filesystem::path(folder.path().toStdString()) / "Budget.xlsx";
    // The outer optional tells whether the callback has run, the inner one carries its error. An
    // outer value holding an empty inner one is therefore a finished save without an error, and
    // the two are checked in that order.
    std::optional<std::optional<FileError>> saved;
    document->performSave(file, SaveOperation::saveAs, [&](std::optional<FileError> error) { saved = error; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved.has_value(); }, kWindowWaitMs));
    ASSERT_FALSE(*saved);
  }
  // Returns null while no visible box has exactly this main text, so it can be polled. The
  // visibility check skips boxes that were answered but are still children of the window.
  QMessageBox* shownBox(const QString& text) const {
    for (QMessageBox* box : window->window()->findChildren<QMessageBox*>())
      if (box->isVisible() && box->text() == text) return box;
    return nullptr;
  }
  static void press(QMessageBox* box, const QString& title) { pressModalButton(box, title); }
  std::string a1() const { return document->book().sheets[0].cellAt(0, 0).input; }

  QTemporaryDir folder;
  std::filesystem::path file;
};

// Ctrl+R and Ctrl+H on the window: neither reads the file again nor hides the program; Ctrl+H
// is Replace, which opens Find and Replace.
TEST_F(RefreshWindow, CtrlRLeavesTheWorkbookAloneAndCtrlHOpensReplace) {
  // Writes to disk without going through the document. If the key press below reloaded the file,
  // A1 would read "Changed elsewhere".
  ASSERT_TRUE(saveWorkbook(refreshWindowBook("Changed elsewhere"), file));
  window->grid->setFocus();
  QTest::keyClick(window->window(), Qt::Key_R, Qt::ControlModifier);
  // The expected result is that nothing happens, so there is no state to wait for; the pause gives
  // an unwanted reload or dialog time to appear.
  QTest::qWait(300);
  EXPECT_EQ(a1(), "Mine");
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

  QTest::keyClick(window->window(), Qt::Key_H, Qt::ControlModifier);
  QWidget* panel = window->openPanel("showFind:");
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(panel->windowTitle(), QStringLiteral("Find and Replace"));
  EXPECT_FALSE(window->window()->isMinimized());
  EXPECT_EQ(a1(), "Mine");
}

// Three values of A1 tell the states apart: "Mine" was saved first, "Changed elsewhere" is now on
// disk, and "Unsaved" exists only in memory.
TEST_F(RefreshWindow, DiscardAndRefreshLoadsTheFileAndKeepsTheShownSheetAndSelection) {
  ASSERT_TRUE(saveWorkbook(refreshWindowBook("Changed elsewhere"), file));
  // An edit, and the Data sheet shown with C3:D4 selected.
  Cell cell = document->book().sheets[0].cellAt(0, 0);
  cell.retype("Unsaved");
  ASSERT_TRUE(document->applyCellChanges(document->book().sheets[0].id, {{Address{0, 0}, cell}}, "Edit Cell"));
  window->showSheet(document->book().sheets[1].id);
  // Addresses count from zero, so {2, 2} is C3 and {3, 3} is D4.
  window->setSelection(Selection{Address{2, 2}, Address{3, 3}});

  // The command returns with its question still open, so the test can look for the box, inspect it
  // and press a button itself.
  window->perform("refreshFromFile:");
  QMessageBox* question = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (question = shownBox(QStringLiteral("Refresh from file?"))) != nullptr; }, kWindowWaitMs));
  EXPECT_TRUE(question->informativeText().contains(QStringLiteral("latest version of Budget.xlsx.")));
  QStringList titles;
  for (QAbstractButton* button : question->buttons()) titles << button->text();
  EXPECT_TRUE(titles.contains(QStringLiteral("Save a Copy\u2026")));
  EXPECT_FALSE(window->commandState("refreshFromFile:", 0).enabled);  // one Refresh at a time
  // Qt draws "&&" in a button's text as one ampersand; a single one would mark a shortcut key.
  press(question, QStringLiteral("Discard && Refresh"));

  // The reload finishes from the event loop; the checks below are meaningful only after the state
  // is back to idle.
  ASSERT_TRUE(QTest::qWaitFor([&] { return document->refreshState == WorkbookRefreshState::idle; }, kWindowWaitMs));
  EXPECT_EQ(a1(), "Changed elsewhere");
  // The edit's undo step does not outlive the workbook it belonged to.
  EXPECT_FALSE(document->undoManager().canUndo());
  EXPECT_EQ(window->currentSheet()->name, "Data");
  EXPECT_EQ(window->grid->selection, (Selection{Address{2, 2}, Address{3, 3}}));
  EXPECT_TRUE(window->commandState("refreshFromFile:", 0).enabled);
}

// Both halves work on the same unsaved edit: Cancel must keep it, and so must a reload that fails
// after the user agreed to discard it.
TEST_F(RefreshWindow, CancelKeepsTheEditsAndAFileThatIsNoWorkbookSaysSo) {
  Cell cell = document->book().sheets[0].cellAt(0, 0);
  cell.retype("Unsaved");
  ASSERT_TRUE(document->applyCellChanges(document->book().sheets[0].id, {{Address{0, 0}, cell}}, "Edit Cell"));
  window->perform("refreshFromFile:");
  QMessageBox* question = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (question = shownBox(QStringLiteral("Refresh from file?"))) != nullptr; }, kWindowWaitMs));
  press(question, QStringLiteral("Cancel"));
  // Checked without a wait: pressing Cancel has already put the state back to idle.
  EXPECT_EQ(document->refreshState, WorkbookRefreshState::idle);
  EXPECT_EQ(a1(), "Unsaved");

  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the refresh reads it. An XLSX file is a zip archive, so this text cannot be opened
  // as one.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "not a zip";
  window->perform("refreshFromFile:");
  // Cancel left the workbook edited, so the question comes up again. The lambda assigns the
  // pointer anew on each poll, so the earlier box is not pressed a second time.
  ASSERT_TRUE(QTest::qWaitFor([&] { return (question = shownBox(QStringLiteral("Refresh from file?"))) != nullptr; }, kWindowWaitMs));
  press(question, QStringLiteral("Discard && Refresh"));
  QMessageBox* failure = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (failure = shownBox(QStringLiteral("Refresh did not finish"))) != nullptr; }, kWindowWaitMs));
  EXPECT_EQ(failure->informativeText(),
            QStringLiteral("The file is not a valid XLSX workbook. Your current workbook has been kept."));
  EXPECT_EQ(a1(), "Unsaved");
  press(failure, QStringLiteral("OK"));
}

TEST_F(RefreshWindow, DiagnosticsGoToTheChosenFileWithoutWorkbookNames) {
  // Puts one known timing into the shared metrics, so that the exported summary has an entry to
  // look for.
  InteractionMetrics::shared().record("open.file_read", 12.5);
  window->perform("exportDiagnostics:");
  FileDestinationSheet* sheet = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (sheet = window->window()->findChild<FileDestinationSheet*>()) != nullptr && sheet->isVisible(); },
      kWindowWaitMs));
  EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Export Local Diagnostics"));
  const std::filesystem::path target = std::filesystem::path(folder.path().toStdString()) / "diagnostics.json";
  // Hands the sheet its path directly instead of typing into its fields.
  sheet->finish(target);
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(target); }, kWindowWaitMs));
  QFile written(QString::fromStdString(target.string()));
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  // The raw bytes are kept beside the parsed object because the last check searches the whole
  // file, whichever field a name might sit in. "Budget" is the stem of the file saved in SetUp.
  const QByteArray bytes = written.readAll();
  const QJsonObject summary = QJsonDocument::fromJson(bytes).object();
  EXPECT_TRUE(summary.value(QStringLiteral("timing")).toObject().contains(QStringLiteral("open.file_read")));
  EXPECT_FALSE(bytes.contains("Budget"));
}

}  // namespace
}  // namespace tarnell

namespace tarnell {
namespace {

TEST_F(RefreshWindow, TheCompatibilityReportOpensFromItsCommand) {
  QString shown;
  // Queued before the command runs, because the command does not return until its modal box is
  // dismissed; the timer fires inside that wait. If no box appears in time, the text stays empty
  // and the final check fails.
  QTimer::singleShot(0, [&] {
    if (!QTest::qWaitFor([&] { return dynamic_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; }, kWindowWaitMs))
      return;
    if (auto* box = dynamic_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      // Joining the two texts with a bar lets one prefix check cover the whole main text and show
      // that it ends there.
      shown = box->text() + "|" + box->informativeText();
      box->accept();
    }
  });
  window->perform("showCompatibility:");
  // A new workbook's default font is one the program ships.
  EXPECT_TRUE(shown.startsWith(QStringLiteral("Standard Excel styling is supported|"))) << shown.toStdString();
}

}  // namespace
}  // namespace tarnell
