// Pivots in the window: Create Pivot Table asks for a source, reads its fields in the
// background and opens the editor, a sheet of the workbook window, on them; the editor's Apply
// & Refresh places the pivot as the window's record job, one undo step. Pivot Table Fields opens
// the editor on the pivot at the active cell. Refresh runs as a record job; a job overtaken by
// an edit, or cancelled, changes nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "commands/PreparedWorkbooks.h"
#include "document/RecordJob.h"
#include "document/TarnellDocument.h"
#include "grid/ui/GridView.h"
#include "pivot/PivotEditing.h"
#include "pivot/ui/PivotEditorPanel.h"
#include "corpus_copy.h"
#include "open_workbook_window.h"
#include "package-reader/ExcelImport.h"
#include "pivot_orders_book.h"
#include "save_through_window.h"
#include "../support/gnumeric_reading.h"
#include "shell/ui/SheetWindowController.h"
#include "shell/ui/TarnellWindow.h"
#include "../support/heavy_test.h"
#include "window_wait.h"

namespace tarnell {
namespace {

// Region, Quarter and Amount over four records (A1:C5).
Workbook pivotWindowBook() {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets.front();
  const char* rows[][3] = {{"Region", "Quarter", "Amount"}, {"North", "Q1", "10"}, {"South", "Q1", "5"},
                           {"North", "Q2", "6"}, {"West", "Q2", "2"}};
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 3; ++c) {
      Cell cell;
      cell.input = rows[r][c];
      sheet.setCell(r, c, cell);
    }
  }
  return book;
}

// Five fields over 39,000 records: a read long enough for an edit to overtake it.
Workbook pivotWindowLongBook() {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets.front();
  const char* header[] = {"Region", "Team", "Item", "Units", "Amount"};
  for (int c = 0; c < 5; ++c) {
    Cell cell;
    cell.input = header[c];
    sheet.setCell(0, c, cell);
  }
  for (std::int64_t row = 1; row <= 39'000; ++row) {
    const std::string texts[] = {"R" + std::to_string(row % 7), "T" + std::to_string(row % 31),
                                 "I" + std::to_string(row % 997), std::to_string(row % 13), std::to_string(row)};
    for (int c = 0; c < 5; ++c) {
      Cell cell;
      cell.input = texts[c];
      sheet.setCell(row, c, cell);
    }
  }
  return book;
}

class PivotWindow : public OpenWorkbookWindow {
 protected:
  bool jobEnded() { return QTest::qWaitFor([&] { return window->dataJob.current() == nullptr; }, kWindowWaitMs); }
  std::string shown(std::int64_t row, std::int64_t col, std::size_t sheet = 0) const {
    return document->book().sheets[sheet].cellAt(row, col).input;
  }
  // The window's open pivot editor, or null.
  PivotEditorPanel* openEditor() const {
    for (QDialog* found : window->window()->findChildren<QDialog*>(QStringLiteral("pivotEditor")))
      if (auto* editor = dynamic_cast<PivotEditorPanel*>(found); editor && editor->isVisible()) return editor;
    return nullptr;
  }
  // Answers the create form once it shows: `fill` edits it, then Choose Fields is pressed;
  // `afterwards` runs once the form has gone (the field read runs then).
  void answerCreateForm(const std::function<void(QWidget* form)>& fill, std::function<void()> afterwards = {}) {
    formAnswered = false;
    auto* answerer = new QTimer(window->window());
    QObject::connect(answerer, &QTimer::timeout, answerer, [this, answerer, fill, afterwards] {
      QWidget* form = QApplication::activeModalWidget();
      if (!form || form->windowTitle() != QStringLiteral("Create Pivot Table") || openEditor() == form) return;
      answerer->stop();
      answerer->deleteLater();
      fill(form);
      for (QPushButton* button : form->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Choose Fields")) button->click();
      }
      formAnswered = true;
      if (!afterwards) return;
      auto* follower = new QTimer(window->window());
      QObject::connect(follower, &QTimer::timeout, follower, [follower, gone = QPointer<QWidget>(form), afterwards] {
        if (gone) return;  // still in the form's own loop
        follower->stop();
        follower->deleteLater();
        afterwards();
      });
      follower->start(1);
    });
    answerer->start(10);
  }
  static QLineEdit* formField(QWidget* form, const QString& label) {
    for (QLineEdit* field : form->findChildren<QLineEdit*>())
      if (field->accessibleName() == label) return field;
    return nullptr;
  }
  static void setFormCheck(QWidget* form, const QString& title, bool on) {
    for (QCheckBox* box : form->findChildren<QCheckBox*>())
      if (box->text() == title) box->setChecked(on);
  }

