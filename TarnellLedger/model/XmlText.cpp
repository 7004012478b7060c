/*
 * Converts text to and from the form stored in XML. Writing works on code points and picks a
 * markup entity, a character reference, an "_xHHHH_" escape or plain UTF-8 for each one. Reading
 * works on bytes and undoes only the "_xHHHH_" layer, so entities and character references must
 * already have been resolved by an XML parser.
 */
#include "model/XmlText.h"

#include <cstdint>

#include "model/UnicodeText.h"

namespace tarnell {
namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "_xHHHH_" starting at position i.
bool isEscapeAt(std::string_view text, std::size_t i) {
  if (i + 7 > text.size() || text[i] != '_' || text[i + 1] != 'x' || text[i + 6] != '_') return false;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    if (!isHex(text[k])) return false;
  }
  return true;
}

// Writes four upper-case digits from the low 16 bits, so 0x1F becomes "_x001F_". Larger values
// would be cut, but the callers pass only an underscore or a forbidden character, none above
// 0xFFFF.
void appendEscape(std::string& out, std::uint32_t unit) {
  static const char* kDigits = "0123456789ABCDEF";
  out += "_x";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kDigits[(unit >> shift) & 0xF]);
  out.push_back('_');
}

bool forbiddenInXml(char32_t c) {
  if (c == 0x9 || c == 0xA || c == 0xD) return false;
  if (c < 0x20) return true;
  if (c >= 0xD800 && c <= 0xDFFF) return true;
  return c == 0xFFFE || c == 0xFFFF;
}

}  // namespace

std::string escapeXmlText(std::string_view text, XmlEscapeContext context) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  const std::u32string points = unicode::codePoints(text);
  auto escapeAt = [&](std::size_t i) {
    if (i + 7 > points.size() || points[i + 1] != U'x' || points[i + 6] != U'_') return false;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
      // The range test must come before the cast: U+0141 narrowed to a char would become 0x41 and
      // pass as the hex digit "A".
      if (points[k] >= 0x80 || !isHex(static_cast<char>(points[k]))) return false;
    }
    return true;
  };
  for (std::size_t i = 0; i < points.size(); ++i) {
    const char32_t c = points[i];
    switch (c) {
      case U'&': out += "&amp;"; break;
      case U'<': out += "&lt;"; break;
      case U'>': out += "&gt;"; break;
      case U'"': out += context == XmlEscapeContext::attribute ? "&quot;" : "\""; break;
      case U'\'': out += context == XmlEscapeContext::attribute ? "&apos;" : "'"; break;
      case U'\t': out += context == XmlEscapeContext::attribute ? "&#9;" : "\t"; break;
      case U'\n': out += context == XmlEscapeContext::attribute ? "&#10;" : "\n"; break;
      // Escaped in element text too, because XML parsers turn a literal carriage return into a
      // line feed.
      case U'\r': out += "&#13;"; break;
      case U'_':
        if (escapeAt(i)) {
          // A literal "_x0041_" is written "_x005F_x0041_"; decoding turns the first seven bytes
          // back into "_" and leaves "x0041_" alone.
          appendEscape(out, '_');
        } else {
          out.push_back('_');
        }
        break;
      default:
        if (forbiddenInXml(c)) {
          appendEscape(out, static_cast<std::uint32_t>(c));
        } else {
          unicode::appendUtf8(out, c);
        }
    }
  }
  return out;
}

std::string decodeXmlCharacterEscapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (isEscapeAt(text, i)) {
      std::uint32_t unit = 0;
      for (std::size_t k = i + 2; k < i + 6; ++k) {
        const char h = text[k];
        // Setting bit 0x20 lower-cases a letter, so "F" and "f" both give 15; isEscapeAt has
        // already ruled out anything but hex digits.
        unit = unit * 16 + static_cast<std::uint32_t>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
      }
      // A surrogate has no UTF-8 form of its own, so each one becomes U+FFFD.
      if (unit >= 0xD800 && unit <= 0xDFFF) {
        unicode::appendUtf8(out, U'\uFFFD');
      } else {
        unicode::appendUtf8(out, static_cast<char32_t>(unit));
      }
      i += 7;
      continue;
    }
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

}  // namespace tarnell
