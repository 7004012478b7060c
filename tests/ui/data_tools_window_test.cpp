// The data tools in the window run as its background job: a record tool (Sort Rows) commits
// when its work ends, a data tool (Remove Duplicates) first shows the cells it would change and
// commits only on Apply. Each is one undo step; Cancel in the progress panel and edits made
// while the work runs or the preview is open leave the workbook as it was. Text to Columns'
// dates save and read back as the window shows them.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "commands/RecordWork.h"
#include "common/number_text.h"
#include "commands/ui/ChoiceAlert.h"
#include "charts/ChartCreation.h"
#include "commands/PreparedWorkbooks.h"
#include "data-tools/DuplicateRecords.h"
#include "data-tools/SortRecords.h"
#include "data-tools/ui/WorkflowPreviewView.h"
#include "document/OpenWorkbook.h"
#include "document/RecordJob.h"
#include "document/TarnellDocument.h"
#include "filters/RecordFilterEvaluation.h"
#include "grid/ui/GridView.h"
#include "model/Address.h"
#include "modal_answers.h"
#include "package-writer/SavePipeline.h"
#include "open_workbook_window.h"
#include "shell/ui/SheetWindowController.h"
#include "../support/heavy_test.h"
#include "../support/libreoffice_recalculated.h"
#include "window_wait.h"

namespace tarnell {
namespace {

bool dataToolsIsPreview(QWidget* modal) {
  return dynamic_cast<ChoiceAlert*>(modal) && modal->findChild<WorkflowPreviewView*>();
}

QString dataToolsAlertText(QWidget* alert) {
  QString text;
  for (QLabel* label : alert->findChildren<QLabel*>()) text += label->text() + "\n";
  return text;
}

// Column A: a header and five names, one repeated.
Workbook dataToolsNamesBook() {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets.front();
  const char* names[] = {"Name", "x", "y", "x", "z"};
  for (int row = 0; row < 5; ++row) {
    Cell cell;
    cell.input = names[row];
    sheet.setCell(row, 0, cell);
  }
  return book;
}

// Column A: a lone title row, a blank row, then records whose first is repeated, each filled
// in yellow as a formatted list is.
Workbook dataToolsTitledBook() {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets.front();
  CellStyle filled;
  filled.fill = "#FFFF00";
  const char* texts[] = {"Sales", "", "x", "x", "y"};
  for (int row = 0; row < 5; ++row) {
    Cell cell;
    cell.input = texts[row];
    cell.setStyle(filled);
    sheet.setCell(row, 0, cell);
  }
  return book;
}

// Records enough that the sort outlasts the progress panel's delay: 50,000 rows, each with a
// formula that moves with its record. The first row, a text over texts, is a record too: the
// 100,000 cells a sort takes at most.
Workbook dataToolsLongBook() {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets.front();
  Cell header;
  header.input = "Key";
  sheet.setCell(0, 0, header);
  for (std::int64_t row = 1; row < 50'000; ++row) {
    Cell key, formula;
    key.input = "Item " + std::to_string((row * 7919) % 50'000);
    formula.input = "=A" + std::to_string(row + 1) + "&\"!\"";
    sheet.setCell(row, 0, key);
    sheet.setCell(row, 1, formula);
  }
  return book;
}

class DataToolsWindow : public OpenWorkbookWindow {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(openWindowWith([this] { return openedBook(); }));
  }
  virtual Workbook openedBook() const { return dataToolsNamesBook(); }
  bool jobEnded() {
    return QTest::qWaitFor([&] { return window->dataJob.current() == nullptr; }, kWindowWaitMs);
  }
  std::string input(std::int64_t row, std::int64_t col) const {
    return document->book().sheets[0].cellAt(row, col).input;
  }
  std::vector<std::string> columnA() const {
    std::vector<std::string> texts;
    for (int row = 0; row < 5; ++row) texts.push_back(input(row, 0));
    return texts;
  }
  // Answers the Remove Duplicates form with its initial answers: every column, header off (the
  // first row, a text over texts, does not read as a header; "Name" is compared and kept).
  void applyDuplicatesForm(bool& answered) {
    answerNextModal(
        answered, [](QWidget* modal) { return modalButton(modal, QStringLiteral("Apply")) && !dataToolsIsPreview(modal); },
        [](QWidget* modal) {
          auto* header = modal->findChild<QCheckBox*>();
          ASSERT_NE(header, nullptr);
          EXPECT_FALSE(header->isChecked());
          QTest::mouseClick(modalButton(modal, QStringLiteral("Apply")), Qt::LeftButton);
        });
  }
};

const std::vector<std::string> kDataToolsNames{"Name", "x", "y", "x", "z"};

// The form, then the preview of the cells it changes; Apply commits one step that Undo takes
// back whole.
TEST_F(DataToolsWindow, RemoveDuplicatesPreviewsThenAppliesAsOneUndoStep) {
  const std::size_t steps = document->undoManager().undoCount();
  window->grid->moveActiveCell(0, 0, false, true);
  bool formAnswered = false;
  bool previewAnswered = false;
  QString previewText;
  QString alertText;
  applyDuplicatesForm(formAnswered);
  window->perform("removeDuplicateRecords:");
  ASSERT_TRUE(QTest::qWaitFor([&] { return formAnswered; }, kWindowWaitMs));
  answerNextModal(previewAnswered, dataToolsIsPreview, [&](QWidget* modal) {
    previewText = modal->findChild<WorkflowPreviewView*>()->toPlainText();
    alertText = dataToolsAlertText(modal);
    // Nothing is changed while the preview is open.
    EXPECT_EQ(columnA(), kDataToolsNames);
    QTest::mouseClick(modalButton(modal, QStringLiteral("Apply")), Qt::LeftButton);
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return previewAnswered && window->dataJob.current() == nullptr; }, kWindowWaitMs));
  EXPECT_TRUE(alerts.empty()) << alerts.front();
  EXPECT_TRUE(alertText.contains(QStringLiteral("Remove Duplicates"))) << alertText.toStdString();
  EXPECT_TRUE(alertText.contains(QStringLiteral(
      "1 duplicate visible records removed. Remaining cells and record formulas retain their styles.\n"
      "Apply creates one Undo step.")))
      << alertText.toStdString();
  const std::string sheetName = document->book().sheets[0].name;
  EXPECT_EQ(previewText.toStdString(), "2 cell changes. First 2 shown; formulas appear as formulas.\n\n" + sheetName +
                                           "!A4   x   \u2192   z\n" + sheetName + "!A5   z   \u2192   ");

