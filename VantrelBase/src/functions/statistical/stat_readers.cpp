// The data readers of the statistical functions.
#include "functions/statistical/stat_readers.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "functions/context.h"
#include "functions/value_helpers.h"

namespace vantrel::functions {
// Evaluates argument nodes and turns the resulting ranges, arrays and single values into number
// lists, or into an error value for the caller to return. Ranges are read cell by cell through
// walk_range, arrays through array_optional_numbers; both can keep an empty entry for a
// non-number, so that callers pairing two lists stay aligned and others drop the gaps with
// present_numbers. An error cell that ends a range read is returned as it is, while an array error
// is mostly restated as #VALUE! with its kind in the message. The readers differ mainly in which
// single values they accept. This declaration lets the rank readers share one reading of an
// already evaluated value that is defined further down.
Arg<Numbers> rank_values_of(Model& model, CalcValue value, const FormulaNode& node, CellReferenceIndex cell);

namespace {

// Looks at how the argument was written, not at its value: once evaluated, a 5 typed in the call
// and a 5 held by A1 are the same number, and some readers accept the first but refuse the second.
bool is_single_cell_reference(const FormulaNode& node) { return referenced_node(node).get_if<node::Reference>() != nullptr; }

// Every cell of the range in reading order, stopping at the first visit that returns an error.
template <typename Visit>
std::optional<CalcValue> walk_range(Model& model, const CalcValue::Range& range, Visit&& visit) {
  const std::uint32_t sheet = range.left.sheet;
  // A whole column (row) is read only as far as the sheet's used rows (columns): every cell
  // beyond is blank, and is visited as one without looking it up.
  std::pair<std::int32_t, std::int32_t> last{range.right.row, range.right.column};
  // Without a clipped area the bounds stay those of the range, and every cell is looked up.
  if (auto clipped = clip_range_to_used_area(model, sheet, range.left.row, range.left.column, range.right.row,
                                             range.right.column))
    last = *clipped;
  // Recorded before the first visit, so a walk that stops early on an error has still recorded the
  // whole clipped area. The pair holds row then column, whereas this call takes the column first.
  record_range_read(model, sheet, range.left.column, range.left.row, last.second, last.first);
  // The loops run to the end of the range and not of the used area, so the visitor sees one item
  // per position. If a range over rows 1 to 1000 is clipped at row 10, each column gives 10
  // lookups and 990 blanks, and callers can rely on the position of an item.
  for (std::int32_t row = range.left.row; row <= range.right.row; ++row) {
    for (std::int32_t column = range.left.column; column <= range.right.column; ++column) {
      const bool used = row <= last.first && column <= last.second;
      if (std::optional<CalcValue> stop = visit(used ? cell_value(model, {sheet, column, row}) : CalcValue::empty_cell()))
        return stop;
    }
  }
  return std::nullopt;
}

// Chooses the treatment of blanks and the wording of a refusal: strict refuses a blank single
// value, the other two read it as an empty list, and frequency has its own message. No sorting
// happens on account of this value; sorted_numbers_argument does that itself.
enum class NumbersReader { frequency, sorted, strict };

// A single number gives a list of one. Non-numbers inside a range or array are passed over, but a
// boolean or text given as the whole argument is refused with #VALUE!.
Arg<Numbers> numbers_of_argument(Model& model, const FormulaNode& node, CellReferenceIndex cell,
                                 NumbersReader reader) {
  const char* refusal = reader == NumbersReader::frequency ? "FREQUENCY: expected numeric range" : "Expected numeric range";
  CalcValue value = evaluate(model, node, cell);
  if (auto* number = value.get_if<CalcValue::Number>()) return Numbers{number->value};
  if (auto* range = value.get_if<CalcValue::Range>()) {
    Arg<OptionalNumbers> read = range_optional_numbers(model, *range, cell);
    if (!read) return read.error();
    return present_numbers(*read);
  }
  if (auto* array = value.get_if<CalcValue::Array>()) {
    auto read = array_optional_numbers(array->rows);
    // An error element in an array always ends as #VALUE!; its own kind survives only as the
    // message text.
    if (!read) return stat_error(ErrorKind::VALUE, error_kind_name(read.error()), cell);
    return present_numbers(*read);
  }
  if (reader != NumbersReader::strict && (value.is<CalcValue::EmptyCell>() || value.is<CalcValue::EmptyArg>()))
    return Numbers{};
  return stat_error(ErrorKind::VALUE, refusal, cell);
}

}  // namespace

// Gives the bare name for use inside messages, without the punctuation of a displayed error. The
// switch has no default, so compilers that check enum switches can point out a kind added later;
// the return after it serves a value outside the listed kinds.
const char* error_kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::REF: return "REF";
    case ErrorKind::NAME: return "NAME";
    case ErrorKind::VALUE: return "VALUE";
    case ErrorKind::DIV: return "DIV";
    case ErrorKind::NA: return "NA";
    case ErrorKind::NUM: return "NUM";
    case ErrorKind::ERROR: return "ERROR";
    case ErrorKind::NIMPL: return "NIMPL";
    case ErrorKind::SPILL: return "SPILL";
    case ErrorKind::CALC: return "CALC";
    case ErrorKind::CIRC: return "CIRC";
    case ErrorKind::NULL_: return "NULL";
  }
  return "ERROR";
}

