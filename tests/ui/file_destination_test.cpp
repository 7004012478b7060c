// The destination sheet on a real window, offscreen: every way it ends calls its completion
// exactly once; Save As through it; the close question; closing with work running.
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <thread>

#include "data-tools/CsvExport.h"
#include "document/FileDestination.h"
#include "document/ExampleWorkbook.h"
#include "document/ui/FileDestinationSheet.h"
#include "formatting/EntryLocale.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"
#include "platform/Alerts.h"
#include "platform/FileAccessLease.h"
#include "commands/ui/MainMenuBar.h"
#include "shell/ui/TarnellWindow.h"
#include "window_test_support.h"
#include "window_wait.h"

namespace tarnell {
namespace {

namespace fs = std::filesystem;

// Runs each test in a launched application with its own temporary home folder. Alerts are
// collected in a vector, and the completion of a sheet shown through present() is recorded in
// calls and chosen, so a test can check both what the user would see and how often the sheet
// answered.
class DestinationSheetTest : public WindowTest {
 public:
  void SetUp() override {
    WindowTest::SetUp();
    // Stored before launch() so that the application already finds the value when it starts.
    presetSetting(QStringLiteral("hasOpenedTarnell"), true);
    launch();
    // The presenter captures this fixture, so it must be swapped back before the fixture goes
    // away; TearDown does that with the presenter kept here.
    previous_ = setAlertPresenter([this](const std::string& message) { alerts.push_back(message); });
    ASSERT_TRUE(homeFolder_.isValid());
    home_ = fs::path(homeFolder_.filePath(QStringLiteral("home")).toStdString());
    fs::create_directories(home_);
    // Set after launch(), because it goes through the current AppDelegate. Folder and file choices
    // then start the helper program built for the tests.
    AppDelegate::current()->filePickerExecutable = QStringLiteral(TARNELL_FILE_PICKER_PATH);
  }
  void TearDown() override {
    // The variable belongs to the whole process. Left set, it would be inherited by helpers that
    // later tests start.
    qunsetenv("TARNELL_FILE_PICKER_SCRIPT");
    WindowTest::TearDown();
    // Restored only after the windows are torn down, so an alert raised during that teardown still
    // goes to the vector and not to the previous presenter.
    setAlertPresenter(previous_);
  }
  // Gives the first window, or null if there is none, and points its destination home at the
  // temporary folder. Fetch windows through this method, also after newWorkbook(): a controller
  // taken straight from firstWindow() has not been given that home and could offer the real one.
  SheetWindowController* window() {
    SheetWindowController* found = firstWindow();
    if (found) found->destinationHome = home_;
    return found;
  }
  // Shows the sheet and counts its completions.
  FileDestinationSheet* present(SheetWindowController& controller) {
    // The completion only records: it saves nothing, so tests that use present() see the sheet's
    // own behaviour without a file being written by it.
    controller.presentDestinationSheet("Save As", "xlsx", std::nullopt, [this](std::optional<fs::path> url) {
      ++calls;
      chosen = url;
    });
    // Null when no sheet is up, which callers must check before using it.
    return controller.destinationSheet.data();
  }
  static void retype(QLineEdit* field, const QString& text) {
    field->setFocus();
    // Without the selection the keys would be inserted into the prefilled text instead of
    // replacing it.
    field->selectAll();
    QTest::keyClicks(field, text);
  }
  static bool messageIs(FileDestinationSheet& sheet, const char* text) {
    // Polls with the event loop running, so a message that is set some time after the click is
    // still found. False means the text never matched within the wait.
    return QTest::qWaitFor([&] { return sheet.messageLine()->text() == QString::fromUtf8(text); }, kWindowWaitMs);
  }
  // Waits for the replace question of the sheet and clicks one of its buttons.
  static bool answerReplace(FileDestinationSheet& sheet, const QString& button) {
    // The question may come up after the click on Save has returned, so both its existence and its
    // visibility are waited for.
    if (!QTest::qWaitFor([&] { return sheet.replaceQuestion() != nullptr && sheet.replaceQuestion()->isVisible(); }, kWindowWaitMs)) {
      return false;
    }
    QMessageBox* question = sheet.replaceQuestion();
    for (QAbstractButton* candidate : question->buttons()) {
      // Buttons are matched by their exact text. If none matches, nothing is clicked, the question
      // stays up and the method returns false.
      if (candidate->text() == button) {
        QTest::mouseClick(candidate, Qt::LeftButton);
        return true;
      }
    }
    return false;
  }
  fs::path makeFile(const fs::path& path) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary, so the file is closed at the end of this statement. The text is
    // no valid workbook, so a later import that succeeds proves the file was really replaced.
    std::ofstream(path) << "old";
    return path;
  }

