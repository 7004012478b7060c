#pragma once
// UTF-8 text as ICU's UTF-16 units and back, for code that counts positions as text editors do.
// Ill-formed UTF-8 reads as U+FFFD.
#include <unicode/unistr.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnell::unicode {

inline icu::UnicodeString utf16Units(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

inline std::string utf8Text(const icu::UnicodeString& units) {
  std::string out;
  units.toUTF8String(out);
  return out;
}

}  // namespace tarnell::unicode
