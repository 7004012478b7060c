/*
 * Left-button presses are sorted into gestures, and the moves and the release that follow carry on
 * whichever gesture the press began. Widget positions are first turned into sheet coordinates,
 * which the hit tests work in. The running gesture is held in headerDrag_, headerSpan_ or
 * filling_, while a reference pick is known through referencePickRunning; with none of them
 * active, a drag extends the selection. Selections are written straight into the grid, but a
 * header resize works on a draft size that reaches the window only on release.
 */
#include "grid/ui/GridMouseHandler.h"

#include <QMouseEvent>

#include <algorithm>
#include <cmath>

#include "grid/ui/GridView.h"
#include "grid/ui/WorkbookScrollView.h"

namespace tarnell {

double GridMouseHandler::magnification() const {
  return grid_.scrollView() ? grid_.scrollView()->magnification() : 1.0;
}

// Divides by the magnification and adds the viewport's origin: with the viewport at x 100 and
// magnification 2, a widget x of 50 becomes 100 + 25 = 125.
QPointF GridMouseHandler::gridPoint(const QPointF& widgetPoint) const {
  const GridRect viewport = grid_.viewportRect();
  const double m = magnification();
  return QPointF(viewport.x + widgetPoint.x() / m, viewport.y + widgetPoint.y() / m);
}

// Scrolls by the pointer's distance outside the widget, converted to sheet units, so a pointer
// further out scrolls faster: 30 pixels past the right edge at magnification 2 adds 15 to the
// origin. It runs only on move events, so a pointer held still does not keep scrolling.
void GridMouseHandler::autoscroll(const QPointF& widgetPoint) {
  WorkbookScrollView* scrollView = grid_.scrollView();
  if (!scrollView) return;
  // How far the pointer lies outside the grid on one axis (0 inside).
  const auto overshoot = [](double value, double low, double high) {
    return value < low ? value - low : value > high ? value - high : 0.0;
  };
  const QRectF inside = grid_.rect();
  const double dx = overshoot(widgetPoint.x(), inside.left(), inside.right());
  const double dy = overshoot(widgetPoint.y(), inside.top(), inside.bottom());
  if (dx == 0 && dy == 0) return;
  const double m = magnification();
  const ScrollPoint origin = scrollView->origin();
  scrollView->scrollToOrigin(ScrollPoint{origin.x + dx / m, origin.y + dy / m});
}

// Each call site tests its hook first, so a gesture already under way can still end after this.
void GridMouseHandler::detachWindow() {
  beginReferencePick = nullptr;
  dragReferencePick = nullptr;
  endReferencePick = nullptr;
  referencePickRunning = nullptr;
  finishEdits = nullptr;
  fitColumn = nullptr;
  fitRow = nullptr;
  resizeColumn = nullptr;
  resizeRow = nullptr;
  fillSelection = nullptr;
  editActiveCell = nullptr;
  filterButtonAt = nullptr;
}

void GridMouseHandler::press(QMouseEvent* event, int clickCount) {
  if (event->button() != Qt::LeftButton) return;
  event->accept();
  // The second press of a double click arrives while the first one's header drag runs.
  if (headerDrag_) endHeaderResize(false);
  headerSpan_ = HeaderSpan::none;
  const QPointF p = gridPoint(event->position());
  const GridRect viewport = grid_.viewportRect();
  const Qt::KeyboardModifiers modifiers = event->modifiers();
  {
    // The pick is tried before finishEdits, because committing would end the formula that the
    // picked cell is meant to go into.
    const std::optional<Address> cell = cellAddressAt(grid_.geometry(), viewport, p.x(), p.y());
    if (cell && beginReferencePick && beginReferencePick(*cell)) return;
  }
  // A refusal stops the press before it touches the selection.
  if (finishEdits && !finishEdits()) return;
  grid_.setFocus();
  grid_.forgetTabColumn();
  // Drawings are selected and dragged here before everything below, once the grid shows them.
  const Sheet* sheet = grid_.currentSheet();
  const std::optional<Address> cell = cellAddressAt(grid_.geometry(), viewport, p.x(), p.y());
  if (cell && filterButtonAt && filterButtonAt(*cell, p)) return;

  const auto zones = headerResizeZones(grid_.geometry(), viewport, magnification());
  if (const std::optional<HeaderResizeZone> zone = headerResizeZoneAt(zones, p.x(), p.y())) {
    if (clickCount == 2) {
      if (zone->row && fitRow) fitRow(zone->index);
      if (!zone->row && fitColumn) fitColumn(zone->index);
    } else if (sheet) {
      headerDrag_ = beginHeaderResizeDrag(*zone, grid_.geometry(), *sheet, event->position().x(), event->position().y());
      grid_.setCursor(zone->row ? Qt::SplitVCursor : Qt::SplitHCursor);
    }
    return;
  }

  // With Ctrl the current selection joins the additional ones before the new span replaces it.
  // Without Ctrl the additional ones and the visible-cells-only mode are dropped.
  const auto selectWhole = [&](const Selection& whole) {
    if (modifiers.testFlag(Qt::ControlModifier)) {
      grid_.additionalSelections.push_back(grid_.selection);
    } else {
      grid_.additionalSelections.clear();
      grid_.visibleCellsOnly = false;
    }
    grid_.selection = whole;
    grid_.update();
    if (grid_.onSelectionChanged) grid_.onSelectionChanged();
  };
  const std::pair<std::int64_t, std::int64_t> used = sheet ? sheet->usedBounds() : std::pair<std::int64_t, std::int64_t>{};
  // Shift extends from the anchor's column (row) to the clicked one, as Shift does in the cells.
  const bool extend = modifiers.testFlag(Qt::ShiftModifier) && !modifiers.testFlag(Qt::ControlModifier);
  if (const std::optional<std::int64_t> column = columnHeaderAt(grid_.geometry(), viewport, p.x(), p.y())) {
    // After a selection anchored in column C, Shift on F selects C to F, while Ctrl+Shift starts a
    // separate span at F.
    const std::int64_t anchor = extend ? grid_.selection.anchor.col : *column;
    selectWhole(columnSpanSelection(anchor, *column, used));
    headerSpan_ = HeaderSpan::columns;
    return;
  }
  if (const std::optional<std::int64_t> row = rowHeaderAt(grid_.geometry(), viewport, p.x(), p.y())) {
    const std::int64_t anchor = extend ? grid_.selection.anchor.row : *row;
    selectWhole(rowSpanSelection(anchor, *row, used));
    headerSpan_ = HeaderSpan::rows;
    return;
  }
  if (!grid_.filteredRows && onFillHandle(grid_.geometry(), viewport, grid_.selection, p.x(), p.y())) {
    filling_ = true;
    // The source is kept apart because the drag overwrites grid_.selection with the target.
    fillStart_ = grid_.selection;
    grid_.additionalSelections.clear();
    return;
  }
  if (!cell) return;
  if (modifiers.testFlag(Qt::ControlModifier)) {
    grid_.additionalSelections.push_back(grid_.selection);
    grid_.selection = Selection{*cell, *cell};
    grid_.update();
    if (grid_.onSelectionChanged) grid_.onSelectionChanged();
  } else {
    grid_.moveActiveCell(cell->row, cell->col, modifiers.testFlag(Qt::ShiftModifier), false);
  }
  // Comes last, since the editor opens on the active cell and that has only now become the clicked
  // one.
  if (clickCount == 2 && editActiveCell) editActiveCell();
}

void GridMouseHandler::move(QMouseEvent* event) {
  if (!event->buttons().testFlag(Qt::LeftButton)) {
    updateCursor(event->position());
    return;
  }
  const QPointF widgetPoint = event->position();
  if (referencePickRunning && referencePickRunning()) {
    // Scroll first and convert afterwards: once the origin has moved, the same widget point lies
    // over another cell.
    autoscroll(widgetPoint);
    const QPointF p = gridPoint(widgetPoint);
    if (const auto cell = cellAddressAt(grid_.geometry(), grid_.viewportRect(), p.x(), p.y())) {
      if (dragReferencePick) dragReferencePick(*cell);
    }
    return;
  }
  if (headerDrag_) {
    const bool rightToLeft = grid_.geometry().rightToLeft();
    headerDrag_->draftSize =
        draggedHeaderSize(*headerDrag_, widgetPoint.x(), widgetPoint.y(), magnification(), rightToLeft);
    // The drag changes only the draft that the geometry is laid out with; the sheet's own size
    // stays as it was until the release.
    grid_.resizeDraft = resizeDraftOf(*headerDrag_);
    grid_.reloadGeometry();
    return;
  }
  autoscroll(widgetPoint);
  const QPointF p = gridPoint(widgetPoint);
  if (headerSpan_ != HeaderSpan::none) {
    const Sheet* sheet = grid_.currentSheet();
    const std::pair<std::int64_t, std::int64_t> used = sheet ? sheet->usedBounds() : std::pair<std::int64_t, std::int64_t>{};
    const GridRect viewport = grid_.viewportRect();
    if (headerSpan_ == HeaderSpan::columns) {
      // Only the pointer's x counts, so the span keeps following the mouse after it has left the
      // letter strip.
      const std::optional<std::int64_t> column = columnUnderPointer(grid_.geometry(), viewport, p.x());
      if (!column) return;
      grid_.selection = columnSpanSelection(grid_.selection.anchor.col, *column, used);
    } else {
      const std::optional<std::int64_t> row = rowUnderPointer(grid_.geometry(), viewport, p.y());
      if (!row) return;
      grid_.selection = rowSpanSelection(grid_.selection.anchor.row, *row, used);
    }
    grid_.update();
    if (grid_.onSelectionChanged) grid_.onSelectionChanged();
    return;
  }
  const std::optional<Address> cell = cellAddressAt(grid_.geometry(), grid_.viewportRect(), p.x(), p.y());
  if (!cell) return;
  if (filling_) {
    // Worked out from fillStart_ each time, not from the growing selection, so moving back shrinks
    // the target again.
    const FillDrag drag = fillDragTo(fillStart_, *cell);
    fillDirection_ = drag.direction;
    grid_.selection = drag.selection;
  } else {
    grid_.selection.extendTo(*cell);
  }
  grid_.update();
  if (grid_.onSelectionChanged) grid_.onSelectionChanged();
}

void GridMouseHandler::release(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  headerSpan_ = HeaderSpan::none;
  if (referencePickRunning && referencePickRunning()) {
    if (endReferencePick) endReferencePick();
    return;
  }
  if (headerDrag_) {
    endHeaderResize(true);
    return;
  }
  if (filling_) {
    // Cleared before the hook runs, so anything it calls already sees the fill as over.
    filling_ = false;
    if (fillSelection) fillSelection(fillStart_, fillDirection_);
  }
}

// The result tells the key handler whether Escape was used up here or may go on to its next
// meaning.
bool GridMouseHandler::cancelHeaderResize() {
  if (!headerDrag_) return false;
  endHeaderResize(false);
  return true;
}

// headerDrag_ must hold a value, which all callers test. The drag is copied and cleared first, so
// the resize hooks and the final reload see no draft.
void GridMouseHandler::endHeaderResize(bool commit) {
  const HeaderResizeDrag drag = *headerDrag_;
  headerDrag_.reset();
  grid_.resizeDraft = GridResizeDraft{};
  // A change of at most 0.01 counts as no change: a start of 80 and a draft of 80.005 store
  // nothing.
  if (commit && std::abs(drag.draftSize - drag.startSize) > 0.01) {
    if (drag.row && resizeRow) resizeRow(drag.index, drag.draftSize);
    if (!drag.row && resizeColumn) resizeColumn(drag.index, drag.draftSize);
  }
  grid_.reloadGeometry();
  grid_.setCursor(Qt::ArrowCursor);
}

void GridMouseHandler::updateCursor(const QPointF& widgetPoint) {
  const QPointF p = gridPoint(widgetPoint);
  const auto zones = headerResizeZones(grid_.geometry(), grid_.viewportRect(), magnification());
  const std::optional<HeaderResizeZone> zone = headerResizeZoneAt(zones, p.x(), p.y());
  const Qt::CursorShape shape = !zone ? Qt::ArrowCursor : zone->row ? Qt::SplitVCursor : Qt::SplitHCursor;
  // This runs on each hover move, so the cursor is set only when its shape changes.
  if (grid_.cursor().shape() != shape) grid_.setCursor(shape);
}

}  // namespace tarnell
