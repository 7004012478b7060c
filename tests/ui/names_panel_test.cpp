// The Named Ranges panel through the real window: it offers the selection as the range,
// defines a name as one undo step named Define Name, changes a chosen name's range, shows
// refusals in its status line, and deletes after its question.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "names/DefinedNameEdit.h"
#include "names/ui/NamesPanel.h"
#include "open_workbook_window.h"
#include "window_wait.h"

namespace tarnell {
namespace {

// Six names, deliberately out of order, of which four can be listed: one is hidden and one has a
// reserved _xlnm name. The inner helper puts the quoted sheet in front, so "$A$2" becomes
// `'<sheet>'!$A$2`. The ids differ from the names, which lets a test tell which of the two
// selectedID returns.
Workbook namesPanelBook() {
  Workbook book = newWorkbook();
  const std::string sheet = "'" + book.sheets[0].name + "'!";
  const auto name = [&](const char* id, const char* text, const char* formula) {
    DefinedName made;
    made.id = id;
    made.name = text;
    made.formula = sheet + formula;
    return made;
  };
  DefinedName hidden = name("hidden", "Budget", "$C$1");
  hidden.hidden = true;
  book.names = std::vector<DefinedName>{name("ten", "Item10", "$A$1"), name("rates", "Rates", "$A$1"),
                                        name("two", "item2", "$A$2"), name("print", "_xlnm.Print_Area", "$A$1:$B$2"),
                                        hidden, name("one", "Item1", "$A$3")};
  return book;
}

// Matches the whole button text exactly and returns null when no button has it. It serves both the
// panel and the message box that Delete raises.
QPushButton* namesPanelButton(QWidget* panel, const QString& title) {
  for (QPushButton* button : panel->findChildren<QPushButton*>())
    if (button->text() == title) return button;
  return nullptr;
}

class NamesPanelWindow : public OpenWorkbookWindow {
 protected:
  // The sheet's name can be read only once the window has its document, so a failed opening must
  // return before that line.
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(openWindowWith(namesPanelBook));
    sheetName = document->book().sheets[0].name;
  }
  // The cast gives null when the command opened no panel or one of another type, so each test
  // checks the result before using it.
  NamesPanel* open() {
    window->perform("showNames:");
    return dynamic_cast<NamesPanel*>(window->openPanel("showNames:"));
  }
  // Reads the first column from top to bottom, so comparing the result checks the order as well as
  // the content.
  std::vector<std::string> listed(NamesPanel& panel) {
    std::vector<std::string> names;
    for (int row = 0; row < panel.table()->rowCount(); ++row) names.push_back(panel.table()->item(row, 0)->text().toStdString());
    return names;
  }
  void click(NamesPanel& panel, const char* title) {
    QTest::mouseClick(namesPanelButton(&panel, QString::fromUtf8(title)), Qt::LeftButton);
  }
  std::string sheetName;
};

TEST_F(NamesPanelWindow, ListsEditableNamesAndDefinesANameForTheSelection) {
  ASSERT_TRUE(window->answers("showNames:"));
  // Set before the panel opens, as the panel takes its range from the selection. Counting from
  // zero, this is B2:C3.
  window->setSelection(Selection{{1, 1}, {2, 2}});
  NamesPanel* panel = open();
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->isVisible());
  // Reserved and hidden names are left out; numbers in names sort by value.
  EXPECT_EQ(listed(*panel), (std::vector<std::string>{"Item1", "item2", "Item10", "Rates"}));
  EXPECT_EQ(panel->referenceField()->text().toStdString(), "'" + sheetName + "'!$B$2:$C$3");
  EXPECT_EQ(panel->scope()->count(), 2);

  // The hidden name still blocks the same name in its scope.
  QTest::keyClicks(panel->nameField(), QStringLiteral("budget"));
  // "budget" differs from the hidden "Budget" only in case, so the duplicate check ignores case.
  click(*panel, "Apply Range");
  EXPECT_EQ(panel->status()->text().toStdString(), kNamesDuplicateSentence);
  // A1 reads as a cell address and so cannot be a name. The range field still holds the
  // selection's valid range, which leaves the name as the only cause of the refusal.
  panel->nameField()->setText(QStringLiteral("A1"));
  click(*panel, "Apply Range");
  EXPECT_EQ(panel->status()->text().toStdString(), kNamesInvalidSentence);
  EXPECT_TRUE(alerts.empty());

