#pragma once
// The marks of notes and hyperlinks in the grid: a red triangle in the top-right corner of a
// cell with a note, a short underline at the bottom left of every cell a link covers.
#include <QObject>
#include <QRectF>

#include <cstdint>
#include <string>

#include "model/Annotations.h"

class QPainter;

namespace tarnell {

class GridView;

// Paints the marks of one cell (rect in grid coordinates).
void drawAnnotationIndicators(QPainter& painter, bool note, bool link, const QRectF& rect);

class AnnotationMarks final : public QObject {
 public:
  // Adds the marks to the grid's cell overlay, after whatever it already draws.
  static AnnotationMarks* install(GridView& grid);

 private:
  explicit AnnotationMarks(GridView& grid);
  // The index of the shown sheet, rebuilt when the sheet or its notes or links changed since
  // the last paint. The lists indexed are held, so their storage is never reused meanwhile.
  const AnnotationIndex& indexFor(const Sheet& sheet);

  AnnotationIndex index_;
  std::string indexedSheet_;
  SharedOptional<std::vector<CellNote>> indexedNotes_;
  SharedOptional<std::vector<CellHyperlink>> indexedLinks_;
  bool indexed_ = false;
};

}  // namespace tarnell
