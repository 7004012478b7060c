// MATCH, VLOOKUP, HLOOKUP, LOOKUP, XMATCH, XLOOKUP and INDEX.
#include <cmath>
#include <memory>
#include <optional>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "expressions/text.h"
#include "functions/arguments.h"
#include "functions/bodies.h"
#include "functions/context.h"
#include "functions/criteria.h"
#include "functions/lookup/lookup_search.h"
#include "common/number_text.h"
#include "sheet_data/grid.h"

namespace vantrel::functions {
namespace {

using Range = CalcValue::Range;
using lookup::LookupVector;
using VectorPtr = std::shared_ptr<const LookupVector>;

CalcValue not_found(CellReferenceIndex cell) { return CalcValue::error(ErrorKind::NA, "Not found", cell); }

// The lookup value: a reference is read through implicit intersection, a one-element array
// is its element.
CalcValue lookup_value(Model& model, const FormulaNode& node, CellReferenceIndex cell) {
  return value_to_scalar(model, evaluate(model, node, cell), cell);
}

// The value at (row, column) of a Range or an Array, both inside it.
CalcValue value_at(Model& model, const CalcValue& area, std::int32_t row, std::int32_t column, CellReferenceIndex cell) {
  if (const auto* r = area.get_if<Range>()) return cell_value(model, {r->left.sheet, r->left.column + column, r->left.row + row});
  const ArrayRows& rows = area.as<CalcValue::Array>().rows;
  const auto i = static_cast<std::size_t>(row);
  const auto j = static_cast<std::size_t>(column);
  if (i >= rows.size() || j >= rows[i].size()) return CalcValue::error(ErrorKind::NA, std::string(), cell);
  return CalcValue::from_array_element(rows[i][j], cell);
}

// The cells of a one-row or one-column range; a whole column (row) is cut to its sheet's
// used rows (columns), since every cell beyond them is blank.
VectorPtr vector_of_range(Model& model, const Range& r, bool is_column) {
  CellReferenceIndex last = r.right;
  if (auto clipped = clip_range_to_used_area(model, r.left.sheet, r.left.row, r.left.column, r.right.row,
                                             r.right.column)) {
    last.row = clipped->first;
    last.column = clipped->second;
  }
  return lookup::range_vector(model, r.left, last, is_column);
}

VectorPtr vector_of_elements(const std::vector<ArrayElement>& elements, CellReferenceIndex cell) {
  std::vector<CalcValue> values;
  values.reserve(elements.size());
  for (const ArrayElement& element : elements) values.push_back(CalcValue::from_array_element(element, cell));
  return lookup::owned_vector(std::move(values));
}

// A lookup-array argument as a flat list: a one-row or one-column range, or an array of one
// row or one column.
Expected<VectorPtr, CalcValue> expand_array_argument(Model& model, CalcValue value, CellReferenceIndex cell) {
  if (value.is<CalcValue::Error>()) return value;
  if (const auto* r = value.get_if<Range>()) {
    if (r->left.sheet != r->right.sheet)
      return CalcValue::error(ErrorKind::VALUE, "Ranges are in different sheets", cell);
    const bool one_row = r->left.row == r->right.row;
    const bool one_column = r->left.column == r->right.column;
    if (!one_row && !one_column) return CalcValue::error(ErrorKind::ERROR, "Argument must be a vector", cell);
    return vector_of_range(model, *r, !one_row);
  }
  if (const auto* array = value.get_if<CalcValue::Array>()) {
    if (array->rows.size() == 1) return vector_of_elements(array->rows.front(), cell);
    std::vector<ArrayElement> column;
    for (const auto& row : array->rows) {
      if (row.size() != 1) return CalcValue::error(ErrorKind::ERROR, "Argument must be a vector", cell);
      column.push_back(row.front());
    }
    return vector_of_elements(column, cell);
  }
  return CalcValue::error(ErrorKind::NA, "Invalid", cell);
}

// Rows and columns of a Range or an Array.
std::pair<std::int64_t, std::int64_t> area_size(const CalcValue& area) {
  if (const auto* r = area.get_if<Range>())
    return {std::int64_t{r->right.row} - r->left.row + 1, std::int64_t{r->right.column} - r->left.column + 1};
  const ArrayRows& rows = area.as<CalcValue::Array>().rows;
  return {static_cast<std::int64_t>(rows.size()), static_cast<std::int64_t>(array_width(rows))};
}

// One row or column of an area as a lookup vector: `index` from 0; `column` true for a column.
VectorPtr area_line(Model& model, const CalcValue& area, std::int64_t index, bool column, CellReferenceIndex cell) {
  if (const auto* r = area.get_if<Range>()) {
    const auto i = static_cast<std::int32_t>(index);
    if (column) return vector_of_range(model, Range{{r->left.sheet, r->left.column + i, r->left.row}, {r->left.sheet, r->left.column + i, r->right.row}}, true);
    return vector_of_range(model, Range{{r->left.sheet, r->left.column, r->left.row + i}, {r->left.sheet, r->right.column, r->left.row + i}}, false);
  }
  const ArrayRows& rows = area.as<CalcValue::Array>().rows;
  if (!column) return vector_of_elements(rows[static_cast<std::size_t>(index)], cell);
  std::vector<ArrayElement> elements;
  for (const auto& row : rows)
    elements.push_back(static_cast<std::size_t>(index) < row.size() ? row[static_cast<std::size_t>(index)]
                                                                     : ArrayElement::empty());
  return vector_of_elements(elements, cell);
}

// Which values an ordered search compares with one another: numbers, texts, logicals. A blank
// cell in the data is of no kind and is passed over like an error (a blank lookup value reads
// as the number 0).
int lookup_order_kind(const CalcValue& value) {
  if (value.is<CalcValue::Number>()) return 0;
  if (value.is<CalcValue::String>()) return 1;
  if (value.is<CalcValue::Boolean>()) return 2;
  return 3;
}
int lookup_value_kind(const CalcValue& value) {
  return value.is<CalcValue::EmptyCell>() ? 0 : lookup_order_kind(value);
}

// The ordered search of MATCH, VLOOKUP, HLOOKUP and LOOKUP, a binary search over the whole
// vector whether it is sorted or not, as files cache its results: the probe is the middle of
// the positions still open (the lower middle of an even count); an equal value ends the search
// at the last of its run of equal neighbours; otherwise the search goes on right of a value
// before the key (ascending data: not above it; `descending`: not below it), which is the
// answer so far, or left of one after it. A probe that lands on a value of another kind (a
// text in a row of numbers, a blank, an error) moves right to the next one of the key's kind
// still open, and when there is none the search goes on left of the probe.
std::optional<std::size_t> ordered_position(const CalcValue& value, const std::vector<CalcValue>& values,
                                            bool descending = false) {
  if (values.empty()) return std::nullopt;
  const int kind = lookup_value_kind(value);
  const int before = descending ? 1 : -1;  // the order of a value that may stand before the key
  const auto same = [&](std::size_t at) {
    return lookup_order_kind(values[at]) == kind && values::compare_values(values[at], value) == 0;
  };
  // Signed bounds: `high` falls below `low` (to -1 at the start) when the search ends.
  std::int64_t low = 0, high = static_cast<std::int64_t>(values.size()) - 1;
  std::optional<std::size_t> best;
  while (low <= high) {
    const std::int64_t middle = low + (high - low) / 2;
    std::int64_t probe = middle;
    while (probe <= high && lookup_order_kind(values[static_cast<std::size_t>(probe)]) != kind) ++probe;
    if (probe > high) {
      high = middle - 1;
      continue;
    }
    auto at = static_cast<std::size_t>(probe);
    const int order = values::compare_values(values[at], value);
    if (order == 0) {
      while (at + 1 < values.size() && same(at + 1)) ++at;
      return at;
    }
    if (order == before) {
      best = at;
      low = probe + 1;
    } else {
      high = middle - 1;
    }
  }
  return best;
}

// The first match of MATCH, VLOOKUP, HLOOKUP (exact or ordered).
std::optional<std::size_t> find_first_match(const CalcValue& value, const LookupVector& vector, bool approximate) {
  if (approximate) return ordered_position(value, vector.values());
  return vector.first_exact(value);
}

// VLOOKUP (vertical) and HLOOKUP.
CalcValue table_lookup(Model& model, const NodeList& args, CellReferenceIndex cell, bool vertical) {
  CalcValue value = lookup_value(model, args[0], cell);
  if (value.is<CalcValue::Error>()) return value;
  CalcValue table = evaluate_reference(model, args[1], cell);
  if (table.is<CalcValue::Error>()) return table;
  if (table.is<CalcValue::String>()) return CalcValue::error(ErrorKind::VALUE, "Range expected", cell);
  if (!table.is<Range>() && !table.is<CalcValue::Array>())
    return CalcValue::error(ErrorKind::NA, "Range expected", cell);
  if (const auto* r = table.get_if<Range>(); r && r->left.sheet != r->right.sheet)
    return CalcValue::error(ErrorKind::VALUE, "Ranges are in different sheets", cell);
  Arg<double> index = number_argument(model, args[2], cell);
  if (!index) return index.error();
  bool approximate = true;
  if (args.size() == 4) {
    Arg<bool> flag = boolean_argument(model, args[3], cell);
    if (!flag) return flag.error();
    approximate = *flag;
  }
  const auto [rows, columns] = area_size(table);
  const double i = std::floor(*index);
  // An index below 1 names no column at all (#VALUE!); one past the table's edge is #REF!.
  if (!(i >= 1)) return CalcValue::error(ErrorKind::VALUE, "The index must be at least 1", cell);
  if (!(i <= static_cast<double>(vertical ? columns : rows)) || rows == 0)
    return CalcValue::error(ErrorKind::REF, "Invalid reference", cell);
  const VectorPtr first = area_line(model, table, 0, vertical, cell);
  std::optional<std::size_t> found = find_first_match(value, *first, approximate);
  if (!found) return not_found(cell);
  const auto at = static_cast<std::int32_t>(*found);
  const auto other = static_cast<std::int32_t>(i) - 1;
  return vertical ? value_at(model, table, at, other, cell) : value_at(model, table, other, at, cell);
}

Expected<std::optional<std::size_t>, CalcValue> regex_search(const std::string& pattern,
                                                             const std::vector<CalcValue>& values, bool reverse,
                                                             CellReferenceIndex cell);

// The XMATCH and XLOOKUP search of one vector.
struct SearchModes {
  int match = 0;   // -1, 0, 1, 2 (wildcard), 3 (regular expression)
  int search = 1;  // 1, -1, 2, -2
};

Expected<std::optional<std::size_t>, CalcValue> x_search(const CalcValue& target, const LookupVector& vector,
                                                         SearchModes modes, const char* binary_wildcard_message,
                                                         CellReferenceIndex cell) {
  const std::vector<CalcValue>& values = vector.values();
  if (modes.search == 2 || modes.search == -2) {
    if (modes.match >= 2) return CalcValue::error(ErrorKind::VALUE, binary_wildcard_message, cell);
    const bool ascending = modes.search == 2;
    std::optional<std::size_t> found;
    if (modes.match == 1)
      found = ascending ? lookup::first_match_or_next_larger(target, values)
                        : lookup::reverse_match_or_next_larger(target, values);
    else
      found = ascending ? lookup::match_or_next_smaller(target, values)
                        : lookup::reverse_match_or_next_smaller(target, values);
    if (found && modes.match == 0 && lookup::lookup_compare(values[*found], target) != 0) found.reset();
    return found;
  }
  const bool reverse = modes.search == -1;
  if (modes.match == 0) return vector.first_equal(target, reverse);
  if (modes.match == 2 || modes.match == 3) {
    const auto* text = target.get_if<CalcValue::String>();
    if (!text) return vector.first_equal(target, reverse);
    if (modes.match == 3) return regex_search(text->text, values, reverse, cell);
    const criteria::WildcardPattern pattern(text::lower(text->text));
    for (std::size_t k = 0; k < values.size(); ++k) {
      const std::size_t i = reverse ? values.size() - 1 - k : k;
      if (const auto* s = values[i].get_if<CalcValue::String>(); s && pattern.matches(text::lower(s->text))) return std::optional<std::size_t>(i);
    }
    return std::optional<std::size_t>();
  }
  // Next smaller (-1) or next larger (1): an exact match wins at once.
  if (std::optional<std::size_t> exact = vector.first_equal(target, reverse)) return exact;
  const int wanted = modes.match == -1 ? -1 : 1;
  std::optional<std::size_t> best;
  for (std::size_t k = 0; k < values.size(); ++k) {
    const std::size_t i = reverse ? values.size() - 1 - k : k;
    if (lookup::lookup_compare(values[i], target) != wanted) continue;
    if (!best || lookup::lookup_compare(values[i], values[*best]) == -wanted) best = i;
  }
  return best;
}

// The text a regular expression is tried on: texts as they are, numbers in their shortest form,
// booleans as "true" or "false"; other values are skipped.
std::optional<std::string> regex_subject(const CalcValue& value) {
  if (const auto* s = value.get_if<CalcValue::String>()) return s->text;
  if (const auto* n = value.get_if<CalcValue::Number>()) return number_text::shortest(n->value);
  if (const auto* b = value.get_if<CalcValue::Boolean>()) return std::string(b->value ? "true" : "false");
  return std::nullopt;
}

// Match mode 3: the first value (in search order) in which the pattern finds a match. The
// match and depth limits end a hostile pattern as no match instead of a hang.
Expected<std::optional<std::size_t>, CalcValue> regex_search(const std::string& pattern,
                                                             const std::vector<CalcValue>& values, bool reverse,
                                                             CellReferenceIndex cell) {
  int code = 0;
  PCRE2_SIZE offset = 0;
  std::unique_ptr<pcre2_code, void (*)(pcre2_code*)> compiled(
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), PCRE2_UTF | PCRE2_UCP, &code,
                    &offset, nullptr),
      pcre2_code_free);
  if (!compiled) return CalcValue::error(ErrorKind::VALUE, "Invalid regular expression", cell);
  std::unique_ptr<pcre2_match_context, void (*)(pcre2_match_context*)> context(pcre2_match_context_create(nullptr),
                                                                               pcre2_match_context_free);
  pcre2_set_match_limit(context.get(), 1000000);
  pcre2_set_depth_limit(context.get(), 10000);
  std::unique_ptr<pcre2_match_data, void (*)(pcre2_match_data*)> data(
      pcre2_match_data_create_from_pattern(compiled.get(), nullptr), pcre2_match_data_free);
  for (std::size_t k = 0; k < values.size(); ++k) {
    const std::size_t i = reverse ? values.size() - 1 - k : k;
    const std::optional<std::string> subject = regex_subject(values[i]);
    if (!subject) continue;
    const int rc = pcre2_match(compiled.get(), reinterpret_cast<PCRE2_SPTR>(subject->data()), subject->size(), 0, 0,
                               data.get(), context.get());
    if (rc >= 0) return std::optional<std::size_t>(i);
  }
  return std::optional<std::size_t>();
}

