// Copy and paste of blocks in the real window: the selection made with the mouse and the keys,
// Copy and Paste from the Edit menu, the workbook saved and read back by LibreOffice. One cell
// pasted onto a range fills it; a block carries its merged cells and its rules, and a paste
// over part of a merged area is refused with the merge's range.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/ui/MainMenuBar.h"
#include "common/number_text.h"
#include "data-tools/ClipboardPayload.h"
#include "document/OpenWorkbook.h"
#include "grid/ui/GridView.h"
#include "../support/heavy_test.h"
#include "model/ValidationRecord.h"
#include "platform/Pasteboard.h"
#include "open_file_window.h"
#include "open_workbook_window.h"
#include "save_through_window.h"
#include "window_wait.h"

namespace tarnell {
namespace {

// The middle of a cell in the grid widget, where a person clicks it.
QPoint pasteBlockSpot(GridView& grid, const char* cell) {
  const Address at = *parseAddress(cell);
  const GridRect viewport = grid.viewportRect();
  const GridRect rect = grid.geometry().cellRect(at.row, at.col, viewport);
  return QPoint(static_cast<int>(rect.x - viewport.x + rect.width / 2), static_cast<int>(rect.y - viewport.y + rect.height / 2));
}

// A press on one cell, the mouse moved to another with the button held, and released there.
void pasteBlockDrag(GridView& grid, const char* from, const char* to) {
  QTest::mousePress(&grid, Qt::LeftButton, Qt::NoModifier, pasteBlockSpot(grid, from));
  const QPoint end = pasteBlockSpot(grid, to);
  QMouseEvent move(QEvent::MouseMove, end, grid.mapToGlobal(end), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&grid, &move);
  QTest::mouseRelease(&grid, Qt::LeftButton, Qt::NoModifier, end);
}

// The Edit menu's item, chosen as a person chooses it.
void pasteBlockEdit(SheetWindowController& window, const char* title) {
  QAction* item = findMenuAction(window.menuBar(), {QStringLiteral("Edit"), QString::fromUtf8(title)});
  ASSERT_NE(item, nullptr) << title;
  window.grid->setFocus();
  window.refreshCommandStates();
  ASSERT_TRUE(item->isEnabled()) << title;
  item->trigger();
}

// Copy from the Edit menu, waited for until the copied cells from `origin` are on the
// clipboard (a copy made while the workbook calculates is prepared in the background).
void pasteBlockCopy(SheetWindowController& window, const char* origin) {
  ASSERT_NO_FATAL_FAILURE(pasteBlockEdit(window, "Copy"));
  const Address at = *parseAddress(origin);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const std::optional<std::string> data = generalPasteboard().read(kClipboardCellsMimeType, kClipboardByteLimit);
        const std::optional<ClipboardCells> payload = data ? decodeClipboardCells(*data) : std::nullopt;
        return payload && payload->grid.origin == at;
      },
      kWindowWaitMs))
      << origin;
}

Selection pasteBlockArea(const char* from, const char* to) { return Selection{*parseAddress(from), *parseAddress(to)}; }
MergeRange pasteBlockRange(const char* from, const char* to) { return MergeRange{*parseAddress(from), *parseAddress(to)}; }

bool pasteBlockHasMerge(const Sheet& sheet, const MergeRange& merge) {
  return sheet.merges && std::find(sheet.merges->begin(), sheet.merges->end(), merge) != sheet.merges->end();
}

const Sheet* pasteBlockSheet(const Workbook& book, const std::string& name) {
  for (const Sheet& sheet : book.sheets)
    if (sheet.name == name) return &sheet;
  return nullptr;
}

// The conditional rules over a cell, by their first formula.
std::vector<std::string> pasteBlockRulesAt(const Sheet& sheet, const char* cell) {
  const Address at = *parseAddress(cell);
  std::vector<std::string> found;
  if (sheet.conditionalFormats)
    for (const ConditionalStyleRule& rule : *sheet.conditionalFormats)
      for (const MergeRange& range : rule.ranges)
        if (range.contains(at.row, at.col) && rule.formulas && !rule.formulas->empty()) {
          found.push_back(rule.formulas->front());
          break;
        }
  return found;
}

// The list source of the validation rule over a cell; none without one.
std::optional<std::string> pasteBlockListAt(const Sheet& sheet, const char* cell) {
  const Address at = *parseAddress(cell);
  if (sheet.validations)
    for (const ValidationRule& record : *sheet.validations) {
      const ValidationFields fields = validationFields(record);
      for (const MergeRange& range : fields.ranges)
        if (range.contains(at.row, at.col) && fields.kind == "list") return fields.first;
    }
  return std::nullopt;
}

