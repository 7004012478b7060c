/*
 * Turns formula arguments and array elements into texts or numbers for the text functions, and
 * finds positions inside UTF-8 texts. An argument takes one of two paths: text_operand packs it
 * into an Operand that element_wise reads position by position, while map_text evaluates it,
 * applies a one-text function and returns the finished value. Both paths refuse a range that spans
 * sheets. Positions are byte offsets, and starts_character keeps the steps between them on
 * character boundaries. No state is kept between calls.
 */
#include "functions/text/text_common.h"

#include <unicode/uchar.h>

#include <cmath>

#include "expressions/text.h"
#include "functions/context.h"
#include "number_format/general.h"
#include "number_format/parse_number.h"
#include "common/utf8.h"

namespace vantrel::functions::text_support {

std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  for (char byte : text) count += starts_character(byte) ? 1 : 0;
  return count;
}

// For "aéb" (bytes 61, C3 A9, 62) index 2 gives offset 3, because the continuation byte A9 is
// skipped without being counted; index 3 gives the size, 4.
std::size_t byte_offset(std::string_view text, std::size_t n) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!starts_character(text[i])) continue;
    if (seen == n) return i;
    ++seen;
  }
  return text.size();
}

char32_t first_code_point(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t length = utf8::sequence_length(p, text.size());
  // The lead byte's length marker is masked off and each continuation byte adds six bits: C3 A9
  // gives 03 shifted left by 6, plus 29, which is E9 (é). A malformed start gives the replacement
  // character FFFD.
  switch (length) {
    case 1: return p[0];
    case 2: return (char32_t{p[0]} & 0x1F) << 6 | (p[1] & 0x3F);
    case 3: return (char32_t{p[0]} & 0x0F) << 12 | (char32_t{p[1]} & 0x3F) << 6 | (p[2] & 0x3F);
    case 4:
      return (char32_t{p[0]} & 0x07) << 18 | (char32_t{p[1]} & 0x3F) << 12 | (char32_t{p[2]} & 0x3F) << 6 |
             (p[3] & 0x3F);
    default: return 0xFFFD;
  }
}

// A lowered character may take a different number of bytes than the original, so offsets cannot be
// reused directly. For "İb" (2 + 1 bytes) the result is "ib" with origin 0, 2, 3.
LoweredText lower_with_positions(std::string_view text) {
  LoweredText out;
  out.text.reserve(text.size());
  out.origin.reserve(text.size() + 1);
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      out.text.push_back(byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte + 32) : static_cast<char>(byte));
      out.origin.push_back(static_cast<std::uint32_t>(i));
      ++i;
      continue;
    }
    std::size_t length = utf8::sequence_length(reinterpret_cast<const unsigned char*>(text.data() + i), text.size() - i);
    if (length == 0) {  // a stray byte stays as it is
      out.text.push_back(text[i]);
      out.origin.push_back(static_cast<std::uint32_t>(i));
      ++i;
      continue;
    }
    const char32_t lowered = static_cast<char32_t>(u_tolower(static_cast<UChar32>(first_code_point(text.substr(i)))));
    const std::size_t before = out.text.size();
    utf8::append(out.text, lowered);
    // Each byte of the lowered character points to the start of the original one, so a cut made
    // through origin does not split a character.
    for (std::size_t k = before; k < out.text.size(); ++k) out.origin.push_back(static_cast<std::uint32_t>(i));
    i += length;
  }
  // The extra entry lets the end of a match that reaches the end of the text be mapped back like
  // its start.
  out.origin.push_back(static_cast<std::uint32_t>(text.size()));
  return out;
}

std::string lower_simple(std::string_view text) {
  // A shortcut that skips the position vector; for ASCII input both branches give the same text.
  if (text::is_ascii(text)) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
  }
  return lower_with_positions(text).text;
}

