#pragma once
// Shared plumbing of the formula text services (not a public interface): UTF-8 text seen as
// UTF-16 units with a map back to the original bytes, user-perceived characters, and the
// Unicode character classes the formula language uses. Only the calculation sources include it.
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/Address.h"

namespace tarnell::formula_text {

// A UTF-8 text as UTF-16 units. Every unit remembers the byte offset of the code point it
// belongs to, so a rewrite copies the stretches it leaves alone byte for byte. A malformed
// byte sequence reads as one U+FFFD unit that maps back to its own bytes.
class Utf16Text {
 public:
  // Only texts for which fitsUnits holds; callers leave longer texts as they are.
  explicit Utf16Text(std::string_view text);

  const icu::UnicodeString& units() const { return units_; }
  int32_t length() const { return units_.length(); }
  char16_t at(int32_t index) const { return units_.charAt(index); }
  // The original bytes of the units [begin, end).
  std::string_view bytes(int32_t begin, int32_t end) const;
  std::string_view source() const { return source_; }

 private:
  std::string_view source_;
  icu::UnicodeString units_;
  std::vector<std::size_t> offsets_;
};

// Whether a text can be seen as UTF-16 units at all (below 1 GiB; cell texts are far shorter).
inline bool fitsUnits(std::string_view text) { return text.size() < (std::size_t{1} << 30); }

// The boundaries of the user-perceived characters (extended grapheme clusters) of a text:
// 0, then the end of each character, the last being the text's length.
std::vector<int32_t> characterBoundaries(const icu::UnicodeString& text);

// Character classes, decided by the first code point of a character.
inline bool isWhiteSpace(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) != 0; }
inline bool isLetter(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) != 0; }
inline bool isNumeric(UChar32 c) { return u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE; }
// Letters and digits of any script, "_" and "." (the characters a name is made of).
inline bool isNameCharacter(UChar32 c) {
  return c == '_' || c == '.' || u_hasBinaryProperty(c, UCHAR_ALPHABETIC) ||
         u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

std::string toUtf8(const icu::UnicodeString& text);
std::string toUtf8(const icu::UnicodeString& text, int32_t begin, int32_t end);
icu::UnicodeString fromUtf8(std::string_view text);

// True when every byte of the text is ASCII.
bool isAsciiText(std::string_view text);

// An A1 cell address as formula text writes it: the model's reading (parseAddress), limited
// to ASCII text. Upper-casing "ﬁ1" or "ſ1" would give Latin column letters, but in a formula
// such a word is a name, never a cell.
std::optional<Address> formulaCellAddress(std::string_view text);
// A range as formula text writes it: one cell or two joined by one colon (parseTypedRange), in
// ASCII text (":A1", "A1:" and "A1::B2" are no ranges).
std::optional<std::pair<Address, Address>> formulaCellRange(std::string_view text);

// Walks a formula by characters and rewrites only its plain text: texts in double quotes,
// names in apostrophes (a doubled quote stays inside) and bracketed runs (nested brackets
// counted; inside them an apostrophe escapes the next character and double quotes are
// ordinary) are copied unchanged, as is an unterminated quote or bracket at the end. Every
// plain piece between them goes through `plain`.
std::string rewriteOutsideQuotes(std::string_view formula, const std::function<std::string(std::string_view)>& plain);

// Replaces every occurrence of `needle` in `text`.
std::string replaceAll(std::string text, std::string_view needle, std::string_view replacement);

}  // namespace tarnell::formula_text
