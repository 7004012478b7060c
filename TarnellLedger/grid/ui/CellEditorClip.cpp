#include "grid/ui/CellEditorClip.h"

namespace tarnell {

CellEditorClip::CellEditorClip(QWidget* parent) : QWidget(parent) {
  // Only the editor paints: the host itself is transparent.
  setAttribute(Qt::WA_NoSystemBackground);
  setAutoFillBackground(false);
  setFocusPolicy(Qt::NoFocus);
}

}  // namespace tarnell
