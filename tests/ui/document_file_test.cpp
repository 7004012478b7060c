#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>

#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <chrono>
#include <fstream>
#include <iterator>
#include <regex>
#include <future>
#include <thread>

#include "document/ExampleWorkbook.h"
#include "document/WorkbookOpenJob.h"
#include "calculation/StoredCellValue.h"
#include "formatting/CellValueText.h"
#include "package-writer/SavePipeline.h"
#include "package-reader/ExcelImport.h"
#include "package/NativeArchive.h"
#include "platform/Alerts.h"
#include "platform/FileAccess.h"
#include "platform/FileCoordination.h"
#include "commands/ui/MainMenuBar.h"
#include "grid/ui/GridView.h"
#include "shell/ui/TarnellWindow.h"
#include <QTextLayout>
#include <QToolButton>
#include "../support/corpus_folder.h"
#include "window_test_support.h"
#include "../support/heavy_test.h"
#include "window_wait.h"
#include "../support/libreoffice_heap.h"

namespace tarnell {
namespace {

namespace fs = std::filesystem;

// A small workbook of the shared corpus that the reader opens, or nothing.
std::optional<fs::path> corpusWorkbook() {
  const fs::path folder = TARNELL_CORPUS_DIR;
  std::error_code error;
  if (!fs::is_directory(folder, error)) return std::nullopt;
  std::vector<fs::path> candidates;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".xlsx" && entry.file_size() < 300'000) candidates.push_back(entry.path());
  }
  std::sort(candidates.begin(), candidates.end());
  for (const fs::path& candidate : candidates) {
    ImportOutcome imported = importExcelWorkbook(candidate.string());
    if (imported && imported->sheets.size() >= 2 && imported->storedCellCount() > 20) return candidate;
  }
  return std::nullopt;
}

std::map<std::string, ByteBuffer> packageParts(const fs::path& file) {
  std::map<std::string, ByteBuffer> parts;
  Outcome<NativeArchive> archive = NativeArchive::open(file.string());
  if (!archive) return parts;
  for (const std::string& name : archive->names()) {
    if (Outcome<ByteBuffer> bytes = archive->readEntry(name)) parts[name] = *bytes;
  }
  return parts;
}

class DocumentFiles : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_TRUE(folder_.isValid());
    presetSetting(QStringLiteral("hasOpenedTarnell"), true);
  }
  void TearDown() override {
    WindowTest::TearDown();
    if (previous_) setAlertPresenter(previous_);
  }
  // Starts the application with the alerts collected instead of shown.
  void start(std::vector<std::string> arguments = {}) {
    launch(std::move(arguments));
    AlertPresenter replaced = setAlertPresenter([this](const std::string& message) { alerts.push_back(message); });
    if (!previous_) previous_ = std::move(replaced);
  }
  fs::path path(const char* name) const { return fs::path(folder_.filePath(QString::fromLatin1(name)).toStdString()); }

  // The document of `file` once its open job has ended and its window painted its calculation.
  std::shared_ptr<TarnellDocument> waitForDocumentOf(const fs::path& file) {
    std::shared_ptr<TarnellDocument> found;
    const bool opened = QTest::qWaitFor(
        [&] {
          for (const auto& document : documents()) {
            if (document->fileURL() && fs::equivalent(*document->fileURL(), file)) found = document;
          }
          return found != nullptr;
        },
        kWindowWaitMs);
    if (!opened) return nullptr;
    SheetWindowController* window = windowOf(*found);
    if (!window || !shownCalculation(*window)) return nullptr;
    return found;
  }
  // The example workbook saved as `name`, opened from the command line at start.
  std::shared_ptr<TarnellDocument> startWithExampleFile(const fs::path& file) {
    if (!saveWorkbook(makeExampleWorkbook(), file)) return nullptr;
    start({file.string()});
    return waitForDocumentOf(file);
  }
  static bool saved(TarnellDocument& document) {
    return QTest::qWaitFor([&] { return document.savingCount == 0 && !document.isEdited(); }, kWindowWaitMs);
  }

  std::vector<std::string> alerts;
  QTemporaryDir folder_;

 private:
  AlertPresenter previous_;
};

