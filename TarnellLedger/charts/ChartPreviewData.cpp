/*
 * Turns a chart's ranges into points to draw, fits trendline curves to such points, and stores a
 * chart in a copy of the workbook. chartPreviewSeries reads cells through the engine and produces
 * one point list per series; fitChartTrendline works on one such list alone. storeChart runs both
 * as a trial and throws their results away, so a chart whose preview or fit fails is not stored.
 * Failures travel back as the first error met, and the input workbook is not changed.
 */
#include "charts/ChartPreviewData.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/OperationCancellation.h"
#include "calculation/FormulaEngine.h"
#include "charts/ChartColors.h"
#include "charts/ChartValidation.h"
#include "common/number_text.h"
#include "formatting/CellValueText.h"
#include "tarnell_engine.h"

namespace tarnell::charts {
namespace {

namespace dm = chart_data_messages;

// The general texts of a title's cells joined by a space (blank cells left out), or nothing
// when the reference does not resolve: the title then keeps the text the file showed.
std::optional<std::string> previewReferenceText(const std::string& reference, const Sheet& sheet,
                                                const Workbook& workbook, FormulaEngine& engine) {
  Outcome<std::vector<Value>> cells = chartSeriesCells(reference, sheet, workbook, engine);
  if (!cells || cells->empty()) return std::nullopt;
  std::string joined;
  for (const Value& cell : *cells) {
    const std::string text = generalText(cell);
    if (text.empty()) continue;
    if (!joined.empty()) joined += ' ';
    joined += text;
  }
  // Cells that are all blank give an empty text, not nothing, so the caller then replaces its
  // stored title or name with the empty text.
  return joined;
}

// Any value that is not a number, and an infinite or NaN number, gives nothing; as a point's y
// this becomes a gap.
std::optional<double> previewFiniteNumber(const Value& value) {
  if (const auto* number = std::get_if<Value::Number>(&value.kind)) {
    if (std::isfinite(number->value)) return number->value;
  }
  return std::nullopt;
}

// The "%.6g" text of an equation's number.
std::string fitNumberText(double value) { return number_text::general(value, 6); }

// Horner's scheme from the highest coefficient down, with the constant term at index 0: {1, 2, 3}
// at z = 2 gives (3 * 2 + 2) * 2 + 1 = 17. The countdown tests before it decrements, so the
// unsigned index ends cleanly at 0.
double fitPolynomial(const std::vector<double>& coefficients, double z) {
  double sum = 0;
  for (std::size_t i = coefficients.size(); i-- > 0;) sum = sum * z + coefficients[i];
  return sum;
}

}  // namespace

// Reads each series in full, drops the hidden positions and places what is left. Two indexes run
// side by side: the position in the source range, which hidden cells still count in, and the index
// in the plotted points, which they do not.
Outcome<ChartPreviewData> chartPreviewSeries(const WorkbookChart& chart, const Sheet& sheet, const Workbook& workbook,
                                             FormulaEngine& engine) {
  ChartPreviewData data;
  if (chart.unsupported) {
    data.unsupported = chart.unsupported;
    return data;
  }
  // The ranges' lengths alone decide the limit: a chart over it is refused before any cell is read.
  std::size_t planned = 0;
  for (const ChartSeries& series : chart.series) {
    // A range that does not resolve adds nothing to the plan; reading it in the main loop decides
    // its error.
    if (Outcome<ChartSeriesRange> range = resolveChartSeriesRange(series.values, sheet, workbook)) planned += range->length;
    if (planned > kMaxChartPoints) return FileError(dm::kPreviewPoints);
  }
  // Lives until the function returns, so it also covers the reads of series names and of the chart
  // title.
  FormulaEngine::BookScope scope(engine, workbook);
  data.date1904 = workbook.source && workbook.source->date1904.value_or(false);
  NumberFormatCache formats;
  std::size_t total = 0;
  for (std::size_t i = 0; i < chart.series.size(); ++i) {
    const ChartSeries& series = chart.series[i];
    Outcome<std::vector<Value>> values = chartSeriesCells(series.values, sheet, workbook, engine);
    if (!values) return values.error();
    std::vector<Value> categories;
    std::optional<ChartSeriesRange> categoryRange;
    if (!series.categories.empty()) {
      Outcome<std::vector<Value>> read = chartSeriesCells(series.categories, sheet, workbook, engine);
      if (!read) return read.error();
      categories = std::move(*read);
      if (Outcome<ChartSeriesRange> range = resolveChartSeriesRange(series.categories, sheet, workbook))
        categoryRange = *range;
    } else {
      categories.reserve(values->size());
      for (std::size_t k = 0; k < values->size(); ++k) categories.push_back(Value::text(std::to_string(k + 1)));
    }
    // The loop below indexes both vectors with one position, so their lengths must match before
    // any point is built.
    if (categories.size() != values->size()) return FileError(dm::kLengths);
    total += categories.size();
    if (total > kMaxChartPoints) return FileError(dm::kPreviewPoints);

    ChartDataSeries plotted;
    plotted.name = series.name;
    if (series.titleReference) {
      if (std::optional<std::string> name = previewReferenceText(*series.titleReference, sheet, workbook, engine))
        plotted.name = std::move(*name);
    }
    std::set<std::size_t> hidden = hiddenSeriesPositions(series.values, chart, sheet, workbook);
    // A position hidden in either range drops the whole point.
    if (!series.categories.empty()) hidden.merge(hiddenSeriesPositions(series.categories, chart, sheet, workbook));

    // X values among which stands a text are no numbers at all: the points are placed at 1, 2,
    // 3… in their order, as other spreadsheets place them.
    const bool textX = chart.kind == ChartKind::scatter &&
                       std::any_of(categories.begin(), categories.end(), [](const Value& v) {
                         const auto* text = std::get_if<Value::Text>(&v.kind);
                         return text && !text->value.empty();
                       });
    // The minimum keeps the unsigned subtraction from wrapping if more positions are hidden than
    // there are values.
    plotted.points.reserve(values->size() - std::min(hidden.size(), values->size()));
    for (std::size_t position = 0; position < values->size(); ++position) {
      if (hidden.count(position)) continue;
      ChartPoint point;
      point.y = previewFiniteNumber((*values)[position]);
      if (textX) {
        // Counts hidden positions too: with the second of three cells hidden, the points stand at
        // 1 and 3.
        point.x = static_cast<double>(position + 1);
      } else if (chart.kind == ChartKind::scatter) {
        if (std::optional<double> x = previewFiniteNumber(categories[position])) {
          point.x = *x;
        } else {
          point.x = static_cast<double>(position);
          // A scatter point without a finite X cannot be placed, so it loses its Y and becomes a
          // gap; its x is only a filler.
          point.y.reset();
        }
      } else {
        // Points close up over hidden cells: with the second of three hidden, x runs 0, 1.
        point.x = static_cast<double>(plotted.points.size());
      }
      // A date or time is labelled as its cell shows it, as other spreadsheets label it.
      std::optional<CellStyle> date;
      if (categoryRange) date = chartCellDateFormat(categories[position], *categoryRange, position, workbook);
      if (date) {
        point.label = cellDisplayText(categories[position], *date, data.date1904, &formats).text;
        // Moves the format out of `date`, so the label has to be made first.
        if (chart.kind == ChartKind::scatter && !textX && !data.xDateFormat) data.xDateFormat = std::move(*date);
      } else {
        point.label = generalText(categories[position]);
      }
      if (series.pointColors) {
        const auto found = series.pointColors->find(static_cast<std::int64_t>(position));
        // Colours are keyed by source position but drawn by plotted index. With position 1 hidden,
        // a colour for position 2 moves to index 1. This must run before the push, while the size
        // still equals the new point's index.
        if (found != series.pointColors->end())
          plotted.pointColors[static_cast<std::int64_t>(plotted.points.size())] = found->second;
      }
      plotted.points.push_back(std::move(point));
    }
    // The default colour follows the series' place in the chart and starts over once the palette
    // is used up.
    plotted.color = series.color.value_or(kDefaultSeriesPalette[i % kDefaultSeriesPalette.size()]);
    plotted.opacity = series.opacity.value_or(1.0);
    plotted.lineHidden = series.lineHidden.value_or(false);
    plotted.smooth = series.smooth.value_or(false);
    data.series.push_back(std::move(plotted));
  }
  data.title = chart.title;
  if (chart.titleReference) {
    if (std::optional<std::string> title = previewReferenceText(*chart.titleReference, sheet, workbook, engine))
      data.title = std::move(*title);
  }
  return data;
}

// Moving averages are computed directly. Every other type becomes a polynomial least-squares fit:
// logarithms make log, exp and power linear, X and Y are scaled to about [-1, 1] for the solver,
// and the curve and equation undo those steps.
Outcome<ChartTrendFit> fitChartTrendline(const std::vector<ChartPoint>& points, const ChartTrendline& trendline,
                                         bool numericX) {
  checkCancellation();
  // Points of non-scatter charts carry 0-based x, but the trend counts categories from 1. The
  // shift is added before fitting and taken off each curve point, so the curve lines up with the
  // plotted points.
  const double shift = numericX ? 0.0 : 1.0;
  const std::string& type = trendline.type;
  ChartTrendFit fit;

  if (type == "movingAvg") {
    const std::int64_t period = trendline.period;
    if (period < 1 || static_cast<std::int64_t>(points.size()) < period) return FileError(dm::kMovingAverage);
    for (const ChartPoint& point : points)
      if (!point.y) return FileError(dm::kMovingAverage);
    const std::size_t p = static_cast<std::size_t>(period);
    const double weight = static_cast<double>(period);
    fit.points.reserve(points.size() - p + 1);
    // The first average stands at the last point of the first full window: with period 3 it covers
    // points 0 to 2 and sits at point 2. Starting at p - 1 also keeps j + 1 - p from going below
    // zero.
    for (std::size_t j = p - 1; j < points.size(); ++j) {
      if ((j & 0xFF) == 0) checkCancellation();
      double mean = 0;
      // Dividing each term first keeps the running sum of large values from overflowing when their
      // mean would still fit.
      for (std::size_t k = j + 1 - p; k <= j; ++k) mean += *points[k].y / weight;
      ChartPoint curve;
      curve.x = points[j].x;
      if (std::isfinite(mean)) curve.y = mean;
      fit.points.push_back(std::move(curve));
    }
    fit.equation = "Moving average (" + std::to_string(period) + ")";
    return fit;
  }

  // The number of coefficients: order 2 needs 3, and an order below 1 counts as 1. Any type other
  // than "poly" has an intercept and a slope.
  const std::size_t k = type == "poly" ? static_cast<std::size_t>(std::max<std::int64_t>(trendline.order, 1)) + 1 : 2;
  // The observations are transformed in place, one pair of vectors throughout: X (shifted),
  // then its logarithm where the type asks, then scaled to [-1, 1]; Y likewise.
  std::vector<double> zn;
  std::vector<double> yn;
  zn.reserve(points.size());
  yn.reserve(points.size());
  for (const ChartPoint& point : points) {
    if (!point.y) continue;
    zn.push_back(point.x + shift);
    yn.push_back(*point.y);
  }
  const std::size_t m = zn.size();
  // Caps observations times coefficients at 200,000: 100,000 points for a straight line, 66,666
  // for order 2. Passing the check also means m is at least 2, so the minimum and maximum below
  // exist, and that k is small enough for the 32-bit degree.
  const std::size_t most = 200'000 / k;
  if (m < k || m > most)
    return FileError("This trendline preview needs " + std::to_string(k) + " numeric observations and at most " +
                     std::to_string(most) + " for its order. The complete source data remains in the workbook.");

  const bool logX = type == "log" || type == "power";
  const bool logY = type == "exp" || type == "power";
  const auto [rawMin, rawMax] = std::minmax_element(zn.begin(), zn.end());
  // Copied as numbers because the iterators point into zn, which the loop below overwrites with
  // logarithms. The curve is sampled over this untransformed range.
  const double minX = *rawMin;
  const double maxX = *rawMax;
  for (std::size_t i = 0; i < m; ++i) {
    if ((logX && zn[i] <= 0) || (logY && yn[i] <= 0)) return FileError(dm::kPositiveValues);
    if (logX) zn[i] = std::log(zn[i]);
    if (logY) yn[i] = std::log(yn[i]);
  }
  const auto [tMin, tMax] = std::minmax_element(zn.begin(), zn.end());
  // Centre and half-width of the X values: 1 to 5 gives g = 3 and f = 2, so 1 maps to -1 and 5 to
  // 1.
  const double g = (*tMin + *tMax) / 2;
  const double f = std::max(std::fabs(*tMin - g), std::fabs(*tMax - g));
  double e = 0;
  for (double y : yn) e = std::max(e, std::fabs(y));
  // With all Y at zero the scale would be 0 and the division below undefined, so it becomes 1.
  if (!(e > 0)) e = 1;
  // Equal X values give f = 0, which would divide by zero in the scaling.
  if (!(f > 0) || !std::isfinite(f)) return FileError(dm::kDistinctX);

  for (std::size_t i = 0; i < m; ++i) {
    zn[i] = (zn[i] - g) / f;
    yn[i] = yn[i] / e;
  }
  std::vector<double> c(k);
  if (tarnell_chart_fit(zn.data(), yn.data(), m, static_cast<std::int32_t>(k - 1), c.data()) != 0)
    return FileError(dm::kSingular);

  // Takes an X that is already a logarithm where the type needs one, and returns Y in its original
  // units.
  const auto fitted = [&](double transformedX) {
    const double value = e * fitPolynomial(c, (transformedX - g) / f);
    return logY ? std::exp(value) : value;
  };
  fit.points.reserve(257);
  for (int i = 0; i <= 256; ++i) {
    const double t = i / 256.0;
    // Runs from the smallest X less `backward` at t = 0 to the largest X plus `forward` at t = 1.
    // Extending backward can reach zero or below; for logarithmic X such samples stay in the curve
    // as gaps.
    const double s = (maxX + trendline.forward) * t + (minX - trendline.backward) * (1 - t);
    ChartPoint curve;
    curve.x = s - shift;
    if (!(logX && s <= 0)) {
      const double value = fitted(logX ? std::log(s) : s);
      if (std::isfinite(value)) curve.y = value;
    }
    fit.points.push_back(std::move(curve));
  }

  double mean = 0;
  for (double y : yn) mean += y;
  mean /= static_cast<double>(m);
  double total = 0;
  double residual = 0;
  for (std::size_t i = 0; i < m; ++i) {
    total += (yn[i] - mean) * (yn[i] - mean);
    const double miss = yn[i] - fitPolynomial(c, zn[i]);
    residual += miss * miss;
  }
  // Measured on the scaled Y, which for exp and power are logarithms, so it rates the fit in log
  // space there. Equal Y values leave no variation to explain, and R² stays empty.
  if (total > 0) fit.rSquared = std::clamp(1 - residual / total, 0.0, 1.0);

  // Multiplies out e * (c0 + c1 * (x - g) / f) into a + b x. Points (1, 2) and (3, 6) give g = 2,
  // f = 1, e = 6, c0 = 2/3, c1 = 1/3, hence a = 0 and b = 2.
  const double a = e * (c[0] - g * c[1] / f);
  const double b = e * c[1] / f;
  if (type == "log") {
    fit.equation = "y = " + fitNumberText(a) + " + " + fitNumberText(b) + " ln(x)";
  } else if (type == "exp") {
    fit.equation = "y = exp(" + fitNumberText(a) + " + " + fitNumberText(b) + " x)";
  } else if (type == "power") {
    // The fit is ln y = a + b ln x, so the factor in front is exp(a) and b is the exponent.
    fit.equation = "y = " + fitNumberText(std::exp(a)) + " x^" + fitNumberText(b);
  } else if (type == "poly") {
    std::string terms = fitNumberText(e * c[0]);
    // Polynomial coefficients are only scaled back in Y; the equation stays in z and states how z
    // follows from x.
    for (std::size_t j = 1; j < k; ++j) terms += " + " + fitNumberText(e * c[j]) + " z^" + std::to_string(j);
    fit.equation = "y = " + terms + "; z = (x \u2212 " + fitNumberText(g) + ") / " + fitNumberText(f);
  } else {
    fit.equation = "y = " + fitNumberText(a) + " + " + fitNumberText(b) + " x";
  }
  return fit;
}

// Checks come first and the copy is changed last, so an error return never carries a half-updated
// workbook.
Outcome<Workbook> storeChart(const WorkbookChart& chart, const std::string& sheetID, const Workbook& workbook,
                             FormulaEngine* calculated) {
  std::size_t index = workbook.sheets.size();
  for (std::size_t i = 0; i < workbook.sheets.size(); ++i) {
    if (workbook.sheets[i].id == sheetID) {
      index = i;
      break;
    }
  }
  if (index == workbook.sheets.size()) return FileError(dm::kSheetRemoved);
  const Sheet& sheet = workbook.sheets[index];
  if (Outcome<void> valid = validateChart(chart, sheet, workbook); !valid) return valid.error();

  const bool anyTrendline =
      std::any_of(chart.series.begin(), chart.series.end(), [](const ChartSeries& s) { return s.trendline.has_value(); });
  if (anyTrendline) {
    std::optional<FormulaEngine> privateEngine;
    FormulaEngine* engine = calculated;
    if (!engine) {
      // The engine's callback holds its own copy of the workbook.
      privateEngine.emplace([workbook] { return workbook; });
      privateEngine->calculateNow();
      engine = &*privateEngine;
    }
    checkCancellation();
    Outcome<ChartPreviewData> data = chartPreviewSeries(chart, sheet, workbook, *engine);
    if (!data) return data.error();
    // The second bound matters for an unsupported chart: its preview succeeds with no series, so
    // no trendline is fitted and the chart can still be stored.
    for (std::size_t i = 0; i < chart.series.size() && i < data->series.size(); ++i) {
      if (!chart.series[i].trendline) continue;
      Outcome<ChartTrendFit> fit =
          fitChartTrendline(data->series[i].points, *chart.series[i].trendline, chart.kind == ChartKind::scatter);
      if (!fit) return fit.error();
    }
  }

  Workbook result = workbook;
  Sheet& target = result.sheets[index];
  std::vector<PreservedRecord>& charts = target.charts.editOrCreate();
  const auto same = std::find_if(charts.begin(), charts.end(), [&](const PreservedRecord& record) {
    const nlohmann::json& json = record.json();
    // Reading a key from a const JSON object requires that it exists, so contains() must come
    // before the lookups. Records without a text id are passed over and kept.
    return json.is_object() && json.contains("id") && json["id"].is_string() && json["id"] == chart.id;
  });
  if (same != charts.end())
    *same = chartRecord(chart);
  else
    charts.push_back(chartRecord(chart));
  return result;
}

}  // namespace tarnell::charts
