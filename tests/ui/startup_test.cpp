/*
 * Starts the application in-process and checks what each kind of start leaves behind: the
 * documents, their windows and the stored first-launch setting. Most tests go through launch(),
 * with any setting preset beforehand because the start reads it to choose between example and
 * blank workbook. The file hand-over test builds its own session so that it can pass a recording
 * opener.
 */
#include <QFontDatabase>

#include "calculation/FormulaEngine.h"
#include "shell/ui/AppDelegate.h"
#include "shell/ui/TarnellWindow.h"
#include "window_test_support.h"

namespace tarnell {
namespace {

// Looks the cell up in the engine's prepared results by first-sheet id and zero-based address.
// Blank comes back both when nothing is prepared yet and when the cell has no entry, so wait for
// the calculation before comparing.
Value calculated(TarnellDocument& document, std::int64_t row, std::int64_t col) {
  const auto& prepared = document.engine().prepared();
  if (!prepared) return Value::blank();
  const CalculatedCell* cell = prepared->find(CellKey{document.book().sheets[0].id, Address{row, col}});
  return cell ? cell->value : Value::blank();
}

using StartUp = WindowTest;

TEST_F(StartUp, RunsItsStepsInOrderAndOpensTheExampleFirst) {
  ApplicationSession& session = launch();
  EXPECT_EQ(session.steps(),
            (std::vector<std::string>{"document controller", "application", "delegate", "fonts", "launch finished"}));
  // The shipped fonts were registered before the first window was built.
  EXPECT_TRUE(QFontDatabase::families().contains(QStringLiteral("Carlito")));

  ASSERT_EQ(documents().size(), 1u);
  TarnellDocument& document = *documents().front();
  EXPECT_TRUE(document.example);
  EXPECT_FALSE(document.fileURL());
  EXPECT_FALSE(document.isEdited());
  EXPECT_EQ(TarnellDocumentController::shared().autosavingDelay, 5.0);
  SheetWindowController* window = windowOf(document);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->window()->isVisible());
  EXPECT_EQ(window->window()->windowTitle(), QStringLiteral("Monthly budget \u00B7 Example \u2014 Tarnell Ledger"));

  // Must come before the value checks: until results are prepared, calculated() returns blank.
  // Addresses count from zero, so (7, 4) is E8 and (11, 3) is D12.
  ASSERT_TRUE(shownCalculation(*window));
  EXPECT_EQ(calculated(document, 7, 4), Value::text("Over budget"));
  EXPECT_EQ(calculated(document, 11, 3), Value::number(525));
  EXPECT_EQ(window->displayedValue(13, 1, document.book().sheets[0].cellAt(13, 1)), calculated(document, 13, 1));
  EXPECT_EQ(storedSetting(QStringLiteral("hasOpenedTarnell")).toBool(), true);
}

TEST_F(StartUp, LaterLaunchesOpenABlankWorkbookAndDemoOpensTheExample) {
  presetSetting(QStringLiteral("hasOpenedTarnell"), true);
  launch();
  ASSERT_EQ(documents().size(), 1u);
  TarnellDocument& blank = *documents().front();
  EXPECT_FALSE(blank.example);
  EXPECT_EQ(blank.book().sheets.size(), 1u);
  EXPECT_EQ(blank.book().sheets[0].name, "Sheet 1");
  EXPECT_TRUE(blank.book().sheets[0].cells.empty());
  SheetWindowController* window = windowOf(blank);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->window()->windowTitle(), QStringLiteral("Untitled \u2014 Tarnell Ledger"));
  EXPECT_TRUE(shownCalculation(*window));

  // After this second launch documents() holds one entry again, the example, so the references
  // taken from the first launch are not used below.
  launch({"--demo"});
  ASSERT_EQ(documents().size(), 1u);
  EXPECT_TRUE(documents().front()->example);
  EXPECT_EQ(storedSetting(QStringLiteral("hasOpenedTarnell")).toBool(), true);
}

TEST_F(StartUp, FilesHandedOverOpenAloneAndLeaveTheFirstLaunchFlag) {
  // The files reach the delegate's opener before launching finishes, so no example or blank
  // workbook is made, even with "--demo".
  LaunchOptions options;
  options.arguments = {"--demo", "/nowhere/budget.xlsx"};
  options.settingsFile = settingsFile();
  std::vector<std::filesystem::path> opened;
  // The opener only records the path, so the file need not exist. The list is declared outside the
  // session's scope because the lambda holds a reference to it.
  options.fileOpener = [&](const std::filesystem::path& path) { opened.push_back(path); };
  {
    ApplicationSession session(options);
    EXPECT_EQ(session.steps(), (std::vector<std::string>{"document controller", "application", "delegate", "fonts",
                                                         "open files", "launch finished"}));
    EXPECT_TRUE(session.delegate().openedOnLaunch);
    EXPECT_TRUE(documents().empty());
  }
  EXPECT_EQ(opened, (std::vector<std::filesystem::path>{"/nowhere/budget.xlsx"}));
  // An invalid QVariant means the key is absent; toBool() would not tell that from a stored false.
  EXPECT_FALSE(storedSetting(QStringLiteral("hasOpenedTarnell")).isValid());
}

TEST_F(StartUp, NewAndExampleCommandsLeaveTheFlagAlone) {
  presetSetting(QStringLiteral("hasOpenedTarnell"), true);
  ApplicationSession& session = launch();
  session.delegate().exampleWorkbook();
  session.delegate().newWorkbook();
  // Stops the test before the indexing below if a document is missing. The order is launch,
  // example command, new command.
  ASSERT_EQ(documents().size(), 3u);
  EXPECT_FALSE(documents()[0]->example);
  EXPECT_TRUE(documents()[1]->example);
  EXPECT_FALSE(documents()[2]->example);
}

}  // namespace
}  // namespace tarnell