  EXPECT_EQ(columnA(), (std::vector<std::string>{"Name", "x", "y", "z", ""}));
  EXPECT_EQ(document->undoManager().undoCount(), steps + 1);
  EXPECT_EQ(document->undoManager().undoActionName(), "Remove Duplicates");
  window->perform("undo:");
  EXPECT_EQ(columnA(), kDataToolsNames);
  EXPECT_EQ(document->undoManager().undoCount(), steps);
}

// Cancel in the preview, and an edit while the preview is open, change nothing but the edit.
TEST_F(DataToolsWindow, APreviewCancelledOrOvertakenChangesNothing) {
  window->grid->moveActiveCell(0, 0, false, true);
  const std::size_t steps = document->undoManager().undoCount();
  bool answered = false;
  answerNextModal(answered, dataToolsIsPreview, [](QWidget* modal) {
    QTest::mouseClick(modalButton(modal, QStringLiteral("Cancel")), Qt::LeftButton);
  });
  window->perform("removeDuplicateRecords:", nlohmann::json{{"button", "Apply"}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return answered && window->dataJob.current() == nullptr; }, kWindowWaitMs));
  EXPECT_TRUE(alerts.empty());
  EXPECT_EQ(columnA(), kDataToolsNames);
  EXPECT_EQ(document->undoManager().undoCount(), steps);

