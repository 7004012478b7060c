#pragma once
// The grid's mouse: a click tries, in order, a reference pick into the formula being typed, the
// open edits' commit, a header edge, the column-letter and row-number strips, the fill handle
// and a cell; a drag grows whichever of these began; the release ends it. Window work is
// reached through the hooks, so the grid works (selecting only) without a window.
#include <QPointF>

#include <cstdint>
#include <functional>
#include <optional>

#include "grid/HeaderResize.h"
#include "grid/MouseSelection.h"
#include "model/Address.h"

class QMouseEvent;

namespace tarnell {

class GridView;

class GridMouseHandler {
 public:
  explicit GridMouseHandler(GridView& grid) : grid_(grid) {}

  // A formula is being typed and the cell was taken as a reference pick (true stops the click).
  std::function<bool(Address cell)> beginReferencePick;
  std::function<void(Address cell)> dragReferencePick;
  std::function<void()> endReferencePick;
  std::function<bool()> referencePickRunning;
  // Commits the formula-bar draft and the in-cell edit; false when either refuses.
  std::function<bool()> finishEdits;
  // Double click on a header edge; a finished header drag.
  std::function<void(std::int64_t column)> fitColumn;
  std::function<void(std::int64_t row)> fitRow;
  std::function<void(std::int64_t column, double width)> resizeColumn;
  std::function<void(std::int64_t row, double height)> resizeRow;
  // A released fill-handle drag: the source rectangle and the direction; the grid's selection
  // is the target.
  std::function<void(const Selection& source, FillDirection direction)> fillSelection;
  // A double click on a cell opens the in-cell editor.
  std::function<void()> editActiveCell;
  // Whether a press at a point of a cell hit a table header's filter button (which then
  // opened its column's filter): the press goes no further.
  std::function<bool(Address cell, QPointF point)> filterButtonAt;

  // Drops every hook (the window is going away).
  void detachWindow();

  void press(QMouseEvent* event, int clickCount);
  void move(QMouseEvent* event);
  void release(QMouseEvent* event);
  // Escape during a header drag drops it.
  bool cancelHeaderResize();

  bool filling() const { return filling_; }
  FillDirection fillDirection() const { return fillDirection_; }
  const std::optional<HeaderResizeDrag>& headerDrag() const { return headerDrag_; }

 private:
  QPointF gridPoint(const QPointF& widgetPoint) const;
  double magnification() const;
  void autoscroll(const QPointF& widgetPoint);
  void endHeaderResize(bool commit);
  void updateCursor(const QPointF& widgetPoint);

  GridView& grid_;
  bool filling_ = false;
  Selection fillStart_;
  FillDirection fillDirection_ = FillDirection::down;
  bool selecting_ = false;
  // A press on the column letters or row numbers: a drag grows the span of whole columns or rows.
  enum class HeaderSpan { none, columns, rows };
  HeaderSpan headerSpan_ = HeaderSpan::none;
  std::optional<HeaderResizeDrag> headerDrag_;
};

}  // namespace tarnell
