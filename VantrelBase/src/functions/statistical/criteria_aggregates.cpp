// COUNTIF(S), SUMIF(S), AVERAGEIF(S), MAXIFS and MINIFS: walk ranges of one shape, test the
// cells of each criteria range with its criterion, and aggregate the cells that pass every test.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "functions/arguments.h"
#include "functions/bodies.h"
#include "functions/context.h"
#include "functions/statistical/criteria_matcher.h"
#include "sheet_data/grid.h"

namespace vantrel::functions {
namespace {

using Range = CalcValue::Range;

std::int64_t height_of(const Range& r) { return std::int64_t{r.right.row} - r.left.row + 1; }
std::int64_t width_of(const Range& r) { return std::int64_t{r.right.column} - r.left.column + 1; }

// A range argument: its own error unchanged, "Expected a range" for any other value, and
// "Ranges are in different sheets" for a range across sheets.
Arg<Range> range_argument(Model& model, const FormulaNode& node, CellReferenceIndex cell) {
  CalcValue value = evaluate_reference(model, node, cell);
  if (value.is<CalcValue::Error>()) return value;
  const auto* range = value.get_if<Range>();
  if (!range) return CalcValue::error(ErrorKind::VALUE, "Expected a range", cell);
  if (range->left.sheet != range->right.sheet)
    return CalcValue::error(ErrorKind::VALUE, "Ranges are in different sheets", cell);
  return *range;
}

// The criteria ranges with their compiled tests.
struct Conditions {
  std::vector<Range> ranges;
  std::vector<CriterionTest> tests;
};

// The part of a shape that holds any stored cell of some range: beyond it every range reads
// blank cells only. Each range is bounded by its own sheet's used extent.
struct WalkExtent {
  std::int64_t rows = 0;
  std::int64_t columns = 0;
};

Expected<WalkExtent, CalcValue> walk_extent(Model& model, const std::vector<const Range*>& ranges,
                                            CellReferenceIndex cell) {
  WalkExtent extent;
  std::vector<std::pair<std::uint32_t, std::pair<std::int32_t, std::int32_t>>> seen;
  for (const Range* r : ranges) {
    const std::pair<std::int32_t, std::int32_t>* used = nullptr;
    for (const auto& [sheet, e] : seen)
      if (sheet == r->left.sheet) used = &e;
    if (!used) {
      auto extent_of_sheet = used_extent(model, r->left.sheet);
      if (!extent_of_sheet) return CalcValue::error(ErrorKind::ERROR, extent_of_sheet.error().message, cell);
      seen.emplace_back(r->left.sheet, *extent_of_sheet);
      used = &seen.back().second;
    }
    const std::int64_t rows = std::clamp<std::int64_t>(std::int64_t{used->first} - r->left.row + 1, 0, height_of(*r));
    const std::int64_t columns =
        std::clamp<std::int64_t>(std::int64_t{used->second} - r->left.column + 1, 0, width_of(*r));
    extent.rows = std::max(extent.rows, rows);
    extent.columns = std::max(extent.columns, columns);
    record_range_read(model, r->left.sheet, r->left.column, r->left.row, r->right.column, r->right.row);
  }
  return extent;
}

CellReferenceIndex offset(const Range& r, std::int64_t row, std::int64_t column) {
  return {r.left.sheet, r.left.column + static_cast<std::int32_t>(column), r.left.row + static_cast<std::int32_t>(row)};
}

// The cells a criteria walk reads from its ranges (the same shape, walked over `extent`): each
// column of each range read through ColumnCells where the walk suits it, else cell by cell.
class CriteriaWalkCells {
 public:
  CriteriaWalkCells(Model& model, const std::vector<const Range*>& ranges, const WalkExtent& extent)
      : model_(model), ranges_(ranges), columns_(static_cast<std::size_t>(extent.columns)) {
    if (!ColumnCells::suits(model, extent.rows, extent.columns)) return;
    readers_.reserve(ranges.size() * columns_);
    for (const Range* r : ranges)
      for (std::int64_t c = 0; c < extent.columns; ++c)
        readers_.emplace_back(model, r->left.sheet, r->left.column + static_cast<std::int32_t>(c), r->left.row,
                              r->left.row + static_cast<std::int32_t>(extent.rows - 1));
  }

