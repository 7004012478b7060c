/*
 * Runs the application side of launching, opening files and quitting. Files from the system or the
 * file picker go through fileOpener to the shared opener, which calls back into the current
 * delegate: delimited text leads to the import window, and an opened document may replace an
 * untouched new one. Callbacks that can run later look the delegate up through current() instead
 * of capturing it, so they do nothing once it is gone. Files handed over at launch must arrive
 * before applicationDidFinishLaunching, which picks the first workbook by whether any came.
 */
#include "shell/ui/AppDelegate.h"

#include <algorithm>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDesktopServices>
#include <QMessageBox>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include "delimited/ui/DelimitedImportPanels.h"
#include "document/ui/FileDestinationSheet.h"
#include "document/ExampleWorkbook.h"
#include "document/TarnellDocument.h"
#include "document/WorkbookOpenJob.h"
#include "base/InteractionMetrics.h"
#include "platform/Alerts.h"
#include "platform/TemporaryFolder.h"
#include "platform/qt/QtFilePickerTransport.h"
#include "recovery/ui/RecoveryLaunchOffer.h"
#include "shell/ui/FileBrowserProgress.h"
#include "shell/ui/KeyPressClock.h"
#include "shell/ui/OpenProgressPanel.h"
#include "shell/ui/TarnellWindow.h"
#include "platform/ResourceFolder.h"
#include "platform/UserDefaults.h"
#include "shell/ApplicationQuit.h"
#include "shell/Startup.h"
#include "theme/ui/ThemeCenter.h"

#ifndef TARNELL_SHORT_VERSION
#define TARNELL_SHORT_VERSION ""
#endif
#ifndef TARNELL_BUILD_VERSION
#define TARNELL_BUILD_VERSION ""
#endif

