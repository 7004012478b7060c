/*
 * Accepts or refuses a number-format code in two scans, one counting sections and one following
 * escapes, quotes and brackets.
 */
#include "formatting/NumberFormatCode.h"

#include <cstddef>

namespace tarnell {

namespace {

std::size_t formatSectionCount(std::string_view code) {
  std::size_t sections = 1;
  bool quoted = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '\\') {
      ++i;  // the escaped character never separates
      continue;
    }
    // A semicolon inside quotes is text, so "a;b";0 has two sections.
    if (c == '"') quoted = !quoted;
    if (c == ';' && !quoted) ++sections;
  }
  return sections;
}

}  // namespace

Outcome<void> validateNumberFormatCode(std::string_view code) {
  if (code.empty() || code.size() > 1024 || formatSectionCount(code) > 4) {
    return FileError("Use one to four Excel format sections, up to 1,024 bytes.");
  }
  bool escaped = false;
  bool quoted = false;
  int depth = 0;
  for (char c : code) {
    if (escaped) {
      escaped = false;
      continue;
    }
    if (c == '\\') {
      escaped = true;
      continue;
    }
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    if (quoted) continue;
    if (c == '[') ++depth;
    if (c == ']') --depth;
    // Brackets may not nest: a second [ inside an open one brings depth to 2 and fails, as does a
    // ] with none open.
    if (depth < 0 || depth >= 2) return FileError("Balance number-format brackets.");
  }
  // A code that ends in a lone backslash still has escaped set here.
  if (quoted || escaped || depth != 0) return FileError("Balance quotes, brackets and escapes in the format.");
  return {};
}

}  // namespace tarnell