  panel->nameField()->setText(QStringLiteral("Sales"));
  // The spaces, the equals sign, the unquoted sheet and the lower-case cell are all accepted, and
  // the stored formula has one standard form: `=<sheet>!b2` becomes `'<sheet>'!$B$2`. A single
  // cell stays a single address and is not widened to $B$2:$B$2.
  panel->referenceField()->setText(QString::fromStdString("  =" + sheetName + "!b2  "));
  click(*panel, "Apply Range");
  EXPECT_TRUE(alerts.empty());
  std::optional<DefinedName> sales = findListedDefinedName(document->book(), "Sales", std::nullopt);
  ASSERT_TRUE(sales);
  EXPECT_EQ(sales->formula, "'" + sheetName + "'!$B$2");
  EXPECT_EQ(document->undoManager().undoActionName(), "Define Name");
  EXPECT_EQ(panel->status()->text(), QStringLiteral("Named range saved in this workbook. Undo with Ctrl+Z."));
  // The four names listed at the start and Sales.
  EXPECT_EQ(listed(*panel).size(), 5u);
  // Back to a new name: the form is empty again and the scope enabled.
  EXPECT_TRUE(panel->nameField()->text().isEmpty());
  EXPECT_TRUE(panel->scope()->isEnabled());
}

// New with a typed name and range defines it, or says in the status why not and keeps what
// was typed; Return in either field does the same.
TEST_F(NamesPanelWindow, NewWithATypedNameDefinesItOrSaysWhyNot) {
  NamesPanel* panel = open();
  ASSERT_NE(panel, nullptr);
  const std::string range = "'" + sheetName + "'!$B$2:$B$9";
  // The range is valid and only the name is wrong, so the refusal must come from the name. Both
  // fields keep their text for the user to correct.
  QTest::keyClicks(panel->nameField(), QStringLiteral("A1"));
  panel->referenceField()->setText(QString::fromStdString(range));
  click(*panel, "New");
  EXPECT_EQ(panel->status()->text().toStdString(), kNamesInvalidSentence);
  EXPECT_EQ(panel->nameField()->text(), QStringLiteral("A1"));
  EXPECT_EQ(panel->referenceField()->text().toStdString(), range);

  // Only the name is replaced. The range saved for Costs is the one that stayed in its field after
  // the refusal.
  panel->nameField()->setText(QStringLiteral("Costs"));
  click(*panel, "New");
  std::optional<DefinedName> costs = findListedDefinedName(document->book(), "Costs", std::nullopt);
  ASSERT_TRUE(costs);
  EXPECT_EQ(costs->formula, range);
  EXPECT_EQ(panel->status()->text(), QStringLiteral("Named range saved in this workbook. Undo with Ctrl+Z."));
  EXPECT_TRUE(panel->nameField()->text().isEmpty());

  // Only a name is typed here, so the range field must again hold something usable after the save
  // of Costs.
  QTest::keyClicks(panel->nameField(), QStringLiteral("Totals"));
  QTest::keyClick(panel->nameField(), Qt::Key_Return);
  EXPECT_TRUE(findListedDefinedName(document->book(), "Totals", std::nullopt));
  // Return must define the name without also closing the panel, as it would by pressing a dialog's
  // default button.
  EXPECT_TRUE(panel->isVisible());
  EXPECT_TRUE(alerts.empty());
}