// match_mode and search_mode as whole numbers (floored), with their defaults.
Expected<SearchModes, CalcValue> read_modes(Model& model, const NodeList& args, std::size_t first,
                                            CellReferenceIndex cell) {
  SearchModes modes;
  for (std::size_t k = 0; k < 2; ++k) {
    const std::size_t i = first + k;
    if (i >= args.size() || args[i].kind() == NodeKind::EmptyArgument) continue;
    Arg<double> n = number_argument(model, args[i], cell);
    if (!n) return n.error();
    const double f = std::floor(*n);
    (k == 0 ? modes.match : modes.search) = std::isfinite(f) && std::fabs(f) < 1e9 ? static_cast<int>(f) : 99;
  }
  return modes;
}

}  // namespace

CalcValue fn_vlookup(Model& model, const NodeList& args, CellReferenceIndex cell) {
  return table_lookup(model, args, cell, true);
}

CalcValue fn_hlookup(Model& model, const NodeList& args, CellReferenceIndex cell) {
  return table_lookup(model, args, cell, false);
}

CalcValue fn_match(Model& model, const NodeList& args, CellReferenceIndex cell) {
  CalcValue value = lookup_value(model, args[0], cell);
  if (value.is<CalcValue::Error>()) return value;
  if (value.is<CalcValue::EmptyCell>()) return CalcValue::error(ErrorKind::NA, "Cannot match empty cell", cell);
  double match_type = 1;
  if (args.size() == 3) {
    Arg<double> n = number_argument(model, args[2], cell);
    if (!n) return n.error();
    match_type = std::trunc(*n);
  }
  Expected<VectorPtr, CalcValue> vector = expand_array_argument(model, evaluate_reference(model, args[1], cell), cell);
  if (!vector) return vector.error();
  const std::vector<CalcValue>& values = (*vector)->values();
  std::optional<std::size_t> position;
  if (match_type == 0) {
    position = (*vector)->first_exact(value);
  } else if (match_type < 0) {
    position = ordered_position(value, values, true);
  } else {
    position = ordered_position(value, values);
  }
  if (!position) return not_found(cell);
  return CalcValue::number(static_cast<double>(*position + 1));
}