TARNELL_HEAVY_TEST_F(DocumentFiles, ACorpusWorkbookOpensFromTheMenuIsEditedSavedAndReopened) {
  const std::optional<fs::path> source = corpusWorkbook();
  if (!source) GTEST_SKIP() << "No workbook of the shared corpus is available at " << TARNELL_CORPUS_DIR;
  const fs::path file = path("workbook.xlsx");
  fs::copy_file(*source, file);
  const std::map<std::string, ByteBuffer> before = packageParts(file);

  start();
  TarnellDocumentController::shared().clearRecentDocuments();
  TarnellDocumentController::shared().noteRecentDocument(file);
  SheetWindowController* blank = firstWindow();
  ASSERT_NE(blank, nullptr);
  QMenu* recent = findMenuAction(blank->menuBar(), {QStringLiteral("File"), QStringLiteral("Open Recent")})->menu();
  Q_EMIT recent->aboutToShow();
  recent->actions()[0]->trigger();
  std::shared_ptr<TarnellDocument> document = waitForDocumentOf(file);
  ASSERT_TRUE(document) << source->filename();
  EXPECT_TRUE(alerts.empty());
  EXPECT_FALSE(document->isEdited());
  SheetWindowController* window = windowOf(*document);
  EXPECT_TRUE(window->stateLabel->text().startsWith(QStringLiteral("Saved \u00B7 Autosave on")));

  // One new cell below the used rows of the first sheet, typed and committed.
  const Workbook original = document->book();
  const Sheet& first = original.sheets[0];
  window->showSheet(first.id);
  std::int64_t row = 0;
  for (const auto& [at, cell] : first.cells) row = std::max(row, at.row + 2);
  window->setSelection(Selection{Address{row, 0}, Address{row, 0}});
  ASSERT_TRUE(window->commitCellInput("Edited for the save test"));
  EXPECT_TRUE(document->isEdited());
  EXPECT_TRUE(window->stateLabel->text().startsWith(QStringLiteral("Changes pending \u00B7 Autosave on")));

  QTest::keyClick(window->window(), Qt::Key_S, Qt::ControlModifier);
  ASSERT_TRUE(saved(*document)) << (document->lastSaveError ? *document->lastSaveError : "");
  EXPECT_TRUE(alerts.empty());
  EXPECT_TRUE(window->stateLabel->text().startsWith(QStringLiteral("Saved \u00B7 Autosave on")));

  // Every worksheet part but the edited one keeps its bytes.
  const std::map<std::string, ByteBuffer> after = packageParts(file);
  const std::string editedPart = original.source->paths.at(first.id);
  for (const auto& [name, bytes] : before) {
    if (name.rfind("xl/worksheets/", 0) != 0 || name == editedPart) continue;
    ASSERT_EQ(after.count(name), 1u) << name;
    EXPECT_TRUE(after.at(name) == bytes) << name;
  }

  // Reopened from the command line, as a new session.
  quit();
  start({file.string()});
  std::shared_ptr<TarnellDocument> reopened = waitForDocumentOf(file);
  ASSERT_TRUE(reopened);
  const Workbook& book = reopened->book();
  ASSERT_EQ(book.sheets.size(), original.sheets.size());
  EXPECT_EQ(book.sheets[0].cellAt(row, 0).input, "Edited for the save test");
  for (std::size_t i = 0; i < book.sheets.size(); ++i) {
    EXPECT_EQ(book.sheets[i].name, original.sheets[i].name);
    for (const auto& [at, cell] : original.sheets[i].cells) {
      EXPECT_EQ(book.sheets[i].cellAt(at.row, at.col).input, cell.input) << book.sheets[i].name;
    }
  }
}

