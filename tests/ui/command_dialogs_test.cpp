// Commands that ask first, through the real window: the registered dialog shows, its answers
// run the command as one undo step, a cancel changes nothing, and such a command is enabled
// exactly when the window has its dialog.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QToolButton>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>

#include "commands/CommandRegistry.h"
#include "commands/PreparedWorkbooks.h"
#include "commands/ui/CommandDialogs.h"
#include "commands/ui/MainMenuBar.h"
#include "data-tools/ClipboardPayload.h"
#include "editing/ui/FindPanel.h"
#include "document/RecordJob.h"
#include "model/Annotations.h"
#include "platform/Pasteboard.h"
#include "structure/StructureEdits.h"
#include "formatting/StyleCommands.h"
#include "formatting/ui/StyleToolbar.h"
#include "grid/ui/GridView.h"
#include "shell/ui/TarnellWindow.h"
#include "modal_answers.h"
#include "open_workbook_window.h"
#include "window_wait.h"

namespace tarnell {
namespace {

Cell commandDialogCell(const std::string& input, bool bold = false) {
  Cell cell;
  cell.input = input;
  CellStyle style;
  style.bold = bold;
  cell.setStyle(style);
  return cell;
}

// A1 holds a bold formula, A2:A3 numbers; a second sheet lets a sheet be deleted.
Workbook commandDialogBook() {
  Workbook book = newWorkbook();
  book.sheets[0].setCell(0, 0, commandDialogCell("=1+2", true));
  book.sheets[0].setCell(1, 0, commandDialogCell("4"));
  book.sheets[0].setCell(2, 0, commandDialogCell("5"));
  return book;
}

// The button of a dialog titled `text`.
QPushButton* commandDialogButton(QWidget* dialog, const QString& text) {
  for (QPushButton* button : dialog->findChildren<QPushButton*>())
    if (button->text() == text) return button;
  return nullptr;
}

class CommandDialogWindow : public OpenWorkbookWindow {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(openWindowWith(commandDialogBook));
  }
  // Acts on the next modal dialog once it shows (the window's command waits in it meanwhile).
  void answerNextDialog(std::function<void(QWidget*)> act) {
    answered = false;
    QTimer::singleShot(0, [this, act = std::move(act)] {
      QWidget* modal = nullptr;
      if (!QTest::qWaitFor([&] { return (modal = QApplication::activeModalWidget()) != nullptr; }, kWindowWaitMs)) return;
      act(modal);
      answered = true;
    });
  }
  void select(const char* from, const char* to = nullptr) {
    const Address a = *parseAddress(from);
    window->setSelection(Selection{a, to ? *parseAddress(to) : a});
  }
  Cell cellAt(const char* at) const {
    const Address a = *parseAddress(at);
    return document->book().sheets[0].cellAt(a.row, a.col);
  }
  std::size_t undoSteps() const { return document->undoManager().undoCount(); }