  // The records' window with their first-layout pivot placed at E2 by the create command's
  // answers, as the window's record job.
  void openWithPivotAtE2() {
    ASSERT_NO_FATAL_FAILURE(openWindowWith(pivotWindowBook));
    window->perform("createPivot:", nlohmann::json{{"button", "Choose Fields"},
                                                    {"Source", "A1:C5"},
                                                    {"Cell on current sheet", "E2"},
                                                    {"Place on a new worksheet", false}});
    ASSERT_TRUE(jobEnded());
    ASSERT_TRUE(document->book().sheets[0].pivots) << (alerts.empty() ? "" : alerts.front());
  }

  bool formAnswered = false;
};

// The whole create path: the form, the read, the editor as a sheet of the window with the
// first layout, and Apply & Refresh placing the edited pivot on a new worksheet in one step.
TEST_F(PivotWindow, CreateReadsTheFieldsThenTheEditorPlacesThePivotInOneStep) {
  ASSERT_NO_FATAL_FAILURE(openWindowWith(pivotWindowBook));
  const std::size_t steps = document->undoManager().undoCount();
  window->grid->moveActiveCell(1, 1, false, false);  // a single cell: the records around it
  std::string offered;
  answerCreateForm([&offered](QWidget* form) {
    QLineEdit* source = formField(form, QStringLiteral("Source"));
    ASSERT_NE(source, nullptr);
    offered = source->text().toStdString();
  });
  window->perform("createPivot:");
  ASSERT_TRUE(formAnswered);
  EXPECT_EQ(offered, "'Sheet 1'!A1:C5");
  PivotEditorPanel* editor = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (editor = openEditor()) != nullptr; }, kWindowWaitMs)) << alerts.size();
  // A sheet: modal to the workbook window alone.
  EXPECT_EQ(editor->windowModality(), Qt::WindowModal);
  EXPECT_EQ(editor->parentWidget(), window->window());
  EXPECT_EQ(editor->windowTitle(), QStringLiteral("Create Pivot Table"));
  EXPECT_EQ(editor->rowPopup(0)->currentText(), QStringLiteral("Region"));
  EXPECT_EQ(editor->valuePopup(0)->currentText(), QStringLiteral("Amount"));  // the first field with numbers
  EXPECT_EQ(editor->captionField(0)->text(), QStringLiteral("Sum of Amount"));
  EXPECT_EQ(editor->destinationField()->text(), QStringLiteral("A1"));
  EXPECT_EQ(document->undoManager().undoCount(), steps);  // nothing placed before Apply
  EXPECT_EQ(document->book().sheets.size(), 1u);

  editor->columnPopup(0)->setCurrentIndex(2);  // Quarter
  editor->destinationField()->setText(QStringLiteral("B2"));
  QTest::mouseClick(editor->applyButton(), Qt::LeftButton);
  EXPECT_EQ(openEditor(), nullptr);
  ASSERT_TRUE(jobEnded());
  ASSERT_TRUE(alerts.empty()) << alerts.front();
  ASSERT_EQ(document->book().sheets.size(), 2u);
  const Sheet& placed = document->book().sheets[1];
  EXPECT_EQ(placed.name, "Pivot 1");
  ASSERT_TRUE(placed.pivots);
  EXPECT_EQ(placed.pivots->front().columns, std::vector<std::int64_t>{1});
  EXPECT_EQ(placed.pivots->front().source, "'Sheet 1'!A1:C5");
  EXPECT_EQ(shown(1, 1, 1), "'Region");
  EXPECT_EQ(shown(1, 2, 1), "'Q1");
  EXPECT_EQ(shown(2, 1, 1), "'North");
  EXPECT_EQ(shown(2, 2, 1), "10.0");
  EXPECT_EQ(shown(2, 3, 1), "6.0");
  // The window shows the new worksheet with the pivot's top-left cell selected.
  EXPECT_EQ(window->currentSheet()->name, "Pivot 1");
  EXPECT_EQ(window->selection.head, (Address{1, 1}));
  EXPECT_EQ(document->undoManager().undoCount(), steps + 1);
  EXPECT_EQ(document->undoManager().undoActionName(), "Create Pivot Table");
  ASSERT_TRUE(document->undo());
  EXPECT_EQ(document->book().sheets.size(), 1u);
}

