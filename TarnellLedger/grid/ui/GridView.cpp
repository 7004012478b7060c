/*
 * The sheet handed over by the source is laid out, painted and edited here, with keys and mouse
 * events turned into selection moves. Layout comes first: ensureGeometry rebuilds it when the
 * source's generation or the sheet changes, and hit tests, scrolling and painting read the result.
 * Painting draws from a cache of laid-out cells keyed by position and size. Changes to the
 * selection in this code are followed by onSelectionChanged when it is set. At most one in-cell
 * editor is current: beginCellEditing creates it, layoutCellEditor places it, and
 * finishCellEditing stores or drops its text.
 */
#include "grid/ui/GridView.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "editing/ui/CellEditorPickTarget.h"
#include "editing/ui/CellTextEditor.h"
#include "grid/RowSearch.h"
#include "grid/ui/CellEditorClip.h"
#include "grid/ui/DrawingLayer.h"
#include "grid/ui/GridMouseHandler.h"
#include "formatting/BorderStroke.h"
#include "model/ValueText.h"
#include "common/number_text.h"
#include "base/InteractionMetrics.h"
#include "theme/Theme.h"
#include "formatting/CellValueText.h"
#include "theme/ui/ThemeCenter.h"
#include "theme/ui/ThemedControls.h"
#include "grid/ui/WorkbookScrollView.h"