// B2:B7 hold amounts, B8 their total and G2 the first amount's share of it.
Workbook pasteBlockSharesBook() {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets[0];
  for (int row = 1; row <= 6; ++row) {
    Cell amount;
    amount.input = std::to_string(row * 10);
    sheet.setCell(row, 1, amount);
  }
  Cell total;
  total.input = "=SUM(B2:B7)";
  sheet.setCell(7, 1, total);
  Cell share;
  share.input = "=B2/$B$8";
  sheet.setCell(1, 6, share);
  return book;
}

class PasteBlockNewWindow : public OpenWorkbookWindow {};

// The most common way to fill a formula down: G2 copied, G3:G7 dragged over, Paste. Every
// selected cell takes the formula moved to its row, the selection stays G3:G7, one undo step;
// LibreOffice reads the saved shares.
TARNELL_HEAVY_TEST_F(PasteBlockNewWindow, OneCellPastedOntoARangeFillsEveryCellOfIt) {
  ASSERT_NO_FATAL_FAILURE(openWindowWith(pasteBlockSharesBook));
  GridView& grid = *window->grid;
  QTest::mouseClick(&grid, Qt::LeftButton, Qt::NoModifier, pasteBlockSpot(grid, "G2"));
  ASSERT_NO_FATAL_FAILURE(pasteBlockCopy(*window, "G2"));
  pasteBlockDrag(grid, "G3", "G7");
  ASSERT_EQ(grid.selection, pasteBlockArea("G3", "G7"));
  const std::size_t steps = document->undoManager().undoCount();
  ASSERT_NO_FATAL_FAILURE(pasteBlockEdit(*window, "Paste"));
  EXPECT_TRUE(alerts.empty()) << alerts.front();
  const Sheet& sheet = document->book().sheets[0];
  for (int row = 3; row <= 7; ++row)
    EXPECT_EQ(sheet.cellAt(row - 1, 6).input, "=B" + std::to_string(row) + "/$B$8") << row;
  EXPECT_EQ(sheet.cellAt(7, 6).input, "");
  EXPECT_EQ(grid.selection.bounds(), pasteBlockArea("G3", "G7").bounds());
  EXPECT_EQ(document->undoManager().undoCount(), steps + 1);
  EXPECT_EQ(document->undoManager().undoActionName(), "Paste Cells");

  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  const std::filesystem::path folder(scratch.path().toStdString());
  const std::filesystem::path file = folder / "shares.xlsx";
  ASSERT_TRUE(saveThroughWindow(*window, *document, file));
  if (!testlibreoffice::libreOfficeInstalled()) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  const Outcome<Workbook> office = libreOfficeReading(file, folder);
  ASSERT_TRUE(office) << office.error().message;
  for (int row = 3; row <= 7; ++row) {
    const Cell share = office->sheets[0].cellAt(row - 1, 6);
    EXPECT_EQ(share.input, "=B" + std::to_string(row) + "/$B$8") << row;
    const std::optional<double> value = number_text::parse_decimal(share.cachedValue.value_or(""));
    ASSERT_TRUE(value) << row << " " << share.cachedValue.value_or("none");
    EXPECT_NEAR(*value, (row - 1) * 10 / 210.0, 1e-12) << row;
  }
}

class PasteBlockFileWindow : public OpenFileWindow {
 protected:
  // A skip here keeps the test's body from running: a skip in a helper it calls would return
  // from the helper alone.
  void SetUp() override {
    OpenFileWindow::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!std::filesystem::exists(corpus / "ConditionalFormattingSamples.xlsx")) GTEST_SKIP() << "The shared corpus is absent";
  }
  void openSamples() {
    file = path("samples.xlsx");
    std::filesystem::copy_file(corpus / "ConditionalFormattingSamples.xlsx", file);
    document = openFile(file);
    ASSERT_TRUE(document);
    window = windowOf(*document);
    ASSERT_NE(window, nullptr);
  }
  void show(const std::string& name) {
    const Sheet* sheet = pasteBlockSheet(document->book(), name);
    ASSERT_NE(sheet, nullptr) << name;
    window->showSheet(sheet->id);
    window->grid->reloadGeometry();
  }
  void click(const char* cell, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::mouseClick(window->grid, Qt::LeftButton, modifiers, pasteBlockSpot(*window->grid, cell));
  }
  void keys(Qt::Key key, int times) {
    for (int i = 0; i < times; ++i) QTest::keyClick(window->grid, key);
  }
  const Sheet& shown(const std::string& name) const { return *pasteBlockSheet(document->book(), name); }

  const std::filesystem::path corpus{TARNELL_CORPUS_DIR};
  std::filesystem::path file;
  std::shared_ptr<TarnellDocument> document;
  SheetWindowController* window = nullptr;
};