TEST_F(NamesPanelWindow, AChosenNameHasOnlyItsRangeChanged) {
  NamesPanel* panel = open();
  ASSERT_NE(panel, nullptr);
  // The sorted list is Item1, item2, Item10, Rates, so Rates is row 3 although it comes second in
  // the book.
  panel->table()->selectRow(3);  // Rates
  EXPECT_EQ(panel->selectedID(), "rates");
  EXPECT_EQ(panel->nameField()->text(), QStringLiteral("Rates"));
  // With the name locked and the scope disabled, the range is the one thing Apply can change, and
  // no rename can slip in.
  EXPECT_TRUE(panel->nameField()->isReadOnly());
  EXPECT_FALSE(panel->scope()->isEnabled());
  EXPECT_EQ(panel->status()->text(),
            QStringLiteral("Edit this name\u2019s range. Create a new name to use another name or scope. Reserved and "
                           "hidden Excel names stay preserved."));
  panel->referenceField()->setText(QStringLiteral("=A5:A9"));  // no sheet: refused
  click(*panel, "Apply Range");
  EXPECT_EQ(panel->status()->text().toStdString(), kNamesInvalidSentence);
  EXPECT_EQ(findListedDefinedName(document->book(), "Rates", std::nullopt)->formula, "'" + sheetName + "'!$A$1");

  panel->referenceField()->setText(QString::fromStdString("'" + sheetName + "'!a5:a9"));
  click(*panel, "Apply Range");
  EXPECT_EQ(findListedDefinedName(document->book(), "Rates", std::nullopt)->formula, "'" + sheetName + "'!$A$5:$A$9");
  // The refused attempt left no step behind the good one: a single undo goes from $A$5:$A$9
  // straight back to $A$1.
  document->undoManager().undo();
  EXPECT_EQ(findListedDefinedName(document->book(), "Rates", std::nullopt)->formula, "'" + sheetName + "'!$A$1");

  // Deleted elsewhere while chosen: the panel asks to be reopened.
  panel->table()->selectRow(3);
  // This edit goes straight to the document, past the panel, which had "rates" chosen. Apply then
  // has to notice that the name is gone instead of defining it anew.
  ASSERT_TRUE(document->commitWorkbookEdit(*deleteDefinedName(document->book(), "rates"), "Delete Name"));
  click(*panel, "Apply Range");
  EXPECT_EQ(panel->status()->text().toStdString(), kNamesChangedSentence);
}

TEST_F(NamesPanelWindow, DeleteAsksFirstAndIsOneUndoStep) {
  NamesPanel* panel = open();
  ASSERT_NE(panel, nullptr);
  // Queue the answer before clicking Delete, because the question blocks inside that click. The
  // timer's lambda copies the button title and the pointer, since it runs after this call has
  // returned; the string that `asked` points to must still exist then.
  const auto answer = [&](const QString& button, QString* asked) {
    QTimer::singleShot(0, [=] {
      QWidget* modal = nullptr;
      if (!QTest::qWaitFor([&] { return (modal = QApplication::activeModalWidget()) != nullptr; }, kWindowWaitMs)) return;
      // Joins both texts of the question with a bar so that one comparison covers them. If no
      // question shows, the string stays as it was and the first comparison fails.
      if (auto* box = qobject_cast<QMessageBox*>(modal)) *asked = box->text() + QLatin1Char('|') + box->informativeText();
      QTest::mouseClick(namesPanelButton(modal, button), Qt::LeftButton);
    });
  };
  panel->table()->selectRow(0);  // Item1
  QString asked;
  answer(QStringLiteral("Cancel"), &asked);
  click(*panel, "Delete");
  EXPECT_EQ(asked, QStringLiteral("Delete Item1?|Formulas using this name may show #NAME?. You can undo the deletion."));
  EXPECT_TRUE(findListedDefinedName(document->book(), "Item1", std::nullopt));

  // Chooses the row again so that the second attempt does not depend on what the cancelled one
  // left selected.
  panel->table()->selectRow(0);
  answer(QStringLiteral("Delete Name"), &asked);
  click(*panel, "Delete");
  EXPECT_FALSE(findListedDefinedName(document->book(), "Item1", std::nullopt));
  EXPECT_EQ(document->undoManager().undoActionName(), "Delete Name");
  // The list goes from four names to three, while the book goes from six to five.
  EXPECT_EQ(listed(*panel), (std::vector<std::string>{"item2", "Item10", "Rates"}));
  // The reserved and hidden names stay.
  EXPECT_EQ(document->book().names->size(), 5u);
  document->undoManager().undo();
  EXPECT_TRUE(findListedDefinedName(document->book(), "Item1", std::nullopt));
}

}  // namespace
}  // namespace tarnell
