/*
 * Places, paints and drags a sheet's floating charts and pictures from a list that reload
 * rebuilds. On ordinary sheets anchorRect turns an anchor into left-to-right grid coordinates and
 * pinnedRect mirrors and shifts them for one region; paint and press share this pair, so clicks
 * land where drawings are seen. preview answers from the cache or starts a background render,
 * whose delivery repaints the view so that the next paint finds the bitmap. dragTo changes only a
 * draft anchor, and release sends it off as a command without touching the list.
 */
#include "grid/ui/DrawingLayer.h"

#include <QCache>
#include <QFont>
#include <QKeyEvent>
#include <QMetaObject>
#include <QPainter>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <map>
#include <vector>

#include "grid/ui/GridView.h"
#include "grid/ui/WorkbookScrollView.h"
#include "model/Queries.h"
#include "model/WorkbookJSON.h"
#include "theme/ui/ThemeCenter.h"
#include "theme/ui/ThemedControls.h"

namespace tarnell {

namespace {

// Absolute anchors are measured from the corner where the two headers end, and a drag may not move
// a drawing's left or top edge past it.
constexpr double kDrawingHeaderWidth = 54;
constexpr double kDrawingHeaderHeight = 30;
// At most about 100 previews: every entry costs at least a hundredth of the budget.
constexpr qsizetype kDrawingCacheCost = 32'000'000;
// 320,000 bytes. Small pictures and bare messages are charged this much, so the budget bounds the
// number of entries as well as their memory.
constexpr qsizetype kDrawingEntryCost = kDrawingCacheCost / 100;

QRectF drawingQRect(const GridRect& rect) { return QRectF(rect.x, rect.y, rect.width, rect.height); }

// Strict on all sides: a drawing that ends at x = 100 does not meet a region that starts at 100.
bool drawingRectsMeet(const GridRect& a, const GridRect& b) {
  return a.x < b.right() && b.x < a.right() && a.y < b.bottom() && b.y < a.bottom();
}

// Edges count as inside, so a point on a shared edge is held by both rectangles and the caller's
// search order decides.
bool drawingRectHolds(const GridRect& rect, QPointF point) {
  return point.x() >= rect.x && point.x() <= rect.right() && point.y() >= rect.y && point.y() <= rect.bottom();
}

// The whole area under the headers: every visible region together.
GridRect drawingBodyRect(const std::vector<GridRegion>& regions) {
  // The bounds start inverted (left at +infinity, right at -infinity), so the first region sets
  // them all; if every region is empty they stay inverted and the result is an empty rectangle.
  double left = std::numeric_limits<double>::infinity(), top = left;
  double right = -left, bottom = -left;
  for (const GridRegion& region : regions) {
    if (region.rect.isEmpty()) continue;
    left = std::min(left, region.rect.x);
    top = std::min(top, region.rect.y);
    right = std::max(right, region.rect.right());
    bottom = std::max(bottom, region.rect.bottom());
  }
  if (!(left < right && top < bottom)) return {};
  return GridRect{left, top, right - left, bottom - top};
}

}  // namespace

// The previews of one grid: finished bitmaps by key, the renders under way with their stop
// flags, and the one thread they run on. Touched on the main thread only, but for the renders.
struct DrawingLayer::Cache {
  // Owns its bitmaps and evicts the least recently used ones once the summed cost passes the
  // budget.
  QCache<QString, charts::DrawingBitmap> images{kDrawingCacheCost};
  std::map<QString, std::shared_ptr<std::atomic<bool>>> pending;
  std::optional<std::uint64_t> generation;
  QThreadPool queue;