std::optional<std::pair<std::size_t, std::size_t>> nth_occurrence(std::string_view text, std::string_view needle,
                                                                  std::int64_t n) {
  if (n == 0) return std::nullopt;
  if (needle.empty()) {
    return n > 0 ? std::make_pair(std::size_t{0}, std::size_t{0}) : std::make_pair(text.size(), text.size());
  }
  // Besides saving the search, this keeps both loops below to needles that can fit.
  if (needle.size() > text.size()) return std::nullopt;
  if (n > 0) {
    std::int64_t seen = 0;
    std::size_t from = 0;
    while (true) {
      // In "aaa" the needle "aa" is found at 0 and then, searching on from 1, at 1, so n = 2 gives
      // the range [1, 3).
      const std::size_t at = text.find(needle, from);
      if (at == std::string_view::npos) return std::nullopt;
      if (++seen == n) return std::make_pair(at, at + needle.size());
      // Move on by one character: occurrences may overlap.
      from = at + 1;
      while (from < text.size() && !starts_character(text[from])) ++from;
    }
  }
  std::int64_t seen = 0;
  // The index is tested before it is decremented, so the loop visits size - 1 down to 0 without
  // wrapping the unsigned value. For "aa" in "aaa" with n = -1, offset 2 leaves no room for the
  // needle and offset 1 matches.
  for (std::size_t p = text.size(); p-- > 0;) {
    if (!starts_character(text[p]) || p + needle.size() > text.size()) continue;
    if (text.compare(p, needle.size(), needle) != 0) continue;
    if (++seen == -n) return std::make_pair(p, p + needle.size());
  }
  return std::nullopt;
}

Expected<std::string, ErrorKind> element_text(const ArrayElement& element) {
  // The case numbers follow the order of the variant's alternatives: boolean, number, text, error.
  // If that order changed, std::get would throw on the mismatch, so the other switches on
  // data.index() must change with it.
  switch (element.data.index()) {
    case 0: return std::string(std::get<bool>(element.data) ? "TRUE" : "FALSE");
    case 1: return number_format::general_text(std::get<double>(element.data));
    case 2: return std::get<std::string>(element.data);
    case 3: return std::get<ErrorKind>(element.data);
    default: return std::string();
  }
}

Expected<std::string_view, ErrorKind> element_text_view(const ArrayElement& element, std::string& scratch) {
  switch (element.data.index()) {
    case 0: return std::string_view(std::get<bool>(element.data) ? "TRUE" : "FALSE");
    // The returned view points into scratch, so the caller must keep scratch alive and unchanged
    // while using the view.
    case 1: scratch = number_format::general_text(std::get<double>(element.data)); return std::string_view(scratch);
    case 2: return std::string_view(std::get<std::string>(element.data));
    case 3: return std::get<ErrorKind>(element.data);
    default: return std::string_view();
  }
}

CalcValue element_to_value(ArrayElement&& element, CellReferenceIndex cell) {
  if (auto* text = std::get_if<std::string>(&element.data)) return CalcValue::string(std::move(*text));
  return CalcValue::from_array_element(element, cell);
}

Expected<double, ErrorKind> element_number(const Locale& locale, const ArrayElement& element) {
  switch (element.data.index()) {
    case 0: return std::get<bool>(element.data) ? 1.0 : 0.0;
    case 1: {
      const double x = std::get<double>(element.data);
      if (!std::isfinite(x)) return ErrorKind::VALUE;
      return x;
    }
    case 2: {
      const std::optional<double> read = number_format::parse_formatted_number(locale, std::get<std::string>(element.data));
      // A text that cannot be read and one that reads as an infinite number both give VALUE,
      // matching the check on stored numbers above.
      if (!read || !std::isfinite(*read)) return ErrorKind::VALUE;
      return *read;
    }
    case 3: return std::get<ErrorKind>(element.data);
    default: return 0.0;
  }
}

std::pair<std::size_t, std::size_t> Operand::dimensions() const {
  if (!is_array) return {1, 1};
  if (rows.empty()) return {0, 0};
  // The width is taken from the first row, so the rows are expected to have equal lengths.
  return {rows.size(), rows.front().size()};
}

