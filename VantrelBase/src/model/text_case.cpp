/*
 * Upper-cases UTF-8 text: pure ASCII takes a plain byte loop, and anything else goes whole through
 * ICU with the root locale, so the result does not depend on the user's language.
 */
#include "model/text_case.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace vantrel {

std::string upper_case(std::string_view text) {
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
  }
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace vantrel
