// Charts made and edited in the window on the real widgets: Insert Chart opens the editor on
// the selected data and its Apply is one "Edit Chart" undo step that selects the new chart; the
// editor's Apply of a stored chart keeps kind, title, series and a trendline set in its "ƒ"
// dialog, and undo brings the old chart back; every refusal of the editor and its dialogs shows
// its sentence and changes nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "chart-editing/ChartEditingCommands.h"
#include "chart-editing/ui/ChartAxesForms.h"
#include "chart-editing/ui/ChartEditingCommandDialogs.h"
#include "chart-editing/ui/ChartEditor.h"
#include "chart-editing/ui/SeriesAnalyticsForm.h"
#include "charts/ChartCreation.h"
#include "charts/ChartPreviewData.h"
#include "charts/ChartValidation.h"
#include "charts/ChartValueScale.h"
#include "commands/ui/DataForm.h"
#include "grid/ui/DrawingLayer.h"
#include "grid/ui/GridView.h"
#include "corpus_copy.h"
#include "modal_answers.h"
#include "open_file_window.h"
#include "open_workbook_window.h"
#include "package-reader/ExcelImport.h"
#include "shell/ui/TarnellWindow.h"
#include "../support/heavy_test.h"
#include "window_wait.h"

namespace tarnell {
namespace {

using charts::ChartKind;
using charts::WorkbookChart;

// A1:C13: a header row (Month, North, South) above twelve months of numbers.
Workbook chartEditorBook() {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets[0];
  const char* headers[] = {"Month", "North", "South"};
  for (int c = 0; c < 3; ++c) {
    Cell cell;
    cell.input = headers[c];
    sheet.setCell(0, c, cell);
  }
  // Month r goes into zero-based row r, so M1 is in A2 and M12 in A13. North climbs from 10 to 120
  // while South falls from 195 to 140.
  for (int r = 1; r <= 12; ++r) {
    Cell month;
    month.input = "M" + std::to_string(r);
    sheet.setCell(r, 0, month);
    Cell north;
    north.input = std::to_string(r * 10);
    sheet.setCell(r, 1, north);
    Cell south;
    south.input = std::to_string(200 - r * 5);
    sheet.setCell(r, 2, south);
  }
  return book;
}

// Decodes the first sheet's stored records afresh on each call, so lists taken before an edit and
// after its undo can be compared as values. A sheet without charts gives an empty list.
std::vector<WorkbookChart> chartEditorCharts(const Workbook& book) {
  std::vector<WorkbookChart> charts;
  if (book.sheets[0].charts)
    for (const PreservedRecord& record : *book.sheets[0].charts) charts.push_back(*charts::chartFromRecord(record));
  return charts;
}

// Acts on the next modal dialog once it shows.
void chartEditorOnNextModal(std::function<void(QWidget*)> act, bool* done) {
  *done = false;
  // Queued, not run at once, because the caller goes on to open a dialog that blocks it; the loop
  // of that dialog fires the timer. The handler is moved into the lambda, but done is a bare
  // pointer and has to stay valid until the timer has run.
  QTimer::singleShot(0, [act = std::move(act), done] {
    QWidget* modal = nullptr;
    // Takes whichever modal widget is active when the timer runs. If none shows in time the
    // handler is skipped and done stays false, which the caller's ASSERT_TRUE(done) reports.
    if (!QTest::qWaitFor([&] { return (modal = QApplication::activeModalWidget()) != nullptr; }, kWindowWaitMs)) return;
    // A fatal assertion inside the handler returns from the handler alone, so done is still set
    // afterwards; the failure itself is recorded by googletest.
    act(modal);
    *done = true;
  });
}

// Searches all descendants of the dialog for an exact match of the button text, so an ellipsis or
// a different case counts as another title. Gives the first match, or nullptr when there is none.
QPushButton* chartEditorButton(QWidget* dialog, const QString& text) {
  for (QPushButton* button : dialog->findChildren<QPushButton*>())
    if (button->text() == text) return button;
  return nullptr;
}

// Gives each test a window already showing the twelve-month workbook, along with the two things
// the tests measure by: the number of undo steps and the end of the storing job.
class ChartEditorWindow : public OpenWorkbookWindow {
 protected:
  // Calls WindowTest's SetUp by name and then opens the workbook itself, so that chartEditorBook
  // is the book in the window.
  void SetUp() override {
    WindowTest::SetUp();
    // A failure to open ends SetUp here, and googletest then leaves out the test body, which would
    // otherwise use a missing window.
    ASSERT_NO_FATAL_FAILURE(openWindowWith(chartEditorBook));
  }
  // Read before an edit and compared after it, so the tests count steps relative to what the
  // history already holds.
  std::size_t undoSteps() const { return document->undoManager().undoCount(); }
  // Storing a chart is the window's record job: its commit comes from the event loop.
  void waitForStoredChart() { ASSERT_TRUE(QTest::qWaitFor([&] { return !window->dataJob.current(); }, kWindowWaitMs)); }
};

TEST_F(ChartEditorWindow, InsertChartFromTheSelectionIsOneUndoStep) {
  ASSERT_TRUE(window->answers("insertChart:"));
  // A1:C13 takes in the header row and the month column, which leaves two value columns and so the
  // two series expected in the editor.
  window->setSelection(Selection{Address{0, 0}, Address{12, 2}});
  const std::size_t before = undoSteps();
  bool done = false;
  // Has to be queued before perform(), which does not return until the handler has closed the
  // editor.
  chartEditorOnNextModal(
      [](QWidget* dialog) {
        auto* editor = dialog->findChild<ChartEditor*>();
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Chart"));
        EXPECT_EQ(editor->seriesCount(), 2u);
        // A new series is named by a link to its header cell, not by the header's text: North
        // stands in B1.
        EXPECT_EQ(editor->nameField(0)->text(), QStringLiteral("='Sheet 1'!$B$1"));
        // The data ends in row 13 and the chart is offered two rows further down, at A15. The
        // stored anchor checked below holds the same cell as {14, 0}.
        EXPECT_EQ(editor->position()->text(), QStringLiteral("A15"));
        EXPECT_EQ(editor->kind()->currentText(), QStringLiteral("Line"));
        editor->title()->setText(QStringLiteral("Months"));
        QTest::mouseClick(editor->applyButton(), Qt::LeftButton);
      },
      &done);
  window->perform("insertChart:", 1);  // the menu's second kind: line
  ASSERT_TRUE(done);
  waitForStoredChart();
  // The streamed text is evaluated only when the check fails, and then alerts has an entry, so
  // front() is not called on an empty list.
  EXPECT_TRUE(alerts.empty()) << alerts.front();
  const std::vector<WorkbookChart> charts = chartEditorCharts(document->book());
  ASSERT_EQ(charts.size(), 1u);
  EXPECT_EQ(charts[0].kind, ChartKind::line);
  EXPECT_EQ(charts[0].title, "Months");
  // The values start in row 2, because the header row gives the name and not a point.
  EXPECT_EQ(charts[0].series[1].values, "'Sheet 1'!$C$2:$C$13");
  EXPECT_EQ(charts[0].anchor.start, (Address{14, 0}));
  // The new chart is the grid's selected object.
  window->grid->reloadGeometry();
  // repaint() paints at once instead of waiting for the event loop, so the selection is read after
  // the grid has drawn with the new chart.
  window->grid->repaint();
  EXPECT_EQ(window->grid->drawings().selectedID(), std::optional<std::string>(charts[0].id));
  // Creating the chart and titling it in the editor make one step together, so the single undo
  // below leaves the sheet without charts.
  EXPECT_EQ(undoSteps(), before + 1);
  EXPECT_EQ(document->undoManager().undoActionName(), kEditChartUndoName);
  document->undoManager().undo();
  EXPECT_TRUE(chartEditorCharts(document->book()).empty());

  // Cancel changes nothing; a shape that cannot chart says why before any editor opens.
  chartEditorOnNextModal([](QWidget* dialog) { QTest::mouseClick(chartEditorButton(dialog, "Cancel"), Qt::LeftButton); },
                         &done);
  window->perform("insertChart:");
  ASSERT_TRUE(done);
  EXPECT_TRUE(chartEditorCharts(document->book()).empty());
  // A1:A13 is a single column with no value column beside it. No handler is queued here, as the
  // refusal has to come before a dialog opens.
  window->setSelection(Selection{Address{0, 0}, Address{12, 0}});
  window->perform("insertChart:");
  // Exactly one alert also shows that the cancelled run before it raised none.
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0], charts::chart_creation_messages::kShape);
}

