/*
 * Builds a chart from a block of cells and offers helpers for kind titles and drawing counts. The
 * block's shape is checked before anything is built; the series then hold absolute references to
 * the cells, while each name is a copy of the header text.
 */
#include "charts/ChartCreation.h"

#include <algorithm>
#include <string>

#include "charts/ChartColors.h"
#include "model/Address.h"
#include "model/Uuid.h"

namespace tarnell::charts {

Outcome<WorkbookChart> newChartFromRange(const Sheet& sheet, const ChartSourceRange& range, ChartKind kind) {
  namespace cm = chart_creation_messages;
  // The strict comparisons ask for at least two rows and two columns. right - left is the number
  // of value columns, so 16 pass and 17 are refused.
  if (!(range.top < range.bottom) || !(range.left < range.right) || range.right - range.left > 16)
    return FileError(cm::kShape);
  if (kind == ChartKind::pie && range.right - range.left > 1) return FileError(cm::kPieColumns);
  WorkbookChart chart;
  for (std::int64_t column = range.left + 1; column <= range.right; ++column) {
    const std::size_t i = static_cast<std::size_t>(column - range.left - 1);
    ChartSeries series;
    std::string name = sheet.cellAt(range.top, column).input;
    // Drops one leading apostrophe from the header's input, so 'Sales is named Sales.
    if (!name.empty() && name.front() == '\'') name.erase(0, 1);
    series.name = std::move(name);
    series.titleReference = absoluteReferenceText(sheet.name, range.top, column, range.top, column);
    series.categories = absoluteReferenceText(sheet.name, range.top + 1, range.left, range.bottom, range.left);
    series.values = absoluteReferenceText(sheet.name, range.top + 1, column, range.bottom, column);
    series.color = kDefaultSeriesPalette[i % kDefaultSeriesPalette.size()];
    chart.series.push_back(std::move(series));
  }
  chart.id = newUUIDText();
  chart.title = "Chart";
  chart.kind = kind;
  // Data ending at row 9 puts the chart at row 11; the cap keeps the anchor at row 99,999 or above
  // it.
  chart.anchor.start = Address{std::min<std::int64_t>(range.bottom + 2, 99'999), range.left};
  chart.anchor.width = 560;
  chart.anchor.height = 320;
  chart.legend = true;
  chart.horizontalBars = false;
  return chart;
}

std::string chartKindMenuTitle(ChartKind kind) {
  std::string title(chartKindRawValue(kind));
  // Relies on the raw values starting with a lower-case ASCII letter: 'b' - 'a' + 'A' is 'B'.
  if (!title.empty()) title[0] = static_cast<char>(title[0] - 'a' + 'A');
  return title;
}

std::int64_t sheetDrawingCount(const Sheet& sheet) {
  std::int64_t count = sheet.drawingUnmodeledCount.value_or(0);
  if (sheet.charts) count += static_cast<std::int64_t>(sheet.charts->size());
  if (sheet.images) count += static_cast<std::int64_t>(sheet.images->size());
  return count;
}

}  // namespace tarnell::charts
