// Every dialog and panel of the window at its default size and the default font, opened
// through its command as a person would: each label, check box and button reads in full (none
// cut short), each text field is wide enough to read what it holds, no button shows a stray
// "&", and no count reads "1 columns". With TARNELL_DIALOG_CAPTURES set to a folder each one is
// saved there as a picture, to be looked at.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "commands/CommandRegistry.h"
#include "commands/ui/CommandDialogs.h"
#include "commands/ui/CommandPanels.h"
#include "grid/ui/DrawingLayer.h"
#include "grid/ui/GridView.h"
#include "open_workbook_window.h"
#include "../support/heavy_test.h"
#include "window_wait.h"

namespace tarnell {
namespace {

// A heading row and nine rows of numbers and text in A1:D10.
Workbook dialogLayoutBook() {
  Workbook book = newWorkbook();
  const char* headings[] = {"Region", "Units", "Price", "Total"};
  for (int col = 0; col < 4; ++col) {
    Cell heading;
    heading.input = headings[col];
    book.sheets[0].setCell(0, col, heading);
  }
  for (int row = 1; row < 10; ++row) {
    const std::string inputs[] = {row % 2 ? "North" : "South", std::to_string(row * 3), std::to_string(row + 0.5),
                                  "=B" + std::to_string(row + 1) + "*C" + std::to_string(row + 1)};
    for (int col = 0; col < 4; ++col) {
      Cell cell;
      cell.input = inputs[col];
      book.sheets[0].setCell(row, col, cell);
    }
  }
  return book;
}

// What reads wrongly in a shown dialog, one line each.
std::vector<std::string> dialogLayoutFaults(QWidget* dialog) {
  std::vector<std::string> faults;
  const auto named = [](QWidget* widget, const QString& text) {
    return std::string(widget->metaObject()->className()) + " \"" + text.toStdString() + "\"";
  };
  // "1 columns", "1 references": a count of one with a plural noun.
  static const QRegularExpression pluralOne(QStringLiteral("(^|[^0-9.,])1 ([a-z]+s)\\b"));
  static const std::set<QString> notPlurals = {QStringLiteral("is"), QStringLiteral("was"), QStringLiteral("has"),
                                               QStringLiteral("its"), QStringLiteral("this"), QStringLiteral("plus")};
  const auto checkText = [&](QWidget* widget, const QString& text) {
    const QRegularExpressionMatch match = pluralOne.match(text);
    if (match.hasMatch() && !notPlurals.contains(match.captured(2))) faults.push_back("plural after 1: " + named(widget, text));
  };
  for (QWidget* widget : dialog->findChildren<QWidget*>()) {
    if (!widget->isVisibleTo(dialog) || widget->width() <= 0) continue;
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      if (label->text().isEmpty() || !label->pixmap().isNull()) continue;
      checkText(label, label->text());
      const bool cut = label->wordWrap() ? label->height() + 1 < label->heightForWidth(label->width())
                                         : label->width() + 1 < label->minimumSizeHint().width();
      if (cut) faults.push_back("cut short: " + named(label, label->text()));
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      if (button->text().isEmpty() || qobject_cast<QMenu*>(button->parentWidget())) continue;
      checkText(button, button->text());
      QString unescaped = button->text();
      unescaped.replace(QStringLiteral("&&"), QString());
      if (unescaped.contains(QLatin1Char('&'))) faults.push_back("shows a mnemonic mark: " + named(button, button->text()));
      // A push button may be narrower than the style would make it, not than its text; a
      // check box or radio button needs its mark and its text.
      const int needed = qobject_cast<QPushButton*>(button)
                             ? button->fontMetrics().horizontalAdvance(button->text().remove(QLatin1Char('&'))) + 6
                             : button->sizeHint().width();
      if (button->width() + 1 < needed) faults.push_back("cut short: " + named(button, button->text()));
    } else if (auto* field = qobject_cast<QLineEdit*>(widget)) {
      // Wide enough for what it holds, or at least for a range such as "Sheet1!$A$1:$D$10".
      const QFontMetrics metrics(field->font());
      const int wanted = std::min(metrics.horizontalAdvance(field->text()), metrics.horizontalAdvance(QStringLiteral("Sheet1!$A$1:$D$10"))) + 12;
      if (field->width() < std::max(wanted, 48)) faults.push_back("too narrow (" + std::to_string(field->width()) + " px): " + named(field, field->accessibleName()));
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
      if (combo->width() + 1 < combo->minimumSizeHint().width()) faults.push_back("cut short: " + named(combo, combo->currentText()));
    }
  }
  return faults;
}

class DialogLayout : public OpenWorkbookWindow {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(openWindowWith(dialogLayoutBook));
    captures = qEnvironmentVariable("TARNELL_DIALOG_CAPTURES");
    if (!captures.isEmpty()) QDir().mkpath(captures);
    // One watcher for the whole test: every modal dialog or pop-up menu that shows, however
    // late (after work off the main thread), is checked once and closed.
    watcher = new QTimer;
    watcher->setInterval(20);
    QObject::connect(watcher, &QTimer::timeout, watcher, [this] {
      QWidget* shown = QApplication::activeModalWidget();
      if (!shown) shown = QApplication::activePopupWidget();
      if (!shown || !shown->isVisible()) return;
      if (!checked.contains(shown)) {
        checked.insert(shown);
        // A later dialog may be made at the address of one deleted before it.
        QObject::connect(shown, &QObject::destroyed, watcher, [this, shown] { checked.erase(shown); });
        QTest::qWait(30);
        if (!shown->isVisible()) return;
        opened.push_back(currentID);
        if (!qobject_cast<QMenu*>(shown)) {
          for (const std::string& fault : dialogLayoutFaults(shown)) faults.push_back(currentID + ": " + fault);
          capture(shown, currentID + suffix);
        }
      }
      shown->close();
    });
    watcher->start();
  }
  void TearDown() override {
    delete watcher;
    OpenWorkbookWindow::TearDown();
  }
  void capture(QWidget* shown, const std::string& id) const {
    if (captures.isEmpty()) return;
    QString name = QString::fromStdString(id);
    name.remove(QLatin1Char(':'));
    shown->grab().save(QDir(captures).filePath(name + QStringLiteral(".png")));
  }
  // Runs the command as a person would from the window, its dialogs answered by the watcher.
  void open(const std::string& id) {
    currentID = id;
    window->showSheet(document->book().sheets[0].id);
    window->setSelection(Selection{{1, 1}, {9, 2}});
    window->perform(id);
    QTest::qWait(40);
    // A dialog that follows work off the main thread shows under this command's name, however
    // long a busy machine takes over the work.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->dataJob.current(); }, kWindowWaitMs)) << id;
  }
  QString captures;
  QTimer* watcher = nullptr;
  std::set<QWidget*> checked;
  std::string currentID;
  std::string suffix;
  std::vector<std::string> opened;
  std::vector<std::string> faults;
};