TARNELL_HEAVY_TEST_F(DocumentFiles, ACellWithoutAStyleShowsAndKeepsTheWorkbooksNormalStyle) {
  // A workbook whose normal style (cell format 0) is Calibri 11, with cells that name no style.
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  const fs::path source = fs::path(TARNELL_CORPUS_DIR) / "48703.xlsx";
  if (!fs::exists(source)) GTEST_SKIP() << source << " is absent";
  const fs::path file = path("normal.xlsx");
  fs::copy_file(source, file);
  start({file.string()});
  std::shared_ptr<TarnellDocument> document = waitForDocumentOf(file);
  ASSERT_TRUE(document);
  SheetWindowController* window = windowOf(*document);
  const Sheet* shown = window->currentSheet();
  ASSERT_NE(shown, nullptr);
  auto paintedFont = [&](std::int64_t row, std::int64_t col) {
    const GridRect rect = window->grid->geometry().cellRect(row, col, window->grid->viewportRect());
    const CellLook& look = window->grid->presentationAt(*window->currentSheet(), row, col, rect.width, rect.height).look;
    return look.style.fontName.value_or("(none)") + " " + std::to_string(look.style.fontSize.value_or(0));
  };
  EXPECT_EQ(paintedFont(0, 2), "Calibri 11.000000");  // C1, a number without a style
  EXPECT_EQ(paintedFont(9, 5), "Calibri 11.000000");  // F10, an empty cell
  // Delete on the grid clears A1 (a text) and C1 (a number).
  window->setSelection(Selection{{0, 0}, {0, 2}});
  window->grid->setFocus();
  QTest::keyClick(window->grid, Qt::Key_Delete);
  EXPECT_EQ(document->book().sheets[0].cellAt(0, 0).input, "");
  EXPECT_EQ(document->book().sheets[0].cellAt(0, 2).input, "");
  EXPECT_EQ(paintedFont(0, 0), "Calibri 11.000000");
  EXPECT_EQ(paintedFont(0, 2), "Calibri 11.000000");
  window->setSelection(Selection{{9, 5}, {9, 5}});
  ASSERT_TRUE(window->commitCellInput("typed"));
  EXPECT_EQ(paintedFont(9, 5), "Calibri 11.000000");
  QTest::keyClick(window->window(), Qt::Key_S, Qt::ControlModifier);
  ASSERT_TRUE(saved(*document)) << (document->lastSaveError ? *document->lastSaveError : "");
  const std::map<std::string, ByteBuffer> parts = packageParts(file);
  const std::string styles(parts.at("xl/styles.xml").begin(), parts.at("xl/styles.xml").end());
  EXPECT_NE(styles.find("<cellXfs count=\"1\">"), std::string::npos) << styles;
  EXPECT_EQ(styles.find("Arial"), std::string::npos) << styles;

  // Opened again, the cells show the normal style as before.
  quit();
  start({file.string()});
  document = waitForDocumentOf(file);
  ASSERT_TRUE(document);
  window = windowOf(*document);
  EXPECT_EQ(document->book().sheets[0].cellAt(0, 0).input, "");
  EXPECT_EQ(document->book().sheets[0].cellAt(9, 5).input, "typed");
  EXPECT_EQ(paintedFont(0, 2), "Calibri 11.000000");
  EXPECT_EQ(paintedFont(9, 5), "Calibri 11.000000");

  // Another program reads the typed cell in Calibri 11 and the cleared cells as empty.
  if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty()) {
    GTEST_SKIP() << "LibreOffice is not installed; the check by another program is skipped.";
  }
  const fs::path converted = path("normal.fods");
  QProcess office;
  office.setWorkingDirectory(QString::fromStdString(path("").string()));
  // A profile of its own, named by a proper file URL (the folder's name holds a space).
  const QString profile =
      QString::fromLatin1(QUrl::fromLocalFile(QString::fromStdString(path("office-profile").string())).toEncoded());
  // Started as from a plain shell: its own home, no display settings of the window tests.
  QProcessEnvironment environment;
  environment.insert(QStringLiteral("HOME"), QString::fromStdString(path("").string()));
  environment.insert(QStringLiteral("PATH"), QProcessEnvironment::systemEnvironment().value(QStringLiteral("PATH")));
  environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
  environment.insert(QLatin1StringView(testlibreoffice::kHeapVariable),
                     QLatin1StringView(testlibreoffice::kHeapTunables));
  office.setProcessEnvironment(environment);
  office.start(QStringLiteral("soffice"),
               {QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--headless"),
                QStringLiteral("--norestore"), QStringLiteral("--convert-to"), QStringLiteral("fods"),
                QStringLiteral("--outdir"), QString::fromStdString(path("").string()), QString::fromStdString(file.string())});
  office.closeWriteChannel();
  // However long a busy machine takes; a LibreOffice still converting after seven minutes hangs.
  if (!office.waitForFinished(420'000)) {
    office.kill();
    office.waitForFinished(5000);
    FAIL() << "LibreOffice hung converting the file.";
  }
  std::ifstream read(converted);
  const std::string flat((std::istreambuf_iterator<char>(read)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(flat.empty()) << office.readAllStandardError().toStdString();
  // The style of the typed cell, and the default one it is based on.
  const std::size_t typed = flat.find("<text:p>typed</text:p>");
  ASSERT_NE(typed, std::string::npos);
  const std::size_t cellStart = flat.rfind("<table:table-cell", typed);
  const std::string cellTag = flat.substr(cellStart, flat.find('>', cellStart) - cellStart);
  const std::smatch named = [&] {
    std::smatch match;
    std::regex_search(cellTag, match, std::regex("table:style-name=\"([^\"]+)\""));
    return match;
  }();
  auto styleBlock = [&](const std::string& name) {
    const std::size_t at = flat.find("<style:style style:name=\"" + name + "\" style:family=\"table-cell\"");
    if (at == std::string::npos) return std::string();
    return flat.substr(at, flat.find("</style:style>", at) - at);
  };
  const std::string base = styleBlock("Default");
  EXPECT_NE(base.find("style:font-name=\"Calibri\""), std::string::npos) << base;
  EXPECT_NE(base.find("fo:font-size=\"11pt\""), std::string::npos) << base;
  if (!named.empty()) {
    const std::string own = styleBlock(named[1].str());
    EXPECT_NE(own.find("style:parent-style-name=\"Default\""), std::string::npos) << own;
    EXPECT_EQ(own.find("style:font-name="), std::string::npos) << own;
    EXPECT_EQ(own.find("fo:font-size="), std::string::npos) << own;
  }
}

TEST_F(DocumentFiles, AFailedSaveIsShownAndKeepsTheFileAndAutosaveFollowsTheLastChange) {
  const fs::path file = path("budget.xlsx");
  std::shared_ptr<TarnellDocument> document = startWithExampleFile(file);
  ASSERT_TRUE(document);
  SheetWindowController* window = windowOf(*document);
  const std::string onDisk = *readFileBytes(file, 100'000'000);

  document->beforeReplace = [](const fs::path&) -> Outcome<void> {
    return FileError("The file could not be written: No space left on device.");
  };
  ASSERT_TRUE(window->commitCellInput("Not saved"));
  QTest::keyClick(window->window(), Qt::Key_S, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts.empty(); }, kWindowWaitMs));
  EXPECT_EQ(alerts, std::vector<std::string>{"The file could not be written: No space left on device."});
  EXPECT_EQ(window->stateLabel->text(), QStringLiteral("Save failed \u00B7 Retry with Ctrl+S"));
  EXPECT_EQ(window->stateLabel->toolTip(), QStringLiteral("The file could not be written: No space left on device."));
  EXPECT_EQ(*readFileBytes(file, 100'000'000), onDisk);
  EXPECT_TRUE(document->isEdited());

  // The next accepted save clears the failure; autosave then writes 0.3 s after the last change.
  document->beforeReplace = nullptr;
  QTest::keyClick(window->window(), Qt::Key_S, Qt::ControlModifier);
  ASSERT_TRUE(saved(*document));
  TarnellDocumentController::shared().autosavingDelay = 0.3;
  ASSERT_TRUE(window->commitCellInput("Autosaved"));
  EXPECT_TRUE(document->isEdited());  // the autosave waits for its timer, which no event loop has run yet
  ASSERT_TRUE(saved(*document));
  ImportOutcome reread = importExcelWorkbook(file.string());
  ASSERT_TRUE(reread);
  EXPECT_EQ(reread->sheets[0].cellAt(0, 0).input, "Autosaved");
  EXPECT_EQ(alerts.size(), 1u);

  // An untitled workbook is never autosaved to a file.
  std::shared_ptr<TarnellDocument> untitled = openNewWorkbookDocument(newWorkbook, false);
  SheetWindowController* untitledWindow = windowOf(*untitled);
  EXPECT_EQ(untitledWindow->stateLabel->text(), QStringLiteral("Save as .xlsx \u00B7 Ctrl+S"));
  ASSERT_TRUE(untitledWindow->commitCellInput("Draft"));
  EXPECT_FALSE(untitled->hasScheduledAutosave());
  EXPECT_FALSE(untitled->fileURL());
}

