// Worksheet functions between characters and codes: CHAR, CODE, UNICHAR, UNICODE, and ENCODEURL.
#include <array>
#include <cmath>

#include "functions/text/text_common.h"
#include "functions/context.h"
#include "number_format/parse_number.h"
#include "common/utf8.h"

namespace vantrel::functions {
namespace {

using namespace text_support;

// The characters Windows-1252 places at 128 to 159; its five undefined codes stand for the
// C1 control characters of the same numbers.
constexpr std::array<char32_t, 32> kWindows1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// A number floored and held in an unsigned 32-bit integer (saturating; NaN is 0).
std::uint32_t code_number(double x) {
  const double f = std::floor(x);
  // Written as a negated comparison because ordered comparisons with NaN are false: NaN, zero and
  // negative numbers leave here as 0 together.
  if (!(f > 0)) return 0;
  // Converting a double outside the target's range is undefined in C++, so large values stop at
  // the maximum before the cast below. Both code maps refuse that maximum.
  if (f >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(f);
}

// Code to character for CHAR. Nothing is returned for a code outside 1 to 255; the test for 0 also
// covers negative numbers and NaN, which code_number turns into 0.
std::optional<std::string> char_of(double x) {
  const std::uint32_t n = code_number(x);
  if (n == 0 || n > 255) return std::nullopt;
  std::string out;
  // Codes 128 to 159 go through the table, so 128 reads index 0 and gives U+20AC; the other codes
  // are their own code points, so 65 gives "A".
  utf8::append(out, n >= 128 && n <= 159 ? kWindows1252[n - 128] : static_cast<char32_t>(n));
  return out;
}

std::optional<std::string> unichar_of(double x) {
  const std::uint32_t n = code_number(x);
  // Surrogates (D800 to DFFF) have no valid UTF-8 form and 10FFFF is the last code point, so both
  // limits are checked before append encodes the number.
  if (n == 0 || (n >= 0xD800 && n <= 0xDFFF) || n > 0x10FFFF) return std::nullopt;
  std::string out;
  utf8::append(out, static_cast<char32_t>(n));
  return out;
}

using CodeMap = std::optional<std::string> (*)(double);

// One number, or element by element over a range or an array.
CalcValue map_code(Model& model, const FormulaNode& node, CellReferenceIndex cell, CodeMap map) {
  CalcValue value = numbers_of(model, node, cell);
  if (const auto* number = value.get_if<CalcValue::Number>()) {
    std::optional<std::string> text = map(number->value);
    return text ? CalcValue::string(std::move(*text)) : CalcValue::error(ErrorKind::VALUE, "", cell);
  }
  auto* array = std::get_if<CalcValue::Array>(&value.data);
  if (!array) return value;
  for (auto& row : array->rows) {
    for (ArrayElement& element : row) {
      // An error element keeps its place and kind. Failures below are also written into their own
      // element, so one bad element does not fail the whole array.
      if (element.is_error()) continue;
      Expected<double, ErrorKind> x = element_number(locale_of(model), element);
      if (!x) {
        element = ArrayElement::error(x.error());
        continue;
      }
      std::optional<std::string> text = map(*x);
      element = text ? ArrayElement::string(std::move(*text)) : ArrayElement::error(ErrorKind::VALUE);
    }
  }
  return value;
}

// Wraps the single argument for element_wise, which takes a vector of operands. An evaluated error
// is not a failure here: text_operand stores it in the operand and element_wise passes it on.
Arg<std::vector<Operand>> one_operand(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  Arg<Operand> operand = text_operand(model, arguments[0], cell);
  if (!operand) return operand.error();
  std::vector<Operand> operands;
  operands.push_back(std::move(*operand));
  return operands;
}

// Works on UTF-8 bytes, not characters: a space becomes %20, and é, stored as C3 A9, becomes
// %C3%A9.
Expected<std::string, ErrorKind> encode_url(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Plain char may be signed; without this cast a byte above 127 could be negative, and the
    // shift below would index outside kHex.
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                       byte == '-' || byte == '.' || byte == '_' || byte == '~';
    if (plain) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
    if (out.size() >= kMaxTextCharacters) return ErrorKind::VALUE;
  }
  return out;
}

}  // namespace

CalcValue fn_char(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return map_code(model, arguments[0], cell, char_of);
}

CalcValue fn_unichar(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return map_code(model, arguments[0], cell, unichar_of);
}

CalcValue fn_unicode(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  Arg<std::vector<Operand>> operands = one_operand(model, arguments, cell);
  if (!operands) return operands.error();
  return element_wise(*operands, cell, [](Elements e) -> StepResult {
    Expected<std::string, ErrorKind> text = element_text(e[0]);
    if (!text) return text.error();
    // first_code_point needs a non-empty text. An empty element converts to an empty text, so it
    // ends as #VALUE! too.
    if (text->empty()) return ErrorKind::VALUE;
    return ArrayElement::number(static_cast<double>(first_code_point(*text)));
  });
}

CalcValue fn_code(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  Arg<std::vector<Operand>> operands = one_operand(model, arguments, cell);
  if (!operands) return operands.error();
  return element_wise(*operands, cell, [](Elements e) -> StepResult {
    Expected<std::string, ErrorKind> text = element_text(e[0]);
    if (!text) return text.error();
    if (text->empty()) return ErrorKind::VALUE;
    const char32_t c = first_code_point(*text);
    if ((c >= 1 && c <= 127) || (c >= 160 && c <= 255)) return ArrayElement::number(static_cast<double>(c));
    // The reverse of the lookup in char_of: U+20AC is found at index 0 and gives 128. Zero and
    // characters outside Windows-1252 match nothing and fall through to #VALUE!.
    for (std::size_t i = 0; i < kWindows1252.size(); ++i)
      if (kWindows1252[i] == c) return ArrayElement::number(static_cast<double>(128 + i));
    return ErrorKind::VALUE;
  });
}

CalcValue fn_encodeurl(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return map_text(model, arguments[0], cell, encode_url);
}

}  // namespace vantrel::functions
