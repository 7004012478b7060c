// The reshaping and generating array functions: CHOOSECOLS, CHOOSEROWS, EXPAND, HSTACK,
// VSTACK, WRAPCOLS, WRAPROWS, TRIMRANGE, TAKE, DROP, TOCOL, TOROW, TRANSPOSE, SEQUENCE and
// RANDARRAY. Every result size is checked against the array limits before it is built.
#include <algorithm>
#include <cmath>

#include "functions/arguments.h"
#include "functions/bodies.h"
#include "functions/context.h"
#include "functions/lookup/array_arguments.h"

namespace vantrel::functions {
namespace {

using arrays::is_empty_array;


// Fills the places that a shorter part leaves open in HSTACK and VSTACK, and serves as the pad
// value when EXPAND or a wrap function is given none.
const ArrayElement kNotAvailable = ArrayElement::error(ErrorKind::NA);

// Turns the line numbers into zero-based positions first and copies afterwards, so a bad number
// anywhere gives an error instead of a partial result. Picks keep the order of the arguments and
// may repeat, which lets the result be larger than the source.
CalcValue choose_lines(Model& model, const NodeList& args, CellReferenceIndex cell, bool columns) {
  Arg<ArrayRows> array = arrays::sized_array_argument(model, args[0], cell);
  if (!array) return array.error();
  if (is_empty_array(*array)) return arrays::empty_array();
  const auto count = static_cast<double>(columns ? array_width(*array) : array->size());
  std::vector<std::size_t> picks;
  for (std::size_t i = 1; i < args.size(); ++i) {
    Arg<double> n = arrays::truncated_argument(model, args[i], cell);
    if (!n) return n.error();
    // Valid numbers run from 1 to count and from -1 to -count; 0 names no line.
    if (*n == 0 || std::fabs(*n) > count)
      return CalcValue::error(ErrorKind::VALUE, columns ? "Column number out of range" : "Row number out of range", cell);
    // Negative numbers count from the end. With four columns, 2 becomes position 1, -1 becomes 3
    // and -4 becomes 0.
    picks.push_back(static_cast<std::size_t>(*n > 0 ? *n - 1 : count + *n));
  }
  const std::int64_t rows = columns ? static_cast<std::int64_t>(array->size()) : static_cast<std::int64_t>(picks.size());
  const std::int64_t width = columns ? static_cast<std::int64_t>(picks.size()) : static_cast<std::int64_t>(array_width(*array));
  if (std::optional<CalcValue> too_large = check_array_size(rows, width, cell)) return *too_large;
  ArrayRows out;
  if (columns) {
    for (const auto& row : *array) {
      std::vector<ArrayElement> line;
      // Indexed without a length test, so each row has to reach the largest pick. The picks were
      // checked against array_width only.
      for (std::size_t c : picks) line.push_back(row[c]);
      out.push_back(std::move(line));
    }
  } else {
    for (std::size_t r : picks) out.push_back((*array)[r]);
  }
  return CalcValue::array(std::move(out));
}

// Reads and measures all the parts first, then builds the result once its size is known and
// allowed. The sizes add up along the stacking direction, and the largest one counts across it.
// The first part that fails ends the call with its error.
CalcValue stack(Model& model, const NodeList& args, CellReferenceIndex cell, bool vertical) {
  std::vector<ArrayRows> parts;
  std::int64_t total = 0, widest = 0;
  for (const FormulaNode& node : args) {
    Arg<ArrayRows> part = arrays::sized_array_argument(model, node, cell);
    if (!part) return part.error();
    const auto rows = static_cast<std::int64_t>(part->size());
    const auto width = static_cast<std::int64_t>(array_width(*part));
    if (vertical) {
      total += rows;
      // A part without rows adds nothing to the height, so it is also kept from widening the
      // result.
      if (rows > 0) widest = std::max(widest, width);
    } else {
      total += width;
      widest = std::max(widest, rows);
    }
    parts.push_back(std::move(*part));
  }
  const std::int64_t result_rows = vertical ? total : widest;
  const std::int64_t result_columns = vertical ? widest : total;
  // Parts that are all empty give the shared empty-array result, and the size check is never asked
  // about a zero dimension.
  if (result_rows == 0 || result_columns == 0) return arrays::empty_array();
  if (std::optional<CalcValue> too_large = check_array_size(result_rows, result_columns, cell)) return *too_large;
  ArrayRows out;
  if (vertical) {
    for (ArrayRows& part : parts) {
      for (auto& row : part) {
        // widest is the maximum over the parts, so this only lengthens rows. A part of two rows by
        // three columns above one of one row by two gives three rows of three, the last ending in
        // #N/A.
        row.resize(static_cast<std::size_t>(widest), kNotAvailable);
        out.push_back(std::move(row));
      }
    }
  } else {
    // All result rows are created first, as many as the tallest part has, and each part is then
    // appended to every one of them.
    out.resize(static_cast<std::size_t>(widest));
    for (const ArrayRows& part : parts) {
      const std::size_t width = array_width(part);
      for (std::size_t r = 0; r < out.size(); ++r) {
        // Below its last row a part still has to contribute its full width in #N/A, or the parts
        // to its right would slide left in those rows.
        if (r < part.size()) out[r].insert(out[r].end(), part[r].begin(), part[r].end());
        else out[r].insert(out[r].end(), width, kNotAvailable);
      }
    }
  }
  return CalcValue::array(std::move(out));
}

// The pad argument of EXPAND, WRAPCOLS and WRAPROWS (#N/A when absent).
ArrayElement pad_argument(Model& model, const NodeList& args, std::size_t index, CellReferenceIndex cell) {
  if (index >= args.size()) return kNotAvailable;
  return arrays::pad_element(evaluate(model, args[index], cell));
}

// Flattens the source to a vector, fills the result with the pad value and then places the items
// over it. Whatever the last line lacks is therefore already padded.
CalcValue wrap(Model& model, const NodeList& args, CellReferenceIndex cell, bool into_columns) {
  Arg<ArrayRows> array = arrays::sized_array_argument(model, args[0], cell);
  if (!array) return array.error();
  std::vector<ArrayElement> vector;
  if (!array->empty()) {
    // Every row must hold exactly one element to count as a column. A single cell meets this too,
    // and a single longer row is handled by the next branch. Anything two-dimensional is refused.
    const bool column = std::all_of(array->begin(), array->end(), [](const auto& row) { return row.size() == 1; });
    if (column) {
      for (auto& row : *array) vector.push_back(std::move(row.front()));
    } else if (array->size() == 1) {
      vector = std::move(array->front());
    } else {
      return CalcValue::error(ErrorKind::VALUE, "First argument must be a 1-D vector", cell);
    }
  }
  Arg<double> count = arrays::truncated_argument(model, args[1], cell);
  if (!count) return count.error();
  // The count is checked before the empty case further down, so a bad wrap_count is an error even
  // for an empty source. The negated form refuses NaN as well.
  if (!(*count >= 1)) return CalcValue::error(ErrorKind::VALUE, "wrap_count must be >= 1", cell);
  const ArrayElement pad = pad_argument(model, args, 2, cell);
  const std::int64_t n = static_cast<std::int64_t>(vector.size());
  // Capped before the conversion, since a double beyond the range of int64_t must not be cast. The
  // cap also keeps the sum in the next line from overflowing.
  const std::int64_t wrap_count = static_cast<std::int64_t>(std::min(*count, 1e9));
  // Division rounded up: 7 items with a wrap_count of 3 need (7 + 2) / 3 = 3 lines, which leaves
  // two places for the pad value.
  const std::int64_t lines = (n + wrap_count - 1) / wrap_count;
  const std::int64_t rows = into_columns ? wrap_count : lines;
  const std::int64_t columns = into_columns ? lines : wrap_count;
  if (n == 0) return arrays::empty_array();
  if (std::optional<CalcValue> too_large = check_array_size(rows, columns, cell)) return *too_large;
  ArrayRows out(static_cast<std::size_t>(rows), std::vector<ArrayElement>(static_cast<std::size_t>(columns), pad));
  for (std::int64_t i = 0; i < n; ++i) {
    // The remainder is the place within a line and the quotient is the line; into_columns decides
    // which of them is the row. With a wrap_count of 3, item 5 goes to row 2, column 1 for
    // WRAPCOLS and to row 1, column 2 for WRAPROWS.
    const std::int64_t r = into_columns ? i % wrap_count : i / wrap_count;
    const std::int64_t c = into_columns ? i / wrap_count : i % wrap_count;
    out[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = std::move(vector[static_cast<std::size_t>(i)]);
  }
  return CalcValue::array(std::move(out));
}

// The leading (n > 0) or trailing (n < 0) part of `count` lines TAKE keeps, as [first, last).
std::pair<std::size_t, std::size_t> taken(double n, std::size_t count) {
  // Limited to count while still a double, so asking for more lines than there are takes them all
  // and the cast always fits. Of 5 lines, 2 gives [0, 2), -2 gives [3, 5) and 9 gives [0, 5).
  const auto k = static_cast<std::size_t>(std::min(std::fabs(n), static_cast<double>(count)));
  return n > 0 ? std::make_pair(std::size_t{0}, k) : std::make_pair(count - k, count);
}

// The complement of taken: the lines left after removing n from the start, or from the end when n
// is negative. Of 5 lines, 2 leaves [2, 5) and -2 leaves [0, 3). Zero removes nothing, and 7
// leaves the empty span [5, 5).
std::pair<std::size_t, std::size_t> dropped(double n, std::size_t count) {
  const auto k = static_cast<std::size_t>(std::min(std::fabs(n), static_cast<double>(count)));
  return n >= 0 ? std::make_pair(k, count) : std::make_pair(std::size_t{0}, count - k);
}

CalcValue take_or_drop(Model& model, const NodeList& args, CellReferenceIndex cell, bool take) {
  Arg<ArrayRows> array = arrays::sized_array_argument(model, args[0], cell);
  if (!array) return array.error();
  if (is_empty_array(*array)) return arrays::empty_array();
  // An unset count means the argument was left out and the whole extent stays. It must be kept
  // apart from 0, which TAKE refuses and DROP accepts.
  std::optional<double> counts[2];
  for (std::size_t k = 0; k < 2; ++k) {
    if (k + 1 >= args.size() || args[k + 1].kind() == NodeKind::EmptyArgument) continue;
    Arg<double> n = arrays::truncated_argument(model, args[k + 1], cell);
    if (!n) return n.error();
    counts[k] = *n;
  }
  // Checked only after both counts have been read, so an error in the columns argument comes
  // before a zero in the rows argument. It also guarantees taken a nonzero count.
  if (take && counts[0] && *counts[0] == 0) return CalcValue::error(ErrorKind::CALC, "rows cannot be 0", cell);
  if (take && counts[1] && *counts[1] == 0) return CalcValue::error(ErrorKind::CALC, "cols cannot be 0", cell);
  const std::size_t rows = array->size(), columns = array_width(*array);
  auto span = [&](const std::optional<double>& n, std::size_t count) {
    if (!n) return std::make_pair(std::size_t{0}, count);
    return take ? taken(*n, count) : dropped(*n, count);
  };
  const auto [r0, r1] = span(counts[0], rows);
  const auto [c0, c1] = span(counts[1], columns);
  // Reached by DROP when it removes every row or every column. TAKE keeps at least one line in
  // each direction by this point.
  if (r0 >= r1 || c0 >= c1) return CalcValue::error(ErrorKind::CALC, "DROP returned empty array", cell);
  ArrayRows out;
  for (std::size_t r = r0; r < r1; ++r)
    out.emplace_back((*array)[r].begin() + static_cast<std::ptrdiff_t>(c0), (*array)[r].begin() + static_cast<std::ptrdiff_t>(c1));
  return CalcValue::array(std::move(out));
}

// Collects the elements that are kept into one list, in row or column order, and then lays that
// list out as a column or a row. Filtering comes first, so skipped elements leave no gaps and do
// not count towards the size limit.
CalcValue to_line(Model& model, const NodeList& args, CellReferenceIndex cell, bool column) {
  Arg<ArrayRows> array = arrays::sized_array_argument(model, args[0], cell);
  if (!array) return array.error();
  double ignore = 0;
  if (args.size() >= 2 && args[1].kind() != NodeKind::EmptyArgument) {
    Arg<double> n = arrays::truncated_argument(model, args[1], cell);
    if (!n) return n.error();
    ignore = *n;
    // The argument has been truncated, so comparing doubles with whole numbers is exact here and
    // 1.7 already counts as 1.
    if (ignore != 0 && ignore != 1 && ignore != 2 && ignore != 3)
      return CalcValue::error(ErrorKind::VALUE, "ignore must be 0, 1, 2, or 3", cell);
  }
  bool by_column = false;
  if (args.size() >= 3) {
    Arg<bool> flag = boolean_argument(model, args[2], cell);
    if (!flag) return flag.error();
    by_column = *flag;
  }
  // 1 skips blanks, 2 skips errors and 3 skips both; 0 keeps everything.
  const bool skip_blanks = ignore == 1 || ignore == 3;
  const bool skip_errors = ignore == 2 || ignore == 3;
  std::vector<ArrayElement> items;
  auto take_element = [&](ArrayElement& e) {
    if ((skip_blanks && e.is_empty()) || (skip_errors && e.is_error())) return;
    // Moves the element out of the source array. That works because each loop below visits every
    // position only once and the array is not used afterwards.
    items.push_back(std::move(e));
  };
  // For the rows 1, 2 and 3, 4, scanning by column gives 1, 3, 2, 4 and scanning by row gives 1,
  // 2, 3, 4.
  if (by_column) {
    const std::size_t width = array_width(*array);
    for (std::size_t c = 0; c < width; ++c)
      for (auto& row : *array)
        if (c < row.size()) take_element(row[c]);
  } else {
    for (auto& row : *array)
      for (ArrayElement& e : row) take_element(e);
  }
  // Covers both a source with no elements and one whose elements were all skipped.
  if (items.empty()) return CalcValue::error(ErrorKind::CALC, "TOCOL/TOROW returned empty array", cell);
  const auto n = static_cast<std::int64_t>(items.size());
  if (std::optional<CalcValue> too_large = check_array_size(column ? n : 1, column ? 1 : n, cell)) return *too_large;
  ArrayRows out;
  if (column) {
    for (ArrayElement& e : items) out.push_back({std::move(e)});
  } else {
    out.push_back(std::move(items));
  }
  return CalcValue::array(std::move(out));
}

// rows and columns of SEQUENCE and RANDARRAY: floored, at least 1; then the size limits.
Arg<std::pair<std::int64_t, std::int64_t>> generated_size(Model& model, const NodeList& args, CellReferenceIndex cell) {
  std::int64_t size[2] = {1, 1};
  for (std::size_t k = 0; k < 2; ++k) {
    if (k >= args.size()) break;
    CalcValue value = evaluate(model, args[k], cell);
    // An omitted argument, as in SEQUENCE(,3), keeps the default of 1.
    if (value.is<CalcValue::EmptyArg>()) continue;
    Arg<double> n = value_to_number(model, std::move(value), cell);
    if (!n) return n.error();
    const double f = std::floor(*n);
    const char* message = k == 0 ? "rows must be >= 1" : "columns must be >= 1";
    // Zero and negative sizes give different errors. 0.5 floors to 0 and gives #CALC!, while -0.5
    // floors to -1 and gives #VALUE!, as does NaN.
    if (f == 0) return CalcValue::error(ErrorKind::CALC, message, cell);
    if (!(f >= 1)) return CalcValue::error(ErrorKind::VALUE, message, cell);
    // The cap only keeps the conversion to int64_t in range. Refusing sizes that are too large is
    // left to check_array_size below.
    size[k] = static_cast<std::int64_t>(std::min(f, 1e12));
  }
  if (std::optional<CalcValue> too_large = check_array_size(size[0], size[1], cell)) return *too_large;
  return std::make_pair(size[0], size[1]);
}

// A number argument with a default for an absent or omitted one.
Arg<double> number_or(Model& model, const NodeList& args, std::size_t index, double fallback, CellReferenceIndex cell) {
  if (index >= args.size()) return fallback;
  CalcValue value = evaluate(model, args[index], cell);
  if (value.is<CalcValue::EmptyArg>()) return fallback;
  return value_to_number(model, std::move(value), cell);
}

}  // namespace

CalcValue fn_choosecols(Model& model, const NodeList& args, CellReferenceIndex cell) {
  return choose_lines(model, args, cell, true);
}

CalcValue fn_chooserows(Model& model, const NodeList& args, CellReferenceIndex cell) {
  return choose_lines(model, args, cell, false);
}

// Grows an array to the wanted size with the source in the top-left corner. It never cuts: a
// wanted height or width below the current one is an error.
CalcValue fn_expand(Model& model, const NodeList& args, CellReferenceIndex cell) {
  Arg<ArrayRows> array = arrays::sized_array_argument(model, args[0], cell);
  if (!array) return array.error();
  const auto height = static_cast<double>(array->size());
  const auto width = static_cast<double>(array_width(*array));
  double wanted[2] = {0, width};
  for (std::size_t k = 0; k < 2; ++k) {
    if (k + 1 >= args.size()) break;
    Arg<double> n = arrays::truncated_argument(model, args[k + 1], cell);
    if (!n) return n.error();
    // Negative sizes become 0 and so fall under the same comparison with the source size as other
    // sizes that are too small.
    wanted[k] = std::max(0.0, *n);
  }
  if (wanted[0] < height) return CalcValue::error(ErrorKind::VALUE, "rows must be >= array row count", cell);
  if (wanted[1] < width) return CalcValue::error(ErrorKind::VALUE, "columns must be >= array column count", cell);
  const ArrayElement pad = pad_argument(model, args, 3, cell);
  // Limited before the cast so that a huge double still fits int64_t; the size check then judges
  // the limited value.
  const auto rows = static_cast<std::int64_t>(std::min(wanted[0], 1e12));
  const auto columns = static_cast<std::int64_t>(std::min(wanted[1], 1e12));
  if (std::optional<CalcValue> too_large = check_array_size(rows, columns, cell)) return *too_large;
  ArrayRows out = std::move(*array);
  // Existing rows are widened first and full pad rows are added below them. Going from 2 by 2 to 3
  // by 4, the two rows gain two pads each and one row of four pads follows.
  for (auto& row : out) row.resize(static_cast<std::size_t>(columns), pad);
  out.resize(static_cast<std::size_t>(rows), std::vector<ArrayElement>(static_cast<std::size_t>(columns), pad));
  return CalcValue::array(std::move(out));
}

CalcValue fn_hstack(Model& model, const NodeList& args, CellReferenceIndex cell) { return stack(model, args, cell, false); }

CalcValue fn_vstack(Model& model, const NodeList& args, CellReferenceIndex cell) { return stack(model, args, cell, true); }

CalcValue fn_wrapcols(Model& model, const NodeList& args, CellReferenceIndex cell) { return wrap(model, args, cell, true); }

CalcValue fn_wraprows(Model& model, const NodeList& args, CellReferenceIndex cell) { return wrap(model, args, cell, false); }

CalcValue fn_take(Model& model, const NodeList& args, CellReferenceIndex cell) { return take_or_drop(model, args, cell, true); }

CalcValue fn_drop(Model& model, const NodeList& args, CellReferenceIndex cell) { return take_or_drop(model, args, cell, false); }

CalcValue fn_tocol(Model& model, const NodeList& args, CellReferenceIndex cell) { return to_line(model, args, cell, true); }

CalcValue fn_torow(Model& model, const NodeList& args, CellReferenceIndex cell) { return to_line(model, args, cell, false); }

// Narrows a half-open window of rows and columns from its edges and copies what remains. Blank
// lines between filled ones stay, because each scan stops at the first line that is not blank.
CalcValue fn_trimrange(Model& model, const NodeList& args, CellReferenceIndex cell) {
  Arg<ArrayRows> array = arrays::sized_array_argument(model, args[0], cell);
  if (!array) return array.error();
  if (array->empty()) return CalcValue::error(ErrorKind::REF, "Range is empty", cell);
  // Both directions are trimmed at both ends unless told otherwise: 0 trims nothing, 1 the leading
  // lines, 2 the trailing lines and 3 both.
  double modes[2] = {3, 3};
  for (std::size_t k = 0; k < 2; ++k) {
    if (k + 1 >= args.size() || args[k + 1].kind() == NodeKind::EmptyArgument) continue;
    Arg<double> n = arrays::truncated_argument(model, args[k + 1], cell);
    if (!n) return n.error();
    modes[k] = *n;
  }
  for (std::size_t k = 0; k < 2; ++k)
    if (modes[k] != 0 && modes[k] != 1 && modes[k] != 2 && modes[k] != 3)
      return CalcValue::error(ErrorKind::VALUE, k == 0 ? "trim_rows must be 0, 1, 2, or 3" : "trim_cols must be 0, 1, 2, or 3",
                              cell);
  const ArrayRows& rows = *array;
  const std::size_t width = array_width(rows);
  // Only elements that are really empty count as blank, so a cell holding text of length zero or
  // an error stops the trimming.
  auto row_blank = [&](std::size_t r) {
    return std::all_of(rows[r].begin(), rows[r].end(), [](const ArrayElement& e) { return e.is_empty(); });
  };
  auto column_blank = [&](std::size_t c) {
    // A row too short to reach this column counts as blank there, which also keeps the index
    // within the row.
    return std::all_of(rows.begin(), rows.end(), [&](const auto& row) { return c >= row.size() || row[c].is_empty(); });
  };
  // The ends r1 and c1 are exclusive. With five rows of which the first and last are blank, mode 3
  // ends with r0 = 1 and r1 = 4, and mode 1 with r0 = 1 and r1 = 5.
  std::size_t r0 = 0, r1 = rows.size(), c0 = 0, c1 = width;
  const bool lead_rows = modes[0] == 1 || modes[0] == 3, trail_rows = modes[0] == 2 || modes[0] == 3;
  const bool lead_columns = modes[1] == 1 || modes[1] == 3, trail_columns = modes[1] == 2 || modes[1] == 3;
  while (lead_rows && r0 < r1 && row_blank(r0)) ++r0;
  while (trail_rows && r1 > r0 && row_blank(r1 - 1)) --r1;
  while (lead_columns && c0 < c1 && column_blank(c0)) ++c0;
  while (trail_columns && c1 > c0 && column_blank(c1 - 1)) --c1;
  // An array that is blank throughout ends here as soon as one direction is trimmed. With both
  // modes 0 it is returned as it is.
  if (r0 >= r1 || c0 >= c1) return CalcValue::error(ErrorKind::REF, "TRIMRANGE result is empty", cell);
  ArrayRows out;
  for (std::size_t r = r0; r < r1; ++r)
    out.emplace_back(rows[r].begin() + static_cast<std::ptrdiff_t>(c0), rows[r].begin() + static_cast<std::ptrdiff_t>(c1));
  return CalcValue::array(std::move(out));
}

CalcValue fn_transpose(Model& model, const NodeList& args, CellReferenceIndex cell) {
  Arg<ArrayRows> array = arrays::sized_array_argument(model, args[0], cell);
  if (!array) return array.error();
  const std::size_t width = array_width(*array);
  // The dimensions are passed swapped, since the limit has to hold for the result: the source's
  // width becomes its row count.
  if (std::optional<CalcValue> too_large =
          check_array_size(static_cast<std::int64_t>(width), static_cast<std::int64_t>(array->size()), cell))
    return *too_large;
  return CalcValue::array(arrays::transposed(*array));
}

// Fills row by row. The size is settled first, so an invalid or excessive size is reported before
// an error in start or step.
CalcValue fn_sequence(Model& model, const NodeList& args, CellReferenceIndex cell) {
  auto size = generated_size(model, args, cell);
  if (!size) return size.error();
  Arg<double> start = number_or(model, args, 2, 1, cell);
  if (!start) return start.error();
  Arg<double> step = number_or(model, args, 3, 1, cell);
  if (!step) return step.error();
  const auto [rows, columns] = *size;
  ArrayRows out(static_cast<std::size_t>(rows));
  for (std::int64_t r = 0; r < rows; ++r) {
    out[static_cast<std::size_t>(r)].reserve(static_cast<std::size_t>(columns));
    // Each value is computed from its position instead of by adding step to the previous one, so
    // rounding errors do not build up. For 2 rows of 3 with start 10 and step 5, the last element
    // has position 1 * 3 + 2 = 5 and the value 35.
    for (std::int64_t c = 0; c < columns; ++c)
      out[static_cast<std::size_t>(r)].push_back(ArrayElement::number(*start + *step * static_cast<double>(r * columns + c)));
  }
  return CalcValue::array(std::move(out));
}

// All arguments are read and checked before the first random number is drawn, so a call that ends
// in an error draws none. Every element then gets a draw of its own.
CalcValue fn_randarray(Model& model, const NodeList& args, CellReferenceIndex cell) {
  auto size = generated_size(model, args, cell);
  if (!size) return size.error();
  Arg<double> low = number_or(model, args, 2, 0, cell);
  if (!low) return low.error();
  Arg<double> high = number_or(model, args, 3, 1, cell);
  if (!high) return high.error();
  // Equal bounds are allowed, and every element then has that one value when fractions are wanted.
  if (*low > *high) return CalcValue::error(ErrorKind::VALUE, "min must be <= max", cell);
  bool whole = false;
  if (args.size() >= 5) {
    Arg<bool> flag = boolean_argument(model, args[4], cell);
    if (!flag) return flag.error();
    whole = *flag;
  }
  const auto [rows, columns] = *size;
  ArrayRows out(static_cast<std::size_t>(rows));
  for (auto& row : out) {
    row.reserve(static_cast<std::size_t>(columns));
    for (std::int64_t c = 0; c < columns; ++c) {
      const double r = random_number(model);
      // The + 1 gives the upper bound a share equal to that of the other whole numbers. With
      // bounds 1 and 6, a draw of 0.5 gives 1 + floor(0.5 * 6) = 4, while without whole it gives 1
      // + 0.5 * 5 = 3.5.
      const double x = whole ? std::floor(*low) + std::floor(r * (std::floor(*high) - std::floor(*low) + 1))
                             : *low + r * (*high - *low);
      row.push_back(ArrayElement::number(x));
    }
  }
  return CalcValue::array(std::move(out));
}

}  // namespace vantrel::functions