TEST_F(DocumentFiles, ASlowOpenShowsItsProgressWindowAndCancelOpensNothing) {
  const fs::path file = path("budget.xlsx");
  ASSERT_TRUE(saveWorkbook(makeExampleWorkbook(), file));
  start();
  const std::size_t before = documents().size();
  // Another writer holds the file: the open job waits for it, as it would for a slow disk.
  std::promise<void> release;
  std::promise<void> holding;
  std::thread writer([&] {
    const Outcome<void> held = coordinateFiles({file}, [&]() -> Outcome<void> {
      holding.set_value();
      release.get_future().wait();
      return {};
    });
    EXPECT_TRUE(held);
  });
  holding.get_future().wait();
  AppDelegate::current()->openFiles({file.string()});
  // Asking again while the job runs joins it: one job, one window.
  const std::shared_ptr<WorkbookOpenJob> job = AppDelegate::current()->opener->job(file);
  EXPECT_TRUE(job);
  AppDelegate::current()->openFiles({file.string()});
  EXPECT_EQ(AppDelegate::current()->opener->job(file), job);
  QPushButton* cancel = nullptr;
  const bool shown = QTest::qWaitFor(
      [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
          if (widget->isVisible() && widget->windowTitle() == QStringLiteral("Opening workbook")) {
            cancel = widget->findChild<QPushButton*>(QStringLiteral("openCancel"));
          }
        }
        return cancel != nullptr;
      },
      kWindowWaitMs);
  if (shown) QTest::mouseClick(cancel, Qt::LeftButton);
  release.set_value();
  writer.join();
  ASSERT_TRUE(shown);
  ASSERT_TRUE(QTest::qWaitFor([] { return !AppDelegate::current()->opener->hasJobs(); }, kWindowWaitMs));
  QTest::qWait(50);
  EXPECT_EQ(documents().size(), before);
  EXPECT_TRUE(alerts.empty());
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    EXPECT_FALSE(widget->isVisible() && widget->windowTitle() == QStringLiteral("Opening workbook"));
  }
}

