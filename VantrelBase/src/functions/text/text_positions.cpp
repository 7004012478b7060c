// Worksheet functions that measure, cut and search texts by character positions: LEN, LEFT,
// RIGHT, MID, REPLACE, FIND and SEARCH (their byte-named twins run the same bodies). Each works
// element by element over ranges and arrays.
#include <cmath>

#include "functions/criteria.h"
#include "functions/text/text_common.h"
#include "functions/context.h"

namespace vantrel::functions {
namespace {

using namespace text_support;

// The arguments as operands, absent optional ones taking the default element.
Arg<std::vector<Operand>> operands_of(Model& model, const NodeList& arguments, CellReferenceIndex cell,
                                      std::size_t count, const ArrayElement& fallback) {
  // On success the list holds exactly `count` operands, which lets the callers' lambdas index e[0]
  // to e[count - 1] without a check. Arguments past `count` are not looked at.
  std::vector<Operand> operands;
  operands.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // The fallback covers only positions past the end of the list. An argument that is present but
    // blank still goes through text_operand, and the first operand that fails ends the loop.
    if (i >= arguments.size()) {
      operands.push_back(scalar_operand(fallback));
      continue;
    }
    Arg<Operand> operand = text_operand(model, arguments[i], cell);
    if (!operand) return operand.error();
    operands.push_back(std::move(*operand));
  }
  return operands;
}

// Shared body of LEFT and RIGHT. The count defaults to 1 when absent, and the two differ only in
// which end of the text the final substr keeps.
CalcValue left_or_right(Model& model, const NodeList& arguments, CellReferenceIndex cell, bool left) {
  Arg<std::vector<Operand>> operands = operands_of(model, arguments, cell, 2, ArrayElement::number(1));
  if (!operands) return operands.error();
  const Locale& locale = locale_of(model);
  return element_wise(*operands, cell, [left, &locale](Elements e) -> StepResult {
    // Storage that the returned view may point into, so it must live as long as `text` is used.
    std::string scratch;
    Expected<std::string_view, ErrorKind> text = element_text_view(e[0], scratch);
    if (!text) return text.error();
    Expected<double, ErrorKind> count = element_number(locale, e[1]);
    if (!count) return count.error();
    // Rounds down, not towards zero: 2.9 keeps 2 characters, while -0.5 becomes -1 and is refused
    // below.
    const double n = std::floor(*count);
    // Written as a negation so that NaN is refused too; `n < 0` would let it through.
    if (!(n >= 0)) return ErrorKind::VALUE;
    const std::string_view t = *text;
    const std::size_t length = character_count(t);
    // Compared as doubles before the cast, since a huge count does not fit std::size_t. Past this
    // line the count is below the length, so length - keep cannot wrap around.
    if (n >= static_cast<double>(length)) return ArrayElement::string(std::string(t));
    const auto keep = static_cast<std::size_t>(n);
    // Counts are in characters and substr works in bytes, hence byte_offset. For "naïve" and 3,
    // LEFT keeps characters 0 to 2, "naï", and RIGHT starts at character 5 - 3 = 2, giving "ïve".
    if (left) return ArrayElement::string(std::string(t.substr(0, byte_offset(t, keep))));
    return ArrayElement::string(std::string(t.substr(byte_offset(t, length - keep))));
  });
}

}  // namespace

CalcValue fn_left(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return left_or_right(model, arguments, cell, true);
}

CalcValue fn_right(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return left_or_right(model, arguments, cell, false);
}

// Start and count are both converted before either is range-checked, so an error held in the count
// wins over a start below 1.
CalcValue fn_mid(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  Arg<std::vector<Operand>> operands = operands_of(model, arguments, cell, 3, ArrayElement::number(1));
  if (!operands) return operands.error();
  const Locale& locale = locale_of(model);
  return element_wise(*operands, cell, [&locale](Elements e) -> StepResult {
    std::string scratch;
    Expected<std::string_view, ErrorKind> text = element_text_view(e[0], scratch);
    if (!text) return text.error();
    Expected<double, ErrorKind> start_number = element_number(locale, e[1]);
    if (!start_number) return start_number.error();
    Expected<double, ErrorKind> count = element_number(locale, e[2]);
    if (!count) return count.error();
    const double start = std::floor(*start_number);
    const double n = std::floor(*count);
    if (!(start >= 1)) return ErrorKind::VALUE;
    if (!(n >= 0)) return ErrorKind::VALUE;
    const std::string_view t = *text;
    const std::size_t length = character_count(t);
    // A start past the end gives an empty text and no error. It also guarantees first < length,
    // which the subtraction below relies on.
    if (start > static_cast<double>(length)) return ArrayElement::string(std::string());
    const auto first = static_cast<std::size_t>(start) - 1;
    const std::size_t from = byte_offset(t, first);
    // The count is measured against what remains, so a huge one is neither cast nor added.
    // MID("abcdef", 3, 2) has first = 2 and 4 characters left, ends at character 4 and gives "cd";
    // a count of 10 runs to the end.
    const std::size_t to = n >= static_cast<double>(length - first) ? t.size()
                                                                     : byte_offset(t, first + static_cast<std::size_t>(n));
    return ArrayElement::string(std::string(t.substr(from, to - from)));
  });
}