CalcValue fn_lookup(Model& model, const NodeList& args, CellReferenceIndex cell) {
  CalcValue value = lookup_value(model, args[0], cell);
  if (value.is<CalcValue::Error>()) return value;
  if (args.size() == 3) {
    Expected<VectorPtr, CalcValue> keys = expand_array_argument(model, evaluate_reference(model, args[1], cell), cell);
    if (!keys) return keys.error();
    Expected<VectorPtr, CalcValue> results = expand_array_argument(model, evaluate_reference(model, args[2], cell), cell);
    if (!results) return results.error();
    std::optional<std::size_t> found = ordered_position(value, (*keys)->values());
    if (!found || *found >= (*results)->size()) return not_found(cell);
    return (*results)->values()[*found];
  }
  CalcValue area = evaluate_reference(model, args[1], cell);
  if (area.is<CalcValue::Error>()) return area;
  if (!area.is<Range>() && !area.is<CalcValue::Array>()) return CalcValue::error(ErrorKind::NA, "Invalid", cell);
  if (const auto* r = area.get_if<Range>(); r && r->left.sheet != r->right.sheet)
    return CalcValue::error(ErrorKind::VALUE, "Ranges are in different sheets", cell);
  const auto [rows, columns] = area_size(area);
  if (rows == 0 || columns == 0) return not_found(cell);
  const bool by_row = columns > rows;
  const VectorPtr keys = area_line(model, area, 0, !by_row, cell);
  std::optional<std::size_t> found = ordered_position(value, keys->values());
  if (!found) return not_found(cell);
  const auto at = static_cast<std::int32_t>(*found);
  return by_row ? value_at(model, area, static_cast<std::int32_t>(rows - 1), at, cell)
                : value_at(model, area, at, static_cast<std::int32_t>(columns - 1), cell);
}