// Cancel in the editor places nothing; a destination that is no cell stops before the read.
TEST_F(PivotWindow, CancelAndABadDestinationChangeNothing) {
  ASSERT_NO_FATAL_FAILURE(openWindowWith(pivotWindowBook));
  const std::uint64_t generation = document->editGeneration;
  answerCreateForm([](QWidget* form) { setFormCheck(form, QStringLiteral("Place on a new worksheet"), false); });
  window->perform("createPivot:");
  PivotEditorPanel* editor = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (editor = openEditor()) != nullptr; }, kWindowWaitMs));
  for (QPushButton* button : editor->findChildren<QPushButton*>())
    if (button->text() == QStringLiteral("Cancel")) QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(openEditor(), nullptr);

  answerCreateForm([](QWidget* form) { formField(form, QStringLiteral("Cell on current sheet"))->setText("A0"); });
  window->perform("createPivot:");
  EXPECT_EQ(alerts, std::vector<std::string>{kPivotDestinationCellMessage});
  EXPECT_EQ(openEditor(), nullptr);
  EXPECT_EQ(window->dataJob.current(), nullptr);
  EXPECT_EQ(document->editGeneration, generation);
  EXPECT_FALSE(document->book().sheets[0].pivots);
}

// An edit that lands while the fields are read drops the read with the create sentence, and
// no editor opens.
TARNELL_HEAVY_TEST_F(PivotWindow, AReadOvertakenByAnEditOpensNoEditor) {
  ASSERT_NO_FATAL_FAILURE(openWindowWith(pivotWindowLongBook));
  window->grid->moveActiveCell(0, 0, false, false);
  bool edited = false;
  answerCreateForm([](QWidget*) {},
                   [this, &edited] {
                     if (openEditor()) return;  // the read ended first
                     edited = window->commitCellInput("7", Address{39'005, 0}, std::nullopt, std::nullopt);
                   });
  window->perform("createPivot:");
  ASSERT_TRUE(formAnswered);
  EXPECT_TRUE(edited);
  EXPECT_EQ(alerts, std::vector<std::string>{kPivotFieldsChangedMessage});
  EXPECT_EQ(openEditor(), nullptr);
  EXPECT_EQ(document->undoManager().undoActionName(), "Edit Cell");

  EXPECT_EQ(document->book().sheets.size(), 1u);
  EXPECT_FALSE(document->book().sheets[0].pivots);
}

// The editor opens on a sum of the dates; Sales chosen with the keys renames the caption the
// editor filled, so the placed pivot's header, the data field of the saved file and the header
// LibreOffice and Gnumeric read from that file all name Sales.
TARNELL_HEAVY_TEST_F(PivotWindow, AnotherValueFieldRenamesTheFilledCaptionThroughTheSavedFile) {
  ASSERT_NO_FATAL_FAILURE(openWindowWith(pivotOrdersBook));
  window->grid->moveActiveCell(1, 1, false, false);
  answerCreateForm([](QWidget* form) {
    setFormCheck(form, QStringLiteral("Place on a new worksheet"), false);
    formField(form, QStringLiteral("Cell on current sheet"))->setText(QStringLiteral("E1"));
  });
  window->perform("createPivot:");
  ASSERT_TRUE(formAnswered);
  PivotEditorPanel* editor = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (editor = openEditor()) != nullptr; }, kWindowWaitMs)) << alerts.size();
  EXPECT_EQ(editor->valuePopup(0)->currentText(), QStringLiteral("OrderDate"));
  EXPECT_EQ(editor->captionField(0)->text().toStdString(), "Sum of OrderDate");
  QComboBox* field = editor->valuePopup(0);
  field->setFocus();
  while (field->currentText() != QStringLiteral("Sales") && field->currentIndex() + 1 < field->count())
    QTest::keyClick(field, Qt::Key_Down);
  ASSERT_EQ(field->currentText(), QStringLiteral("Sales"));
  EXPECT_EQ(editor->captionField(0)->text().toStdString(), "Sum of Sales");
  QTest::mouseClick(editor->applyButton(), Qt::LeftButton);
  ASSERT_TRUE(jobEnded());
  ASSERT_TRUE(alerts.empty()) << alerts.front();
  ASSERT_TRUE(document->book().sheets[0].pivots);
  const WorkbookPivot placed = document->book().sheets[0].pivots->front();
  ASSERT_EQ(placed.measures.size(), 1u);
  EXPECT_EQ(placed.measures[0].field, 2);
  EXPECT_EQ(placed.measures[0].name, "Sum of Sales");
  EXPECT_EQ(shown(0, 4), "'OrderDate");
  EXPECT_EQ(shown(0, 5), "'Sum of Sales");
  EXPECT_EQ(shown(1, 5), "120.0");

  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const std::filesystem::path file = std::filesystem::path(folder.path().toStdString()) / "Orders.xlsx";
  ASSERT_TRUE(saveThroughWindow(*window, *document, file)) << (document->lastSaveError ? *document->lastSaveError : "");
  ImportOutcome reread = importExcelWorkbook(file.string());
  ASSERT_TRUE(reread) << reread.error().error.message;
  ASSERT_TRUE(reread->sheets[0].pivots);
  ASSERT_EQ(reread->sheets[0].pivots->front().measures.size(), 1u);
  EXPECT_EQ(reread->sheets[0].pivots->front().measures[0].name, "Sum of Sales");
  EXPECT_EQ(reread->sheets[0].pivots->front().measures[0].field, 2);

  if (testgnumeric::gnumericInstalled()) {
    const testgnumeric::GnumericReading gnumeric = testgnumeric::gnumericReading(file, folder.path().toStdString());
    ASSERT_TRUE(gnumeric.converted) << gnumeric.messages;
    EXPECT_EQ(testgnumeric::gnumericField(gnumeric, 0, 5), "Sum of Sales");
    EXPECT_EQ(testgnumeric::gnumericField(gnumeric, 1, 5), "120");
  }
  const std::string office = libreOfficeFlatReading(file, folder.path());
  if (office.empty()) GTEST_SKIP() << "LibreOffice is not installed; its reading of the saved pivot is not checked.";
  // LibreOffice's pivot sums Sales under the caption, and its header cell shows it.
  EXPECT_NE(office.find("table:source-field-name=\"Sales\" tableooo:display-name=\"Sum of Sales\" "
                        "table:orientation=\"data\""),
            std::string::npos);
  EXPECT_NE(office.find("<text:p>Sum of Sales</text:p>"), std::string::npos);
  EXPECT_EQ(office.find("Sum of OrderDate"), std::string::npos);
}

