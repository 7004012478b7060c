#pragma once
// Unicode text services of the model on UTF-8 text: user-perceived characters (grapheme
// clusters), full case mapping, normalisation and character classes. All through ICU.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarnell::unicode {

// Full Unicode case mapping without locale tailoring ("ß" upper-cases to "SS").
std::string toUpper(std::string_view text);
std::string toLower(std::string_view text);
// Default case folding, for comparisons that ignore case.
std::string foldCase(std::string_view text);

// Each whitespace-delimited word with its first character upper-cased and the rest
// lower-cased; the whitespace stays as it is.
std::string capitalizeWords(std::string_view text);

// Canonical composition (NFC).
std::string nfc(std::string_view text);

// Byte offsets of the grapheme cluster boundaries, starting with 0 and ending with the size.
std::vector<std::size_t> graphemeBoundaries(std::string_view text);
std::size_t characterCount(std::string_view text);

// The text after its first n characters (empty when it has n or fewer).
std::string_view dropLeadingCharacters(std::string_view text, std::size_t n);

// Decodes UTF-8 into code points; ill-formed bytes give U+FFFD.
std::u32string codePoints(std::string_view text);
void appendUtf8(std::string& out, char32_t codePoint);

bool isWhitespace(char32_t c);  // White_Space property, line breaks included
bool isLetter(char32_t c);      // general category L*
bool isNumber(char32_t c);      // general category N*

}  // namespace tarnell::unicode
