#pragma once
// The charts and pictures that float over a grid's cells: their list in stacking order, where
// each one lies, their previews (rendered off the main thread, one at a time, and kept in a
// bounded cache per grid), painting with placeholders, and selecting, moving and resizing
// them with the mouse. A finished move or resize is handed to the window as the command
// "positionObject:"; keys on a selected object run the object commands.
#include <QImage>
#include <QPointF>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "charts/DrawingModel.h"
#include "charts/ui/ChartPreviewRenderer.h"
#include "charts/ui/ImagePreview.h"
#include "grid/GridGeometry.h"
#include "model/Sheet.h"

class QKeyEvent;
class QPainter;

namespace tarnell {

class GridView;

class DrawingLayer {
 public:
  static constexpr double kMinimumWidth = 40;
  static constexpr double kMinimumHeight = 30;
  static constexpr int kMaxPendingRenders = 8;

  // A move or resize in progress.
  struct Drag {
    std::string id;
    DrawingAnchor original;
    DrawingAnchor draft;
    QPointF origin;  // grid coordinates where it began
    GridRect box;    // the drawing's rectangle then, unpinned and unmirrored
    bool resizing = false;
  };

  explicit DrawingLayer(GridView& grid);
  ~DrawingLayer();
  DrawingLayer(const DrawingLayer&) = delete;
  DrawingLayer& operator=(const DrawingLayer&) = delete;

  // Rebuilds the list from the sheet (the grid's geometry reload calls it); a selection or
  // drag whose object is gone is dropped.
  void reload(const Sheet& sheet);
  const std::vector<charts::DrawingItem>& items() const { return items_; }
  // Rows and columns the drawings reach (capped at the sheet's limits).
  std::pair<std::int64_t, std::int64_t> extent() const { return extent_; }

  const std::optional<std::string>& selectedID() const { return selected_; }
  void select(std::optional<std::string> id);
  // Selected once the next reload lists it (a picture a command is about to insert).
  void selectWhenListed(std::string id) { pendingSelection_ = std::move(id); }
  const std::optional<Drag>& drag() const { return drag_; }
  // Drops the selection and any drag (moving the active cell).
  void clear();

  // Where an anchor lies in grid coordinates, and where it is drawn in a region of that kind
  // (0 body, 1 frozen rows, 2 frozen columns, 3 corner), mirrored on a right-to-left sheet.
  GridRect anchorRect(const DrawingAnchor& anchor) const;
  GridRect pinnedRect(int kind, const GridRect& rect, const GridRect& viewport) const;

  void paint(QPainter& painter, const GridRect& viewport);
  // A mouse-down at a point in grid coordinates: true when a drawing took it.
  bool press(QPointF point, int clickCount, const GridRect& viewport);
  // One drag step; true while a drag runs.
  bool dragTo(QPointF point);
  // The mouse-up: ends a drag, handing a changed anchor to the window; true when a drag ran.
  bool release();
  // Delete, Backspace, Escape, Return and Enter while a drawing is selected; true when taken.
  bool key(QKeyEvent* event);

  // Runs a window command: with arguments at once, without them through its dialog. Set by
  // the window; without it nothing is committed.
  std::function<void(const std::string& id, const std::optional<nlohmann::json>& args)> perform;
  // Makes the render of a chart preview at a pixel size: called on the main thread, its result
  // runs on the preview thread (so it must hold copies of what it reads). Unset, charts show
  // their placeholder.
  std::function<std::function<charts::ChartPreviewPicture(int pixelWidth, int pixelHeight)>(
      const charts::WorkbookChart& chart)>
      chartRenderer;

  // Renders finished and not yet delivered (tests wait for them).
  int pendingRenders() const;
  // What the drawing shows now, at whatever size it was last rendered: nothing while its
  // placeholder waits for a render.
  std::optional<charts::DrawingBitmap> shownPreview(const std::string& id) const;
  // A sheet whose cells cannot be edited (a chart sheet) shows its drawings over the whole view,
  // and none of them is moved or resized there.
  bool fillsView() const { return fillsView_; }

 private:
  struct Cache;
  const charts::DrawingItem* item(const std::string& id) const;
  std::optional<charts::DrawingBitmap> preview(const charts::DrawingItem& item, const GridRect& rect);
  void paintItem(QPainter& painter, const charts::DrawingItem& item, const GridRect& rect);

  GridView& grid_;
  std::vector<charts::DrawingItem> items_;
  std::pair<std::int64_t, std::int64_t> extent_{0, 0};
  std::optional<std::string> selected_;
  std::optional<std::string> pendingSelection_;
  std::optional<Drag> drag_;
  std::string sheetID_;
  bool rightToLeft_ = false;
  bool fillsView_ = false;
  std::shared_ptr<Cache> cache_;
};

}  // namespace tarnell