// Pivot Table Fields opens the editor on the pivot at the active cell; an edit made while it
// is open refuses Apply with its sentence and keeps it open; reopened, Apply reshapes the pivot.
TEST_F(PivotWindow, TheFieldsEditorRefusesAStaleApplyAndReshapesThePivot) {
  ASSERT_NO_FATAL_FAILURE(openWithPivotAtE2());
  window->grid->moveActiveCell(2, 5, false, false);
  window->perform("showPivots:");
  PivotEditorPanel* editor = openEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->windowTitle(), QStringLiteral("Edit Pivot Table"));
  EXPECT_EQ(editor->windowModality(), Qt::WindowModal);
  // Typed elsewhere while the editor is open (another window of the document could).
  ASSERT_TRUE(window->commitCellInput("1", Address{3, 2}, std::nullopt, std::nullopt));
  QTest::mouseClick(editor->applyButton(), Qt::LeftButton);
  EXPECT_EQ(editor->message()->text().toStdString(), kPivotEditorChangedMessage);
  EXPECT_EQ(openEditor(), editor);
  EXPECT_EQ(window->dataJob.current(), nullptr);
  editor->reject();
  ASSERT_TRUE(QTest::qWaitFor([&] { return openEditor() == nullptr; }, kWindowWaitMs));

  const std::size_t steps = document->undoManager().undoCount();
  window->perform("showPivots:");
  editor = openEditor();
  ASSERT_NE(editor, nullptr);
  editor->aggregationPopup(0)->setCurrentText(QStringLiteral("Maximum"));
  editor->captionField(0)->clear();
  QTest::mouseClick(editor->applyButton(), Qt::LeftButton);
  ASSERT_TRUE(jobEnded());
  ASSERT_TRUE(alerts.empty()) << alerts.front();
  EXPECT_EQ(document->book().sheets[0].pivots->front().measures[0].name, "Maximum of Amount");
  EXPECT_EQ(shown(2, 5), "10.0");  // North: 10 and 1
  EXPECT_EQ(document->undoManager().undoCount(), steps + 1);
  EXPECT_EQ(document->undoManager().undoActionName(), "Edit Pivot Table");
}

