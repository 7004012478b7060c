// Tables in the window: the Table… dialog creates a table whose cells the grid paints with its
// style and whose totals row the saved file keeps; the filter checklist, the column filter
// dialog and the calculated column dialog as widgets whose answers run the table commands.
#include <gtest/gtest.h>

#include <functional>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QListView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QTemporaryDir>
#include <QTextLayout>

#include "commands/CommandRegistry.h"
#include "commands/ui/ChoiceAlert.h"
#include "commands/ui/CommandDialogs.h"
#include "document/CommandCommit.h"
#include "document/OpenWorkbook.h"
#include "document/TarnellDocument.h"
#include "grid/GridGeometry.h"
#include "grid/ui/GridView.h"
#include "model/Sheet.h"
#include "platform/Alerts.h"
#include "shell/ui/SheetWindowController.h"
#include "tables/TableLayout.h"
#include "tables/ui/CalculatedColumnDialog.h"
#include "tables/ui/ColumnFilterDialog.h"
#include "tables/ui/FilterChecklist.h"
#include "tables/ui/TableDialog.h"
#include "package-writer/SavePipeline.h"
#include "../support/heavy_test.h"
#include "../support/libreoffice_recalculated.h"
#include "modal_answers.h"
#include "open_workbook_window.h"
#include "window_test_support.h"
#include "window_wait.h"

namespace tarnell {
namespace {

// Region, Sales and Units over eight records (A1:C9).
Workbook tablesWindowBook() {
  // The book is built as data before a window shows it. Its records go on the first sheet, which
  // is also the sheet the tests read back as sheets[0].
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets.front();
  const std::vector<std::string> header{"Region", "Sales", "Units"};
  for (std::int64_t col = 0; col < 3; ++col) {
    Cell cell;
    cell.input = header[std::size_t(col)];
    sheet.setCell(0, col, cell);
  }
  // Zero-based rows 1 to 8 are sheet rows 2 to 9. Odd rows are North and even rows South; Sales is
  // 100 times the row and Units is the row itself. The tests' figures follow from this: all Sales
  // add up to 3600, and the record with 3 units is row 3.
  for (std::int64_t row = 1; row <= 8; ++row) {
    Cell name, sales, units;
    name.input = row % 2 ? "North" : "South";
    sales.input = std::to_string(row * 100);
    units.input = std::to_string(row);
    sheet.setCell(row, 0, name);
    sheet.setCell(row, 1, sales);
    sheet.setCell(row, 2, units);
  }
  return book;
}

// Fixture for the window tests. The base class supplies the window, its document and the collected
// alerts; this class adds the records, a way to run a command without its dialog, and the look of
// a painted cell.
class TablesWindow : public OpenWorkbookWindow {
 protected:
  // The window of the records above (refusals collected in `alerts`), or null.
  SheetWindowController* openBook() {
    // The builder is handed over as a function. The window can still be null afterwards, so each
    // test asserts it before using the grid.
    openWindowWith(tablesWindowBook);
    return window;
  }

  // Runs one command with ready answers in place of its dialog and commits the effect. The result
  // is false when the calculation does not end in time or the commit is not ok, as for a refused
  // command; the refusal's sentence is then kept for the test's failure message.
  bool runWith(SheetWindowController& window, const std::string& id, const nlohmann::json& answers) {
    // The window's own calculation of the last edit finishes first, as the data jobs wait for it.
    if (!QTest::qWaitFor([&] { return !document->hasEngine() || !document->engine().isCalculating(); }, kWindowWaitMs))
      return false;
    // The context is taken after the wait, so the selection and the edit generation it carries are
    // those of the moment the command runs.
    CommandContext context = window.commandContext();
    context.editGeneration = document->editGeneration;
    context.args = answers;
    const CommandEffect effect = CommandRegistry::shared().run(id, context);
    // The change is a variant, and std::get throws on any other alternative, so refused() has to
    // be asked first. The text stays until a later refusal replaces it; a successful run does not
    // clear it.
    if (effect.refused()) refusal = std::get<Refusal>(effect.change).message;
    return commitCommandEffect(*document, context.sheetID, effect).ok;
  }

  // Selects the records A1:C9 with the keyboard.
  static void selectRecordsWithKeys(GridView& grid) {
    // Ctrl+Shift+arrow extends the selection to the edge of the filled block: first down to the
    // last record, then right to Units. The keys go to the grid, so it takes the focus first.
    grid.setFocus();
    QTest::keyClick(&grid, Qt::Key_Down, Qt::ShiftModifier | Qt::ControlModifier);
    QTest::keyClick(&grid, Qt::Key_Right, Qt::ShiftModifier | Qt::ControlModifier);
    // A fatal assertion leaves just this helper, not the test that called it. Callers therefore
    // wrap the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(grid.selection.head, (Address{8, 2}));
  }

  // Tells how the grid would draw one cell now. The repaint comes first so that the geometry
  // matches the latest commit, and the cell's size is passed on because the presentation is asked
  // for a given width and height.
  static CellPresentation presentationOf(SheetWindowController& window, std::int64_t row, std::int64_t col) {
    GridView& grid = *window.grid;
    window.grid->repaint();
    const GridRect viewport = grid.viewportRect();
    const GridRect rect = grid.geometry().cellRect(row, col, viewport);
    return grid.presentationAt(*window.currentSheet(), row, col, rect.width, rect.height);
  }

