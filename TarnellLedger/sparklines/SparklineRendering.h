#pragma once
// What a sparkline draws: the points of every sparkline of a group read from its source cells
// (the dataset, built once and shared by all the group's cells), and the figure of one
// sparkline in a rectangle (axis, line pieces, markers, bars with their colours), which the
// window's painter strokes and fills as given.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/FileError.h"
#include "formatting/BorderStroke.h"
#include "model/Cell.h"
#include "model/Workbook.h"
#include "sparklines/SparklineModel.h"

namespace tarnell {
class FormulaEngine;
}

namespace tarnell::sparklines {

inline constexpr std::size_t kMaxPreviewObservations = 200'000;

// One point: `x` is the position in the source range (or the date serial with a date axis);
// a missing `y` is a gap.
struct SparklinePoint {
  double x = 0;
  std::optional<double> y;
  friend bool operator==(const SparklinePoint&, const SparklinePoint&) = default;
};

// The points of each sparkline of a group, in the group's order, and the group's lowest and
// highest value (0 when there is none). Immutable once built; shared by reference.
struct SparklineDataset {
  std::vector<std::vector<SparklinePoint>> lines;
  double minimum = 0;
  double maximum = 0;
};
using SharedSparklineDataset = std::shared_ptr<const SparklineDataset>;

// The value of a cell of a sheet (by id), as calculated.
using SparklineCellValue = std::function<Value(const std::string& sheetID, Address at)>;

// Reads the group's source cells; fails with the validation's, the series' or the limits'
// sentence. `sheet` is the sheet holding the group. Tests the thread's cancellation token.
Outcome<SharedSparklineDataset> sparklinePreviewSeries(const SparklineGroup& group, const Sheet& sheet,
                                                       const Workbook& workbook, const SparklineCellValue& value);
// The same, reading values through an engine over `workbook`.
Outcome<SharedSparklineDataset> sparklinePreviewSeries(const SparklineGroup& group, const Sheet& sheet,
                                                       const Workbook& workbook, FormulaEngine& engine);

// A rectangle in points, y pointing down.
struct SparklineRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double right() const { return x + width; }
  double bottom() const { return y + height; }
  friend bool operator==(const SparklineRect&, const SparklineRect&) = default;
};

struct SparklineFigurePoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const SparklineFigurePoint&, const SparklineFigurePoint&) = default;
};

// One sparkline as shapes, in drawing order: the axis, the line pieces (clipped to the plot),
// the bars (clipped to the plot), the markers (clipped to the cell).
struct SparklineFigure {
  SparklineRect cell;
  SparklineRect plot;
  std::optional<std::pair<SparklineFigurePoint, SparklineFigurePoint>> axis;  // 0.5 points wide
  RGBColor axisColor;
  std::vector<std::vector<SparklineFigurePoint>> pieces;  // each a polyline
  RGBColor seriesColor;
  double lineWidth = 0.75;
  struct Bar {
    SparklineRect rect;
    RGBColor color;
  };
  std::vector<Bar> bars;
  struct Marker {
    SparklineFigurePoint centre;  // a filled circle of 3 points diameter
    RGBColor color;
  };
  std::vector<Marker> markers;

  bool empty() const { return !axis && pieces.empty() && bars.empty() && markers.empty(); }
};

// The value bounds of one sparkline of the dataset (after the type's adjustments), or nothing
// when it has no value.
std::optional<std::pair<double, double>> sparklineBounds(const SparklineGroup& group, const SparklineDataset& dataset,
                                                         std::size_t line);
// The fraction of the plot height at which `value` lies for the bounds.
double sparklineFraction(double value, double lower, double upper);

// The figure of sparkline `line` in `rect`; empty for an index outside the dataset, an
// unsupported group, a sparkline without values or a rectangle too small for a plot. Lines
// of many points are thinned to four points per bucket, with twice as many buckets as the
// plot is wide; markers and bars are sampled, so the cost follows the cell's width.
SparklineFigure sparklineFigure(const SparklineGroup& group, const SparklineDataset& dataset, std::size_t line,
                                const SparklineRect& rect);

// Indexes of the points kept when a line of `points` is drawn with `target` buckets.
std::vector<std::size_t> thinSparklinePoints(const std::vector<SparklinePoint>& points, std::size_t target);

// The colour of a role key of the group ("#RRGGBB"), with its default when missing.
RGBColor sparklineColor(const SparklineGroup& group, const std::string& key);

}  // namespace tarnell::sparklines
