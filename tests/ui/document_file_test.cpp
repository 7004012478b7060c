#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>

#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "document/ExampleWorkbook.h"
#include "document/WorkbookOpenJob.h"
#include "package-writer/SavePipeline.h"
#include "package-reader/ExcelImport.h"
#include "package/NativeArchive.h"
#include "platform/Alerts.h"
#include "platform/FileAccess.h"
#include "platform/FileCoordination.h"
#include "shell/ui/MainMenuBar.h"
#include "window_test_support.h"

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
        20000);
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
    return QTest::qWaitFor([&] { return document.savingCount == 0 && !document.isEdited(); }, 30000);
  }

  std::vector<std::string> alerts;
  QTemporaryDir folder_;

 private:
  AlertPresenter previous_;
};

TEST_F(DocumentFiles, ACorpusWorkbookOpensFromTheMenuIsEditedSavedAndReopened) {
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
  ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts.empty(); }, 30000));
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
  QTest::qWait(150);
  EXPECT_TRUE(document->isEdited());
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
      5000);
  if (shown) QTest::mouseClick(cancel, Qt::LeftButton);
  release.set_value();
  writer.join();
  ASSERT_TRUE(shown);
  ASSERT_TRUE(QTest::qWaitFor([] { return !AppDelegate::current()->opener->hasJobs(); }, 10000));
  QTest::qWait(50);
  EXPECT_EQ(documents().size(), before);
  EXPECT_TRUE(alerts.empty());
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    EXPECT_FALSE(widget->isVisible() && widget->windowTitle() == QStringLiteral("Opening workbook"));
  }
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
  ASSERT_TRUE(QTest::qWaitFor([&] { return TarnellDocumentController::shared().runningSaves() > 0; }, 5000));
  document.reset();
  quit();
  EXPECT_EQ(TarnellDocumentController::shared().runningSaves(), 0);
  ImportOutcome reread = importExcelWorkbook(file.string());
  ASSERT_TRUE(reread);
  EXPECT_EQ(reread->sheets[0].cellAt(0, 0).input, "Written before the end");
}


// Converts a workbook with LibreOffice (headless, a profile of its own) into an .xlsx of its
// own writing; nothing when LibreOffice is not installed or fails.
std::optional<fs::path> libreOfficeRewrite(const fs::path& file, const fs::path& folder) {
  const QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
  if (office.isEmpty()) return std::nullopt;
  const fs::path out = folder / "libreoffice";
  fs::create_directories(out);
  QProcess process;
  process.start(office, {QStringLiteral("-env:UserInstallation=file://") + QString::fromStdString((folder / "profile").string()),
                         QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--convert-to"),
                         QStringLiteral("xlsx:Calc MS Excel 2007 XML"), QStringLiteral("--outdir"),
                         QString::fromStdString(out.string()), QString::fromStdString(file.string())});
  if (!process.waitForFinished(180'000) || process.exitCode() != 0) return std::nullopt;
  const fs::path converted = out / file.filename();
  if (!fs::exists(converted)) return std::nullopt;
  return converted;
}

// A real workbook opened in the window: a column widened by its header edge, a row fitted by
// a double click on its edge, a column hidden, the first row frozen; saved, opened again in a
// new session, all kept; and LibreOffice reads the widths, the hidden column and the frozen
// pane from the saved file.
TEST_F(DocumentFiles, LayoutMadeInTheWindowIsSavedIntoAnOpenedWorkbook) {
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
  const Sheet& shown = document->book().sheets[0];

  // Column B's right edge dragged 30 pixels to the right.
  const GridRect viewport = grid->viewportRect();
  const double widthBefore = grid->geometry().columnOffsets()[2] - grid->geometry().columnOffsets()[1];
  const int edgeB = static_cast<int>(grid->geometry().columnOffsets()[2] - viewport.x);
  QTest::mousePress(grid, Qt::LeftButton, Qt::NoModifier, QPoint(edgeB, 15));
  QMouseEvent move(QEvent::MouseMove, QPoint(edgeB + 30, 15), grid->mapToGlobal(QPoint(edgeB + 30, 15)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(grid, &move);
  QTest::mouseRelease(grid, Qt::LeftButton, Qt::NoModifier, QPoint(edgeB + 30, 15));
  ASSERT_TRUE(shown.widths->count("1"));
  const double widened = shown.widths->at("1");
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
  // one would be), and the first row frozen with the toolbar's button.
  Workbook hidden = document->book();
  hidden.sheets[0].hiddenColumns.editOrCreate().push_back(2);
  ASSERT_TRUE(document->commitWorkbookEdit(hidden, "Hide Columns"));
  QTest::mouseClick(window->freezeButton, Qt::LeftButton);
  ASSERT_EQ(document->book().sheets[0].frozenRowCount.value_or(document->book().sheets[0].frozenFirstRow ? 1 : 0), 1);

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
  for (const auto& [at, cell] : original->sheets[0].cells) EXPECT_EQ(back.cellAt(at.row, at.col).input, cell.input);

  const std::optional<fs::path> rewritten = libreOfficeRewrite(file, path("office"));
  if (!rewritten) GTEST_SKIP() << "LibreOffice (soffice) is not installed; its reading of the saved file is not checked";
  ImportOutcome office = importExcelWorkbook(rewritten->string());
  ASSERT_TRUE(office) << office.error().error.message;
  const Sheet& read = office->sheets[0];
  // LibreOffice keeps widths in its own units: within a pixel.
  ASSERT_TRUE(read.widths->count("1"));
  EXPECT_NEAR(read.widths->at("1"), widened, 1.5);
  ASSERT_TRUE(read.heights && read.heights->count("2"));
  EXPECT_NEAR(read.heights->at("2"), fitted, 1.5);
  ASSERT_TRUE(read.hiddenColumns);
  EXPECT_NE(std::find(read.hiddenColumns->begin(), read.hiddenColumns->end(), 2), read.hiddenColumns->end());
  EXPECT_EQ(read.frozenRowCount, 1);
}

}  // namespace
}  // namespace tarnell
