// Worksheet functions that join texts: CONCAT, CONCATENATE and TEXTJOIN. Numbers are written in
// their General form. A result longer than a cell holds is refused as soon as it would be,
// before any more of it is built.
#include "functions/text/text_common.h"
#include "functions/context.h"

namespace vantrel::functions {
namespace {

using namespace text_support;

// The joined text and its length in characters, refusing to grow past a cell's limit.
class Joiner {
 public:
  // The count is taken from delimiter_ because the parameter has already been moved from. It is
  // kept because add() charges it again for each piece after the first.
  Joiner(std::string delimiter, bool skip_empty) : delimiter_(std::move(delimiter)), skip_empty_(skip_empty) {
    delimiter_characters_ = character_count(delimiter_);
  }

  // False when the text would become too long.
  bool add(std::string_view piece) {
    // A skipped piece leaves pieces_ alone, so no delimiter is written for it: "a", "" and "b"
    // joined with "-" give "a-b" when empties are skipped and "a--b" when they are not.
    if (skip_empty_ && piece.empty()) return true;
    std::size_t added = character_count(piece);
    // The delimiter belongs to the piece that follows it, so the first piece pays nothing. With ",
    // " the pieces "ab", "c" and "d" cost 2, then 1 + 2, then 1 + 2, which is 8 characters.
    if (pieces_ > 0) added += delimiter_characters_;
    // The test comes before any change, so a refused piece leaves the text and both counters as
    // they were, and characters_ never exceeds the limit.
    if (characters_ + added > kMaxTextCharacters) return false;
    if (pieces_ > 0) text_.append(delimiter_);
    text_.append(piece);
    characters_ += added;
    // Kept empty pieces count too. Testing text_ for emptiness instead would lose the delimiter
    // after a leading empty piece: "" and "a" with "-" must give "-a".
    ++pieces_;
    return true;
  }

  // Moves the text out without resetting the counters, so it has to be the last call on a joiner.
  std::string take() { return std::move(text_); }