  answerNextModal(answered, dataToolsIsPreview, [this](QWidget* modal) {
    EXPECT_TRUE(window->commitCellInput("w", Address{1, 0}, std::nullopt, std::nullopt));
    QTest::mouseClick(modalButton(modal, QStringLiteral("Apply")), Qt::LeftButton);
  });
  window->perform("removeDuplicateRecords:", nlohmann::json{{"button", "Apply"}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return answered && !alerts.empty(); }, kWindowWaitMs));
  EXPECT_EQ(alerts, (std::vector<std::string>{kPreviewOpenChangedMessage}));
  EXPECT_EQ(columnA(), (std::vector<std::string>{"Name", "w", "y", "x", "z"}));
  EXPECT_EQ(document->undoManager().undoActionName(), "Edit Cell");
}

// An edit made while the work runs: the result is dropped with the sentence of its kind of job.
TEST_F(DataToolsWindow, AnEditDuringTheJobKeepsTheEdit) {
  window->grid->moveActiveCell(0, 0, false, true);
  window->perform("removeDuplicateRecords:", nlohmann::json{{"button", "Apply"}});
  ASSERT_NE(window->dataJob.current(), nullptr);
  ASSERT_TRUE(window->commitCellInput("v", Address{2, 0}, std::nullopt, std::nullopt));
  ASSERT_TRUE(jobEnded());
  EXPECT_EQ(alerts, (std::vector<std::string>{kPreviewPreparedChangedMessage}));
  EXPECT_EQ(columnA(), (std::vector<std::string>{"Name", "x", "v", "x", "z"}));

  alerts.clear();
  window->grid->moveActiveCell(1, 0, false, true);
  window->perform("sortDescending:");
  ASSERT_NE(window->dataJob.current(), nullptr);
  ASSERT_TRUE(window->commitCellInput("u", Address{4, 0}, std::nullopt, std::nullopt));
  ASSERT_TRUE(jobEnded());
  EXPECT_EQ(alerts, (std::vector<std::string>{kWorkbookChangedDuringJobMessage}));
  EXPECT_EQ(columnA(), (std::vector<std::string>{"Name", "x", "v", "x", "u"}));
  EXPECT_EQ(document->undoManager().undoActionName(), "Edit Cell");
}

// A record tool commits as soon as its work ends, as one step. The first row, a text over texts,
// is a record like the others.
TEST_F(DataToolsWindow, SortRowsCommitsOneStepWhenItsJobEnds) {
  const std::size_t steps = document->undoManager().undoCount();
  window->grid->moveActiveCell(1, 0, false, true);
  window->perform("sortDescending:");
  ASSERT_TRUE(jobEnded());
  EXPECT_TRUE(alerts.empty()) << alerts.front();
  EXPECT_EQ(columnA(), (std::vector<std::string>{"z", "y", "x", "x", "Name"}));
  EXPECT_EQ(document->undoManager().undoCount(), steps + 1);
  EXPECT_EQ(document->undoManager().undoActionName(), "Sort Rows");
  window->perform("undo:");
  EXPECT_EQ(columnA(), kDataToolsNames);
}

// From a cell with no data around it (the names are in column A, C3 lies past the blank column
// B) each record tool and Insert Chart say the cell is outside the data, each with its own
// sentence, before any dialog opens; nothing changes.
TEST_F(DataToolsWindow, ACellOutsideTheDataIsToldSoBeforeAnyDialog) {
  const struct {
    const char* command;
    const char* sentence;
  } commands[] = {
      {"sortAscending:", kSortLevelsMessage},
      {"sortDescending:", kSortLevelsMessage},
      {"showAdvancedSort:", kSortLevelsMessage},
      {"removeDuplicateRecords:", kDuplicateColumnsMessage},
      {"showRecordFilter:", kRecordFilterColumnsMessage},
      {"insertChart:", charts::chart_creation_messages::kShape},
  };
  const Workbook before = document->book();
  window->grid->moveActiveCell(2, 2, false, true);
  for (const auto& command : commands) {
    alerts.clear();
    window->perform(command.command);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts.empty() && window->dataJob.current() == nullptr; }, kWindowWaitMs))
        << command.command;
    EXPECT_EQ(alerts, (std::vector<std::string>{command.sentence})) << command.command;
    EXPECT_EQ(document->book(), before) << command.command;
  }
}

