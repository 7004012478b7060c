// The conditional formatting manager, the rule editor, the validation editor and the cell
// choices menu through the real window: each new, edited and deleted rule is one undo step, and
// Alt+Down on a list cell pops up its choices under the cell.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "conditional/ConditionalRuleEditing.h"
#include "grid/ui/GridView.h"
#include "model/ValidationRecord.h"
#include "package-reader/ExcelImport.h"
#include "shell/ui/TarnellWindow.h"
#include "open_workbook_window.h"
#include "window_wait.h"

namespace tarnell {
namespace {

struct EditorStep {
  QString title;                      // the dialog's window title
  std::function<void(QWidget*)> act;  // fills it in and presses a button
};

// Finds a control by its type and accessible name, so the tests don't depend on the dialog's
// layout. Returns null when nothing matches, which callers should check before using the result.
template <typename T>
T* editorControl(QWidget* dialog, const QString& name) {
  for (T* control : dialog->findChildren<T*>())
    if (control->accessibleName() == name) return control;
  return nullptr;
}

void editorPress(QWidget* dialog, const QString& title) {
  for (QPushButton* button : dialog->findChildren<QPushButton*>())
    if (button->text() == title) {
      // The click can close the dialog, so the loop ends here and does not touch its other buttons
      // again.
      QTest::mouseClick(button, Qt::LeftButton);
      return;
    }
  // This records a failure but does not stop the caller, and the dialog stays open.
  ADD_FAILURE() << "No button " << title.toStdString();
}

void editorType(QWidget* dialog, const QString& name, const QString& text) {
  QLineEdit* field = editorControl<QLineEdit>(dialog, name);
  // Leaves only this helper when the field is missing; the step that called it goes on to press
  // its button.
  ASSERT_NE(field, nullptr) << name.toStdString();
  // Replaces the whole text at once, so whatever the form had filled in is gone.
  field->setText(text);
}

Workbook editorsBook() {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets[0];
  for (int row = 0; row < 5; ++row) {
    Cell cell;
    // A1:A5 become 0, 3, 6, 9 and 12, with values on both sides of the 5 that the rules compare
    // with.
    cell.input = std::to_string(row * 3);
    sheet.setCell(row, 0, std::move(cell));
  }
  return book;
}

// Opens the window on `editorsBook` and answers its modal dialogs. A test first lists its answers
// with `answerDialogs`, then runs the command, which returns after the dialogs have closed.
// `answered` then tells how many steps were carried out, so a dialog that never came shows up as a
// count that is too low.
class ConditionalEditors : public OpenWorkbookWindow {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(openWindowWith(editorsBook));
  }

  // Answers the dialogs that open one after another, each found by its title.
  void answerDialogs(std::vector<EditorStep> steps) {
    // Starts from zero for each list of steps, so a test can compare the count with the length of
    // its latest list.
    answered = 0;
    // The timers run after this function has returned, so they share ownership of the steps.
    auto shared = std::make_shared<std::vector<EditorStep>>(std::move(steps));
    // Must be queued before the command runs, since the command does not return while its dialog
    // waits for an answer.
    QTimer::singleShot(0, [this, shared] { answerStep(shared, 0); });
  }
  void answerStep(const std::shared_ptr<std::vector<EditorStep>>& steps, std::size_t index) {
    if (index >= steps->size()) return;
    const EditorStep& step = (*steps)[index];
    QWidget* modal = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] {
          modal = QApplication::activeModalWidget();
          // Matching the title as well keeps a step from acting on the previous dialog while that
          // one is still closing.
          return modal && modal->windowTitle() == step.title;
        },
        kWindowWaitMs);
    // If the dialog does not appear in time the chain ends: later steps don't run and `answered`
    // stays short.
    if (!shown) return;
    // The next step is queued before this one acts. The button pressed by `act` may open the next
    // dialog before the click returns, and a step queued afterwards would then come too late to
    // answer it.
    QTimer::singleShot(0, [this, steps, index] { answerStep(steps, index + 1); });
    step.act(modal);
    ++answered;
  }

  const Sheet& sheet() const { return document->book().sheets[0]; }
  // A sheet without a rule list and one with an empty list both count as 0.
  std::size_t ruleCount() const { return sheet().conditionalFormats ? sheet().conditionalFormats->size() : 0; }

  std::size_t answered = 0;
};