  // Counted rather than kept as a flag, so that a completion called twice is caught.
  int calls = 0;
  // Empty both before the completion has run and after it ran without a file; calls tells the two
  // apart.
  std::optional<fs::path> chosen;
  std::vector<std::string> alerts;
  QTemporaryDir homeFolder_;
  fs::path home_;
  AlertPresenter previous_;
};

// One way to end the sheet. The loop in the test shows a fresh sheet, runs act on it and then
// expects exactly one completion, with a path if givesFile is true and without one if it is false.
struct SheetPath {
  const char* name;
  std::function<void(DestinationSheetTest&, SheetWindowController&, FileDestinationSheet&)> act;
  bool givesFile;
};

// Table-driven: each entry ends the sheet in its own way and the loop below applies the same
// checks to all of them. Lambdas that check things midway do so before the action that ends the
// sheet, while calls must still be 0.
TEST_F(DestinationSheetTest, EveryWayTheSheetEndsCallsItsCompletionOnce) {
  const fs::path books = home_ / "books";
  fs::create_directories(books);
  const std::vector<SheetPath> paths = {
      {"Cancel button", [](auto&, auto&, FileDestinationSheet& sheet) { QTest::mouseClick(sheet.cancelButton(), Qt::LeftButton); }, false},
      {"Escape", [](auto&, auto&, FileDestinationSheet& sheet) { QTest::keyClick(sheet.nameField(), Qt::Key_Escape); }, false},
      {"the sheet's window closed", [](auto&, auto&, FileDestinationSheet& sheet) { sheet.close(); }, false},
      {"Save to a free name",
       [&](auto& test, auto&, FileDestinationSheet& sheet) {
         test.retype(sheet.folderField(), QString::fromStdString(books.string()));
         // Typed without an extension, and confirmed with Return in the name field instead of the
         // Save button.
         test.retype(sheet.nameField(), QStringLiteral("Free"));
         QTest::keyClick(sheet.nameField(), Qt::Key_Return);
       },
       true},
      {"Replace an existing file",
       [&](auto& test, auto&, FileDestinationSheet& sheet) {
         test.makeFile(books / "Taken.xlsx");
         test.retype(sheet.folderField(), QString::fromStdString(books.string()));
         test.retype(sheet.nameField(), QStringLiteral("Taken.xlsx"));
         QTest::mouseClick(sheet.saveButton(), Qt::LeftButton);
         // A failed assertion in a lambda leaves only the lambda. The loop goes on to its wait for
         // the completion, which then fails as well.
         ASSERT_TRUE(answerReplace(sheet, QStringLiteral("Replace")));
       },
       true},
      {"Cancel the replace question, then the sheet",
       [&](auto& test, auto&, FileDestinationSheet& sheet) {
         test.makeFile(books / "Kept.xlsx");
         test.retype(sheet.folderField(), QString::fromStdString(books.string()));
         // Only Kept.xlsx exists, so the replace question appears for "Kept" only if the extension
         // is added before the sheet looks for an existing file.
         test.retype(sheet.nameField(), QStringLiteral("Kept"));
         QTest::mouseClick(sheet.saveButton(), Qt::LeftButton);
         ASSERT_TRUE(answerReplace(sheet, QStringLiteral("Cancel")));
         // Gives a wrongly sent completion time to arrive before the count is checked. The sheet
         // must still be active and able to save, since only the question was cancelled.
         QTest::qWait(50);
         EXPECT_EQ(test.calls, 0);
         EXPECT_TRUE(sheet.active());
         EXPECT_TRUE(sheet.saveButton()->isEnabled());
         QTest::mouseClick(sheet.cancelButton(), Qt::LeftButton);
       },
       false},
      {"refused entries, then a good one",
       [&](auto& test, auto&, FileDestinationSheet& sheet) {
         // Names refused with the reason expected for each: a slash, a colon, nothing but blanks,
         // and an extension other than the requested xlsx.
         const std::vector<std::pair<QString, const char*>> refusals = {
             {QStringLiteral("a/b"), kDestinationBadName},
             {QStringLiteral("a:b"), kDestinationBadName},
             {QStringLiteral("   "), kDestinationBadName},
             {QStringLiteral("Notes.csv"), "Use the .xlsx file extension."}};
         // The same sheet is reused, so each refusal also has to leave it usable for the next
         // entry. Each round changes the name only; the folder stays the prefilled one.
         for (const auto& [typed, message] : refusals) {
           test.retype(sheet.nameField(), typed);
           QTest::mouseClick(sheet.saveButton(), Qt::LeftButton);
           EXPECT_TRUE(messageIs(sheet, message)) << typed.toStdString();
         }
         // A good name first, so that the refusals that follow can come only from the folder.
         test.retype(sheet.nameField(), QStringLiteral("Good"));
         test.retype(sheet.folderField(), QStringLiteral("relative/folder"));
         QTest::mouseClick(sheet.saveButton(), Qt::LeftButton);
         EXPECT_TRUE(messageIs(sheet, kDestinationBadFolder));
         test.retype(sheet.folderField(), QString::fromStdString((books / "missing").string()));
         QTest::mouseClick(sheet.saveButton(), Qt::LeftButton);
         EXPECT_TRUE(messageIs(sheet, kDestinationMissingFolder));
         // A folder that bears the name of the file: "Folder" gets its extension, becomes
         // Folder.xlsx and meets a directory, which is refused instead of offered for replacement.
         fs::create_directories(books / "Folder.xlsx");
         test.retype(sheet.folderField(), QString::fromStdString(books.string()));
         test.retype(sheet.nameField(), QStringLiteral("Folder"));
         QTest::mouseClick(sheet.saveButton(), Qt::LeftButton);
         EXPECT_TRUE(messageIs(sheet, kDestinationFolderInTheWay));
         // Seven refusals so far, four for the name and three for the folder, and none may have
         // called the completion.
         EXPECT_EQ(test.calls, 0);
         // The tilde must stand for the destination home that window() set, not for the real home
         // folder. The loop checks this, as the chosen file's parent has to equal books.
         test.retype(sheet.folderField(), QStringLiteral("~/books"));
         test.retype(sheet.nameField(), QStringLiteral("Good"));
         QTest::mouseClick(sheet.saveButton(), Qt::LeftButton);
       },
       true},
      {"a second sheet asked for while one is up",
       [](auto& test, SheetWindowController& controller, FileDestinationSheet& sheet) {
         int second = 0;
         // Starts with a value, so finding it empty afterwards proves that the completion was
         // called with no file, not merely that nothing was assigned.
         std::optional<fs::path> secondURL = fs::path("/unset");
         controller.presentDestinationSheet("Export Excel", "xlsx", std::nullopt, [&](std::optional<fs::path> url) {
           ++second;
           secondURL = url;
         });
         // Checked without any wait: the second request is answered before presentDestinationSheet
         // returns. That also matters for the lambda, which captures locals by reference.
         EXPECT_EQ(second, 1);
         EXPECT_FALSE(secondURL);
         // The first sheet stays in place and its own completion is not called by the refusal.
         EXPECT_EQ(controller.destinationSheet.data(), &sheet);
         EXPECT_EQ(test.calls, 0);
         QTest::mouseClick(sheet.cancelButton(), Qt::LeftButton);
       },
       false},
      {"the document closes",
       [](auto&, SheetWindowController& controller, auto&) { controller.sheetDocument.close(); }, false},
  };
  for (const SheetPath& path : paths) {
    SCOPED_TRACE(path.name);
    // An entry may close the document and take its window along, so a new workbook is opened when
    // none is left. The table therefore doesn't depend on its order.
    if (!firstWindow()) AppDelegate::current()->newWorkbook();
    SheetWindowController* controller = window();
    ASSERT_NE(controller, nullptr);
    calls = 0;
    chosen.reset();
    FileDestinationSheet* sheet = present(*controller);
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    path.act(*this, *controller, *sheet);
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls > 0; }, kWindowWaitMs));
    // The wait above ends at the first call. This pause leaves time for a second one, which the
    // exact count would then reveal.
    QTest::qWait(50);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(chosen.has_value(), path.givesFile);
    // Every entry that gives a file puts it in books, whether the folder was typed in full or with
    // a tilde.
    if (chosen) {
      EXPECT_EQ(chosen->parent_path(), books);
    }
    // Once the sheet has ended the controller must no longer point to it. After the document was
    // closed there may be no window left to ask.
    if (SheetWindowController* still = firstWindow()) {
      EXPECT_EQ(still->destinationSheet.data(), nullptr);
    }
  }
}