  // Sentence of the last refused command, streamed into the assertions on runWith.
  std::string refusal;
};

// Builds both forms of the table dialog directly, without showing them, and feeds their answers to
// the command. The table made in the first half is the one whose options, cell looks and pixels
// the second half checks.
TEST_F(TablesWindow, TableDialogCreatesAPaintedTableWithTotals) {
  SheetWindowController* window = openBook();
  ASSERT_NE(window, nullptr);
  GridView* grid = window->grid;
  ASSERT_NO_FATAL_FAILURE(selectRecordsWithKeys(*grid));

  const Workbook& book = document->book();
  // A null table makes this the creating form; the options form further down is given the existing
  // table. The callback lets the dialog read header texts from the sheet by row and column.
  TableDialog dialog(nullptr, defaultTableName(book), tableSelectionRangeText(MergeRange{{0, 0}, {8, 2}}),
                     [&book](std::int64_t row, std::int64_t col) { return book.sheets[0].cellAt(row, col).input; },
                     window->grid);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Create Table"));
  EXPECT_EQ(dialog.nameField()->text(), QStringLiteral("Table1"));
  EXPECT_EQ(dialog.rangeField()->text(), QStringLiteral("A1:C9"));
  QTest::mouseClick(dialog.totalsBox(), Qt::LeftButton);
  ASSERT_TRUE(dialog.totalsBox()->isChecked());
  ASSERT_TRUE(runWith(*window, "showTable:", dialog.answers())) << refusal;
  const SpreadsheetTable& table = document->book().sheets[0].tables->front();
  // The range grew from A1:C9 to A1:C10: the totals row was added below the eight records, so the
  // last zero-based row went from 8 to 9.
  EXPECT_EQ(table.range, (MergeRange{{0, 0}, {9, 2}}));
  // The command stores header names and the total label as text with a leading apostrophe,
  // although the sheet was filled with plain "Sales".
  EXPECT_EQ(window->currentSheet()->cellAt(0, 1).input, "'Sales");
  EXPECT_EQ(window->currentSheet()->cellAt(9, 0).input, "'Total");

  // Options: the Sales total is a SUBTOTAL over the records.
  grid->moveActiveCell(3, 1, false, true);
  TableDialog options(&table, table.name, tableRangeText(table.range), {}, window->grid);
  EXPECT_EQ(options.windowTitle(), QStringLiteral("Table Options"));
  // Holds when the name field is disabled or read-only; either way the name cannot be typed over
  // here.
  EXPECT_FALSE(options.nameField()->isEnabled() && !options.nameField()->isReadOnly());
  // On a list that is not editable, setCurrentText selects the entry with exactly this text and
  // changes nothing when there is none, so the label must match the dialog's wording.
  options.totalsColumnPopUp()->setCurrentText(QStringLiteral("Sales"));
  options.aggregationPopUp()->setCurrentText(QStringLiteral("Sum"));
  ASSERT_TRUE(runWith(*window, "showTable:", options.answers())) << refusal;
  // The formula covers sheet rows 2 to 9, leaving out the header in row 1 and the totals row 10
  // that holds it. Code 109 is SUBTOTAL's sum that skips hidden rows.
  EXPECT_EQ(window->currentSheet()->cellAt(9, 1).input, "=SUBTOTAL(109,B2:B9)");

  // The grid paints the header in the accent colour with white bold text, bands and totals.
  const CellPresentation header = presentationOf(*window, 0, 1);
  EXPECT_EQ(header.look.style.fill, "#176B57");
  EXPECT_TRUE(header.look.style.bold);
  EXPECT_EQ(header.look.style.foreground, "white");
  // Bands alternate from the first record: rows 1 and 3 have the tint and row 2 has no fill. Row
  // 10 lies just below the totals row, so it shows that the table's style ends there.
  EXPECT_EQ(presentationOf(*window, 1, 1).look.style.fill, "#EAF5F0");
  EXPECT_EQ(presentationOf(*window, 2, 1).look.style.fill, "none");
  EXPECT_EQ(presentationOf(*window, 3, 1).look.style.fill, "#EAF5F0");
  EXPECT_TRUE(presentationOf(*window, 9, 1).look.style.bold);
  EXPECT_EQ(presentationOf(*window, 10, 1).look.style.fill, "none");

  // The header's filter button: a white triangle in the strip at the cell's right edge.
  const GridRect viewport = grid->viewportRect();
  const GridRect cell = grid->geometry().cellRect(0, 1, viewport);
  // The image is as large as the viewport and starts black, so a white or green pixel found later
  // must have come from the grid's painting.
  QImage image(int(viewport.width), int(viewport.height), QImage::Format_ARGB32);
  image.fill(Qt::black);
  {
    // The inner block ends the painter before any pixel is read. The translation moves the
    // viewport's corner to the image's origin, as the grid paints in sheet coordinates.
    QPainter painter(&image);
    painter.translate(-viewport.x, -viewport.y);
    grid->paintGrid(painter, viewport);
  }
  // Takes a point in sheet coordinates and undoes the same shift, so the checks can be written
  // relative to the cell's rectangle.
  const auto pixel = [&](double x, double y) { return image.pixelColor(int(x - viewport.x), int(y - viewport.y)); };
  const double middle = cell.y + cell.height / 2;
  // Measured from the right edge: 9 pixels in and just above the middle hits the triangle, while
  // 16 pixels in is beside it and shows the header's fill, #176B57.
  EXPECT_EQ(pixel(cell.x + cell.width - 9, middle - 1), QColor(Qt::white));  // inside the triangle
  EXPECT_EQ(pixel(cell.x + cell.width - 16, middle), QColor(0x17, 0x6B, 0x57));  // the strip keeps the fill
}

// Create Table lists the columns the new table will have under "Totals column", following the
// range as it is typed; the chosen column's aggregation becomes its SUBTOTAL in the totals row
// beside the "Total" label, which the saved file keeps and LibreOffice calculates alike.
TARNELL_HEAVY_TEST_F(TablesWindow, ANewTablesTotalsColumnListsItsColumnsAndWritesTheChosenAggregation) {
  SheetWindowController* window = openBook();
  ASSERT_NE(window, nullptr);
  ASSERT_NO_FATAL_FAILURE(selectRecordsWithKeys(*window->grid));

  // Copies a menu's entries in order. The contents are taken at once because typing in the range
  // field changes the list afterwards.
  const auto listed = [](QComboBox* menu) {
    std::vector<std::string> items;
    for (int k = 0; k < menu->count(); ++k) items.push_back(menu->itemText(k).toStdString());
    return items;
  };
  bool answered = false;
  std::vector<std::string> offered, offeredNarrower, offeredUnreadable;
  // Armed before the command is performed, because the dialog waits in its own event loop and has
  // to be answered from inside it. The handler fills the local lists by reference, so the test
  // must wait for the flag before it reads them.
  answerNextModal(
      answered, [](QWidget* modal) { return dynamic_cast<TableDialog*>(modal) != nullptr; },
      [&](QWidget* modal) {
        auto* dialog = dynamic_cast<TableDialog*>(modal);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Create Table"));
        offered = listed(dialog->totalsColumnPopUp());
        // The list follows the range typed: B1:C9 has two columns, a text naming no range none.
        QLineEdit* range = dialog->rangeField();
        range->setFocus();
        // The whole text is selected so that the typed keys replace the old range instead of being
        // added to it.
        range->selectAll();
        QTest::keyClicks(range, QStringLiteral("B1:C9"));
        offeredNarrower = listed(dialog->totalsColumnPopUp());
        range->selectAll();
        QTest::keyClicks(range, QStringLiteral("B1:"));
        offeredUnreadable = listed(dialog->totalsColumnPopUp());
        // The full range goes back in before anything is chosen: with "B1:" the list has no
        // columns, so "Sales" could not be picked.
        range->selectAll();
        QTest::keyClicks(range, QStringLiteral("A1:C9"));
        QTest::mouseClick(dialog->totalsBox(), Qt::LeftButton);
        dialog->totalsColumnPopUp()->setFocus();
        // Typing into a focused list selects the entry that starts with the typed text. The two
        // expectations below confirm the choice before Apply is clicked.
        QTest::keyClicks(dialog->totalsColumnPopUp(), QStringLiteral("Sales"));
        dialog->aggregationPopUp()->setFocus();
        QTest::keyClicks(dialog->aggregationPopUp(), QStringLiteral("Sum"));
        EXPECT_EQ(dialog->totalsColumnPopUp()->currentText().toStdString(), "Sales");
        EXPECT_EQ(dialog->aggregationPopUp()->currentText().toStdString(), "Sum");
        QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
      });
  // Unlike runWith, this goes through the window, which asks its own dialog and commits the
  // answers.
  window->perform("showTable:");
  ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, kWindowWaitMs));
  EXPECT_EQ(offered, (std::vector<std::string>{"Keep column totals", "Region", "Sales", "Units"}));
  EXPECT_EQ(offeredNarrower, (std::vector<std::string>{"Keep column totals", "Sales", "Units"}));
  EXPECT_EQ(offeredUnreadable, (std::vector<std::string>{"Keep column totals"}));
  // The streamed part is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(alerts.empty()) << alerts.front();
  ASSERT_TRUE(document->book().sheets[0].tables && document->book().sheets[0].tables->size() == 1);
  EXPECT_EQ(document->undoManager().undoActionName(), "Create Table");

