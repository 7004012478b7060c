#include "shell/ui/ApplicationSession.h"

#include <QApplication>

#include <chrono>

#include "document/TarnellDocument.h"
#include "platform/TaskQueues.h"
#include "platform/qt/QtPasteboard.h"
#include "platform/qt/FontRegistration.h"
#include "platform/qt/QtMainThreadPoster.h"
#include "platform/qt/QtUserDefaults.h"
#include "shell/DocumentServices.h"
#include "shell/Startup.h"
#include "platform/qt/QtAlerts.h"
#include "shell/ui/AppDelegate.h"
#include "tables/ui/TableGridSource.h"
#include "notes/ui/AnnotationMarks.h"
#include "platform/qt/QtLinkOpener.h"
#include "shell/ui/SheetWindowController.h"
#include "theme/ui/ThemeCenter.h"

namespace tarnell {

std::optional<QString> settingsFileArgument(const std::vector<std::string>& arguments) {
  const std::string prefix = "--settings=";
  for (const std::string& argument : arguments) {
    if (argument.rfind(prefix, 0) == 0 && argument.size() > prefix.size()) {
      return QString::fromStdString(argument.substr(prefix.size()));
    }
  }
  return std::nullopt;
}

ApplicationSession::ApplicationSession(const LaunchOptions& options) {
  // The document controller comes first: every later use of documents reaches it.
  steps_.reserve(6);
  TarnellDocumentController& controller = TarnellDocumentController::shared();
  controller.setWindowFactory(
      [](TarnellDocument& document) {
        auto window = std::make_unique<SheetWindowController>(document);
        TableGridSource::install(document, *window->grid);
        AnnotationMarks::install(*window->grid);
        return window;
      });
  // The validation judge and the recovery store, as every path that edits documents has them.
  installDocumentServices();
  steps_.emplace_back(std::string_view("document controller"));

  auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
  QApplication::setApplicationName(QString::fromLatin1(kApplicationName));
  QApplication::setOrganizationName(QString::fromLatin1(kApplicationName));
  QApplication::setDesktopFileName(QStringLiteral("tarnell-ledger"));
  QApplication::setQuitOnLastWindowClosed(AppDelegate::applicationShouldTerminateAfterLastWindowClosed());
  if (options.settingsFile) {
    setStandardUserDefaults(std::make_shared<QtUserDefaults>(*options.settingsFile));
  } else {
    setStandardUserDefaults(std::make_shared<QtUserDefaults>());
  }
  setMainThreadPoster(std::make_shared<QtMainThreadPoster>(application));
  installQtAlertPresenter();
  installQtPasteboard();
  installQtLinkOpener();
  ThemeCenter::shared().reload();
  steps_.push_back("application");

  delegate_ = std::make_unique<AppDelegate>();
  if (options.fileOpener) delegate_->fileOpener = options.fileOpener;
  steps_.push_back("delegate");

  registerBundledFonts();
  steps_.push_back("fonts");

  // Files named on the command line arrive before launching finishes, as the desktop's open
  // requests do.
  const std::vector<std::string> files = launchFileArguments(options.arguments);
  if (!files.empty()) {
    delegate_->openFiles(files);
    steps_.push_back("open files");
  }

  delegate_->applicationDidFinishLaunching(options.arguments);
  steps_.push_back("launch finished");
}

ApplicationSession::~ApplicationSession() {
  delegate_->applicationWillTerminate();
  for (const auto& document : std::vector(TarnellDocumentController::shared().documents())) document->close();
  // A closed document lets its calculation queue go on another thread; the program ends only
  // after that work has (a stopped calculation ends at its next safe point), so that nothing
  // still calculates or posts to this thread while the application object goes.
  waitForGlobalQueue(std::chrono::seconds(10));
  TarnellDocumentController::shared().setWindowFactory({});
  setMainThreadPoster(nullptr);
  setGeneralPasteboard(nullptr);
  setStandardUserDefaults(nullptr);
}

}  // namespace tarnell