TEST_F(DestinationSheetTest, AnUntitledWorkbookStartsOnTheDesktopOrInTheHomeFolder) {
  SheetWindowController* controller = window();
  ASSERT_NE(controller, nullptr);
  FileDestinationSheet* sheet = present(*controller);
  ASSERT_NE(sheet, nullptr);
  // The new home has no Desktop folder yet, so the sheet falls back to the home folder itself.
  EXPECT_EQ(sheet->folderField()->text().toStdString(), home_.string());
  EXPECT_EQ(sheet->nameField()->text(), QStringLiteral("Untitled.xlsx"));
  // The whole name is selected, extension included, so typing at once replaces it.
  EXPECT_EQ(sheet->nameField()->selectedText(), QStringLiteral("Untitled.xlsx"));
  EXPECT_EQ(sheet->messageLine()->text(), QStringLiteral("Excel workbook (.xlsx) \u00B7 Keeps workbook styling and formulas."));
  sheet->cancel();
  // Created between two sheets of the same window: the starting folder is looked up each time a
  // sheet is shown, not once per window.
  fs::create_directories(home_ / "Desktop");
  sheet = present(*controller);
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->folderField()->text().toStdString(), (home_ / "Desktop").string());
  sheet->cancel();
  // No wait is needed, because cancel() calls the completion before it returns. That is also why
  // the second sheet could be shown right after the first cancel.
  EXPECT_EQ(calls, 2);
}