  // The same checks serve the open document and the book read back from the file; the trace says
  // which of the two failed.
  const auto expectTotals = [](const Workbook& book, const std::string& trace) {
    SCOPED_TRACE(trace);
    const Sheet& sheet = book.sheets[0];
    ASSERT_TRUE(sheet.tables && sheet.tables->size() == 1);
    const SpreadsheetTable& table = sheet.tables->front();
    EXPECT_TRUE(table.totals);
    EXPECT_EQ(table.range, (MergeRange{{0, 0}, {9, 2}}));
    // Region carries the label, Sales the aggregation and Units neither, which leaves its totals
    // cell empty.
    EXPECT_EQ(table.columns[0].label, std::optional<std::string>("Total"));
    EXPECT_EQ(table.columns[1].total, std::optional<std::string>("sum"));
    EXPECT_FALSE(table.columns[1].label);
    EXPECT_FALSE(table.columns[2].total);
    EXPECT_EQ(sheet.cellAt(9, 0).input, "'Total");
    EXPECT_EQ(sheet.cellAt(9, 1).input, "=SUBTOTAL(109,B2:B9)");
    EXPECT_EQ(sheet.cellAt(9, 2).input, "");
  };
  expectTotals(document->book(), "in the window");
  // The helper's fatal assertions end just the helper. This one ends the test if the formula is
  // missing, since the calculated text awaited next could then not appear.
  ASSERT_EQ(document->book().sheets[0].cellAt(9, 1).input, "=SUBTOTAL(109,B2:B9)");
  // The result comes from a calculation that may still be running, so the cell is painted and read
  // again until it shows 3600, which is 100 + 200 and so on up to 800.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        const CellPresentation shown = presentationOf(*window, 9, 1);
        return shown.text && shown.text->text() == QStringLiteral("3600");
      },
      kWindowWaitMs));

  // The folder is deleted when this object goes out of scope, so it has to outlive the LibreOffice
  // reading at the end of the test.
  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  const std::filesystem::path folder(scratch.path().toStdString());
  const std::filesystem::path saved = folder / "totals.xlsx";
  const Outcome<Workbook> reopened = savedAndReopened(*document, saved);
  ASSERT_TRUE(reopened) << reopened.error().message;
  expectTotals(*reopened, "read back");

  // Skipping leaves the test here, after the checks that need no LibreOffice have already run.
  if (!testlibreoffice::libreOfficeInstalled()) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  // LibreOffice reads the formula, calculates it alike and keeps the table's totals.
  const Outcome<Workbook> office = libreOfficeReading(saved, folder);
  ASSERT_TRUE(office) << office.error().message;
  const Cell total = office->sheets[0].cellAt(9, 1);
  EXPECT_EQ(total.input, "=SUBTOTAL(109,B2:B9)");
  // A missing cached value turns into "none", so the failure message shows that nothing was
  // calculated. The label below comes back without the apostrophe that the document keeps.
  EXPECT_EQ(total.cachedValue.value_or("none"), "3600");
  EXPECT_EQ(office->sheets[0].cellAt(9, 0).input, "Total");
}

