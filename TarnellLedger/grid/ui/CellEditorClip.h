#pragma once
// The small view that holds the in-cell editor on the grid. It is sized to the part of the
// edited cell that shows in its region of the grid, so the editor (which keeps the whole
// cell's size) never paints over the header strips or frozen panes it does not belong to:
// a child widget is clipped to its parent.
#include <QWidget>

namespace tarnell {

class CellEditorClip final : public QWidget {
 public:
  explicit CellEditorClip(QWidget* parent);
};

}  // namespace tarnell