namespace tarnell {

namespace {
constexpr double kAutosaveDelaySeconds = 5.0;
const char* const kQuickStartResource = "Quick Start.txt";
}  // namespace

const char* applicationShortVersion() { return TARNELL_SHORT_VERSION; }
const char* applicationBuildVersion() { return TARNELL_BUILD_VERSION; }

namespace {
// Set by the constructor and cleared by the destructor; not an owner.
AppDelegate* currentDelegate = nullptr;

// The file browser follows the window's theme.
std::string appDelegateAppearance() { return themeIsDark(ThemeCenter::shared().current()) ? "dark" : "light"; }
}  // namespace

AppDelegate::AppDelegate() : opener(std::make_shared<WorkbookOpener>()) {
  currentDelegate = this;
  FileDestinationSheet::filePickerSource = []() -> FilePickerClient* {
    AppDelegate* delegate = AppDelegate::current();
    return delegate ? &delegate->filePicker() : nullptr;
  };
  opener->progressFactory = [] { return std::make_unique<OpenProgressPanel>(); };
  // Text files are never documents of their own: they open the import window.
  opener->openDelimited = [](const std::filesystem::path& url, std::string bytes, FileAccessLeaseRef) {
    if (AppDelegate* delegate = AppDelegate::current())
      delegate->openDelimitedImport(std::make_shared<const std::string>(std::move(bytes)), url);
  };
  opener->didOpen = [](const std::shared_ptr<TarnellDocument>& opened) {
    if (AppDelegate* delegate = AppDelegate::current()) delegate->documentOpened(opened);
  };
  // Holds the opener weakly, so a copy of this function does not keep it alive. ApplicationSession
  // may replace the function right after construction, before any file is handed over.
  fileOpener = [weak = std::weak_ptr<WorkbookOpener>(opener)](const std::filesystem::path& path) {
    if (const auto held = weak.lock()) held->openFileURL(path);
  };
}

AppDelegate::~AppDelegate() {
  // Clears the pointer only when it still names this object, so a delegate created later stays
  // registered.
  if (currentDelegate == this) currentDelegate = nullptr;
}

AppDelegate* AppDelegate::current() { return currentDelegate; }

void AppDelegate::applicationDidFinishLaunching(const std::vector<std::string>& arguments) {
  KeyPressClock::install();
  // Working folders of earlier sessions that were killed in the middle of a save.
  removeAbandonedTemporaryFolders();
  ThemeCenter::shared().applyToOpenWindows();
  TarnellDocumentController::shared().autosavingDelay = kAutosaveDelaySeconds;
  // openedOnLaunch must be final by now: openFiles sets it, and then no example or blank workbook
  // is made.
  switch (decideLaunchDocument(openedOnLaunch, standardUserDefaults(), arguments)) {
    case LaunchDocument::example:
      exampleWorkbook();
      break;
    case LaunchDocument::blank:
      newWorkbook();
      break;
    case LaunchDocument::none:
      break;
  }
  scheduleRecoveryOffer();
}

void AppDelegate::terminate() {
  quitApplication([] {
    // Runs the same shutdown work that the ApplicationSession destructor runs again later; the
    // second pass finds whatever is still left to stop or wait for.
    if (AppDelegate* delegate = AppDelegate::current()) delegate->applicationWillTerminate();
    // The program's event loop ends with status 0, whatever window is left (a window that
    // refused to close would keep a quit() from ending it). Where no loop runs, nothing is left
    // to end.
    if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(0);
  });
}

void AppDelegate::applicationWillTerminate() {
  // Tests the member instead of calling filePicker(), which would create a client just to stop it.
  if (filePicker_) filePicker_->stop();
  waitForRunningSaves();
}

FilePickerClient& AppDelegate::filePicker() {
  // filePickerExecutable is read only here, so a change after the first use has no effect.
  if (!filePicker_) filePicker_ = makeFilePickerClient(filePickerExecutable);
  return *filePicker_;
}

void AppDelegate::presentFilePicker(FilePickerKind kind, const std::optional<std::filesystem::path>& folder,
                                    FilePickerCompletion completion) {
  FilePickerClient& picker = filePicker();
  // The refusal comes before any callback is replaced, so the choice in progress keeps its own
  // progress window and completion.
  if (picker.hasRequest()) {
    completion(FileError(kFinishFileSelectionFirst));
    return;
  }
  auto progress = std::make_shared<FileBrowserProgress>();
  // This member holds the progress window between calls; the callbacks below have weak references,
  // so a timer that fires after the choice has ended finds nothing to show.
  pickerProgress_ = progress;
  const std::weak_ptr<FileBrowserProgress> weakProgress = progress;
  // Shown only when the choice is still under way once the delay has passed.
  const auto showLater = [weakProgress] {
    QTimer::singleShot(kFileBrowserProgressDelayMilliseconds, [weakProgress] {
      const std::shared_ptr<FileBrowserProgress> held = weakProgress.lock();
      AppDelegate* delegate = AppDelegate::current();
      if (held && delegate && delegate->filePicker_ && delegate->filePicker_->hasRequest()) held->show();
    });
  };
  progress->onCancel = [] {
    AppDelegate* delegate = AppDelegate::current();
    if (delegate && delegate->filePicker_) delegate->filePicker_->cancel();
  };
  picker.didShow = [weakProgress] {
    if (const std::shared_ptr<FileBrowserProgress> held = weakProgress.lock()) held->close();
  };
  // The second wait of a choice: the picker has confirmed, but the paths are not here yet. The
  // window gets a new message and another full 150 ms delay, so a quick hand-over shows nothing.
  picker.didSelect = [weakProgress, showLater] {
    const std::shared_ptr<FileBrowserProgress> held = weakProgress.lock();
    if (!held) return;
    held->finished = false;
    held->setMessage(kFileBrowserOpeningSelection);
    showLater();
  };
  showLater();
  picker.open(kind, folder, appDelegateAppearance(),
              [weakProgress, completion = std::move(completion)](Outcome<std::vector<std::filesystem::path>> chosen) {
                if (const std::shared_ptr<FileBrowserProgress> held = weakProgress.lock()) held->close();
                AppDelegate* delegate = AppDelegate::current();
                // Dropped before the completion runs, so a completion that starts another choice
                // does not lose the new progress window. The comparison leaves a window belonging
                // to a different choice alone.
                if (delegate && delegate->pickerProgress_ == weakProgress.lock()) delegate->pickerProgress_.reset();
                completion(std::move(chosen));
              });
}

void AppDelegate::openWorkbook() {
  // Taken first, so the recording below does not count towards the delay. A key pressed at 10.000
  // s and handled at 10.012 s records 12 ms; a negative difference becomes 0.
  const double now = uptimeSeconds();
  if (const std::optional<double> pressed = KeyPressClock::currentKeyPress()) {
    InteractionMetrics::shared().record("open.keypress_to_handler", std::max(0.0, now - *pressed) * 1000);
  }
  InteractionMetrics::shared().record("open.handler", 0);
  // A choice under way: its panel comes to the front, nothing else happens.
  if (filePicker_ && filePicker_->hasRequest()) {
      filePicker_->open(FilePickerKind::workbook, std::nullopt, appDelegateAppearance(), [](Outcome<std::vector<std::filesystem::path>>) {});
    return;
  }
  presentFilePicker(FilePickerKind::workbook, std::nullopt, [](Outcome<std::vector<std::filesystem::path>> chosen) {
    if (!chosen) {
      if (!isPickerCancellation(chosen.error())) presentAlert(chosen.error().message);
      return;
    }
    AppDelegate* delegate = AppDelegate::current();
    if (delegate == nullptr) return;
    // An untouched new workbook, alone on screen, gives way to the file opened.
    const std::vector<std::shared_ptr<TarnellDocument>> open = TarnellDocumentController::shared().documents();
    // Forgets a candidate left by an earlier choice whose files never opened.
    delegate->replacedOnOpen.reset();
    if (open.size() == 1 && open.front()->isUntouchedNewDocument()) delegate->replacedOnOpen = open.front();
    for (const std::filesystem::path& path : *chosen) {
      if (delegate->fileOpener) delegate->fileOpener(path);
    }
  });
}

void AppDelegate::documentOpened(const std::shared_ptr<TarnellDocument>& opened) {
  // The candidate is used up by the first document that opens, so choosing three files closes at
  // most one workbook. It is tested again here because the user may have typed into it while the
  // file was loading.
  const std::shared_ptr<TarnellDocument> replaced = replacedOnOpen.lock();
  replacedOnOpen.reset();
  if (replaced && replaced != opened && replaced->isUntouchedNewDocument()) replaced->close();
}

void AppDelegate::waitForRunningSaves() {
  const TarnellDocumentController& controller = TarnellDocumentController::shared();
  if (controller.runningSaves() == 0) return;
  // Equal minimum and maximum make a busy indicator, since the remaining time is unknown.
  QProgressDialog progress(QStringLiteral("Saving\u2026"), QString(), 0, 0);
  progress.setWindowTitle(QStringLiteral("Tarnell Ledger"));
  progress.setCancelButton(nullptr);
  progress.setMinimumDuration(0);
  progress.show();
  // The save's last step runs on this thread: keep its events flowing while waiting.
  while (controller.runningSaves() > 0) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // processEvents returns early when nothing is pending; the short sleep keeps this loop from
    // occupying a processor core.
    QThread::msleep(2);
  }
}