TEST_F(ChartEditorWindow, TheChartMenuStartsAChartOfTheChosenKind) {
  // The same selection serves both choices below: its two value columns are refused for a pie and
  // accepted for a scatter.
  window->setSelection(Selection{Address{0, 0}, Address{12, 2}});
  // Chooses a menu item once the menu shows; `then` runs after the choice (the next dialog's
  // handler is scheduled from there, so it waits outside the menu's own loop).
  const auto chooseFromMenu = [](const QString& title, std::function<void()> then) {
    // The menu runs its own loop inside perform(), so the choice has to be queued before the
    // command is started.
    QTimer::singleShot(0, [title, then = std::move(then)] {
      QWidget* popup = nullptr;
      if (!QTest::qWaitFor([&] { return (popup = QApplication::activePopupWidget()) != nullptr; }, kWindowWaitMs)) return;
      auto* menu = qobject_cast<QMenu*>(popup);
      // A popup that is not a QMenu gives null from the cast, and the choice is then dropped.
      if (!menu) return;
      // setActiveAction only highlights the entry; the Return key sent below is what triggers it.
      for (QAction* action : menu->actions())
        if (action->text() == title) menu->setActiveAction(action);
      // Runs between the highlight and the Return key. Return may open the next dialog before
      // keyClick comes back, so that dialog's handler must already be queued by then.
      if (then) then();
      QTest::keyClick(menu, Qt::Key_Return);
    });
  };
  // Pie over two value columns: the sentence, and no editor.
  chooseFromMenu(QStringLiteral("Pie Chart\u2026"), {});
  // The pie choice passes an empty function as its next step, which the lambda checks for before
  // calling it.
  window->perform("showChartMenu:");
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0], charts::chart_creation_messages::kPieColumns);

  bool done = false;
  QString kind;
  // Two timers follow one another: the first picks the menu entry, and from inside it the second
  // is queued to answer the editor that the entry opens.
  chooseFromMenu(QStringLiteral("Scatter Chart\u2026"), [&] {
    chartEditorOnNextModal(
        [&kind](QWidget* dialog) {
          auto* editor = dialog->findChild<ChartEditor*>();
          // Without an editor kind stays empty, and the comparison after the command reports it;
          // Cancel is still clicked so that the dialog can close.
          if (editor) kind = editor->kind()->currentText();
          QTest::mouseClick(chartEditorButton(dialog, QStringLiteral("Cancel")), Qt::LeftButton);
        },
        &done);
  });
  window->perform("showChartMenu:");
  EXPECT_TRUE(done);
  EXPECT_EQ(kind, QStringLiteral("Scatter"));
  EXPECT_TRUE(chartEditorCharts(document->book()).empty());
}