  bool answered = false;
};

TEST_F(CommandDialogWindow, FormatCellsChangesTheSelectedCellsInOneUndoStep) {
  ASSERT_TRUE(window->answers("formatCells:"));
  select("A2", "A3");
  const std::size_t before = undoSteps();
  const NumberFormatPreset preset = formatCellsNumberPresets().front();
  answerNextDialog([&](QWidget* dialog) {
    for (QComboBox* box : dialog->findChildren<QComboBox*>()) {
      if (box->accessibleName() == QStringLiteral("Number format")) box->setCurrentIndex(1);  // the first preset
      if (box->accessibleName() == QStringLiteral("Borders")) box->setCurrentText(QStringLiteral("All borders"));
    }
    QTest::mouseClick(commandDialogButton(dialog, QStringLiteral("Apply")), Qt::LeftButton);
  });
  window->perform("formatCells:");
  ASSERT_TRUE(answered);
  EXPECT_TRUE(alerts.empty());
  for (const char* at : {"A2", "A3"}) {
    EXPECT_EQ(cellAt(at).style().format, preset.format) << at;
    ASSERT_TRUE(cellAt(at).style().borders.has_value()) << at;
    EXPECT_TRUE(cellAt(at).style().borders->top.has_value()) << at;
  }
  EXPECT_EQ(cellAt("A1").style().format, "general");  // outside the selection
  EXPECT_EQ(undoSteps(), before + 1);
  EXPECT_EQ(document->undoManager().undoActionName(), style_action::kFormatCells);
  document->undoManager().undo();
  EXPECT_EQ(cellAt("A2").style().format, "general");
  EXPECT_FALSE(cellAt("A2").style().borders.has_value());
}

TEST_F(CommandDialogWindow, RenameSheetTakesTheTypedNameAndCancelChangesNothing) {
  const std::string original = document->book().sheets[0].name;
  const std::size_t before = undoSteps();
  const auto rename = [&](const QString& typed, const QString& button) {
    answerNextDialog([this, typed, button](QWidget* dialog) {
      auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("sheetNameField"));
      ASSERT_NE(field, nullptr);
      EXPECT_EQ(field->text().toStdString(), document->book().sheets[0].name);  // starts on the current name
      field->selectAll();
      QTest::keyClicks(field, typed);
      QTest::mouseClick(commandDialogButton(dialog, button), Qt::LeftButton);
    });
    window->perform("renameSheet:");
    EXPECT_TRUE(answered);
    // The rename runs as the window's record job.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->dataJob.current() == nullptr; }, kWindowWaitMs));
  };
  rename(QStringLiteral("Never"), QStringLiteral("Cancel"));
  EXPECT_EQ(document->book().sheets[0].name, original);
  EXPECT_EQ(undoSteps(), before);
  rename(QStringLiteral("  Budget 2027 "), QStringLiteral("Rename"));
  EXPECT_EQ(document->book().sheets[0].name, "Budget 2027");
  EXPECT_EQ(undoSteps(), before + 1);
  EXPECT_TRUE(alerts.empty());
}

TEST_F(CommandDialogWindow, DeleteRowsAsksFirstAndRunsOnlyOnItsButton) {
  select("A2", "A2");
  const auto answer = [&](const QString& button) {
    answerNextDialog([button](QWidget* dialog) {
      auto* box = qobject_cast<QMessageBox*>(dialog);
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->text(), QStringLiteral("Delete 1 row?"));
      QTest::mouseClick(commandDialogButton(dialog, button), Qt::LeftButton);
    });
    window->perform("deleteRows:");
    EXPECT_TRUE(answered);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->dataJob.current() == nullptr; }, kWindowWaitMs));
  };
  answer(QStringLiteral("Cancel"));
  EXPECT_EQ(cellAt("A2").input, "4");
  answer(QStringLiteral("Delete Rows"));
  EXPECT_EQ(cellAt("A2").input, "5");
  EXPECT_EQ(document->undoManager().undoActionName(), "Delete Rows");
}

// A delete the command would refuse is refused before its question is asked: with 12,000 rows
// (8002:20001) or 1,001 columns selected, or the row search on, its sentence shows at once and
// nothing changes; 1,000 rows are asked about. Any question that does show is cancelled.
TEST_F(CommandDialogWindow, ADeleteTheCommandRefusesIsNotAskedAbout) {
  const struct {
    const char* command;
    Selection selection;
    const char* search;          // the row search's text, or null
    const char* refusal;         // the sentence, or null when the question is asked
    const char* question;        // the question asked, when it is
  } cases[] = {
      {"deleteRows:", {{8001, 0}, {20000, 51}}, nullptr, structure_messages::kSelectionRows, nullptr},
      {"deleteColumns:", {{0, 0}, {2, 1000}}, nullptr, structure_messages::kSelectionRows, nullptr},
      {"deleteRows:", {{1, 0}, {1, 0}}, "4", structure_messages::kClearFilters, nullptr},
      {"deleteColumns:", {{1, 0}, {1, 0}}, "4", structure_messages::kClearFilters, nullptr},
      {"deleteRows:", {{4, 0}, {1003, 0}}, nullptr, nullptr, "Delete 1000 rows?"},
  };
  // A sheet long and wide enough to select them.
  Workbook large = document->book();
  large.sheets[0].rowCount = 25'000;
  large.sheets[0].columnCount = 1'100;
  ASSERT_TRUE(document->commitWorkbookEdit(large, "Size"));
  const Workbook before = document->book();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + cellKey(c.selection.anchor) + ":" + cellKey(c.selection.head));
    window->grid->applyRowSearch(c.search ? c.search : "");
    window->setSelection(c.selection);
    ASSERT_EQ(window->grid->selection, c.selection);
    alerts.clear();
    // Polls for a question while the command runs; one that shows is read and cancelled.
    QString asked;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible()) return;
      asked = box->text();
      pressModalButton(box, QStringLiteral("Cancel"));
    });
    poll.start();
    window->perform(c.command);
    poll.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->dataJob.current() == nullptr; }, kWindowWaitMs));
    if (c.refusal) {
      EXPECT_EQ(asked.toStdString(), "");
      ASSERT_EQ(alerts.size(), 1u);
      EXPECT_EQ(alerts.front(), c.refusal);
    } else {
      EXPECT_EQ(asked.toStdString(), c.question);
      EXPECT_TRUE(alerts.empty());
    }
    EXPECT_EQ(document->book(), before);
  }
}

