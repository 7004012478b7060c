// The small "Opening file browser" window of File > Open: it appears only when the file-picker
// helper takes longer than a moment to show its panel, or to turn a confirmed choice into file
// access, and its Cancel ends the choice quietly. Driven with stand-in helpers that answer on
// cue, through the real menu command.
#include <QAction>
#include <QLabel>
#include <QPushButton>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/InteractionMetrics.h"
#include "commands/ui/MainMenuBar.h"
#include "platform/Alerts.h"
#include "shell/ui/FileBrowserProgress.h"
#include "window_test_support.h"
#include "window_wait.h"

namespace tarnell {
namespace {

namespace fs = std::filesystem;

// Reads the request and answers nothing.
constexpr const char* kSilentHelper = "read line\nsleep 60";
// Reads the request, says the choice was confirmed, then takes its time over the access.
constexpr const char* kSelectingHelper =
    "read line\nid=$(echo \"$line\" | sed 's/.*\"id\":\"\\([^\"]*\\)\".*/\\1/')\n"
    "echo \"{\\\"id\\\":\\\"$id\\\",\\\"event\\\":\\\"selected\\\"}\"\nsleep 60";
// Reads the request and shows its panel at once.
constexpr const char* kQuickHelper =
    "read line\nid=$(echo \"$line\" | sed 's/.*\"id\":\"\\([^\"]*\\)\".*/\\1/')\n"
    "echo \"{\\\"id\\\":\\\"$id\\\",\\\"event\\\":\\\"shown\\\",\\\"milliseconds\\\":1}\"\nsleep 60";

class FileBrowserProgressTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    presetSetting(QStringLiteral("hasOpenedTarnell"), true);
    launch();
    previous_ = setAlertPresenter([this](const std::string& message) { alerts.push_back(message); });
    ASSERT_TRUE(QTest::qWaitFor([] { return firstWindow() != nullptr; }, kWindowWaitMs));
    ASSERT_TRUE(shownCalculation(*firstWindow()));
  }
  void TearDown() override {
    if (AppDelegate* delegate = AppDelegate::current()) delegate->filePicker().stop();
    setAlertPresenter(previous_);
    WindowTest::TearDown();
  }

  // The stand-in helper the application starts for its file choices.
  void useHelper(const std::string& body) {
    const fs::path path = fs::path(folder_.path().toStdString()) / "helper.sh";
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    AppDelegate::current()->filePickerExecutable = QString::fromStdString(path.string());
  }
  void chooseOpen() {
    QAction* open = findMenuAction(firstWindow()->menuBar(), {QStringLiteral("File"), QStringLiteral("Open\u2026")});
    ASSERT_NE(open, nullptr);
    open->trigger();
  }
  // The progress window while it is on screen; null otherwise.
  static QWidget* shownWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (widget->objectName() == QStringLiteral("fileBrowserProgress") && widget->isVisible()) return widget;
    return nullptr;
  }
  static QString shownMessage() {
    QWidget* window = shownWindow();
    const QLabel* label = window ? window->findChild<QLabel*>(QStringLiteral("fileBrowserMessage")) : nullptr;
    return label ? label->text() : QString();
  }
  static std::size_t sampleCount(const char* metric) { return InteractionMetrics::shared().samples(metric).size(); }

  std::vector<std::string> alerts;
  QTemporaryDir folder_;

 private:
  AlertPresenter previous_;
};