// With two pivots and the active cell in neither, Pivot Table Fields lists both by name and
// start, and opens the editor on the one chosen.
TEST_F(PivotWindow, WithTwoPivotsTheListChoosesTheOneToEdit) {
  ASSERT_NO_FATAL_FAILURE(openWithPivotAtE2());
  window->perform("createPivot:", nlohmann::json{{"button", "Choose Fields"},
                                                  {"Source", "A1:C5"},
                                                  {"Cell on current sheet", "I2"},
                                                  {"Place on a new worksheet", false}});
  ASSERT_TRUE(jobEnded());
  ASSERT_EQ(document->book().sheets[0].pivots->size(), 2u);
  window->grid->moveActiveCell(10, 0, false, false);
  QStringList listed;
  QTimer chooser;
  QObject::connect(&chooser, &QTimer::timeout, [&] {
    QWidget* alert = QApplication::activeModalWidget();
    if (!alert || alert->windowTitle() != QStringLiteral("Pivot Tables")) return;
    chooser.stop();
    auto* list = alert->findChild<QComboBox*>();
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < list->count(); ++i) listed << list->itemText(i);
    list->setCurrentIndex(1);
    for (QPushButton* button : alert->findChildren<QPushButton*>())
      if (button->text() == QStringLiteral("Edit")) button->click();
  });
  chooser.start(10);
  window->perform("showPivots:");
  EXPECT_EQ(listed, (QStringList{QStringLiteral("PivotTable1 \u00B7 E2"), QStringLiteral("PivotTable2 \u00B7 I2")}));
  PivotEditorPanel* editor = openEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->nameField()->text(), QStringLiteral("PivotTable2"));
  EXPECT_EQ(editor->destinationField()->text(), QStringLiteral("I2"));
  editor->reject();
}

