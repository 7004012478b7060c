/*
 * Supplies the grid with the conditional look of each cell as it paints. A paint request first
 * makes sure statistics are scheduled for the document's current render generation, then finds the
 * rules covering the cell and combines them with a base style. Painting does not wait for the
 * refresh: it uses the statistics at hand, and the refresh's callback clears the grid's
 * presentation cache.
 */
#include "conditional/ui/ConditionalGridSource.h"

#include "document/TarnellDocument.h"
#include "grid/ui/GridView.h"

namespace tarnell {

ConditionalGridSource* ConditionalGridSource::install(TarnellDocument& document, GridView& grid) {
  // The grid becomes the QObject parent and deletes the source with itself, so the caller must not
  // delete it.
  auto* source = new ConditionalGridSource(document, grid);
  grid.setConditionalSource(
      [source](const Sheet& sheet, std::int64_t row, std::int64_t col) { return source->paintAt(sheet, row, col); });
  return source;
}

ConditionalGridSource::ConditionalGridSource(TarnellDocument& document, GridView& grid)
    : QObject(&grid), document_(document), grid_(grid) {}

void ConditionalGridSource::scheduleIfNeeded() {
  const std::uint64_t generation = document_.renderGeneration;
  if (refresh_.scheduledFor(generation)) return;
  const bool engine = document_.hasEngine();
  // Nothing is recorded as scheduled here, so a later paint tries again once the engine has
  // finished.
  if (engine && document_.engine().isCalculating()) return;
  const Workbook& book = document_.book();
  std::optional<CalculationSnapshot> snapshot;
  // The prepared results are fetched only when some rule needs them.
  if (engine && workbookNeedsConditionalStatistics(book)) snapshot = document_.engine().prepared();
  refresh_.schedule(generation, book, std::move(snapshot), [this] { grid_.clearPresentationCache(); });
}

const ConditionalRuleIndex& ConditionalGridSource::indexFor(const Sheet& sheet) {
  // The index is rebuilt when the sheet's rule list is a different object, so painting many cells
  // of one sheet builds it once.
  if (indexedRules_ != sheet.conditionalFormats.get()) {
    index_ = ConditionalRuleIndex(sheet.conditionalFormats);
    indexedRules_ = sheet.conditionalFormats.get();
  }
  return index_;
}

ConditionalPaint ConditionalGridSource::paintAt(const Sheet& sheet, std::int64_t row, std::int64_t col) {
  if (!sheet.conditionalFormats || sheet.conditionalFormats->empty()) return {};
  const Cell cell = sheet.cellAt(row, col);
  // Passing the cell's own style as the base means that a cell no rule covers gets an empty paint.
  return paintOver(sheet, row, col, cell, cell.style());
}

ConditionalPaint ConditionalGridSource::paintAt(const Sheet& sheet, std::int64_t row, std::int64_t col,
                                                const CellStyle& base) {
  return paintOver(sheet, row, col, sheet.cellAt(row, col), base);
}

ConditionalPaint ConditionalGridSource::paintOver(const Sheet& sheet, std::int64_t row, std::int64_t col, const Cell& cell,
                                                  const CellStyle& base) {
  const bool rules = sheet.conditionalFormats && !sheet.conditionalFormats->empty();
  if (rules) {
    scheduleIfNeeded();
    indexFor(sheet).rulesAt(row, col, covering_);
  }
  if (!rules || covering_.empty()) {
    ConditionalPaint painted;
    // With no rule covering the cell, a style is returned only if the caller's base differs from
    // the cell's own.
    if (!(base == cell.style())) painted.style = base;
    return painted;
  }
  return conditionalPaint(base, grid_.cellValue(row, col, cell), row, col, covering_, refresh_.statistics());
}

}  // namespace tarnell