// Delimited dates in column A (day first), column D (month first) and G (no such day).
Workbook dataToolsSlashDatesBook() {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets.front();
  const auto put = [&sheet](std::int64_t row, std::int64_t col, const char* text) {
    Cell cell;
    cell.input = text;
    sheet.setCell(row, col, cell);
  };
  put(0, 0, "5/3/2025,31/1/2025");
  put(1, 0, "05/12/2024,1/1/2025");
  put(0, 3, "3/5/2025,1/31/2025");
  put(1, 3, "12/5/2024,1/1/2025");
  put(0, 6, "31/02/2025,1/1/2025");
  return book;
}

class DataToolsSlashDatesWindow : public DataToolsWindow {
 protected:
  Workbook openedBook() const override { return dataToolsSlashDatesBook(); }
  // Text to Columns over rows 1 to `lastRow` + 1 of `col` with the result type chosen from the
  // keyboard; Apply in its preview, unless the split is refused (an alert) before one shows.
  void splitColumn(std::int64_t col, std::int64_t lastRow, const QString& type, bool previewed = true) {
    window->grid->moveActiveCell(0, col, false, true);
    window->grid->moveActiveCell(lastRow, col, true, true);
    answerNextModal(
        formAnswered, [](QWidget* modal) { return modalButton(modal, QStringLiteral("Apply")) && !dataToolsIsPreview(modal); },
        [&](QWidget* modal) {
          auto* types = modal->findChild<QComboBox*>();
          ASSERT_NE(types, nullptr);
          // Down from "Text" until the menu shows the type.
          types->setFocus();
          for (int k = 0; k < types->count() && types->currentText() != type; ++k) QTest::keyClick(types, Qt::Key_Down);
          EXPECT_EQ(types->currentText(), type);
          QTest::mouseClick(modalButton(modal, QStringLiteral("Apply")), Qt::LeftButton);
        });
    previewAnswered = false;
    if (previewed)
      answerNextModal(previewAnswered, dataToolsIsPreview, [](QWidget* modal) {
        QTest::mouseClick(modalButton(modal, QStringLiteral("Apply")), Qt::LeftButton);
      });
    window->perform("textToColumns:");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return formAnswered && (previewAnswered || !alerts.empty()) && window->dataJob.current() == nullptr; },
        kWindowWaitMs));
  }
  bool formAnswered = false;
  bool previewAnswered = false;
};

// Text to Columns reads a day and a month of one or two digits under the day-first and the
// month-first date types; the dates save and read back as the same serials, in LibreOffice too.
// A day its month lacks is still refused with the type's sentence, and nothing changes.
TARNELL_HEAVY_TEST_F(DataToolsSlashDatesWindow, TextToColumnsReadsDaysAndMonthsOfOneDigit) {
  ASSERT_NO_FATAL_FAILURE(splitColumn(0, 1, QStringLiteral("Date dd/MM/yyyy")));
  EXPECT_TRUE(alerts.empty()) << alerts.front();
  ASSERT_NO_FATAL_FAILURE(splitColumn(3, 1, QStringLiteral("Date MM/dd/yyyy")));
  EXPECT_TRUE(alerts.empty()) << alerts.front();
  // 5 March 2025, 31 January 2025, 5 December 2024 and 1 January 2025 in both layouts.
  const std::vector<std::pair<Address, double>> serials{
      {{0, 0}, 45721}, {{0, 1}, 45688}, {{1, 0}, 45631}, {{1, 1}, 45658},
      {{0, 3}, 45721}, {{0, 4}, 45688}, {{1, 3}, 45631}, {{1, 4}, 45658}};
  expectDateSerials(document->book(), serials, "split");

  ASSERT_NO_FATAL_FAILURE(splitColumn(6, 0, QStringLiteral("Date dd/MM/yyyy"), false));
  EXPECT_EQ(alerts, (std::vector<std::string>{
                        "\u201C31/02/2025\u201D does not match dd/MM/yyyy. Choose Text to keep it unchanged."}));
  EXPECT_EQ(input(0, 6), "31/02/2025,1/1/2025");
  EXPECT_EQ(input(0, 7), "");

  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  const std::filesystem::path folder(scratch.path().toStdString());
  const std::filesystem::path saved = folder / "split.xlsx";
  const Outcome<Workbook> reopened = savedAndReopened(*document, saved);
  ASSERT_TRUE(reopened) << reopened.error().message;
  expectDateSerials(*reopened, serials, "read back");

  if (!testlibreoffice::libreOfficeInstalled()) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  // LibreOffice reads the same days: its own package stores them as the same serials.
  const Outcome<Workbook> office = libreOfficeReading(saved, folder);
  ASSERT_TRUE(office) << office.error().message;
  expectDateSerials(*office, serials, "LibreOffice");
}