// Filters by value, sorts another column of the same table and then tries an outdated answer, with
// each step working on the result of the one before.
TEST_F(TablesWindow, CheckedValuesHideRowsAndSortKeepsHeaderAndTotals) {
  SheetWindowController* window = openBook();
  ASSERT_NE(window, nullptr);
  // The first call puts the active cell at A1 and the second extends the selection to C9.
  window->grid->moveActiveCell(0, 0, false, true);
  window->grid->moveActiveCell(8, 2, true, true);
  ASSERT_TRUE(runWith(*window, "showTable:", {{"button", "Apply"}, {"Show totals row", true}}))
      << refusal;
  window->grid->moveActiveCell(2, 0, false, true);
  // A copy, so the dialog describes the table as it stood before the filter was committed.
  const SpreadsheetTable table = document->book().sheets[0].tables->front();
  ColumnFilterDialog dialog(table, 0, {"North", "South"}, {}, document->editGeneration, window->grid);
  ASSERT_NE(dialog.checklist(), nullptr);
  dialog.checklist()->searchField()->setFocus();
  // The search narrows the list to South, whatever the case of the letters, and the uncheck button
  // acts on the listed rows. North stays checked although it is out of sight.
  QTest::keyClicks(dialog.checklist()->searchField(), "sou");
  QTest::mouseClick(dialog.checklist()->uncheckButton(), Qt::LeftButton);
  ASSERT_TRUE(runWith(*window, "filterActiveTableColumn:", dialog.answers("Apply"))) << refusal;
  // Rows 3, 5, 7 and 9 (South) are gone from the grid's rows.
  const GridGeometry& geometry = window->grid->geometry();
  // The geometry is held by reference, so the repaint brings the same object up to date with the
  // filter before positions are asked for.
  window->grid->repaint();
  // A position of -1 means the row is not displayed. Row 2 is a South record, row 1 a North
  // record, and row 9 the totals row, which the filter leaves in place.
  EXPECT_EQ(geometry.displayedPosition(2), -1);
  EXPECT_NE(geometry.displayedPosition(1), -1);
  EXPECT_NE(geometry.displayedPosition(9), -1);

  window->grid->moveActiveCell(1, 1, false, true);
  ColumnFilterDialog sorting(document->book().sheets[0].tables->front(), 1, {"100"}, {}, document->editGeneration,
                             window->grid);
  sorting.operationPopUp()->setCurrentText(QStringLiteral("Sort all records descending"));
  ASSERT_TRUE(runWith(*window, "filterActiveTableColumn:", sorting.answers("Apply"))) << refusal;
  const Sheet& sheet = *window->currentSheet();
  EXPECT_EQ(sheet.cellAt(0, 1).input, "'Sales");
  // The record with 800 is a South record that the filter had hidden, yet it comes first: the sort
  // takes in hidden records too. Header and totals keep rows 0 and 9.
  EXPECT_EQ(sheet.cellAt(1, 1).input, "800");
  EXPECT_EQ(sheet.cellAt(8, 1).input, "100");
  EXPECT_EQ(sheet.cellAt(9, 0).input, "'Total");

  // Values read before an edit are stale.
  ColumnFilterDialog stale(document->book().sheets[0].tables->front(), 0, {"North"}, {}, document->editGeneration - 1,
                           window->grid);
  // runWith puts the current generation in the context, so the mismatch comes from the generation
  // inside the dialog's answers, which is one behind.
  EXPECT_FALSE(runWith(*window, "filterActiveTableColumn:", stale.answers("Apply")));
  EXPECT_EQ(refusal, "The workbook changed while filter values were read. Try again.");
}