CalcValue fn_xmatch(Model& model, const NodeList& args, CellReferenceIndex cell) {
  CalcValue value = lookup_value(model, args[0], cell);
  if (value.is<CalcValue::Error>()) return value;
  Expected<SearchModes, CalcValue> modes = read_modes(model, args, 2, cell);
  if (!modes) return modes.error();
  if (modes->match < -1 || modes->match > 3) return CalcValue::error(ErrorKind::VALUE, "Invalid match_mode", cell);
  if (modes->search != 1 && modes->search != -1 && modes->search != 2 && modes->search != -2)
    return CalcValue::error(ErrorKind::VALUE, "Invalid search_mode", cell);
  CalcValue array = evaluate_reference(model, args[1], cell);
  if (array.is<CalcValue::Error>()) return array;
  if (!array.is<Range>() && !array.is<CalcValue::Array>())
    return CalcValue::error(ErrorKind::VALUE, "lookup_array must be a range or array", cell);
  const auto [rows, columns] = area_size(array);
  if ((rows != 1 && columns != 1) || (array.is<Range>() && array.as<Range>().left.sheet != array.as<Range>().right.sheet))
    return CalcValue::error(ErrorKind::VALUE, "lookup_array must be a single row or column", cell);
  Expected<VectorPtr, CalcValue> vector = expand_array_argument(model, std::move(array), cell);
  if (!vector) return vector.error();
  auto found = x_search(value, **vector, *modes, "Wildcard/regex match cannot be used with binary search", cell);
  if (!found) return found.error();
  if (!*found) return not_found(cell);
  return CalcValue::number(static_cast<double>(**found + 1));
}

