#pragma once
// The upper-case UUID text the workbook model writes (8-4-4-4-12 hexadecimal digits).
#include <string>

namespace tarnell::testing {

inline bool isUpperUUIDText(const std::string& text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

}  // namespace tarnell::testing