// Gives one entry per cell in reading order, with nullopt for blanks, text and booleans, so entry
// i belongs to cell i of the range. The first error cell ends the read and is returned itself. The
// asking cell plays no part in the result, which is what allows sorted_rank_values to share a read
// between cells.
Arg<OptionalNumbers> range_optional_numbers(Model& model, const CalcValue::Range& range, CellReferenceIndex cell) {
  (void)cell;
  OptionalNumbers list;
  // A range whose ends are reversed counts as zero rows; without the clamp a negative count would
  // wrap to a huge size in the unsigned cast and the reserve would fail.
  const auto rows = static_cast<std::size_t>(std::max(0, range.right.row - range.left.row + 1));
  const auto columns = static_cast<std::size_t>(std::max(0, range.right.column - range.left.column + 1));
  list.reserve(rows * columns);
  std::optional<CalcValue> stop = walk_range(model, range, [&](CalcValue item) -> std::optional<CalcValue> {
    if (auto* number = item.get_if<CalcValue::Number>()) list.emplace_back(number->value);
    else if (item.is<CalcValue::Error>()) return item;
    else list.emplace_back(std::nullopt);
    return std::nullopt;
  });
  if (stop) return *stop;
  return list;
}

// The array {1,"a";TRUE,4} becomes 1, empty, empty, 4. An error element returns only its kind,
// leaving each caller to choose the error value and the message.
Expected<OptionalNumbers, ErrorKind> array_optional_numbers(const ArrayRows& rows) {
  OptionalNumbers list;
  for (const auto& row : rows) {
    for (const ArrayElement& element : row) {
      if (element.is_number()) list.emplace_back(std::get<double>(element.data));
      else if (element.is_error()) return std::get<ErrorKind>(element.data);
      else list.emplace_back(std::nullopt);
    }
  }
  return list;
}

// Closes the gaps, so positions no longer match the source cells; use it only where a list is read
// on its own and not paired with another.
Numbers present_numbers(const OptionalNumbers& list) {
  Numbers numbers;
  numbers.reserve(list.size());
  for (const auto& entry : list)
    if (entry) numbers.push_back(*entry);
  return numbers;
}

void sort_numbers(Numbers& numbers) { std::sort(numbers.begin(), numbers.end()); }

Arg<Numbers> frequency_numbers_argument(Model& model, const FormulaNode& node, CellReferenceIndex cell) {
  return numbers_of_argument(model, node, cell, NumbersReader::frequency);
}

// Sorts ascending after a successful read; an error passes through untouched.
Arg<Numbers> sorted_numbers_argument(Model& model, const FormulaNode& node, CellReferenceIndex cell) {
  Arg<Numbers> numbers = numbers_of_argument(model, node, cell, NumbersReader::sorted);
  if (numbers) sort_numbers(*numbers);
  return numbers;
}

// Keeps the numbers in reading order and, unlike the two readers above, refuses a blank single
// value instead of returning an empty list.
Arg<Numbers> strict_numbers_argument(Model& model, const FormulaNode& node, CellReferenceIndex cell) {
  return numbers_of_argument(model, node, cell, NumbersReader::strict);
}