CalcValue fn_xlookup(Model& model, const NodeList& args, CellReferenceIndex cell) {
  CalcValue value = lookup_value(model, args[0], cell);
  if (value.is<CalcValue::Error>()) return value;
  CalcValue keys = evaluate_reference(model, args[1], cell);
  if (keys.is<CalcValue::Error>()) return keys;
  const auto* key_range = keys.get_if<Range>();
  if (!key_range) return CalcValue::error(ErrorKind::NA, "Range expected", cell);
  const auto [rows, columns] = area_size(keys);
  if ((rows != 1 && columns != 1) || key_range->left.sheet != key_range->right.sheet)
    return CalcValue::error(ErrorKind::ERROR, "Second argument must be a vector", cell);
  CalcValue results = evaluate_reference(model, args[2], cell);
  if (results.is<CalcValue::Error>()) return results;
  const auto* result_range = results.get_if<Range>();
  if (!result_range) return CalcValue::error(ErrorKind::VALUE, "Range expected", cell);
  // The return range matches the lookup range along the search; across it, it may be wider
  // (several columns of a vertical lookup), and the whole matching row (column) comes back.
  const auto [result_rows, result_columns] = area_size(results);
  const bool vertical = columns == 1 && rows > 1;
  const bool fits = vertical ? result_rows == rows : (rows == 1 && result_columns == columns && (columns > 1 || result_rows == 1 || result_columns == 1));
  if (!fits || result_range->left.sheet != result_range->right.sheet)
    return CalcValue::error(ErrorKind::VALUE, "Arrays must be of the same size", cell);
  Expected<SearchModes, CalcValue> modes = read_modes(model, args, 4, cell);
  if (!modes) return modes.error();
  if (modes->match < -1 || modes->match > 2) return CalcValue::error(ErrorKind::VALUE, "Unexpected number", cell);
  if (modes->search != 1 && modes->search != -1 && modes->search != 2 && modes->search != -2)
    return CalcValue::error(ErrorKind::ERROR, "Unexpected number", cell);
  Expected<VectorPtr, CalcValue> vector = expand_array_argument(model, std::move(keys), cell);
  if (!vector) return vector.error();
  auto found = x_search(value, **vector, *modes, "Cannot use wildcard in binary search", cell);
  if (!found) return found.error();
  if (!*found) {
    if (args.size() >= 4 && args[3].kind() != NodeKind::EmptyArgument) return evaluate(model, args[3], cell);
    return not_found(cell);
  }
  const auto at = static_cast<std::int32_t>(**found);
  const Range r = *result_range;
  if (vertical) {
    const std::int32_t row = r.left.row + at;
    if (result_columns == 1) return cell_value(model, {r.left.sheet, r.left.column, row});
    return CalcValue::range({r.left.sheet, r.left.column, row}, {r.left.sheet, r.right.column, row});
  }
  const std::int32_t column = r.left.column + at;
  if (result_rows == 1) return cell_value(model, {r.left.sheet, column, r.left.row});
  return CalcValue::range({r.left.sheet, column, r.left.row}, {r.left.sheet, column, r.right.row});
}