// A workbook opened from its file paints the values the file cached while its first calculation
// runs, and the calculated values once it answers: RAND's cached value is stale on every open.
TEST_F(DocumentFiles, AnOpenedWorkbookPaintsItsCachedValuesUntilItsCalculationAnswers) {
  const fs::path file = path("stale.xlsx");
  Workbook book = newWorkbook();
  book.sheets[0].widths.edit()["1"] = 240;  // wide enough for every digit of the value
  Cell formula;
  formula.retype("=RAND()");
  book.sheets[0].setCell(0, 1, formula);
  ASSERT_TRUE(saveWorkbook(book, file));
  start();
  // The open job's two steps, with no event handled between them and the first paint.
  Outcome<OpenedFile> opened = readFileForOpen(file);
  ASSERT_TRUE(opened);
  const Cell read = opened->book.sheets[0].cellAt(0, 1);
  const std::optional<Value> cached = typedStoredResult(read);
  ASSERT_TRUE(cached && std::holds_alternative<Value::Number>(cached->kind));
  const std::shared_ptr<TarnellDocument> document = openPackageDocument(file, std::move(*opened));
  SheetWindowController* window = windowOf(*document);
  ASSERT_NE(window, nullptr);
  const auto painted = [&] {
    window->grid->repaint();
    const Sheet& sheet = document->book().sheets[0];
    const GridRect rect = window->grid->geometry().cellRect(0, 1, window->grid->viewportRect());
    const CellPresentation shown = window->grid->presentationAt(sheet, 0, 1, rect.width, rect.height);
    return shown.text ? shown.text->text().toStdString() : std::string();
  };
  ASSERT_TRUE(document->engine().nativePending());
  const std::string before = painted();
  EXPECT_EQ(before, formattedText(*cached, read.style()));
  ASSERT_TRUE(shownCalculation(*window));
  const std::string after = painted();
  EXPECT_NE(after, before);
  EXPECT_EQ(after, formattedText(window->displayedValue(0, 1, document->book().sheets[0].cellAt(0, 1)), read.style()));
}