// An imported pivot without a saved cache, or one outside what the editor can change, opens no
// editor: the alert says why.
TEST_F(PivotWindow, APivotWithoutItsCacheOrUnsupportedOpensNoEditor) {
  ASSERT_NO_FATAL_FAILURE(openWithPivotAtE2());
  window->grid->moveActiveCell(2, 4, false, false);
  for (const std::optional<std::string>& reason : {std::optional<std::string>(),
                                                   std::optional<std::string>("This pivot uses calculated fields.")}) {
    Workbook book = document->book();
    WorkbookPivot& pivot = book.sheets[0].pivots.edit().front();
    pivot.cache.reset();
    pivot.unsupported = reason;
    ASSERT_TRUE(document->commitWorkbookEdit(book, "Typing"));
    alerts.clear();
    window->perform("showPivots:");
    EXPECT_EQ(openEditor(), nullptr);
    EXPECT_EQ(alerts, std::vector<std::string>{reason.value_or(kPivotNoCacheMessage)});
  }
}

TEST_F(PivotWindow, CreateAndRefreshRunAsRecordJobsAndAStaleOrCancelledJobChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(openWithPivotAtE2());
  EXPECT_EQ(document->undoManager().undoActionName(), "Create Pivot Table");
  EXPECT_EQ(shown(2, 4), "'North");
  EXPECT_EQ(shown(2, 5), "16.0");
  EXPECT_EQ(window->selection.head, (Address{1, 4}));  // the pivot's start, selected after the commit

  // A source edit, then Refresh from inside the output.
  window->grid->moveActiveCell(1, 2, false, false);
  ASSERT_TRUE(window->commitCellInput("40"));
  window->grid->moveActiveCell(2, 5, false, false);
  window->perform("refreshPivot:");
  ASSERT_NE(window->dataJob.current(), nullptr);
  ASSERT_TRUE(jobEnded());
  EXPECT_EQ(shown(2, 5), "46.0");
  EXPECT_EQ(document->undoManager().undoActionName(), "Refresh Pivot Table");
  EXPECT_TRUE(alerts.empty());

  // An edit that lands before the job's outcome: the edit stays, the refresh is dropped.
  ASSERT_TRUE(window->commitCellInput("1", Address{3, 2}, std::nullopt, std::nullopt));  // North Q2: 6 -> 1
  window->perform("refreshPivot:");
  ASSERT_TRUE(window->commitCellInput("2", Address{3, 2}, std::nullopt, std::nullopt));
  ASSERT_TRUE(jobEnded());
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0], kWorkbookChangedDuringJobMessage);
  EXPECT_EQ(shown(2, 5), "46.0");
  EXPECT_EQ(shown(3, 2), "2");
  EXPECT_EQ(document->undoManager().undoActionName(), "Edit Cell");

  // A cancelled job: nothing shown, nothing changed.
  const std::size_t steps = document->undoManager().undoCount();
  window->perform("refreshPivot:");
  ASSERT_NE(window->dataJob.current(), nullptr);
  window->dataJob.current()->token->stop();
  ASSERT_TRUE(jobEnded());
  EXPECT_EQ(alerts.size(), 1u);
  EXPECT_EQ(document->undoManager().undoCount(), steps);
  EXPECT_EQ(shown(2, 5), "46.0");

  // Convert stays immediate; undo brings the definition back.
  window->perform("convertPivot:", nlohmann::json{{"button", "Convert"}});
  EXPECT_FALSE(document->book().sheets[0].pivots);
  EXPECT_EQ(shown(2, 5), "46.0");
  EXPECT_TRUE(document->undo());
  EXPECT_TRUE(document->book().sheets[0].pivots);
}

}  // namespace
}  // namespace tarnell