TEST_F(ConditionalEditors, TheManagerCreatesEditsAndDeletesABasicRule) {
  ASSERT_TRUE(window->answers("showConditionalFormatting:"));
  window->setSelection(Selection{{0, 0}, {4, 0}});
  answerDialogs({{QStringLiteral("Conditional Formatting"),
                  [](QWidget* chooser) {
                    QComboBox* rules = editorControl<QComboBox>(chooser, QStringLiteral("Conditional formatting rule"));
                    ASSERT_NE(rules, nullptr);
                    // The sheet has no rules yet, so the four entries, 0 to 3, are for new ones.
                    // Existing rules are listed after them.
                    EXPECT_EQ(rules->count(), 4);
                    EXPECT_EQ(rules->currentIndex(), 0);
                    editorPress(chooser, QStringLiteral("Continue"));
                  }},
                 {QStringLiteral("New Conditional Rule"), [](QWidget* form) {
                    QLineEdit* ranges = editorControl<QLineEdit>(form, QStringLiteral("Range(s)"));
                    ASSERT_NE(ranges, nullptr);
                    // The form takes its range from the selection: rows 0 to 4 of column 0 read
                    // A1:A5.
                    EXPECT_EQ(ranges->text(), QStringLiteral("A1:A5"));
                    editorType(form, QStringLiteral("Text / number"), QStringLiteral("5"));
                    editorPress(form, QStringLiteral("Apply"));
                  }}});
  window->perform("showConditionalFormatting:");
  ASSERT_EQ(answered, 2u);
  EXPECT_TRUE(alerts.empty()) << (alerts.empty() ? "" : alerts.front());
  ASSERT_EQ(ruleCount(), 1u);
  // A copy, not a reference, because the list changes below and the id is compared again after the
  // edit.
  const ConditionalStyleRule created = sheet().conditionalFormats->front();
  EXPECT_EQ(created.kind, "cellIs");
  // The test set only the number, so the comparison and the fill are what the form starts with.
  EXPECT_EQ(created.comparison, "greaterThan");
  EXPECT_EQ(created.formulas, std::vector<std::string>{"5"});
  EXPECT_EQ(created.fields, std::vector<std::string>{"fill"});
  EXPECT_EQ(document->undoManager().undoActionName(), "Conditional Formatting");
  const std::size_t steps = document->undoManager().undoCount();

  // Edit: the rule at the active cell is preselected.
  window->setSelection(Selection{{2, 0}, {2, 0}});
  answerDialogs({{QStringLiteral("Conditional Formatting"),
                  [](QWidget* chooser) {
                    // Entry 4 is the first one after the four for new rules: the rule made above,
                    // whose range A1:A5 contains the active cell A3.
                    EXPECT_EQ(editorControl<QComboBox>(chooser, QStringLiteral("Conditional formatting rule"))->currentIndex(), 4);
                    editorPress(chooser, QStringLiteral("Continue"));
                  }},
                 {QStringLiteral("Edit Conditional Rule"), [](QWidget* form) {
                    EXPECT_EQ(editorControl<QLineEdit>(form, QStringLiteral("Range(s)"))->text(), QStringLiteral("A1:A5"));
                    editorType(form, QStringLiteral("Text / number"), QStringLiteral("7"));
                    editorPress(form, QStringLiteral("Apply"));
                  }}});
  window->perform("showConditionalFormatting:");
  ASSERT_EQ(answered, 2u);
  ASSERT_EQ(ruleCount(), 1u);
  // The same id shows that the edit changed the rule in place and did not delete it and add
  // another.
  EXPECT_EQ(sheet().conditionalFormats->front().id, created.id);
  EXPECT_EQ(sheet().conditionalFormats->front().formulas, std::vector<std::string>{"7"});
  EXPECT_EQ(document->undoManager().undoCount(), steps + 1);

  // Delete.
  answerDialogs({{QStringLiteral("Conditional Formatting"), [](QWidget* chooser) {
                    // A3 is still selected, so the chooser opens on the same rule and nothing has
                    // to be picked first.
                    editorPress(chooser, QStringLiteral("Delete Rule"));
                  }}});
  window->perform("showConditionalFormatting:");
  EXPECT_EQ(ruleCount(), 0u);
  EXPECT_EQ(document->undoManager().undoActionName(), "Remove Conditional Rule");
  EXPECT_EQ(document->undoManager().undoCount(), steps + 2);
  // The steps come off in reverse: this undo brings back the deleted rule with its 7, and the next
  // one returns the edit to 5.
  document->undoManager().undo();
  ASSERT_EQ(ruleCount(), 1u);
  EXPECT_EQ(sheet().conditionalFormats->front().formulas, std::vector<std::string>{"7"});
  document->undoManager().undo();
  EXPECT_EQ(sheet().conditionalFormats->front().formulas, std::vector<std::string>{"5"});
}