// The calculated column's dialog, then the preview of every record it fills; Apply commits one
// step named "Calculated Column" that Undo takes back whole, the column's formula included.
TEST_F(TablesWindow, ACalculatedColumnPreviewsAppliesAndUndoesAsOneStep) {
  SheetWindowController* window = openBook();
  ASSERT_NE(window, nullptr);
  window->grid->moveActiveCell(0, 0, false, true);
  window->grid->moveActiveCell(8, 2, true, true);
  ASSERT_TRUE(runWith(*window, "showTable:", {{"button", "Apply"}})) << refusal;
  window->grid->moveActiveCell(3, 2, false, true);
  // Counted after the table was created, so the later difference belongs to the calculated column
  // alone.
  const std::size_t steps = document->undoManager().undoCount();
  bool formDone = false;
  bool previewDone = false;
  QString previewed;
  answerNextModal(
      formDone, [](QWidget* modal) { return dynamic_cast<CalculatedColumnDialog*>(modal) != nullptr; },
      [&](QWidget* modal) {
        auto* dialog = dynamic_cast<CalculatedColumnDialog*>(modal);
        // Any formula the dialog offers at the start is replaced by the typed one.
        dialog->formulaField()->selectAll();
        QTest::keyClicks(dialog->formulaField(), "=[@Sales]*2");
        QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
        // The second answer is armed from inside the first, so it is already waiting when the
        // command goes on from the formula dialog to its preview.
        answerNextModal(
            previewDone, [](QWidget* shown) { return dynamic_cast<ChoiceAlert*>(shown) != nullptr; },
            [&](QWidget* shown) {
              // All labels and the list are joined into one text, so the checks below do not
              // depend on which widget shows which sentence.
              for (QLabel* label : shown->findChildren<QLabel*>()) previewed += label->text() + "\n";
              if (auto* list = shown->findChild<QPlainTextEdit*>()) previewed += list->toPlainText();
              // Nothing is stored while the preview is open.
              EXPECT_FALSE(document->book().sheets[0].tables->front().columns[2].formula);
              QTest::mouseClick(modalButton(shown, QStringLiteral("Apply")), Qt::LeftButton);
            });
      });
  window->perform("calculatedTableColumn:");
  // Both flags turn true before the work is done: the commit follows the preview's Apply, so the
  // test also waits until the window has no data job left.
  ASSERT_TRUE(QTest::qWaitFor([&] { return formDone && previewDone && window->dataJob.current() == nullptr; }, kWindowWaitMs));
  EXPECT_TRUE(alerts.empty()) << alerts.front();
  EXPECT_TRUE(previewed.contains(
      QStringLiteral("Fill all records in Units, with relative references anchored at C2.\nApply creates one Undo step.")))
      << previewed.toStdString();
  // One change for each of the eight records; the header is not counted.
  EXPECT_TRUE(previewed.contains(QStringLiteral("8 cell changes."))) << previewed.toStdString();
  // The cell keeps the equals sign, while the formula stored with the column leaves it out.
  EXPECT_EQ(window->currentSheet()->cellAt(1, 2).input, "=[@Sales]*2");
  EXPECT_EQ(document->book().sheets[0].tables->front().columns[2].formula, std::optional<std::string>("[@Sales]*2"));
  EXPECT_EQ(document->undoManager().undoCount(), steps + 1);
  EXPECT_EQ(document->undoManager().undoActionName(), "Calculated Column");
  window->perform("undo:");
  // "1" is the first record's own Units value, so Undo brought back the replaced inputs and not
  // empty cells.
  EXPECT_EQ(window->currentSheet()->cellAt(1, 2).input, "1");
  EXPECT_FALSE(document->book().sheets[0].tables->front().columns[2].formula);
}

// Filter Records asks its conditions in its dialog; the rows that fail leave the grid, the
// status line totals the records shown, and the dialog shows the stored condition when asked
// again.
TEST_F(TablesWindow, FilterRecordsDialogHidesTheRowsThatFail) {
  SheetWindowController* window = openBook();
  ASSERT_NE(window, nullptr);
  window->grid->moveActiveCell(2, 1, false, true);
  // ask() blocks until the dialog closes, so the action is queued beforehand and runs inside the
  // dialog's event loop. It waits for a modal window to appear and gives up without acting if none
  // does.
  const auto answer = [&](const std::function<void(QWidget*)>& act) {
    QTimer::singleShot(0, [act] {
      QWidget* modal = nullptr;
      if (!QTest::qWaitFor([&] { return (modal = QApplication::activeModalWidget()) != nullptr; }, kWindowWaitMs)) return;
      act(modal);
    });
    return CommandDialogs::shared().ask("showRecordFilter:", window->grid, window->commandContext());
  };
  const std::optional<nlohmann::json> answers = answer([](QWidget* modal) {
    EXPECT_EQ(modal->windowTitle(), QStringLiteral("Filter Records"));
    const QList<QComboBox*> menus = modal->findChildren<QComboBox*>();
    // The menus are reached by position: the first holds the first condition's column and the
    // second its operation. The count is checked first so that a changed layout fails here.
    ASSERT_EQ(menus.size(), 6);
    EXPECT_EQ(menus[0]->itemText(2), QStringLiteral("B \u00b7 Sales"));
    menus[0]->setCurrentIndex(2);
    menus[1]->setCurrentText(QStringLiteral("Greater than"));
    QLineEdit* value = modal->findChildren<QLineEdit*>().front();
    EXPECT_EQ(value->placeholderText(), QStringLiteral("Value"));
    QTest::keyClicks(value, QStringLiteral("500"));
    for (QPushButton* button : modal->findChildren<QPushButton*>())
      if (button->text() == QStringLiteral("Apply")) QTest::mouseClick(button, Qt::LeftButton);
  });
  ASSERT_TRUE(answers);
  ASSERT_TRUE(runWith(*window, "showRecordFilter:", *answers)) << refusal;
  EXPECT_EQ(document->undoManager().undoActionName(), "Filter Records");
  const GridGeometry& geometry = window->grid->geometry();
  // Rows left out take no height, so rows 1 to 5 vanish and row 6 starts where row 1 does. The
  // record with exactly 500 goes too, because the condition is "greater than". Row 6 itself has
  // height, which puts row 7 below it.
  EXPECT_DOUBLE_EQ(geometry.sheetRowTop(6), geometry.sheetRowTop(1));  // 100 to 500 left out
  EXPECT_GT(geometry.sheetRowTop(7), geometry.sheetRowTop(6));
  // A click on column B's letter selects its used height, B1:B9: the sum, average and count
  // are those of the three records shown, as the row filter's are.
  const auto clickLetterB = [window] {
    GridView& grid = *window->grid;
    const GridRect viewport = grid.viewportRect();
    const GridRect rect = grid.geometry().cellRect(0, 1, viewport);
    QTest::mouseClick(&grid, Qt::LeftButton, Qt::NoModifier,
                      QPoint(static_cast<int>(rect.x - viewport.x + rect.width / 2), 15));
    EXPECT_EQ(grid.selection, (Selection{{0, 1}, {8, 1}}));
  };
  clickLetterB();
  // 600 + 700 + 800 is 2100, and divided by three records gives 700. The header text in B1 is
  // selected but not counted.
  EXPECT_EQ(window->summaryLabel->text(), QStringLiteral("Sum  2100     Average  700     Count  3"));
  window->searchField->setFocus();
  // The window's search narrows the rows further on top of the stored condition, leaving the one
  // record with 700.
  QTest::keyClicks(window->searchField, QStringLiteral("700"));
  QTest::keyClick(window->searchField, Qt::Key_Return);
  ASSERT_TRUE(window->grid->filteredRows);
  clickLetterB();
  EXPECT_EQ(window->summaryLabel->text(), QStringLiteral("Sum  700     Average  700     Count  1"));
  // Emptying the field drops the search at once, without Return. The stored record filter is
  // separate and stays, as the dialog asked next shows.
  window->searchField->clear();
  ASSERT_FALSE(window->grid->filteredRows);

  const std::optional<nlohmann::json> again = answer([](QWidget* modal) {
    const QList<QComboBox*> menus = modal->findChildren<QComboBox*>();
    ASSERT_EQ(menus.size(), 6);
    EXPECT_EQ(menus[0]->currentIndex(), 2);
    EXPECT_EQ(menus[1]->currentText(), QStringLiteral("Greater than"));
    EXPECT_EQ(modal->findChildren<QLineEdit*>().front()->text(), QStringLiteral("500"));
    for (QPushButton* button : modal->findChildren<QPushButton*>())
      if (button->text() == QStringLiteral("Clear Filters")) QTest::mouseClick(button, Qt::LeftButton);
  });
  ASSERT_TRUE(again);
  // The answer names the button that was pressed, and the command takes that as the order to
  // remove the stored filter.
  EXPECT_EQ((*again)["button"], "Clear Filters");
  ASSERT_TRUE(runWith(*window, "showRecordFilter:", *again)) << refusal;
  EXPECT_FALSE(document->book().sheets[0].recordFilter);
  EXPECT_GT(window->grid->geometry().sheetRowTop(2), window->grid->geometry().sheetRowTop(1));
  clickLetterB();
  // With every record back the sum is 3600 over 8 records, an average of 450.
  EXPECT_EQ(window->summaryLabel->text(), QStringLiteral("Sum  3600     Average  450     Count  8"));
}