TEST_F(CommandDialogWindow, ATabsDeleteSheetDeletesThatTabsSheetAfterItsQuestion) {
  Workbook two = document->book();
  Outcome<Workbook> added = appendReportSheet(two);
  ASSERT_TRUE(added);
  ASSERT_TRUE(document->commitWorkbookEdit(*added, "Add Sheet"));
  ASSERT_EQ(window->tabButtons.size(), 2u);
  const std::string first = document->book().sheets[0].id;
  const std::string second = document->book().sheets[1].id;
  ASSERT_EQ(window->sheetID, first);
  QAction* deleteItem = nullptr;
  for (QAction* item : window->tabButtons[1]->actions())
    if (item->property(kMenuActionProperty).toString() == QStringLiteral("deleteSheet:")) deleteItem = item;
  ASSERT_NE(deleteItem, nullptr);
  answerNextDialog([](QWidget* dialog) {
    QTest::mouseClick(commandDialogButton(dialog, QStringLiteral("Delete Sheet")), Qt::LeftButton);
  });
  deleteItem->trigger();
  ASSERT_TRUE(answered);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->dataJob.current() == nullptr; }, kWindowWaitMs));
  ASSERT_EQ(document->book().sheets.size(), 1u);
  EXPECT_EQ(document->book().sheets[0].id, first);
}

TEST_F(CommandDialogWindow, PasteSpecialValuesPastesTheValueWithoutFormulaOrFormatting) {
  select("A1");
  window->perform("copyCells:");
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->answers("showPasteSpecial:"); }, kWindowWaitMs));
  select("C1");
  const std::size_t before = undoSteps();
  answerNextDialog([](QWidget* dialog) {
    auto* content = dialog->findChild<QComboBox*>();
    ASSERT_NE(content, nullptr);
    content->setCurrentText(QStringLiteral("Values"));
    QTest::mouseClick(commandDialogButton(dialog, QStringLiteral("Paste")), Qt::LeftButton);
  });
  window->perform("showPasteSpecial:");
  ASSERT_TRUE(answered);
  EXPECT_TRUE(alerts.empty()) << (alerts.empty() ? "" : alerts.front());
  // The calculated value as a constant, not the formula.
  EXPECT_EQ(cellAt("C1").input.rfind('=', 0), std::string::npos) << cellAt("C1").input;
  EXPECT_EQ(literalInputValue(cellAt("C1").input), Value::number(3));
  EXPECT_FALSE(cellAt("C1").style().bold);
  EXPECT_EQ(undoSteps(), before + 1);
  // A cancelled Paste Special pastes nothing.
  select("D1");
  answerNextDialog([](QWidget* dialog) { QTest::mouseClick(commandDialogButton(dialog, QStringLiteral("Cancel")), Qt::LeftButton); });
  window->perform("showPasteSpecial:");
  ASSERT_TRUE(answered);
  EXPECT_TRUE(cellAt("D1").input.empty());
  EXPECT_EQ(undoSteps(), before + 1);
}