class DataToolsTitledWindow : public DataToolsWindow {
 protected:
  Workbook openedBook() const override { return dataToolsTitledBook(); }
};

// The form's "First record is a header" starts as the sort reads the records around the active
// cell: under a lone title row the first record is none, so a person who applies the form as it
// shows removes its duplicate. The emptied row keeps its fill but no content: End and
// Control+End go to the last record.
TEST_F(DataToolsTitledWindow, RemoveDuplicatesUnderATitleComparesTheFirstRecordAndEndStopsAtTheLast) {
  window->grid->moveActiveCell(2, 0, false, true);
  bool formAnswered = false;
  bool previewAnswered = false;
  std::optional<bool> headerShown;
  answerNextModal(
      formAnswered, [](QWidget* modal) { return modalButton(modal, QStringLiteral("Apply")) && !dataToolsIsPreview(modal); },
      [&](QWidget* modal) {
        for (QCheckBox* box : modal->findChildren<QCheckBox*>())
          if (box->text() == QStringLiteral("First record is a header")) headerShown = box->isChecked();
        pressModalButton(modal, QStringLiteral("Apply"));
      });
  window->perform("removeDuplicateRecords:");
  ASSERT_TRUE(QTest::qWaitFor([&] { return formAnswered; }, kWindowWaitMs));
  answerNextModal(previewAnswered, dataToolsIsPreview,
                  [](QWidget* modal) { pressModalButton(modal, QStringLiteral("Apply")); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return previewAnswered && window->dataJob.current() == nullptr; }, kWindowWaitMs));
  EXPECT_TRUE(alerts.empty()) << alerts.front();
  EXPECT_EQ(headerShown, std::optional<bool>(false));
  EXPECT_EQ(columnA(), (std::vector<std::string>{"Sales", "", "x", "y", ""}));
  EXPECT_EQ(document->book().sheets[0].cellAt(4, 0).style().fill, "#FFFF00");

  window->grid->setFocus();
  for (const Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
    window->grid->moveActiveCell(0, 0, false, true);
    QTest::keyClick(window->grid, Qt::Key_End, modifiers);
    EXPECT_EQ(window->grid->selection, (Selection{Address{3, 0}, Address{3, 0}}));
  }
}

class DataToolsLongWindow : public DataToolsWindow {
 protected:
  Workbook openedBook() const override { return dataToolsLongBook(); }
};

// Cancel in the progress panel ends the job: no alert, no undo step, every record in place.
TARNELL_HEAVY_TEST_F(DataToolsLongWindow, CancelInTheProgressPanelLeavesTheWorkbook) {
  const std::size_t steps = document->undoManager().undoCount();
  const std::uint64_t generation = document->editGeneration;
  window->grid->moveActiveCell(1, 0, false, true);
  window->perform("sortAscending:");
  QProgressDialog* panel = shownProgressPanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->labelText().toStdString(), "Sort Rows");
  QTest::mouseClick(modalButton(panel, QStringLiteral("Cancel")), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->dataJob.current() == nullptr; }, kWindowWaitMs));
  EXPECT_TRUE(alerts.empty()) << alerts.front();
  EXPECT_EQ(document->undoManager().undoCount(), steps);
  EXPECT_EQ(document->editGeneration, generation);
  EXPECT_EQ(document->book().sheets[0].cellAt(1, 0).input, "Item 7919");
  EXPECT_EQ(document->book().sheets[0].cellAt(1, 1).input, "=A2&\"!\"");
}

}  // namespace
}  // namespace tarnell
