/*
 * Draws the note and link marks on top of the grid's other cell drawing. install wraps the overlay
 * already set; for each painted cell the wrapper runs that one first, then looks the cell up in an
 * index of the shown sheet and paints what it finds. The index is kept between cells and rebuilt
 * by indexFor when the sheet or its lists change.
 */
#include "notes/ui/AnnotationMarks.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>

#include "grid/ui/GridView.h"

namespace tarnell {

void drawAnnotationIndicators(QPainter& painter, bool note, bool link, const QRectF& rect) {
  if (!note && !link) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  if (note) {
    QPainterPath corner;
    corner.moveTo(rect.right() - 7, rect.top());
    corner.lineTo(rect.right(), rect.top());
    corner.lineTo(rect.right(), rect.top() + 7);
    corner.closeSubpath();
    painter.fillPath(corner, QColor(255, 59, 48));
  }
  if (link) {
    QPen pen(QColor(0, 104, 218), 1.5);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    const double y = rect.bottom() - 3;
    // The line is 11 wide but stops 3 short of the right edge: in a cell from 0 to 12 it runs from
    // 3 to 9.
    painter.drawLine(QPointF(rect.left() + 3, y), QPointF(std::min(rect.left() + 14, rect.right() - 3), y));
  }
  painter.restore();
}

AnnotationMarks* AnnotationMarks::install(GridView& grid) {
  auto* marks = new AnnotationMarks(grid);
  GridView* view = &grid;
  // The old overlay is moved into the lambda before the assignment replaces it, so it keeps
  // running.
  grid.cellOverlay = [view, marks, before = std::move(grid.cellOverlay)](
                         QPainter& painter, std::int64_t row, std::int64_t col, const QRectF& rect,
                         const CellPresentation& presentation) {
    if (before) before(painter, row, col, rect, presentation);
    const Sheet* sheet = view->currentSheet();
    if (!sheet || (!sheet->notes && !sheet->hyperlinks)) return;
    const AnnotationIndex& index = marks->indexFor(*sheet);
    drawAnnotationIndicators(painter, index.hasNote(row, col), index.hasLink(row, col), rect);
  };
  return marks;
}

// The grid is the parent, so Qt deletes this object with it.
AnnotationMarks::AnnotationMarks(GridView& grid) : QObject(&grid) {}

const AnnotationIndex& AnnotationMarks::indexFor(const Sheet& sheet) {
  // Comparing storage instead of contents keeps this test cheap enough to run for each painted
  // cell.
  if (!indexed_ || indexedSheet_ != sheet.id || !indexedNotes_.sharesStorageWith(sheet.notes) ||
      !indexedLinks_.sharesStorageWith(sheet.hyperlinks)) {
    index_ = AnnotationIndex(sheet);
    indexedSheet_ = sheet.id;
    indexedNotes_ = sheet.notes;
    indexedLinks_ = sheet.hyperlinks;
    indexed_ = true;
  }
  return index_;
}

}  // namespace tarnell