CalcValue fn_index(Model& model, const NodeList& args, CellReferenceIndex cell) {
  if (args.size() == 4) {
    Arg<double> area = number_argument(model, args[3], cell);
    if (!area) return area.error();
    const double a = std::floor(*area);
    if (a < 1) return CalcValue::error(ErrorKind::VALUE, "Argument must be >= 1", cell);
    if (a > 1) return CalcValue::error(ErrorKind::REF, "Area out of range", cell);
  }
  double indexes[2] = {0, 0};
  for (std::size_t k = 0; k < 2; ++k) {
    if (k + 1 >= args.size()) break;
    Arg<double> n = number_argument(model, args[k + 1], cell);
    if (!n) return n.error();
    if (*n < 0) return CalcValue::error(ErrorKind::VALUE, "Argument must be >= 0", cell);
    indexes[k] = std::floor(*n);
  }
  CalcValue area = evaluate_reference(model, args[0], cell);
  if (area.is<CalcValue::Error>()) return area;
  if (!area.is<Range>() && !area.is<CalcValue::Array>()) {
    // A single value is a one-by-one array.
    if (area.is<CalcValue::Lambda>()) return CalcValue::error(ErrorKind::VALUE, "Expecting a Range", cell);
    area = CalcValue::array({{value_to_array_element(area)}});
  }
  if (const auto* array = area.get_if<CalcValue::Array>(); array && (array->rows.empty() || array->rows.front().empty()))
    return CalcValue::error(ErrorKind::REF, "Empty array", cell);
  const auto [rows, columns] = area_size(area);
  double row = indexes[0], column = indexes[1];
  if (args.size() == 2) {
    if (rows == 1) {
      column = row;
      row = 0;
    }
  }
  if (row > static_cast<double>(rows) || column > static_cast<double>(columns))
    return CalcValue::error(ErrorKind::REF, "Wrong reference", cell);
  const auto r0 = static_cast<std::int64_t>(row == 0 ? 0 : row - 1);
  const auto r1 = static_cast<std::int64_t>(row == 0 ? rows - 1 : row - 1);
  const auto c0 = static_cast<std::int64_t>(column == 0 ? 0 : column - 1);
  const auto c1 = static_cast<std::int64_t>(column == 0 ? columns - 1 : column - 1);
  if (const auto* r = area.get_if<Range>()) {
    // A reference comes back as a reference (one cell included), so that INDEX can end a
    // range (A1:INDEX(...)) and aggregates read it as cells.
    return CalcValue::range({r->left.sheet, r->left.column + static_cast<std::int32_t>(c0), r->left.row + static_cast<std::int32_t>(r0)},
                            {r->left.sheet, r->left.column + static_cast<std::int32_t>(c1), r->left.row + static_cast<std::int32_t>(r1)});
  }
  const ArrayRows& source = area.as<CalcValue::Array>().rows;
  if (r0 == r1 && c0 == c1)
    return CalcValue::from_array_element(source[static_cast<std::size_t>(r0)][static_cast<std::size_t>(c0)], cell);
  ArrayRows out;
  for (std::int64_t i = r0; i <= r1; ++i) {
    const auto& line = source[static_cast<std::size_t>(i)];
    out.emplace_back(line.begin() + c0, line.begin() + c1 + 1);
  }
  return CalcValue::array(std::move(out));
}

}  // namespace vantrel::functions