TEST_F(DestinationSheetTest, SaveOnAnUntitledWorkbookSavesItAsANewFileInAnotherFolder) {
  SheetWindowController* controller = window();
  ASSERT_NE(controller, nullptr);
  // A shared owner, so the document can be examined throughout the test whatever its window does.
  std::shared_ptr<TarnellDocument> document = controller->sheetDocument.shared_from_this();
  ASSERT_TRUE(controller->commitCellInput("Typed before saving"));
  ASSERT_TRUE(document->isEdited());
  // The workbook has no file yet, so a plain save has to ask for a destination just as Save As
  // does.
  controller->perform("saveWorkbook:");
  FileDestinationSheet* sheet = controller->destinationSheet.data();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Save As"));
  const fs::path other = home_ / "elsewhere" / "ledgers";
  fs::create_directories(other);
  retype(sheet->folderField(), QString::fromStdString(other.string()));
  retype(sheet->nameField(), QStringLiteral("Budget"));
  QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
  const fs::path file = other / "Budget.xlsx";
  // Both conditions are needed: the document must have taken the new address, and no save may be
  // running any more when the file is read back.
  ASSERT_TRUE(QTest::qWaitFor([&] { return document->fileURL() == file && document->savingCount == 0; }, kWindowWaitMs));
  EXPECT_FALSE(document->isEdited());
  EXPECT_TRUE(alerts.empty());
  EXPECT_TRUE(controller->window()->windowTitle().contains(QStringLiteral("Budget.xlsx")));
  // Read back from disk with the importer, so the check covers what was written and not what the
  // document holds in memory.
  ImportOutcome reread = importExcelWorkbook(file.string());
  ASSERT_TRUE(reread);
  EXPECT_EQ(reread->sheets[0].cellAt(0, 0).input, "Typed before saving");

  // Saving over it asks first; Replace writes the new contents.
  ASSERT_TRUE(controller->commitCellInput("Second version"));
  const fs::path copy = other / "Copy.xlsx";
  makeFile(copy);
  controller->perform("saveDocumentAs:");
  sheet = controller->destinationSheet.data();
  ASSERT_NE(sheet, nullptr);
  // The document now has a file, so the sheet starts with that file's folder and name instead of
  // the home folder and "Untitled.xlsx".
  EXPECT_EQ(sheet->folderField()->text().toStdString(), other.string());
  EXPECT_EQ(sheet->nameField()->text(), QStringLiteral("Budget.xlsx"));
  retype(sheet->nameField(), QStringLiteral("Copy.xlsx"));
  QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(answerReplace(*sheet, QStringLiteral("Replace")));
  // Save As moves the document: after the replacement its address is Copy.xlsx, no longer
  // Budget.xlsx.
  ASSERT_TRUE(QTest::qWaitFor([&] { return document->fileURL() == copy && document->savingCount == 0; }, kWindowWaitMs));
  ImportOutcome replaced = importExcelWorkbook(copy.string());
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->sheets[0].cellAt(0, 0).input, "Second version");
}

