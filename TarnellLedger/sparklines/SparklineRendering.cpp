/*
 * Turns a sparkline group into drawable shapes in two stages. sparklinePreviewSeries validates the
 * group, reads its source cells through a value callback and collects the points of each line,
 * plus the lowest and highest value over the whole group; this result does not depend on any cell
 * size. sparklineFigure then takes one line of that dataset and a rectangle, gets the value range
 * from sparklineBounds and maps points to coordinates, with the same scale helpers serving values
 * and dates. Polylines are thinned by thinSparklinePoints, while markers and bars step over the
 * points with a stride. Nothing is kept between calls.
 */
#include "sparklines/SparklineRendering.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_set>

#include "base/OperationCancellation.h"
#include "calculation/CalculationRequest.h"
#include "calculation/FormulaEngine.h"
#include "charts/ChartValidation.h"
#include "model/Queries.h"
#include "sparklines/SparklineEditing.h"
#include "sparklines/SparklineMessages.h"

namespace tarnell::sparklines {

namespace {

namespace msg = messages;

// Rows and columns of a source sheet that give no point.
struct SparklineHiddenCells {
  std::unordered_set<std::int64_t> rows;
  std::unordered_set<std::int64_t> columns;
};

// Merges rows hidden by hand with rows excluded by a filter, so the reading loop needs one set
// lookup for the row and one for the column.
SparklineHiddenCells sparklineRenderingHidden(const Sheet& sheet) {
  SparklineHiddenCells hidden;
  if (sheet.hiddenRows) hidden.rows.insert(sheet.hiddenRows->begin(), sheet.hiddenRows->end());
  for (const std::int64_t row : filterExcludedRows(sheet)) hidden.rows.insert(row);
  if (sheet.hiddenColumns) hidden.columns.insert(sheet.hiddenColumns->begin(), sheet.hiddenColumns->end());
  return hidden;
}

struct SparklineScale {
  double divisor = 1;
  double a = 0;
  double b = 1;
};

// Dividing by the larger magnitude (at least 1) keeps b - a finite even where upper - lower would
// overflow a double, as with -1.7e308 and 1.7e308. Equal bounds would leave a zero span to divide
// by, so they are widened: 5 and 5 give a = b = 1, then 0.5 and 1.5, and the value 5 lands at
// fraction 0.5.
SparklineScale sparklineRenderingScale(double lower, double upper) {
  SparklineScale scale;
  scale.divisor = std::max({std::fabs(lower), std::fabs(upper), 1.0});
  scale.a = lower / scale.divisor;
  scale.b = upper / scale.divisor;
  if (scale.b <= scale.a) {
    scale.a -= 0.5;
    scale.b += 0.5;
  }
  return scale;
}

// The lower bound maps to 0 and the upper to 1. Values beyond custom bounds go outside that range
// (20 within 0 to 10 gives 2) and are left to clipping; the wide clamp only stops coordinates from
// growing without limit.
double sparklineRenderingFraction(const SparklineScale& scale, double value) {
  const double n = (value / scale.divisor - scale.a) / (scale.b - scale.a);
  return std::clamp(n, -1'000'000.0, 1'000'000.0);
}

// The missing colour applies only when the group has no entry for the key; an entry that exists is
// parsed instead.
RGBColor sparklineRenderingColor(const SparklineGroup& group, const std::string& key, const RGBColor& missing) {
  const auto found = group.colors.find(key);
  if (found == group.colors.end()) return missing;
  return colorFromHex(found->second, kDefaultInkColor);
}

}  // namespace

// A listed role falls back to its own default, and a key outside the list to the ink colour.
// sparklineFigure uses this for the axis and series colours only.
RGBColor sparklineColor(const SparklineGroup& group, const std::string& key) {
  for (const auto& [role, fallback] : defaultSparklineColorList())
    if (role == key) return sparklineRenderingColor(group, key, colorFromHex(fallback, kDefaultInkColor));
  return sparklineRenderingColor(group, key, kDefaultInkColor);
}

// One line that cannot be read fails the whole group, so a finished dataset has one entry per
// sparkline and the line indexes match group.lines.
Outcome<SharedSparklineDataset> sparklinePreviewSeries(const SparklineGroup& group, const Sheet& sheet,
                                                       const Workbook& workbook, const SparklineCellValue& value) {
  if (Outcome<void> valid = validateSparklineGroup(group, sheet, workbook); !valid) return valid.error();
  // The dates are read once for the group and matched to each line by position in the range.
  // Whether a date is usable is tested later, at the point that needs it.
  std::vector<Value> dates;
  if (group.dates) {
    Outcome<charts::ChartSeriesRange> range = charts::resolveChartSeriesRange(*group.dates, sheet, workbook);
    if (!range) return range.error();
    if (range->length > charts::kMaxChartPoints) return FileError(charts::chart_messages::kSeriesPoints);
    const std::string& id = workbook.sheets[range->sheet].id;
    for (std::size_t i = 0; i < range->length; ++i) dates.push_back(value(id, range->at(i)));
  }
  auto dataset = std::make_shared<SparklineDataset>();
  dataset->lines.reserve(group.lines.size());
  // Lines of a group often share a source sheet, so its hidden rows and columns are gathered once
  // per sheet index.
  std::map<std::size_t, SparklineHiddenCells> hiddenBySheet;
  std::size_t total = 0;
  std::optional<double> lowest;
  std::optional<double> highest;
  for (const CellSparkline& line : group.lines) {
    checkCancellation();
    Outcome<charts::ChartSeriesRange> range = charts::resolveChartSeriesRange(line.formula, sheet, workbook);
    if (!range) return range.error();
    if (range->length > charts::kMaxChartPoints) return FileError(charts::chart_messages::kSeriesPoints);
    total += range->length;
    // The total counts whole ranges, hidden cells included, and is tested before any cell of this
    // line is read.
    if (total > kMaxPreviewObservations) return FileError(msg::kObservationLimit);
    const Sheet& source = workbook.sheets[range->sheet];
    // Null means that hidden cells are plotted too. The pointer stays valid while the map grows,
    // because std::map does not move its elements.
    const SparklineHiddenCells* hidden = nullptr;
    if (!group.showHidden) {
      auto found = hiddenBySheet.find(range->sheet);
      if (found == hiddenBySheet.end()) found = hiddenBySheet.emplace(range->sheet, sparklineRenderingHidden(source)).first;
      hidden = &found->second;
    }
    std::vector<SparklinePoint> points;
    points.reserve(range->length);
    for (std::size_t p = 0; p < range->length; ++p) {
      if (p % 256 == 0) checkCancellation();
      const Address at = range->at(p);
      if (hidden && (hidden->rows.count(at.row) || hidden->columns.count(at.col))) continue;
      const Value cell = value(source.id, at);
      SparklinePoint point;
      // Text, errors and non-finite numbers leave y missing whatever emptyCells says; only a truly
      // blank cell becomes 0 under "zero". The stacked type keeps just the sign, so -7 becomes -1.
      const Value::Number* number = std::get_if<Value::Number>(&cell.kind);
      if (number && std::isfinite(number->value)) {
        const double v = number->value;
        point.y = group.type == "stacked" ? (v > 0 ? 1.0 : (v < 0 ? -1.0 : 0.0)) : v;
      } else if (std::holds_alternative<Value::Blank>(cell.kind) && group.emptyCells == "zero") {
        point.y = 0.0;
      }
      // Hidden cells were skipped above, so an unusable date beside one of them does not fail the
      // group.
      if (group.dates) {
        const Value::Number* date = p < dates.size() ? std::get_if<Value::Number>(&dates[p].kind) : nullptr;
        if (!date || !std::isfinite(date->value)) return FileError(msg::kDateCells);
        point.x = date->value;
      } else {
        // x counts hidden cells too, but sparklineFigure places undated points by their index in
        // the vector, so the points around a hidden cell close up.
        point.x = static_cast<double>(p);
      }
      if (point.y) {
        lowest = lowest ? std::min(*lowest, *point.y) : *point.y;
        highest = highest ? std::max(*highest, *point.y) : *point.y;
      }
      points.push_back(point);
    }
    dataset->lines.push_back(std::move(points));
  }
  dataset->minimum = lowest.value_or(0);
  dataset->maximum = highest.value_or(0);
  return SharedSparklineDataset(std::move(dataset));
}

Outcome<SharedSparklineDataset> sparklinePreviewSeries(const SparklineGroup& group, const Sheet& sheet,
                                                       const Workbook& workbook, FormulaEngine& engine) {
  // The scope has to last for the whole read, since the callback asks the engine for values of
  // this workbook.
  FormulaEngine::BookScope scope(engine, workbook);
  return sparklinePreviewSeries(group, sheet, workbook,
                                [&engine](const std::string& id, Address at) { return engine.cellValue(id, at); });
}

// The line's own extremes are the starting point; "group" takes the dataset's shared ones, and
// "custom" without a number falls back to the line's own.
std::optional<std::pair<double, double>> sparklineBounds(const SparklineGroup& group, const SparklineDataset& dataset,
                                                         std::size_t line) {
  if (line >= dataset.lines.size()) return std::nullopt;
  std::optional<double> low;
  std::optional<double> high;
  for (const SparklinePoint& point : dataset.lines[line]) {
    if (!point.y) continue;
    low = low ? std::min(*low, *point.y) : *point.y;
    high = high ? std::max(*high, *point.y) : *point.y;
  }
  if (!low) return std::nullopt;
  const auto bound = [&](const std::string& kind, const std::optional<double>& custom, double shared, double own) {
    if (kind == "custom") return custom.value_or(own);
    if (kind == "group") return shared;
    return own;
  };
  double lower = bound(group.minType, group.minimum, dataset.minimum, *low);
  double upper = bound(group.maxType, group.maximum, dataset.maximum, *high);
  // Stacked values are only -1, 0 or 1, so fixed bounds put zero at mid-height whatever the
  // group's settings.
  if (group.type == "stacked") {
    lower = -1;
    upper = 1;
  } else if (group.type == "column") {
    // Columns grow from zero, so automatic bounds are stretched to include it: values from 3 to 8
    // give 0 to 8, and the column for 3 keeps its height. Custom bounds are left as given.
    if (group.minType != "custom" && lower > 0) lower = 0;
    if (group.maxType != "custom" && upper < 0) upper = 0;
  }
  return std::make_pair(lower, upper);
}

double sparklineFraction(double value, double lower, double upper) {
  return sparklineRenderingFraction(sparklineRenderingScale(lower, upper), value);
}

// The returned indexes are in ascending order, which the caller needs to join points from left to
// right. Up to four points per bucket nothing would be saved, so all are kept.
std::vector<std::size_t> thinSparklinePoints(const std::vector<SparklinePoint>& points, std::size_t target) {
  const std::size_t k = points.size();
  std::vector<std::size_t> kept;
  target = std::max<std::size_t>(target, 1);
  if (k <= 4 * target) {
    kept.resize(k);
    for (std::size_t i = 0; i < k; ++i) kept[i] = i;
    return kept;
  }
  std::vector<std::size_t> bucket;
  // First and last keep the joins to the neighbouring buckets, lowest and highest keep the peaks.
  // Sorting restores the drawing order, and unique drops a point that fills two roles. A bucket
  // holds only points with a value, so reading y here needs no test.
  const auto closeBucket = [&] {
    if (bucket.empty()) return;
    std::size_t lowest = bucket.front();
    std::size_t highest = bucket.front();
    for (const std::size_t i : bucket) {
      if (*points[i].y < *points[lowest].y) lowest = i;
      if (*points[i].y > *points[highest].y) highest = i;
    }
    std::vector<std::size_t> chosen{bucket.front(), bucket.back(), lowest, highest};
    std::sort(chosen.begin(), chosen.end());
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
    kept.insert(kept.end(), chosen.begin(), chosen.end());
    bucket.clear();
  };
  std::size_t current = 0;
  for (std::size_t i = 0; i < k; ++i) {
    if (!points[i].y) {
      closeBucket();
      // A run of gaps is reduced to its first point, which is enough to break the line.
      if (kept.empty() || points[kept.back()].y) kept.push_back(i);
      continue;
    }
    // With 1000 points and 100 buckets, points 0 to 9 fall in bucket 0 and 10 to 19 in bucket 1.
    // After a gap a new bucket starts even if the index is unchanged, so no bucket spans a gap.
    const std::size_t index = i * target / k;
    if (!bucket.empty() && index != current) closeBucket();
    current = index;
    bucket.push_back(i);
  }
  closeBucket();
  return kept;
}

SparklineFigure sparklineFigure(const SparklineGroup& group, const SparklineDataset& dataset, std::size_t line,
                                const SparklineRect& rect) {
  SparklineFigure figure;
  figure.cell = rect;
  if (line >= dataset.lines.size() || group.unsupported) return figure;
  const std::optional<std::pair<double, double>> bounds = sparklineBounds(group, dataset, line);
  // A margin of 3 points on each side means a 64 by 20 cell gives a 58 by 14 plot, and a side of 6
  // or less gives no figure.
  const SparklineRect plot{rect.x + 3, rect.y + 3, rect.width - 6, rect.height - 6};
  if (!bounds || !(plot.width > 0) || !(plot.height > 0)) return figure;
  figure.plot = plot;
  const auto [lower, upper] = *bounds;
  const SparklineScale scale = sparklineRenderingScale(lower, upper);
  const std::vector<SparklinePoint>& points = dataset.lines[line];
  const std::size_t k = points.size();
  const auto yOf = [&](double v) { return plot.bottom() - sparklineRenderingFraction(scale, v) * plot.height; };
  // Where zero lies, which may be outside the plot when custom bounds exclude it; bars start here
  // and the axis runs along it.
  const double y0 = yOf(0);

  // Horizontal positions: by date over the x values of every point, else by index.
  std::optional<SparklineScale> xScale;
  // Gap points count towards the date range as well, so a gap at either end still takes up its
  // width.
  if (group.dates && k > 0) {
    double lowX = points.front().x;
    double highX = points.front().x;
    for (const SparklinePoint& point : points) {
      lowX = std::min(lowX, point.x);
      highX = std::max(highX, point.x);
    }
    xScale = sparklineRenderingScale(lowX, highX);
  }
  const auto xOf = [&](std::size_t i) {
    // A single point, or dates that are all equal, ends up in the middle.
    double m = 0.5;
    if (xScale) m = sparklineRenderingFraction(*xScale, points[i].x);
    else if (k > 1) m = static_cast<double>(i) / static_cast<double>(k - 1);
    return group.reversed ? plot.x + (1 - m) * plot.width : plot.x + m * plot.width;
  };

  if (group.axis && lower <= 0 && 0 <= upper) {
    figure.axis = std::make_pair(SparklineFigurePoint{plot.x, y0}, SparklineFigurePoint{plot.right(), y0});
    figure.axisColor = sparklineColor(group, "colorAxis");
  }
  figure.seriesColor = sparklineColor(group, "colorSeries");
  figure.lineWidth = group.weight;

  std::optional<std::size_t> firstPoint;
  std::optional<std::size_t> lastPoint;
  double highValue = 0;
  double lowValue = 0;
  // These extremes come from the values rather than the bounds, so custom bounds do not change
  // which point counts as high or low.
  for (std::size_t i = 0; i < k; ++i) {
    if (!points[i].y) continue;
    if (!firstPoint) {
      firstPoint = i;
      highValue = lowValue = *points[i].y;
    }
    lastPoint = i;
    highValue = std::max(highValue, *points[i].y);
    lowValue = std::min(lowValue, *points[i].y);
  }
  // A role without a colour of its own takes the series colour here, not the role's listed
  // default.
  const auto roleColor = [&](const char* key) { return sparklineRenderingColor(group, key, figure.seriesColor); };
  // About two samples per point of width: 1000 values on a 50 point plot give a stride of 10.
  const std::size_t stride = std::max<std::size_t>(
      1, static_cast<std::size_t>(std::ceil(static_cast<double>(k) / std::max(2 * plot.width, 1.0))));

  if (group.type == "line") {
    const std::size_t target = std::max<std::size_t>(1, static_cast<std::size_t>(2 * plot.width));
    // Starting as broken makes the first value open a piece, so back() has one to add to and no
    // piece is ever empty, which the painter relies on. With "span" a gap leaves the flag alone
    // and the line runs across it.
    bool broken = true;
    for (const std::size_t i : thinSparklinePoints(points, target)) {
      if (!points[i].y) {
        if (group.emptyCells != "span") broken = true;
        continue;
      }
      if (broken) figure.pieces.emplace_back();
      figure.pieces.back().push_back(SparklineFigurePoint{xOf(i), yOf(*points[i].y)});
      broken = false;
    }
    for (std::size_t i = 0; i < k; i += stride) {
      if (!points[i].y) continue;
      const double v = *points[i].y;
      // Markers are clipped to the cell, not the plot, so one for an out-of-range value could show
      // in the margin.
      if (v < lower || v > upper) continue;
      const char* key = nullptr;
      // The order sets the precedence: in a flat line with both low and high on, the points get
      // the low colour. Ties are matched by value, so several points can be marked.
      if (group.low && v == lowValue) key = "colorLow";
      else if (group.high && v == highValue) key = "colorHigh";
      else if (group.first && firstPoint == i) key = "colorFirst";
      else if (group.last && lastPoint == i) key = "colorLast";
      else if (group.negative && v < 0) key = "colorNegative";
      else if (group.markers) key = "colorMarkers";
      if (key) figure.markers.push_back(SparklineFigure::Marker{SparklineFigurePoint{xOf(i), yOf(v)}, roleColor(key)});
    }
    return figure;
  }

  // A bar fills three quarters of its slot but stays at least 0.3 wide, so crowded bars remain
  // visible.
  const double barWidth = std::max(0.3, 0.75 * plot.width / static_cast<double>(std::max<std::size_t>(k, 1)));
  for (std::size_t i = 0; i < k; i += stride) {
    if (i % 256 == 0) checkCancellation();
    // A zero is left out because the minimum height below would otherwise draw it as a sliver.
    if (!points[i].y || *points[i].y == 0) continue;
    const double v = *points[i].y;
    const char* key = "colorSeries";
    if (group.low && v == lowValue) key = "colorLow";
    else if (group.high && v == highValue) key = "colorHigh";
    else if (group.first && firstPoint == i) key = "colorFirst";
    else if (group.last && lastPoint == i) key = "colorLast";
    else if (group.negative && v < 0) key = "colorNegative";
    double centre = 0;
    if (xScale) {
      centre = xOf(i);
    } else {
      // Bars sit in the middle of equal slots, unlike line points, which reach the plot's edges:
      // with four bars the first centre is at 0.125 of the width, or 0.875 when reversed.
      const double m = (static_cast<double>(i) + 0.5) / static_cast<double>(k);
      centre = group.reversed ? plot.x + (1 - m) * plot.width : plot.x + m * plot.width;
    }
    const double y = yOf(v);
    // The rectangle spans from the value to the zero line in either direction, so negative bars
    // hang below it.
    figure.bars.push_back(SparklineFigure::Bar{
        SparklineRect{centre - barWidth / 2, std::min(y, y0), barWidth, std::max(std::fabs(y - y0), 0.3)}, roleColor(key)});
  }
  return figure;
}

}  // namespace tarnell::sparklines