// The filter button in a table's header: a press elsewhere in the header only selects; a press
// on the button selects the header cell, reads the column's values as the window's record job
// and then shows that column's filter, whose answers hide rows. The table starts in column B.
TEST_F(TablesWindow, AFilterButtonOpensItsColumnsFilterAfterTheValueRead) {
  SheetWindowController* window = openBook();
  ASSERT_NE(window, nullptr);
  GridView* grid = window->grid;
  // Because the table begins in column B, Units is sheet column 2 but the table's second column.
  // Mixing up the two indexes would list the wrong column's values.
  grid->moveActiveCell(0, 1, false, true);
  grid->moveActiveCell(8, 2, true, true);
  ASSERT_TRUE(runWith(*window, "showTable:", {{"button", "Apply"}})) << refusal;
  ASSERT_EQ(document->book().sheets[0].tables->front().range, (MergeRange{{0, 1}, {8, 2}}));
  grid->repaint();
  const GridRect viewport = grid->viewportRect();
  const GridRect header = grid->geometry().cellRect(0, 2, viewport);
  const int middle = static_cast<int>(header.y - viewport.y + header.height / 2);
  // Six pixels in from the right edge falls on the button; six pixels in from the left edge is
  // still in the same header cell but off it.
  const QPoint onButton(static_cast<int>(header.right() - viewport.x) - 6, middle);
  const QPoint besideButton(static_cast<int>(header.x - viewport.x) + 6, middle);

  QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier, besideButton);
  EXPECT_EQ(grid->selection.head, (Address{0, 2}));
  EXPECT_EQ(window->dataJob.current(), nullptr);
  // Moves the active cell out of the table, so that the header cell selected later can only have
  // come from the press on the button.
  grid->moveActiveCell(4, 0, false, true);

  // The dialog runs its own loop once the read ended: a timer answers it from inside.
  std::vector<std::string> listed;
  bool answered = false;
  QTimer answerer;
  // Looks every 20 milliseconds for the filter dialog. The flag is set before the clicks, as those
  // may let the timer fire again while the dialog is still open.
  QObject::connect(&answerer, &QTimer::timeout, [&] {
    auto* dialog = dynamic_cast<ColumnFilterDialog*>(QApplication::activeModalWidget());
    if (!dialog || answered) return;
    answered = true;
    QStandardItemModel* model = dialog->checklist()->model();
    // The rows are read before the search is typed, since the search takes the values that do not
    // match out of the model.
    for (int row = 0; row < model->rowCount(); ++row) listed.push_back(model->item(row)->text().toStdString());
    QTest::keyClicks(dialog->checklist()->searchField(), QStringLiteral("3"));
    QTest::mouseClick(dialog->checklist()->uncheckButton(), Qt::LeftButton);
    QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
  });
  answerer.start(20);
  QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier, onButton);
  EXPECT_EQ(grid->selection.head, (Address{0, 2}));
  // The dialog closes before its filter is committed, so the wait goes on until the filter's own
  // Undo step is on top.
  ASSERT_TRUE(QTest::qWaitFor([&] { return answered && document->undoManager().canUndo() &&
                                           document->undoManager().undoActionName() == "Filter Table Column"; },
                              kWindowWaitMs));
  // Column C's own values (Units), not its neighbour's.
  EXPECT_EQ(listed, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8"}));
  window->grid->repaint();
  EXPECT_EQ(grid->geometry().displayedPosition(3), -1);  // the record with 3 units
  EXPECT_NE(grid->geometry().displayedPosition(4), -1);
  EXPECT_TRUE(alerts.empty());
}