  // The cell at (row, column) of the walk in range `range`; rows ascending.
  const CalcValue& value(std::size_t range, std::int64_t row, std::int64_t column) {
    if (readers_.empty()) {
      read_ = cell_value(model_, offset(*ranges_[range], row, column));
      return read_;
    }
    return readers_[range * columns_ + static_cast<std::size_t>(column)].value(ranges_[range]->left.row +
                                                                               static_cast<std::int32_t>(row));
  }

 private:
  Model& model_;
  const std::vector<const Range*>& ranges_;
  std::size_t columns_;
  std::vector<ColumnCells> readers_;
  CalcValue read_;
};

// Whether the cells at (row, column) pass every test; the criteria ranges are the walk's
// ranges from `first` on, in the order of the tests.
bool passes(CriteriaWalkCells& cells, std::size_t first, const Conditions& conditions, std::int64_t row,
            std::int64_t column) {
  for (std::size_t i = 0; i < conditions.ranges.size(); ++i)
    if (!conditions.tests[i].matches(cells.value(first + i, row, column))) return false;
  return true;
}

CalcValue different_shapes(CellReferenceIndex cell) {
  return CalcValue::error(ErrorKind::VALUE, "Ranges must be of the same shape", cell);
}

// Reads (criteria range, criterion) pairs from the arguments starting at `first`; the
// criterion of each pair is evaluated before its range.
Expected<Conditions, CalcValue> read_conditions(Model& model, const NodeList& args, std::size_t first,
                                                bool range_first, CellReferenceIndex cell) {
  Conditions conditions;
  for (std::size_t i = first; i + 1 < args.size(); i += 2) {
    const FormulaNode& range_node = range_first ? args[i] : args[i + 1];
    const FormulaNode& criterion_node = range_first ? args[i + 1] : args[i];
    CalcValue criterion = evaluate(model, criterion_node, cell);
    Arg<Range> range = range_argument(model, range_node, cell);
    if (!range) return range.error();
    conditions.ranges.push_back(*range);
    conditions.tests.push_back(CriterionTest::compile(criterion, locale_of(model)));
  }
  return conditions;
}

// Walks the cells of `target` whose criteria cells pass every test, calling visit(value) with
// each such cell's value; visit returns false to stop. An error for ranges of different shapes.
template <typename Visit>
std::optional<CalcValue> walk_matching(Model& model, const Range& target, const Conditions& conditions,
                                       CellReferenceIndex cell, Visit&& visit) {
  std::vector<const Range*> all{&target};
  for (const Range& r : conditions.ranges) {
    if (height_of(r) != height_of(target) || width_of(r) != width_of(target)) return different_shapes(cell);
    all.push_back(&r);
  }
  Expected<WalkExtent, CalcValue> extent = walk_extent(model, all, cell);
  if (!extent) return extent.error();
  CriteriaWalkCells cells(model, all, *extent);
  for (std::int64_t row = 0; row < extent->rows; ++row)
    for (std::int64_t column = 0; column < extent->columns; ++column)
      if (passes(cells, 1, conditions, row, column))
        if (!visit(cells.value(0, row, column))) return std::nullopt;
  return std::nullopt;
}

// The sum range of SUMIF and AVERAGEIF takes the shape of the criteria range from its own
// top-left cell, as spreadsheets do when a shorter or single-cell sum range is given.
Range resized_like(const Range& range, const Range& shape) {
  const std::int64_t last_row = std::min<std::int64_t>(range.left.row + height_of(shape) - 1, kMaxRow);
  const std::int64_t last_column = std::min<std::int64_t>(range.left.column + width_of(shape) - 1, kMaxColumn);
  return Range{range.left, {range.left.sheet, static_cast<std::int32_t>(last_column), static_cast<std::int32_t>(last_row)}};
}

struct Totals {
  double sum = 0;
  double count = 0;
};

// Sums (and counts) the numbers of the target cells that pass; an error cell that passes
// is the result.
Expected<Totals, CalcValue> conditional_totals(Model& model, const Range& target, const Conditions& conditions,
                                               CellReferenceIndex cell) {
  Totals totals;
  std::optional<CalcValue> failure;
  std::optional<CalcValue> shape = walk_matching(model, target, conditions, cell, [&](CalcValue value) {
    if (const auto* n = value.get_if<CalcValue::Number>()) {
      totals.sum += n->value;
      totals.count += 1;
    } else if (value.is<CalcValue::Error>()) {
      failure = std::move(value);
      return false;
    }
    return true;
  });
  if (shape) return *shape;
  if (failure) return *failure;
  return totals;
}

CalcValue sum_or_average(Model& model, const Range& target, const Conditions& conditions, bool average,
                         CellReferenceIndex cell) {
  Expected<Totals, CalcValue> totals = conditional_totals(model, target, conditions, cell);
  if (!totals) return totals.error();
  if (!average) return CalcValue::number(totals->sum);
  if (totals->count == 0) return CalcValue::error(ErrorKind::DIV, "division by 0", cell);
  return CalcValue::number(totals->sum / totals->count);
}

// SUMIFS, AVERAGEIFS, MAXIFS and MINIFS: a target range, then (criteria range, criterion) pairs.
enum class Aggregate { Sum, Average, Max, Min };

CalcValue target_then_pairs(Model& model, const NodeList& args, CellReferenceIndex cell, Aggregate aggregate) {
  Arg<Range> target = range_argument(model, args[0], cell);
  if (!target) return target.error();
  Expected<Conditions, CalcValue> conditions = read_conditions(model, args, 1, true, cell);
  if (!conditions) return conditions.error();
  if (aggregate == Aggregate::Sum || aggregate == Aggregate::Average)
    return sum_or_average(model, *target, *conditions, aggregate == Aggregate::Average, cell);
  const bool max = aggregate == Aggregate::Max;
  double best = max ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  std::optional<CalcValue> failure;
  std::optional<CalcValue> shape = walk_matching(model, *target, *conditions, cell, [&](CalcValue value) {
    if (const auto* n = value.get_if<CalcValue::Number>()) {
      if (!std::isnan(n->value)) best = max ? std::max(best, n->value) : std::min(best, n->value);
    } else if (value.is<CalcValue::Error>()) {
      failure = std::move(value);
      return false;
    }
    return true;
  });
  if (shape) return *shape;
  if (failure) return *failure;
  return CalcValue::number(std::isinf(best) ? 0 : best);
}

// The criterion values of SUMIF's array form, or nothing for a single criterion.
std::optional<Arg<ArrayRows>> criteria_matrix(Model& model, const CalcValue& criterion, CellReferenceIndex cell) {
  if (const auto* range = criterion.get_if<Range>()) {
    if (range->left.sheet != range->right.sheet)
      return Arg<ArrayRows>(CalcValue::error(ErrorKind::VALUE, "Ranges are in different sheets", cell));
    if (range->left == range->right) return std::nullopt;
    return range_values(model, range->left, range->right, cell);
  }
  if (const auto* array = criterion.get_if<CalcValue::Array>()) return Arg<ArrayRows>(array->rows);
  return std::nullopt;
}

}  // namespace

namespace {

// The number of positions at which every criteria range passes its test.
Expected<double, CalcValue> count_matching(Model& model, const Conditions& conditions, CellReferenceIndex cell) {
  const Range& first = conditions.ranges.front();
  std::vector<const Range*> all;
  for (const Range& r : conditions.ranges) {
    if (height_of(r) != height_of(first) || width_of(r) != width_of(first)) return different_shapes(cell);
    all.push_back(&r);
  }
  Expected<WalkExtent, CalcValue> extent = walk_extent(model, all, cell);
  if (!extent) return extent.error();
  double count = 0;
  CriteriaWalkCells cells(model, all, *extent);
  for (std::int64_t row = 0; row < extent->rows; ++row)
    for (std::int64_t column = 0; column < extent->columns; ++column)
      if (passes(cells, 0, conditions, row, column)) count += 1;
  // Beyond the used extent of every sheet all cells are blank: one test decides them all.
  const std::int64_t rest = height_of(first) * width_of(first) - extent->rows * extent->columns;
  if (rest > 0) {
    bool blank_passes = true;
    for (const CriterionTest& test : conditions.tests) blank_passes = blank_passes && test.matches(CalcValue::empty_cell());
    if (blank_passes) count += static_cast<double>(rest);
  }
  return count;
}

// COUNTIF and SUMIF with a range or an array of criteria: one result per criterion, in the
// criteria's shape. The criteria range's cells are read once for all the criteria (a criteria
// range as long as the range would otherwise read it once per criterion), and a target cell
// once, when a criterion first picks it.
class CriteriaCells {
 public:
  CriteriaCells(Model& model, const Range& range, std::optional<Range> target, CellReferenceIndex cell)
      : model_(model), range_(range), target_(target), cell_(cell) {}

