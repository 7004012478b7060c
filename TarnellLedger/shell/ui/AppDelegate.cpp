#include "shell/ui/AppDelegate.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

#include "base/AsciiText.h"
#include "delimited/DelimitedFile.h"
#include "delimited/ui/DelimitedImportPanels.h"
#include "document/DirectOpen.h"
#include "document/ExampleWorkbook.h"
#include "document/TarnellDocument.h"
#include "platform/ResourceFolder.h"
#include "platform/UserDefaults.h"
#include "shell/Startup.h"
#include "shell/ui/ThemeCenter.h"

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

bool isDelimitedFile(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  for (char& c : extension) c = ascii::toLower(c);
  return extension == ".csv" || extension == ".tsv";
}

void openDirectly(const std::filesystem::path& path) {
  if (isDelimitedFile(path)) {
    // Text files are never documents of their own: they open the import window.
    Outcome<std::string> bytes = readDelimitedFile(path.string());
    if (!bytes) {
      QMessageBox::warning(nullptr, QStringLiteral("Tarnell Ledger"), QString::fromStdString(bytes.error().message));
      return;
    }
    if (AppDelegate* delegate = AppDelegate::current())
      delegate->openDelimitedImport(std::make_shared<const std::string>(std::move(bytes).value()), path);
    TarnellDocumentController::shared().noteRecentDocument(standardizedPath(path).string());
    return;
  }
  Outcome<std::shared_ptr<TarnellDocument>> opened = openWorkbookFileDirectly(path);
  if (!opened) {
    QMessageBox::warning(nullptr, QStringLiteral("Tarnell Ledger"), QString::fromStdString(opened.error().message));
    return;
  }
  TarnellDocumentController::shared().noteRecentDocument(standardizedPath(path).string());
}
}  // namespace

const char* applicationShortVersion() { return TARNELL_SHORT_VERSION; }
const char* applicationBuildVersion() { return TARNELL_BUILD_VERSION; }

namespace {
AppDelegate* currentDelegate = nullptr;
}  // namespace

AppDelegate::AppDelegate() : fileOpener(openDirectly) { currentDelegate = this; }

AppDelegate::~AppDelegate() {
  if (currentDelegate == this) currentDelegate = nullptr;
}

AppDelegate* AppDelegate::current() { return currentDelegate; }

void AppDelegate::applicationDidFinishLaunching(const std::vector<std::string>& arguments) {
  ThemeCenter::shared().applyToOpenWindows();
  TarnellDocumentController::shared().autosavingDelay = kAutosaveDelaySeconds;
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

void AppDelegate::applicationWillTerminate() {
  // The file-picker helper is stopped here once the application starts one.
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
  const QString body = QStringLiteral("<b>%1</b><br>Version %2 (%3)<br><br>%4")
                           .arg(QString::fromStdString(text.applicationName),
                                QString::fromStdString(text.applicationVersion), QString::fromStdString(text.version),
                                QString::fromStdString(text.credits).toHtmlEscaped().replace(QLatin1Char('\n'),
                                                                                             QStringLiteral("<br>")));
  QMessageBox::about(nullptr, QStringLiteral("About Tarnell Ledger"), body);
}

void AppDelegate::scheduleRecoveryOffer() {
  // The local recovery store arrives with autosave and recovery; until then no session leaves
  // drafts behind, so there is never anything to offer.
}

}  // namespace tarnell
