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
class TarnellDocument;

// Paints the marks of one cell (rect in grid coordinates).
void drawAnnotationIndicators(QPainter& painter, bool note, bool link, const QRectF& rect);

class AnnotationMarks final : public QObject {
 public:
  // Adds the marks to the grid's cell overlay, after whatever it already draws.
  static AnnotationMarks* install(TarnellDocument& document, GridView& grid);

 private:
  AnnotationMarks(TarnellDocument& document, GridView& grid);
  // The index of the shown sheet, rebuilt when the sheet or the document's render generation
  // changed since the last paint.
  const AnnotationIndex& indexFor(const Sheet& sheet);

  TarnellDocument& document_;
  AnnotationIndex index_;
  std::string indexedSheet_;
  std::uint64_t indexedGeneration_ = 0;
  const void* indexedNotes_ = nullptr;
  const void* indexedLinks_ = nullptr;
  bool indexed_ = false;
};

}  // namespace tarnell