TEST_F(DestinationSheetTest, AFolderThatCannotBeWrittenReportsTheFailureAndKeepsTheWorkbook) {
  SheetWindowController* controller = window();
  ASSERT_NE(controller, nullptr);
  std::shared_ptr<TarnellDocument> document = controller->sheetDocument.shared_from_this();
  ASSERT_TRUE(controller->commitCellInput("Kept"));
  // A folder nobody may create files in, the superuser included.
  const fs::path locked = "/proc/self";
  controller->perform("saveDocumentAs:");
  FileDestinationSheet* sheet = controller->destinationSheet.data();
  ASSERT_NE(sheet, nullptr);
  retype(sheet->folderField(), QString::fromStdString(locked.string()));
  retype(sheet->nameField(), QStringLiteral("Budget"));
  QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
  // The alert alone is not enough, because the state below is settled only once the failed save is
  // no longer counted.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts.empty() && document->savingCount == 0; }, kWindowWaitMs));
  // A failed save must leave no trace: the workbook stays untitled and edited, so closing it later
  // still asks.
  EXPECT_FALSE(document->fileURL());
  EXPECT_TRUE(document->isEdited());
  // The sheet ended when it accepted the destination; the failure is reported as an alert and
  // doesn't bring it back.
  EXPECT_EQ(controller->destinationSheet.data(), nullptr);
}

TEST_F(DestinationSheetTest, ExportExcelWritesACopyAndLeavesTheDocumentWhereItIs) {
  SheetWindowController* controller = window();
  ASSERT_NE(controller, nullptr);
  std::shared_ptr<TarnellDocument> document = controller->sheetDocument.shared_from_this();
  ASSERT_TRUE(controller->commitCellInput("Exported"));
  controller->perform("exportExcel:");
  FileDestinationSheet* sheet = controller->destinationSheet.data();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Export Excel"));
  // Only the name is typed. The folder stays the prefilled one, the home folder, as no Desktop
  // folder exists in this test.
  retype(sheet->nameField(), QStringLiteral("Export"));
  QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
  const fs::path file = home_ / "Export.xlsx";
  ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(file) && document->savingCount == 0; }, kWindowWaitMs));
  // The opposite of Save As: an export neither gives the document an address nor clears its edited
  // state.
  EXPECT_FALSE(document->fileURL());
  EXPECT_TRUE(document->isEdited());
}