TEST_F(DocumentFiles, QuittingWaitsForARunningSave) {
  const fs::path file = path("budget.xlsx");
  std::shared_ptr<TarnellDocument> document = startWithExampleFile(file);
  ASSERT_TRUE(document);
  SheetWindowController* window = windowOf(*document);
  document->beforeReplace = [](const fs::path&) -> Outcome<void> {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    return {};
  };
  ASSERT_TRUE(window->commitCellInput("Written before the end"));
  QTest::keyClick(window->window(), Qt::Key_S, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return TarnellDocumentController::shared().runningSaves() > 0; }, kWindowWaitMs));
  document.reset();
  quit();
  EXPECT_EQ(TarnellDocumentController::shared().runningSaves(), 0);
  ImportOutcome reread = importExcelWorkbook(file.string());
  ASSERT_TRUE(reread);
  EXPECT_EQ(reread->sheets[0].cellAt(0, 0).input, "Written before the end");
}


// What LibreOffice (headless, with a profile of its own) reads of a workbook's first sheet: its
// frozen panes and the widths (1/100 mm) and visibility of its first columns, as a Basic macro
// of the profile reports them from the loaded document's view ("frozen=True rows=1 columns=0
// width0=... visible0=True ..."). Nothing when LibreOffice is not installed or fails.
std::optional<std::map<std::string, std::string>> libreOfficeLayout(const fs::path& file, const fs::path& folder) {
  const QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
  if (office.isEmpty()) return std::nullopt;
  const fs::path profile = folder / "profile";
  const QString installation = QStringLiteral("-env:UserInstallation=file://") + QString::fromStdString(profile.string());
  // A busy machine sometimes loses a first start; one more try is made.
  const auto run = [&](const QStringList& arguments) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      QProcess process;
      QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
      environment.insert(QLatin1StringView(testlibreoffice::kHeapVariable),
                         QLatin1StringView(testlibreoffice::kHeapTunables));
      process.setProcessEnvironment(environment);
      process.start(office, QStringList{installation, QStringLiteral("--headless"), QStringLiteral("--norestore")} + arguments);
      const bool finished = process.waitForFinished(420'000);  // only a hang takes longer
      if (!finished) {
        process.kill();
        process.waitForFinished(10'000);
      } else if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) {
        return true;
      }
    }
    return false;
  };
  const fs::path module = profile / "user" / "basic" / "Standard" / "Module1.xba";
  if (!fs::exists(module) && !run({QStringLiteral("--terminate_after_init")})) return std::nullopt;
  if (!fs::exists(module)) return std::nullopt;
  std::ofstream(module) << R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE script:module PUBLIC "-//OpenOffice.org//DTD OfficeDocument 1.0//EN" "module.dtd">
<script:module xmlns:script="http://openoffice.org/2000/script" script:name="Module1" script:language="StarBasic">
Sub Check(inPath As String, outPath As String)
  Dim args(0) As New com.sun.star.beans.PropertyValue
  args(0).Name = &quot;Hidden&quot;
  args(0).Value = True
  doc = StarDesktop.loadComponentFromURL(ConvertToURL(inPath), &quot;_blank&quot;, 0, args())
  ctrl = doc.getCurrentController()
  sheet = doc.Sheets.getByIndex(0)
  result = &quot;frozen=&quot; &amp; ctrl.hasFrozenPanes() &amp; &quot; rows=&quot; &amp; ctrl.getSplitRow() &amp; &quot; columns=&quot; &amp; ctrl.getSplitColumn()
  For c = 0 To 3
    col = sheet.getColumns().getByIndex(c)
    result = result &amp; &quot; width&quot; &amp; c &amp; &quot;=&quot; &amp; col.Width &amp; &quot; visible&quot; &amp; c &amp; &quot;=&quot; &amp; col.IsVisible
  Next c
  n = FreeFile()
  Open outPath For Output As #n
  Print #n, result
  Close #n
  doc.close(True)