 private:
  std::string delimiter_;
  bool skip_empty_;
  std::size_t delimiter_characters_ = 0;
  std::string text_;
  std::size_t characters_ = 0;
  std::size_t pieces_ = 0;
};

// Tells only whether the piece fitted; join_argument turns too_long into an error value, since it
// holds the cell to report.
enum class Added { ok, too_long };

// Appends a scalar value's text; empty values add an empty piece only when `empty_piece`.
Added add_scalar(Joiner& joiner, const CalcValue& value, bool empty_piece) {
  if (const auto* string = value.get_if<CalcValue::String>()) return joiner.add(string->text) ? Added::ok : Added::too_long;
  if (const auto* number = value.get_if<CalcValue::Number>())
    return joiner.add(number_text_for_join(number->value)) ? Added::ok : Added::too_long;
  if (const auto* boolean = value.get_if<CalcValue::Boolean>())
    return joiner.add(boolean->value ? "TRUE" : "FALSE") ? Added::ok : Added::too_long;
  // Whatever is not text, number or boolean arrives here and adds at most an empty piece, without
  // complaint. join_argument therefore has to deal with errors, lambdas, ranges and arrays before
  // calling.
  if (empty_piece) return joiner.add("") ? Added::ok : Added::too_long;
  return Added::ok;
}

// Appends every value of one argument; an error value that ends the call comes back.
std::optional<CalcValue> join_argument(Model& model, Joiner& joiner, const FormulaNode& node,
                                       CellReferenceIndex cell, bool empty_cells_count) {
  CalcValue value = evaluate(model, node, cell);
  if (value.is<CalcValue::Error>()) return value;
  if (value.is<CalcValue::Lambda>()) return CalcValue::error(ErrorKind::NIMPL, "Lambdas not supported", cell);
  // An argument left blank between commas adds nothing, even when empty cells count.
  if (value.is<CalcValue::EmptyArg>()) return std::nullopt;
  if (const auto* range = value.get_if<CalcValue::Range>()) {
    if (range->left.sheet != range->right.sheet)
      return CalcValue::error(ErrorKind::VALUE, "Ranges are in different sheets", cell);
    const CalcValue::Range r = *range;
    // The result holds the last row in first and the last column in second, while
    // record_range_read takes columns before rows; keep the swap in mind when editing either call.
    auto clipped = clip_range_to_used_area(model, r.left.sheet, r.left.row, r.left.column, r.right.row, r.right.column);
    if (!clipped) return CalcValue::error(ErrorKind::ERROR, clipped.error().message, cell);
    // Recorded ahead of the loop, so that leaving early at an error cell does not skip it.
    record_range_read(model, r.left.sheet, r.left.column, r.left.row, clipped->second, clipped->first);
    // Cells are joined row by row, left to right, and the first error met in that order becomes
    // the result. If clipping leaves the end before the start, the loop adds nothing.
    for (std::int32_t row = r.left.row; row <= clipped->first; ++row) {
      for (std::int32_t column = r.left.column; column <= clipped->second; ++column) {
        CalcValue item = cell_value(model, {r.left.sheet, column, row});
        if (item.is<CalcValue::Error>()) return item;
        if (item.is<CalcValue::Array>() || item.is<CalcValue::Lambda>() || item.is<CalcValue::Range>())
          return CalcValue::error(ErrorKind::NIMPL, "Arrays not supported yet", cell);
        // The flag concerns only cells without a value. A cell holding an empty text goes in as a
        // string, and the joiner's own skip_empty_ decides about it.
        if (add_scalar(joiner, item, empty_cells_count && item.is<CalcValue::EmptyCell>()) == Added::too_long)
          return text_too_long(cell);
      }
    }
    return std::nullopt;
  }
  if (const auto* array = value.get_if<CalcValue::Array>()) {
    for (const auto& row : array->rows) {
      for (const ArrayElement& element : row) {
        // An array element carries just the kind of its error, so a new error value is built for
        // the formula's cell with no message.
        if (element.is_error()) return CalcValue::error(std::get<ErrorKind>(element.data), "", cell);
        const bool empty = element.is_empty();
        if (add_scalar(joiner, empty ? CalcValue::empty_cell() : CalcValue::from_array_element(element, cell),
                       empty_cells_count && empty) == Added::too_long)
          return text_too_long(cell);
      }
    }
    return std::nullopt;
  }
  if (add_scalar(joiner, value, empty_cells_count && value.is<CalcValue::EmptyCell>()) == Added::too_long)
    return text_too_long(cell);
  return std::nullopt;
}

}  // namespace

// Arguments are taken in order and the first one that yields an error ends the call, so later
// arguments are not evaluated.
CalcValue fn_concat(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  Joiner joiner("", true);
  for (const FormulaNode& argument : arguments)
    if (std::optional<CalcValue> stop = join_argument(model, joiner, argument, cell, false)) return *stop;
  return CalcValue::string(joiner.take());
}

// Each argument is reduced to a single text by string_argument, where CONCAT walks through the
// cells of a range with join_argument.
CalcValue fn_concatenate(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  Joiner joiner("", true);
  for (const FormulaNode& argument : arguments) {
    Arg<std::string> text = string_argument(model, argument, cell);
    if (!text) return text.error();
    if (!joiner.add(*text)) return text_too_long(cell);
  }
  return CalcValue::string(joiner.take());
}

// Reads the first two arguments without checking how many there are, so callers must pass at least
// two. With no third one the result is an empty text.
CalcValue fn_textjoin(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  Arg<std::string> delimiter = string_argument(model, arguments[0], cell);
  if (!delimiter) return delimiter.error();
  Arg<bool> ignore_empty = boolean_argument(model, arguments[1], cell);
  if (!ignore_empty) return ignore_empty.error();
  Joiner joiner(std::move(*delimiter), *ignore_empty);
  // The last flag is the reverse of the one given to the joiner. Both must agree: one has
  // add_scalar offer empty cells as pieces, the other has the joiner keep them.
  for (std::size_t i = 2; i < arguments.size(); ++i)
    if (std::optional<CalcValue> stop = join_argument(model, joiner, arguments[i], cell, !*ignore_empty)) return *stop;
  return CalcValue::string(joiner.take());
}

}  // namespace vantrel::functions