// A helper slow to show its panel: the window appears after the delay, not before, with the
// text of a starting browser; Cancel ends the choice and the helper, with no message.
TEST_F(FileBrowserProgressTest, ASlowHelperShowsTheWindowAfterTheDelayAndCancelEndsTheChoice) {
  useHelper(kSilentHelper);
  const std::size_t handled = sampleCount("open.handler");
  chooseOpen();
  FilePickerClient& picker = AppDelegate::current()->filePicker();
  ASSERT_TRUE(picker.hasRequest());
  EXPECT_EQ(shownWindow(), nullptr);  // not at once
  EXPECT_EQ(sampleCount("open.handler"), handled + 1);
  EXPECT_EQ(InteractionMetrics::shared().samples("open.handler").back(), 0);
  ASSERT_TRUE(QTest::qWaitFor([] { return shownWindow() != nullptr; }, kWindowWaitMs));
  QWidget* window = shownWindow();
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Opening file browser"));
  EXPECT_EQ(shownMessage(), QString::fromUtf8(kFileBrowserPreparing));
  EXPECT_EQ(window->size(), QSize(360, 110));

  // Open again while the choice is under way only raises the helper's panel; another caller
  // is told to finish the current choice.
  chooseOpen();
  EXPECT_TRUE(picker.hasRequest());
  std::optional<std::string> refused;
  AppDelegate::current()->presentFilePicker(FilePickerKind::folder, std::nullopt,
                                            [&](Outcome<std::vector<fs::path>> chosen) {
                                              if (!chosen) refused = chosen.error().message;
                                            });
  EXPECT_EQ(refused, std::string(kFinishFileSelectionFirst));
  EXPECT_TRUE(picker.hasRequest());

  QPushButton* cancel = window->findChild<QPushButton*>(QStringLiteral("fileBrowserCancel"));
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
  const std::size_t documentsBefore = documents().size();
  QTest::mouseClick(cancel, Qt::LeftButton);
  EXPECT_FALSE(picker.hasRequest());
  EXPECT_FALSE(picker.helperRunning());
  EXPECT_TRUE(QTest::qWaitFor([] { return shownWindow() == nullptr; }, kWindowWaitMs));
  EXPECT_EQ(AppDelegate::current()->pickerProgress(), nullptr);
  QTest::qWait(300);  // and it does not come back
  EXPECT_EQ(shownWindow(), nullptr);
  EXPECT_EQ(documents().size(), documentsBefore);
  EXPECT_TRUE(alerts.empty());
}

// A confirmed choice that takes long to turn into file access brings the window back with
// "Opening selection…"; a helper that shows its panel at once never lets it appear.
TEST_F(FileBrowserProgressTest, AConfirmedChoiceSaysOpeningSelectionAndAQuickPanelShowsNoWindow) {
  useHelper(kSelectingHelper);
  chooseOpen();
  ASSERT_TRUE(QTest::qWaitFor([] { return shownMessage() == QString::fromUtf8(kFileBrowserOpeningSelection); }, kWindowWaitMs))
      << shownMessage().toStdString();
  QTest::mouseClick(shownWindow()->findChild<QPushButton*>(QStringLiteral("fileBrowserCancel")), Qt::LeftButton);
  EXPECT_FALSE(AppDelegate::current()->filePicker().hasRequest());
  EXPECT_TRUE(QTest::qWaitFor([] { return shownWindow() == nullptr; }, kWindowWaitMs));

  AppDelegate::current()->filePicker().stop();
  useHelper(kQuickHelper);
  // The same helper file, started anew for the next choice, now shows its panel at once.
  AppDelegate* delegate = AppDelegate::current();
  chooseOpen();
  FilePickerClient& picker = delegate->filePicker();
  ASSERT_TRUE(QTest::qWaitFor([&] { return picker.hasRequest() && delegate->pickerProgress() &&
                                           delegate->pickerProgress()->finished; }, kWindowWaitMs));
  QTest::qWait(400);
  EXPECT_EQ(shownWindow(), nullptr);
  picker.cancel();
  EXPECT_EQ(delegate->pickerProgress(), nullptr);
  EXPECT_TRUE(alerts.empty());
}

// Ctrl+O pressed in the window records how long the key took to reach the command.
TEST_F(FileBrowserProgressTest, TheOpenKeyRecordsItsWayToTheCommand) {
  useHelper(kSilentHelper);
  const std::size_t before = sampleCount("open.keypress_to_handler");
  SheetWindowController* window = firstWindow();
  QTest::keyClick(window->window(), Qt::Key_O, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([] { return AppDelegate::current()->filePicker().hasRequest(); }, kWindowWaitMs));
  ASSERT_EQ(sampleCount("open.keypress_to_handler"), before + 1);
  const double milliseconds = InteractionMetrics::shared().samples("open.keypress_to_handler").back();
  EXPECT_GE(milliseconds, 0);
  // The menu item chosen without a key, once the key's handling is over, records no key time.
  AppDelegate::current()->filePicker().cancel();
  QTest::qWait(20);
  chooseOpen();
  EXPECT_EQ(sampleCount("open.keypress_to_handler"), before + 1);
  AppDelegate::current()->filePicker().cancel();
  EXPECT_TRUE(alerts.empty());
}

}  // namespace
}  // namespace tarnell