TEST_F(ConditionalEditors, TheRuleEditorMakesAndChangesAFormulaRule) {
  window->setSelection(Selection{{0, 0}, {4, 0}});
  answerDialogs({{QStringLiteral("Conditional Formatting"),
                  [](QWidget* chooser) {
                    // Entry 1 makes a rule from a formula, stored with the kind "expression".
                    editorControl<QComboBox>(chooser, QStringLiteral("Conditional formatting rule"))->setCurrentIndex(1);
                    editorPress(chooser, QStringLiteral("Continue"));
                  }},
                 {QStringLiteral("New Conditional Rule"), [](QWidget* form) {
                    QCheckBox* bold = editorControl<QCheckBox>(form, QStringLiteral("Bold"));
                    ASSERT_NE(bold, nullptr);
                    // The partial state means that the rule says nothing about bold. Applying it
                    // untouched therefore leaves "fill" as the rule's only field.
                    EXPECT_EQ(bold->checkState(), Qt::PartiallyChecked);
                    // The outer spaces and the equals sign are dropped on the way in: " =A1>5 " is
                    // stored as "A1>5".
                    editorType(form, QStringLiteral("Formula"), QStringLiteral(" =A1>5 "));
                    editorPress(form, QStringLiteral("Apply"));
                  }}});
  window->perform("showConditionalFormatting:");
  ASSERT_EQ(answered, 2u);
  EXPECT_TRUE(alerts.empty()) << (alerts.empty() ? "" : alerts.front());
  ASSERT_EQ(ruleCount(), 1u);
  EXPECT_EQ(sheet().conditionalFormats->front().kind, "expression");
  EXPECT_EQ(sheet().conditionalFormats->front().formulas, std::vector<std::string>{"A1>5"});
  EXPECT_EQ(sheet().conditionalFormats->front().fields, std::vector<std::string>{"fill"});
  EXPECT_EQ(document->undoManager().undoActionName(), "Conditional Formatting");

  // An unsafe formula is refused with its sentence and changes nothing.
  const Workbook before = document->book();
  answerDialogs({{QStringLiteral("Conditional Formatting"),
                  [](QWidget* chooser) { editorPress(chooser, QStringLiteral("Continue")); }},
                 {QStringLiteral("Edit Conditional Rule"), [](QWidget* form) {
                    // Only the priority is changed here. 0 lies just below the allowed 1 to
                    // 65,535, so Apply is refused and the book stays as it was.
                    editorType(form, QStringLiteral("Priority"), QStringLiteral("0"));
                    editorPress(form, QStringLiteral("Apply"));
                  }}});
  window->perform("showConditionalFormatting:");
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts.front(), "Choose valid ranges and an unused priority from 1 to 65,535.");
  EXPECT_EQ(document->book(), before);
}