TEST_F(ChartEditorWindow, ApplyStoresKindTitleSeriesAndTrendlineAndUndoRestores) {
  // A stored bar chart first, by the command-line path of the same command.
  window->setSelection(Selection{Address{0, 0}, Address{12, 2}});
  // With the button's answer already in the args no dialog has to be answered, so no handler is
  // queued.
  window->perform("insertChart:", nlohmann::json{{"button", "Apply"}});
  waitForStoredChart();
  const std::vector<WorkbookChart> stored = chartEditorCharts(document->book());
  ASSERT_EQ(stored.size(), 1u);
  // Counted after the bar chart is stored, so the difference checked later belongs to the edit
  // alone.
  const std::size_t before = undoSteps();

  bool done = false;
  bool analyticsDone = false;
  std::optional<nlohmann::json> answers;
  chartEditorOnNextModal(
      [&](QWidget* dialog) {
        auto* editor = dialog->findChild<ChartEditor*>();
        ASSERT_NE(editor, nullptr);
        editor->kind()->setCurrentIndex(4);  // Scatter
        editor->title()->setText(QStringLiteral("Spread"));
        // Row 1 is South, so North is the one series left for the scatter.
        editor->removeSeries(1);
        // Queued while the editor is still open. The timer is meant to fire from the loop of the
        // series form that editAnalytics() opens, when the active modal widget is that form and no
        // longer the editor behind it.
        chartEditorOnNextModal(
            [](QWidget* form) {
              // The form's controls are reached through their accessible name or their label, so
              // the test depends on those texts staying as they are.
              for (QComboBox* box : form->findChildren<QComboBox*>())
                if (box->accessibleName() == QStringLiteral("Trendline")) box->setCurrentIndex(1);  // Linear
              for (QCheckBox* box : form->findChildren<QCheckBox*>())
                if (box->text() == QStringLiteral("Show equation")) box->setChecked(true);
              QTest::mouseClick(chartEditorButton(form, QStringLiteral("Use Settings")), Qt::LeftButton);
            },
            &analyticsDone);
        // Blocks until Use Settings has closed the series form; the trendline is therefore in the
        // editor before Apply is clicked.
        editor->editAnalytics(0);
        // The months are texts such as M1. Pointing the categories at B2:B13 gives the scatter
        // numbers for its X values instead.
        editor->categoriesField(0)->setText(QStringLiteral("'Sheet 1'!$B$2:$B$13"));
        QTest::mouseClick(editor->applyButton(), Qt::LeftButton);
      },
      &done);
  // Runs the editor by itself and hands back its answers; perform() below takes them to store the
  // chart. Kept in a variable, the same answers can be sent a second time at the end of the test.
  answers = askChartEditorAnswers(static_cast<QWidget*>(window->window()), window->commandContext(), stored[0]);
  ASSERT_TRUE(done);
  ASSERT_TRUE(analyticsDone);
  ASSERT_TRUE(answers);
  window->perform("insertChart:", *answers);
  waitForStoredChart();
  EXPECT_TRUE(alerts.empty()) << alerts.front();
  const std::vector<WorkbookChart> edited = chartEditorCharts(document->book());
  ASSERT_EQ(edited.size(), 1u);
  // The id must not change: the edit replaces the stored chart and does not add a second one.
  EXPECT_EQ(edited[0].id, stored[0].id);
  EXPECT_EQ(edited[0].kind, ChartKind::scatter);
  EXPECT_EQ(edited[0].title, "Spread");
  ASSERT_EQ(edited[0].series.size(), 1u);
  // Asserted, not just expected, because the next two lines read through the optional trendline.
  ASSERT_TRUE(edited[0].series[0].trendline);
  EXPECT_EQ(edited[0].series[0].trendline->type, "linear");
  EXPECT_TRUE(edited[0].series[0].trendline->equation);
  EXPECT_EQ(undoSteps(), before + 1);
  document->undoManager().undo();
  // Compares whole charts, so the removed series and the old categories have to come back along
  // with the kind and title.
  EXPECT_EQ(chartEditorCharts(document->book()), stored);

  // Answers made before another edit (the undo) are stale: refused, nothing changes.
  window->perform("insertChart:", *answers);
  // Checked straight after perform(), without waiting for a job, so the refusal has to come before
  // any storing starts.
  ASSERT_FALSE(alerts.empty());
  EXPECT_EQ(alerts.back(), kChartEditorStaleMessage);
  EXPECT_EQ(chartEditorCharts(document->book()), stored);
}

// A chart read from a real file, opened again in the window: a double click on it opens the
// editor on its kind and series; a new kind and a shorter value range applied are one "Edit
// Chart" step that undoes and redoes; Edit Selected Object and Charts and Images open the
// editor on it too; saved, the chart part holds the edit and LibreOffice reads the edited chart
// from the file.
class ChartOfAFile : public OpenFileWindow {};

// The chart of the sheet with that id read from the part `partPath`.
std::optional<WorkbookChart> chartOfPart(const Workbook& book, const std::string& partPath, std::string* sheetID) {
  // Finds a chart by its part in the package instead of its id or place, so the same chart can be
  // followed through edit, undo, save and a fresh import.
  for (const Sheet& sheet : book.sheets)
    if (sheet.charts)
      for (const PreservedRecord& record : *sheet.charts) {
        Outcome<WorkbookChart> chart = charts::chartFromRecord(record);
        // Records that do not decode and charts without an origin are passed over, not treated as
        // errors.
        if (chart && chart->origin && chart->origin->partPath == partPath) {
          // Written only on a match. A caller that does not need the sheet passes nullptr, and on
          // no match its string keeps the old value.
          if (sheetID) *sheetID = sheet.id;
          return *chart;
        }
      }
  return std::nullopt;
}

// Shows the sheet scrolled to its first cell and gives the centre of the chart anchored so,
// where a click on the grid reaches it.
QPoint chartCentreShown(SheetWindowController& window, const std::string& sheetID, const DrawingAnchor& anchor) {
  // The order matters: the sheet must be showing, scrolled, laid out and painted before its
  // rectangles are read, or the point would belong to an earlier view.
  window.showSheet(sheetID);
  GridView* grid = window.grid;
  grid->scrollToCell(0, 0);
  grid->reloadGeometry();
  grid->repaint();
  // The anchor's rectangle and the viewport are in the same grid coordinates, while a mouse event
  // counts from the widget's corner. Taking off the viewport's origin converts between them.
  const GridRect placed = grid->drawings().anchorRect(anchor);
  const GridRect viewport = grid->viewportRect();
  // For example, a chart at x 100 and 400 wide in a viewport starting at x 40 gives 100 + 200 - 40
  // = 260. The casts cut off fractions of a pixel.
  return QPoint(static_cast<int>(placed.x + placed.width / 2 - viewport.x),
                static_cast<int>(placed.y + placed.height / 2 - viewport.y));
}

