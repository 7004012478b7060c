// The window's commands that the grid's mouse, header edges and context menu reach, the
// status bar's selection summary, and recalculation. Part of SheetWindowController.
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

#include "calculation/KeptResults.h"
#include "document/TarnellDocument.h"
#include "editing/FormulaReferenceText.h"
#include "editing/SelectionSummary.h"
#include "editing/ui/FunctionCompletionList.h"
#include "grid/ui/ReferencePickController.h"
#include "grid/HeaderResize.h"
#include "grid/MouseSelection.h"
#include "grid/ui/CellPresentation.h"
#include "grid/ui/GridContextMenu.h"
#include "grid/ui/GridMouseHandler.h"
#include "grid/ui/GridView.h"
#include "platform/Alerts.h"
#include "model/SheetHelpers.h"
#include "formatting/CellValueText.h"
#include "commands/ui/MainMenuBar.h"
#include "shell/ui/SheetWindowController.h"
#include "shell/ui/TarnellWindow.h"
#include "grid/ui/WorkbookScrollView.h"

namespace tarnell {

namespace {

// Layout of a cell's display text as the fit measures it: one line per paragraph unless the
// style wraps.
QRectF measuredCellText(const Cell& cell, const std::string& text, double width, bool wrap) {
  const QFontMetricsF metrics(cellFont(cell.style()));
  const int flags = wrap ? Qt::TextWordWrap : 0;
  return metrics.boundingRect(QRectF(0, 0, width, 100'000), flags, QString::fromStdString(text));
}

}  // namespace

void SheetWindowController::connectGridCommands() {
  ReferencePickController::Context context;
  context.editorForPick = [this]() -> FormulaPickTarget* { return activeFormulaEditor ? activeFormulaEditor() : nullptr; };
  context.formulaText = [this]() -> std::optional<std::string> {
    if (FormulaPickTarget* editor = activeFormulaEditor ? activeFormulaEditor() : nullptr) return editor->text();
    return std::nullopt;
  };
  // A formula-bar draft belongs to the sheet where typing began; picks on another sheet name theirs.
  context.formulaSheetID = [this] { return formulaDraftSheetID.value_or(sheetID); };
  context.workbook = [this]() -> const Workbook& { return sheetDocument.book(); };
  context.showHint = [this](const std::string& hint) { statusLabel->setText(QString::fromStdString(hint)); };
  referencePicking = std::make_unique<ReferencePickController>(*grid, std::move(context));

  GridMouseHandler& mouse = grid->mouse();
  mouse.beginReferencePick = [this](Address cell) { return referencePicking->begin(cell); };
  mouse.dragReferencePick = [this](Address cell) { referencePicking->drag(cell); };
  mouse.endReferencePick = [this] { referencePicking->end(); };
  mouse.referencePickRunning = [this] { return referencePicking->running(); };
  mouse.finishEdits = [this] { return finishEditsForCommand(); };
  mouse.fitColumn = [this](std::int64_t column) { fitColumnWidths({column}); };
  mouse.fitRow = [this](std::int64_t row) { fitRowHeights({row}); };
  mouse.resizeColumn = [this](std::int64_t column, double width) { resizeColumn(column, width); };
  mouse.resizeRow = [this](std::int64_t row, double height) { resizeRow(row, height); };
  grid->contextMenuRequested = [this](QContextMenuEvent* event) { showCellContextMenu(event); };
  grid->contentOverlay = [this](QPainter& painter, const GridRect& viewport) {
    referencePicking->paintOutlines(painter, viewport);
  };
  completionList = new FunctionCompletionList(window_.get());
  completionList->hide();
}

void SheetWindowController::disconnectGridCommands() {
  grid->mouse().detachWindow();
  grid->contextMenuRequested = nullptr;
  grid->contentOverlay = nullptr;
}

void SheetWindowController::showCompletions(FormulaPickTarget& editor) {
  QWidget* widget = editor.editorWidget();
  const QPoint under = widget ? widget->mapToGlobal(QPoint(0, widget->height())) : QPoint();
  completionList->chosen = [this](Utf16Span word, const std::string& completion) {
    FormulaPickTarget* target = activeFormulaEditor ? activeFormulaEditor() : nullptr;
    if (!target) return;
    target->replaceRange(word, completion, word.location + utf16Length(completion));
    referencePicking->colorFormulaText(*target);
  };
  completionList->showCompletions(editor.text(), editor.selectedRange().location, under);
}

// --- Context menu ----------------------------------------------------------------------

void SheetWindowController::showCellContextMenu(QContextMenuEvent* event) {
  if (!finishEditsForCommand()) return;
  const GridRect viewport = grid->viewportRect();
  const double m = scrollView->magnification();
  const double x = viewport.x + event->pos().x() / m;
  const double y = viewport.y + event->pos().y() / m;
  if (const std::optional<Address> cell = cellAddressAt(grid->geometry(), viewport, x, y)) {
    if (!grid->isCellSelected(cell->row, cell->col)) grid->moveActiveCell(cell->row, cell->col, false, false);
  }
  contextMenu = GridContextMenu::build(
      window_.get(), [this](const std::string& action) { return answers(action); },
      [this](const std::string& action) { perform(action); });
  contextMenu->popup(event->globalPos());
}

void SheetWindowController::selectAllCells() {
  const Sheet* sheet = currentSheet();
  if (!sheet) return;
  const auto [rows, columns] = sheet->usedBounds();
  grid->additionalSelections.clear();
  grid->visibleCellsOnly = false;
  grid->selection = Selection{Address{0, 0}, Address{std::max<std::int64_t>(rows - 1, 0), std::max<std::int64_t>(columns - 1, 0)}};
  grid->update();
  setSelection(grid->selection);
}

// --- Sizes -------------------------------------------------------------------------------

bool SheetWindowController::storeSheetSizes(Workbook proposed, const std::string& actionName) {
  if (proposed == sheetDocument.book()) return true;
  if (const Sheet* readOnly = changedReadOnlySheet(sheetDocument.book().sheets, proposed)) {
    refuse(*readOnly->readOnlyReason);
    reloadGeometry();  // the grid shows the stored size again
    return false;
  }
  return sheetDocument.commitWorkbookEdit(std::move(proposed), actionName);
}

void SheetWindowController::resizeColumn(std::int64_t column, double width) {
  const Sheet* sheet = currentSheet();
  if (!sheet) return;
  if (std::optional<Workbook> proposed = resizedColumnWorkbook(sheetDocument.book(), sheet->id, column, width)) {
    storeSheetSizes(std::move(*proposed), "Resize Column");
  }
}

void SheetWindowController::resizeRow(std::int64_t row, double height) {
  const Sheet* sheet = currentSheet();
  if (!sheet) return;
  if (std::optional<Workbook> proposed = resizedRowWorkbook(sheetDocument.book(), sheet->id, row, height)) {
    storeSheetSizes(std::move(*proposed), "Resize Row");
  }
}

void SheetWindowController::applyRowHeights(const std::map<std::int64_t, double>& heights,
                                            const std::string& actionName) {
  const Sheet* sheet = currentSheet();
  if (!sheet || heights.empty()) return;
  storeSheetSizes(withRowHeights(sheetDocument.book(), sheet->id, heights), actionName);
}

void SheetWindowController::fitColumnWidths(const std::set<std::int64_t>& columns) {
  const Sheet* sheet = currentSheet();
  if (!sheet) return;
  const auto measure = [this](std::int64_t row, std::int64_t col, const Cell& cell) {
    const std::string text = formattedText(displayedValue(row, col, cell), cell.style());
    return measuredCellText(cell, text, 100'000, false).width();
  };
  const std::map<std::int64_t, double> widths = fittedColumnWidths(*sheet, columns, measure);
  if (widths.empty()) return;
  storeSheetSizes(withColumnWidths(sheetDocument.book(), sheet->id, widths), "Fit Column Width");
}

void SheetWindowController::fitRowHeights(const std::set<std::int64_t>& rows) {
  const Sheet* sheet = currentSheet();
  if (!sheet) return;
  const GridRect viewport = grid->viewportRect();
  const auto measure = [this](std::int64_t row, std::int64_t col, const Cell& cell, double width) {
    const std::string text = formattedText(displayedValue(row, col, cell), cell.style());
    return measuredCellText(cell, text, width, cell.style().wrapText.value_or(false)).height();
  };
  const auto cellWidth = [this, viewport](std::int64_t row, std::int64_t col) {
    return grid->geometry().cellRect(row, col, viewport).width;
  };
  applyRowHeights(fittedRowHeights(*sheet, rows, measure, cellWidth), "Fit Row Height");
}

void SheetWindowController::fitSelectedColumn() {
  if (!finishEditsForCommand()) return;
  grid->setFocus();
  refreshSelectionControls();
  const std::variant<std::set<std::int64_t>, std::string> columns = selectedColumnsToFit(grid->selection);
  if (const std::string* refusal = std::get_if<std::string>(&columns)) {
    refuse(*refusal);
    return;
  }
  fitColumnWidths(std::get<std::set<std::int64_t>>(columns));
}

void SheetWindowController::fitSelectedRowHeights() {
  if (!finishEditsForCommand()) return;
  grid->setFocus();
  refreshSelectionControls();
  const std::variant<std::set<std::int64_t>, std::string> rows =
      selectedRowsToFit(grid->selection, grid->geometry().displayedRows());
  if (const std::string* refusal = std::get_if<std::string>(&rows)) {
    refuse(*refusal);
    return;
  }
  fitRowHeights(std::get<std::set<std::int64_t>>(rows));
}

// --- Status bar and calculation ----------------------------------------------------------

void SheetWindowController::updateSelectionSummary() {
  const Sheet* sheet = currentSheet();
  if (!sheet || !statusLabel || !summaryLabel) return;
  const bool calculating = sheetDocument.hasEngine() && sheetDocument.engine().isCalculating();
  SelectionStatus status;
  status.sheetName = sheet->name;
  if (grid->filteredRows) status.matchingRows = grid->geometry().displayedRowCount();
  status.selection = grid->selection;
  status.areas = 1 + grid->additionalSelections.size();
  status.visibleOnly = grid->visibleCellsOnly;
  status.readOnlyReason = sheet->readOnlyReason;
  status.calculating = calculating;
  statusLabel->setText(QString::fromStdString(selectionStatusText(status)));

  QString tip;
  if (sheetDocument.hasEngine()) {
    const FormulaEngine& engine = sheetDocument.engine();
    if (engine.calculationWarning()) {
      tip = QString::fromStdString(*engine.calculationWarning());
    } else if (engine.prepared()) {
      if (const CalculatedCell* found = engine.prepared()->find(CellKey{sheet->id, grid->selection.head})) {
        tip = QString::fromStdString(found->message);
      }
    }
  }
  if (tip.isEmpty()) {
    if (const std::optional<std::string> note = keptResultNote(sheet->cellAt(grid->selection.head.row, grid->selection.head.col)))
      tip = QString::fromStdString(*note);
  }
  statusLabel->setToolTip(tip);

  std::vector<Selection> areas{grid->selection};
  areas.insert(areas.end(), grid->additionalSelections.begin(), grid->additionalSelections.end());
  summaryLabel->setText(QString::fromStdString(selectionSummaryText(areas, calculating, [&](const Address& a) {
    return displayedValue(a.row, a.col, sheet->cellAt(a.row, a.col));
  })));
}

void SheetWindowController::recalculateWorkbook() {
  if (!finishEditsForCommand()) return;
  grid->setFocus();
  refreshSelectionControls();
  FormulaEngine& engine = sheetDocument.engine();
  engine.invalidate(false);
  if (!sheetDocument.closed) {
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
  if (!sheetDocument.hasEngine()) return;
  FormulaEngine& engine = sheetDocument.engine();
  engine.cancelPendingCalculation();
  engine.setCalculationWarning(std::string(kCalculationCancelledWarning));
  sheetDocument.refreshAllWindows();
  updateSelectionSummary();
}

void SheetWindowController::toggleShowFormulas() {
  if (!finishEditsForCommand()) return;
  grid->setFocus();
  refreshSelectionControls();
  grid->setShowFormulas(!grid->showFormulas());
  refreshFormulaMenuItems();
  statusLabel->setText(grid->showFormulas() ? QStringLiteral("Showing formulas \u00B7 View only")
                                            : QStringLiteral("Showing calculated values"));
}

}  // namespace tarnell