  Cache() { queue.setMaxThreadCount(1); }
  // Raises the stop flags first so that queued jobs skip their work, then waits for the one
  // running. This must not happen on the preview thread, which would wait for itself; that is why
  // a job carries only a weak pointer to the cache and locks it in the delivery.
  ~Cache() {
    stopPending();
    queue.waitForDone();
  }
  void stopPending() {
    for (auto& entry : pending) entry.second->store(true);
  }
  // Keys do not contain the generation, so a new one has to empty the cache. Renders still under
  // way are forgotten here, and their deliveries are dropped when they arrive.
  void resetForGeneration(std::uint64_t value) {
    if (generation && *generation == value) return;
    stopPending();
    pending.clear();
    images.clear();
    generation = value;
  }
};

DrawingLayer::DrawingLayer(GridView& grid) : grid_(grid), cache_(std::make_shared<Cache>()) {}

DrawingLayer::~DrawingLayer() = default;

int DrawingLayer::pendingRenders() const { return static_cast<int>(cache_->pending.size()); }

// Matches the sheet and object part of the key that preview builds and ignores the sizes. When
// several sizes are cached, whichever key comes first is returned.
std::optional<charts::DrawingBitmap> DrawingLayer::shownPreview(const std::string& id) const {
  const QString prefix = QString::fromStdString(sheetID_ + ":" + id + ":");
  for (const QString& key : cache_->images.keys())
    if (key.startsWith(prefix))
      if (const charts::DrawingBitmap* found = cache_->images.object(key)) return *found;
  return std::nullopt;
}

void DrawingLayer::reload(const Sheet& sheet) {
  items_ = charts::drawingItems(sheet);
  sheetID_ = sheet.id;
  rightToLeft_ = sheet.rightToLeft.value_or(false);
  // True only with at least one drawing, which lets press take the last item without checking for
  // an empty list.
  fillsView_ = sheet.readOnlyReason.has_value() && !items_.empty();
  // The extent is an estimate in default-sized cells, with a lower limit of 1 on the unit so that
  // a zero default cannot divide by zero.
  const double rowUnit = sheet.defaultRowHeight ? std::max(*sheet.defaultRowHeight, 1.0) : 29;
  const double columnUnit = sheet.defaultColumnWidth ? std::max(*sheet.defaultColumnWidth, 1.0) : 136;
  std::int64_t rows = 0;
  std::int64_t columns = 0;
  for (const charts::DrawingItem& each : items_) {
    const DrawingAnchor& a = each.anchor;
    const double down = std::ceil((std::max(a.offsetY, 0.0) + a.height) / rowUnit);
    const double across = std::ceil((std::max(a.offsetX, 0.0) + a.width) / columnUnit);
    const std::int64_t lastRow = a.end ? a.end->row : a.start.row;
    const std::int64_t lastColumn = a.end ? a.end->col : a.start.col;
    // A drawing 290 high at offset 0 in row 5, with the default unit of 29, gives 10 rows and
    // reaches 5 + 10 + 4 = 19. Infinite or NaN sizes are skipped and the rest cut to 1e9, because
    // converting an out-of-range double to an integer is undefined.
    if (std::isfinite(down)) rows = std::max(rows, lastRow + static_cast<std::int64_t>(std::min(down, 1e9)) + 4);
    if (std::isfinite(across)) columns = std::max(columns, lastColumn + static_cast<std::int64_t>(std::min(across, 1e9)) + 2);
  }
  extent_ = {std::min(rows, kMaxRows), std::min(columns, kMaxColumns)};
  // Runs before the check below, so a newly listed object replaces the old selection. An id that
  // is not listed yet keeps waiting for a later reload.
  if (pendingSelection_ && item(*pendingSelection_)) {
    selected_ = pendingSelection_;
    pendingSelection_.reset();
  }
  if (selected_ && !item(*selected_)) selected_.reset();
  if (drag_ && !item(drag_->id)) drag_.reset();
}

// The pointer leads into the list and is valid only until the next reload.
const charts::DrawingItem* DrawingLayer::item(const std::string& id) const {
  for (const charts::DrawingItem& each : items_)
    if (each.id == id) return &each;
  return nullptr;
}

void DrawingLayer::select(std::optional<std::string> id) {
  selected_ = std::move(id);
  grid_.update();
}

// An id waiting in pendingSelection_ is kept, so moving the active cell does not cancel the
// selection of a picture about to arrive.
void DrawingLayer::clear() {
  if (!selected_ && !drag_) return;
  selected_.reset();
  drag_.reset();
  grid_.update();
}

GridRect DrawingLayer::anchorRect(const DrawingAnchor& anchor) const {
  const GridGeometry& geometry = grid_.geometry();
  const std::vector<double>& columns = geometry.columnOffsets();
  // Left edge of a column, or the given fallback when the geometry has no offset for it.
  const auto columnLeft = [&](std::int64_t column, double outside) {
    return column >= 0 && column < static_cast<std::int64_t>(columns.size()) ? columns[static_cast<std::size_t>(column)]
                                                                            : outside;
  };
  GridRect rect;
  if (anchor.absolute.value_or(false)) {
    rect.x = kDrawingHeaderWidth + anchor.offsetX;
    rect.y = kDrawingHeaderHeight + anchor.offsetY;
  } else {
    rect.x = columnLeft(anchor.start.col, kDrawingHeaderWidth) + anchor.offsetX;
    rect.y = geometry.sheetRowTop(anchor.start.row) + anchor.offsetY;
  }
  if (!anchor.end) {
    rect.width = anchor.width;
    rect.height = anchor.height;
  } else {
    // With an end cell the size follows the columns and rows between the two corners, so it
    // changes with their widths and heights; the stored width and height are not used.
    rect.width = columnLeft(anchor.end->col, rect.x) + anchor.endOffsetX.value_or(0) - rect.x;
    rect.height = geometry.sheetRowTop(anchor.end->row) + anchor.endOffsetY.value_or(0) - rect.y;
  }
  // An end that lies before the start would give a negative size.
  rect.width = std::max(rect.width, 0.0);
  rect.height = std::max(rect.height, 0.0);
  return rect;
}

// The kind is also the index of the region in visibleRegions; paint and press rely on that order.
GridRect DrawingLayer::pinnedRect(int kind, const GridRect& rect, const GridRect& viewport) const {
  GridRect placed = rect;
  const double frame = grid_.geometry().width();
  // In a frame 1000 wide, a drawing at x = 100 with width 200 is mirrored to 1000 - 300 = 700.
  if (rightToLeft_) placed.x = frame - (rect.x + rect.width);
  if (kind == 1 || kind == 3) placed.y += viewport.y;
  // Frozen columns stay with the viewport's left edge, or its right edge when mirrored: with the
  // frame at 1000 and the viewport ending at 800, the drawing at 700 moves by -200 to 500.
  if (kind == 2 || kind == 3) placed.x += rightToLeft_ ? viewport.right() - frame : viewport.x;
  return placed;
}

// Never waits for a render. An empty result means that one is under way, that the queue is full or
// that charts have no renderer; paintItem then shows the placeholder.
std::optional<charts::DrawingBitmap> DrawingLayer::preview(const charts::DrawingItem& each, const GridRect& rect) {
  const std::uint64_t generation = grid_.generation();
  cache_->resetForGeneration(generation);
  double device = grid_.devicePixelRatioF();
  // Zooming in asks for more pixels and so for a new key; the placeholder shows until that size is
  // rendered.
  if (grid_.scrollView()) device *= grid_.scrollView()->magnification();
  // One scale for both directions keeps the proportions while holding the bitmap to about 1600 by
  // 1200. A 3200 x 600 rectangle on a device ratio of 2 gets min(2, 0.5, 2) = 0.5, so 1600 x 300
  // pixels.
  const double m = std::min({device, 1'600 / std::max(rect.width, 1.0), 1'200 / std::max(rect.height, 1.0)});
  const int pixelWidth = std::max(1, static_cast<int>(std::ceil(m * rect.width)));
  const int pixelHeight = std::max(1, static_cast<int>(std::ceil(m * rect.height)));
  // Both sizes belong in the key, as a chart is laid out for its rectangle and not just scaled:
  // 100 x 50 at ratio 2 ends in "200x100:100x50". shownPreview depends on the leading sheet and
  // object ids.
  const QString key = QString::fromStdString(sheetID_ + ":" + each.id + ":") + QString::number(pixelWidth) + "x" +
                      QString::number(pixelHeight) + ":" + QString::number(static_cast<long long>(rect.width)) + "x" +
                      QString::number(static_cast<long long>(rect.height));
  if (const charts::DrawingBitmap* found = cache_->images.object(key)) return *found;
  // A drawing turned away because eight renders are pending is not lost: each accepted delivery
  // repaints the view, and that paint asks again.
  if (cache_->pending.count(key) || static_cast<int>(cache_->pending.size()) >= kMaxPendingRenders) return std::nullopt;

  std::function<charts::DrawingBitmap()> render;
  std::string failure = charts::kUndecodableImageMessage;
  if (each.image) {
    // Copied because the render runs on the preview thread while a reload may replace the list.
    const PreservedRecord record = each.record;
    render = [record, pixelWidth, pixelHeight] { return charts::decodeImagePreview(record, pixelWidth, pixelHeight); };
  } else {
    if (!chartRenderer) return std::nullopt;  // no chart preview yet: the placeholder stays
    // The copy takes the size of the rectangle being painted, which during a resize or on a
    // view-filling sheet differs from the stored anchor.
    charts::WorkbookChart chart = *each.chart;
    chart.anchor.width = rect.width;
    chart.anchor.height = rect.height;
    failure = charts::kChartPreviewFailed;
    std::function<charts::ChartPreviewPicture(int, int)> draw = chartRenderer(chart);
    const std::string summary = each.name + ". Chart.";
    render = [draw, pixelWidth, pixelHeight, summary] {
      charts::DrawingBitmap bitmap;
      if (!draw) {
        bitmap.message = charts::kChartPreviewFailed;
        return bitmap;
      }
      charts::ChartPreviewPicture picture = draw(pixelWidth, pixelHeight);
      bitmap.image = std::move(picture.image);
      bitmap.message = std::move(picture.message);
      // Without a message, a cached bitmap with no image would read "Preparing chart" for as long
      // as it stayed cached.
      if (bitmap.image.isNull() && !bitmap.message) bitmap.message = charts::kChartPreviewFailed;
      if (!bitmap.message) bitmap.summary = summary;
      return bitmap;
    };
  }
  // The token both stops the render and identifies it: a delivery counts only if the pending entry
  // under its key still holds this same token.
  auto token = std::make_shared<std::atomic<bool>>(false);
  cache_->pending[key] = token;
  const std::weak_ptr<Cache> weakCache = cache_;
  QPointer<GridView> view(&grid_);
  cache_->queue.start([render = std::move(render), failure, token, weakCache, view, key, generation] {
    charts::DrawingBitmap bitmap;
    // A render that throws shows its drawing's sentence rather than leaving it waiting.
    try {
      // A stopped job skips the render but still posts its delivery, which then discards the empty
      // bitmap.
      if (!token->load()) bitmap = render();
    } catch (const std::exception&) {
      bitmap = charts::DrawingBitmap();
      bitmap.message = failure;
    }
    QMetaObject::invokeMethod(
        view.data() ? static_cast<QObject*>(view.data()) : nullptr,
        [bitmap = std::move(bitmap), token, weakCache, view, key, generation]() mutable {
          // Runs on the main thread, where the cache may be touched. By now the view or cache may
          // be gone or the generation changed, so everything is checked again before the result is
          // stored.
          const std::shared_ptr<Cache> cache = weakCache.lock();
          if (!view || !cache || cache->generation != generation) return;
          const auto entry = cache->pending.find(key);
          if (entry == cache->pending.end() || entry->second != token) return;
          cache->pending.erase(entry);
          if (token->load()) return;
          const qsizetype bytes = bitmap.image.isNull() ? 256 : bitmap.image.bytesPerLine() * bitmap.image.height();
          // The cache takes ownership of the bitmap. A full 1600 x 1200 image at four bytes a
          // pixel costs 7.68 million, so about four of those fit.
          cache->images.insert(key, new charts::DrawingBitmap(std::move(bitmap)), std::max(bytes, kDrawingEntryCost));
          view->update();
        },
        Qt::QueuedConnection);
  });
  return std::nullopt;
}

// Changes the painter's pen, brush and font without restoring them; both callers in paint wrap it
// in save and restore.
void DrawingLayer::paintItem(QPainter& painter, const charts::DrawingItem& each, const GridRect& rect) {
  const QRectF target = drawingQRect(rect);
  const std::optional<charts::DrawingBitmap> bitmap = preview(each, rect);
  if (bitmap && !bitmap->image.isNull()) {
    painter.drawImage(target, bitmap->image);
  } else {
    painter.fillRect(target, Qt::white);
    painter.setPen(QPen(QColor(200, 200, 200), 1));
    // Moved in by half the pen width so that the outline stays inside the drawing's rectangle.
    painter.drawRect(target.adjusted(0.5, 0.5, -0.5, -0.5));
    const std::string text = bitmap && bitmap->message ? *bitmap->message
                                                       : std::string("Preparing ") + (each.chart ? "chart" : "image") + "\u2026";
    QFont font = painter.font();
    font.setPointSizeF(12);
    painter.setFont(font);
    painter.setPen(QColor(110, 110, 110));
    const QRectF inner = target.adjusted(14, 14, -14, -14);
    if (inner.width() > 0 && inner.height() > 0) {
      const QString elided = painter.fontMetrics().elidedText(QString::fromStdString(text), Qt::ElideRight,
                                                              static_cast<int>(inner.width()));
      painter.drawText(inner, Qt::AlignCenter, elided);
    }
  }
  if (selected_ && *selected_ == each.id) {
    const QColor color = toQColor(ThemeCenter::shared().palette().selection);
    painter.setPen(QPen(color, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(target.adjusted(1, 1, -1, -1));
    // Only drawings that press lets the user drag get the corner handle.
    if (!each.unsupported()) painter.fillRect(QRectF(target.right() - 5, target.bottom() - 5, 10, 10), color);
  }
}

void DrawingLayer::paint(QPainter& painter, const GridRect& viewport) {
  if (items_.empty()) return;
  const std::vector<GridRegion> regions = grid_.geometry().visibleRegions(viewport);
  if (fillsView_) {
    const GridRect body = drawingBodyRect(regions);
    if (body.isEmpty()) return;
    painter.save();
    painter.setClipRect(drawingQRect(body), Qt::IntersectClip);
    // Every drawing gets the whole body, so the last in the list ends up on top, the same one
    // press selects.
    for (const charts::DrawingItem& each : items_) paintItem(painter, each, body);
    painter.restore();
    return;
  }
  for (std::size_t kind = 0; kind < regions.size(); ++kind) {
    const GridRect& clip = regions[kind].rect;
    if (clip.isEmpty()) continue;
    painter.save();
    painter.setClipRect(drawingQRect(clip), Qt::IntersectClip);
    // A drawing that crosses a frozen edge is painted in each region it meets, clipped to that
    // region. Its size is the same in all of them, so they share one preview.
    for (const charts::DrawingItem& each : items_) {
      // The dragged drawing follows its draft; the list keeps the old anchor until a reload.
      const DrawingAnchor& anchor = drag_ && drag_->id == each.id ? drag_->draft : each.anchor;
      const GridRect rect = pinnedRect(static_cast<int>(kind), anchorRect(anchor), viewport);
      if (rect.isEmpty() || !drawingRectsMeet(rect, clip)) continue;
      paintItem(painter, each, rect);
    }
    painter.restore();
  }
}

bool DrawingLayer::press(QPointF point, int clickCount, const GridRect& viewport) {
  const std::vector<GridRegion> regions = grid_.geometry().visibleRegions(viewport);
  if (fillsView_) {
    // The topmost drawing is selected where it covers the view; it is never dragged.
    if (!drawingRectHolds(drawingBodyRect(regions), point)) return false;
    const charts::DrawingItem& top = items_.back();
    selected_ = top.id;
    grid_.setAccessibleDescription(QString::fromStdString(top.name + ". " + (top.chart ? "Chart" : "Image") + " selected."));
    grid_.update();
    if (clickCount == 2 && perform) perform("editSelectedObject:", std::nullopt);
    return true;
  }
  // Frozen regions are tried before the body, and drawings from last to first, the reverse of the
  // painting order, so the topmost one under the pointer wins.
  for (int kind = static_cast<int>(regions.size()) - 1; kind >= 0; --kind) {
    if (regions[static_cast<std::size_t>(kind)].rect.isEmpty() ||
        !drawingRectHolds(regions[static_cast<std::size_t>(kind)].rect, point))
      continue;
    for (auto each = items_.rbegin(); each != items_.rend(); ++each) {
      const GridRect placed = pinnedRect(kind, anchorRect(each->anchor), viewport);
      if (placed.isEmpty() || !drawingRectHolds(placed, point)) continue;
      selected_ = each->id;
      grid_.setAccessibleDescription(QString::fromStdString(
          each->name + ". " + (each->chart ? "Chart" : "Image") +
          " selected. Use Insert > Edit Selected Object for data and position."));
      grid_.update();
      if (clickCount == 2) {
        // A double click opens the editor, so no drag may stay active to follow later mouse moves.
        drag_.reset();
        if (perform) perform("editSelectedObject:", std::nullopt);
        return true;
      }
      // An unsupported drawing can be selected, and the click is taken, but no drag starts.
      if (each->unsupported()) return true;
      Drag started;
      started.id = each->id;
      // Draft and original start equal, so a press and release without a drag step sends no
      // command.
      started.original = started.draft = each->anchor;
      started.origin = point;
      started.box = anchorRect(each->anchor);
      // Tested on the drawn rectangle: with its corner at (300, 150), a press at (290, 140)
      // resizes and one at (280, 140) moves.
      started.resizing = point.x() >= placed.right() - 12 && point.y() >= placed.bottom() - 12;
      drag_ = std::move(started);
      return true;
    }
  }
  selected_.reset();
  return false;
}

// Each step is worked out from the box and point at the press, not from the previous step, so
// limits and rounding do not add up along the way.
bool DrawingLayer::dragTo(QPointF point) {
  if (!drag_) return false;
  const GridGeometry& geometry = grid_.geometry();
  const double dx = point.x() - drag_->origin.x();
  const double dy = point.y() - drag_->origin.y();
  const GridRect& box = drag_->box;
  double x = box.x, y = box.y, width = box.width, height = box.height;
  if (drag_->resizing) {
    // A box 100 wide dragged by -80 would be 20 and is held at 40.
    width = box.width + dx <= kMinimumWidth ? kMinimumWidth : std::min(box.width + dx, 20'000.0);
    height = box.height + dy <= kMinimumHeight ? kMinimumHeight : std::min(box.height + dy, 20'000.0);
    // The box is unmirrored, so its right edge is the one drawn on the left. Keeping that edge
    // fixed makes the drawing grow towards the pointer.
    if (rightToLeft_) x = std::max(box.right() - width, kDrawingHeaderWidth);
  } else {
    x = std::max(rightToLeft_ ? box.x - dx : box.x + dx, kDrawingHeaderWidth);
    y = std::max(box.y + dy, kDrawingHeaderHeight);
  }
  const std::vector<double>& columns = geometry.columnOffsets();
  std::size_t column = 0;
  // Finds the last column starting at or before x. The final offset is left out of the search, as
  // it closes the last column and starts none.
  if (columns.size() >= 3)
    for (std::size_t i = 0; i + 1 < columns.size(); ++i)
      if (columns[i] <= x) column = i;
  // rowAtOffset gives a place among the displayed rows, not a sheet row. With rows 0, 2 and 5
  // displayed, position 1 is sheet row 2; the anchor needs the row, while the offset below is
  // taken from the position.
  const std::int64_t position = geometry.rowAtOffset(y);
  std::int64_t row = position;
  if (const auto& displayed = geometry.displayedRows())
    if (position >= 0 && position < static_cast<std::int64_t>(displayed->size())) row = (*displayed)[static_cast<std::size_t>(position)];
  const std::vector<double>& rows = geometry.rowOffsets();
  // Built from a start cell, offsets and a size only: no end cell or absolute flag is carried over
  // from the original anchor.
  DrawingAnchor anchor;
  anchor.start = Address{row, static_cast<std::int64_t>(column)};
  anchor.offsetX = x - (column < columns.size() ? columns[column] : kDrawingHeaderWidth);
  anchor.offsetY = y - (position >= 0 && position < static_cast<std::int64_t>(rows.size()) ? rows[static_cast<std::size_t>(position)]
                                                                                           : kDrawingHeaderHeight);
  anchor.width = width;
  anchor.height = height;
  // An invalid anchor is ignored and the last valid draft stays, but the drag goes on.
  if (isValidAnchor(anchor)) {
    drag_->draft = anchor;
    grid_.update();
  }
  return true;
}

bool DrawingLayer::release() {
  if (!drag_) return false;
  // Copied and cleared before the command runs, so whatever the command triggers finds no drag in
  // progress.
  const Drag finished = *drag_;
  drag_.reset();
  grid_.update();
  if (finished.draft != finished.original && perform) {
    Outcome<nlohmann::json> anchor = toJSONValue(finished.draft);
    if (anchor) perform("positionObject:", nlohmann::json{{"object", finished.id}, {"anchor", *anchor}});
  }
  return true;
}

bool DrawingLayer::key(QKeyEvent* event) {
  if (!selected_) return false;
  // Qt marks keys of the numeric keypad with this modifier; without removing it, Enter on the
  // keypad would be refused as a modified key.
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  if (modifiers != Qt::NoModifier) return false;
  switch (event->key()) {
    case Qt::Key_Escape:
      clear();
      return true;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
      // The command comes before clear, because it reads the id that clear drops.
      if (perform) perform("deleteSelectedObject:", nlohmann::json{{"object", *selected_}});
      clear();
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (perform) perform("editSelectedObject:", std::nullopt);
      return true;
    default:
      return false;
  }
}

}  // namespace tarnell
