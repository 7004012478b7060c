// A cell typed in a new workbook looks the same once the workbook is saved and opened again:
// the style controls show the same font and vertical alignment, the grid draws it the same way,
// and the status line names no font substitution that was not there before.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <optional>
#include <string>

#include "editing/ui/CellTextEditor.h"
#include "formatting/ui/CellFont.h"
#include "formatting/ui/StyleToolbar.h"
#include "grid/ui/CellPresentation.h"
#include "grid/ui/GridView.h"
#include "shell/ui/SheetWindowController.h"
#include "window_test_support.h"
#include "window_wait.h"

namespace tarnell {
namespace {

namespace fs = std::filesystem;

// What a person sees of one cell: the style controls, the grid's drawing, the status line.
struct NewWorkbookCellLook {
  QString family;
  QString size;
  int vertical = -1;  // the checked segment: 0 top, 1 middle, 2 bottom
  CellVertical placed = CellVertical::bottom;
  QString drawnFamily;
  double drawnSize = 0;
  QString status;

  bool operator==(const NewWorkbookCellLook&) const = default;
};

void PrintTo(const NewWorkbookCellLook& look, std::ostream* out) {
  *out << look.family.toStdString() << " " << look.size.toStdString() << ", segment " << look.vertical << ", placed "
       << static_cast<int>(look.placed) << ", drawn " << look.drawnFamily.toStdString() << " " << look.drawnSize
       << ", status \"" << look.status.toStdString() << "\"";
}

NewWorkbookCellLook newWorkbookLookAt(SheetWindowController& window, Address at) {
  window.setSelection(Selection{at, at});
  NewWorkbookCellLook look;
  StyleToolbar* controls = window.styleToolbar;
  look.family = controls->family->currentText();
  look.size = controls->size->text();
  for (QAbstractButton* segment : controls->vertical->buttons())
    if (segment->isChecked()) look.vertical = controls->vertical->id(segment);
  GridView* grid = window.grid;
  const GridRect rect = grid->geometry().cellRect(at.row, at.col, grid->viewportRect());
  const CellLook drawn = grid->presentationAt(*window.currentSheet(), at.row, at.col, rect.width, rect.height).look;
  look.placed = drawn.vertical;
  const QFont font = cellFont(drawn.style);
  look.drawnFamily = font.family();
  look.drawnSize = font.pointSizeF();
  look.status = window.stateLabel->text();
  return look;
}

class NewWorkbookLook : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_TRUE(folder.isValid());
    presetSetting(QStringLiteral("hasOpenedTarnell"), true);
  }

  // The document of `file` once its window has painted its calculation.
  std::shared_ptr<TarnellDocument> openedDocumentOf(const fs::path& file) {
    std::shared_ptr<TarnellDocument> found;
    const bool opened = QTest::qWaitFor(
        [&] {
          for (const auto& document : documents())
            if (document->fileURL() && fs::equivalent(*document->fileURL(), file)) found = document;
          return found != nullptr;
        },
        kWindowWaitMs);
    if (!opened) return nullptr;
    SheetWindowController* window = windowOf(*found);
    if (!window || !shownCalculation(*window)) return nullptr;
    return found;
  }

  QTemporaryDir folder;
};

TEST_F(NewWorkbookLook, ATypedCellShowsTheSameAlignmentFontAndStatusAfterSaveAndReopen) {
  launch();
  SheetWindowController* window = firstWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(shownCalculation(*window));
  std::shared_ptr<TarnellDocument> document = documents().front();

  // B2 typed through the cell editor and committed with Return.
  const Address typed{1, 1};
  window->setSelection(Selection{typed, typed});
  window->grid->setFocus();
  QTest::keyClicks(window->grid, QStringLiteral("T"));
  ASSERT_NE(window->grid->editor(), nullptr);
  QTest::keyClicks(window->grid->editor(), QStringLiteral("yped text"));
  QTest::keyClick(window->grid->editor(), Qt::Key_Return);
  ASSERT_EQ(document->book().sheets[0].cellAt(typed.row, typed.col).input, "Typed text");

  const fs::path file = fs::path(folder.path().toStdString()) / "typed.xlsx";
  std::optional<std::optional<FileError>> saved;
  document->performSave(file, SaveOperation::saveAs, [&](std::optional<FileError> error) { saved = error; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return saved.has_value() && document->savingCount == 0; }, kWindowWaitMs));
  ASSERT_FALSE(*saved) << saved->value().message;
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->stateLabel->text().startsWith(QStringLiteral("Saved")); }, kWindowWaitMs))
      << window->stateLabel->text().toStdString();
  const NewWorkbookCellLook before = newWorkbookLookAt(*window, typed);
  // A new workbook centres its text, as the Middle segment says.
  EXPECT_EQ(before.vertical, 1);
  EXPECT_EQ(before.placed, CellVertical::center);
  EXPECT_EQ(before.family.toStdString(), before.drawnFamily.toStdString());  // the controls name the font drawn
  EXPECT_EQ(before.size.toDouble(), before.drawnSize);
  EXPECT_FALSE(before.status.contains(QStringLiteral("Font substitution"))) << before.status.toStdString();

  // Opened again, as a new session.
  quit();
  launch({file.string()});
  std::shared_ptr<TarnellDocument> reopened = openedDocumentOf(file);
  ASSERT_TRUE(reopened);
  SheetWindowController* again = windowOf(*reopened);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(reopened->book().sheets[0].cellAt(typed.row, typed.col).input, "Typed text");
  EXPECT_EQ(newWorkbookLookAt(*again, typed), before);
}

}  // namespace
}  // namespace tarnell