TARNELL_HEAVY_TEST_F(ChartOfAFile, DoubleClickEditsTheChartAsOneStepAndTheSavedFileHoldsIt) {
  const std::filesystem::path source = std::filesystem::path(TARNELL_CORPUS_DIR) / "WithTwoCharts.xlsx";
  if (!std::filesystem::exists(source)) GTEST_SKIP() << "The shared corpus is absent at " << TARNELL_CORPUS_DIR;
  const std::filesystem::path file = path("charts.xlsx");
  // The test saves over its file, so it works on a copy and leaves the shared corpus as it is.
  std::filesystem::copy_file(source, file);
  std::shared_ptr<TarnellDocument> document = openFile(file);
  ASSERT_TRUE(document);
  SheetWindowController* window = windowOf(*document);
  std::string sheetID;
  const std::optional<WorkbookChart> original = chartOfPart(document->book(), "xl/charts/chart1.xml", &sheetID);
  ASSERT_TRUE(original);
  // unsupported is filled when the chart has a reason not to be edited; the reason is printed only
  // if this check fails.
  ASSERT_FALSE(original->unsupported) << *original->unsupported;
  // The starting kind and series count are asserted first, so that the later change to a bar chart
  // with a shorter second series is known to be a real change.
  ASSERT_EQ(original->kind, ChartKind::line);
  ASSERT_EQ(original->series.size(), 2u);
  GridView* grid = window->grid;
  const QPoint centre = chartCentreShown(*window, sheetID, original->anchor);

  const std::size_t steps = document->undoManager().undoCount();
  bool done = false;
  QString openedKind;
  QString openedValues;
  chartEditorOnNextModal(
      [&](QWidget* dialog) {
        auto* editor = dialog->findChild<ChartEditor*>();
        ASSERT_NE(editor, nullptr);
        // The kind and range shown on opening are copied out before the handler overwrites them,
        // and compared after the editor has closed.
        openedKind = editor->kind()->currentText();
        ASSERT_EQ(editor->seriesCount(), 2u);
        openedValues = editor->valuesField(1)->text();
        editor->kind()->setCurrentIndex(0);  // Bar (columns)
        // The second series shrinks from B1:B6 to B1:B4. Four rows are easy to tell from six
        // later, in the document, the saved part and LibreOffice's reading.
        editor->valuesField(1)->setText(QStringLiteral("Sheet1!$B$1:$B$4"));
        QTest::mouseClick(editor->applyButton(), Qt::LeftButton);
      },
      &done);
  // The click does not return until the handler has closed the editor, which is why done can be
  // asserted on the next line.
  QTest::mouseDClick(grid, Qt::LeftButton, Qt::NoModifier, centre);
  ASSERT_TRUE(done);
  EXPECT_EQ(openedKind, QStringLiteral("Line"));
  EXPECT_EQ(openedValues, QStringLiteral("Sheet1!$B$1:$B$6"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window->dataJob.current(); }, kWindowWaitMs));
  EXPECT_TRUE(alerts.empty()) << alerts.front();
  // Looks the chart up anew on each call, so the same expression shows the state after the edit,
  // the undo, the redo and the save.
  const auto current = [&] { return chartOfPart(document->book(), "xl/charts/chart1.xml", nullptr); };
  ASSERT_TRUE(current());
  EXPECT_EQ(current()->kind, ChartKind::bar);
  EXPECT_EQ(current()->series[1].values, "Sheet1!$B$1:$B$4");
  EXPECT_EQ(current()->id, original->id);
  EXPECT_EQ(document->undoManager().undoCount(), steps + 1);
  EXPECT_EQ(document->undoManager().undoActionName(), kEditChartUndoName);
  // Undo and redo go through the document, whose results are asserted, so a step that does nothing
  // is caught before the chart is compared.
  ASSERT_TRUE(document->undo());
  EXPECT_EQ(current()->kind, ChartKind::line);
  EXPECT_EQ(current()->series[1].values, "Sheet1!$B$1:$B$6");
  ASSERT_TRUE(document->redo());
  EXPECT_EQ(current()->kind, ChartKind::bar);

  // Insert > Edit Selected Object and the Edit button of Charts and Images open the editor on
  // the same chart as it is now; Cancel changes nothing.
  const auto cancelEditorShowing = [&](QString* kind) {
    // The condition accepts only a dialog that holds a ChartEditor. The list of objects is modal
    // too, and it is still showing when this is queued from its handler.
    answerNextModal(
        done, [](QWidget* dialog) { return dialog->findChild<ChartEditor*>() != nullptr; },
        [kind](QWidget* dialog) {
          *kind = dialog->findChild<ChartEditor*>()->kind()->currentText();
          QTest::mouseClick(chartEditorButton(dialog, QStringLiteral("Cancel")), Qt::LeftButton);
        });
  };
  QString edited;
  // The command works on the selected object, so the chart is selected in the drawing layer first.
  grid->drawings().select(original->id);
  cancelEditorShowing(&edited);
  window->perform("editSelectedObject:");
  // Waits for the answer instead of asserting at once, so the check holds whether the editor runs
  // inside perform() or after it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kWindowWaitMs));
  EXPECT_EQ(edited, QStringLiteral("Bar"));
  bool listed = false;
  QString fromList;
  QString listButtons;
  chartEditorOnNextModal(
      [&](QWidget* box) {
        // Each title is closed with a semicolon, so the later search for "Edit;" is not met by a
        // longer title that merely begins with Edit.
        for (QPushButton* button : box->findChildren<QPushButton*>()) listButtons += button->text() + ";";
        QPushButton* edit = modalButton(box, QStringLiteral("Edit"));
        // Without an Edit button Escape closes the list, so that the command can return and the
        // collected titles can be printed by the failing check.
        if (!edit) {
          QTest::keyClick(box, Qt::Key_Escape);
          return;
        }
        // The answer to the editor is queued before the click that leads to it, for the same
        // reason as with the outer dialogs.
        cancelEditorShowing(&fromList);
        QTest::mouseClick(edit, Qt::LeftButton);
      },
      &listed);
  window->perform("showObjects:");
  ASSERT_TRUE(listed);
  ASSERT_TRUE(listButtons.contains(QStringLiteral("Edit;"))) << listButtons.toStdString();
  EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, kWindowWaitMs));
  EXPECT_EQ(fromList, QStringLiteral("Bar"));
  // Still one step more than at the start: undo and redo cancelled out, and the two cancelled
  // editors added nothing.
  EXPECT_EQ(document->undoManager().undoCount(), steps + 1);
  EXPECT_EQ(current()->kind, ChartKind::bar);

  QTest::keyClick(window->window(), Qt::Key_S, Qt::ControlModifier);
  // savingCount is also 0 before the save has begun, so that alone would pass too early. The
  // document is still edited at that moment, and both conditions hold only once the save has gone
  // through.
  ASSERT_TRUE(QTest::qWaitFor([&] { return document->savingCount == 0 && !document->isEdited(); }, kWindowWaitMs))
      << (document->lastSaveError ? *document->lastSaveError : "");
  // Reads the file from disk again, so the checks below rest on what was written and not on the
  // document in memory.
  ImportOutcome reread = importExcelWorkbook(file.string());
  ASSERT_TRUE(reread) << reread.error().error.message;
  const std::optional<WorkbookChart> saved = chartOfPart(*reread, "xl/charts/chart1.xml", nullptr);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->kind, ChartKind::bar);
  EXPECT_EQ(saved->series[1].values, "Sheet1!$B$1:$B$4");
  // The first series was not touched in the editor, and its name has to survive the rewriting of
  // the chart part.
  EXPECT_EQ(saved->series[0].name, "1st Column");

  // Skipping comes after the checks on the saved file, so those have run even where LibreOffice is
  // not installed.
  if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty())
    GTEST_SKIP() << "LibreOffice is not installed; its reading of the saved chart is not checked.";
  const std::string flat = libreOfficeFlatReading(file, QString::fromStdString(path("").string()));
  if (flat.empty()) GTEST_SKIP() << "LibreOffice did not convert the saved file.";
  // The edited chart is a bar chart (LibreOffice's columns) whose second series reads B1:B4;
  // the other chart of the file is still an area chart.
  EXPECT_NE(flat.find("chart:class=\"chart:bar\""), std::string::npos);
  EXPECT_NE(flat.find("chart:class=\"chart:area\""), std::string::npos);
  // The edited chart was a line chart, so a line class left in the reading would mean that the old
  // kind had been kept.
  EXPECT_EQ(flat.find("chart:class=\"chart:line\""), std::string::npos);
  // LibreOffice writes the range with a dot after the sheet name and without dollar signs, unlike
  // the reference typed into the editor.
  EXPECT_NE(flat.find("Sheet1.B1:Sheet1.B4"), std::string::npos) << "no series over B1:B4";
}