// Joins the numbers of all arguments into one list, in call order and reading order. A blank or a
// boolean given as a single value matches no branch below and is passed over, while an error ends
// the read at the first argument that has one.
Arg<Numbers> mode_numbers(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  Numbers numbers;
  for (const FormulaNode& argument : arguments) {
    CalcValue value = evaluate(model, argument, cell);
    if (auto* number = value.get_if<CalcValue::Number>()) {
      numbers.push_back(number->value);
    } else if (auto* range = value.get_if<CalcValue::Range>()) {
      Arg<OptionalNumbers> read = range_optional_numbers(model, *range, cell);
      if (!read) return read.error();
      for (const auto& entry : *read)
        if (entry) numbers.push_back(*entry);
    } else if (auto* array = value.get_if<CalcValue::Array>()) {
      auto read = array_optional_numbers(array->rows);
      if (!read) return stat_error(ErrorKind::VALUE, error_kind_name(read.error()), cell);
      for (const auto& entry : *read)
        if (entry) numbers.push_back(*entry);
    } else if (value.is<CalcValue::Error>()) {
      return value;
    } else if (value.is<CalcValue::String>()) {
      // A text given as a single value is not a number to count: MODE(1,"a",1) is #VALUE!, and so
      // is MODE(A1,2,2) when A1 holds a text, while a text inside a range is passed over.
      return stat_error(ErrorKind::VALUE, "MODE: a text argument is not a number", cell);
    }
  }
  return numbers;
}

// Returns the numbers unsorted and reads them afresh on each call; sorted_rank_values is the
// counterpart that sorts and reuses range reads.
Arg<Numbers> rank_reference_values(Model& model, const FormulaNode& node, CellReferenceIndex cell) {
  return rank_values_of(model, evaluate(model, node, cell), node, cell);
}

namespace {

// NaN has to go before the sort, because comparisons with it break the strict weak ordering
// std::sort requires. The list is then frozen behind a shared pointer to const, so several holders
// can use it without copying and none can disturb the order.
SortedNumbers sorted_without_nan(Numbers numbers) {
  retain_not_nan(numbers);
  std::sort(numbers.begin(), numbers.end());
  return std::make_shared<const Numbers>(std::move(numbers));
}

}  // namespace

// Only a range has an area to serve as a cache key, so arrays and single values are read and
// sorted again on each call.
Arg<SortedNumbers> sorted_rank_values(Model& model, const FormulaNode& node, CellReferenceIndex cell) {
  CalcValue value = evaluate(model, node, cell);
  const auto* range = value.get_if<CalcValue::Range>();
  if (!range) {
    // The value is handed over, not the node alone, so the argument is not evaluated a second
    // time.
    Arg<Numbers> read = rank_values_of(model, std::move(value), node, cell);
    if (!read) return read.error();
    return sorted_without_nan(std::move(*read));
  }
  // A range's sorted numbers, or the error cell that ended its read (kept as well, so that a
  // column holding one error is not read again for every cell ranked against it).
  const PassCacheArea area{range->left.sheet, range->left.column, range->left.row, range->right.column,
                           range->right.row};
  // The stored entry is the whole outcome, list or error. Dereferencing copies that outcome, which
  // for a list means copying a shared pointer and not the numbers. The lambda captures by
  // reference and uses the range inside value, which is still alive because this branch does not
  // move from it.
  return *reuse_or_read<Arg<SortedNumbers>>(model, PassCacheUse::sorted_numbers, area, [&] {
    Arg<OptionalNumbers> read = range_optional_numbers(model, *range, cell);
    return std::make_shared<const Arg<SortedNumbers>>(
        read ? Arg<SortedNumbers>(sorted_without_nan(present_numbers(*read))) : Arg<SortedNumbers>(read.error()));
  });
}

