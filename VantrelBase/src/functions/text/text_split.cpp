// Worksheet functions that cut a text at delimiters: TEXTAFTER, TEXTBEFORE and TEXTSPLIT.
// Matching that ignores case finds the delimiters in a lower-cased copy whose every position
// maps back to the given text, so the pieces keep their letter case.
#include <cmath>

#include "functions/text/text_common.h"
#include "functions/context.h"
#include "common/number_text.h"

namespace vantrel::functions {
namespace {

using namespace text_support;

// Looks at the formula's syntax and evaluates nothing, so a reference to a blank cell does not
// count as omitted.
bool is_omitted(const FormulaNode& node) { return node.get_if<node::EmptyArgument>() != nullptr; }

// A number argument that takes its default when absent or left empty.
Arg<double> number_or_default(Model& model, const NodeList& arguments, std::size_t index, double fallback,
                              CellReferenceIndex cell) {
  // The bounds test has to come first, as is_omitted reads the node.
  if (index >= arguments.size() || is_omitted(arguments[index])) return fallback;
  return number_argument(model, arguments[index], cell);
}

// Rounds down and holds the result within the range of a 32-bit integer, since casting a double
// that is out of range is undefined. NaN becomes 0, which after_or_before refuses as an instance.
// 2.7 gives 2 and -0.5 gives -1.
std::int64_t saturated_floor(double x) {
  const double f = std::floor(x);
  if (std::isnan(f)) return 0;
  if (f >= 2147483647.0) return 2147483647;
  if (f <= -2147483648.0) return -2147483648LL;
  return static_cast<std::int64_t>(f);
}

// Shared body of TEXTAFTER and TEXTBEFORE: locates one occurrence of the delimiter, then returns
// what lies behind or ahead of it. At least two arguments must be present. Without a match,
// match_end is tried first, then the sixth argument, then NA.
CalcValue after_or_before(Model& model, const NodeList& arguments, CellReferenceIndex cell, bool after) {
  Arg<std::string> text = string_argument(model, arguments[0], cell);
  if (!text) return text.error();
  Arg<std::string> delimiter = string_argument(model, arguments[1], cell);
  if (!delimiter) return delimiter.error();
  const char* const kLonger = "The delimiter is longer than the text is trying to match";
  std::int64_t instance = 1;
  bool ignore_case = false;
  bool match_end = false;
  // A delimiter longer than the text gives NA in the two-argument form but VALUE once any option
  // is passed.
  if (arguments.size() == 2) {
    if (delimiter->size() > text->size()) return CalcValue::error(ErrorKind::NA, kLonger, cell);
  } else {
    // All three options are read before any is checked, so an error held in a later one wins over
    // a bad value in an earlier one.
    Arg<double> instance_number = number_or_default(model, arguments, 2, 1, cell);
    if (!instance_number) return instance_number.error();
    Arg<double> mode = number_or_default(model, arguments, 3, 0, cell);
    if (!mode) return mode.error();
    Arg<double> end = number_or_default(model, arguments, 4, 0, cell);
    if (!end) return end.error();
    instance = saturated_floor(*instance_number);
    if (instance == 0) return CalcValue::error(ErrorKind::VALUE, "instance_num must be <> 0", cell);
    if (delimiter->size() > text->size()) return CalcValue::error(ErrorKind::VALUE, kLonger, cell);
    // These two are not rounded, unlike the instance: 0.5 is refused, and so is NaN.
    if ((*mode != 0 && *mode != 1) || (*end != 0 && *end != 1))
      return CalcValue::error(ErrorKind::VALUE, "argument must be 0 or 1", cell);
    ignore_case = *mode == 1;
    match_end = *end == 1;
  }
  // Start and end of the matched delimiter, as byte offsets. Before use they must refer to the
  // given text, not to the lower-cased copy.
  std::optional<std::pair<std::size_t, std::size_t>> found;
  if (ignore_case) {
    const LoweredText lowered = lower_with_positions(*text);
    found = nth_occurrence(lowered.text, lower_simple(*delimiter), instance);
    // Lower-casing can change how many bytes a character takes, so offsets in the copy are
    // translated. The end of a match may be the end of the copy, so origin needs an entry for that
    // position as well.
    if (found) found = std::make_pair(lowered.origin[found->first], lowered.origin[found->second]);
  } else {
    found = nth_occurrence(*text, *delimiter, instance);
  }
  const std::string_view t = *text;
  // With "a-b-c", "-" and instance 2 the match is {3, 4}: TEXTAFTER gives "c" and TEXTBEFORE
  // "a-b".
  if (found) return CalcValue::string(std::string(after ? t.substr(found->second) : t.substr(0, found->first)));
  // An edge of the text stands in for the missing delimiter: the end for instance 1, the beginning
  // for -1. TEXTBEFORE then gives the whole text for 1 and an empty one for -1, and TEXTAFTER the
  // reverse. Other instances fall through to the fallback.
  if (match_end && (instance == 1 || instance == -1)) {
    const bool whole = after ? instance == -1 : instance == 1;
    // Moving the text out invalidates the view t, so nothing may read t after this.
    return CalcValue::string(whole ? std::move(*text) : std::string());
  }
  // Evaluated only once the search has failed, so an error in this argument stays unseen when
  // there is a match. A blank cell becomes an empty text.
  if (arguments.size() >= 6) {
    CalcValue fallback = evaluate(model, arguments[5], cell);
    if (fallback.is<CalcValue::EmptyCell>()) return CalcValue::string(std::string());
    return fallback;
  }
  return CalcValue::error(ErrorKind::NA, "Value not found", cell);
}

CalcValue not_a_string_delimiter(CellReferenceIndex cell) {
  return CalcValue::error(ErrorKind::VALUE, "delimiter must be a string", cell);
}

// The delimiters of one argument: a text, a number's shortest text, or the texts of an array
// or range (empty elements passed over).
Arg<std::vector<std::string>> split_delimiters(Model& model, const FormulaNode& node, CellReferenceIndex cell) {
  CalcValue value = evaluate(model, node, cell);
  // An empty text is passed on as it is; fn_textsplit decides what to do with it.
  if (auto* string = value.get_if<CalcValue::String>()) return std::vector<std::string>{std::move(string->text)};
  if (const auto* number = value.get_if<CalcValue::Number>())
    return std::vector<std::string>{number_text::shortest(number->value)};
  // Blank means no delimiters and is not an error, which lets TEXTSPLIT cut by rows alone.
  if (value.is<CalcValue::EmptyCell>() || value.is<CalcValue::EmptyArg>()) return std::vector<std::string>{};
  if (value.is<CalcValue::Error>()) return value;
  ArrayRows rows;
  if (const auto* range = value.get_if<CalcValue::Range>()) {
    if (range->left.sheet != range->right.sheet)
      return CalcValue::error(ErrorKind::ERROR, "3D ranges are not allowed", cell);
    Arg<ArrayRows> read = range_values(model, range->left, range->right, cell);
    if (!read) return std::move(read.error());
    rows = std::move(*read);
  } else if (auto* array = std::get_if<CalcValue::Array>(&value.data)) {
    rows = std::move(array->rows);
  } else {
    return not_a_string_delimiter(cell);
  }
  // Delimiters are collected row by row, and split_spans uses this order to settle ties.
  std::vector<std::string> delimiters;
  for (auto& row : rows) {
    for (ArrayElement& element : row) {
      if (element.is_string()) delimiters.push_back(std::move(std::get<std::string>(element.data)));
      else if (element.is_number()) delimiters.push_back(number_text::shortest(std::get<double>(element.data)));
      else if (!element.is_empty()) return not_a_string_delimiter(cell);
    }
  }
  return delimiters;
}

using Span = std::pair<std::size_t, std::size_t>;

// Cuts text[from, to) at the delimiters: at each step the earliest occurrence wins, and of two
// at the same position the one listed first.
std::vector<Span> split_spans(std::string_view text, std::size_t from, std::size_t to,
                              const std::vector<std::string>& delimiters) {
  // There is always one more piece than there are matches, and neighbouring delimiters leave an
  // empty piece: "a,,b" cut at "," gives {0, 1}, {2, 2} and {3, 4}.
  std::vector<Span> pieces;
  // Only the end is cut off, so a match cannot reach past `to` while offsets still count from the
  // start of the full text.
  const std::string_view part = text.substr(0, to);
  std::size_t position = from;
  while (true) {
    std::size_t best = std::string_view::npos;
    std::size_t best_length = 0;
    for (const std::string& delimiter : delimiters) {
      // An empty delimiter would match at `position` with length 0 and the loop would never move
      // on.
      if (delimiter.empty()) continue;
      const std::size_t at = part.find(delimiter, position);
      // The strict comparison keeps the first of two equal hits, and npos, the largest value,
      // never wins. In "a--b" the list "-", "--" gives "a", "", "b", while "--", "-" gives "a",
      // "b".
      if (at < best) {
        best = at;
        best_length = delimiter.size();
      }
    }
    if (best == std::string_view::npos) {
      pieces.emplace_back(position, to);
      return pieces;
    }
    pieces.emplace_back(position, best);
    // If the text ends in a delimiter, position now equals `to`; the next round finds nothing and
    // adds an empty last piece.
    position = best + best_length;
  }
}

}  // namespace

CalcValue fn_textafter(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return after_or_before(model, arguments, cell, true);
}

CalcValue fn_textbefore(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return after_or_before(model, arguments, cell, false);
}

// Cuts the text into row spans, cuts each of those into cells, then pads the rows to one width.
// All searching is done in `search` and all copying from the given text. At least two arguments
// must be present.
CalcValue fn_textsplit(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  Arg<std::string> text = string_argument(model, arguments[0], cell);
  if (!text) return text.error();
  Arg<std::vector<std::string>> columns = split_delimiters(model, arguments[1], cell);
  if (!columns) return columns.error();
  // An empty column delimiter is an error, whereas empty row delimiters are dropped below.
  for (const std::string& delimiter : *columns)
    if (delimiter.empty()) return CalcValue::error(ErrorKind::VALUE, "col_delimiter must not be empty string", cell);
  std::vector<std::string> row_delimiters;
  if (arguments.size() > 2 && !is_omitted(arguments[2])) {
    Arg<std::vector<std::string>> read = split_delimiters(model, arguments[2], cell);
    if (!read) return read.error();
    for (std::string& delimiter : *read)
      if (!delimiter.empty()) row_delimiters.push_back(std::move(delimiter));
  }
  if (columns->empty() && row_delimiters.empty())
    return CalcValue::error(ErrorKind::VALUE, "TEXTSPLIT requires at least one delimiter", cell);
  bool ignore_empty = false;
  if (arguments.size() > 3) {
    Arg<bool> read = boolean_argument(model, arguments[3], cell);
    if (!read) return read.error();
    ignore_empty = *read;
  }
  Arg<double> mode = number_or_default(model, arguments, 4, 0, cell);
  if (!mode) return mode.error();
  // Filler for short rows. An error passed as the sixth argument becomes the filler and does not
  // end the call; a value of a kind not listed below leaves NA in place.
  ArrayElement pad = ArrayElement::error(ErrorKind::NA);
  if (arguments.size() > 5) {
    CalcValue value = evaluate(model, arguments[5], cell);
    if (value.is<CalcValue::String>() || value.is<CalcValue::Number>() || value.is<CalcValue::Boolean>() ||
        value.is<CalcValue::Error>())
      pad = value_to_array_element(value);
  }

  // Case-insensitive: search the lower-cased text, cut the given one.
  const bool ignore_case = *mode != 0;
  // Declared outside the branch because `search` becomes a view into its text and is used until
  // the cutting is done.
  LoweredText lowered;
  std::string_view search = *text;
  if (ignore_case) {
    lowered = lower_with_positions(*text);
    search = lowered.text;
    // The delimiters must be lowered just as the text is, or one containing capitals would never
    // match.
    for (std::string& delimiter : *columns) delimiter = lower_simple(delimiter);
    for (std::string& delimiter : row_delimiters) delimiter = lower_simple(delimiter);
  }
  // Turns an offset in `search` into one in the given text; it is also called for the end of a
  // span, which can be the end of the text.
  auto original = [&](std::size_t at) -> std::size_t { return ignore_case ? lowered.origin[at] : at; };

  // Without row delimiters the whole text forms a single row.
  std::vector<Span> row_spans = row_delimiters.empty() ? std::vector<Span>{{0, search.size()}}
                                                       : split_spans(search, 0, search.size(), row_delimiters);
  std::vector<std::vector<std::string>> rows;
  std::size_t width = 0;
  bool any_piece = false;
  const std::string_view given = *text;
  for (const Span& row_span : row_spans) {
    if (ignore_empty && row_span.first == row_span.second && !row_delimiters.empty()) continue;
    std::vector<Span> cells = columns->empty() ? std::vector<Span>{row_span}
                                               : split_spans(search, row_span.first, row_span.second, *columns);
    std::vector<std::string> pieces;
    for (const Span& piece : cells) {
      // Dropping an empty piece moves the later ones to the left: "a,,b" fills two columns, not
      // three.
      if (ignore_empty && piece.first == piece.second) continue;
      const std::size_t from = original(piece.first);
      pieces.emplace_back(given.substr(from, original(piece.second) - from));
    }
    width = std::max(width, pieces.size());
    any_piece = any_piece || !pieces.empty();
    rows.push_back(std::move(pieces));
  }
  // With empties ignored, a text made up only of delimiters ends here, as no row holds a piece.
  if (rows.empty() || !any_piece) return CalcValue::error(ErrorKind::VALUE, "TEXTSPLIT produced no output", cell);
  // Checked before the padding, because one long row widens all the others and the full array can
  // far outgrow the text.
  if (std::optional<CalcValue> too_large =
          check_array_size(static_cast<std::int64_t>(rows.size()), static_cast<std::int64_t>(width), cell))
    return *too_large;
  ArrayRows out;
  out.reserve(rows.size());
  // Rows are filled up to the widest one: "a,b;c" cut at "," and ";" gives a, b in the first row
  // and c followed by the filler in the second.
  for (std::vector<std::string>& pieces : rows) {
    std::vector<ArrayElement> line;
    line.reserve(width);
    for (std::string& piece : pieces) line.push_back(ArrayElement::string(std::move(piece)));
    while (line.size() < width) line.push_back(pad);
    out.push_back(std::move(line));
  }
  return CalcValue::array(std::move(out));
}

}  // namespace vantrel::functions