// A chart titled from two cells (valid in the file, as other programs write it) shows their
// texts joined by a space, opens in the editor without a refusal, and an edit of something else
// applies and keeps the title reference as written; saved, the file holds it and LibreOffice
// reads the chart.
TARNELL_HEAVY_TEST_F(ChartOfAFile, ATitleOverTwoCellsIsKeptThroughAnEditOfSomethingElse) {
  const std::filesystem::path source = std::filesystem::path(TARNELL_CORPUS_DIR) / "WithTwoCharts.xlsx";
  if (!std::filesystem::exists(source)) GTEST_SKIP() << "The shared corpus is absent at " << TARNELL_CORPUS_DIR;
  const std::string reference = "Sheet1!$A$1:$B$1";
  // Each pair is a text to find in the part and its replacement. The title goes in directly after
  // the opening chart element, where the format expects it, and its cache holds two points, 1 and
  // 10, to match the two cells A1:B1.
  const std::filesystem::path file = changedCorpusCopy(
      source, QString::fromStdString(path("").string()), "two cell title.xlsx",
      {{"xl/charts/chart1.xml",
        {{"<c:chart>", "<c:chart><c:title><c:tx><c:strRef><c:f>" + reference +
                           "</c:f><c:strCache><c:ptCount val=\"2\"/><c:pt idx=\"0\"><c:v>1</c:v></c:pt>"
                           "<c:pt idx=\"1\"><c:v>10</c:v></c:pt></c:strCache></c:strRef></c:tx>"
                           "<c:overlay val=\"0\"/></c:title>"}}}});
  // An empty path means that the changed copy could not be made; the test stops before trying to
  // open it.
  ASSERT_FALSE(file.empty());
  std::shared_ptr<TarnellDocument> document = openFile(file);
  ASSERT_TRUE(document);
  EXPECT_TRUE(alerts.empty()) << alerts.front();
  SheetWindowController* window = windowOf(*document);
  std::string sheetID;
  const std::optional<WorkbookChart> original = chartOfPart(document->book(), "xl/charts/chart1.xml", &sheetID);
  ASSERT_TRUE(original);
  ASSERT_FALSE(original->unsupported) << *original->unsupported;
  EXPECT_EQ(original->titleReference, std::optional<std::string>(reference));
  // The two cached texts, 1 and 10, come out as one title with a space between them.
  EXPECT_EQ(original->title, "1 10");
  // sheetID was found in this same book, so the search has a match. The reference points into the
  // document's book and is used only for the preview, before the edit below changes the document.
  const Sheet& sheet = *std::find_if(document->book().sheets.begin(), document->book().sheets.end(),
                                     [&](const Sheet& each) { return each.id == sheetID; });
  Outcome<charts::ChartPreviewData> data =
      charts::chartPreviewSeries(*original, sheet, document->book(), document->engine());
  ASSERT_TRUE(data) << data.error().message;
  // The preview works out its own title, so it is checked apart from the title of the imported
  // chart.
  EXPECT_EQ(data->title, std::optional<std::string>("1 10"));

  GridView* grid = window->grid;
  const QPoint centre = chartCentreShown(*window, sheetID, original->anchor);
  bool done = false;
  QString openedWith;
  QString refusal;
  chartEditorOnNextModal(
      [&](QWidget* dialog) {
        auto* editor = dialog->findChild<ChartEditor*>();
        ASSERT_NE(editor, nullptr);
        // Taken before anything is changed, so it shows whether the editor objects to the title
        // reference merely on opening.
        openedWith = editor->message()->text();
        editor->kind()->setCurrentIndex(0);  // Bar (columns)
        QTest::mouseClick(editor->applyButton(), Qt::LeftButton);
        // A refusal leaves the editor open: its sentence is kept and the editor cancelled.
        if (dialog->isVisible()) {
          refusal = editor->message()->text();
          QTest::mouseClick(chartEditorButton(dialog, QStringLiteral("Cancel")), Qt::LeftButton);
        }
      },
      &done);
  QTest::mouseDClick(grid, Qt::LeftButton, Qt::NoModifier, centre);
  ASSERT_TRUE(done);
  EXPECT_EQ(openedWith, QString());
  EXPECT_EQ(refusal, QString());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window->dataJob.current(); }, kWindowWaitMs));
  EXPECT_TRUE(alerts.empty()) << alerts.front();
  const std::optional<WorkbookChart> edited = chartOfPart(document->book(), "xl/charts/chart1.xml", nullptr);
  ASSERT_TRUE(edited);
  EXPECT_EQ(edited->kind, ChartKind::bar);
  // The edit changed only the kind; the title must stay a link to both cells and not turn into the
  // plain text 1 10.
  EXPECT_EQ(edited->titleReference, std::optional<std::string>(reference));

  QTest::keyClick(window->window(), Qt::Key_S, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return document->savingCount == 0 && !document->isEdited(); }, kWindowWaitMs))
      << (document->lastSaveError ? *document->lastSaveError : "");
  ImportOutcome reread = importExcelWorkbook(file.string());
  ASSERT_TRUE(reread) << reread.error().error.message;
  const std::optional<WorkbookChart> saved = chartOfPart(*reread, "xl/charts/chart1.xml", nullptr);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->kind, ChartKind::bar);
  EXPECT_EQ(saved->titleReference, std::optional<std::string>(reference));
  EXPECT_EQ(saved->title, "1 10");

  const std::string flat = libreOfficeFlatReading(file, QString::fromStdString(path("").string()));
  // Here an empty reading covers both a missing LibreOffice and a failed conversion, so one skip
  // serves for the two.
  if (flat.empty()) GTEST_SKIP() << "LibreOffice is not installed or did not convert the saved file.";
  EXPECT_NE(flat.find("chart:class=\"chart:bar\""), std::string::npos);
  // LibreOffice shows the first of the title's cached texts; the title is there.
  EXPECT_NE(flat.find("<chart:title"), std::string::npos) << "LibreOffice reads no title";
}

// Makes a bar chart over A1:C13; the range is first row, first column, last row, last column,
// counted from zero. The outcome is opened without a check, so the book must hold data that can be
// charted, as chartEditorBook() does.
WorkbookChart chartEditorFixture(const Workbook& book) {
  Outcome<WorkbookChart> chart =
      charts::newChartFromRange(book.sheets[0], charts::ChartSourceRange{0, 0, 12, 2}, ChartKind::bar);
  return *chart;
}

