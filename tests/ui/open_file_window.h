#pragma once
// A fixture with the application running and a real file opened in its window as a person
// opens it, refusals collected instead of shown, and a folder of its own for copies and saves.
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/Alerts.h"
#include "window_test_support.h"
#include "window_wait.h"

namespace tarnell {

class OpenFileWindow : public WindowTest {
 protected:
  void TearDown() override {
    WindowTest::TearDown();
    if (previous_) setAlertPresenter(previous_);
  }
  // A path in the fixture's own folder.
  std::filesystem::path path(const std::string& name) const {
    return std::filesystem::path(folder_.filePath(QString::fromStdString(name)).toStdString());
  }
  // Launches the application with `file`; its document once the window shows its first
  // calculation, or null.
  std::shared_ptr<TarnellDocument> openFile(const std::filesystem::path& file) {
    presetSetting(QStringLiteral("hasOpenedTarnell"), true);
    launch({file.string()});
    // After each launch, which installs the message boxes.
    previous_ = setAlertPresenter([this](const std::string& message) { alerts.push_back(message); });
    std::shared_ptr<TarnellDocument> found;
    if (!QTest::qWaitFor(
            [&] {
              for (const auto& each : documents())
                if (each->fileURL() && std::filesystem::equivalent(*each->fileURL(), file)) found = each;
              return found != nullptr;
            },
            kWindowWaitMs))
      return nullptr;
    SheetWindowController* window = windowOf(*found);
    return window && shownCalculation(*window) ? found : nullptr;
  }

  std::vector<std::string> alerts;
  QTemporaryDir folder_;

 private:
  AlertPresenter previous_;
};

}  // namespace tarnell
