#pragma once
// Unicode helpers of the formula language: code points, character classes and case mapping.
#include <string>
#include <string_view>

namespace vantrel::text {

// UTF-8 to code points; a malformed byte becomes U+FFFD.
std::u32string to_code_points(std::string_view utf8);
// The same into an existing buffer, which keeps its capacity.
void assign_code_points(std::u32string& out, std::string_view utf8);
std::string to_utf8(std::u32string_view code_points);
std::string to_utf8(char32_t code_point);

inline bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
inline bool is_ascii_letter(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'); }

// The Unicode properties of code points from U+0080 on (the lexer asks for every character, and
// nearly all of them are ASCII, answered inline below).
namespace beyond_ascii {
bool is_alphabetic(char32_t c);
bool is_alphanumeric(char32_t c);
bool is_whitespace(char32_t c);
}  // namespace beyond_ascii

inline bool is_alphabetic(char32_t c) { return c < 0x80 ? is_ascii_letter(c) : beyond_ascii::is_alphabetic(c); }
// A letter or a number (Unicode).
inline bool is_alphanumeric(char32_t c) {
  return c < 0x80 ? is_ascii_letter(c) || is_ascii_digit(c) : beyond_ascii::is_alphanumeric(c);
}
inline bool is_whitespace(char32_t c) {
  if (c < 0x80) return c == U' ' || (c >= 0x09 && c <= 0x0D);
  return beyond_ascii::is_whitespace(c);
}
inline char32_t ascii_upper(char32_t c) { return (c >= U'a' && c <= U'z') ? c - 32 : c; }
// Removes every leading repetition of the prefix, but never the whole name: "_xlpm." alone
// stays a name rather than becoming an empty one.
inline std::string_view strip_leading_prefixes(std::string_view name, std::string_view prefix) {
  while (name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix) name.remove_prefix(prefix.size());
  return name;
}
inline bool is_ascii(std::string_view utf8) {
  for (char ch : utf8)
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  return true;
}

// Full Unicode case mappings ("ß" upper-cases to "SS").
std::string upper(std::string_view utf8);
std::string lower(std::string_view utf8);

// Sheet names, defined names, table names and LET/LAMBDA variable names are compared
// without regard to case.
bool equal_ignoring_case(std::string_view a, std::string_view b);
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace vantrel::text
