// SORT, SORTBY, UNIQUE and FILTER: reorder, de-duplicate or filter the rows (or columns) of an
// array. Rows are copied once, into the result, after their order is known.
#include <algorithm>
#include <cstring>
#include <numeric>
#include <unordered_map>

#include "base/text_case.h"
#include "functions/arguments.h"
#include "functions/bodies.h"
#include "functions/context.h"
#include "functions/lookup/array_arguments.h"
#include "functions/value_helpers.h"

namespace vantrel::functions {
namespace {

using arrays::compare_sort_keys;
using arrays::is_empty_array;
using arrays::transposed;


// SORT, SORTBY and UNIQUE never move rows while deciding: they work on a list of row positions and
// hand it to pick_rows, which builds the result in that order. Column mode in SORT and UNIQUE
// transposes the array first and the result back, so the core handles only rows. SORT and SORTBY
// turn their key values into sort keys once and order positions by them, while UNIQUE compares
// lines through strings from unique_key. FILTER goes its own way, with keep flags and elements
// moved out of its local array. Argument errors and empty input return before this work starts.
ArrayRows pick_rows(const ArrayRows& rows, const std::vector<std::size_t>& order) {
  ArrayRows out;
  out.reserve(order.size());
  for (std::size_t i : order) out.push_back(rows[i]);
  return out;
}

// The key UNIQUE compares lines by: numbers bit for bit, texts upper-cased, booleans, error
// kinds, blanks; elements of different kinds never match.
std::string unique_key(const std::vector<ArrayElement>& line) {
  std::string key;
  for (const ArrayElement& e : line) {
    // The variant index goes first, so values of different kinds cannot give the same key: TRUE
    // starts with 0 and the number 1 starts with 1.
    key += static_cast<char>('0' + e.data.index());
    if (e.is_number()) {
      const double d = std::get<double>(e.data);
      char bytes[sizeof d];
      std::memcpy(bytes, &d, sizeof d);
      // The length is passed because the raw bytes of a double may contain zeros, which would end
      // a C string early.
      key.append(bytes, sizeof d);
    } else if (e.is_string()) {
      const std::string upper = upper_case(std::get<std::string>(e.data));
      // The byte length in front keeps element boundaries unambiguous even when a text itself
      // contains '|' or digits. The text "ab" becomes 22:AB| here: kind 2, length 2, the
      // upper-cased text and the closing bar.
      key += std::to_string(upper.size());
      key += ':';
      key += upper;
    } else if (e.is_boolean()) {
      key += std::get<bool>(e.data) ? '1' : '0';
    } else if (e.is_error()) {
      key += static_cast<char>('a' + static_cast<int>(std::get<ErrorKind>(e.data)));
    }
    key += '|';
  }
  return key;
}

}  // namespace

// Sorts by one line position, sort_index, counted from 1. An omitted second or third argument
// keeps its default of 1, meaning the first column in ascending order.
CalcValue fn_sort(Model& model, const NodeList& args, CellReferenceIndex cell) {
  Arg<ArrayRows> array = arrays::sized_array_argument(model, args[0], cell);
  if (!array) return array.error();
  if (is_empty_array(*array)) return arrays::empty_array();
  double index = 1, order = 1;
  bool by_column = false;
  if (args.size() >= 2 && args[1].kind() != NodeKind::EmptyArgument) {
    Arg<double> n = arrays::truncated_argument(model, args[1], cell);
    if (!n) return n.error();
    index = *n;
    if (index < 1) return CalcValue::error(ErrorKind::VALUE, "sort_index must be >= 1", cell);
  }
  if (args.size() >= 3 && args[2].kind() != NodeKind::EmptyArgument) {
    Arg<double> n = arrays::truncated_argument(model, args[2], cell);
    if (!n) return n.error();
    order = *n;
    if (order != 1 && order != -1) return CalcValue::error(ErrorKind::VALUE, "sort_order must be 1 or -1", cell);
  }
  if (args.size() >= 4) {
    Arg<bool> flag = boolean_argument(model, args[3], cell);
    if (!flag) return flag.error();
    by_column = *flag;
  }
  // In row mode the array is moved out, so *array must not be read after this line. In column mode
  // each line is a column, and sort_index then picks a row of the original array.
  ArrayRows lines = by_column ? transposed(*array) : std::move(*array);
  const std::size_t width = array_width(lines);
  // The comparison is made in double, before the cast below, because converting a value too large
  // for size_t is undefined.
  if (index > static_cast<double>(width))
    return CalcValue::error(ErrorKind::VALUE, by_column ? "sort_index exceeds array height" : "sort_index exceeds array width",
                            cell);
  const auto key = static_cast<std::size_t>(index) - 1;
  std::vector<std::size_t> positions(lines.size());
  std::iota(positions.begin(), positions.end(), 0);
  const bool ascending = order == 1;
  std::vector<ArrayElement> column;
  column.reserve(lines.size());
  // Element access is unchecked, so every line must be at least key + 1 elements long.
  for (const auto& line : lines) column.push_back(line[key]);
  const std::vector<CalcValue> keys = arrays::sort_keys(column);
  // Stable sorting keeps tied rows in their input order, in descending mode too. For the column 3,
  // 1, 2 the positions 0, 1, 2 become 1, 2, 0, and pick_rows then yields 1, 2, 3.
  std::stable_sort(positions.begin(), positions.end(), [&](std::size_t a, std::size_t b) {
    return compare_sort_keys(keys[a], keys[b], ascending) < 0;
  });
  ArrayRows sorted = pick_rows(lines, positions);
  return CalcValue::array(by_column ? transposed(sorted) : std::move(sorted));
}

// Collects all keys first, then sorts once with the earlier keys taking precedence. Only rows are
// reordered; there is no column mode.
CalcValue fn_sortby(Model& model, const NodeList& args, CellReferenceIndex cell) {
  Arg<ArrayRows> array = arrays::sized_array_argument(model, args[0], cell);
  if (!array) return array.error();
  if (is_empty_array(*array)) return arrays::empty_array();
  const std::size_t n = array->size();
  struct Key {
    std::vector<CalcValue> values;
    bool ascending = true;
  };
  std::vector<Key> keys;
  // Arguments after the array come in pairs of key array and order. With four arguments, i = 1
  // reads args[1] and args[2], then i = 3 reads args[3], which has no partner and sorts ascending.
  for (std::size_t i = 1; i < args.size(); i += 2) {
    Arg<ArrayRows> by = arrays::sized_array_argument(model, args[i], cell);
    if (!by) return by.error();
    Key key;
    std::vector<ArrayElement> elements;
    // A key array fits if it has n rows, whose first elements are used, or if it is a single row
    // of n elements. Either way elements ends up with exactly one entry per row of the array,
    // which the comparator's indexing needs.
    if (by->size() == n) {
      for (const auto& row : *by) elements.push_back(row.empty() ? ArrayElement::empty() : row.front());
    } else if (by->size() == 1 && by->front().size() == n) {
      elements = std::move(by->front());
    } else {
      return CalcValue::error(ErrorKind::VALUE,
                              i == 1 ? "by_array1 must have the same number of rows as array"
                                     : "by_array must have the same number of rows as array",
                              cell);
    }
    if (i + 1 < args.size()) {
      Arg<double> order = arrays::truncated_argument(model, args[i + 1], cell);
      if (!order) return order.error();
      if (*order != 1 && *order != -1) return CalcValue::error(ErrorKind::VALUE, "sort_order must be 1 or -1", cell);
      key.ascending = *order == 1;
    }
    key.values = arrays::sort_keys(elements);
    keys.push_back(std::move(key));
  }
  std::vector<std::size_t> positions(n);
  std::iota(positions.begin(), positions.end(), 0);
  std::stable_sort(positions.begin(), positions.end(), [&](std::size_t a, std::size_t b) {
    // A later key is consulted only when all earlier ones tie. A full tie returns false, as a
    // strict ordering requires, and leaves the rows in input order.
    for (const Key& key : keys) {
      const int c = compare_sort_keys(key.values[a], key.values[b], key.ascending);
      if (c != 0) return c < 0;
    }
    return false;
  });
  return CalcValue::array(pick_rows(*array, positions));
}

CalcValue fn_unique(Model& model, const NodeList& args, CellReferenceIndex cell) {
  Arg<ArrayRows> array = arrays::sized_array_argument(model, args[0], cell);
  if (!array) return array.error();
  if (is_empty_array(*array)) return arrays::empty_array();
  bool by_column = false, exactly_once = false;
  if (args.size() >= 2) {
    Arg<bool> flag = boolean_argument(model, args[1], cell);
    if (!flag) return flag.error();
    by_column = *flag;
  }
  if (args.size() >= 3) {
    Arg<bool> flag = boolean_argument(model, args[2], cell);
    if (!flag) return flag.error();
    exactly_once = *flag;
  }
  const ArrayRows lines = by_column ? transposed(*array) : std::move(*array);
  std::vector<std::string> keys;
  keys.reserve(lines.size());
  std::unordered_map<std::string, std::size_t> counts;
  // Counting needs a full pass before anything is kept, since a line is known to be single only
  // once the last one has been read. keys stays parallel to lines, so the second pass need not
  // rebuild them.
  for (const auto& line : lines) {
    keys.push_back(unique_key(line));
    ++counts[keys.back()];
  }
  std::vector<std::size_t> kept;
  std::unordered_map<std::string, bool> seen;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (exactly_once) {
      if (counts[keys[i]] == 1) kept.push_back(i);
    } else if (seen.emplace(keys[i], true).second) {
      kept.push_back(i);
    }
  }
  // With at least one line present, only exactly_once can get here, when every line has a
  // duplicate.
  if (kept.empty())
    return CalcValue::error(ErrorKind::CALC, by_column ? "UNIQUE found no matching columns" : "UNIQUE found no matching rows",
                            cell);
  ArrayRows out = pick_rows(lines, kept);
  return CalcValue::array(by_column ? transposed(out) : std::move(out));
}

