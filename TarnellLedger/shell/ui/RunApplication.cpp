/*
 * Runs the program in one of three ways: it writes the example workbook and ends, opens a session
 * and enters the event loop, or does the latter only until the first window has been saved as a
 * picture. Command-line options are sorted first, then the session is built from them, and a
 * polling timer notices when the first window has shown its calculation. The session is declared
 * after the QApplication, so it is destroyed first, while the application still exists.
 */
#include "shell/ui/RunApplication.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "document/DirectOpen.h"
#include "document/ExampleWorkbook.h"
#include "document/TarnellDocument.h"
#include "package-writer/SavePipeline.h"
#include "common/number_text.h"
#include "base/InteractionMetrics.h"
#include "platform/ResourceFolder.h"
#include "shell/ui/AppDelegate.h"
#include "shell/ui/HeapReleaseOnPause.h"
#include "shell/ui/ApplicationSession.h"
#include "shell/ui/SheetWindowController.h"
#include "shell/ui/TarnellWindow.h"

namespace tarnell {

namespace {
constexpr const char* kScreenshotOption = "--screenshot=";
// Writes the example workbook as a package file and ends, without a window (the build uses it
// to ship the example as a file beside the program).
constexpr const char* kWriteExampleOption = "--write-example=";

// Returns the process exit code: 0 when saved, 1 after printing the error to stderr.
int writeExample(const std::string& path) {
  const Outcome<void> saved = saveWorkbook(makeExampleWorkbook(), std::filesystem::path(path));
  if (!saved) {
    std::fprintf(stderr, "%s\n", saved.error().message.c_str());
    return 1;
  }
  return 0;
}

// Documents may have window controllers of other kinds, so the cast skips those; null means no
// sheet window is open yet.
SheetWindowController* firstWindow() {
  for (const auto& document : TarnellDocumentController::shared().documents()) {
    for (DocumentWindow* window : document->windowControllers()) {
      if (auto* controller = dynamic_cast<SheetWindowController*>(window)) return controller;
    }
  }
  return nullptr;
}

// The start must be a steady-clock reading as well, since the two are subtracted: a difference of
// 250,000,000 ns gives 250.0 ms.
double millisecondsSince(long long startedNanoseconds) {
  const long long now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
  return static_cast<double>(now - startedNanoseconds) / 1e6;
}
}  // namespace

int runApplication(int argc, char** argv, long long startedNanoseconds) {
  // Taken only as the sole argument, and handled before any QApplication exists. rfind at position
  // 0 is a prefix test.
  if (argc == 2 && std::string(argv[1]).rfind(kWriteExampleOption, 0) == 0) {
    return writeExample(std::string(argv[1]).substr(std::strlen(kWriteExampleOption)));
  }
  // Set before the application is constructed, so the platform's default style is not created
  // first and then replaced.
  QApplication::setStyle(QStringLiteral("Fusion"));
  QApplication application(argc, argv);
  std::vector<std::string> arguments;
  std::optional<QString> screenshot;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.rfind(kScreenshotOption, 0) == 0) {
      // Made absolute now, so a later change of the working directory cannot move the output. This
      // option is not passed on to the session, unlike the other arguments.
      screenshot = QDir::current().absoluteFilePath(QString::fromStdString(argument.substr(std::strlen(kScreenshotOption))));
    } else {
      arguments.push_back(argument);
    }
  }
  if (const auto icon = resourceFile(QCoreApplication::applicationDirPath().toStdString(), "tarnell-ledger.svg")) {
    QApplication::setWindowIcon(QIcon(QString::fromStdString(icon->string())));
  }

  LaunchOptions options;
  options.arguments = arguments;
  options.settingsFile = settingsFileArgument(arguments);
  if (screenshot) {
    // No one is there to dismiss an alert: a file that cannot be opened is reported here.
    options.fileOpener = [](const std::filesystem::path& path) {
      Outcome<std::shared_ptr<TarnellDocument>> opened = openWorkbookFileDirectly(path);
      if (!opened) std::fprintf(stderr, "%s\n", opened.error().message.c_str());
    };
  }
  ApplicationSession session(options);
  new HeapReleaseOnPause(&application);

  // Start-up ends when the first window has painted the result of its first calculation.
  auto* watch = new QTimer(&application);
  watch->setInterval(5);
  // Capturing locals by reference works because the timer fires only inside event loops run before
  // this function returns.
  QObject::connect(watch, &QTimer::timeout, &application, [&, watch] {
    SheetWindowController* window = firstWindow();
    // Until a window has shown its calculation the timer keeps polling, so the measured time can
    // include up to about one 5 ms interval of waiting.
    if (!window || !window->hasShownCalculation()) return;
    watch->stop();
    const double elapsed = millisecondsSince(startedNanoseconds);
    InteractionMetrics::shared().record("launch.first_paint", elapsed);
    if (!screenshot) return;
    std::fprintf(stderr, "First painted window after %s ms.\n", number_text::fixed(elapsed, 1).c_str());
    const bool saved = window->window()->grab().save(*screenshot, "PNG");
    if (!saved) std::fprintf(stderr, "The picture could not be saved to %s.\n", screenshot->toLocal8Bit().constData());
    // Ends exec() below with this code; the session's destructor then closes the documents.
    QApplication::exit(saved ? 0 : 1);
  });
  watch->start();
  // Without a window the timer would poll forever and a screenshot run would never end.
  if (screenshot && !firstWindow()) {
    std::fprintf(stderr, "No workbook window was opened, so there is nothing to picture.\n");
    return 1;
  }
  return QApplication::exec();
}

}  // namespace tarnell