// Find and Replace is a panel beside the window: it stays open between Next, Previous and
// Replace, keeps its texts when closed and opened again, and a search under way is cancelled
// by Cancel, which closes the panel when nothing runs.
TEST_F(CommandDialogWindow, FindStaysOpenKeepsItsTextsAndCancelsASearch) {
  select("C5");
  window->perform("showFind:");
  auto* panel = dynamic_cast<FindPanel*>(window->openPanel("showFind:"));
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_FALSE(panel->isModal());
  EXPECT_EQ(panel->focusWidget(), panel->find);
  QTest::keyClicks(panel->find, QStringLiteral("5"));
  QTest::keyClick(panel->find, Qt::Key_Return);  // Return is Next
  ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->searching(); }, kWindowWaitMs));
  EXPECT_EQ(window->grid->selection.head, (Address{2, 0}));  // A3 holds 5
  EXPECT_EQ(panel->status->text(), QStringLiteral("1 of 1 \u00B7 ") + QString::fromStdString(document->book().sheets[0].name) +
                                       QStringLiteral("!A3"));
  EXPECT_TRUE(panel->isVisible());
  QTest::mouseClick(panel->previous, Qt::LeftButton);  // steps through the kept match: no search
  EXPECT_FALSE(panel->searching());
  EXPECT_EQ(window->grid->selection.head, (Address{2, 0}));

  // Replace: the shown match is replaced, as one undo step; the panel stays.
  panel->replacement->setText(QStringLiteral("6"));
  const std::size_t before = undoSteps();
  QTest::mouseClick(panel->replace, Qt::LeftButton);
  EXPECT_EQ(cellAt("A3").input, "6");
  EXPECT_EQ(undoSteps(), before + 1);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_TRUE(panel->status->text().startsWith(QStringLiteral("Replaced 1 cell.")));

  // A search cancelled before its result lands leaves the selection where it was.
  select("C5");
  panel->find->setText(QStringLiteral("4"));
  QTest::mouseClick(panel->next, Qt::LeftButton);
  ASSERT_TRUE(panel->searching());
  QTest::mouseClick(panel->cancel, Qt::LeftButton);
  EXPECT_EQ(panel->status->text(), QStringLiteral("Search cancelled."));
  QTest::qWait(200);
  EXPECT_EQ(window->grid->selection.head, (Address{4, 2}));
  EXPECT_TRUE(panel->isVisible());
  // With nothing running Cancel closes it; opened again it keeps what was typed.
  QTest::mouseClick(panel->cancel, Qt::LeftButton);
  EXPECT_FALSE(panel->isVisible());
  window->perform("showFind:");
  EXPECT_EQ(window->openPanel("showFind:"), panel);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(panel->find->text(), QStringLiteral("4"));
  EXPECT_EQ(panel->replacement->text(), QStringLiteral("6"));
}

// Replace All runs in the background with the progress panel: Cancel there leaves every cell
// and the undo history as they were; an edit committed meanwhile wins over the result, and run
// again it commits as one undo step with its status.
TEST_F(CommandDialogWindow, ReplaceAllRunsAsAJobThatCancelOrAnEditMeanwhileLeavesUndone) {
  window->perform("showFind:");
  auto* panel = dynamic_cast<FindPanel*>(window->openPanel("showFind:"));
  ASSERT_NE(panel, nullptr);
  panel->find->setText(QStringLiteral("4"));
  panel->replacement->setText(QStringLiteral("9"));
  const std::size_t before = undoSteps();
  const Workbook unchanged = document->book();
  {
    const JobsHeldUntilCancelled held;
    bool cancelled = false;
    QTimer::singleShot(0, [&cancelled] { cancelled = cancelShownProgressPanel("Replace All"); });
    QTest::mouseClick(panel->replaceAllButton, Qt::LeftButton);
    ASSERT_TRUE(cancelled);
    EXPECT_TRUE(alerts.empty()) << alerts.front();
    EXPECT_EQ(document->book(), unchanged);
    EXPECT_EQ(undoSteps(), before);
    EXPECT_EQ(panel->status->text(), QStringLiteral("Search cancelled."));
  }
  {
    const JobsHeldUntilCancelled held;
    Workbook typed;
    QTimer::singleShot(0, [this, &held, &typed] {
      if (!shownProgressPanel()) return;
      typed = commitTypingMeanwhile(0, 3, "typed");
      held.release();
    });
    QTest::mouseClick(panel->replaceAllButton, Qt::LeftButton);
    EXPECT_EQ(alerts, (std::vector<std::string>{kWorkbookChangedDuringJobMessage}));
    EXPECT_EQ(document->book(), typed);
    EXPECT_EQ(cellAt("A2").input, "4");
    EXPECT_EQ(cellAt("D1").input, "typed");
  }
  alerts.clear();
  const std::size_t typedSteps = undoSteps();
  QTest::mouseClick(panel->replaceAllButton, Qt::LeftButton);
  EXPECT_TRUE(alerts.empty()) << alerts.front();
  EXPECT_EQ(cellAt("A2").input, "9");
  EXPECT_EQ(undoSteps(), typedSteps + 1);
  EXPECT_EQ(document->undoManager().undoActionName(), "Replace All");
  EXPECT_TRUE(panel->status->text().startsWith(QStringLiteral("Replaced 1 cell.")));
  window->perform("undo:");
  EXPECT_EQ(cellAt("A2").input, "4");
}