namespace tarnell {

namespace {

constexpr double kHeaderHeight = GridGeometry::kHeaderHeight;
constexpr double kHeaderWidth = GridGeometry::kHeaderWidth;

// Without a workbook the grid lays out a new sheet.
const Sheet& fallbackSheet() {
  // Callers keep references to this sheet while they work, so it is a static and not a temporary.
  static const Sheet sheet = defaultSheet();
  return sheet;
}

QRectF toQRect(const GridRect& rect) { return QRectF(rect.x, rect.y, rect.width, rect.height); }

// The bounds may come in either order, because a selection dragged upwards has its head above its
// anchor: spans(3, 5, 2) is true.
bool spans(std::int64_t value, std::int64_t a, std::int64_t b) { return value >= std::min(a, b) && value <= std::max(a, b); }

}  // namespace

GridView::GridView(WorkbookScrollView* scrollView, Source source)
    : scrollView_(scrollView), source_(std::move(source)), mouse_(std::make_unique<GridMouseHandler>(*this)),
      drawings_(std::make_unique<DrawingLayer>(*this)) {
  // The delegate cannot close the editor by itself; its handleKey comes back through this hook to
  // commit or cancel.
  editorDelegate.finishCellEditing = [this](bool commit) { return finishCellEditing(commit); };
  // Qt then leaves the background uncleared, so paintGrid has to fill the exposed part before it
  // draws anything else.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setProperty(kThemeKeepsOwnColoursProperty, true);  // the sheet paints the workbook's own colours
  setMouseTracking(true);  // the resize cursor follows the header edges
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(QStringLiteral("Spreadsheet grid"));
  setAccessibleDescription(QStringLiteral(
      "Use arrow keys to select a cell. Type to edit. Drag dividers between column letters or row numbers to "
      "resize; double-click to fit. Escape leaves Focus mode."));
}

// Defaulted here, where GridMouseHandler and DrawingLayer are complete types, as deleting them
// through unique_ptr requires.
GridView::~GridView() = default;

// Tests editor_ and not the target itself: while an edit is closing, editor_ is cleared first, and
// callers must see no editor from then on.
FormulaPickTarget* GridView::editorTarget() const { return editor_ ? editorTarget_.get() : nullptr; }

// A source without a counter gives 0 each time; after the first layout, only another sheet then
// makes ensureGeometry rebuild.
std::uint64_t GridView::generation() const { return source_.renderGeneration ? source_.renderGeneration() : 0; }

// Gathers the extents from navigation, calculated cells and drawings, then lays out the sheet with
// the row filter and the resize draft applied. The old width and viewport are read before the
// rebuild, since the right-to-left correction at the end compares against them.
void GridView::reloadGeometry() {
  const Sheet* current = source_.sheet ? source_.sheet() : nullptr;
  const Sheet& sheet = current ? *current : fallbackSheet();
  GridExtents extents = navigationExtent;
  if (source_.calculatedBounds) {
    const auto [rows, cols] = source_.calculatedBounds(sheet.id);
    extents.calculatedRows = rows;
    extents.calculatedCols = cols;
  }
  const double previousWidth = geometry_.width();
  const GridRect previous = viewportRect();
  const bool hadGeometry = geometryGeneration_.has_value();
  // Another sheet: the column a run of Tabs began in was on the one left.
  if (sheet.id != geometrySheet_) entryKeys_.forget();
  // Drawings are loaded before the geometry because their extent can widen the area of rows and
  // columns to lay out.
  drawings_->reload(sheet);
  extents.drawingRows = std::max(extents.drawingRows, drawings_->extent().first);
  extents.drawingCols = std::max(extents.drawingCols, drawings_->extent().second);
  geometry_.reload(sheet, extents, filteredRows, resizeDraft);
  // Records what this layout was built from; ensureGeometry compares both the generation and the
  // sheet id with the current ones.
  geometryGeneration_ = generation();
  geometrySheet_ = sheet.id;
  if (scrollView_) {
    scrollView_->setDocumentSize(QSizeF(geometry_.width(), geometry_.height()));
    // Right-to-left columns are anchored at the right edge: keep the same columns in view
    // when the grid grows or shrinks.
    if (geometry_.rightToLeft() && hadGeometry && previousWidth > 0 && previousWidth != geometry_.width()) {
      // Keeps the distance to the right edge: when the width grows from 1000 to 1200 with the view
      // at x 300, the new origin is 1200 + 300 - 1000 = 500.
      scrollView_->scrollToOrigin(ScrollPoint{geometry_.width() + previous.x - previousWidth, previous.y});
    }
  }
  update();
}

void GridView::setConditionalSource(
    std::function<ConditionalPaint(const Sheet& sheet, std::int64_t row, std::int64_t col)> source) {
  source_.conditional = std::move(source);
  // Cached looks were made with the old source's conditional paint, so they cannot be kept.
  clearPresentationCache();
}

Value GridView::cellValue(std::int64_t row, std::int64_t col, const Cell& cell) const {
  return source_.value ? source_.value(row, col, cell) : literalInputValue(cell.input);
}

void GridView::clearPresentationCache() {
  cache_.clear();
  update();
}

// Does nothing when the layout is current, so it can be called ahead of any use of geometry_. The
// first call also lands in a reload, as no generation has been recorded yet.
void GridView::ensureGeometry(const Sheet& sheet) {
  if (!geometryGeneration_ || *geometryGeneration_ != generation() || sheet.id != geometrySheet_) reloadGeometry();
}

void GridView::setShowFormulas(bool show) {
  if (show == showFormulas_) return;
  showFormulas_ = show;
  // The cache key holds position and size but not this mode, so looks made in the other mode would
  // be found again if they stayed.
  cache_.clear();
  update();
}

void GridView::applyRowSearch(const std::string& text) {
  const Sheet* current = source_.sheet ? source_.sheet() : nullptr;
  const Sheet& sheet = current ? *current : fallbackSheet();
  searchText_ = trimmedSearchText(text);
  // Set before reloadGeometry, which lays out just these rows. The view then returns to the top,
  // since the old position may lie beyond the end of a shorter list.
  filteredRows = rowSearchRows(sheet, searchText_);
  reloadGeometry();
  if (scrollView_) scrollView_->scrollToOrigin(ScrollPoint{0, 0});
}

// The visible part in sheet units, not widget pixels. Without a scroll view the widget's own size
// is used, which fits the magnification of 1.0 assumed elsewhere in that case.
GridRect GridView::viewportRect() const {
  if (!scrollView_) return GridRect{0, 0, static_cast<double>(width()), static_cast<double>(height())};
  const ScrollPoint origin = scrollView_->origin();
  const QSizeF size = scrollView_->visibleSize();
  return GridRect{origin.x, origin.y, size.width(), size.height()};
}

bool GridView::isCellSelected(std::int64_t row, std::int64_t col) const {
  const auto inside = [&](const Selection& s) {
    return spans(row, s.anchor.row, s.head.row) && spans(col, s.anchor.col, s.head.col);
  };
  if (inside(selection)) return true;
  return std::any_of(additionalSelections.begin(), additionalSelections.end(), inside);
}

// For moves other than Return and Tab: the remembered start of a run of Tabs is forgotten.
// moveForEntryKey calls placeActiveCell directly in order to keep it.
void GridView::moveActiveCell(std::int64_t row, std::int64_t col, bool extend, bool scroll) {
  entryKeys_.forget();
  placeActiveCell(row, col, extend, scroll);
}

// Inside a selected range only the active cell steps on and the range stays. Otherwise the
// selection collapses onto the target, and landed() is told the place actually reached, which
// clamping or a merged range may have shifted.
void GridView::moveForEntryKey(NavigationKey key, bool backward) {
  const Sheet* current = source_.sheet ? source_.sheet() : nullptr;
  const Sheet& sheet = current ? *current : fallbackSheet();
  ensureGeometry(sheet);
  const EntryMove move = entryKeys_.move(geometry_, sheet, SelectionAreas{selection, additionalSelections}, key, backward);
  if (!move.withinSelection) {
    const Address target = move.areas.primary.active();
    placeActiveCell(target.row, target.col, false, true);
    entryKeys_.landed(selection);
    return;
  }
  drawings_->clear();
  selection = move.areas.primary;
  additionalSelections = move.areas.others;
  const Address active = selection.active();
  scrollToCell(active.row, active.col);
  update();
  if (onSelectionChanged) onSelectionChanged();
}

// Clamps the target to the sheet's limits, extends the laid-out area if the target is beyond it,
// moves to the first cell of a merged range, then selects and scrolls. The extension has to come
// before the merge lookup and the scroll, as both read the geometry.
void GridView::placeActiveCell(std::int64_t row, std::int64_t col, bool extend, bool scroll) {
  drawings_->clear();
  row = std::clamp<std::int64_t>(row, 0, kMaxRows - 1);
  col = std::clamp<std::int64_t>(col, 0, kMaxColumns - 1);
  const Sheet* current = source_.sheet ? source_.sheet() : nullptr;
  const Sheet& sheet = current ? *current : fallbackSheet();
  ensureGeometry(sheet);
  // Rows are compared with the sheet's own extents, not with the displayed count, which a row
  // filter can make smaller.
  std::int64_t rowLimit = std::max({sheet.rowCount, navigationExtent.navigationRows, navigationExtent.drawingRows});
  if (source_.calculatedBounds) rowLimit = std::max(rowLimit, source_.calculatedBounds(sheet.id).first);
  if (row >= rowLimit || col >= geometry_.displayedColumnCount()) {
    // Leaves 100 rows and 20 columns beyond the target, so a run of arrow keys does not lay out
    // the sheet at each step: row index 500 asks for 601 rows. The outer max keeps the area from
    // shrinking, the min from passing the sheet's limits.
    navigationExtent.navigationRows = std::max(navigationExtent.navigationRows, std::min<std::int64_t>(row + 101, kMaxRows));
    navigationExtent.navigationCols = std::max(navigationExtent.navigationCols, std::min<std::int64_t>(col + 21, kMaxColumns));
    reloadGeometry();
  }
  Address target{row, col};
  if (const MergeRange* merge = geometry_.mergedRangeAt(row, col)) target = merge->start;
  if (extend) {
    // Extending keeps the anchor and also leaves the additional selections and the
    // visible-cells-only mode alone.
    selection.extendTo(target);
  } else {
    selection = Selection{target, target};
    additionalSelections.clear();
    visibleCellsOnly = false;
  }
  if (scroll) scrollToCell(target.row, target.col);
  update();
  if (onSelectionChanged) onSelectionChanged();
}

void GridView::scrollToCell(std::int64_t row, std::int64_t col) {
  if (!scrollView_) return;
  const GridRect viewport = viewportRect();
  const GridRect target = geometry_.scrollTargetRect(row, col, viewport);
  if (target.isZero()) return;
  double x = viewport.x;
  double y = viewport.y;
  // x and y start as the current origin and are adjusted in place; if both come back unchanged, no
  // scroll is made.
  GridGeometry::scrollToReveal(target, viewport.width, viewport.height, x, y);
  if (x != viewport.x || y != viewport.y) scrollView_->scrollToOrigin(ScrollPoint{x, y});
}

// Returns the cached look, or builds and stores one. The size is part of the key, so a resized
// column gets a new layout. The key has no sheet id: paintGrid hands that to beginPass before it
// asks for cells.
CellPresentation GridView::presentationAt(const Sheet& sheet, std::int64_t row, std::int64_t col, double width,
                                          double height) {
  const PresentationKey key{Address{row, col}, width, height};
  if (const CellPresentation* cached = cache_.find(key)) return *cached;
  const Cell cell = sheet.cellAt(row, col);
  ConditionalPaint conditional = source_.conditional ? source_.conditional(sheet, row, col) : ConditionalPaint{};
  if (showFormulas_ && !cell.input.empty() && cell.input.front() == '=') {
    const bool protectedSheet = sheet.protection && boolAttribute(sheet.protection->attributes, "sheet", false);
    // On a protected sheet a cell whose style hides its formula falls through to the normal path
    // below and shows its value.
    if (!(protectedSheet && cell.style().hiddenFormula.value_or(false))) {
      Cell shown = cell;
      shown.setRichRuns(std::nullopt);
      // Conditional paint that hides the value must not also hide the formula text shown in its
      // place.
      conditional.hideValue = false;
      CellPresentation presentation =
          presentationOfCellLook(shown, makeCellLook(shown, Value::text(cell.input), conditional, cell.input),
                                 QSizeF(width, height), cache_.findPrevious(key));
      cache_.insert(key, presentation);
      return presentation;
    }
  }
  const Value value = source_.value ? source_.value(row, col, cell) : literalInputValue(cell.input);
  const FormattedText text = source_.formattedText
                                 ? source_.formattedText(value, cell.style())
                                 : cellDisplayText(value, cell.style(), source_.date1904 && source_.date1904(), &numberFormats_);
  // After an edit most cells look as they did: those are not laid out again.
  CellPresentation presentation = presentationOfCellLook(cell, makeCellLook(cell, value, conditional, text),
                                                         QSizeF(width, height), cache_.findPrevious(key));
  cache_.insert(key, presentation);
  return presentation;
}

void GridView::paintEvent(QPaintEvent* event) {
  ++paintCount_;
  QPainter painter(this);
  const double m = scrollView_ ? scrollView_->magnification() : 1.0;
  const GridRect viewport = viewportRect();
  // Scaling before translating lets everything below draw in sheet coordinates, the inverse of
  // gridPoint: with the viewport at x 100 and magnification 2, sheet x 125 lands on pixel 50.
  painter.scale(m, m);
  painter.translate(-viewport.x, -viewport.y);
  // Only the cells under the exposed part are laid out and drawn (an editor growing with its
  // text exposes a strip, not the sheet).
  const QRect exposed = event->rect();
  // The exposed rectangle in sheet units with a margin of one unit on each side, hence -1 for the
  // position and +2 for the size. The margin keeps cells at the edge from being lost to rounding.
  paintLimit_ = GridRect{viewport.x + exposed.x() / m - 1, viewport.y + exposed.y() / m - 1, exposed.width() / m + 2,
                         exposed.height() / m + 2};
  paintGrid(painter, viewport);
  // The limit belongs to this paint event only; with none set, paintGrid covers the whole
  // viewport.
  paintLimit_.reset();
}

void GridView::paintGrid(QPainter& painter, const GridRect& viewport) {
  QElapsedTimer timer;
  timer.start();
  painter.fillRect(paintLimit_ ? toQRect(viewport).intersected(toQRect(*paintLimit_)) : toQRect(viewport), Qt::white);
  const Sheet* sheet = source_.sheet ? source_.sheet() : nullptr;
  if (sheet) {
    ensureGeometry(*sheet);
    // Offsets mark edges, so a single column already needs two of them. With less than one column
    // or row there is nothing to draw.
    if (geometry_.columnOffsets().size() >= 2 && geometry_.displayedRowCount() >= 1) {
      cache_.beginPass(generation(), sheet->id);
      // The order of these calls is the stacking order. Headers come last so that they cover cells
      // and drawings scrolled beneath the strips.
      paintCells(painter, *sheet, viewport);
      if (contentOverlay) contentOverlay(painter, viewport);
      drawings_->paint(painter, viewport);
      paintHeaders(painter, viewport);
    }
  }
  // Nanoseconds become milliseconds: 2,500,000 is recorded as 2.5.
  InteractionMetrics::shared().record("grid.draw", static_cast<double>(timer.nsecsElapsed()) / 1e6);
}

void GridView::paintCells(QPainter& painter, const Sheet& sheet, const GridRect& viewport) {
  for (const GridRegion& region : geometry_.visibleRegions(viewport)) {
    if (region.rect.isEmpty()) continue;
    painter.save();
    // Each region has its own clip, so a cell or a selection frame reaching past the region's edge
    // is cut there. This is also why the selection is painted once per region.
    painter.setClipRect(toQRect(region.rect), Qt::IntersectClip);
    std::unordered_set<const MergeRange*> paintedMerges;
    for (const std::int64_t position : region.rows) {
      const std::int64_t row = geometry_.sheetRowAt(position);
      for (const std::int64_t col : region.columns) {
        if (const MergeRange* merge = geometry_.mergedRangeAt(row, col)) {
          // A merged range is painted once per region over its whole (visible) rectangle, with
          // the look of its top-left cell.
          if (paintedMerges.insert(merge).second) paintCell(painter, sheet, row, col, viewport);
          continue;
        }
        paintCell(painter, sheet, row, col, viewport);
      }
    }
    paintSelection(painter, viewport);
    painter.restore();
  }
}

void GridView::paintCell(QPainter& painter, const Sheet& sheet, std::int64_t row, std::int64_t col,
                         const GridRect& viewport) {
  const GridRect rect = geometry_.cellRect(row, col, viewport);
  if (rect.isEmpty()) return;
  // Cells outside the exposed part stop here, before presentationAt does the text layout.
  if (paintLimit_ && (rect.right() < paintLimit_->x || rect.x > paintLimit_->right() ||
                      rect.bottom() < paintLimit_->y || rect.y > paintLimit_->bottom())) {
    return;
  }
  Address anchor{row, col};
  // The first cell of a merged range supplies the look and the selected state, even when row and
  // col name another of its cells because the first one is scrolled away.
  if (const MergeRange* merge = geometry_.mergedRangeAt(row, col)) anchor = merge->start;
  const CellPresentation presentation = presentationAt(sheet, anchor.row, anchor.col, rect.width, rect.height);
  const bool gridLines = sheet.showGridLines.value_or(true);
  // The active cell is passed as not selected, which sets it apart from the rest of a selected
  // range.
  const bool selected = isCellSelected(anchor.row, anchor.col) && !(anchor == selection.active());
  const QRectF r = toQRect(rect);
  drawCellPresentation(painter, presentation, gridLines, selected, nullptr, r);
  if (sheet.sparklines && source_.book && source_.sheetValue) {
    if (const Workbook* book = source_.book())
      sparklines_.paint(painter, sheet, anchor, r, generation(), *book, source_.sheetValue);
  }
  if (cellOverlay) cellOverlay(painter, anchor.row, anchor.col, r, presentation);
}

void GridView::paintSelection(QPainter& painter, const GridRect& viewport) {
  const QColor color = toQColor(ThemeCenter::shared().palette().selection);
  const auto frameOf = [&](const Selection& s, bool primary) -> QRectF {
    const std::int64_t top = std::min(s.anchor.row, s.head.row), bottom = std::max(s.anchor.row, s.head.row);
    const std::int64_t left = std::min(s.anchor.col, s.head.col), right = std::max(s.anchor.col, s.head.col);
    if (primary && top == bottom && left == right) return toQRect(geometry_.cellRect(s.head.row, s.head.col, viewport));
    const GridRect a = geometry_.cellRect(top, left, viewport);
    const GridRect b = geometry_.cellRect(bottom, right, viewport);
    // In a right-to-left sheet the lower column number lies further right, so the edges are found
    // with min and max and not by column order.
    const double x = std::min(a.x, b.x);
    // The height stops at 0: if the bottom edge comes out above the top, the frame is empty and is
    // not drawn.
    if (primary) return QRectF(x, a.y, std::max(a.right(), b.right()) - x, std::max(b.bottom() - a.y, 0.0));
    const double y = std::min(a.y, b.y);
    return QRectF(x, y, std::max(a.right(), b.right()) - x, std::max(a.bottom(), b.bottom()) - y);
  };
  QPen pen(color, 1.5);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  const QRectF primary = frameOf(selection, true);
  // The inset of 0.75 is half of the 1.5 pen, so the stroke stays inside the cell's edges.
  if (!primary.isEmpty()) painter.drawRect(primary.adjusted(0.75, 0.75, -0.75, -0.75));
  for (const Selection& extra : additionalSelections) {
    const QRectF frame = frameOf(extra, false);
    if (!frame.isEmpty()) painter.drawRect(frame.adjusted(0.75, 0.75, -0.75, -0.75));
  }
  // The fill handle is a 6 by 6 square centred on the selection's bottom right corner. It is left
  // out while rows are filtered, when the mouse handler does not react to it either.
  if (!filteredRows && !primary.isEmpty()) painter.fillRect(QRectF(primary.right() - 3, primary.bottom() - 3, 6, 6), color);
}

void GridView::paintHeaders(QPainter& painter, const GridRect& viewport) {
  const InterfacePalette& palette = ThemeCenter::shared().palette();
  const QColor paper = toQColor(palette.paper);
  const QColor headerSelection = toQColor(palette.headerSelection);
  const QColor muted = toQColor(palette.muted);
  const QColor line = toQColor(palette.line);
  const double stripX = geometry_.rightToLeft() ? viewport.right() - kHeaderWidth : viewport.x;
  painter.fillRect(QRectF(viewport.x, viewport.y, viewport.width, kHeaderHeight), paper);
  painter.fillRect(QRectF(stripX, viewport.y, kHeaderWidth, viewport.height), paper);

  // A letter is highlighted when any selection crosses its column, whatever rows that selection
  // covers; the row test below works the same way.
  const auto columnSelected = [&](std::int64_t col) {
    if (spans(col, selection.anchor.col, selection.head.col)) return true;
    return std::any_of(additionalSelections.begin(), additionalSelections.end(),
                       [&](const Selection& s) { return spans(col, s.anchor.col, s.head.col); });
  };
  const auto rowSelected = [&](std::int64_t row) {
    if (spans(row, selection.anchor.row, selection.head.row)) return true;
    return std::any_of(additionalSelections.begin(), additionalSelections.end(),
                       [&](const Selection& s) { return spans(row, s.anchor.row, s.head.row); });
  };

  QTextOption centred(Qt::AlignCenter);
  centred.setWrapMode(QTextOption::NoWrap);
  painter.setFont(interfaceFont(11, QFont::Medium));
  for (const std::int64_t col : geometry_.visibleColumns(viewport)) {
    const GridRect header = geometry_.columnHeaderRect(col, viewport);
    const QRectF h(header.x, viewport.y, header.width, kHeaderHeight);
    painter.fillRect(h, columnSelected(col) ? headerSelection : paper);
    painter.setPen(muted);
    const QRectF textBox = h.adjusted(4, 8, -4, -8);
    const QString letters = QString::fromStdString(columnLetters(col));
    // Letters that do not fit are shortened with an ellipsis. With 4 units kept free on either
    // side, a column 50 wide leaves 42 for them.
    painter.drawText(textBox, Qt::AlignCenter, painter.fontMetrics().elidedText(letters, Qt::ElideRight, static_cast<int>(textBox.width())));
    painter.setPen(line);
    painter.drawLine(QPointF(h.right(), h.top()), QPointF(h.right(), h.bottom()));
  }

  painter.setFont(interfaceFont(10));
  const auto& offsets = geometry_.rowOffsets();
  for (const std::int64_t position : geometry_.rowHeaderPositions(viewport)) {
    if (position + 1 >= static_cast<std::int64_t>(offsets.size())) continue;
    const std::int64_t row = geometry_.sheetRowAt(position);
    // The painter is already shifted by the scroll position, so a frozen row must add viewport.y
    // to stand still: scrolled to y 300, a frozen row at offset 40 is drawn at 340, still 40 below
    // the top of the view.
    const double top = offsets[static_cast<std::size_t>(position)] + (position < geometry_.frozenRowCount() ? viewport.y : 0);
    const QRectF k(stripX, top, kHeaderWidth, offsets[static_cast<std::size_t>(position) + 1] - offsets[static_cast<std::size_t>(position)]);
    if (viewport.y + kHeaderHeight > k.top()) continue;  // its top is under the letter strip
    painter.fillRect(k, rowSelected(row) ? headerSelection : paper);
    painter.setPen(muted);
    // Centres the number but keeps it at least 4 below the row's top: a row 33 high starts the
    // text (33 - 13) / 2 = 10 down, while one 15 high would give 1 and gets 4.
    const QRectF textBox(k.left() + 4, k.top() + std::max((k.height() - 13) / 2, 4.0), k.width() - 8, 14);
    // Rows count from 0 inside the program and from 1 on screen.
    painter.drawText(textBox, Qt::AlignCenter, QString::fromStdString(number_text::general(static_cast<double>(row + 1))));
    painter.setPen(line);
    painter.drawLine(QPointF(k.left(), k.bottom()), QPointF(k.right(), k.bottom()));
  }

  painter.setPen(line);
  // The dividing line runs on the side of the strip that faces the cells, which is its left side
  // in a right-to-left sheet.
  const double edgeX = geometry_.rightToLeft() ? stripX : stripX + kHeaderWidth;
  painter.drawLine(QPointF(edgeX, viewport.y), QPointF(edgeX, viewport.bottom()));
  painter.drawLine(QPointF(viewport.x, viewport.y + kHeaderHeight), QPointF(viewport.right(), viewport.y + kHeaderHeight));
  // The corner is filled after both strips, covering any header that reaches into it.
  painter.fillRect(QRectF(stripX, viewport.y, kHeaderWidth, kHeaderHeight), paper);
}

void GridView::wheelEvent(QWheelEvent* event) {
  // Scrolling over the sheet goes through the scroll view's own wheel handling.
  if (scrollView_) scrollView_->scrollWheel(event);
  event->accept();
}

namespace {

// Return and the keypad's Enter mean the same, as do Tab and Backtab; the caller looks at the key
// again to find the direction.
std::optional<NavigationKey> navigationKeyOf(int key) {
  switch (key) {
    case Qt::Key_Up: return NavigationKey::up;
    case Qt::Key_Down: return NavigationKey::down;
    case Qt::Key_Left: return NavigationKey::left;
    case Qt::Key_Right: return NavigationKey::right;
    case Qt::Key_Home: return NavigationKey::home;
    case Qt::Key_End: return NavigationKey::end;
    case Qt::Key_PageUp: return NavigationKey::pageUp;
    case Qt::Key_PageDown: return NavigationKey::pageDown;
    case Qt::Key_Return:
    case Qt::Key_Enter: return NavigationKey::enter;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return NavigationKey::tab;
    default: return std::nullopt;
  }
}

// Text that starts an edit: printable characters only (no control characters, no keys of
// the private-use range some platforms give function keys).
bool startsTyping(const QString& text) {
  // A modifier pressed alone has no text and must not open an editor.
  if (text.isEmpty()) return false;
  for (const QChar c : text) {
    if (c.category() == QChar::Other_Control || c.category() == QChar::Other_PrivateUse) return false;
  }
  return true;
}

}  // namespace

// Returning false keeps Tab from moving the focus to another widget, so that it arrives in
// keyPressEvent as a navigation key.
bool GridView::focusNextPrevChild(bool) { return false; }

// Meanings are tried in a fixed order: a drawing, Escape, navigation, clearing, F2, then typed
// text. The first that applies ends the search, and a key that fits none goes to QWidget.
void GridView::keyPressEvent(QKeyEvent* event) {
  if (!editor_ && drawings_->key(event)) {
    event->accept();
    return;
  }
  // Without the keypad bit, keys on the number pad compare equal to the plain ones in the tests
  // for no modifier.
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  // While a header is being dragged, Escape only drops the drag; onEscape is reached by pressing
  // it again.
  if (event->key() == Qt::Key_Escape && modifiers == Qt::NoModifier && mouse_->cancelHeaderResize()) {
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_Escape && modifiers == Qt::NoModifier && onEscape) {
    onEscape();
    event->accept();
    return;
  }
  const Sheet* current = source_.sheet ? source_.sheet() : nullptr;
  const Sheet& sheet = current ? *current : fallbackSheet();
  ensureGeometry(sheet);
  const bool shift = modifiers & Qt::ShiftModifier;
  const bool control = modifiers & Qt::ControlModifier;
  const bool otherModifier = modifiers & (Qt::AltModifier | Qt::MetaModifier);
  if (const std::optional<NavigationKey> key = navigationKeyOf(event->key()); key && !otherModifier) {
    const bool backtab = event->key() == Qt::Key_Backtab;
    if ((*key == NavigationKey::enter || *key == NavigationKey::tab) && !control) {
      moveForEntryKey(*key, shift || backtab);
      event->accept();
      return;
    }
    const bool arrow = *key == NavigationKey::up || *key == NavigationKey::down || *key == NavigationKey::left ||
                       *key == NavigationKey::right;
    std::optional<NavigationMove> move;
    if (control && arrow) {
      // The open edit is stored first because the jump to the edge of the data reads the sheet,
      // which does not yet hold the draft. A refused entry cancels the jump.
      if (!finishCellEditing(true)) return;
      std::int64_t lastRow = std::max({sheet.rowCount, navigationExtent.navigationRows, navigationExtent.drawingRows});
      move = dataEdgeMove(geometry_, sheet, editing.calculation ? editing.calculation() : nullptr,
                          navigationOrigin(selection, *key, shift), *key, shift, lastRow);
    } else {
      const GridRect viewport = viewportRect();
      // One page is the height below the headers and frozen rows divided by the row height: 600
      // left with rows of 20 gives 30. The result is at least 1, so the key still moves in a tiny
      // view, and the divisor is at least 1, so it cannot be zero.
      const std::int64_t pageRows = std::max<std::int64_t>(
          1, static_cast<std::int64_t>((viewport.height - kHeaderHeight - geometry_.frozenRowsHeight()) /
                                       std::max(geometry_.rowHeight(), 1.0)));
      move = navigationMove(geometry_, sheet, navigationOrigin(selection, *key, shift || backtab), *key,
                            shift || backtab, control, pageRows);
    }
    if (move) {
      moveActiveCell(move->target.row, move->target.col, move->extend, true);
      // A1 in the frozen panes shows wherever the rest is scrolled: the rest goes back to its
      // start too (the right edge of a right-to-left sheet).
      if (move->toSheetStart && scrollView_)
        scrollView_->scrollToOrigin(
            ScrollPoint{geometry_.rightToLeft() ? std::numeric_limits<double>::max() : 0.0, 0.0});
      event->accept();
      return;
    }
  }
  if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && modifiers == Qt::NoModifier &&
      editing.clearContents) {
    editing.clearContents();
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_F2 && modifiers == Qt::NoModifier) {
    beginCellEditing();
    event->accept();
    return;
  }
  // Control and Meta combinations are left to shortcuts. Alt is let through, as some keyboard
  // layouts need it to type characters. The typed text becomes the editor's first text in place of
  // the cell's content.
  if (!control && !(modifiers & Qt::MetaModifier) && startsTyping(event->text()) && editing.commit) {
    beginCellEditing(event->text().toStdString());
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

// --- The in-cell editor ------------------------------------------------------------------

void GridView::beginCellEditing(std::optional<std::string> initialText, std::optional<bool> literal) {
  // Without a commit hook an entry could not be stored, so no editor opens.
  if (!editing.commit) return;
  // A draft in the formula bar and an open in-cell edit are both settled before the new one
  // begins, and a refusal by either keeps it from opening.
  if (editing.commitFormulaDraft && !editing.commitFormulaDraft()) return;
  if (!finishCellEditing(true)) return;
  const Sheet* current = source_.sheet ? source_.sheet() : nullptr;
  if (!current) return;
  const Sheet& sheet = *current;
  ensureGeometry(sheet);
  // An edit within a merged range belongs to its first cell, so the selection moves there before
  // the address and rectangle are taken from it.
  if (const MergeRange* merge = geometry_.mergedRangeAt(selection.active().row, selection.active().col);
      merge && merge->start != selection.active()) {
    selection = Selection{merge->start, merge->start};
    if (onSelectionChanged) onSelectionChanged();
  }
  const Address cell = selection.active();
  // Scrolling comes before the rectangle is computed, because the viewport it is computed from may
  // change here.
  scrollToCell(cell.row, cell.col);
  const GridRect rect = geometry_.cellRect(cell.row, cell.col, viewportRect());
  // The editor sits one unit inside the cell on each side, so a size of 2 or less leaves no room
  // for it.
  if (!(rect.width > 2) || !(rect.height > 2)) return;  // a hidden or filtered-out row
  if (editing.openingRefusal) {
    if (const std::optional<std::string> refusal = editing.openingRefusal(cell)) {
      if (editing.refuse) editing.refuse(*refusal);
      return;
    }
  }
  const auto [numeric, boolean] = editing.valueKind ? editing.valueKind(cell) : std::pair<bool, bool>{false, false};
  Cell stored = sheet.cellAt(cell.row, cell.col);
  // A leading apostrophe marks literal text and is not shown in the editor: a stored '007 opens as
  // 007 with literalText true. Typing over a cell starts without the mark unless the caller asks
  // for it.
  const bool literalText = literal.value_or(!initialText && !stored.input.empty() && stored.input.front() == '\'');
  // The first case that applies wins: the typed text, the literal without its apostrophe, the form
  // the hook gives for editing, then the stored input.
  std::string first = initialText                            ? *initialText
                      : literalText && !stored.input.empty() ? stored.input.substr(1)
                      : editing.editText                     ? editing.editText(stored)
                                                             : stored.input;

  // The host cuts the editor off at the edge of its pane. It is also the editor's parent, so
  // deleting the host later deletes the editor with it.
  editorHost_ = new CellEditorClip(this);
  editor_ = new CellTextEditor(editorHost_, stored, literalText, numeric, boolean);
  const double m = scrollView_ ? scrollView_->magnification() : 1.0;
  if (m != 1.0) {
    QFont font = editor_->font();
    // Qt reports a pixel size of -1 for a font set in points, so the two kinds are scaled
    // separately. A 12 pixel font at 1.5 becomes 18, and very small results stop at 1.
    if (font.pixelSize() > 0) font.setPixelSize(std::max(1, static_cast<int>(font.pixelSize() * m)));
    else font.setPointSizeF(font.pointSizeF() * m);
    editor_->setFont(font);
  }
  // Filled in before textEdited is attached, so the opening text is not reported as an edit.
  editor_->setFirstText(first);
  editingAddress_ = cell;
  draftText_ = editor_->inputText();
  // A closed editor lives on until its deferred deletion. Comparing this pointer with editor_
  // keeps a late callback from changing the state of the next edit.
  CellTextEditor* opened = editor_;
  editor_->commandKey = [this, opened](QKeyEvent* event) { return opened == editor_ && editorCommandKey(event); };
  editorTarget_ = std::make_unique<CellEditorPickTarget>(editor_);
  editor_->textEdited = [this, opened] {
    if (opened != editor_) return;
    draftText_ = editorDelegate.textChanged(*editorTarget_, editor_->literalText());
    layoutCellEditor();
    if (editing.editorChanged) editing.editorChanged();
  };
  editor_->caretMoved = [this, opened] {
    if (opened != editor_) return;
    editorDelegate.selectionChanged(*editorTarget_, editor_->literalText());
    if (editing.editorChanged) editing.editorChanged();
  };
  editor_->refused = [this](const std::string& message) {
    if (editing.refuse) editing.refuse(message);
  };
  editor_->wheelScroll = [this](QWheelEvent* event) {
    if (scrollView_) scrollView_->scrollWheel(event);
  };
  editorHost_->show();
  editor_->show();
  layoutCellEditor();
  editor_->setFocus();
  if (editing.editingChanged) editing.editingChanged(true);
  if (editing.editorChanged) editing.editorChanged();
  update();
}

// True means the key was used up; false leaves it to the editor as ordinary input. The window's
// hook is asked first and can take any key, even Escape.
bool GridView::editorCommandKey(QKeyEvent* event) {
  if (editing.editorKey && editing.editorKey(event)) return true;
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  // Ctrl+Shift+Return, the key other spreadsheets enter an array formula with, enters the cell
  // as Return does (a formula spills by itself here); as a line break it would stay at the
  // formula's end.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      modifiers == (Qt::ControlModifier | Qt::ShiftModifier))
    return editorDelegate.handleKey(EditorKey::newline, false);
  if (modifiers & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier)) return false;
  const bool shift = modifiers & Qt::ShiftModifier;
  switch (event->key()) {
    case Qt::Key_Escape: return editorDelegate.handleKey(EditorKey::escape, shift);
    case Qt::Key_Return:
    case Qt::Key_Enter: return editorDelegate.handleKey(EditorKey::newline, shift);
    // Shift-Tab can arrive as Tab with Shift or as Backtab, and both end as the same backward
    // move.
    case Qt::Key_Tab: return editorDelegate.handleKey(shift ? EditorKey::backtab : EditorKey::tab, shift);
    case Qt::Key_Backtab: return editorDelegate.handleKey(EditorKey::backtab, true);
    default: return false;
  }
}

// Returns false only when the commit hook refuses the entry; with no editor open there is nothing
// to refuse, so the answer is true. Callers use it as permission to go on.
bool GridView::finishCellEditing(bool commit) {
  if (!editor_) return true;
  const std::string text = editor_->inputText();
  // The address noted at the start of the edit is used because the selection may have moved since.
  const Address address = editingAddress_.value_or(selection.active());
  if (commit && editing.commit) {
    std::optional<std::vector<RichRun>> runs;
    if (editor_->hasCustomTextStyle()) runs = editor_->draftCell().richRuns();
    // A refused entry keeps the editor open with exactly what was typed: nothing is lost.
    if (!editing.commit(text, address, runs)) {
      // Tested again because the commit hook runs outside code, which may have closed the editor.
      if (editor_) editor_->setFocus();
      return false;
    }
  }
  CellTextEditor* closing = editor_;
  CellEditorClip* host = editorHost_;
  // The members are cleared before the hide and the focus change. If either leads back into this
  // method, it finds no editor and returns at once.
  editor_ = nullptr;
  editorHost_ = nullptr;
  editingAddress_.reset();
  draftText_.clear();
  // Must be asked before the host is hidden, since hiding takes the focus away and the grid would
  // not claim it back.
  const bool hadFocus = closing->hasFocus();
  closing->commandKey = nullptr;
  closing->textEdited = nullptr;
  closing->caretMoved = nullptr;
  host->hide();
  if (hadFocus) setFocus();
  // The editor may be inside its own key handler: it goes once that returns.
  host->deleteLater();
  editorTarget_.reset();
  if (editing.editingChanged) editing.editingChanged(false);
  // A discarded draft leaves the recovery copy too.
  if (editorDelegate.scheduleRecoverySnapshot) editorDelegate.scheduleRecoverySnapshot();
  update();
  return true;
}

// Works in sheet units with two rectangles: e is the box the editor wants, and host is the part of
// it allowed to show. The editor is placed relative to the host, so its text stays in position
// when the host is cut.
void GridView::layoutCellEditor() {
  if (!editor_ || !editingAddress_ || !editorHost_) return;
  const Sheet* current = source_.sheet ? source_.sheet() : nullptr;
  if (current) ensureGeometry(*current);
  const GridRect viewport = viewportRect();
  const Address cell = *editingAddress_;
  const GridRect r = geometry_.cellRect(cell.row, cell.col, viewport);
  // The editor covers the cell inset by one point and grows with its text up to the view's edge.
  const double m = scrollView_ ? scrollView_->magnification() : 1.0;
  // wantedSize deals in widget pixels, so the cell's inner size is multiplied by the magnification
  // going in and the answer divided by it coming out.
  const QSizeF wanted = editor_->wantedSize(QSizeF(std::max(r.width - 2, 1.0) * m, std::max(r.height - 2, 1.0) * m)) / m;
  // Space up to the right edge of the view, but at least the cell's own inner width: a cell at x
  // 700, 100 wide, in a view ending at 900 gives max(199, 98) = 199.
  const double room = std::max(viewport.right() - (r.x + 1), r.width - 2);
  const GridRect e{r.x + 1, r.y + 1, std::min(wanted.width(), room), wanted.height()};
  GridRect clip;
  // Finds the pane that shows the cell. A cell scrolled out of view is in none; the host then
  // shrinks to nothing while the edit stays open.
  const std::int64_t position = geometry_.displayedPosition(cell.row);
  for (const GridRegion& region : geometry_.visibleRegions(viewport)) {
    if (std::find(region.rows.begin(), region.rows.end(), position) == region.rows.end()) continue;
    if (std::find(region.columns.begin(), region.columns.end(), cell.col) == region.columns.end()) continue;
    clip = region.rect;
    break;
  }
  const double left = std::max({std::min(r.x, e.x), clip.x, viewport.x});
  const double top = std::max({std::min(r.y, e.y), clip.y, viewport.y});
  const double right = std::min({std::max(r.right(), e.right()), clip.right(), viewport.right()});
  const double bottom = std::min({std::max(r.bottom(), e.bottom()), clip.bottom(), viewport.bottom()});
  GridRect host{left, top, right - left, bottom - top};
  if (host.isEmpty()) host = GridRect{r.x, r.y, 0, 0};
  // Positions are rounded down and sizes up, so fractions do not shave a pixel off the size: a
  // width of 30.2 becomes 31.
  const auto toView = [&](double x, double y, double w, double h) {
    return QRect(static_cast<int>(std::floor((x - viewport.x) * m)), static_cast<int>(std::floor((y - viewport.y) * m)),
                 static_cast<int>(std::ceil(w * m)), static_cast<int>(std::ceil(h * m)));
  };
  editorHost_->setGeometry(toView(host.x, host.y, host.width, host.height));
  editor_->setGeometry(QRect(static_cast<int>(std::floor((e.x - host.x) * m)), static_cast<int>(std::floor((e.y - host.y) * m)),
                             static_cast<int>(std::ceil(e.width * m)), static_cast<int>(std::ceil(e.height * m))));
}

QPointF GridView::gridPoint(QPointF position) const {
  const double m = scrollView_ ? scrollView_->magnification() : 1.0;
  const GridRect viewport = viewportRect();
  return QPointF(viewport.x + position.x() / m, viewport.y + position.y() / m);
}

// A drawing under the mouse takes the press before the cells do.
void GridView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && drawings_->press(gridPoint(event->position()), 1, viewportRect())) {
    setFocus();
    event->accept();
    return;
  }
  mouse_->press(event, 1);
}
void GridView::mouseMoveEvent(QMouseEvent* event) {
  // A drawing being dragged takes the moves before the cells do, so the selection does not grow
  // beneath it; the release is offered in the same order.
  if (drawings_->dragTo(gridPoint(event->position()))) {
    event->accept();
    return;
  }
  mouse_->move(event);
}
void GridView::mouseReleaseEvent(QMouseEvent* event) {
  if (drawings_->release()) {
    event->accept();
    return;
  }
  mouse_->release(event);
}
void GridView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && drawings_->press(gridPoint(event->position()), 2, viewportRect())) {
    event->accept();
    return;
  }
  mouse_->press(event, 2);
}

void GridView::contextMenuEvent(QContextMenuEvent* event) {
  if (contextMenuRequested) contextMenuRequested(event);
  // Accepted even when no hook is set, so the request does not travel on to a parent widget.
  event->accept();
}

// Gives the widget itself if it is a grid, otherwise the first grid among its descendants at any
// depth, and null for a null widget or when there is none.
GridView* gridViewWithin(QWidget* widget) {
  if (!widget) return nullptr;
  if (auto* grid = dynamic_cast<GridView*>(widget)) return grid;
  for (QWidget* child : widget->findChildren<QWidget*>())
    if (auto* grid = dynamic_cast<GridView*>(child)) return grid;
  return nullptr;
}

}  // namespace tarnell