// An edit made while the values are read drops the read: its sentence, and no dialog.
TEST_F(TablesWindow, AnEditDuringTheValueReadShowsNoFilter) {
  SheetWindowController* window = openBook();
  ASSERT_NE(window, nullptr);
  window->grid->moveActiveCell(0, 0, false, true);
  window->grid->moveActiveCell(8, 2, true, true);
  ASSERT_TRUE(runWith(*window, "showTable:", {{"button", "Apply"}})) << refusal;
  window->grid->moveActiveCell(0, 0, false, true);
  bool dialogShown = false;
  QTimer watcher;
  // Any modal window that does appear is recorded and closed, so the test ends with a failed check
  // instead of waiting in that dialog.
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      dialogShown = true;
      modal->close();
    }
  });
  watcher.start(20);
  window->perform("filterActiveTableColumn:");
  // The command has returned while its value read is still the window's current job.
  ASSERT_NE(window->dataJob.current(), nullptr);
  // The read's outcome reaches the window only through its event loop: the edit comes first.
  ASSERT_TRUE(window->commitCellInput("99", Address{20, 5}, std::nullopt, std::nullopt));
  // The edit went to F21, far outside the table, and still drops the read: any change of the
  // workbook counts, not just one in the filtered column.
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->dataJob.current() == nullptr && !alerts.empty(); }, kWindowWaitMs));
  EXPECT_EQ(alerts.back(), "The workbook changed while filter values were read. Try again.");
  EXPECT_FALSE(dialogShown);
  EXPECT_EQ(document->undoManager().undoActionName(), "Edit Cell");
}

// In a column whose first record has the date format, the checklist names numbers by their
// dates and keeps texts as they are.
TEST_F(TablesWindow, ADateColumnsChecklistShowsDates) {
  SheetWindowController* window = openBook();
  ASSERT_NE(window, nullptr);
  window->grid->moveActiveCell(0, 0, false, true);
  window->grid->moveActiveCell(8, 2, true, true);
  ASSERT_TRUE(runWith(*window, "showTable:", {{"button", "Apply"}})) << refusal;
  // The edit is made on a copy of the book and committed as a whole. The style goes on the first
  // Units record alone, which is enough for the dialog to treat the column as dates.
  Workbook book = document->book();
  CellStyle date;
  date.format = "date";
  date.numberCode = "yyyy-mm-dd";
  Cell first = book.sheets[0].cellAt(1, 2);
  first.setStyle(date);
  book.sheets[0].setCell(1, 2, first);
  ASSERT_TRUE(document->commitWorkbookEdit(book, "Format Cells"));
  window->grid->moveActiveCell(0, 2, false, true);
  std::vector<std::string> shown;
  QTimer answerer;
  QObject::connect(&answerer, &QTimer::timeout, [&] {
    auto* dialog = dynamic_cast<ColumnFilterDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    QStandardItemModel* model = dialog->checklist()->model();
    for (int row = 0; row < model->rowCount(); ++row) shown.push_back(model->item(row)->text().toStdString());
    // Rejecting the dialog makes ask() return no answers, which the first expectation below relies
    // on.
    dialog->reject();
  });
  answerer.start(20);
  CommandContext context = window->commandContext();
  // The values are handed over ready-made, so no read takes place and they need not occur in the
  // column. As a date serial, 45000 is 2023-03-15; "Pending" is no number and stays as it is.
  context.args = {{"filter values", {"45000", "Pending"}}};
  EXPECT_FALSE(CommandDialogs::shared().ask("filterActiveTableColumn:", window->grid, context));
  EXPECT_EQ(shown, (std::vector<std::string>{"2023-03-15", "Pending"}));

  // Values read on another sheet (the window moved while they were read) show no filter.
  shown.clear();
  context.args["sheet"] = "elsewhere";
  EXPECT_FALSE(CommandDialogs::shared().ask("filterActiveTableColumn:", window->grid, context));
  EXPECT_TRUE(shown.empty());
  ASSERT_FALSE(alerts.empty());
  EXPECT_EQ(alerts.back(), "The workbook changed while filter values were read. Try again.");
}