TEST_F(CommandDialogWindow, TheHomePanelsStyleToolbarRunsItsCommandsOnTheSelection) {
  ASSERT_NE(window->styleToolbar, nullptr);
  EXPECT_TRUE(window->styleToolbar->isVisibleTo(window->window()));
  select("A2", "A3");
  const std::size_t before = undoSteps();
  QTest::mouseClick(window->styleToolbar->italic, Qt::LeftButton);
  EXPECT_EQ(cellAt("A2").style().italic, true);
  EXPECT_EQ(cellAt("A3").style().italic, true);
  EXPECT_NE(cellAt("A1").style().italic, true);
  EXPECT_EQ(undoSteps(), before + 1);
  EXPECT_EQ(document->undoManager().undoActionName(), "Italic");
  QTest::mouseClick(window->styleToolbar->horizontal->button(2), Qt::LeftButton);
  EXPECT_EQ(cellAt("A3").style().horizontal, "right");
  EXPECT_TRUE(window->styleToolbar->italic->isChecked());  // the toolbar shows the active cell
}

TEST_F(CommandDialogWindow, EveryCommandThatAsksFirstHasItsDialogAndIsEnabledByIt) {
  const CommandRegistry& registry = CommandRegistry::shared();
  for (const std::string& id : registry.identifiers()) {
    if (!registry.asksFirst(id)) continue;
    EXPECT_TRUE(CommandDialogs::shared().contains(id)) << id;
    CommandContext context = window->commandContext();
    EXPECT_EQ(registry.state(id, context).enabled, window->commandState(id, context).enabled) << id;
    // The same window without the dialog could not ask: the command waits disabled.
    context.window.canAsk = nullptr;
    EXPECT_FALSE(registry.state(id, context).enabled) << id;
  }
  EXPECT_TRUE(window->answers("formatCells:"));
  EXPECT_TRUE(window->answers("renameSheet:"));
  EXPECT_FALSE(window->answers("deleteSheet:"));  // one sheet: its own rule still holds
}

}  // namespace
}  // namespace tarnell