// Export Current Sheet as CSV writes each cell as the grid shows it; the sheet's check box,
// off at first, writes the full values instead. The workbook is not touched.
TEST_F(DestinationSheetTest, ExportCsvWritesCellsAsShownOrTheirFullValuesAsTheSheetChooses) {
  // The typed date, the percentage and the grouped number are read by locale, so it is fixed
  // before anything is entered.
  setEntryLocale("en_US");
  SheetWindowController* controller = window();
  ASSERT_NE(controller, nullptr);
  std::shared_ptr<TarnellDocument> document = controller->sheetDocument.shared_from_this();
  // One entry per column of the first row: a date, a percentage, a number with grouping and
  // decimals, and a sum that binary fractions can't hold exactly. Each one is shown differently
  // from its full value.
  const char* typed[] = {"12/17/2026", "20%", "1,250.00", "=0.3+203.8"};
  for (std::int64_t col = 0; col < 4; ++col)
    ASSERT_TRUE(controller->commitCellInput(typed[col], Address{0, col}, std::nullopt, std::nullopt));
  ASSERT_TRUE(shownCalculation(*controller));
  // Taken after the four entries, so that any undo step added by an export shows up as a
  // difference.
  const std::size_t steps = document->undoManager().undoCount();

  // Runs one export and gives back the bytes of the file. Failures come back as text in brackets,
  // because the ASSERT macros can't be used in a function that returns a value; the comparison by
  // the caller then fails and shows that text.
  const auto exportAs = [&](const QString& name, bool full) {
    controller->perform("exportCSV:");
    FileDestinationSheet* sheet = controller->destinationSheet.data();
    if (sheet == nullptr) return std::string("(no sheet)");
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Export CSV"));
    const QList<QCheckBox*> boxes = sheet->findChildren<QCheckBox*>();
    EXPECT_EQ(boxes.size(), 1);
    // The expectation above only records a failure and goes on, so this check is what keeps
    // front() from being called on an empty list.
    if (boxes.size() != 1) return std::string("(no check box)");
    EXPECT_EQ(boxes.front()->text().toStdString(), kCsvFullValuesChoice);
    EXPECT_TRUE(boxes.front()->isVisible());
    EXPECT_FALSE(boxes.front()->isChecked());
    if (full) QTest::mouseClick(boxes.front(), Qt::LeftButton);
    retype(sheet->nameField(), name);
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    const fs::path file = home_ / (name.toStdString() + ".csv");
    if (!QTest::qWaitFor([&] { return fs::exists(file); }, kWindowWaitMs)) return std::string("(no file)");
    // Binary mode, so line endings would arrive unchanged. The expected texts below have none: one
    // row is written without a closing line break.
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // The third cell is quoted because its shown form contains the separator. The sum appears
  // rounded, as 204.1.
  EXPECT_EQ(exportAs(QStringLiteral("Shown"), false), "12/17/2026,20%,\"1,250.00\",204.1");
  EXPECT_EQ(controller->statusLabel->text(), QStringLiteral("Exported Shown.csv"));
  // The same cells as values: the date is its day number 46373, 20% is 0.2, and 1250 has lost its
  // grouping and with it the need for quotes. The sum shows the binary rounding of 0.3+203.8.
  EXPECT_EQ(exportAs(QStringLiteral("Full"), true), "46373,0.2,1250,204.10000000000002");
  EXPECT_EQ(document->undoManager().undoCount(), steps);
  EXPECT_TRUE(alerts.empty()) << (alerts.empty() ? "" : alerts.front());
}

// The close question: Cancel keeps the workbook, Save goes through Save As (cancelling it keeps
// the workbook too), Don't Save closes.
TEST_F(DestinationSheetTest, ClosingAnEditedWorkbookAsksAndFollowsTheAnswer) {
  SheetWindowController* controller = window();
  ASSERT_NE(controller, nullptr);
  // A weak pointer on purpose: a shared one would keep the document alive, and expired() could no
  // longer show that closing had released it.
  std::weak_ptr<TarnellDocument> document = controller->sheetDocument.weak_from_this();
  ASSERT_TRUE(controller->commitCellInput("Unsaved"));
  // Asks the window to close, checks the question's wording and clicks the named button. It
  // captures controller by reference, so it follows the reassignment to the new window further
  // down.
  const auto answer = [&](const QString& button) {
    controller->requestWindowClose();
    QMessageBox* question = controller->closeQuestion.data();
    EXPECT_NE(question, nullptr);
    if (!question) return;
    EXPECT_EQ(question->text(), QStringLiteral("Save changes before closing?"));
    EXPECT_EQ(question->informativeText(), QStringLiteral("Your latest edits to this workbook have not been saved."));
    QStringList titles;
    for (QAbstractButton* candidate : question->buttons()) titles << candidate->text();
    EXPECT_TRUE(titles.contains(QStringLiteral("Don't Save"))) << titles.join(QLatin1Char(',')).toStdString();
    for (QAbstractButton* candidate : question->buttons()) {
      if (candidate->text() == button) {
        QTest::mouseClick(candidate, Qt::LeftButton);
        break;
      }
    }
    // The answer may be acted on after the click has returned, so events are processed before the
    // caller looks at the result.
    QTest::qWait(50);
  };
  answer(QStringLiteral("Cancel"));
  ASSERT_FALSE(document.expired());
  EXPECT_TRUE(document.lock()->isEdited());

  // An untitled workbook has nowhere to save to, so this answer leads to the Save As sheet, and
  // the close depends on how that sheet ends.
  answer(QStringLiteral("Save"));
  FileDestinationSheet* sheet = controller->destinationSheet.data();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Save As"));
  QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
  QTest::qWait(50);
  ASSERT_FALSE(document.expired());
  EXPECT_EQ(documents().size(), 1u);

  answer(QStringLiteral("Save"));
  sheet = controller->destinationSheet.data();
  ASSERT_NE(sheet, nullptr);
  retype(sheet->nameField(), QStringLiteral("Closed"));
  QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
  // The close goes on by itself once the save has succeeded; no second request is made.
  ASSERT_TRUE(QTest::qWaitFor([&] { return document.expired(); }, kWindowWaitMs));
  EXPECT_TRUE(fs::exists(home_ / "Closed.xlsx"));

  AppDelegate::current()->newWorkbook();
  // The first window went with its document, so the old controller pointer is stale and must be
  // replaced before it is used again, as must the weak pointer.
  controller = window();
  ASSERT_NE(controller, nullptr);
  document = controller->sheetDocument.weak_from_this();
  ASSERT_TRUE(controller->commitCellInput("Thrown away"));
  answer(QStringLiteral("Don't Save"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return document.expired(); }, kWindowWaitMs));
  EXPECT_TRUE(alerts.empty());
}

