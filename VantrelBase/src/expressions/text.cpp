/*
 * Converts between UTF-8 and code points, classifies characters beyond ASCII through ICU and
 * compares names without regard to case. Conversion and comparison take a short path for ASCII and
 * leave the rest to ICU or the case-mapping helpers.
 */
#include "expressions/text.h"

#include "base/text_case.h"
#include "common/utf8.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace vantrel::text {

std::u32string to_code_points(std::string_view utf8) {
  std::u32string out;
  assign_code_points(out, utf8);
  return out;
}

void assign_code_points(std::u32string& out, std::string_view utf8) {
  // Sized for the worst case so that the loop can write by index; the final resize cuts the unused
  // tail. "aé" has 3 bytes and ends as 2 code points.
  out.resize(utf8.size());  // never more code points than bytes
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  const auto length = static_cast<int32_t>(utf8.size());
  std::size_t count = 0;
  int32_t i = 0;
  while (i < length) {
    if (s[i] < 0x80) {
      out[count++] = s[i++];
      continue;
    }
    UChar32 c;
    // U8_NEXT moves i past the sequence and sets c negative when it is malformed.
    U8_NEXT(s, i, length, c);
    out[count++] = c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
  }
  out.resize(count);
}

std::string to_utf8(char32_t c) {
  std::string out;
  utf8::append(out, c);
  return out;
}

std::string to_utf8(std::u32string_view code_points) {
  std::string out;
  // A lower bound, since each code point takes at least one byte.
  out.reserve(code_points.size());
  for (char32_t c : code_points) {
    if (c < 0x80) out.push_back(static_cast<char>(c));
    else out += to_utf8(c);
  }
  return out;
}

namespace beyond_ascii {

bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }

bool is_alphanumeric(char32_t c) {
  // The alphabetic property leaves out most digits and numbers, so the number categories are
  // tested separately; "²" and "½" pass as U_OTHER_NUMBER.
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
  const int8_t type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_whitespace(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

}  // namespace beyond_ascii

std::string upper(std::string_view utf8) { return upper_case(utf8); }

std::string lower(std::string_view utf8) { return lower_case(utf8); }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  // Both sides must be ASCII for the bytewise test, because full case mapping can change the
  // length: "straße" and "STRASSE" are equal through upper.
  if (is_ascii(a) && is_ascii(b)) return equal_ignoring_ascii_case(a, b);
  return upper(a) == upper(b);
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Only a to z are folded; bytes of multi-byte characters must match exactly.
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace vantrel::text
