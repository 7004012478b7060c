#pragma once
// What the text functions share: character positions in UTF-8 texts, the operands of the
// element-wise functions and their broadcasting frame, element conversions, the occurrence
// finder, and the longest text a function may build.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/values.h"
#include "expressions/formula_node.h"
#include "functions/arguments.h"

namespace vantrel {

struct Locale;

namespace functions::text_support {

// A cell holds at most this many characters; a function never builds a longer text.
inline constexpr std::size_t kMaxTextCharacters = 32767;

// Characters are Unicode scalar values: every byte that does not continue a UTF-8 sequence
// starts one.
inline bool starts_character(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }
std::size_t character_count(std::string_view text);
// The byte offset of the character with index n (0-based); the text's size when n is at or
// beyond its end.
std::size_t byte_offset(std::string_view text, std::size_t n);
// The first code point of a non-empty text.
char32_t first_code_point(std::string_view text);

// A text lower-cased one code point at a time (simple case mapping), with the byte offset in
// the original text of every byte of the result, so that positions found in the lower-cased
// text cut the original text at the same characters.
struct LoweredText {
  std::string text;
  std::vector<std::uint32_t> origin;  // size text.size() + 1; the last entry is the original size
};
LoweredText lower_with_positions(std::string_view text);
// The same mapping without the positions.
std::string lower_simple(std::string_view text);

// The byte range [first, second) of the n-th occurrence of the needle: n > 0 counts from the
// start, n < 0 from the end, moving one character at a time so that occurrences may overlap.
// An empty needle is found at the start (n > 0) or the end (n < 0).
std::optional<std::pair<std::size_t, std::size_t>> nth_occurrence(std::string_view text, std::string_view needle,
                                                                  std::int64_t n);

// Element conversions of the element-wise functions; a failure is an error kind.
Expected<std::string, ErrorKind> element_text(const ArrayElement& element);
// The same without a copy: a text element is viewed where it is; a number or boolean is written
// into `scratch`, which the view then points into.
Expected<std::string_view, ErrorKind> element_text_view(const ArrayElement& element, std::string& scratch);
// Numbers, booleans 1 or 0, texts read in the locale, empty 0; non-finite gives VALUE.
Expected<double, ErrorKind> element_number(const Locale& locale, const ArrayElement& element);

// One argument of an element-wise function: an error, one element, or an array.
struct Operand {
  std::optional<CalcValue> error;
  ArrayElement scalar = ArrayElement::empty();
  ArrayRows rows;
  bool is_array = false;

  std::pair<std::size_t, std::size_t> dimensions() const;
  // The element at a position: a single element everywhere, a single row or column repeated,
  // #N/A outside a larger array, the error's kind for an error (held in `scalar`).
  const ArrayElement& at(std::size_t row, std::size_t column) const;
};

// The elements of one position, one per operand.
class Elements {
 public:
  explicit Elements(const ArrayElement* const* items) : items_(items) {}
  const ArrayElement& operator[](std::size_t i) const { return *items_[i]; }

 private:
  const ArrayElement* const* items_;
};

// A result element as a value, its text moved rather than copied.
CalcValue element_to_value(ArrayElement&& element, CellReferenceIndex cell);

// Evaluates the argument into an operand; a lambda is refused with "Expecting a value".
Arg<Operand> text_operand(Model& model, const FormulaNode& node, CellReferenceIndex cell);
Operand scalar_operand(ArrayElement element);

// The result of one position of an element-wise function.
using StepResult = Expected<ArrayElement, ErrorKind>;

// The broadcasting frame: a 1 x 1 shape runs the step once (an error argument is the result,
// an error kind becomes an error without message); a larger shape builds an array.
template <typename Step>
CalcValue element_wise(const std::vector<Operand>& operands, CellReferenceIndex cell, Step&& step) {
  std::size_t rows = 0, columns = 0;
  for (const Operand& operand : operands) {
    const auto [r, c] = operand.dimensions();
    rows = std::max(rows, r);
    columns = std::max(columns, c);
  }
  constexpr std::size_t kMostOperands = 8;
  const ArrayElement* elements[kMostOperands] = {};
  const std::size_t count = std::min(operands.size(), kMostOperands);
  if (rows <= 1 && columns <= 1) {
    for (const Operand& operand : operands)
      if (operand.error) return *operand.error;
    for (std::size_t i = 0; i < count; ++i) elements[i] = &operands[i].at(0, 0);
    StepResult result = step(Elements(elements));
    if (!result) return CalcValue::error(result.error(), "", cell);
    return element_to_value(std::move(*result), cell);
  }
  if (std::optional<CalcValue> too_large =
          check_array_size(static_cast<std::int64_t>(rows), static_cast<std::int64_t>(columns), cell))
    return *too_large;
  ArrayRows out(rows, std::vector<ArrayElement>(columns, ArrayElement::empty()));
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < columns; ++c) {
      for (std::size_t i = 0; i < count; ++i) elements[i] = &operands[i].at(r, c);
      StepResult result = step(Elements(elements));
      out[r][c] = result ? std::move(*result) : ArrayElement::error(result.error());
    }
  }
  return CalcValue::array(std::move(out));
}

// A text map (LOWER, UPPER, TRIM, CLEAN, PROPER, ENCODEURL): one text, or element by element
// over a range or an array; an error element keeps its place.
using TextMap = Expected<std::string, ErrorKind> (*)(std::string_view text);
CalcValue map_text(Model& model, const FormulaNode& node, CellReferenceIndex cell, TextMap map);

// The General text of a number, as concatenation writes it ("0.3" for 0.1 + 0.2).
std::string number_text_for_join(double value);

// #VALUE! for a text that would be longer than a cell holds.
CalcValue text_too_long(CellReferenceIndex cell);

}  // namespace functions::text_support
}  // namespace vantrel
