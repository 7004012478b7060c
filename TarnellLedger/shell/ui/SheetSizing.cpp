/*
 * Turns a dragged header edge or a fit command into a proposed workbook with new sizes, then
 * passes it to store, which skips a proposal that changes nothing, refuses one that touches a
 * read-only sheet and commits the rest. The shown sheet is asked for again at each call, and
 * without one nothing happens. Fits first measure the text the cells show; fitted row heights join
 * the same path through applyRowHeights. Document and grid are held by reference, so both must
 * outlive this object.
 */
#include "shell/ui/SheetSizing.h"

#include <QFontMetricsF>
#include <QRectF>
#include <QString>

#include <optional>
#include <utility>

#include "document/TarnellDocument.h"
#include "formatting/CellValueText.h"
#include "grid/HeaderResize.h"
#include "grid/ui/CellPresentation.h"
#include "grid/ui/GridView.h"
#include "model/SheetHelpers.h"

namespace tarnell {

namespace {

// Layout of a cell's display text as the fit measures it: one line per paragraph unless the
// style wraps.
QRectF sheetSizingTextBounds(const Cell& cell, const std::string& text, double width, bool wrap) {
  const QFontMetricsF metrics(cellFont(cell.style()));
  // Without the wrap flag the text breaks at its line feeds alone, so the width passed in does not
  // limit the result; with it, lines also break at that width.
  const int flags = wrap ? Qt::TextWordWrap : 0;
  return metrics.boundingRect(QRectF(0, 0, width, 100'000), flags, QString::fromStdString(text));
}

}  // namespace

SheetSizing::SheetSizing(TarnellDocument& document, GridView& grid, Window window)
    : document_(document), grid_(grid), window_(std::move(window)) {}

bool SheetSizing::store(Workbook proposed, const std::string& actionName) {
  // An unchanged workbook counts as success and leaves no empty undo step behind.
  if (proposed == document_.book()) return true;
  if (const Sheet* readOnly = changedReadOnlySheet(document_.book().sheets, proposed)) {
    window_.refuse(*readOnly->readOnlyReason);
    window_.reloadGeometry();  // the grid shows the stored size again
    return false;
  }
  return document_.commitWorkbookEdit(std::move(proposed), actionName);
}

void SheetSizing::resizeColumn(std::int64_t column, double width) {
  const Sheet* sheet = window_.shownSheet();
  if (!sheet) return;
  if (std::optional<Workbook> proposed = resizedColumnWorkbook(document_.book(), sheet->id, column, width)) {
    store(std::move(*proposed), "Resize Column");
  }
}

void SheetSizing::resizeRow(std::int64_t row, double height) {
  const Sheet* sheet = window_.shownSheet();
  if (!sheet) return;
  if (std::optional<Workbook> proposed = resizedRowWorkbook(document_.book(), sheet->id, row, height)) {
    store(std::move(*proposed), "Resize Row");
  }
}

void SheetSizing::applyRowHeights(const std::map<std::int64_t, double>& heights, const std::string& actionName) {
  const Sheet* sheet = window_.shownSheet();
  // An empty result from fitRowHeights ends here, before a workbook is built for it.
  if (!sheet || heights.empty()) return;
  store(withRowHeights(document_.book(), sheet->id, heights), actionName);
}

void SheetSizing::fitColumnWidths(const std::set<std::int64_t>& columns) {
  const Sheet* sheet = window_.shownSheet();
  if (!sheet) return;
  // Wrapping is off even for cells that wrap, so a column is measured by its longest paragraph.
  const auto measure = [this](std::int64_t row, std::int64_t col, const Cell& cell) {
    const std::string text = formattedText(window_.shownValue(row, col, cell), cell.style());
    return sheetSizingTextBounds(cell, text, 100'000, false).width();
  };
  const std::map<std::int64_t, double> widths = fittedColumnWidths(*sheet, columns, measure);
  if (widths.empty()) return;
  store(withColumnWidths(document_.book(), sheet->id, widths), "Fit Column Width");
}

void SheetSizing::fitRowHeights(const std::set<std::int64_t>& rows) {
  const Sheet* sheet = window_.shownSheet();
  if (!sheet) return;
  const GridRect viewport = grid_.viewportRect();
  const auto measure = [this](std::int64_t row, std::int64_t col, const Cell& cell, double width) {
    const std::string text = formattedText(window_.shownValue(row, col, cell), cell.style());
    return sheetSizingTextBounds(cell, text, width, cell.style().wrapText.value_or(false)).height();
  };
  // Widths come from the grid's geometry, with one viewport for the whole fit.
  const auto cellWidth = [this, viewport](std::int64_t row, std::int64_t col) {
    return grid_.geometry().cellRect(row, col, viewport).width;
  };
  applyRowHeights(fittedRowHeights(*sheet, rows, measure, cellWidth), "Fit Row Height");
}

}  // namespace tarnell