// Counts characters, not bytes, so an accented letter stored in several bytes adds one.
CalcValue fn_len(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  Arg<std::vector<Operand>> operands = operands_of(model, arguments, cell, 1, ArrayElement::empty());
  if (!operands) return operands.error();
  return element_wise(*operands, cell, [](Elements e) -> StepResult {
    std::string scratch;
    Expected<std::string_view, ErrorKind> text = element_text_view(e[0], scratch);
    if (!text) return text.error();
    return ArrayElement::number(static_cast<double>(character_count(*text)));
  });
}

// Cuts out a span of characters and puts the replacement in its place. Positions stay doubles
// until they have been clamped to the text, so large arguments never reach a cast.
CalcValue fn_replace(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  Arg<std::vector<Operand>> operands = operands_of(model, arguments, cell, 4, ArrayElement::empty());
  if (!operands) return operands.error();
  const Locale& locale = locale_of(model);
  return element_wise(*operands, cell, [&locale](Elements e) -> StepResult {
    Expected<std::string, ErrorKind> text = element_text(e[0]);
    if (!text) return text.error();
    Expected<double, ErrorKind> start_number = element_number(locale, e[1]);
    if (!start_number) return start_number.error();
    Expected<double, ErrorKind> count = element_number(locale, e[2]);
    if (!count) return count.error();
    const double start = std::floor(*start_number);
    const double n = std::floor(*count);
    if (!(start >= 1)) return ErrorKind::VALUE;
    if (!(n >= 0)) return ErrorKind::VALUE;
    Expected<std::string, ErrorKind> replacement = element_text(e[3]);
    if (!replacement) return replacement.error();
    const std::string_view t = *text;
    const double length = static_cast<double>(character_count(t));
    // A start past the end is clamped, which turns the call into an append: REPLACE("abc", 10, 1,
    // "X") has a = b = 3 and gives "abcX".
    const double a = std::min(start - 1, length);
    // For REPLACE("abcdef", 3, 2, "XYZ") a is 2 and b is 4, so "cd" goes and the result is
    // "abXYZef".
    const double b = std::min(a + n, length);
    // The final length is worked out before anything is built: 6 - 2 + 3 = 7 in the example above.
    if (length - (b - a) + static_cast<double>(character_count(*replacement)) > kMaxTextCharacters)
      return ErrorKind::VALUE;
    const std::size_t from = byte_offset(t, static_cast<std::size_t>(a));
    const std::size_t to = byte_offset(t, static_cast<std::size_t>(b));
    std::string out;
    // An upper bound, as the removed bytes are not subtracted; the appends need no further
    // allocation.
    out.reserve(t.size() + replacement->size());
    out.append(t.substr(0, from)).append(*replacement).append(t.substr(to));
    return ArrayElement::string(std::move(out));
  });
}

namespace {

// Shared body of FIND and SEARCH. FIND compares the text literally and minds letter case; SEARCH
// ignores case and reads the sought text as a wildcard pattern. No match is a VALUE error in both.
CalcValue find_or_search(Model& model, const NodeList& arguments, CellReferenceIndex cell, bool ignore_case) {
  Arg<std::vector<Operand>> operands = operands_of(model, arguments, cell, 3, ArrayElement::number(1));
  if (!operands) return operands.error();
  const Locale& locale = locale_of(model);
  return element_wise(*operands, cell, [&locale, ignore_case](Elements e) -> StepResult {
    std::string scratch_find, scratch_within;
    Expected<std::string_view, ErrorKind> find_text = element_text_view(e[0], scratch_find);
    if (!find_text) return find_text.error();
    Expected<std::string_view, ErrorKind> within = element_text_view(e[1], scratch_within);
    if (!within) return within.error();
    Expected<double, ErrorKind> start_number = element_number(locale, e[2]);
    if (!start_number) return start_number.error();
    const double start = std::floor(*start_number);
    const std::size_t length = character_count(*within);
    // The start must lie between 1 and the length; the negation also turns NaN away before the
    // cast.
    if (!(start >= 1) || start > static_cast<double>(length)) return ErrorKind::VALUE;
    const auto first = static_cast<std::size_t>(start) - 1;
    // An empty text is found right where the search starts, so the floored start is the answer.
    if (find_text->empty()) return ArrayElement::number(start);
    if (!ignore_case) {
      // The search runs on bytes: the start is converted to a byte offset and the hit back to a
      // character count. The answer counts from the beginning of the text, not from the start:
      // FIND("b", "abcb", 3) skips the first "b" and gives 4.
      const std::size_t at = within->find(*find_text, byte_offset(*within, first));
      if (at == std::string::npos) return ErrorKind::VALUE;
      return ArrayElement::number(static_cast<double>(character_count(within->substr(0, at)) + 1));
    }
    // Simple (one code point to one) lower-casing keeps every character at its position.
    const criteria::WildcardPattern pattern(lower_simple(*find_text));
    // This find takes and returns character positions, so unlike the branch above it needs no
    // byte_offset. The whole text is passed, not the tail, which keeps the result counted from the
    // beginning.
    const std::optional<std::size_t> at = pattern.find(lower_simple(*within), first);
    if (!at) return ErrorKind::VALUE;
    return ArrayElement::number(static_cast<double>(*at + 1));
  });
}

}  // namespace

CalcValue fn_find(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return find_or_search(model, arguments, cell, false);
}

CalcValue fn_search(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return find_or_search(model, arguments, cell, true);
}

}  // namespace vantrel::functions
