#pragma once
// A fixture that starts the application as the program does, with a settings file of its own
// that survives a "restart" (a second session on the same file).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QProgressDialog>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "base/OperationCancellation.h"
#include "common/number_text.h"
#include "model/Address.h"

#include "document/OpenWorkbook.h"
#include "document/TarnellDocument.h"
#include "package-writer/SavePipeline.h"
#include "shell/ui/AppDelegate.h"
#include "shell/ui/ApplicationSession.h"
#include "shell/ui/SheetWindowController.h"
#include "window_wait.h"
#include "../support/libreoffice_recalculated.h"

namespace tarnell {

// While it lives, every background job of a window (record jobs, analysis runs) waits on its
// worker, its work done, until it is cancelled or released (a busy machine may take minutes to
// get there; a hold never let go meets the test's own time limit): a test then meets
// the job's progress panel and its Cancel however fast the machine ran the work, and the Cancel
// has a finished result to drop.
class JobsHeldUntilCancelled {
 public:
  JobsHeldUntilCancelled() {
    setBackgroundJobHold([released = released_](const CancellationToken& token) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
      while (!token->isStopped() && !*released && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
  }
  ~JobsHeldUntilCancelled() { setBackgroundJobHold({}); }
  JobsHeldUntilCancelled(const JobsHeldUntilCancelled&) = delete;
  JobsHeldUntilCancelled& operator=(const JobsHeldUntilCancelled&) = delete;
  // Lets the held jobs (and every later one) end without a Cancel.
  void release() const { *released_ = true; }

 private:
  std::shared_ptr<std::atomic<bool>> released_ = std::make_shared<std::atomic<bool>>(false);
};

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.isValid()); }
  void TearDown() override { session_.reset(); }

  QString settingsFile() const { return folder_.filePath(QStringLiteral("settings.ini")); }
  // Writes preferences as an earlier session would have left them.
  void presetSetting(const QString& key, const QVariant& value) {
    QSettings settings(settingsFile(), QSettings::IniFormat);
    settings.setValue(key, value);
  }
  QVariant storedSetting(const QString& key) {
    QSettings settings(settingsFile(), QSettings::IniFormat);
    return settings.value(key);
  }

  // Starts (or restarts) the application.
  ApplicationSession& launch(std::vector<std::string> arguments = {}) {
    session_.reset();
    LaunchOptions options;
    options.arguments = std::move(arguments);
    options.settingsFile = settingsFile();
    session_ = std::make_unique<ApplicationSession>(options);
    return *session_;
  }
  void quit() { session_.reset(); }

  static std::vector<std::shared_ptr<TarnellDocument>> documents() {
    return TarnellDocumentController::shared().documents();
  }
  static SheetWindowController* windowOf(TarnellDocument& document, std::size_t index = 0) {
    const std::vector<DocumentWindow*> windows = document.windowControllers();
    return index < windows.size() ? dynamic_cast<SheetWindowController*>(windows[index]) : nullptr;
  }
  static SheetWindowController* firstWindow() {
    const auto all = documents();
    return all.empty() ? nullptr : windowOf(*all.front());
  }
  // The document's workbook saved into `file` with the calculation the window shows, then read
  // back as the program opens a file.
  static Outcome<Workbook> savedAndReopened(TarnellDocument& document, const std::filesystem::path& file) {
    const Outcome<void> written = saveWorkbook(document.book(), file, document.currentCalculation());
    if (!written) return written.error();
    return openWorkbook(file.string());
  }
  // What LibreOffice reads of a saved file, in `folder`: its own package of it, with every formula
  // calculated again, read back by the program; a refusal when LibreOffice could not convert it.
  static Outcome<Workbook> libreOfficeReading(const std::filesystem::path& file, const std::filesystem::path& folder) {
    const std::filesystem::path theirs = testlibreoffice::recalculatedPackage(file, folder);
    if (theirs.empty()) return FileError("LibreOffice did not convert the file.");
    return openWorkbook(theirs.string());
  }
  // Each listed cell of the first sheet holds its date: the serial, in a date format.
  static void expectDateSerials(const Workbook& book, const std::vector<std::pair<Address, double>>& serials,
                                const std::string& trace) {
    SCOPED_TRACE(trace);
    for (const auto& [at, serial] : serials) {
      const Cell cell = book.sheets.at(0).cellAt(at.row, at.col);
      EXPECT_EQ(number_text::parse_decimal(cell.input), std::optional<double>(serial)) << cellKey(at) << " " << cell.input;
      EXPECT_EQ(cell.style().format, "date") << cellKey(at);
    }
  }
  // Waits until the window has painted its first calculation.
  static bool shownCalculation(SheetWindowController& window) {
    return QTest::qWaitFor([&] { return window.hasShownCalculation(); }, kWindowWaitMs);
  }
  // Waits for a long job's progress panel to show; null when none showed (a hang).
  static QProgressDialog* shownProgressPanel() {
    QProgressDialog* panel = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] {
          for (QWidget* widget : QApplication::allWidgets())
            if (auto* found = qobject_cast<QProgressDialog*>(widget); found && found->isVisible()) panel = found;
          return panel != nullptr;
        },
        kWindowWaitMs);
    return shown ? panel : nullptr;
  }
  // Presses Cancel in the job's progress panel once it shows, when its label is `title`; true
  // when it was pressed.
  static bool cancelShownProgressPanel(const std::string& title) {
    QProgressDialog* panel = shownProgressPanel();
    if (!panel) return false;
    EXPECT_EQ(panel->labelText().toStdString(), title);
    if (panel->labelText().toStdString() != title) return false;
    for (QAbstractButton* button : panel->findChildren<QAbstractButton*>()) {
      if (button->text() != QStringLiteral("Cancel")) continue;
      QTest::mouseClick(button, Qt::LeftButton);
      return true;
    }
    return false;
  }

 private:
  QTemporaryDir folder_;
  std::unique_ptr<ApplicationSession> session_;
};

}  // namespace tarnell
