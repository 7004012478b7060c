#pragma once
// A cell's look laid out for painting: the look (grid/CellLook.h) with its text laid out by
// Qt's text engine in the workbook's fonts, and where that text sits inside the cell. Built
// once per cell and size and kept in the grid's presentation cache; painting one costs only
// the drawing.
#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formatting/ui/CellFont.h"
#include "grid/CellLook.h"

class QPainter;
class QTextLayout;

namespace tarnell {

struct CellPresentation {
  CellLook look;
  QColor fill = Qt::white;
  std::shared_ptr<const QTextLayout> text;  // nothing when no text is drawn
  QRectF textRect;                          // relative to the cell's top-left corner
  bool textInside = false;                  // every line lies within the cell: drawn without a clip
  std::int64_t bytes = 256;
};

// The fonts of cell styles, each made once for a run over many cells (the pages of a PDF): a
// font made anew for every cell looks its font engine up again whenever its text is shaped. A
// cache belongs to one thread, as the fonts it hands out.
class CellFontCache {
 public:
  // `characterGlyphs`: the fonts keep each character its own glyph (withCharacterGlyphs), as
  // text for a PDF must.
  explicit CellFontCache(bool characterGlyphs = false) : characterGlyphs_(characterGlyphs) {}
  QFont fontOf(const CellStyle& style);

 private:
  struct Entry {
    std::optional<std::string> name;
    std::optional<double> size;
    bool bold = false;
    std::optional<bool> italic;
    std::optional<std::string> underline;
    std::optional<bool> strike;
    QFont font;
  };
  std::vector<Entry> entries_;
  bool characterGlyphs_ = false;
};

CellPresentation makeCellPresentation(const Cell& cell, const Value& value, const ConditionalPaint& conditional,
                                      std::string_view displayText, QSizeF cellSize);
// The same for a value formatted under the cell's own style: its number format's colour and a
// "*x" fill, which repeats x across the free width of the cell.
CellPresentation makeCellPresentation(const Cell& cell, const Value& value, const ConditionalPaint& conditional,
                                      const FormattedText& display, QSizeF cellSize, CellFontCache* fonts = nullptr);

// The presentation of a cell's look at a size; `earlier`, built before for the same size,
// is taken as it is when its look is this one (a presentation is its look laid out).
CellPresentation presentationOfCellLook(const Cell& cell, CellLook look, QSizeF cellSize,
                                        const CellPresentation* earlier = nullptr);

// Paints one cell: fill, data bar, selection tint, icon, the caller's extra drawing, grid lines,
// text and borders, in that order.
void drawCellPresentation(QPainter& painter, const CellPresentation& presentation, bool showGridLines, bool selected,
                          const std::function<void()>& extraDrawing, const QRectF& cellRect);
void drawConditionalIcon(QPainter& painter, const std::string& set, std::int64_t index, const QRectF& cellRect);
enum class CellEdge { left, right, top, bottom };
// Strokes one border edge of the cell's rectangle, inside the rectangle.
void drawBorderLine(QPainter& painter, const std::optional<BorderEdge>& edge, const QRectF& cell, CellEdge side);

}  // namespace tarnell
