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
#include <string>
#include <vector>

#include "../support/heavy_test.h"
#include "../support/libreoffice_recalculated.h"
#include "document/TarnellDocument.h"
#include "open_file_window.h"
#include "open_workbook_window.h"
#include "outline/OutlineChange.h"
#include "package/ExcelArchive.h"
#include "package/XmlDocument.h"
#include "package/XmlElements.h"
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

// What a saved package says of its tabs: each sheet's name in order, "(hidden)" after a hidden
// one's, "*" after a selected one's; and the name of the sheet its window opens on.
struct OutlineSavedTabs {
  std::vector<std::string> tabs;
  std::string opensOn;
};

OutlineSavedTabs outlineSavedTabs(const std::filesystem::path& package) {
  OutlineSavedTabs saved;
  Outcome<ExcelArchive> archive = ExcelArchive::open(package.string());
  if (!archive) return saved;
  const auto parsed = [&](const std::string& name) {
    Outcome<SharedBytes> bytes = archive->partData(name);
    std::optional<XmlDocument> document;
    if (bytes && *bytes)
      if (Outcome<XmlDocument> made = makeXMLDocument((*bytes)->data(), (*bytes)->size())) document = std::move(*made);
    return document;
  };
  const std::optional<XmlDocument> workbook = parsed("xl/workbook.xml");
  const std::optional<XmlDocument> relationships = parsed("xl/_rels/workbook.xml.rels");
  if (!workbook || !relationships) return saved;
  std::vector<std::string> names;
  for (const pugi::xml_node& sheet : childElements(firstChildElement(workbook->root(), "sheets"), "sheet")) {
    std::string tab = sheet.attribute("name").value();
    names.push_back(tab);
    if (std::string_view(sheet.attribute("state").value()) == "hidden") tab += " (hidden)";
    for (const pugi::xml_node& relationship : childElements(relationships->root(), "Relationship"))
      if (std::string_view(attributeNode(sheet, "r:id").value()) == relationship.attribute("Id").value())
        if (const std::optional<XmlDocument> part =
                parsed(resolvePartPath(relationship.attribute("Target").value(), "xl/workbook.xml"))) {
          const pugi::xml_node view = firstChildElement(firstChildElement(part->root(), "sheetViews"), "sheetView");
          const std::string_view selected = view.attribute("tabSelected").value();
          if (selected == "1" || selected == "true") tab += "*";
        }
    saved.tabs.push_back(tab);
  }
  const pugi::xml_node view = firstChildElement(firstChildElement(workbook->root(), "bookViews"), "workbookView");
  const std::size_t active = view.attribute("activeTab").as_uint();
  if (active < names.size()) saved.opensOn = names[active];
  return saved;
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
  const std::vector<Sheet>& sheets = document->book().sheets;
  ASSERT_EQ(window->sheetID, sheets[0].id);
  window->perform("hideCurrentSheet:");
  EXPECT_EQ(window->sheetID, document->book().sheets[1].id);
  window->perform("hideCurrentSheet:");
  EXPECT_EQ(window->sheetID, document->book().sheets[2].id);
  EXPECT_TRUE(alerts.empty()) << alerts.front();
  QTest::keyClick(window->window(), Qt::Key_S, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return document->savingCount == 0 && !document->isEdited(); }, kWindowWaitMs))
      << (document->lastSaveError ? *document->lastSaveError : "");

  const OutlineSavedTabs saved = outlineSavedTabs(file);
  EXPECT_EQ(saved.tabs, (std::vector<std::string>{"Profile of Class (hidden)", "Hires by Function (hidden)",
                                                  "Top Six Functions*", "Hires by Industry", "Top Five Industries",
                                                  "Hires by Location", "Job Source"}));
  EXPECT_EQ(saved.opensOn, "Top Six Functions");

  if (!testlibreoffice::libreOfficeInstalled()) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  const std::filesystem::path theirs = testlibreoffice::recalculatedPackage(file, path("office"));
  ASSERT_FALSE(theirs.empty()) << "LibreOffice did not convert the saved file";
  EXPECT_EQ(outlineSavedTabs(theirs).opensOn, "Top Six Functions");
}

}  // namespace
}  // namespace tarnell
