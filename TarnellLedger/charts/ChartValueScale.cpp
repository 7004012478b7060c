/*
 * Works out the number range of a chart axis, maps values onto it and writes the texts shown with
 * them. chartValueScale stores minimum and maximum divided by unit, and fraction and ticks rely on
 * that form, so the bounds must be read together with unit. Number texts go through
 * formatChartNumber, except for x axis dates, which take the format of the source cells. The
 * remaining functions thin long point lists and read numbers typed into axis fields.
 */
#include "charts/ChartValueScale.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "formatting/CellValueText.h"
#include "formatting/CustomNumberFormat.h"
#include "model/CellStyle.h"
#include "model/ValueText.h"

namespace tarnell::charts {
namespace {

// An absent format counts as general, and the word matches in any letter case. The length test
// guarantees that the comparison does not run past the seven letters of "general".
bool scaleFormatIsGeneral(const std::optional<std::string>& format) {
  if (!format) return true;
  if (format->size() != 7) return false;
  return std::equal(format->begin(), format->end(), "general", [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

std::string_view scaleTrimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Blank text is a success with no number, meaning that the field is unset; text that is not a
// finite number fails with the caller's sentence. So " 12 " gives 12 and "abc" gives the error.
Outcome<std::optional<double>> scaleFieldNumber(std::string_view text, const char* sentence) {
  const std::string_view trimmed = scaleTrimmed(text);
  if (trimmed.empty()) return std::optional<double>();
  const std::optional<double> number = doubleFromString(trimmed);
  if (!number || !std::isfinite(*number)) return FileError(sentence);
  return number;
}

}  // namespace

double ChartValueScale::fraction(double value) const {
  // The value is divided by unit to match the stored bounds. With unit 100 and bounds 0 to 1, 75
  // gives 0.75, or 0.25 on a reversed axis.
  double f = ((value / unit) - minimum) / (maximum - minimum);
  // NaN arises from 0 / 0 when the span is zero. It must be replaced before the clamp, which would
  // let it through.
  if (std::isnan(f)) f = 0;
  f = std::clamp(f, -1'000'000.0, 1'000'000.0);
  return reversed ? 1 - f : f;
}

// The bounds are passed divided by unit, but majorUnit is still in the values' own units.
std::vector<double> ChartValueScale::ticks() const { return axisTickValues(unit, minimum, maximum, majorUnit); }

// Takes each end from the options if fixed there, otherwise from the data, then adds a 5% margin
// to the free ends. Values from 20 to 80 without options or zero get unit 80 and bounds 0.2125 to
// 1.0375, which is 17 to 83. Without values, free ends start from 0 and 1.
ChartValueScale chartValueScale(const std::vector<double>& values, const ChartAxisOptions* options, bool includeZero) {
  const bool fixedLow = options && options->minimum;
  const bool fixedHigh = options && options->maximum;
  double low = 0;
  double high = 1;
  if (fixedLow) {
    low = *options->minimum;
  } else if (!values.empty()) {
    low = *std::min_element(values.begin(), values.end());
  }
  if (fixedHigh) {
    high = *options->maximum;
  } else if (!values.empty()) {
    high = *std::max_element(values.begin(), values.end());
  }
  if (includeZero) {
    if (!fixedLow) low = std::min(low, 0.0);
    if (!fixedHigh) high = std::max(high, 0.0);
  }
  ChartValueScale scale;
  // Dividing by the largest magnitude brings finite ends within -1 to 1, so high - low cannot
  // overflow even for values near both limits of double. The floor of 1 leaves small values
  // undivided and avoids division by zero.
  scale.unit = std::max({1.0, std::fabs(low), std::fabs(high)});
  if (!std::isfinite(scale.unit)) scale.unit = std::numeric_limits<double>::max();
  low /= scale.unit;
  high /= scale.unit;

  bool marginApplies = true;
  if (low >= high) {
    // With one fixed end at or beyond the data, only the free end may move. It is placed 0.5 away
    // plus 0.025, which is the 5% margin of that span, so the general margin is skipped.
    if (options && !fixedLow && fixedHigh) {
      low = high - 0.5;
      low -= 0.025;
      marginApplies = false;
    } else if (options && fixedLow && !fixedHigh) {
      high = low + 0.5;
      high += 0.025;
      marginApplies = false;
    } else {
      // Equal values end up here when neither end is fixed. For values all 40, both ends are 1,
      // become 0.5 and 1.5, and the margin makes them 0.45 and 1.55, or 18 to 62.
      low -= 0.5;
      high += 0.5;
    }
  }
  if (marginApplies) {
    const double p = (high - low) * 0.05;
    if (!options) {
      low -= p;
      high += p;
    } else {
      if (!fixedLow) low -= p;
      if (!fixedHigh) high += p;
    }
  }
  if (options) {
    scale.reversed = options->reversed;
    scale.majorUnit = options->majorUnit;
  }
  // Keeps bound times unit within the range of double. With the largest unit the limit is 1, which
  // cuts off a margin that would otherwise overflow.
  const double limit = std::numeric_limits<double>::max() / scale.unit;
  scale.minimum = std::clamp(low, -limit, limit);
  scale.maximum = std::clamp(high, -limit, limit);
  return scale;
}

std::string formatChartNumber(const std::optional<std::string>& format, bool date1904, NumberFormatCache* cache,
                              double value) {
  if (scaleFormatIsGeneral(format)) return generalNumberText(value);
  CellStyle style;
  style.format = "number";
  style.numberCode = *format;
  std::optional<FormattedText> text = formatNumberSection(style, cache, value, date1904);
  // A code that yields no text falls back to the general form, so the number does not vanish from
  // the chart.
  if (!text || text->text.empty()) return generalNumberText(value);
  return std::move(text->text);
}

std::string chartXAxisLabelText(const std::optional<ChartAxisOptions>& axis, const ChartPreviewData& data,
                                NumberFormatCache* cache, double value) {
  const std::optional<std::string> format = axis ? axis->numberFormat : std::nullopt;
  const std::optional<bool> linked = axis ? axis->numberFormatSourceLinked : std::nullopt;
  // A link set to true uses the cells' date format whatever the axis says, and false rules it out.
  // An unset link equals neither, so the date format then applies only if the axis has no format
  // of its own beyond general.
  if (data.xDateFormat && (linked == true || (linked != false && scaleFormatIsGeneral(format))))
    return cellDisplayText(Value::number(value), *data.xDateFormat, data.date1904, cache).text;
  return formatChartNumber(format, data.date1904, cache, value);
}

std::optional<std::string> chartDataLabelText(double value, const std::string& category, std::size_t seriesIndex,
                                              double share, bool allowPercent, const WorkbookChart& chart,
                                              const ChartDataSeries& plotted, bool date1904, NumberFormatCache* cache) {
  // A series' own labels replace the chart-wide ones as a whole; the two are not merged.
  const ChartDataLabels* labels = nullptr;
  if (seriesIndex < chart.series.size() && chart.series[seriesIndex].dataLabels)
    labels = &*chart.series[seriesIndex].dataLabels;
  else if (chart.dataLabels)
    labels = &*chart.dataLabels;
  if (!labels) return std::nullopt;
  if (!labels->value && !labels->category && !labels->series && !labels->percent) return std::nullopt;
  std::vector<std::string> parts;
  if (labels->series) parts.push_back(plotted.name);
  if (labels->category) parts.push_back(category);
  if (labels->value) parts.push_back(formatChartNumber(labels->numberFormat, date1904, cache, value));
  // The share is a fraction, so 0.25 shows as 25.0%. The labels' own number format applies to the
  // value only.
  if (labels->percent && allowPercent) parts.push_back(formatChartNumber(std::string("0.0%"), date1904, cache, share));
  const std::string separator = labels->separator.value_or(", ");
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += separator;
    text += parts[i];
  }
  return text;
}

// Splits the list by index into target buckets and keeps at most four points from each unbroken
// run in a bucket: first, last, lowest and highest. Peaks and dips therefore survive. With target
// 100, 400 points come back unchanged and 401 are thinned.
std::vector<ChartPoint> thinChartPoints(const std::vector<ChartPoint>& points, std::int64_t target) {
  if (target <= 0 || points.size() <= static_cast<std::size_t>(target) * 4) return points;
  const std::size_t n = points.size();
  std::vector<ChartPoint> result;
  result.reserve(static_cast<std::size_t>(target) * 4 + 16);
  // The open bucket as a run of indices: first, last, lowest and highest so far.
  bool open = false;
  std::size_t first = 0, last = 0, lowest = 0, highest = 0;
  std::int64_t bucket = -1;  // none after a gap or at the start
  const auto flush = [&] {
    if (!open) return;
    std::size_t picks[4] = {first, last, lowest, highest};
    // Sorting the indices restores the original order and puts repeats side by side. First 10,
    // last 19, lowest 14 and highest 10 give points 10, 14 and 19.
    std::sort(std::begin(picks), std::end(picks));
    for (std::size_t i = 0; i < 4; ++i) {
      if (i > 0 && picks[i] == picks[i - 1]) continue;
      result.push_back(points[picks[i]]);
    }
    open = false;
  };
  for (std::size_t i = 0; i < n; ++i) {
    const ChartPoint& point = points[i];
    if (!point.y) {
      flush();
      // A run of missing points shrinks to one, which is enough to keep the break between its
      // neighbors.
      if (result.empty() || result.back().y) result.push_back(point);
      bucket = -1;
      continue;
    }
    // Integer division spreads the indices evenly: with target 100 and 1,000 points, index 57
    // falls in bucket 5. As i is below n, the number stays below target.
    const std::int64_t number = static_cast<std::int64_t>(
        static_cast<unsigned long long>(target) * static_cast<unsigned long long>(i) / static_cast<unsigned long long>(n));
    if (bucket >= 0 && bucket != number) flush();
    bucket = number;
    if (!open) {
      open = true;
      first = last = lowest = highest = i;
      continue;
    }
    last = i;
    // Strict comparisons keep the earliest of equal extremes.
    if (*point.y < *points[lowest].y) lowest = i;
    if (*point.y > *points[highest].y) highest = i;
  }
  // The last bucket has no successor to close it, so its points would be lost without this call.
  flush();
  return result;
}

// Shares its parsing with secondaryAxisFieldNumber; only the error sentence differs, so the user
// can tell which axis is meant.
Outcome<std::optional<double>> axisFieldNumber(std::string_view text) {
  return scaleFieldNumber(text, chart_scale_messages::kAxisNumber);
}

Outcome<std::optional<double>> secondaryAxisFieldNumber(std::string_view text) {
  return scaleFieldNumber(text, chart_scale_messages::kSecondaryAxisNumber);
}

}  // namespace tarnell::charts