  // The number of cells the criterion matches, or ERROR when the range cannot be read.
  ArrayElement count(const CalcValue& criterion) {
    const CriterionTest test = CriterionTest::compile(criterion, locale_of(model_));
    if (!read()) return ArrayElement::error(ErrorKind::ERROR);
    double count = 0;
    for (const CalcValue& value : values_)
      if (test.matches(value)) count += 1;
    // Beyond the used extent of every sheet all cells are blank: one test decides them all.
    if (rest_ > 0 && test.matches(CalcValue::empty_cell())) count += static_cast<double>(rest_);
    return ArrayElement::number(count);
  }

  // The sum of the target's numbers where the criterion matches; a matching error cell, or the
  // walk's own error, is the result.
  ArrayElement sum(const CalcValue& criterion) {
    const CriterionTest test = CriterionTest::compile(criterion, locale_of(model_));
    if (!read()) return element_of(*failure_);
    double sum = 0;
    for (std::size_t i = 0; i < values_.size(); ++i) {
      if (!test.matches(values_[i])) continue;
      const CalcValue& value = target_value(i);
      if (const auto* n = value.get_if<CalcValue::Number>()) sum += n->value;
      else if (value.is<CalcValue::Error>()) return element_of(value);
    }
    return ArrayElement::number(sum);
  }