TARNELL_HEAVY_TEST_F(DialogLayout, EveryDialogReadsInFullAtItsDefaultSize) {
  // A chart on the sheet, so the object list and the object forms have something to show.
  window->setSelection(Selection{{0, 0}, {9, 2}});
  window->perform("insertChart:", nlohmann::json{{"button", "Apply"}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window->dataJob.current() && !window->grid->drawings().items().empty(); }, kWindowWaitMs));
  const CommandRegistry& registry = CommandRegistry::shared();
  for (const std::string& id : registry.identifiers())
    if (CommandDialogs::shared().contains(id)) open(id);
  QTest::qWait(200);
  for (const std::string& fault : faults) ADD_FAILURE() << fault;
  // The dialogs the issue of narrow fields and cut labels was found in opened here.
  for (const char* id : {"goToSelection:", "showRecordFilter:", "editSparklines:", "showObjects:", "insertChart:",
                         "deleteColumns:", "formatCells:"}) {
    EXPECT_NE(std::find(opened.begin(), opened.end(), id), opened.end()) << id << " did not open";
  }
}

TEST_F(DialogLayout, EveryPanelReadsInFullAtItsDefaultSize) {
  const CommandRegistry& registry = CommandRegistry::shared();
  suffix = "-question";  // a panel that asks first (a pivot's source) shows its question
  int shownPanels = 0;
  for (const std::string& id : registry.identifiers()) {
    if (!CommandPanels::shared().contains(id)) continue;
    open(id);
    QWidget* panel = window->openPanel(id);
    if (!panel || !panel->isVisible()) continue;
    ++shownPanels;
    QTest::qWait(30);
    for (const std::string& fault : dialogLayoutFaults(panel)) faults.push_back(id + ": " + fault);
    capture(panel, id);
    panel->close();
  }
  QTest::qWait(200);
  for (const std::string& fault : faults) ADD_FAILURE() << fault;
  EXPECT_GE(shownPanels, 3);
}

}  // namespace
}  // namespace tarnell
