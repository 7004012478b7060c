#pragma once
// Draws a chart with its plotted data: the frame, title, legend, axes with gridlines and tick
// labels, and the marks (bars, lines, areas, scatter points, pie slices, error bars, dashed
// trendlines with their texts, data labels). Plain functions of their arguments, safe on any
// thread: the grid's drawing layer, the chart editor and the PDF output all call them.
#include <functional>
#include <optional>
#include <string>

#include <QImage>
#include <QSize>

#include "base/FileError.h"
#include "charts/ChartModel.h"
#include "charts/ChartPreviewData.h"

class QPainter;

namespace tarnell::charts {

inline constexpr int kMaxChartPreviewWidth = 1600;
inline constexpr int kMaxChartPreviewHeight = 1200;
inline constexpr const char* kChartPreviewAllocation = "The chart preview could not be allocated.";
inline constexpr const char* kChartPreviewFailed = "The chart preview could not be drawn.";

// A rendered chart: the picture, or the sentence shown in its place, and the text that
// describes it to assistive technology.
struct ChartPreviewPicture {
  QImage image;  // Format_ARGB32_Premultiplied; null when only a message is shown
  std::optional<std::string> message;
  std::string summary;
};

// Renders the chart at its anchor size (points) into a bitmap of `pixels`, clamped to 1…1,600 ×
// 1…1,200, scaled uniformly. Throws UserCancelledError when the thread's operation is stopped.
Outcome<ChartPreviewPicture> renderChartPreview(const WorkbookChart& chart, const ChartPreviewData& data, QSize pixels);

// Paints the chart into `painter`, whose coordinates are the chart's points (0,0 at its top left,
// anchor width × height); `pixelScale` is device pixels per point, which sets the thinning of
// dense series. Returns the summary. Used by renderChartPreview and by vector output (PDF).
std::string paintChartPreview(QPainter& painter, const WorkbookChart& chart, const ChartPreviewData& data,
                              double pixelScale);

// The grid's render of a chart on a sheet: its data read now (main thread, from the document's
// calculation), drawn later at a pixel size on any thread. A chart that shows only a sentence
// (its kept-only reason, data that cannot be read, a failed drawing) comes back with that
// sentence as its message and drawn on white; it never leaves the grid without a picture.
std::function<ChartPreviewPicture(int pixelWidth, int pixelHeight)> sheetChartRender(const WorkbookChart& chart,
                                                                                     const Sheet& sheet,
                                                                                     const Workbook& book,
                                                                                     FormulaEngine& engine);

}  // namespace tarnell::charts