TEST(ChartEditorPanel, RefusalsShowTheirSentenceAndKeepTheEditorOpen) {
  // The editors share this one read-only workbook, and the sheet id tells each of them which sheet
  // the chart belongs to.
  auto book = std::make_shared<const Workbook>(chartEditorBook());
  WorkbookChart chart = chartEditorFixture(*book);
  ChartEditor editor(chart, book, book->sheets[0].id);
  bool applied = false;
  // Stays false through all the refusals, which shows that a refused chart is not handed to the
  // caller.
  editor.onApply = [&applied](const WorkbookChart&) { applied = true; };
  // The fixture brings two series, so 14 more reach 16. The next call leaves the count at 16 and
  // shows the sentence about the limit.
  for (int i = 0; i < 14; ++i) editor.addSeries();
  EXPECT_EQ(editor.seriesCount(), 16u);
  EXPECT_EQ(editor.nameField(2)->text(), QStringLiteral("Series 3"));
  EXPECT_EQ(editor.colorField(3)->text(), QStringLiteral("#9F507D")) << "row 4 takes palette entry 3";
  // An added row starts with the categories of the first row, while its values are left empty; the
  // first case below relies on that.
  EXPECT_EQ(editor.categoriesField(2)->text(), editor.categoriesField(0)->text());
  editor.addSeries();
  EXPECT_EQ(editor.seriesCount(), 16u);
  EXPECT_EQ(editor.message()->text().toStdString(), chart_editor_messages::kSeriesLimit);

  struct Case {
    const char* label;
    std::function<void()> change;
    std::string sentence;
  };
  // The cases share one editor and build on one another, so their order counts: each later one
  // first repairs what the one before it broke, and then breaks something else. Otherwise the
  // earlier sentence could show up again.
  const std::vector<Case> cases = {
      {"empty values", [] {}, charts::chart_messages::kValueRange},
      {"no colour",
       [&] {
         while (editor.seriesCount() > 2) editor.removeSeries(2);
         // With the added rows gone the empty values are no longer in the way, and the missing
         // colour is what apply() meets.
         editor.colorField(0)->clear();
       },
       charts::chart_messages::kColors},
      {"letters for a width",
       [&] {
         editor.colorField(0)->setText(QStringLiteral("#176B57"));
         editor.widthField()->setText(QStringLiteral("wide"));
       },
       chart_editor_messages::kPlacement},
      {"no series",
       [&] {
         editor.widthField()->setText(QStringLiteral("560"));
         // The second row goes first, so that both indices are still valid when they are used.
         editor.removeSeries(1);
         editor.removeSeries(0);
       },
       charts::chart_messages::kPrimaryAxis},
  };
  for (const Case& c : cases) {
    c.change();
    EXPECT_FALSE(editor.apply()) << c.label;
    EXPECT_EQ(editor.message()->text().toStdString(), c.sentence) << c.label;
  }
  EXPECT_FALSE(applied);

  editor.kind()->setCurrentIndex(3);  // Pie
  // No handler is queued for a dialog, so the refusal has to come from the kind before a secondary
  // axis form opens.
  editor.editSecondary();
  EXPECT_EQ(editor.message()->text().toStdString(), chart_editor_messages::kSecondaryKinds);

  // What Apply would refuse in the chart as it opens is said at once: a title reference that
  // names no cells, and a series title reference over a block of cells.
  const std::vector<std::pair<std::function<void(WorkbookChart&)>, std::string>> opened = {
      {[](WorkbookChart& c) { c.titleReference = "standard"; }, charts::chart_messages::kTitleReference},
      {[](WorkbookChart& c) { c.series[0].titleReference = "'Sheet 1'!A1:B2"; },
       charts::chart_messages::kSeriesTitleReference},
  };
  for (const auto& [change, sentence] : opened) {
    WorkbookChart refused = chartEditorFixture(*book);
    change(refused);
    // The chart is changed before the editor is built and apply() is not called, so the sentence
    // can only come from opening.
    ChartEditor shown(refused, book, book->sheets[0].id);
    EXPECT_EQ(shown.message()->text().toStdString(), sentence);
  }
  // The same chart without the changes opens with no message, which ties the sentences above to
  // the broken references.
  ChartEditor clean(chartEditorFixture(*book), book, book->sheets[0].id);
  EXPECT_TRUE(clean.message()->text().isEmpty());
}

TEST(ChartEditorPanel, RowsMoveAndAnAppliedChartKeepsItsAnchorWhenRetyped) {
  auto book = std::make_shared<const Workbook>(chartEditorBook());
  WorkbookChart chart = chartEditorFixture(*book);
  // A width with a fraction: the field shows 300, while the chart keeps 300.4.
  chart.anchor.width = 300.4;
  // Without its link the first row shows the plain name North, while the second still shows its
  // link to C1. That makes the two rows easy to tell apart as they move.
  chart.series[0].titleReference.reset();
  ChartEditor editor(chart, book, book->sheets[0].id);
  EXPECT_EQ(editor.widthField()->text(), QStringLiteral("300"));
  editor.moveSeriesUp(0);  // nothing above the first row
  EXPECT_EQ(editor.nameField(0)->text(), QStringLiteral("North"));
  editor.moveSeriesUp(1);
  EXPECT_EQ(editor.nameField(0)->text(), QStringLiteral("='Sheet 1'!$C$1"));
  // The accessible name goes with the row's place and not with the series, so South is announced
  // as Series 1 after the move.
  EXPECT_EQ(editor.nameField(0)->accessibleName(), QStringLiteral("Series 1 name or linked title cell"));
  std::optional<WorkbookChart> applied;
  editor.onApply = [&applied](const WorkbookChart& given) { applied = given; };
  // North now sits in the second row. A text without a leading equals sign becomes a plain name,
  // whereas the first row's link is stored as a reference without its equals sign.
  editor.nameField(1)->setText(QStringLiteral("Total"));
  ASSERT_TRUE(editor.apply()) << editor.message()->text().toStdString();
  // Apply must not write the rounded 300 back over 300.4 when the field was not touched.
  EXPECT_EQ(applied->anchor, chart.anchor) << "the shown whole numbers keep the anchor";
  EXPECT_EQ(applied->series[1].name, "Total");
  EXPECT_FALSE(applied->series[1].titleReference);
  EXPECT_EQ(applied->series[0].titleReference, "'Sheet 1'!$C$1");
  EXPECT_EQ(applied->visibleOnly, true);
  // Now the text differs from the 300 that was shown, so 302 is stored as the width and the
  // anchor's end is cleared.
  editor.widthField()->setText(QStringLiteral("302"));
  ASSERT_TRUE(editor.apply());
  EXPECT_EQ(applied->anchor.width, 302);
  EXPECT_FALSE(applied->anchor.end);
}