TEST_F(ConditionalEditors, TheValidationEditorAndTheCellChoices) {
  window->setSelection(Selection{{0, 1}, {3, 1}});
  answerDialogs({{QStringLiteral("Data Validation"), [](QWidget* form) {
                    QComboBox* allow = editorControl<QComboBox>(form, QStringLiteral("Allow"));
                    ASSERT_NE(allow, nullptr);
                    EXPECT_EQ(allow->currentText(), QStringLiteral("List"));
                    // The choices are typed without quotes, and the form stores them as one quoted
                    // list. The form opened later for Remove Rule shows that quoted text.
                    editorType(form, QStringLiteral("List / first bound"), QStringLiteral("Red,Green,5"));
                    editorPress(form, QStringLiteral("Apply"));
                  }}});
  window->perform("showValidation:");
  ASSERT_EQ(answered, 1u);
  EXPECT_TRUE(alerts.empty()) << (alerts.empty() ? "" : alerts.front());
  ASSERT_TRUE(sheet().validations);
  ASSERT_EQ(sheet().validations->size(), 1u);
  EXPECT_EQ(validationFields(sheet().validations->front()).first, "\"Red,Green,5\"");
  EXPECT_EQ(document->undoManager().undoActionName(), "Data Validation");

  // Alt+Down on a cell of the list pops its choices up under the cell; a chosen 5 is a number.
  window->setSelection(Selection{{2, 1}, {2, 1}});
  GridView* grid = window->grid;
  // After the form's dialog the window is made active again, as a person returning to it would.
  window->window()->activateWindow();
  // Activation is asynchronous, so the key press has to wait until the window really is active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
  bool chosen = false;
  QPoint shownAt;
  // Queued before the key press, so that the menu is answered even if the key press does not
  // return while it is open.
  QTimer::singleShot(0, [&] {
    QMenu* menu = nullptr;
    if (!QTest::qWaitFor([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }, kWindowWaitMs))
      return;
    // The position is read while the menu is still open, because Return closes it.
    shownAt = menu->pos();
    QStringList titles;
    for (QAction* action : menu->actions()) titles << action->text();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Red"), QStringLiteral("Green"), QStringLiteral("5")}));
    // Index 2 is the third choice, "5".
    menu->setActiveAction(menu->actions().at(2));
    QTest::keyClick(menu, Qt::Key_Return);
    chosen = true;
  });
  // A menu nobody answered must not hold the test forever.
  QTimer::singleShot(8000, [] {
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  });
  grid->setFocus();
  QTest::keyClick(window->window(), Qt::Key_Down, Qt::AltModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return chosen; }, kWindowWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return sheet().cellAt(2, 1).input == "5"; }, kWindowWaitMs)) << sheet().cellAt(2, 1).input;
  const GridRect viewport = grid->viewportRect();
  const GridRect rect = grid->geometry().cellRect(2, 1, viewport);
  // The cell's rectangle is in the sheet's coordinates. Subtracting the viewport's origin gives
  // the place inside the grid, which is then mapped to the screen. `rect.bottom()` makes it the
  // cell's lower left corner.
  const QPoint under = grid->mapToGlobal(QPoint(static_cast<int>(rect.x - viewport.x), static_cast<int>(rect.bottom() - viewport.y)));
  // The casts to int drop fractions of a pixel, so a difference of up to 2 pixels is accepted.
  EXPECT_LE(std::abs(shownAt.x() - under.x()), 2) << shownAt.x() << "," << shownAt.y() << " vs " << under.x() << "," << under.y();
  EXPECT_LE(std::abs(shownAt.y() - under.y()), 2);

  // Typing a value outside the list is refused.
  const std::size_t steps = document->undoManager().undoCount();
  // Sends the value straight to the command without the menu, so the command itself must check it
  // against the list.
  window->perform("chooseCellValue:", nlohmann::json{{"value", "Blue"}});
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(sheet().cellAt(2, 1).input, "5");

  // Remove Rule on a cell of the rule.
  answerDialogs({{QStringLiteral("Data Validation"), [](QWidget* form) {
                    EXPECT_EQ(editorControl<QLineEdit>(form, QStringLiteral("List / first bound"))->text(),
                              QStringLiteral("\"Red,Green,5\""));
                    editorPress(form, QStringLiteral("Remove Rule"));
                  }}});
  window->perform("showValidation:");
  // The rule may leave an empty list behind or no list at all, and both are accepted.
  EXPECT_TRUE(!sheet().validations || sheet().validations->empty());
  EXPECT_EQ(document->undoManager().undoCount(), steps + 1);
  document->undoManager().undo();
  EXPECT_EQ(sheet().validations->size(), 1u);

  // No list at the cell: the menu says so.
  window->setSelection(Selection{{0, 4}, {0, 4}});
  window->perform("showCellChoices:");
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts.back(), "Select a cell with list validation first.");
}