// On a real workbook: the merged headers and the banding rule of a block travel with it, a
// paste over part of a merged area is refused naming it, a list check travels with its cell,
// and undo, redo and the saved file (read back, and by LibreOffice) keep them.
TARNELL_HEAVY_TEST_F(PasteBlockFileWindow, ABlockCarriesItsMergedCellsAndRulesIntoTheSavedFile) {
  ASSERT_NO_FATAL_FAILURE(openSamples());
  ASSERT_NO_FATAL_FAILURE(show("Banded rows"));
  // B2:J4: three merged headings, their column titles and the first row of figures.
  click("B2");
  click("J4", Qt::ShiftModifier);
  ASSERT_EQ(window->grid->selection.bounds(), pasteBlockArea("B2", "J4").bounds());
  ASSERT_NO_FATAL_FAILURE(pasteBlockCopy(*window, "B2"));

  // Onto A2 the block would cover H2:J2 only in part.
  click("A2");
  const Workbook before = document->book();
  ASSERT_NO_FATAL_FAILURE(pasteBlockEdit(*window, "Paste"));
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts.front(),
            "The paste would change part of the merged cells 'Banded rows'!H2:J2. Unmerge them or select the whole "
            "merged area first.");
  EXPECT_EQ(document->book(), before);
  alerts.clear();

  // B27, reached with the keys from A4.
  click("A4");
  keys(Qt::Key_Down, 23);
  keys(Qt::Key_Right, 1);
  ASSERT_EQ(window->grid->selection.head, *parseAddress("B27"));
  ASSERT_NO_FATAL_FAILURE(pasteBlockEdit(*window, "Paste"));
  EXPECT_TRUE(alerts.empty()) << alerts.front();
  const auto expectBanded = [](const Sheet& sheet, const std::string& trace) {
    SCOPED_TRACE(trace);
    for (const auto& [from, to] : {std::pair{"B27", "D27"}, std::pair{"E27", "G27"}, std::pair{"H27", "J27"}})
      EXPECT_TRUE(pasteBlockHasMerge(sheet, pasteBlockRange(from, to))) << from;
    EXPECT_TRUE(pasteBlockHasMerge(sheet, pasteBlockRange("B2", "D2")));
    EXPECT_EQ(sheet.cellAt(28, 3).input, "=(B29-C29)/C29");
    EXPECT_EQ(pasteBlockRulesAt(sheet, "C29"), std::vector<std::string>{"MOD(ROW(),2)=1"});
    EXPECT_TRUE(pasteBlockRulesAt(sheet, "C28").empty());
  };
  expectBanded(shown("Banded rows"), "pasted");
  window->perform("undo:");
  EXPECT_FALSE(pasteBlockHasMerge(shown("Banded rows"), pasteBlockRange("B27", "D27")));
  EXPECT_TRUE(pasteBlockRulesAt(shown("Banded rows"), "C29").empty());
  window->perform("redo:");
  expectBanded(shown("Banded rows"), "redone");

  // The category list of G2 travels to H2, the cell to its right.
  ASSERT_NO_FATAL_FAILURE(show("Products2"));
  click("G2");
  ASSERT_NO_FATAL_FAILURE(pasteBlockCopy(*window, "G2"));
  keys(Qt::Key_Right, 1);
  ASSERT_EQ(window->grid->selection.head, *parseAddress("H2"));
  ASSERT_NO_FATAL_FAILURE(pasteBlockEdit(*window, "Paste"));
  EXPECT_TRUE(alerts.empty()) << alerts.front();
  const std::optional<std::string> categories = std::string("\"Dairy,Produce,Grain\"");
  EXPECT_EQ(pasteBlockListAt(shown("Products2"), "H2"), categories);

  window->perform("saveWorkbook:");
  ASSERT_TRUE(QTest::qWaitFor([&] { return document->savingCount == 0 && !document->isEdited(); }, kWindowWaitMs))
      << (alerts.empty() ? "" : alerts.front());
  const Outcome<Workbook> reopened = openWorkbook(file.string());
  ASSERT_TRUE(reopened) << reopened.error().message;
  expectBanded(*pasteBlockSheet(*reopened, "Banded rows"), "read back");
  EXPECT_EQ(pasteBlockListAt(*pasteBlockSheet(*reopened, "Products2"), "H2"), categories);

  if (!testlibreoffice::libreOfficeInstalled()) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  const Outcome<Workbook> office = libreOfficeReading(file, std::filesystem::path(folder_.path().toStdString()));
  ASSERT_TRUE(office) << office.error().message;
  const Sheet* banded = pasteBlockSheet(*office, "Banded rows");
  ASSERT_NE(banded, nullptr);
  expectBanded(*banded, "LibreOffice");
  const std::optional<double> change = number_text::parse_decimal(banded->cellAt(28, 3).cachedValue.value_or(""));
  ASSERT_TRUE(change);
  EXPECT_NEAR(*change, (828923.0 - 525102.0) / 525102.0, 1e-12);
  EXPECT_EQ(pasteBlockListAt(*pasteBlockSheet(*office, "Products2"), "H2"), categories);
}

}  // namespace
}  // namespace tarnell