void AppDelegate::openFiles(const std::vector<std::string>& paths) {
  openedOnLaunch = true;
  for (const std::string& path : paths) {
    if (fileOpener) fileOpener(std::filesystem::path(path));
  }
}

void AppDelegate::openDelimitedImport(std::shared_ptr<const std::string> data, const std::filesystem::path& path) {
  DelimitedImportPanels::shared().open(std::move(data), path,
                                       [](Workbook book) { openWorkbookAsNewDocument(std::move(book), false); });
}

// The qualified name is needed because the member function of the same name hides the free one.
void AppDelegate::newWorkbook() { openNewWorkbookDocument(tarnell::newWorkbook, false); }

void AppDelegate::exampleWorkbook() { openNewWorkbookDocument(makeExampleWorkbook, true); }

void AppDelegate::showGuide() {
  const std::optional<std::filesystem::path> guide =
      resourceFile(QCoreApplication::applicationDirPath().toStdString(), kQuickStartResource);
  if (!guide) return;
  QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(guide->string())));
}

void AppDelegate::showAbout() {
  const AboutPanelText text = aboutPanelText(applicationShortVersion(), applicationBuildVersion());
  // The credits are escaped before their line ends become <br>; the other way round the tags would
  // appear as text. Passing all four texts to one arg call keeps a "%1" inside a text from being
  // substituted.
  const QString body = QStringLiteral("<b>%1</b><br>Version %2 (%3)<br><br>%4")
                           .arg(QString::fromStdString(text.applicationName),
                                QString::fromStdString(text.applicationVersion), QString::fromStdString(text.version),
                                QString::fromStdString(text.credits).toHtmlEscaped().replace(QLatin1Char('\n'),
                                                                                             QStringLiteral("<br>")));
  QMessageBox::about(nullptr, QStringLiteral("About Tarnell Ledger"), body);
}

void AppDelegate::scheduleRecoveryOffer() {
  // Asked on the first shown workbook window that shows no dialog of its own.
  tarnell::scheduleRecoveryOffer([]() -> QWidget* {
    if (QApplication::activeModalWidget() != nullptr) return nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* window = dynamic_cast<TarnellWindow*>(widget);
      if (!window || !window->isVisible()) continue;
      bool showsDialog = false;
      // The search returns hidden dialogs too, so each is checked for visibility.
      for (QDialog* dialog : window->findChildren<QDialog*>())
        showsDialog = showsDialog || dialog->isVisible();
      // The first visible workbook window settles the answer: if it shows a dialog, the result is
      // null and later windows are not tried.
      return showsDialog ? nullptr : window;
    }
    return nullptr;
  });
}

}  // namespace tarnell
