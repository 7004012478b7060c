/*
 * Maps the case of UTF-8 text through one shared routine: pure ASCII is shifted byte by byte, and
 * anything else goes through ICU as UTF-16 and back.
 */
#include "base/text_case.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace vantrel {

namespace {

bool is_ascii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

std::string map_case(std::string_view text, bool upper) {
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out) {
      if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale keeps language rules out: under Turkish rules "i" would upper-case to a dotted
  // capital, not "I" as on the ASCII path.
  if (upper)
    u.toUpper(icu::Locale::getRoot());
  else
    u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace

std::string upper_case(std::string_view text) { return map_case(text, true); }

std::string lower_case(std::string_view text) { return map_case(text, false); }

}  // namespace vantrel