// Reads args[0] and args[1] without checking the count, so at least two arguments must be
// supplied.
CalcValue fn_filter(Model& model, const NodeList& args, CellReferenceIndex cell) {
  Arg<ArrayRows> array = arrays::sized_array_argument(model, args[0], cell);
  if (!array) return array.error();
  if (is_empty_array(*array)) return arrays::empty_array();
  Arg<ArrayRows> include = arrays::sized_array_argument(model, args[1], cell);
  if (!include) return include.error();
  // The whole include array is checked before its shape, so a text or error in it is reported even
  // when the dimensions do not match either.
  for (const auto& row : *include) {
    for (const ArrayElement& e : row) {
      if (e.is_string())
        return CalcValue::error(ErrorKind::VALUE, "include array must contain numbers or booleans", cell);
      if (e.is_error()) return CalcValue::error(std::get<ErrorKind>(e.data), "include array contains an error", cell);
    }
  }
  const std::size_t rows = array->size();
  const std::size_t columns = array_width(*array);
  const std::size_t r = include->size();
  const std::size_t c = array_width(*include);
  // A one-row include whose length is the row count filters rows, also for a square array.
  std::vector<ArrayElement> flags;
  bool by_rows = true;
  // The order of these tests settles ambiguous shapes in favour of rows. For an array of 2 rows
  // and 3 columns, an include of 2x1 or 1x2 filters rows, and one of 1x3 or 3x1 filters columns.
  if (r == rows && c == 1) {
    for (const auto& row : *include) flags.push_back(row.front());
  } else if (r == 1 && c == rows) {
    flags = include->front();
  } else if (r == 1 && c == columns) {
    flags = include->front();
    by_rows = false;
  } else if (r == columns && c == 1) {
    for (const auto& row : *include) flags.push_back(row.front());
    by_rows = false;
  } else {
    return CalcValue::error(ErrorKind::VALUE, "include array dimensions must match array rows or columns", cell);
  }
  const std::vector<bool> keep = array_row_truth_flags(flags);
  ArrayRows out;
  if (by_rows) {
    for (std::size_t i = 0; i < rows; ++i)
      if (keep[i]) out.push_back(std::move((*array)[i]));
  } else {
    for (auto& row : *array) {
      std::vector<ArrayElement> line;
      for (std::size_t j = 0; j < columns; ++j)
        if (keep[j]) line.push_back(std::move(row[j]));
      out.push_back(std::move(line));
    }
  }
  // Nothing kept has two forms: no rows at all, or, when every column is dropped, rows without
  // elements. The third argument is evaluated only here, so an error in it stays hidden while the
  // filter finds data.
  if (is_empty_array(out)) {
    if (args.size() < 3) return CalcValue::error(ErrorKind::CALC, "No data returned by FILTER", cell);
    CalcValue fallback = evaluate(model, args[2], cell);
    // A third argument left blank after its comma is treated like one that was not given.
    if (fallback.is<CalcValue::EmptyArg>()) return CalcValue::error(ErrorKind::CALC, "No data returned by FILTER", cell);
    // A reference is resolved to its cell values before it is returned. The range pointer points
    // into fallback, so fallback must stay in place until both sheets have been compared.
    if (const auto* range = fallback.get_if<CalcValue::Range>()) {
      if (range->left.sheet != range->right.sheet) return value_to_array(model, std::move(fallback), cell).error();
      return range_array(model, range->left, range->right, cell);
    }
    return fallback;
  }
  return CalcValue::array(std::move(out));
}

}  // namespace vantrel::functions