namespace tarnell {
namespace {

TEST_F(CommandDialogWindow, CutThenPasteMovesTheCellsInTheWindow) {
  // A2:A3 (4 and 5) move to C5:C6; A1's formula is shown by what it read.
  select("A2", "A3");
  window->perform("cutCells:");
  select("C5");
  const std::size_t before = undoSteps();
  window->perform("pasteCells:");
  // The move runs as the window's record job: the workbook changes when it completes.
  ASSERT_TRUE(QTest::qWaitFor([&] { return undoSteps() == before + 1 || !alerts.empty(); }, kWindowWaitMs));
  EXPECT_TRUE(alerts.empty()) << (alerts.empty() ? "" : alerts.front());
  EXPECT_EQ(cellAt("C5").input, "4");
  EXPECT_EQ(cellAt("C6").input, "5");
  EXPECT_TRUE(cellAt("A2").input.empty());
  EXPECT_EQ(undoSteps(), before + 1);
  EXPECT_EQ(document->undoManager().undoActionName(), "Move Cut Cells");
  EXPECT_EQ(window->grid->selection, (Selection{*parseAddress("C5"), *parseAddress("C6")}));
  // The cut is spent: the clipboard was emptied after the commit.
  EXPECT_FALSE(generalPasteboard().has(kClipboardCellsMimeType));
}

TEST_F(CommandDialogWindow, CopyAndPasteCarryANoteAndALinkToTheirNewCells) {
  Workbook book = document->book();
  CellNote note;
  note.id = "n";
  note.address = "A2";
  note.author = "Ann";
  note.text = "four";
  book.sheets[0].notes = std::vector<CellNote>{note};
  HyperlinkFields link;
  link.id = "l";
  link.range = MergeRange{*parseAddress("A2"), *parseAddress("A3")};
  link.target = "https://example.com/";
  book.sheets[0].hyperlinks = std::vector<CellHyperlink>{hyperlinkRecord(link)};
  ASSERT_TRUE(document->commitWorkbookEdit(book, "Notes"));
  select("A2", "A3");
  window->perform("copyCells:");
  select("E2");
  window->perform("pasteCells:");
  EXPECT_TRUE(alerts.empty()) << (alerts.empty() ? "" : alerts.front());
  const Sheet& sheet = document->book().sheets[0];
  ASSERT_TRUE(sheet.notes);
  ASSERT_EQ(sheet.notes->size(), 2u);
  EXPECT_EQ(sheet.notes->back().address, "E2");
  EXPECT_EQ(sheet.notes->back().text, "four");
  ASSERT_TRUE(sheet.hyperlinks);
  ASSERT_EQ(sheet.hyperlinks->size(), 3u);  // one per pasted cell
  EXPECT_EQ(hyperlinkFields(sheet.hyperlinks->back())->range.start, *parseAddress("E3"));
  EXPECT_EQ(cellAt("E2").input, "4");
  EXPECT_EQ(document->undoManager().undoActionName(), "Paste Cells");
  window->perform("undo:");
  EXPECT_EQ(document->book().sheets[0].notes->size(), 1u);
}

TEST_F(CommandDialogWindow, AMoveOfCutCellsOvertakenByAnEditChangesNothing) {
  // A cut made while a calculation runs is prepared in the background, and its paste would wait
  // for it: each cut here follows a settled calculation, so its move starts at once.
  const auto settled = [&] {
    return QTest::qWaitFor(
        [&] { return !document->engine().isCalculating() && !document->engine().nativePending(); }, kWindowWaitMs);
  };
  ASSERT_TRUE(settled());
  select("A2", "A3");
  window->perform("cutCells:");
  select("C5");
  window->perform("pasteCells:");
  // Before the job's result arrives the workbook changes: the result is refused.
  ASSERT_NE(window->dataJob.current(), nullptr);
  const Workbook afterEdit = commitTypingMeanwhile(9, 0, "7");
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->dataJob.current() == nullptr; }, kWindowWaitMs));
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts.front(), kWorkbookChangedDuringJobMessage);
  EXPECT_EQ(document->book(), afterEdit);
  EXPECT_EQ(cellAt("A2").input, "4");
  // A cancelled move shows nothing and changes nothing.
  ASSERT_TRUE(settled());
  alerts.clear();
  window->perform("cutCells:");
  select("E5");
  window->perform("pasteCells:");
  ASSERT_NE(window->dataJob.current(), nullptr);
  window->dataJob.current()->token->stop();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->dataJob.current() == nullptr; }, kWindowWaitMs));
  EXPECT_TRUE(alerts.empty());
  EXPECT_EQ(document->book(), afterEdit);
}

}  // namespace
}  // namespace tarnell

namespace tarnell {
namespace {

// The menu bar's item that runs `action`.
QAction* commandDialogMenuItem(QMenuBar* bar, const QString& action) {
  std::function<QAction*(const QList<QAction*>&)> find = [&](const QList<QAction*>& actions) -> QAction* {
    for (QAction* item : actions) {
      if (item->property(kMenuActionProperty).toString() == action) return item;
      if (item->menu())
        if (QAction* inner = find(item->menu()->actions())) return inner;
    }
    return nullptr;
  };
  return find(bar->actions());
}

TEST_F(CommandDialogWindow, TheEditMenusCopyAndPasteActOnCellsOrOnTheFocusedText) {
  QAction* copy = commandDialogMenuItem(window->menuBar(), QStringLiteral("copy:"));
  QAction* paste = commandDialogMenuItem(window->menuBar(), QStringLiteral("paste:"));
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(paste, nullptr);
  window->refreshCommandStates();
  EXPECT_TRUE(copy->isEnabled());
  // The grid focused: A2 (4) copied to C2.
  select("A2");
  window->grid->setFocus();
  copy->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->answers("showPasteSpecial:"); }, kWindowWaitMs));
  select("C2");
  window->grid->setFocus();
  paste->trigger();
  EXPECT_EQ(cellAt("C2").input, "4");
  // The formula bar focused: the text goes into the field, not into the cells.
  QApplication::clipboard()->setText(QStringLiteral("typed"));
  window->formulaField->setFocus();
  window->formulaField->clear();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == window->formulaField; }, kWindowWaitMs));
  paste->trigger();
  EXPECT_EQ(window->formulaField->text(), QStringLiteral("typed"));
  EXPECT_EQ(cellAt("C2").input, "4");
}

}  // namespace
}  // namespace tarnell