TEST(FilterChecklistWidget, SearchChecksAndChosenValues) {
  // No chosen values are given, so every value starts checked. The empty text and the very long
  // one test how values are displayed as against how they are returned.
  FilterChecklist list({"", "Banana", "Cherry", std::string(5000, 'x')}, std::nullopt, {});
  QStandardItemModel* model = list.model();
  ASSERT_EQ(model->rowCount(), 4);
  EXPECT_EQ(model->item(0)->text(), QStringLiteral("(Blanks)"));
  // The row shows the first 1000 characters; the full 5000 come back from chosenValues() further
  // down.
  EXPECT_EQ(model->item(3)->text().size(), 1000);
  QTest::keyClicks(list.searchField(), "an");
  ASSERT_EQ(model->rowCount(), 1);
  EXPECT_EQ(model->item(0)->text(), QStringLiteral("Banana"));
  // Affects Banana alone, the one row listed. Clearing the search brings back the other three with
  // their check marks unchanged.
  QTest::mouseClick(list.uncheckButton(), Qt::LeftButton);
  list.searchField()->clear();
  ASSERT_EQ(model->rowCount(), 4);
  EXPECT_EQ(model->item(1)->checkState(), Qt::Unchecked);
  EXPECT_EQ(model->item(2)->checkState(), Qt::Checked);
  // A click on a row's check box unchecks it.
  model->item(2)->setCheckState(Qt::Unchecked);
  EXPECT_EQ(list.chosenValues(), (std::vector<std::string>{"", std::string(5000, 'x')}));
  // With no search text every row is listed, so the same button now unchecks the whole list.
  QTest::mouseClick(list.uncheckButton(), Qt::LeftButton);
  EXPECT_TRUE(list.chosenValues().empty());

  // The chosen "pear" matches the value "Pear" without regard to case, and the value's own
  // spelling is returned. The number is not among the chosen ones and starts unchecked.
  FilterChecklist dates({"45366", "Pear"}, std::vector<std::string>{"pear"}, {{"45366", "3/15/2024"}});
  EXPECT_EQ(dates.chosenValues(), (std::vector<std::string>{"Pear"}));
  // The search looks at the displayed text: "2024" occurs in the date but not in the stored value
  // 45366.
  QTest::keyClicks(dates.searchField(), "2024");
  ASSERT_EQ(dates.model()->rowCount(), 1);
  EXPECT_EQ(dates.model()->item(0)->text(), QStringLiteral("3/15/2024"));
}

TEST(ColumnFilterDialogWidget, ConditionsOnlyPastTheValueLimitAndExistingConditions) {
  SpreadsheetTable table;
  table.id = "t";
  table.name = "T";
  table.range = MergeRange{{0, 0}, {5, 1}};
  TableColumn name;
  name.name = "Name";
  TableColumn amount;
  amount.name = "Amount";
  table.columns = {name, amount};
  // Column 1 counts from the table's first column, so the conditions belong to Amount. The flag
  // "any" joins the two with OR, as the dialog shows below.
  table.filter = RecordFilter(nlohmann::json{
      {"range", {{"start", {{"row", 0}, {"col", 0}}}, {"end", {{"row", 5}, {"col", 1}}}}},
      {"columns",
       {{{"column", 1}, {"operation", "greaterThan"}, {"operand", "5"}, {"secondOperation", "lessThan"}, {"secondOperand", "9"},
         {"any", true}}}}});
  // The empty value list stands for a column with too many distinct values: there is no checklist,
  // and conditions are the one mode left. The 7 is the edit generation, which the answers must
  // carry back.
  ColumnFilterDialog many(table, 1, {}, {}, 7);
  EXPECT_EQ(many.windowTitle(), QStringLiteral("Filter Amount"));
  EXPECT_EQ(many.checklist(), nullptr);
  EXPECT_EQ(many.modePopUp()->count(), 1);
  EXPECT_TRUE(many.message().endsWith(
      QStringLiteral(" This column has more than 2,048 distinct values; use conditions for this source.")));
  EXPECT_EQ(many.firstPopUp()->currentText(), QStringLiteral("Greater than"));
  EXPECT_EQ(many.firstField()->text(), QStringLiteral("5"));
  EXPECT_EQ(many.combinePopUp()->currentText(), QStringLiteral("OR"));
  EXPECT_EQ(many.secondPopUp()->currentText(), QStringLiteral("Less than"));
  const nlohmann::json answers = many.answers("Apply");
  EXPECT_EQ(answers["Filter mode"], "Conditions");
  EXPECT_EQ(answers["editGeneration"], 7);
  EXPECT_FALSE(answers.contains("Checked values"));
  // The same column with values: conditions are selected and every value starts checked.
  ColumnFilterDialog listed(table, 1, {"1", "6"}, {}, 7);
  EXPECT_EQ(listed.modePopUp()->currentText(), QStringLiteral("Conditions"));
  EXPECT_EQ(listed.checklist()->chosenValues(), (std::vector<std::string>{"1", "6"}));
  // Clear Column Filter answers with its button.
  QTest::mouseClick(listed.clearButton(), Qt::LeftButton);
  EXPECT_EQ(listed.pressed(), "Clear Column Filter");
}

TEST(CalculatedColumnDialogWidget, FirstRowTextAndStoredFormula) {
  // The columns need no names here: the dialog gets its cell from the range and the column index.
  // Header row 0 makes row 1 the first data row, and index 2 is column C, hence C2.
  SpreadsheetTable table;
  table.range = MergeRange{{0, 0}, {5, 2}};
  table.columns.resize(3);
  CalculatedColumnDialog fresh(table, 2, "=B2*2");
  EXPECT_TRUE(fresh.informativeText().startsWith(QStringLiteral("Formula for C2, the first data row.")));
  EXPECT_EQ(fresh.formulaField()->text(), QStringLiteral("=B2*2"));
  // A formula stored with the column takes precedence over the first row's text, and the field
  // adds the equals sign that the stored form lacks.
  table.columns[2].formula = "[@Amount]*0.15";
  CalculatedColumnDialog stored(table, 2, "=B2*2");
  EXPECT_EQ(stored.formulaField()->text(), QStringLiteral("=[@Amount]*0.15"));
  // The answer returns what was typed, with its equals sign, and not the stored formula the dialog
  // began with.
  stored.formulaField()->clear();
  QTest::keyClicks(stored.formulaField(), "=B2+1");
  EXPECT_EQ(stored.answers()["Formula"], "=B2+1");
}

}  // namespace
}  // namespace tarnell