const ArrayElement& Operand::at(std::size_t row, std::size_t column) const {
  if (!is_array) return scalar;  // an error operand holds its kind here
  return element_broadcast(rows, row, column);
}

Operand scalar_operand(ArrayElement element) {
  Operand operand;
  operand.scalar = std::move(element);
  return operand;
}

// An evaluated error still produces a valid operand. The failing return is for arguments that
// cannot become one: a range across sheets, a range that could not be read, or a lambda.
Arg<Operand> text_operand(Model& model, const FormulaNode& node, CellReferenceIndex cell) {
  CalcValue value = evaluate(model, node, cell);
  Operand operand;
  if (auto* error = value.get_if<CalcValue::Error>()) {
    // The error is kept twice: the kind in scalar, to be repeated over a larger array, and the
    // whole value with its message for a single result. The kind must be read first, because the
    // next line moves the value that error points into.
    operand.scalar = ArrayElement::error(error->kind);
    operand.error = std::move(value);
  } else if (auto* string = std::get_if<CalcValue::String>(&value.data)) {
    operand.scalar = ArrayElement::string(std::move(string->text));
  } else if (auto* range = value.get_if<CalcValue::Range>()) {
    if (range->left.sheet != range->right.sheet)
      return CalcValue::error(ErrorKind::ERROR, "3D ranges are not allowed", cell);
    Arg<ArrayRows> read = range_values(model, range->left, range->right, cell);
    if (!read) return std::move(read.error());
    operand.rows = std::move(*read);
    operand.is_array = true;
  } else if (auto* array = std::get_if<CalcValue::Array>(&value.data)) {
    operand.rows = std::move(array->rows);
    operand.is_array = true;
  } else if (value.is<CalcValue::Lambda>()) {
    return CalcValue::error(ErrorKind::VALUE, "Expecting a value", cell);
  } else {
    operand.scalar = value_to_array_element(value);
  }
  return operand;
}

CalcValue map_text(Model& model, const FormulaNode& node, CellReferenceIndex cell, TextMap map) {
  CalcValue value = evaluate(model, node, cell);
  if (const auto* range = value.get_if<CalcValue::Range>()) {
    if (range->left.sheet != range->right.sheet)
      return CalcValue::error(ErrorKind::ERROR, "3D ranges are not allowed", cell);
    value = range_array(model, range->left, range->right, cell);
    // After this point value is a text, an array or an error. Single values of other kinds are
    // converted to a text in the next branch.
    if (value.is<CalcValue::Error>()) return value;
  } else if (!value.is<CalcValue::Error>() && !value.is<CalcValue::Array>()) {
    Arg<std::string> text = value_to_text(model, std::move(value), cell);
    if (!text) return text.error();
    value = CalcValue::string(std::move(*text));
  }
  if (auto* string = value.get_if<CalcValue::String>()) {
    Expected<std::string, ErrorKind> mapped = map(string->text);
    // A failed map of a single text becomes an error without a message; inside an array it becomes
    // an error element instead.
    if (!mapped) return CalcValue::error(mapped.error(), "", cell);
    return CalcValue::string(std::move(*mapped));
  }
  auto* array = std::get_if<CalcValue::Array>(&value.data);
  // The value left over here is the error the argument evaluated to, returned with its message
  // intact.
  if (!array) return value;
  for (auto& row : array->rows) {
    for (ArrayElement& element : row) {
      // Numbers, booleans and empty elements are mapped as their texts, and an error element comes
      // back as its own kind.
      Expected<std::string, ErrorKind> text = element_text(element);
      if (!text) {
        element = ArrayElement::error(text.error());
        continue;
      }
      Expected<std::string, ErrorKind> mapped = map(*text);
      element = mapped ? ArrayElement::string(std::move(*mapped)) : ArrayElement::error(mapped.error());
    }
  }
  return value;
}

std::string number_text_for_join(double value) { return number_format::general_text(value); }

CalcValue text_too_long(CellReferenceIndex cell) {
  return CalcValue::error(ErrorKind::VALUE, "The text is longer than a cell can hold.", cell);
}

}  // namespace vantrel::functions::text_support