TEST_F(DestinationSheetTest, AnUneditedWorkbookClosesWithoutAQuestion) {
  SheetWindowController* controller = window();
  ASSERT_NE(controller, nullptr);
  std::weak_ptr<TarnellDocument> document = controller->sheetDocument.weak_from_this();
  // The temporary from lock() lasts only for this statement, so it doesn't keep the document alive
  // past the close.
  ASSERT_FALSE(document.lock()->isEdited());
  controller->requestWindowClose();
  ASSERT_TRUE(QTest::qWaitFor([&] { return document.expired(); }, kWindowWaitMs));
}

// Closing while the save runs: the windows go at once, the file is still written whole, and the
// file's lease is released only when the save has ended.
TEST_F(DestinationSheetTest, ClosingDuringASaveLetsTheSaveFinishAndThenReleasesTheLeases) {
  const fs::path file = home_ / "Running.xlsx";
  ASSERT_TRUE(saveWorkbook(makeExampleWorkbook(), file));
  SheetWindowController* controller = window();
  ASSERT_NE(controller, nullptr);
  // Keeps the document in memory after close(), so its windows, its count of running saves and its
  // leases can still be examined.
  std::shared_ptr<TarnellDocument> document = controller->sheetDocument.shared_from_this();
  document->setFileURL(file);
  document->addFileAccessLease(makeFileAccessLease(file));
  ASSERT_EQ(activeFileAccessCount(file), 1u);
  ASSERT_TRUE(controller->commitCellInput("Written while closing"));
  // Atomic because the test sets it while the save reads it from another thread.
  std::atomic<bool> release{false};
  // Holds the save open at this hook until the test lets it go. The save has to call it off the
  // interface thread: on that thread it would block the very code that sets the flag.
  document->beforeReplace = [&release](const fs::path&) -> Outcome<void> {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return {};
  };
  document->performSaveForDelegate();
  // close() must come while the save is counted as running, otherwise the test would only cover an
  // ordinary close.
  ASSERT_TRUE(QTest::qWaitFor([&] { return document->savingCount == 1; }, kWindowWaitMs));
  document->close();
  EXPECT_TRUE(document->windowControllers().empty());
  EXPECT_EQ(activeFileAccessCount(file), 1u);  // the running save still needs the file
  // Lets the held save go on. The document has no windows by now, yet the save still has to finish
  // and write the file.
  release = true;
  ASSERT_TRUE(QTest::qWaitFor([&] { return document->savingCount == 0; }, kWindowWaitMs));
  EXPECT_EQ(activeFileAccessCount(file), 0u);
  ImportOutcome reread = importExcelWorkbook(file.string());
  ASSERT_TRUE(reread);
  EXPECT_EQ(reread->sheets[0].cellAt(0, 0).input, "Written while closing");
}

