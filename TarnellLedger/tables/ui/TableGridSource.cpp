#include "tables/ui/TableGridSource.h"

#include "conditional/ui/ConditionalGridSource.h"
#include "grid/ui/GridView.h"
#include "tables/TablePainting.h"

namespace tarnell {

TableGridSource* TableGridSource::install(TarnellDocument& document, GridView& grid) {
  auto* source = new TableGridSource(document, grid);
  grid.setConditionalSource(
      [source](const Sheet& sheet, std::int64_t row, std::int64_t col) { return source->paintAt(sheet, row, col); });
  return source;
}

TableGridSource::TableGridSource(TarnellDocument& document, GridView& grid)
    : QObject(&grid), conditional_(new ConditionalGridSource(document, grid)) {}

ConditionalPaint TableGridSource::paintAt(const Sheet& sheet, std::int64_t row, std::int64_t col) {
  if (!sheet.tables || sheet.tables->empty()) return conditional_->paintAt(sheet, row, col);
  const CellStyle own = sheet.cellAt(row, col).style();
  return conditional_->paintAt(sheet, row, col, sheetTablesPaint(sheet, own, row, col));
}

}  // namespace tarnell
