// The window's commands that the grid's mouse, header edges and context menu reach (sizes go
// to SheetSizing, the status line to SelectionStatusLine), and recalculation. Part of
// SheetWindowController.
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

#include "charts/ui/ChartPreviewRenderer.h"
#include "document/TarnellDocument.h"
#include "editing/FormulaReferenceText.h"
#include "editing/ui/FunctionCompletionList.h"
#include "grid/ui/ReferencePickController.h"
#include "grid/MouseSelection.h"
#include "grid/ui/DrawingLayer.h"
#include "grid/ui/GridContextMenu.h"
#include "grid/ui/GridMouseHandler.h"
#include "grid/ui/GridView.h"
#include "platform/Alerts.h"
#include "model/SheetHelpers.h"
#include "commands/ui/MainMenuBar.h"
#include "shell/ui/FormulaPointing.h"
#include "shell/ui/SelectionStatusLine.h"
#include "shell/ui/SheetSizing.h"
#include "shell/ui/SheetWindowController.h"
#include "shell/ui/TarnellWindow.h"
#include "grid/ui/WorkbookScrollView.h"

namespace tarnell {


// Hands the grid callbacks that lead back into this controller. Each lambda captures this and
// reads members such as sizing_ when it runs, not when it is set, so those members may be created
// further down but must exist before the first gesture. disconnectGridCommands is the counterpart
// and has to follow any callback added to the grid here.
void SheetWindowController::connectGridCommands() {
  ReferencePickController::Context context;
  // An unset activeFormulaEditor counts as no editor. Calling it without the test would fail, so
  // the same check stands in formulaText and showCompletions.
  context.editorForPick = [this]() -> FormulaPickTarget* { return activeFormulaEditor ? activeFormulaEditor() : nullptr; };
  context.formulaText = [this]() -> std::optional<std::string> {
    if (FormulaPickTarget* editor = activeFormulaEditor ? activeFormulaEditor() : nullptr) return editor->text();
    return std::nullopt;
  };
  // A formula-bar draft belongs to the sheet where typing began; picks on another sheet name theirs.
  context.formulaSheetID = [this] { return formulaDraftSheetID.value_or(sheetID); };
  context.workbook = [this]() -> const Workbook& { return sheetDocument.book(); };
  context.showHint = [this](const std::string& hint) { statusLabel->setText(QString::fromStdString(hint)); };
  // The pick controller comes first because FormulaPointing is built on a reference to it.
  // Replacing one later means rebuilding the other.
  referencePicking = std::make_unique<ReferencePickController>(*grid, std::move(context));
  pointing_ = std::make_unique<FormulaPointing>(*grid, *referencePicking);

  GridMouseHandler& mouse = grid->mouse();
  mouse.beginReferencePick = [this](Address cell) { return referencePicking->begin(cell); };
  mouse.dragReferencePick = [this](Address cell) { referencePicking->drag(cell); };
  mouse.endReferencePick = [this] { referencePicking->end(); };
  mouse.referencePickRunning = [this] { return referencePicking->running(); };
  mouse.finishEdits = [this] { return finishEditsForCommand(); };
  // Double use of the set-based fitting: one column goes in as a set of one, the same call
  // fitSelectedColumn makes with its whole set.
  mouse.fitColumn = [this](std::int64_t column) { sizing_->fitColumnWidths({column}); };
  mouse.fitRow = [this](std::int64_t row) { sizing_->fitRowHeights({row}); };
  mouse.resizeColumn = [this](std::int64_t column, double width) { sizing_->resizeColumn(column, width); };
  mouse.resizeRow = [this](std::int64_t row, double height) { sizing_->resizeRow(row, height); };
  // A released fill handle fills the grid's selection from the cells the drag started from.
  mouse.fillSelection = [this](const Selection& source, FillDirection direction) {
    // The source range travels as two cell keys joined by a colon, anchor before head, in
    // whichever order the drag left them.
    perform("fillDown:", nlohmann::json{{"source", cellKey(source.anchor) + ":" + cellKey(source.head)},
                                        {"direction", std::string(fillDirectionRawValue(direction))}});
  };
  grid->contextMenuRequested = [this](QContextMenuEvent* event) { showCellContextMenu(event); };
  grid->performCommand = [this](const std::string& id) { perform(id); };
  // A moved, resized or deleted picture or chart commits through its command.
  grid->drawings().perform = [this](const std::string& id, const std::optional<nlohmann::json>& args) {
    // Absent arguments take the overload without any, so a command can tell no arguments from an
    // empty JSON value.
    if (args) perform(id, *args);
    else perform(id);
  };
  // Charts on the sheet are drawn from the document's calculation.
  grid->drawings().chartRenderer = [this](const charts::WorkbookChart& chart) -> std::function<charts::ChartPreviewPicture(int, int)> {
    // The sheet is looked up for each request, so a chart is rendered against the sheet shown
    // then. With no sheet the result is an empty function, which the caller has to test before
    // calling.
    const Sheet* sheet = currentSheet();
    if (!sheet) return nullptr;
    return charts::sheetChartRender(chart, *sheet, sheetDocument.book(), sheetDocument.engine());
  };
  grid->contentOverlay = [this](QPainter& painter, const GridRect& viewport) {
    referencePicking->paintOutlines(painter, viewport);
  };
  // SheetSizing reaches the window through these callbacks alone: the shown sheet, the displayed
  // text to measure, the refusal message and the geometry reload after a size change.
  SheetSizing::Window sizingWindow;
  sizingWindow.shownSheet = [this] { return currentSheet(); };
  sizingWindow.shownValue = [this](std::int64_t row, std::int64_t col, const Cell& cell) {
    return displayedValue(row, col, cell);
  };
  sizingWindow.refuse = [this](const std::string& message) { refuse(message); };
  sizingWindow.reloadGeometry = [this] { reloadGeometry(); };
  sizing_ = std::make_unique<SheetSizing>(sheetDocument, *grid, std::move(sizingWindow));
  statusLine_ = std::make_unique<SelectionStatusLine>(
      sheetDocument, *grid, *statusLabel, *summaryLabel,
      [this](std::int64_t row, std::int64_t col, const Cell& cell) { return displayedValue(row, col, cell); });
  completionList = new FunctionCompletionList(window_.get());
  completionList->hide();
}

// Empties the callbacks that capture this, so that the grid cannot call into a controller that is
// going away. The helper objects built in connectGridCommands are not released here, only the
// grid's ways of reaching them.
void SheetWindowController::disconnectGridCommands() {
  grid->mouse().detachWindow();
  grid->contextMenuRequested = nullptr;
  grid->performCommand = nullptr;
  grid->drawings().perform = nullptr;
  grid->drawings().chartRenderer = nullptr;
  grid->contentOverlay = nullptr;
}

// Opens the completion list at the lower left corner of the editor's widget, in screen
// coordinates. A widget 24 high gives its local point (0, 24). An editor without a widget falls
// back to the point (0, 0).
void SheetWindowController::showCompletions(FormulaPickTarget& editor) {
  QWidget* widget = editor.editorWidget();
  const QPoint under = widget ? widget->mapToGlobal(QPoint(0, widget->height())) : QPoint();
  // The choice arrives after this method has returned, so the active editor is asked for again
  // instead of capturing the reference passed in. If editing has ended by then, the choice is
  // dropped.
  completionList->chosen = [this](Utf16Span word, const std::string& completion) {
    FormulaPickTarget* target = activeFormulaEditor ? activeFormulaEditor() : nullptr;
    if (!target) return;
    // The caret goes right after the inserted text, counted in UTF-16 units like the span. A word
    // at location 5 replaced by a completion of 4 units puts it at 9.
    target->replaceRange(word, completion, word.location + utf16Length(completion));
    // The replacement may have changed the references in the formula, so the colouring is redone
    // from the new text.
    referencePicking->colorFormulaText(*target);
  };
  completionList->showCompletions(editor.text(), editor.selectedRange().location, under);
}

// --- Context menu ----------------------------------------------------------------------

void SheetWindowController::showCellContextMenu(QContextMenuEvent* event) {
  // An edit that cannot be finished keeps the menu from opening, so no menu command runs over an
  // open draft.
  if (!finishEditsForCommand()) return;
  const GridRect viewport = grid->viewportRect();
  // The click is in widget pixels and the geometry in unscaled sheet units, so it is divided by
  // the magnification before the scroll position is added. With viewport.x 300, a click at 90 and
  // a magnification of 1.5, x is 300 + 60 = 360.
  const double m = scrollView->magnification();
  const double x = viewport.x + event->pos().x() / m;
  const double y = viewport.y + event->pos().y() / m;
  // On the column letters or row numbers: the header's menu, over the clicked column (row)
  // unless it is part of the selected whole columns (rows) already.
  const std::optional<std::int64_t> column = columnHeaderAt(grid->geometry(), viewport, x, y);
  // The column letters are tested first and rows only when they miss, so at most one of the two
  // has a value and the index below can be taken from whichever is set.
  const std::optional<std::int64_t> row = column ? std::nullopt : rowHeaderAt(grid->geometry(), viewport, x, y);
  if (column || row) {
    const bool onColumn = column.has_value();
    const std::int64_t index = onColumn ? column.value() : row.value();
    const Sheet* sheet = currentSheet();
    const std::pair<std::int64_t, std::int64_t> used = sheet ? sheet->usedBounds() : std::pair<std::int64_t, std::int64_t>{};
    // This is a reference to the live selection, so the inside test has to be finished before
    // grid->selection is assigned below.
    const Selection& shown = grid->selection;
    // Whole columns: from the first row through the used height (rows: the used width).
    const Selection whole = onColumn ? columnSelection(index, used) : rowSelection(index, used);
    // Anchor and head may come in either order, hence min and max. With a = 5 and b = 2, the range
    // 3 through 4 is covered because 2 <= 3 and 5 >= 4.
    const auto spans = [](std::int64_t a, std::int64_t b, std::int64_t from, std::int64_t through) {
      return std::min(a, b) <= from && std::max(a, b) >= through;
    };
    // The selection must reach from index 0 through the used end and also include the clicked
    // header. With columns 2 to 4 selected whole, a click on column 3 keeps all three for the
    // menu's command, while a click on column 6 replaces them.
    const bool inside = onColumn ? spans(shown.anchor.row, shown.head.row, 0, whole.head.row) &&
                                       spans(shown.anchor.col, shown.head.col, index, index)
                                 : spans(shown.anchor.col, shown.head.col, 0, whole.head.col) &&
                                       spans(shown.anchor.row, shown.head.row, index, index);
    // Further areas and the visible-cells restriction belong to the old selection and would
    // otherwise carry over to the menu's command. setSelection comes last, to bring the window in
    // line with what the grid now holds.
    if (!inside) {
      grid->additionalSelections.clear();
      grid->visibleCellsOnly = false;
      grid->selection = whole;
      grid->update();
      setSelection(grid->selection);
    }
    // The second argument is true for rows. Header items carry a tag besides the action, and both
    // the enabled check and the command need the pair.
    contextMenu = GridContextMenu::buildHeaderMenu(
        window_.get(), !onColumn,
        [this](const std::string& action, int tag) { return commandState(action, tag).enabled; },
        [this](const std::string& action, int tag) { perform(action, tag); });
    // popup returns at once, while the menu is still open, so the menu is kept in a member instead
    // of a local.
    contextMenu->popup(event->globalPos());
    return;
  }
  if (const std::optional<Address> cell = cellAddressAt(grid->geometry(), viewport, x, y)) {
    // A click inside the selection leaves it alone, so the menu's command acts on all of it. A
    // click elsewhere first moves the active cell there, and a click that hits no cell changes
    // nothing.
    if (!grid->isCellSelected(cell->row, cell->col)) grid->moveActiveCell(cell->row, cell->col, false, false);
  }
  contextMenu = GridContextMenu::build(
      window_.get(), [this](const std::string& action) { return answers(action); },
      [this](const std::string& action) { perform(action); });
  contextMenu->popup(event->globalPos());
}

// Builds the selection from the active cell and the used bounds, after dropping further areas and
// the visible-cells restriction, which would contradict selecting everything.
void SheetWindowController::selectAllCells() {
  const Sheet* sheet = currentSheet();
  if (!sheet) return;
  grid->additionalSelections.clear();
  grid->visibleCellsOnly = false;
  grid->selection = selectAllSelection(grid->selection.active(), sheet->usedBounds());
  grid->update();
  setSelection(grid->selection);
}

// --- Sizes -------------------------------------------------------------------------------

void SheetWindowController::fitSelectedColumn() {
  // The edit is finished before anything is measured, so that the fit sees the entered text. If it
  // cannot be finished, nothing is fitted.
  if (!finishEditsForCommand()) return;
  grid->setFocus();
  refreshSelectionControls();
  // The variant holds either the columns to fit or the message that explains the refusal. Once the
  // message has been ruled out, the std::get below cannot throw.
  const std::variant<std::set<std::int64_t>, std::string> columns = selectedColumnsToFit(grid->selection);
  if (const std::string* refusal = std::get_if<std::string>(&columns)) {
    refuse(*refusal);
    return;
  }
  sizing_->fitColumnWidths(std::get<std::set<std::int64_t>>(columns));
}

void SheetWindowController::fitSelectedRowHeights() {
  if (!finishEditsForCommand()) return;
  grid->setFocus();
  refreshSelectionControls();
  // Works like the column version, but also passes the rows the geometry displays, so the choice
  // of rows can depend on them.
  const std::variant<std::set<std::int64_t>, std::string> rows =
      selectedRowsToFit(grid->selection, grid->geometry().displayedRows());
  if (const std::string* refusal = std::get_if<std::string>(&rows)) {
    refuse(*refusal);
    return;
  }
  sizing_->fitRowHeights(std::get<std::set<std::int64_t>>(rows));
}

// --- Status bar and calculation ----------------------------------------------------------

void SheetWindowController::updateSelectionSummary() {
  // Callers may come before connectGridCommands has created the status line. The sheet is passed
  // on as it is, null included.
  if (statusLine_) statusLine_->update(currentSheet());
}

// Marks the results stale, schedules a new calculation, then repaints without waiting for it. The
// windows are refreshed again when the calculation reports back.
void SheetWindowController::recalculateWorkbook() {
  if (!finishEditsForCommand()) return;
  grid->setFocus();
  refreshSelectionControls();
  FormulaEngine& engine = sheetDocument.engine();
  engine.invalidate(false);
  // A closed document gets no new calculation, though the refresh below still runs.
  if (!sheetDocument.closed) {
    // The callback holds the document weakly, so a running calculation does not keep it alive. It
    // also tests closed again, since the document can be closed between scheduling and completion.
    const std::weak_ptr<TarnellDocument> document = sheetDocument.weak_from_this();
    engine.scheduleCalculation(sheetDocument.book(), [document] {
      if (const auto held = document.lock(); held && !held->closed) held->refreshAllWindows();
    });
  }
  // Every window repaints from a new render generation: no value painted before the
  // recalculation stays on screen (formulas show as calculating until their result arrives).
  sheetDocument.refreshAllWindows();
  updateSelectionSummary();
}

void SheetWindowController::cancelCalculation() {
  // Returns before engine() is asked for, as there can be no pending calculation without an
  // engine.
  if (!sheetDocument.hasEngine()) return;
  FormulaEngine& engine = sheetDocument.engine();
  engine.cancelPendingCalculation();
  // The warning is set after the cancel and before the refresh, so the repaint already finds it.
  engine.setCalculationWarning(std::string(kCalculationCancelledWarning));
  sheetDocument.refreshAllWindows();
  updateSelectionSummary();
}

void SheetWindowController::toggleShowFormulas() {
  if (!finishEditsForCommand()) return;
  grid->setFocus();
  refreshSelectionControls();
  // The flag lives in the grid. The menu items and the status text are updated after the switch,
  // because both have to show the new state.
  grid->setShowFormulas(!grid->showFormulas());
  refreshFormulaMenuItems();
  statusLabel->setText(grid->showFormulas() ? QStringLiteral("Showing formulas \u00B7 View only")
                                            : QStringLiteral("Showing calculated values"));
}

}  // namespace tarnell