// A folder chosen through the helper: its lease goes to the document when the file is saved in
// it; cancelling the sheet while the helper's panel is up stops the helper.
TEST_F(DestinationSheetTest, AFolderChosenThroughTheHelperIsLeasedToTheDocument) {
  const fs::path chosenFolder = home_ / "chosen";
  fs::create_directories(chosenFolder / "inner");
  // Makes the helper answer with this folder as if it had been picked. The variable has to be set
  // before the helper starts, as a process gets its environment only then.
  qputenv("TARNELL_FILE_PICKER_SCRIPT", QByteArray("choose:") + QByteArray::fromStdString(chosenFolder.string()));
  SheetWindowController* controller = window();
  ASSERT_NE(controller, nullptr);
  std::shared_ptr<TarnellDocument> document = controller->sheetDocument.shared_from_this();
  FileDestinationSheet* sheet = present(*controller);
  ASSERT_NE(sheet, nullptr);
  QTest::mouseClick(sheet->chooseButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->folderField()->text().toStdString() == chosenFolder.string(); }, kWindowWaitMs))
      << sheet->messageLine()->text().toStdString();
  // The sheet holds the access itself until it ends; the document has no part in it yet.
  ASSERT_TRUE(sheet->folderAccess());
  EXPECT_EQ(activeFileAccessCount(chosenFolder), 1u);
  // A subfolder of the chosen one still counts as inside it, so typing this path must not lose the
  // access.
  retype(sheet->folderField(), QString::fromStdString((chosenFolder / "inner").string()));
  retype(sheet->nameField(), QStringLiteral("Leased"));
  QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
  // The recording completion saves nothing, so the lease must reach the document through the
  // sheet's ending and not through a save.
  ASSERT_TRUE(QTest::qWaitFor([&] { return calls == 1 && document->fileAccessLeases().size() == 1u; }, kWindowWaitMs));
  // The lease covers the folder that was chosen, not the subfolder that was typed afterwards.
  EXPECT_EQ(document->fileAccessLeases()[0]->url(), chosenFolder);

  // Cancelled while the helper's panel is still up.
  qputenv("TARNELL_FILE_PICKER_SCRIPT", "wait");
  FilePickerClient& picker = AppDelegate::current()->filePicker();
  sheet = present(*controller);
  ASSERT_NE(sheet, nullptr);
  QTest::mouseClick(sheet->chooseButton(), Qt::LeftButton);
  EXPECT_TRUE(sheet->choosingFolder());
  EXPECT_TRUE(picker.hasRequest());
  QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
  // All three are checked without waiting: cancelling the sheet calls its completion, drops the
  // request and stops the helper before the click returns. The count is 2 because the first sheet
  // of this test already gave one.
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(picker.hasRequest());
  EXPECT_FALSE(picker.helperRunning());
}

TEST_F(DestinationSheetTest, FileOpenOpensTheWorkbookChosenInTheHelper) {
  const fs::path file = home_ / "Chosen.xlsx";
  ASSERT_TRUE(saveWorkbook(makeExampleWorkbook(), file));
  qputenv("TARNELL_FILE_PICKER_SCRIPT", QByteArray("choose:") + QByteArray::fromStdString(file.string()));
  SheetWindowController* controller = window();
  ASSERT_NE(controller, nullptr);
  QAction* open = findMenuAction(controller->menuBar(), {QStringLiteral("File"), QStringLiteral("Open\u2026")});
  ASSERT_NE(open, nullptr);
  EXPECT_TRUE(open->isEnabled());
  open->trigger();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (const auto& document : documents()) {
          // Untitled documents have no address, so that is checked first. equivalent() compares
          // the files themselves, so a different spelling of the same path still matches.
          if (document->fileURL() && fs::equivalent(*document->fileURL(), file)) return true;
        }
        return false;
      },
      kWindowWaitMs));
  EXPECT_TRUE(alerts.empty());

  // Cancelling in the helper opens nothing and shows nothing. (The untouched new window the
  // open started from gave way to the opened workbook: its menu is the one left.)
  qputenv("TARNELL_FILE_PICKER_SCRIPT", "cancel");
  const std::size_t before = documents().size();
  // Fetched anew through window(), since the menu of the first window may no longer exist.
  open = findMenuAction(window()->menuBar(), {QStringLiteral("File"), QStringLiteral("Open\u2026")});
  ASSERT_NE(open, nullptr);
  open->trigger();
  // A cancelled choice leaves nothing visible to wait for, so the end of the request serves as the
  // signal. The pause after it would let a wrongly opened document appear.
  EXPECT_TRUE(QTest::qWaitFor([] { return !AppDelegate::current()->filePicker().hasRequest(); }, kWindowWaitMs));
  QTest::qWait(50);
  EXPECT_EQ(documents().size(), before);
  EXPECT_TRUE(alerts.empty());
}

}  // namespace
}  // namespace tarnell
