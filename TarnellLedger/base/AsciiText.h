#pragma once
// Case mapping of ASCII letters, for names the file format defines in ASCII (extensions, part
// names, style names, error codes) and for the fast path of full Unicode case mapping.
#include <string_view>

namespace tarnell::ascii {

constexpr char toUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char toLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// True when the texts are equal once ASCII letters are mapped to one case.
constexpr bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (toLower(a[i]) != toLower(b[i])) return false;
  return true;
}

}  // namespace tarnell::ascii