// A workbook whose icon set over F2:F6 links to a second copy in the file that cannot be
// rewritten here, beside two linked data bars.
Workbook linkedEditorsBook() {
  ImportOutcome opened = importExcelWorkbook((std::filesystem::path(TARNELL_FIXTURES_DIR) / "linked-databars.xlsx").string());
  // An ASSERT cannot be used in a function that returns a value. A failed import is recorded here
  // and a new workbook returned, so the window can still open.
  EXPECT_TRUE(opened) << (opened ? "" : opened.error().error.message);
  return opened ? std::move(opened).value() : newWorkbook();
}

// Reuses the dialog helpers of ConditionalEditors on the imported workbook. Its set-up calls
// WindowTest's directly, because the parent's would open `editorsBook` first.
class ConditionalLinkedEditors : public ConditionalEditors {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(openWindowWith(linkedEditorsBook));
  }
};

// The manager offers such a rule, says why it cannot be edited instead of showing its form, and
// still deletes it as one step.
TEST_F(ConditionalLinkedEditors, ARuleWhoseCopyCannotBeRewrittenSaysWhyAndCanBeDeleted) {
  ASSERT_EQ(ruleCount(), 3u);
  // F2 is the first cell of the icon set's range, so the chooser preselects that rule.
  window->setSelection(Selection{{1, 5}, {1, 5}});
  const Workbook before = document->book();
  // Should the rule's form show, it is cancelled at once, so the test fails instead of waiting.
  bool formShown = false;
  QTimer formGuard;
  // The timer keeps firing while a modal dialog runs its own event loop, so it can close the form
  // even though the command has not returned.
  formGuard.setInterval(20);
  QObject::connect(&formGuard, &QTimer::timeout, [&formShown] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal->windowTitle() != QStringLiteral("Edit Conditional Rule")) return;
    formShown = true;
    editorPress(modal, QStringLiteral("Cancel"));
  });
  formGuard.start();
  // Only the chooser is listed as a step. Continue must lead to the alert and not to a second
  // dialog.
  answerDialogs({{QStringLiteral("Conditional Formatting"), [](QWidget* chooser) {
                    editorPress(chooser, QStringLiteral("Continue"));
                  }}});
  window->perform("showConditionalFormatting:");
  formGuard.stop();
  EXPECT_FALSE(formShown);
  ASSERT_EQ(answered, 1u);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts.front(), conditional_text::kLinkedCopy);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(document->book(), before);

  // The refusal changed neither the selection nor the rules, so the chooser opens on the same rule
  // again and Delete Rule takes the count from 3 to 2.
  answerDialogs({{QStringLiteral("Conditional Formatting"), [](QWidget* chooser) {
                    editorPress(chooser, QStringLiteral("Delete Rule"));
                  }}});
  window->perform("showConditionalFormatting:");
  ASSERT_EQ(answered, 1u);
  EXPECT_EQ(ruleCount(), 2u);
  EXPECT_EQ(document->undoManager().undoActionName(), "Remove Conditional Rule");
}

}  // namespace
}  // namespace tarnell