TEST(ChartEditorPanel, AChangedKindDropsWhatItCannotShow) {
  auto book = std::make_shared<const Workbook>(chartEditorBook());
  // The range stops at column B, because a pie takes one value column; A1:C13 would be refused for
  // this kind.
  WorkbookChart pie = *charts::newChartFromRange(book->sheets[0], charts::ChartSourceRange{0, 0, 12, 1}, ChartKind::pie);
  // Both settings suit a pie: shares in percent, and a label position that bars do not offer.
  charts::ChartDataLabels shares;
  shares.percent = true;
  shares.position = "bestFit";
  pie.dataLabels = shares;
  ChartEditor toBars(pie, book, book->sheets[0].id);
  // One variable serves all three editors below. Each accepted apply() overwrites it, so it is
  // read before the next editor is applied.
  std::optional<WorkbookChart> applied;
  toBars.onApply = [&applied](const WorkbookChart& given) { applied = given; };
  toBars.kind()->setCurrentIndex(0);  // Bar
  ASSERT_TRUE(toBars.apply()) << toBars.message()->text().toStdString();
  // The labels object itself is kept; only the settings that do not suit the new kind are taken
  // out of it.
  EXPECT_FALSE(applied->dataLabels->percent);
  EXPECT_FALSE(applied->dataLabels->position) << "best fit is a pie position";

  // Bars turned horizontal: each series' one value error bar moves to the X axis.
  WorkbookChart bars = *charts::newChartFromRange(book->sheets[0], charts::ChartSourceRange{0, 0, 12, 2}, ChartKind::bar);
  // The inner braces make one error bar with default settings, not an empty list, so front() below
  // has something to read.
  for (charts::ChartSeries& series : bars.series) series.errorBars = std::vector<charts::ChartErrorBars>{{}};
  ChartEditor sideways(bars, book, book->sheets[0].id);
  sideways.onApply = [&applied](const WorkbookChart& given) { applied = given; };
  sideways.horizontal()->setChecked(true);
  ASSERT_TRUE(sideways.apply()) << sideways.message()->text().toStdString();
  for (const charts::ChartSeries& series : applied->series) EXPECT_EQ(series.errorBars->front().axis, "x");

  // To a pie: the category and value axis options go.
  bars.series.resize(1);
  // The editor worked on its own copy, so bars still has its error bars here. They are cleared and
  // one series is kept, which leaves the axis options as the thing for the change of kind to drop.
  bars.series[0].errorBars.reset();
  bars.valueAxis = charts::ChartAxisOptions{};
  ChartEditor toPie(bars, book, book->sheets[0].id);
  toPie.onApply = [&applied](const WorkbookChart& given) { applied = given; };
  toPie.kind()->setCurrentIndex(3);
  ASSERT_TRUE(toPie.apply()) << toPie.message()->text().toStdString();
  EXPECT_FALSE(applied->valueAxis);
}

TEST(ChartDialogs, SeriesSettingsAndTheirRefusals) {
  // Only the name is set: the form reads and checks the settings, and does not need cell ranges to
  // do so.
  charts::ChartSeries series;
  series.name = "North";
  struct Case {
    const char* label;
    ChartKind kind;
    std::function<void(SeriesAnalyticsForm&)> change;
    std::string sentence;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"order with a space", ChartKind::line,
       [](SeriesAnalyticsForm& f) {
         // This entry uses the order field. A leading space is enough to refuse " 3", since the
         // text has to be a whole number by itself.
         f.trendline()->setCurrentIndex(5);
         f.order()->setText(QStringLiteral(" 3"));
       },
       chart_form_messages::kWholeOrder},
      {"order 7", ChartKind::line,
       [](SeriesAnalyticsForm& f) {
         // "+7" does pass as a whole number, so the refusal is about the trendline's range and
         // carries a different sentence from the case before it.
         f.trendline()->setCurrentIndex(5);
         f.order()->setText(QStringLiteral("+7"));
       },
       charts::chart_messages::kTrendline},
      {"period in words", ChartKind::bar,
       [](SeriesAnalyticsForm& f) {
         f.trendline()->setCurrentIndex(6);
         f.period()->setText(QStringLiteral("three"));
       },
       chart_form_messages::kWholePeriod},
      {"infinite forecast", ChartKind::scatter,
       [](SeriesAnalyticsForm& f) {
         // "inf" is a text that number parsers commonly accept, so the form has to ask for a
         // finite value as well.
         f.trendline()->setCurrentIndex(1);
         f.forward()->setText(QStringLiteral("inf"));
       },
       chart_form_messages::kFiniteSettings},
      {"negative percentage", ChartKind::line,
       [](SeriesAnalyticsForm& f) {
         f.errorRows()[0].type->setCurrentIndex(2);
         f.errorRows()[0].amount->setText(QStringLiteral("-5"));
       },
       charts::chart_messages::kErrorBarValue},
  };
  for (const Case& c : cases) {
    // A new form is made for each case, so that no setting carries over from the one before; the
    // last argument says whether the bars are horizontal.
    SeriesAnalyticsForm form(series, c.kind, false);
    c.change(form);
    Outcome<charts::ChartSeries> read = form.read();
    // Stops when the settings are accepted, because the next line reads the error of the outcome.
    ASSERT_FALSE(read) << c.label;
    EXPECT_EQ(read.error().message, c.sentence) << c.label;
  }

  // A scatter series: Y rows above X rows; two fixed bars come back axis y then x.
  SeriesAnalyticsForm scatter(series, ChartKind::scatter, false);
  ASSERT_EQ(scatter.errorRows().size(), 2u);
  EXPECT_EQ(scatter.errorRows()[0].axis, "y");
  for (const SeriesAnalyticsForm::ErrorRow& row : scatter.errorRows()) row.type->setCurrentIndex(1);
  // Exponents are accepted in an amount: 1e3 has to come back as 1000.
  scatter.errorRows()[1].amount->setText(QStringLiteral("1e3"));
  scatter.trendline()->setCurrentIndex(6);  // moving average drops forecasts and texts
  // Typed and ticked on purpose although a moving average has no use for them; reading the form
  // must give a forecast of 0 and no equation.
  scatter.forward()->setText(QStringLiteral("4"));
  scatter.equation()->setChecked(true);
  Outcome<charts::ChartSeries> read = scatter.read();
  ASSERT_TRUE(read) << read.error().message;
  // The bars come back in the order of the rows, so index 1 is the X row that was given 1e3.
  ASSERT_EQ(read->errorBars->size(), 2u);
  EXPECT_EQ((*read->errorBars)[1].axis, "x");
  EXPECT_EQ((*read->errorBars)[1].value, 1000);
  EXPECT_EQ(read->trendline->forward, 0);
  EXPECT_FALSE(read->trendline->equation);

  // Area charts take no trendline or combination; a horizontal column series has an X value row.
  SeriesAnalyticsForm area(series, ChartKind::area, false);
  EXPECT_FALSE(area.trendline()->isEnabled());
  EXPECT_FALSE(area.secondary()->isEnabled());
  // The same kind with the horizontal flag set: its values run along X, so the single error row
  // names that axis.
  SeriesAnalyticsForm sideways(series, ChartKind::bar, true);
  ASSERT_EQ(sideways.errorRows().size(), 1u);
  EXPECT_EQ(sideways.errorRows()[0].axis, "x");
  sideways.secondary()->setChecked(false);
  EXPECT_FALSE(sideways.read()->secondaryAxis);

  // Through the dialog itself: the refusal is shown and nothing comes back.
  std::vector<std::string> shown;
  // The presenter is shared by the whole program. The one in use before is kept and put back after
  // the dialog, while the list that the lambda refers to still exists.
  const AlertPresenter previous = setAlertPresenter([&shown](const std::string& m) { shown.push_back(m); });
  SeriesAnalyticsForm refused(series, ChartKind::line, false);
  refused.trendline()->setCurrentIndex(5);
  refused.order()->setText(QStringLiteral("x"));
  // Queued before present(), which blocks. This one click is enough to end the dialog: the refusal
  // is shown once and present() returns nothing.
  QTimer::singleShot(0, [&refused] { refused.form().applyButton()->click(); });
  EXPECT_FALSE(refused.present());
  setAlertPresenter(previous);
  EXPECT_EQ(shown, std::vector<std::string>{chart_form_messages::kWholeOrder});
}

