#pragma once
// Paints the grid until none of its drawings' pictures is still being made, however long a busy
// machine takes: false only when that never happens.
#include <QCoreApplication>
#include <QTest>

#include "grid/ui/DrawingLayer.h"
#include "grid/ui/GridView.h"
#include "window_wait.h"

namespace tarnell {

inline bool paintUntilDrawingsSettle(GridView& grid) {
  return QTest::qWaitFor(
      [&] {
        grid.repaint();
        QCoreApplication::processEvents();
        if (grid.drawings().pendingRenders() != 0) return false;
        grid.repaint();
        QCoreApplication::processEvents();
        return grid.drawings().pendingRenders() == 0;
      },
      kWindowWaitMs);
}

}  // namespace tarnell