End Sub
</script:module>
)";
  const fs::path report = folder / (file.stem().string() + "-layout.txt");
  fs::remove(report);
  const QString call = QStringLiteral("macro:///Standard.Module1.Check(\"%1\",\"%2\")")
                           .arg(QString::fromStdString(file.string()), QString::fromStdString(report.string()));
  if (!run({call}) || !fs::exists(report)) return std::nullopt;
  std::ifstream in(report);
  std::map<std::string, std::string> fields;
  std::string item;
  while (in >> item) {
    const std::size_t equals = item.find('=');
    if (equals != std::string::npos) fields[item.substr(0, equals)] = item.substr(equals + 1);
  }
  return fields;
}

// A real workbook opened in the window: a column widened by its header edge, a row fitted by
// a double click on its edge, a column hidden, the first row frozen and a member of a shared
// formula typed over; saved, opened again in a new session, all kept; and LibreOffice reads the widths, the hidden column and the frozen
// pane from the saved file.
TARNELL_HEAVY_TEST_F(DocumentFiles, LayoutMadeInTheWindowIsSavedIntoAnOpenedWorkbook) {
  const fs::path source = fs::path(TARNELL_CORPUS_DIR) / "shared_formulas.xlsx";
  if (!fs::exists(source)) GTEST_SKIP() << "The shared corpus is absent at " << TARNELL_CORPUS_DIR;
  const fs::path file = path("layout.xlsx");
  fs::copy_file(source, file);
  start({file.string()});
  std::shared_ptr<TarnellDocument> document = waitForDocumentOf(file);
  ASSERT_TRUE(document);
  SheetWindowController* window = windowOf(*document);
  GridView* grid = window->grid;
  window->setSelection(Selection{Address{0, 0}, Address{0, 0}});
  grid->scrollToCell(0, 0);
  grid->reloadGeometry();

  // Column B's right edge dragged 30 pixels to the right.
  const GridRect viewport = grid->viewportRect();
  const double widthBefore = document->book().sheets[0].widths->at("1");
  ASSERT_DOUBLE_EQ(grid->geometry().columnOffsets()[2] - grid->geometry().columnOffsets()[1], widthBefore);
  const int edgeB = static_cast<int>(grid->geometry().columnOffsets()[2] - viewport.x);
  QTest::mousePress(grid, Qt::LeftButton, Qt::NoModifier, QPoint(edgeB, 15));
  QMouseEvent move(QEvent::MouseMove, QPoint(edgeB + 30, 15), grid->mapToGlobal(QPoint(edgeB + 30, 15)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(grid, &move);
  QTest::mouseRelease(grid, Qt::LeftButton, Qt::NoModifier, QPoint(edgeB + 30, 15));
  const Sheet& dragged = document->book().sheets[0];
  ASSERT_TRUE(dragged.widths->count("1"));
  const double widened = dragged.widths->at("1");
  EXPECT_NEAR(widened, widthBefore + 30, 1);

  // Row 3's bottom edge double-clicked: the row is fitted.
  const int edge3 = static_cast<int>(grid->geometry().rowOffsets()[3] - grid->viewportRect().y);
  QMouseEvent twice(QEvent::MouseButtonDblClick, QPoint(27, edge3), grid->mapToGlobal(QPoint(27, edge3)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(grid, &twice);
  QTest::mouseRelease(grid, Qt::LeftButton, Qt::NoModifier, QPoint(27, edge3));
  ASSERT_TRUE(document->book().sheets[0].heights && document->book().sheets[0].heights->count("2"));
  const double fitted = document->book().sheets[0].heights->at("2");

  // Column C hidden (the window has no hiding command of its own yet: the edit is committed as
  // one would be), and the first row frozen from the toolbar button's freeze menu.
  Workbook hidden = document->book();
  hidden.sheets[0].hiddenColumns.editOrCreate().push_back(2);
  ASSERT_TRUE(document->commitWorkbookEdit(hidden, "Hide Columns"));
  QTimer::singleShot(0, [] {
    QMenu* menu = nullptr;
    if (!QTest::qWaitFor([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }, kWindowWaitMs))
      return;
    for (QAction* action : menu->actions())
      if (action->text() == QStringLiteral("Freeze First Row")) menu->setActiveAction(action);
    QTest::keyClick(menu, Qt::Key_Return);
  });
  QTest::mouseClick(window->freezeButton, Qt::LeftButton);
  ASSERT_EQ(document->book().sheets[0].frozenRowCount.value_or(document->book().sheets[0].frozenFirstRow ? 1 : 0), 1);

  // A cell in the middle of the shared formula A2:A41 (=B2, =B3, ...) takes typed input.
  window->setSelection(Selection{Address{19, 0}, Address{19, 0}});
  ASSERT_TRUE(window->commitCellInput("typed over"));

  QTest::keyClick(window->window(), Qt::Key_S, Qt::ControlModifier);
  ASSERT_TRUE(saved(*document)) << (document->lastSaveError ? *document->lastSaveError : "");
  EXPECT_TRUE(alerts.empty()) << alerts.front();

  document.reset();
  quit();
  start({file.string()});
  std::shared_ptr<TarnellDocument> reopened = waitForDocumentOf(file);
  ASSERT_TRUE(reopened);
  const Sheet& back = reopened->book().sheets[0];
  EXPECT_DOUBLE_EQ(back.widths->at("1"), widened);
  ASSERT_TRUE(back.heights && back.heights->count("2"));
  EXPECT_DOUBLE_EQ(back.heights->at("2"), fitted);
  ASSERT_TRUE(back.hiddenColumns);
  EXPECT_EQ(*back.hiddenColumns, std::vector<std::int64_t>{2});
  EXPECT_EQ(back.frozenRowCount, 1);
  // Every cell of the source is still there.
  ImportOutcome original = importExcelWorkbook(source.string());
  ASSERT_TRUE(original);
  for (const auto& [at, cell] : original->sheets[0].cells) {
    if (at == Address{19, 0}) continue;
    EXPECT_EQ(back.cellAt(at.row, at.col).input, cell.input) << cellKey(at);
    if (cell.cachedValue) {
      EXPECT_EQ(back.cellAt(at.row, at.col).cachedValue, cell.cachedValue) << cellKey(at);
    }
  }
  EXPECT_EQ(back.cellAt(19, 0).input, "typed over");

  fs::create_directories(path("office"));
  const std::optional<std::map<std::string, std::string>> office = libreOfficeLayout(file, path("office"));
  if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty())
    GTEST_SKIP() << "LibreOffice (soffice) is not installed; its reading of the saved file is not checked";
  ASSERT_TRUE(office) << "LibreOffice did not run";
  const fs::path untouched = path("office") / "untouched.xlsx";
  fs::copy_file(source, untouched);
  const std::optional<std::map<std::string, std::string>> before = libreOfficeLayout(untouched, path("office"));
  ASSERT_TRUE(before);
  EXPECT_EQ(office->at("frozen"), "True");
  EXPECT_EQ(office->at("rows"), "1");
  EXPECT_EQ(office->at("visible2"), "False");
  EXPECT_EQ(before->at("visible2"), "True");
  // LibreOffice sizes a column by the characters it holds in its default font: column B grew in
  // the same proportion as its width in characters, column A kept its width.
  const double characters = (widened - 5) / 7;
  const double originalCharacters = (original->sheets[0].widths->at("1") - 5) / 7;
  EXPECT_NEAR(std::stod(office->at("width1")) / std::stod(before->at("width1")), characters / originalCharacters, 0.03);
  EXPECT_NEAR(std::stod(office->at("width0")), std::stod(before->at("width0")), 2);
}

}  // namespace
}  // namespace tarnell
