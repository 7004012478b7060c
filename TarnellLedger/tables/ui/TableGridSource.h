#pragma once
// The grid's cell paint with tables: every table of the sheet shades the cell in list order,
// then conditional formatting applies to the result.
#include <QObject>
#include <QPainter>
#include <QRectF>

#include <cstdint>

#include "grid/CellLook.h"
#include "grid/ui/CellPresentation.h"
#include "model/Sheet.h"

namespace tarnell {

class ConditionalGridSource;
class GridView;
class TarnellDocument;

// Draws a table header cell's filter button over its presentation (nothing for other cells).
void drawTableFilterButton(QPainter& painter, const Sheet& sheet, std::int64_t row, std::int64_t col, const QRectF& rect,
                           const CellPresentation& presentation);

class TableGridSource final : public QObject {
 public:
  // Makes the conditional source and this one, owned by the grid, and sets this one as the
  // grid's conditional source.
  static TableGridSource* install(TarnellDocument& document, GridView& grid);

  TableGridSource(TarnellDocument& document, GridView& grid);

  ConditionalPaint paintAt(const Sheet& sheet, std::int64_t row, std::int64_t col);
  ConditionalGridSource& conditional() { return *conditional_; }

 private:
  ConditionalGridSource* conditional_;
};

}  // namespace tarnell