 private:
  static ArrayElement element_of(const CalcValue& failure) {
    if (const auto* e = failure.get_if<CalcValue::Error>()) return ArrayElement::error(e->kind);
    return ArrayElement::error(ErrorKind::ERROR);
  }

  // Reads the criteria range at the first criterion; false when the walk itself failed.
  bool read() {
    if (read_) return !failure_;
    read_ = true;
    std::vector<const Range*> all;
    if (target_) {
      if (height_of(range_) != height_of(*target_) || width_of(range_) != width_of(*target_)) {
        failure_ = different_shapes(cell_);
        return false;
      }
      all.push_back(&*target_);
    }
    all.push_back(&range_);
    Expected<WalkExtent, CalcValue> extent = walk_extent(model_, all, cell_);
    if (!extent) {
      failure_ = extent.error();
      return false;
    }
    columns_ = extent->columns;
    rest_ = height_of(range_) * width_of(range_) - extent->rows * extent->columns;
    values_.reserve(static_cast<std::size_t>(extent->rows * extent->columns));
    for (std::int64_t row = 0; row < extent->rows; ++row)
      for (std::int64_t column = 0; column < extent->columns; ++column)
        values_.push_back(cell_value(model_, offset(range_, row, column)));
    targets_.resize(values_.size());
    return true;
  }

  const CalcValue& target_value(std::size_t i) {
    if (!targets_[i]) {
      const auto at = static_cast<std::int64_t>(i);
      targets_[i] = cell_value(model_, offset(*target_, at / columns_, at % columns_));
    }
    return *targets_[i];
  }

