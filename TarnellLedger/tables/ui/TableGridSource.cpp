/*
 * Hooks table shading and header filter buttons into a grid. install replaces three of the grid's
 * callbacks: the cell paint source, the cell overlay and the mouse test for filter buttons.
 * Painting a button and testing a press both take their area from tableFilterStrip, so the part
 * that is drawn is the part that reacts. Cell paint runs through paintAt, which passes the table
 * shading on to the conditional source.
 */
#include "tables/ui/TableGridSource.h"

#include <QPainter>
#include <QPainterPath>

#include "conditional/ui/ConditionalGridSource.h"
#include "formatting/BorderStroke.h"
#include "grid/ui/GridMouseHandler.h"
#include "grid/ui/GridView.h"
#include "tables/TableFilterButton.h"
#include "tables/TablePainting.h"
#include "theme/ui/ThemedControls.h"

namespace tarnell {

TableGridSource* TableGridSource::install(TarnellDocument& document, GridView& grid) {
  auto* source = new TableGridSource(document, grid);
  // The closure holds a bare pointer, which stays valid because the grid is the parent of the
  // source.
  grid.setConditionalSource(
      [source](const Sheet& sheet, std::int64_t row, std::int64_t col) { return source->paintAt(sheet, row, col); });
  // The filter buttons of table headers, after whatever a cell's overlay already draws.
  GridView* view = &grid;
  // The earlier overlay is moved into the new closure before the assignment replaces it, so
  // overlays chain instead of being lost. It may be empty, hence the test before the call.
  grid.cellOverlay = [view, before = std::move(grid.cellOverlay)](QPainter& painter, std::int64_t row, std::int64_t col,
                                                                  const QRectF& rect, const CellPresentation& presentation) {
    if (before) before(painter, row, col, rect, presentation);
    const Sheet* sheet = view->currentSheet();
    if (sheet) drawTableFilterButton(painter, *sheet, row, col, rect, presentation);
  };
  // A press on a header's button selects the header cell and opens that column's filter; a
  // press elsewhere in the cell goes on to select it as usual.
  grid.mouse().filterButtonAt = [view](Address cell, QPointF point) {
    const Sheet* sheet = view->currentSheet();
    if (!sheet || !tableFilterButtonAt(*sheet, cell.row, cell.col)) return false;
    // The cell's rectangle is worked out at press time from the current viewport, so scrolling or
    // resizing needs no update here. The point has to be in the same coordinates.
    const GridRect rect = view->geometry().cellRect(cell.row, cell.col, view->viewportRect());
    const TableFilterStrip strip =
        tableFilterStrip(rect.x, rect.y, rect.width, rect.height, sheet->rightToLeft.value_or(false));
    if (!tableFilterStripContains(strip, point.x(), point.y())) return false;
    // The active cell moves first because the command text carries no cell of its own.
    view->moveActiveCell(cell.row, cell.col, false, false);
    if (view->performCommand) view->performCommand("filterActiveTableColumn:");
    return true;
  };
  return source;
}

// Passing the grid as QObject parent makes the grid delete this object.
TableGridSource::TableGridSource(TarnellDocument& document, GridView& grid)
    : QObject(&grid), conditional_(new ConditionalGridSource(document, grid)) {}

void drawTableFilterButton(QPainter& painter, const Sheet& sheet, std::int64_t row, std::int64_t col, const QRectF& rect,
                           const CellPresentation& presentation) {
  const std::optional<TableFilterButton> button = tableFilterButtonAt(sheet, row, col);
  if (!button) return;
  const TableFilterStrip strip =
      tableFilterStrip(rect.left(), rect.top(), rect.width(), rect.height(), sheet.rightToLeft.value_or(false));
  const QRectF area(strip.x, strip.y, strip.width, strip.height);
  painter.save();
  // Covers whatever the cell has drawn under the strip with the cell's own fill, so text does not
  // show through the triangle.
  painter.fillRect(area, toQColor(presentation.look.fill));
  // The symbol sits in a 12 by 12 square centred in the strip. With the centre at (50, 10) the
  // square spans 44 to 56 and 4 to 16, and the triangle runs from (46, 8) and (54, 8) down to (50,
  // 14).
  const QRectF square(area.center().x() - 6, area.center().y() - 6, 12, 12);
  const QColor ink = toQColor(colorFromHex(presentation.look.style.foreground, RGBColor{0, 0, 0, 1}));
  QPainterPath triangle;
  triangle.moveTo(square.left() + 2, square.top() + 4);
  triangle.lineTo(square.right() - 2, square.top() + 4);
  triangle.lineTo(square.center().x(), square.bottom() - 2);
  triangle.closeSubpath();
  painter.fillPath(triangle, ink);
  // An active filter adds a stem under the tip, from y 14 to y 18 in the same example, which makes
  // the triangle a funnel.
  if (button->filtered) {
    painter.setPen(QPen(ink, 2));
    painter.drawLine(QPointF(square.center().x(), square.bottom() - 2), QPointF(square.center().x(), square.bottom() + 2));
  }
  painter.restore();
}

// A sheet without tables skips the style lookup. Otherwise the cell's own style goes through the
// table shading first, and that result is the base for conditional formatting.
ConditionalPaint TableGridSource::paintAt(const Sheet& sheet, std::int64_t row, std::int64_t col) {
  if (!sheet.tables || sheet.tables->empty()) return conditional_->paintAt(sheet, row, col);
  const CellStyle own = sheet.cellAt(row, col).style();
  return conditional_->paintAt(sheet, row, col, sheetTablesPaint(sheet, own, row, col));
}

}  // namespace tarnell