// Takes the evaluated value together with its node, since the node alone tells a typed boolean,
// counted as 1 or 0, from one reached through a cell reference, which is #NUM!. Single numbers,
// text and blanks have no branch of their own and end at the final #NIMPL!.
Arg<Numbers> rank_values_of(Model& model, CalcValue value, const FormulaNode& node, CellReferenceIndex cell) {
  if (auto* boolean = value.get_if<CalcValue::Boolean>()) {
    if (is_single_cell_reference(node)) return stat_error(ErrorKind::NUM, "Unsupported argument type", cell);
    return Numbers{boolean->value ? 1.0 : 0.0};
  }
  if (auto* range = value.get_if<CalcValue::Range>()) {
    Arg<OptionalNumbers> read = range_optional_numbers(model, *range, cell);
    if (!read) return read.error();
    return present_numbers(*read);
  }
  if (auto* array = value.get_if<CalcValue::Array>()) {
    auto read = array_optional_numbers(array->rows);
    if (!read)
      return stat_error(ErrorKind::VALUE, std::string("Unsupported array argument: ") + english_error_text(read.error()),
                        cell);
    return present_numbers(*read);
  }
  return stat_error(ErrorKind::NIMPL, "Unsupported argument type", cell);
}

// A number, boolean or text counts as a list of one when given directly, but is #NUM! when the
// argument is a reference to a single cell. Blanks fall through to the last return.
Arg<Numbers> large_small_numbers(Model& model, const FormulaNode& node, CellReferenceIndex cell) {
  CalcValue value = evaluate(model, node, cell);
  const bool from_reference = is_single_cell_reference(node);
  if (value.is<CalcValue::Number>() || value.is<CalcValue::Boolean>() || value.is<CalcValue::String>()) {
    if (from_reference) return stat_error(ErrorKind::NUM, "Unsupported argument type", cell);
    if (auto* number = value.get_if<CalcValue::Number>()) return Numbers{number->value};
    if (auto* boolean = value.get_if<CalcValue::Boolean>()) return Numbers{boolean->value ? 1.0 : 0.0};
    // Only text gets this far, the number and the boolean having returned above. The error of a
    // failed conversion is replaced by this reader's own #VALUE!.
    Arg<double> read = value_to_number(model, std::move(value), cell);
    if (!read) return stat_error(ErrorKind::VALUE, "Unsupported argument type", cell);
    return Numbers{*read};
  }
  if (auto* range = value.get_if<CalcValue::Range>()) {
    Arg<OptionalNumbers> read = range_optional_numbers(model, *range, cell);
    if (!read) return read.error();
    return present_numbers(*read);
  }
  if (auto* array = value.get_if<CalcValue::Array>()) {
    auto read = array_optional_numbers(array->rows);
    if (!read)
      return stat_error(ErrorKind::VALUE, std::string("Unsupported array argument: ") + error_kind_name(read.error()),
                        cell);
    return present_numbers(*read);
  }
  return stat_error(ErrorKind::NIMPL, "Unsupported argument type", cell);
}