  Model& model_;
  Range range_;
  std::optional<Range> target_;
  CellReferenceIndex cell_;
  bool read_ = false;
  std::optional<CalcValue> failure_;
  std::int64_t columns_ = 0;
  std::int64_t rest_ = 0;
  std::vector<CalcValue> values_;                  // the criteria cells within the extent, in reading order
  std::vector<std::optional<CalcValue>> targets_;  // the target cells read so far, at the same positions
};

}  // namespace

CalcValue fn_countifs(Model& model, const NodeList& args, CellReferenceIndex cell) {
  Expected<Conditions, CalcValue> conditions = read_conditions(model, args, 0, true, cell);
  if (!conditions) return conditions.error();
  Expected<double, CalcValue> count = count_matching(model, *conditions, cell);
  if (!count) return count.error();
  return CalcValue::number(*count);
}

CalcValue fn_countif(Model& model, const NodeList& args, CellReferenceIndex cell) {
  CalcValue criterion = evaluate(model, args[1], cell);
  // A range or an array of criteria gives one count per criterion, in their shape, as SUMIF
  // does (COUNTIF(A1:A9,A1:A9) counts each value's occurrences).
  std::optional<Arg<ArrayRows>> matrix = criteria_matrix(model, criterion, cell);
  if (matrix && !*matrix) return matrix->error();
  if (!matrix && criterion.is<Range>()) criterion = value_to_scalar(model, std::move(criterion), cell);
  Arg<Range> range = range_argument(model, args[0], cell);
  if (!range) return range.error();
  if (!matrix) {
    Conditions conditions{{*range}, {CriterionTest::compile(criterion, locale_of(model))}};
    Expected<double, CalcValue> count = count_matching(model, conditions, cell);
    if (!count) return count.error();
    return CalcValue::number(*count);
  }
  CriteriaCells cells(model, *range, std::nullopt, cell);
  ArrayRows out;
  for (const auto& criteria_row : **matrix) {
    std::vector<ArrayElement> line;
    for (const ArrayElement& element : criteria_row) line.push_back(cells.count(CalcValue::from_array_element(element, cell)));
    out.push_back(std::move(line));
  }
  return CalcValue::array(std::move(out));
}

CalcValue fn_sumifs(Model& model, const NodeList& args, CellReferenceIndex cell) {
  return target_then_pairs(model, args, cell, Aggregate::Sum);
}

CalcValue fn_averageifs(Model& model, const NodeList& args, CellReferenceIndex cell) {
  return target_then_pairs(model, args, cell, Aggregate::Average);
}

CalcValue fn_maxifs(Model& model, const NodeList& args, CellReferenceIndex cell) {
  return target_then_pairs(model, args, cell, Aggregate::Max);
}

CalcValue fn_minifs(Model& model, const NodeList& args, CellReferenceIndex cell) {
  return target_then_pairs(model, args, cell, Aggregate::Min);
}

CalcValue fn_averageif(Model& model, const NodeList& args, CellReferenceIndex cell) {
  CalcValue criterion = evaluate(model, args[1], cell);
  Arg<Range> range = range_argument(model, args[0], cell);
  if (!range) return range.error();
  Range target = *range;
  if (args.size() == 3 && args[2].kind() != NodeKind::EmptyArgument) {
    Arg<Range> average_range = range_argument(model, args[2], cell);
    if (!average_range) return average_range.error();
    target = resized_like(*average_range, *range);
  }
  Conditions conditions{{*range}, {CriterionTest::compile(criterion, locale_of(model))}};
  return sum_or_average(model, target, conditions, true, cell);
}

CalcValue fn_sumif(Model& model, const NodeList& args, CellReferenceIndex cell) {
  CalcValue criterion = evaluate(model, args[1], cell);
  std::optional<Arg<ArrayRows>> matrix = criteria_matrix(model, criterion, cell);
  if (matrix && !*matrix) return matrix->error();
  if (!matrix && criterion.is<Range>()) criterion = value_to_scalar(model, std::move(criterion), cell);
  Arg<Range> range = range_argument(model, args[0], cell);
  if (!range) return range.error();
  Range target = *range;
  if (args.size() == 3 && args[2].kind() != NodeKind::EmptyArgument) {
    Arg<Range> sum_range = range_argument(model, args[2], cell);
    if (!sum_range) return sum_range.error();
    target = resized_like(*sum_range, *range);
  }
  if (!matrix) {
    Conditions conditions{{*range}, {CriterionTest::compile(criterion, locale_of(model))}};
    return sum_or_average(model, target, conditions, false, cell);
  }
  // One sum per criterion, in the criteria's shape.
  CriteriaCells cells(model, *range, target, cell);
  ArrayRows out;
  for (const auto& criteria_row : **matrix) {
    std::vector<ArrayElement> line;
    for (const ArrayElement& element : criteria_row) line.push_back(cells.sum(CalcValue::from_array_element(element, cell)));
    out.push_back(std::move(line));
  }
  return CalcValue::array(std::move(out));
}

}  // namespace vantrel::functions