TEST(ChartDialogs, LabelsAxesAndSecondaryAxis) {
  const Workbook book = chartEditorBook();
  WorkbookChart chart = chartEditorFixture(book);
  charts::ChartDataLabels values;
  values.value = true;
  // The labels are put on the first series and not on the chart, which is the case where reading
  // an untouched form could move them.
  chart.series[0].dataLabels = values;

  ChartLabelsAxesForm unchanged(chart);
  EXPECT_TRUE(unchanged.value()->isChecked()) << "the first series' labels are shown";
  EXPECT_EQ(unchanged.labelPosition()->count(), 5) << "Automatic and the four bar positions";
  // Reading without a change must leave the labels where they were, on the series, with none added
  // at chart level. The value axis does get its format filled in, General and not linked to the
  // cells.
  Outcome<WorkbookChart> same = unchanged.read();
  ASSERT_TRUE(same) << same.error().message;
  EXPECT_EQ(same->series[0].dataLabels, values);
  EXPECT_FALSE(same->dataLabels);
  EXPECT_EQ(same->legendPosition, "b");
  EXPECT_EQ(same->valueAxis->numberFormat, "General");
  EXPECT_EQ(same->valueAxis->numberFormatSourceLinked, false);

  ChartLabelsAxesForm moved(chart);
  // Touching one label box turns the labels into a setting of the whole chart, and the series' own
  // labels are then cleared so that they do not override it.
  moved.category()->setChecked(true);
  Outcome<WorkbookChart> chartLevel = moved.read();
  ASSERT_TRUE(chartLevel);
  EXPECT_TRUE(chartLevel->dataLabels->category);
  EXPECT_FALSE(chartLevel->series[0].dataLabels);

  struct Case {
    const char* label;
    std::function<void(ChartLabelsAxesForm&)> change;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {"percent on bars", [](ChartLabelsAxesForm& f) { f.percent()->setChecked(true); },
       charts::chart_messages::kPercentLabels},
      {"minimum above maximum",
       [](ChartLabelsAxesForm& f) {
         // Both bounds are good numbers by themselves; the refusal is about their order, 10 above
         // 5.
         f.minimum()->setText(QStringLiteral("10"));
         f.maximum()->setText(QStringLiteral("5"));
       },
       charts::chart_messages::kAxisOrder},
      {"letters in a bound", [](ChartLabelsAxesForm& f) { f.minimum()->setText(QStringLiteral("low")); },
       charts::chart_scale_messages::kAxisNumber},
      {"zero unit", [](ChartLabelsAxesForm& f) { f.majorUnit()->setText(QStringLiteral("0")); },
       charts::chart_messages::kAxisBounds},
  };
  for (const Case& c : cases) {
    // Each case gets a new form over the same chart, so one bad entry cannot hide the next.
    ChartLabelsAxesForm form(chart);
    c.change(form);
    Outcome<WorkbookChart> read = form.read();
    ASSERT_FALSE(read) << c.label;
    EXPECT_EQ(read.error().message, c.sentence) << c.label;
  }

  WorkbookChart pie = chart;
  pie.kind = ChartKind::pie;
  pie.series.resize(1);
  // Given axis options on purpose, so that their absence after read() shows that the form removed
  // them.
  pie.valueAxis = charts::ChartAxisOptions{};
  ChartLabelsAxesForm pieForm(pie);
  // The bounds are disabled for a pie, which matches what read() gives: no value axis at all.
  EXPECT_FALSE(pieForm.minimum()->isEnabled());
  EXPECT_FALSE(pieForm.read()->valueAxis);

  // The chart has no secondary axis yet, so the form starts from defaults: shown, with the General
  // format.
  SecondaryAxisForm fresh(chart);
  EXPECT_EQ(fresh.numberFormat()->text(), QStringLiteral("General"));
  EXPECT_TRUE(fresh.showAxis()->isChecked());
  Outcome<WorkbookChart> withAxis = fresh.read();
  ASSERT_TRUE(withAxis);
  EXPECT_EQ(withAxis->secondaryValueAxis->numberFormatSourceLinked, false);
  WorkbookChart linked = chart;
  linked.secondaryValueAxis = charts::ChartAxisOptions{};
  linked.secondaryValueAxis->numberFormat = "0.0%";
  // A linked format that nobody edits must stay linked, in contrast to the new axis above, which
  // starts unlinked.
  linked.secondaryValueAxis->numberFormatSourceLinked = true;
  EXPECT_EQ(SecondaryAxisForm(linked).read()->secondaryValueAxis->numberFormatSourceLinked, true);
  // 1e309 looks like a number but lies beyond the largest double, about 1.8e308, so it must be
  // refused in the same way as letters.
  for (const char* bad : {"letters", "1e309"}) {
    SecondaryAxisForm form(chart);
    form.maximum()->setText(QString::fromUtf8(bad));
    EXPECT_EQ(form.read().error().message, charts::chart_scale_messages::kSecondaryAxisNumber) << bad;
  }
  // Equal bounds are refused with the same sentence as reversed ones: the minimum has to lie
  // strictly below the maximum, and 5 to 5 leaves no range to draw.
  SecondaryAxisForm equal(chart);
  equal.minimum()->setText(QStringLiteral("5"));
  equal.maximum()->setText(QStringLiteral("5"));
  EXPECT_EQ(equal.read().error().message, charts::chart_messages::kAxisOrder);
}

}  // namespace
}  // namespace tarnell