// Reads the regression data, where a gap cannot be skipped without shifting the rows. A blank cell
// in a range counts as 0 while text or a boolean there is #VALUE!; in an array each element that
// is neither a number nor an error counts as 0.
Arg<NumberMatrix> numeric_matrix_argument(Model& model, const FormulaNode& node, CellReferenceIndex cell) {
  CalcValue value = evaluate(model, node, cell);
  if (auto* number = value.get_if<CalcValue::Number>()) return NumberMatrix{{number->value}};
  if (auto* range = value.get_if<CalcValue::Range>()) {
    // Widened to 64 bits before the subtraction, so neither the extents nor their product below
    // can overflow 32 bits.
    const std::int64_t rows = std::int64_t{range->right.row} - range->left.row + 1;
    const std::int64_t columns = std::int64_t{range->right.column} - range->left.column + 1;
    // Checked before the matrix is allocated. 1,000 rows by 200 columns is exactly 200,000 values
    // and passes, one row more is refused, and 257 columns are refused whatever the row count.
    if (rows <= 0 || columns <= 0 || columns > 256 || rows * columns > 200000)
      return stat_error(ErrorKind::NUM, "Regression input exceeds 200,000 values or 256 predictors", cell);
    // Filled with zeros up front, so the visitor has nothing to write for a blank cell.
    NumberMatrix matrix(static_cast<std::size_t>(rows), std::vector<double>(static_cast<std::size_t>(columns), 0.0));
    std::size_t index = 0;
    const auto width = static_cast<std::size_t>(columns);
    std::optional<CalcValue> stop = walk_range(model, *range, [&](CalcValue item) -> std::optional<CalcValue> {
      // The index advances for every visited item, blanks included, and relies on the row-by-row
      // order of walk_range. In a range 3 wide, item 7 lands in row 2, column 1, counting from 0.
      const std::size_t at = index++;
      if (auto* n = item.get_if<CalcValue::Number>()) matrix[at / width][at % width] = n->value;
      else if (item.is<CalcValue::Error>()) return item;
      else if (!item.is<CalcValue::EmptyCell>() && !item.is<CalcValue::EmptyArg>())
        return stat_error(ErrorKind::VALUE, "Regression: non-numeric value in data range", cell);
      return std::nullopt;
    });
    if (stop) return *stop;
    return matrix;
  }
  if (auto* array = value.get_if<CalcValue::Array>()) {
    NumberMatrix matrix;
    matrix.reserve(array->rows.size());
    for (const auto& row : array->rows) {
      std::vector<double>& out = matrix.emplace_back();
      out.reserve(row.size());
      for (const ArrayElement& element : row) {
        // Unlike the list readers, an error element here keeps its own kind as the result and
        // carries an empty message.
        if (element.is_number()) out.push_back(std::get<double>(element.data));
        else if (element.is_error()) return stat_error(std::get<ErrorKind>(element.data), "", cell);
        else out.push_back(0.0);
      }
    }
    return matrix;
  }
  // A blank argument is an empty matrix and not an error: for the new points of TREND and GROWTH
  // it means the known points, while as known_y it fails the check for at least two observations.
  if (value.is<CalcValue::EmptyCell>() || value.is<CalcValue::EmptyArg>()) return NumberMatrix{};
  return stat_error(ErrorKind::VALUE, "Expected numeric range or array", cell);
}

// The fallback covers an absent argument and also a blank, text or array value, so a text flag
// raises no error. Any non-zero number is true, and an error value is returned as it stands.
Arg<bool> optional_flag_argument(Model& model, const NodeList& arguments, std::size_t index, bool fallback,
                                 CellReferenceIndex cell) {
  if (index >= arguments.size()) return fallback;
  CalcValue value = evaluate(model, arguments[index], cell);
  if (auto* number = value.get_if<CalcValue::Number>()) return number->value != 0;
  if (auto* boolean = value.get_if<CalcValue::Boolean>()) return boolean->value;
  if (value.is<CalcValue::Error>()) return value;
  return fallback;
}

// Keeps the empty entries, so the caller still knows the position of each number. A single value
// is refused, and first only chooses the wording of the messages.
Arg<OptionalNumbers> sample_argument(Model& model, const FormulaNode& node, bool first, CellReferenceIndex cell) {
  CalcValue value = evaluate(model, node, cell);
  if (auto* range = value.get_if<CalcValue::Range>()) return range_optional_numbers(model, *range, cell);
  if (auto* array = value.get_if<CalcValue::Array>()) {
    auto read = array_optional_numbers(array->rows);
    if (!read)
      return stat_error(ErrorKind::VALUE,
                        std::string(first ? "Error in first array: " : "Error in second array: ") +
                            error_kind_name(read.error()),
                        cell);
    return std::move(*read);
  }
  return stat_error(ErrorKind::VALUE,
                    first ? "First argument must be a range or array" : "Second argument must be a range or array",
                    cell);
}

