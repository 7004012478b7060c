// Visibility & Groups in the window: group and collapse rows on the grid's selection, hide the
// shown sheet, then Unhide Sheet… picks it from its form; each change is one undo step. Hidden
// sheets of a real file leave its selected tab to the sheet it opens on, in the saved file and
// in LibreOffice.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "../support/heavy_test.h"
#include "../support/libreoffice_recalculated.h"
#include "document/TarnellDocument.h"
#include "open_file_window.h"
#include "open_workbook_window.h"
#include "outline/OutlineChange.h"
#include "../support/saved_tabs.h"
#include "package/ExcelArchive.h"
#include "shell/ui/SheetWindowController.h"
#include "shell/ui/TarnellWindow.h"
#include "window_wait.h"

namespace tarnell {
namespace {

Workbook outlineWindowBook() {
  Workbook book = newWorkbook();
  Sheet second;
  second.id = "second";
  second.name = "Second";
  book.sheets.push_back(second);
  return book;
}

QPushButton* outlineWindowButton(QWidget* dialog, const QString& text) {
  for (QPushButton* button : dialog->findChildren<QPushButton*>())
    if (button->text() == text) return button;
  return nullptr;
}

class OutlineWindow : public OpenWorkbookWindow {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(openWindowWith(outlineWindowBook));
  }
  std::size_t undoSteps() const { return document->undoManager().undoCount(); }
};

TEST_F(OutlineWindow, GroupCollapseHideAndUnhideASheet) {
  const std::size_t before = undoSteps();
  window->setSelection(Selection{{2, 0}, {4, 1}});
  window->perform("groupDimensions:", 0);
  window->perform("groupDimensions:", 2);
  const Sheet& first = document->book().sheets[0];
  EXPECT_EQ(outlineStateAt(first.rowOutlines, 3).level, 1);
  EXPECT_EQ(outlineStateAt(first.rowOutlines, 5), (OutlineState{0, true}));
  ASSERT_TRUE(first.hiddenRows);
  EXPECT_EQ(*first.hiddenRows, (std::vector<std::int64_t>{2, 3, 4}));
  EXPECT_EQ(undoSteps(), before + 2);
  EXPECT_EQ(document->undoManager().undoActionName(), "Collapse Rows");

  // Nothing hidden yet: no form opens (an open one would wait here) and nothing changes.
  window->perform("unhideSheet:");
  EXPECT_EQ(undoSteps(), before + 2);

  const std::string hiddenName = document->book().sheets[0].name;
  window->perform("hideCurrentSheet:");
  EXPECT_EQ(document->book().sheets[0].hidden, std::optional<bool>(true));
  EXPECT_EQ(undoSteps(), before + 3);

  bool answered = false;
  QTimer::singleShot(0, [&] {
    QWidget* modal = nullptr;
    if (!QTest::qWaitFor([&] { return (modal = QApplication::activeModalWidget()) != nullptr; }, kWindowWaitMs)) return;
    auto* sheets = modal->findChild<QComboBox*>();
    ASSERT_NE(sheets, nullptr);
    EXPECT_EQ(sheets->count(), 1);
    EXPECT_EQ(sheets->currentText().toStdString(), hiddenName);
    QTest::mouseClick(outlineWindowButton(modal, QStringLiteral("Apply")), Qt::LeftButton);
    answered = true;
  });
  window->perform("unhideSheet:");
  EXPECT_TRUE(answered);
  EXPECT_EQ(document->book().sheets[0].hidden, std::optional<bool>(false));
  EXPECT_EQ(document->undoManager().undoActionName(), "Unhide Sheet");
  EXPECT_TRUE(alerts.empty()) << alerts.front();
}

// The tabs of a saved file (saved_tabs.h).
std::vector<std::string> outlineSavedTabs(const std::filesystem::path& package) {
  Outcome<ExcelArchive> archive = ExcelArchive::open(package.string());
  return testtabs::savedTabs([&](const std::string& name) -> std::optional<std::string> {
    if (!archive) return std::nullopt;
    Outcome<SharedBytes> bytes = archive->partData(name);
    if (!bytes || !*bytes) return std::nullopt;
    return std::string((*bytes)->begin(), (*bytes)->end());
  });
}

class OutlineFileWindow : public OpenFileWindow {
 protected:
  void SetUp() override {
    OpenFileWindow::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!std::filesystem::exists(corpus / "45540_classic_Header.xlsx"))
      GTEST_SKIP() << "The shared corpus of real workbooks is absent";
  }
  const std::filesystem::path corpus{TARNELL_CORPUS_DIR};
};

// A real file that opens on its first sheet, that tab selected. Hiding the shown sheet twice
// shows the next visible sheet each time; the saved file opens on that sheet with it the one
// selected tab, the hidden sheets selected no longer, and LibreOffice opens it there too.
TARNELL_HEAVY_TEST_F(OutlineFileWindow, HidingTheShownSheetLeavesOneSelectedTabTheSheetShown) {
  const std::filesystem::path file = path("classes.xlsx");
  std::filesystem::copy_file(corpus / "45540_classic_Header.xlsx", file);
  std::shared_ptr<TarnellDocument> document = openFile(file);
  ASSERT_TRUE(document);
  SheetWindowController* window = windowOf(*document);
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(window->sheetID, document->book().sheets[0].id);
  window->perform("hideCurrentSheet:");
  EXPECT_EQ(window->sheetID, document->book().sheets[1].id);
  window->perform("hideCurrentSheet:");
  EXPECT_EQ(window->sheetID, document->book().sheets[2].id);
  EXPECT_TRUE(alerts.empty()) << alerts.front();
  QTest::keyClick(window->window(), Qt::Key_S, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return document->savingCount == 0 && !document->isEdited(); }, kWindowWaitMs))
      << (document->lastSaveError ? *document->lastSaveError : "");

  EXPECT_EQ(outlineSavedTabs(file),
            (std::vector<std::string>{"Profile of Class (hidden)", "Hires by Function (hidden)", "Top Six Functions*",
                                      "Hires by Industry", "Top Five Industries", "Hires by Location", "Job Source",
                                      "opens on Top Six Functions"}));

  if (!testlibreoffice::libreOfficeInstalled()) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  const std::filesystem::path theirs = testlibreoffice::recalculatedPackage(file, path("office"));
  ASSERT_FALSE(theirs.empty()) << "LibreOffice did not convert the saved file";
  EXPECT_EQ(outlineSavedTabs(theirs).back(), "opens on Top Six Functions");
}

}  // namespace
}  // namespace tarnell
