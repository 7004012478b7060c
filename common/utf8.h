#pragma once
// UTF-8 encoding and checking shared by the engine and the application.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace utf8 {

// Appends the UTF-8 form of a code point (no checks: callers pass scalar values).
void append(std::string& out, char32_t code_point);

// The length of the well-formed sequence at p (n bytes available): 1 to 4, or 0 when the bytes
// there are not well-formed UTF-8 (overlong forms, surrogates and values above U+10FFFF are not).
std::size_t sequence_length(const unsigned char* p, std::size_t n);

// Whether the whole text is well-formed UTF-8.
bool is_valid(std::string_view text);

// The text without the ASCII white space at either end (space, tab, line feed, vertical tab,
// form feed, carriage return). Other white space, such as U+00A0, is kept: it is content.
std::string_view trim(std::string_view text);

// The code point starting at text[i] (i inside the text); `len` receives its length in bytes.
// A malformed byte reads as U+FFFD of length 1.
char32_t decode_at(std::string_view text, std::size_t i, std::size_t& len);

// The code points of a text; a malformed byte reads as U+FFFD, as decode_at reads it.
std::vector<char32_t> code_points(std::string_view text);

// Whether a code point is Unicode white space (ASCII spaces, NBSP, the narrow and other
// typographic spaces, line and paragraph separators).
bool is_white_space(char32_t c);

// The text without leading and trailing Unicode white space.
std::string_view trim_white_space(std::string_view text);

}  // namespace utf8