// Returns two lists with one entry per position on each side, gaps included, so entry i of one
// belongs with entry i of the other. Skipping a pair with a gap is left to the caller.
Arg<PairedNumbers> collect_paired_numbers(Model& model, const FormulaNode& first, const FormulaNode& second,
                                          CellReferenceIndex cell) {
  CalcValue a = evaluate(model, first, cell);
  CalcValue b = evaluate(model, second, cell);
  // Gives rows and columns, or nothing for a value that is neither a range nor an array. An array
  // is as wide as its first row, and one without rows is 0 by 0.
  auto shape = [](const CalcValue& value) -> std::optional<std::pair<std::int64_t, std::int64_t>> {
    if (auto* range = value.get_if<CalcValue::Range>())
      return std::make_pair(std::int64_t{range->right.row} - range->left.row + 1,
                            std::int64_t{range->right.column} - range->left.column + 1);
    if (auto* array = value.get_if<CalcValue::Array>())
      return std::make_pair(static_cast<std::int64_t>(array->rows.size()),
                            static_cast<std::int64_t>(array->rows.empty() ? 0 : array->rows.front().size()));
    return std::nullopt;
  };
  const auto shape_a = shape(a);
  const auto shape_b = shape(b);
  if (!shape_a || !shape_b) return stat_error(ErrorKind::VALUE, "Both arguments must be ranges or arrays", cell);
  const bool a_range = a.is<CalcValue::Range>();
  const bool b_range = b.is<CalcValue::Range>();
  if (a_range && b_range && a.as<CalcValue::Range>().left.sheet != b.as<CalcValue::Range>().left.sheet)
    return stat_error(ErrorKind::VALUE, "Ranges are in different sheets", cell);
  // A row and a column of the same length also match, since reading order pairs them one to one: 5
  // by 1 goes with 1 by 5. A 2 by 3 block against 3 by 2 is refused although both hold six values.
  const bool same = *shape_a == *shape_b ||
                    (shape_a->second == 1 && shape_b->first == 1 && shape_a->first == shape_b->second) ||
                    (shape_a->first == 1 && shape_b->second == 1 && shape_a->second == shape_b->first);
  if (!same) {
    const char* message = a_range ? (b_range ? "Ranges must be of the same shape" : "Range and array must be of the same shape")
                                  : (b_range ? "Array and range must be of the same shape" : "Arrays must be of the same shape");
    return stat_error(ErrorKind::VALUE, message, cell);
  }
  PairedNumbers paired;
  // The reported shape is that of the first argument, also when the second runs in the other
  // direction.
  paired.rows = shape_a->first;
  paired.columns = shape_a->second;
  // The first side is read completely before the second, so when both hold an error the first
  // one's is returned.
  for (int side = 0; side < 2; ++side) {
    const CalcValue& value = side == 0 ? a : b;
    OptionalNumbers& out = side == 0 ? paired.first : paired.second;
    if (auto* range = value.get_if<CalcValue::Range>()) {
      Arg<OptionalNumbers> read = range_optional_numbers(model, *range, cell);
      if (!read) return read.error();
      out = std::move(*read);
    } else {
      auto read = array_optional_numbers(value.as<CalcValue::Array>().rows);
      if (!read)
        return stat_error(ErrorKind::VALUE,
                          std::string(side == 0 ? "Error in first array: " : "Error in second array: ") +
                              error_kind_name(read.error()),
                          cell);
      out = std::move(*read);
    }
  }
  return paired;
}

// Gathers numbers from all arguments, where the source of an item decides whether a non-number
// counts. The first error met ends the walk and is returned.
Arg<Numbers> average_collection(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  Numbers numbers;
  // The order of the tests matters: numbers are taken from any source first, then the cell branch
  // catches what is left from cells, so text, booleans and blanks there are skipped before the
  // boolean test could count them as 1 or 0.
  auto collect = [&](const WalkItem& item) -> WalkResult {
    if (item.is_error()) return item.error_value(cell);
    if (item.is_number()) {
      numbers.push_back(item.number());
    } else if (item.source == ItemSource::cell) {
      if (item.value->is<CalcValue::Range>()) return stat_error(ErrorKind::ERROR, "Unexpected Range", cell);
    } else if (item.is_boolean()) {
      // Typed in the call or an array element; a cell's boolean is not a number here.
      numbers.push_back(item.number());
    } else if (item.source == ItemSource::argument && item.is_text()) {
      // Text typed directly in the call has to convert to a number or the whole call is #VALUE!;
      // text inside an array fails the source test above and is passed over.
      Arg<double> read = value_to_number(model, *item.value, cell);
      if (!read) return stat_error(ErrorKind::VALUE, "Argument cannot be cast into number", cell);
      numbers.push_back(*read);
    }
    return std::nullopt;
  };
  if (WalkResult stop = walk_arguments(model, arguments, cell, WalkOptions{}, collect)) return std::move(*stop);
  return numbers;
}

}  // namespace vantrel::functions
