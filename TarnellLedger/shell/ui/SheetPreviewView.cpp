/*
 * Paints a sheet directly with QPainter, drawing only the rows and columns in view. Sizes are in
 * unscaled sheet units; the scroll view supplies the origin and magnification, and the painter's
 * scale turns units into pixels. The sheet and the cell values are fetched through the `source_`
 * callbacks when needed, so no sheet pointer is stored here. Painting goes from cells to headers
 * to the corner, each covering what scrolls beneath it.
 */
#include "shell/ui/SheetPreviewView.h"

#include <QKeyEvent>
#include <QPainter>
#include <QWheelEvent>

#include <variant>

#include "model/Address.h"
#include "model/Helpers.h"
#include "number_text.h"
#include "shell/ValueText.h"
#include "shell/ui/ThemeCenter.h"
#include "shell/ui/ThemedControls.h"
#include "shell/ui/WorkbookScrollView.h"

namespace tarnell {

namespace {
// In sheet units, so the padding grows and shrinks with the magnification.
constexpr double kCellPadding = 6;
const char* const kCellFontFamily = "Carlito";
constexpr int kCellFontPixels = 14;  // 11 points at the usual 96 dots per inch
}  // namespace

// The scroll view is not owned and is used without a null check when painting and scrolling, so it
// must outlive this view's events.
SheetPreviewView::SheetPreviewView(WorkbookScrollView* scrollView, Source source)
    : scrollView_(scrollView), source_(std::move(source)) {
  // Promises Qt that each paint covers the whole widget; paintEvent() keeps that by filling it
  // white before its early return for a missing sheet.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Focus by click or Tab is what lets keyPressEvent() receive Escape.
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(QStringLiteral("Spreadsheet grid"));
  setAccessibleDescription(QStringLiteral(
      "Use arrow keys to select a cell. Type to edit. Drag dividers between column letters or row numbers to "
      "resize; double-click to fit. Escape leaves Focus mode."));
}

// Looks for the column's own width first, then the sheet's default, then the built-in one; a width
// of zero or less counts as not set. The own widths are keyed by the zero-based column number as
// text.
double SheetPreviewView::columnWidth(std::int64_t col) const {
  const Sheet* sheet = source_.sheet ? source_.sheet() : nullptr;
  if (sheet) {
    const auto found = sheet->widths->find(number_text::general(static_cast<double>(col)));
    if (found != sheet->widths->end() && found->second > 0) return found->second;
    if (sheet->defaultColumnWidth && *sheet->defaultColumnWidth > 0) return *sheet->defaultColumnWidth;
  }
  return kDefaultColumnWidth;
}

// Follows the same order as columnWidth(), but the map of own heights may be absent altogether,
// which documentSize() and paintEvent() use as a shortcut.
double SheetPreviewView::rowHeight(std::int64_t row) const {
  const Sheet* sheet = source_.sheet ? source_.sheet() : nullptr;
  if (sheet && sheet->heights) {
    const auto found = sheet->heights->find(number_text::general(static_cast<double>(row)));
    if (found != sheet->heights->end() && found->second > 0) return found->second;
  }
  if (sheet && sheet->defaultRowHeight && *sheet->defaultRowHeight > 0) return *sheet->defaultRowHeight;
  return kDefaultRowHeight;
}

// The unscaled size of the sheet with its headers, or an invalid QSizeF without a sheet.
QSizeF SheetPreviewView::documentSize() const {
  const Sheet* sheet = source_.sheet ? source_.sheet() : nullptr;
  if (!sheet) return QSizeF();
  double width = kRowHeaderWidth;
  for (std::int64_t col = 0; col < sheet->columnCount; ++col) width += columnWidth(col);
  double height = kHeaderHeight;
  // With no own heights the rows are all equally high, so one multiplication replaces a walk over
  // them: 1,000 rows of 20 add 20,000.
  if (!sheet->heights) {
    height += static_cast<double>(sheet->rowCount) * rowHeight(0);
  } else {
    for (std::int64_t row = 0; row < sheet->rowCount; ++row) height += rowHeight(row);
  }
  return QSizeF(width, height);
}

void SheetPreviewView::paintEvent(QPaintEvent*) {
  ++paintCount_;
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  const Sheet* sheet = source_.sheet ? source_.sheet() : nullptr;
  if (!sheet) return;
  const InterfacePalette& palette = ThemeCenter::shared().palette();
  const double m = scrollView_->magnification();
  const ScrollPoint origin = scrollView_->origin();
  // The widget's pixels converted to sheet units: 800 pixels at magnification 2 show 400 units.
  const double visibleWidth = width() / m;
  const double visibleHeight = height() / m;
  painter.scale(m, m);

  // The first visible column and row, and where they start on screen.
  std::int64_t firstCol = 0;
  // Skips columns that end at or before the row header's edge. With columns 100 wide and an origin
  // of 150, the first ends 50 before the edge and is skipped; the second starts 50 before it and
  // becomes firstCol. The loop stops at the last column at the latest.
  double x = kRowHeaderWidth - origin.x;
  while (firstCol < sheet->columnCount - 1 && x + columnWidth(firstCol) <= kRowHeaderWidth) x += columnWidth(firstCol++);
  std::int64_t firstRow = 0;
  double y = kHeaderHeight - origin.y;
  if (!sheet->heights) {
    const double step = rowHeight(0);
    // Equal heights allow a division instead of a walk: with a step of 20 and an origin of 50,
    // firstRow is 2 and it starts 10 above the header's lower edge. The minimum keeps a far scroll
    // position on the last row.
    firstRow = std::min<std::int64_t>(sheet->rowCount - 1, static_cast<std::int64_t>(origin.y / step));
    y = kHeaderHeight + static_cast<double>(firstRow) * step - origin.y;
  } else {
    while (firstRow < sheet->rowCount - 1 && y + rowHeight(firstRow) <= kHeaderHeight) y += rowHeight(firstRow++);
  }

  QFont cellFont(QString::fromLatin1(kCellFontFamily));
  cellFont.setPixelSize(kCellFontPixels);
  QFont boldFont = cellFont;
  boldFont.setBold(true);
  const QColor lineColor = toQColor(kDefaultLineColor);

  // Cells.
  std::vector<std::pair<std::int64_t, double>> columns;
  // Positions are collected once, so that cells and headers below use the same ones; the loop ends
  // at the first column starting beyond the visible width.
  for (std::int64_t col = firstCol; col < sheet->columnCount && x < visibleWidth; ++col) {
    columns.emplace_back(col, x);
    x += columnWidth(col);
  }
  std::vector<std::pair<std::int64_t, double>> rows;
  for (std::int64_t row = firstRow; row < sheet->rowCount && y < visibleHeight; ++row) {
    rows.emplace_back(row, y);
    y += rowHeight(row);
  }
  for (const auto& [row, top] : rows) {
    const double h = rowHeight(row);
    for (const auto& [col, left] : columns) {
      const double w = columnWidth(col);
      const QRectF box(left, top, w, h);
      const Cell cell = sheet->cellAt(row, col);
      const CellStyle& style = cell.style();
      if (style.fill != "none") painter.fillRect(box, toQColor(colorFromHex(style.fill, RGBColor{1, 1, 1, 1})));
      painter.setPen(lineColor);
      painter.drawLine(QPointF(box.right(), box.top()), QPointF(box.right(), box.bottom()));
      painter.drawLine(QPointF(box.left(), box.bottom()), QPointF(box.right(), box.bottom()));
      // Checked after the fill and lines are drawn, so empty cells still show their formatting and
      // grid.
      if (cell.input.empty() || !source_.value) continue;
      const Value value = source_.value(row, col, cell);
      const QString text = QString::fromStdString(formattedText(value, style));
      if (text.isEmpty()) continue;
      painter.setFont(style.bold ? boldFont : cellFont);
      painter.setPen(toQColor(colorFromHex(style.foreground, kDefaultInkColor)));
      // The alignment follows the type of the value, not of the input: a formula that yields a
      // number is right-aligned, and anything else goes left.
      const bool number = std::holds_alternative<Value::Number>(value.kind);
      const Qt::Alignment alignment = Qt::AlignVCenter | (number ? Qt::AlignRight : Qt::AlignLeft);
      // Padding comes off both sides, so a column 100 wide leaves 88 for the text.
      painter.drawText(box.adjusted(kCellPadding, 0, -kCellPadding, 0), static_cast<int>(alignment), text);
    }
  }

  // Headers, drawn over the cells that scroll beneath them.
  const QColor headerFill = toQColor(palette.paper);
  const QColor headerText = toQColor(palette.muted);
  QFont headerFont = cellFont;
  headerFont.setPixelSize(11);
  painter.setFont(headerFont);
  painter.fillRect(QRectF(0, 0, visibleWidth, kHeaderHeight), headerFill);
  painter.fillRect(QRectF(0, 0, kRowHeaderWidth, visibleHeight), headerFill);
  painter.setPen(headerText);
  for (const auto& [col, left] : columns) {
    const QRectF box(left, 0, columnWidth(col), kHeaderHeight);
    // A column wholly behind the row header needs no letter; one partly behind it is still drawn.
    if (box.right() <= kRowHeaderWidth) continue;
    painter.setPen(lineColor);
    painter.drawLine(QPointF(box.right(), 0), QPointF(box.right(), kHeaderHeight));
    painter.setPen(headerText);
    painter.drawText(box, Qt::AlignCenter, QString::fromStdString(columnLetters(col)));
  }
  for (const auto& [row, top] : rows) {
    const QRectF box(0, top, kRowHeaderWidth, rowHeight(row));
    if (box.bottom() <= kHeaderHeight) continue;
    painter.setPen(lineColor);
    painter.drawLine(QPointF(0, box.bottom()), QPointF(kRowHeaderWidth, box.bottom()));
    painter.setPen(headerText);
    // Rows count from zero inside the sheet and from one on screen, so row 0 is labelled 1.
    painter.drawText(box, Qt::AlignCenter, QString::fromStdString(number_text::general(static_cast<double>(row + 1))));
  }
  // The corner is filled last, to cover letters and numbers of a partly scrolled first column or
  // row that reach into it.
  painter.fillRect(QRectF(0, 0, kRowHeaderWidth, kHeaderHeight), headerFill);
  painter.setPen(lineColor);
  painter.drawLine(QPointF(0, kHeaderHeight), QPointF(visibleWidth, kHeaderHeight));
  painter.drawLine(QPointF(kRowHeaderWidth, 0), QPointF(kRowHeaderWidth, visibleHeight));
}

void SheetPreviewView::wheelEvent(QWheelEvent* event) {
  // Scrolling over the sheet goes through the scroll view's own wheel handling.
  scrollView_->scrollWheel(event);
  // Accepting the event stops Qt from passing it on to the parent widget, where it could be
  // handled a second time.
  event->accept();
}

}  // namespace tarnell

namespace tarnell {

void SheetPreviewView::keyPressEvent(QKeyEvent* event) {
  // Only a plain Escape with a handler set is consumed; with a modifier, or without a handler, it
  // goes to QWidget like other keys.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && onEscape) {
    onEscape();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace tarnell
