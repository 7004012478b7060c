/*
 * Decides whether a chart may be stored or imported, and turns a series' range text into
 * addresses, values, date formats and hidden positions. The checks on labels and axes,
 * combinations and analytics need only the chart, so validateImportedChart runs just those;
 * validateChart adds the stored chart's restrictions, size limits, colors and cell ranges.
 * Checking stops at the first failure, so the order of the checks decides which message a chart
 * with several problems gets. Range work goes through resolveChartSeriesRange, and values, date
 * formats and hidden positions share its zero-based numbering of cells along the range.
 */
#include "charts/ChartValidation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "base/OperationCancellation.h"
#include "calculation/CalculationRequest.h"
#include "calculation/FormulaEngine.h"
#include "calculation/FormulaReferences.h"
#include "charts/ChartPlotGroups.h"
#include "formatting/NumberFormatCode.h"
#include "model/Queries.h"
#include "model/UnicodeText.h"
#include "model/Utf16Units.h"

namespace tarnell::charts {

namespace {

namespace m = chart_messages;

// The limit counts UTF-16 units, so a character outside the basic plane uses two of them. The
// chart title and series names in validateChart are counted in characters instead.
bool chartTextFitsUnits(std::string_view text, std::int32_t limit) { return unicode::utf16Units(text).length() <= limit; }

bool chartValidationOneOf(std::string_view text, std::initializer_list<std::string_view> allowed) {
  return std::find(allowed.begin(), allowed.end(), text) != allowed.end();
}

std::optional<std::size_t> chartSheetPosition(const Sheet& sheet, const Workbook& workbook) {
  return sheetIndexWithID(workbook.sheets, sheet.id);
}

// References are read relative to the chart's sheet. When that sheet's ID is not in the workbook,
// the index passed on is sheets.size(), one past the last sheet, so it cannot be mistaken for a
// real one.
std::optional<std::pair<std::size_t, MergeRange>> resolveChartText(std::string_view text, const Sheet& sheet,
                                                                   const Workbook& workbook) {
  return resolveRangeReference(text, chartSheetPosition(sheet, workbook).value_or(workbook.sheets.size()), workbook);
}

// A title read from cells: one cell, or a few cells of one row or column, whose texts the chart
// shows joined by a space (files from other programs title charts over two cells). A title of
// at most 512 characters needs no more cells than that.
bool isTitleCells(const std::optional<std::pair<std::size_t, MergeRange>>& resolved) {
  if (!resolved) return false;
  const MergeRange& range = resolved->second;
  // Both ends of a range are inclusive, hence the + 1: B2:D2 is 1 row by 3 columns and passes,
  // while A1:B2 is 2 by 2 and fails.
  const std::int64_t rows = range.end.row - range.start.row + 1;
  const std::int64_t columns = range.end.col - range.start.col + 1;
  return (rows == 1 || columns == 1) && rows * columns <= 512;
}

// Normalizes a category range text so that validateCombination can compare texts that differ only
// in letter case or outer spaces, such as " Data!A2:A9" and "data!a2:a9". Trimming works on code
// points, so a multi-byte character is never cut in half.
std::string trimmedLowerCategories(std::string_view text) {
  std::u32string points = unicode::codePoints(text);
  std::size_t begin = 0;
  std::size_t end = points.size();
  while (begin < end && unicode::isWhitespace(points[begin])) ++begin;
  while (end > begin && unicode::isWhitespace(points[end - 1])) --end;
  std::string trimmed;
  for (std::size_t i = begin; i < end; ++i) unicode::appendUtf8(trimmed, points[i]);
  return unicode::toLower(trimmed);
}

// Checks one set of labels against the kind it will be drawn as: the chart's kind for chart-wide
// labels, the effective kind for a series' own. Absent labels pass.
Outcome<void> checkChartLabels(const std::optional<ChartDataLabels>& labels, ChartKind kind) {
  if (!labels) return {};
  if (labels->position && !isDataLabelPosition(kind, *labels->position)) return FileError(m::kLabelPosition);
  if (labels->separator && !chartTextFitsUnits(*labels->separator, 255)) return FileError(m::kLabelPosition);
  if (labels->numberFormat)
    if (Outcome<void> format = validateNumberFormatCode(*labels->numberFormat); !format) return format;
  if (labels->percent && kind != ChartKind::pie) return FileError(m::kPercentLabels);
  return {};
}

}  // namespace

bool isChartLegendPosition(std::string_view position) {
  return chartValidationOneOf(position, {"b", "t", "l", "r", "tr"});
}

// The same position can be valid for one kind and not another: "outEnd" passes for bars and pies
// but fails for lines. The switch has no default, so a new ChartKind needs its own case here;
// until then it ends at the final return and accepts no position.
bool isDataLabelPosition(ChartKind kind, std::string_view position) {
  switch (kind) {
    case ChartKind::bar: return chartValidationOneOf(position, {"ctr", "inBase", "inEnd", "outEnd"});
    case ChartKind::line:
    case ChartKind::scatter: return chartValidationOneOf(position, {"ctr", "l", "r", "t", "b"});
    case ChartKind::area: return position == "ctr";
    case ChartKind::pie: return chartValidationOneOf(position, {"bestFit", "ctr", "inEnd", "outEnd"});
  }
  return false;
}

bool isTrendlineType(std::string_view type) {
  return chartValidationOneOf(type, {"linear", "log", "exp", "power", "poly", "movingAvg"});
}

bool isChartColorText(std::string_view color) {
  // The length test comes first so that color[0] is not read from an empty text. "#1A2b3C" passes;
  // the short form "#FFF" has 4 characters and fails.
  if (color.size() != 7 || color[0] != '#') return false;
  return std::all_of(color.begin() + 1, color.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

Outcome<void> validateLabelsAndAxes(const WorkbookChart& chart) {
  if (chart.legendPosition && !isChartLegendPosition(*chart.legendPosition)) return FileError(m::kLegendPosition);
  // The loop holds pointers to the optional axes to avoid copying them, so the first star reaches
  // the optional and the second its options. An absent axis is skipped.
  for (const auto* axis : {&chart.categoryAxis, &chart.valueAxis, &chart.secondaryCategoryAxis,
                           &chart.secondaryValueAxis}) {
    if (!*axis) continue;
    const ChartAxisOptions& options = **axis;
    const auto finiteOrAbsent = [](const std::optional<double>& v) { return !v || std::isfinite(*v); };
    // Bounds that are NaN or infinite are refused here, before the order test below compares them.
    // A major unit of 0 fails along with negative ones.
    if (!chartTextFitsUnits(options.title, 512) || !finiteOrAbsent(options.minimum) ||
        !finiteOrAbsent(options.maximum) || !finiteOrAbsent(options.majorUnit) ||
        (options.majorUnit && !(*options.majorUnit > 0)))
      return FileError(m::kAxisBounds);
    // Applies only when both bounds are set. Equal bounds fail too: minimum 5 with maximum 5
    // leaves no span to draw on.
    if (options.minimum && options.maximum && !(*options.maximum > *options.minimum)) return FileError(m::kAxisOrder);
    if (options.numberFormat)
      if (Outcome<void> format = validateNumberFormatCode(*options.numberFormat); !format) return format;
  }
  if (Outcome<void> labels = checkChartLabels(chart.dataLabels, chart.kind); !labels) return labels;
  // Each series is judged by its own effective kind, so in a bar chart a series plotted as a line
  // may use "t" but not "outEnd".
  for (const ChartSeries& series : chart.series)
    if (Outcome<void> labels = checkChartLabels(series.dataLabels, effectiveSeriesKind(series, chart.kind)); !labels)
      return labels;
  return {};
}

Outcome<void> validateCombination(const WorkbookChart& chart) {
  // A series makes the chart a combination when it names a different kind or sits on the secondary
  // axis. Naming the chart's own kind explicitly does not count.
  const bool combination = std::any_of(chart.series.begin(), chart.series.end(), [&](const ChartSeries& s) {
    return (s.plotKind && *s.plotKind != chart.kind) || isSecondarySeries(s);
  });
  const auto barOrLine = [](ChartKind kind) { return kind == ChartKind::bar || kind == ChartKind::line; };
  if (combination) {
    // The main kind is tested once here and each series' effective kind below, so a combination
    // can hold nothing but vertical bars and lines.
    if (!barOrLine(chart.kind) || chart.horizontalBars) return FileError(m::kCombination);
    for (const ChartSeries& series : chart.series)
      if (!barOrLine(effectiveSeriesKind(series, chart.kind))) return FileError(m::kCombination);
  }
  // none_of is true for an empty list, so a chart without series fails here. In validateChart that
  // happens before the shape test is reached.
  if (std::none_of(chart.series.begin(), chart.series.end(), [](const ChartSeries& s) { return !isSecondarySeries(s); }))
    return FileError(m::kPrimaryAxis);
  // A primary series of the main kind must remain. A bar chart whose only bar series is on the
  // secondary axis, with a line on the primary, fails although both axes are in use.
  if (std::none_of(chart.series.begin(), chart.series.end(), [&](const ChartSeries& s) {
        return !isSecondarySeries(s) && effectiveSeriesKind(s, chart.kind) == chart.kind;
      }))
    return FileError(m::kMainType);
  if (combination) {
    // Normalized texts collapse in the set, so one entry means that the series agree. The texts
    // are compared, not the cells they resolve to: A2:A9 and $A$2:$A$9 count as different.
    std::set<std::string> ranges;
    for (const ChartSeries& series : chart.series) ranges.insert(trimmedLowerCategories(series.categories));
    if (ranges.size() != 1) return FileError(m::kSameCategories);
  }
  return {};
}

// Limits depend on the effective kind of each series, so a line inside a bar chart is checked as a
// line. Any failure ends the whole check.
Outcome<void> validateAnalytics(const WorkbookChart& chart) {
  for (const ChartSeries& series : chart.series) {
    const ChartKind kind = effectiveSeriesKind(series, chart.kind);
    if (series.trendline) {
      const ChartTrendline& t = *series.trendline;
      const auto forecast = [](double d) { return std::isfinite(d) && d >= 0 && d <= 100'000; };
      // Order and period are tested for every trendline type, including those that use neither, so
      // a linear trendline must also carry an order of 2 to 6 and a period of 2 to 255.
      if (!(kind == ChartKind::bar || kind == ChartKind::line || kind == ChartKind::scatter) ||
          !isTrendlineType(t.type) || t.order < 2 || t.order > 6 || t.period < 2 || t.period > 255 ||
          !forecast(t.forward) || !forecast(t.backward) || (t.name && !chartTextFitsUnits(*t.name, 512)))
        return FileError(m::kTrendline);
    }
    const std::vector<ChartErrorBars> bars = series.errorBars.value_or(std::vector<ChartErrorBars>{});
    // Scatter series may have one set of bars per axis, pies none, and other kinds a single set.
    const std::size_t allowed = kind == ChartKind::pie ? 0 : kind == ChartKind::scatter ? 2 : 1;
    std::set<std::string> axes;
    for (const ChartErrorBars& one : bars) axes.insert(one.axis);
    // The set drops repeated axes, so a size difference reveals a duplicate: two "x" entries on a
    // scatter series give 2 bars but 1 axis and fail.
    if (bars.size() > allowed || axes.size() != bars.size()) return FileError(m::kErrorBarCount);
    // Bars run along the value axis: up for columns, lines and areas, sideways for horizontal bars.
    const std::string valueAxis = kind == ChartKind::bar && chart.horizontalBars ? "x" : "y";
    for (const ChartErrorBars& one : bars) {
      // Scatter accepts either axis because both carry numbers. For other kinds the axis must be
      // the one the values run along, so "x" passes only for horizontal bars.
      const bool axisOK = kind == ChartKind::scatter ? (one.axis == "x" || one.axis == "y") : one.axis == valueAxis;
      if (!chartValidationOneOf(one.type, {"fixedVal", "percentage"}) ||
          !chartValidationOneOf(one.direction, {"both", "plus", "minus"}) || !std::isfinite(one.value) ||
          one.value < 0 || !axisOK)
        return FileError(m::kErrorBarValue);
    }
  }
  return {};
}

// Takes no sheet or workbook, so ranges, colors, anchor and series count are not examined.
// Combination comes first here but second in validateChart, so a chart failing both that and the
// label check gets a different message from each.
Outcome<void> validateImportedChart(const WorkbookChart& chart) {
  if (Outcome<void> combination = validateCombination(chart); !combination) return combination;
  if (Outcome<void> labels = validateLabelsAndAxes(chart); !labels) return labels;
  return validateAnalytics(chart);
}

// Without an earlier form, or with one that has no structure restriction, any change passes.
// Otherwise the kind, bar direction and series grouping must stay as they were; other edits are
// not compared.
Outcome<void> checkChartExtensions(const WorkbookChart& chart, const WorkbookChart* imported) {
  if (!imported || !imported->structureRestriction) return {};
  const bool restructured = chart.kind != imported->kind || chart.horizontalBars != imported->horizontalBars ||
                            seriesGroupKeys(chart) != seriesGroupKeys(*imported);
  if (restructured) return FileError(m::kExtensions);
  return {};
}

Outcome<void> validateChart(const WorkbookChart& chart, const Sheet& sheet, const Workbook& workbook) {
  if (Outcome<void> labels = validateLabelsAndAxes(chart); !labels) return labels;
  if (Outcome<void> combination = validateCombination(chart); !combination) return combination;
  if (Outcome<void> analytics = validateAnalytics(chart); !analytics) return analytics;
  // Looks up the already stored version of this chart by id. Records that cannot be read are
  // skipped, and a new chart finds no match, so the restriction concerns only edits of an existing
  // chart.
  if (sheet.charts) {
    for (const PreservedRecord& record : *sheet.charts) {
      Outcome<WorkbookChart> stored = chartFromRecord(record);
      if (!stored || stored->id != chart.id) continue;
      if (Outcome<void> kept = checkChartExtensions(chart, &*stored); !kept) return kept;
      break;
    }
  }
  const std::size_t limit = chart.kind == ChartKind::pie ? 1 : kMaxChartSeries;
  if (!isValidAnchor(chart.anchor) || chart.unsupported || chart.series.empty() || chart.series.size() > limit ||
      (chart.kind == ChartKind::pie && chart.series.size() != 1))
    return FileError(m::kShape);
  if (unicode::characterCount(chart.title) > 512) return FileError(m::kTitleLength);
  if (chart.titleReference && !isTitleCells(resolveChartText(*chart.titleReference, sheet, workbook)))
    return FileError(m::kTitleReference);
  // Only value cells count toward the total; category cells are not added.
  std::size_t total = 0;
  for (const ChartSeries& series : chart.series) {
    bool colorsOK = unicode::characterCount(series.name) <= 512 && (!series.color || isChartColorText(*series.color)) &&
                    (!series.opacity || (std::isfinite(*series.opacity) && *series.opacity >= 0 && *series.opacity <= 1));
    // Keys are zero-based point positions, so 99,999 is the last position of a series of the
    // greatest allowed length. They are not compared with the length of this series.
    if (series.pointColors)
      for (const auto& [index, color] : *series.pointColors)
        colorsOK = colorsOK && index >= 0 && index <= 99'999 && isChartColorText(color);
    if (!colorsOK) return FileError(m::kColors);
    Outcome<ChartSeriesRange> values = resolveChartSeriesRange(series.values, sheet, workbook);
    if (!values) return FileError(m::kValueRange);
    total += values->length;
    // Categories are optional, but when given they must pair with the values one to one: A2:A6
    // matches B2:B6 with 5 cells each, while A1:A6 has 6 and fails.
    if (!series.categories.empty()) {
      Outcome<ChartSeriesRange> categories = resolveChartSeriesRange(series.categories, sheet, workbook);
      if (!categories || categories->length != values->length) return FileError(m::kMatchingLengths);
    }
    if (series.titleReference && !isTitleCells(resolveChartText(*series.titleReference, sheet, workbook)))
      return FileError(m::kSeriesTitleReference);
  }
  // Exactly 100,000 points still pass: 16 series of 6,250 cells fit, and one more cell does not.
  if (total > kMaxChartPoints) return FileError(m::kTotalPoints);
  return {};
}

// Accepts a range one cell wide in at least one direction and records its start, direction and
// length, from which ChartSeriesRange::at computes addresses.
Outcome<ChartSeriesRange> resolveChartSeriesRange(std::string_view text, const Sheet& sheet, const Workbook& workbook) {
  const auto resolved = resolveChartText(text, sheet, workbook);
  if (!resolved) return FileError(m::kSeriesRange);
  const MergeRange& range = resolved->second;
  const bool oneRow = range.start.row == range.end.row;
  const bool oneColumn = range.start.col == range.end.col;
  if (!oneRow && !oneColumn) return FileError(m::kSeriesRange);
  ChartSeriesRange series;
  series.sheet = resolved->first;
  series.first = range.start;
  // A single cell is both one row and one column. It is recorded as a column of length 1, so row
  // is true only for ranges at least two columns wide.
  series.row = oneRow && !oneColumn;
  // B2:F2 runs along a row and has length 5; B2:B6 runs down a column and also has length 5.
  series.length = static_cast<std::size_t>(series.row ? range.end.col - range.start.col + 1
                                                      : range.end.row - range.start.row + 1);
  return series;
}

std::optional<CellStyle> chartCellDateFormat(const Value& value, const ChartSeriesRange& range, std::size_t position,
                                             const Workbook& workbook) {
  const auto* number = std::get_if<Value::Number>(&value.kind);
  // These tests come before the address is computed because the sheet index is used directly
  // below. The position is not checked against the range's length, so the caller must pass one
  // inside it.
  if (!number || !std::isfinite(number->value) || range.sheet >= workbook.sheets.size()) return std::nullopt;
  const Address at = range.at(position);
  // A number is a stored cell; the style is read in place, not copied with the cell.
  const Sheet& sheet = workbook.sheets[range.sheet];
  const Cell* stored = sheet.cells.find(at);
  CellStyle inherited;
  // A cell that is not stored takes the style inherited at its row and column. That style is kept
  // in a local so that the reference stays valid to the end of the function.
  const CellStyle& style = stored ? stored->style() : (inherited = sheet.inheritedStyle(at.row, at.col));
  if (style.format != "date") return std::nullopt;
  // A fresh style receives just the two format fields, so the cell's other styling does not travel
  // with the result.
  CellStyle format;
  format.format = style.format;
  format.numberCode = style.numberCode;
  return format;
}

Outcome<std::vector<Value>> chartSeriesCells(std::string_view text, const Sheet& sheet, const Workbook& workbook,
                                             FormulaEngine& engine) {
  // One text always yields one result, an error included, so front() exists.
  std::vector<Outcome<std::vector<Value>>> read = chartSeriesCellsTogether({text}, sheet, workbook, engine);
  return std::move(read.front());
}

// Results stay in the order of the texts, and a bad range puts an error in its own slot without
// stopping the others. The vectors ranges and values share that index, and reading lists the slots
// that have cells to fetch.
std::vector<Outcome<std::vector<Value>>> chartSeriesCellsTogether(const std::vector<std::string_view>& texts,
                                                                 const Sheet& sheet, const Workbook& workbook,
                                                                 FormulaEngine& engine) {
  std::vector<Outcome<std::vector<Value>>> results;
  std::vector<ChartSeriesRange> ranges(texts.size());
  std::vector<std::vector<Value>> values(texts.size());
  std::vector<std::size_t> reading;
  results.reserve(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    Outcome<ChartSeriesRange> range = resolveChartSeriesRange(texts[i], sheet, workbook);
    if (!range) {
      // The length limit is tested before anything is reserved, so an oversized range costs no
      // memory.
      results.emplace_back(range.error());
    } else if (range->length > kMaxChartPoints) {
      results.emplace_back(FileError(m::kSeriesPoints));
    } else {
      // A placeholder that keeps later results at their own index; the last loop replaces it.
      results.emplace_back(std::vector<Value>{});
      ranges[i] = *range;
      values[i].reserve(range->length);
      reading.push_back(i);
    }
  }
  // The ranges are read a band of rows at a time, each range its cells in the band in order:
  // a row's stored cells are then fetched once for every series that crosses it rather than
  // once per series (the values do not depend on the order they are read in).
  constexpr std::int64_t kBandRows = 64;
  FormulaEngine::BookScope scope(engine, workbook);
  // The largest integer means that no band is left. The first band starts at the topmost row of
  // the accepted ranges.
  std::int64_t band = std::numeric_limits<std::int64_t>::max();
  for (std::size_t i : reading)
    if (ranges[i].length > 0) band = std::min(band, ranges[i].first.row);
  while (band != std::numeric_limits<std::int64_t>::max()) {
    std::int64_t nextBand = std::numeric_limits<std::int64_t>::max();
    for (std::size_t i : reading) {
      const ChartSeriesRange& range = ranges[i];
      const std::string& sheetID = workbook.sheets[range.sheet].id;
      std::vector<Value>& read = values[i];
      // The number of values read so far is also the next position, so a range resumes where the
      // previous band stopped. A column of 150 cells from the band's first row is read as 64, 64
      // and 22; a range along a row finishes in one band.
      while (read.size() < range.length) {
        const Address at = range.at(read.size());
        if (at.row >= band + kBandRows) {
          // The next band starts at the nearest waiting row, not simply 64 rows on, so empty
          // stretches between ranges cost no passes. Since that row lies inside the new band, each
          // pass reads at least one cell and the loop ends.
          nextBand = std::min(nextBand, at.row);
          break;
        }
        // Runs before each cell, so at most one cell is evaluated between two checks.
        checkCancellation();
        read.push_back(engine.cellValue(sheetID, at));
      }
    }
    band = nextBand;
  }
  for (std::size_t i : reading) results[i] = std::move(values[i]);
  return results;
}

std::set<std::size_t> hiddenSeriesPositions(std::string_view text, const WorkbookChart& chart, const Sheet& sheet,
                                            const Workbook& workbook) {
  std::set<std::size_t> hidden;
  if (chart.visibleOnly == false) return hidden;
  Outcome<ChartSeriesRange> range = resolveChartSeriesRange(text, sheet, workbook);
  // A range that cannot be read, or is over the length limit, reports nothing hidden;
  // chartSeriesCells returns the error for the same text.
  if (!range || range->length > kMaxChartPoints) return hidden;
  const Sheet& target = workbook.sheets[range->sheet];
  std::set<std::int64_t> rows;
  if (target.hiddenRows) rows.insert(target.hiddenRows->begin(), target.hiddenRows->end());
  for (std::int64_t row : filterExcludedRows(target)) rows.insert(row);
  std::set<std::int64_t> columns;
  if (target.hiddenColumns) columns.insert(target.hiddenColumns->begin(), target.hiddenColumns->end());
  // Positions are reported, not addresses, so they match the indices of the values from
  // chartSeriesCells. With B2:B6 and the row of B4 hidden, the result holds only 2.
  for (std::size_t i = 0; i < range->length; ++i) {
    const Address at = range->at(i);
    if (rows.count(at.row) || columns.count(at.col)) hidden.insert(i);
  }
  return hidden;
}

}  // namespace tarnell::charts
