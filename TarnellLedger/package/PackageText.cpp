#include "package/PackageText.h"

#include <pugixml.hpp>

#include "common/utf8.h"

namespace tarnell {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

int hexDigitValue(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  return -1;
}

// The escape value at `position` of any sequence of code units (UTF-16 units or UTF-8 bytes:
// an escape is ASCII only, so both read it alike), or -1.
template <typename Units>
int escapeValueAt(const Units& units, std::size_t position) {
  if (position >= units.size() || units.size() - position < 7) return -1;
  const auto unit = [&](std::size_t k) { return static_cast<char32_t>(units[position + k]); };
  if (unit(0) != '_' || (unit(1) != 'x' && unit(1) != 'X') || unit(6) != '_') return -1;
  int value = 0;
  for (std::size_t k = 2; k < 6; ++k) {
    const int digit = hexDigitValue(unit(k));
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// Reads one UTF-8 sequence at `i`. Returns its length and sets `cp`; an ill-formed sequence
// gives the length of its maximal well-formed prefix (at least 1) and `cp` = -1, so each
// maximal subpart becomes one U+FFFD, as Unicode recommends.
std::size_t readUtf8(std::string_view s, std::size_t i, char32_t& cp, bool& valid) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  valid = true;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;  // surrogates are not characters
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    valid = false;
    return 1;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (i + k >= s.size()) {
      valid = false;
      return k;
    }
    const unsigned char b = byte(i + k);
    const unsigned char lo = k == 1 ? low : 0x80;
    const unsigned char hi = k == 1 ? high : 0xBF;
    if (b < lo || b > hi) {
      valid = false;
      return k;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  return length;
}


void appendEscape(std::string& out, unsigned value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out += "_x";
  out += kDigits[(value >> 12) & 0xF];
  out += kDigits[(value >> 8) & 0xF];
  out += kDigits[(value >> 4) & 0xF];
  out += kDigits[value & 0xF];
  out += '_';
}

// Which control characters a text keeps as themselves: none in cell text, where every one is
// an escape; tab and line breaks in formula text, where they lay the formula out and other
// programs read them only as characters.
enum class PackageTextControls { all, beyondWhitespace };

bool packageTextKeepsControl(unsigned char b, PackageTextControls controls) {
  return controls == PackageTextControls::beyondWhitespace && (b == '\t' || b == '\n' || b == '\r');
}

// True when the unit at `i` of UTF-8 text is written as an escape.
bool encodesAsEscape(std::string_view text, std::size_t i, PackageTextControls controls) {
  const auto b = static_cast<unsigned char>(text[i]);
  if (b < 0x20) return !packageTextKeepsControl(b, controls);
  return text.substr(i, 3) == "\xEF\xBF\xBE" || text.substr(i, 3) == "\xEF\xBF\xBF";
}

// True when `text` holds, at `i`, "_", "x" or "X" and four hexadecimal digits followed by a
// unit that is written as an escape.
bool beginsEscapeBeforeEncodedUnit(std::string_view text, std::size_t i, PackageTextControls controls) {
  if (text.size() - i < 7 || text[i] != '_' || (text[i + 1] != 'x' && text[i + 1] != 'X')) return false;
  for (std::size_t k = 2; k < 6; ++k)
    if (hexDigitValue(static_cast<unsigned char>(text[i + k])) < 0) return false;
  return encodesAsEscape(text, i + 6, controls);
}

// Plain printable ASCII without underscores needs no work in either direction.
bool isPlainAscii(std::string_view text) {
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x7F || c == '_') return false;
  }
  return true;
}

std::u16string toUtf16(std::string_view text) {
  std::u16string units;
  units.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    bool valid = true;
    i += readUtf8(text, i, cp, valid);
    if (!valid) cp = kReplacement;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      units += static_cast<char16_t>(0xD800 + (cp >> 10));
      units += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      units += static_cast<char16_t>(cp);
    }
  }
  return units;
}

std::string fromUtf16(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      utf8::append(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      out += kReplacementUtf8;
    } else {
      utf8::append(out, u);
    }
  }
  return out;
}

std::string encodePackageText(std::string_view text, PackageTextControls controls) {
  if (isPlainAscii(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + text.size() / 8 + 8);
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      if (b == '_' && escapeValueAt(text, i) >= 0) {
        // Literal text that would read as an escape: protect its first underscore.
        out += "_x005F_";
        out.append(text, i + 1, 6);
        i += 7;
      } else if (b == '_' && beginsEscapeBeforeEncodedUnit(text, i, controls)) {
        // "_xHHHH" right before a character that is written as an escape would read as an
        // escape together with that escape's first underscore; writing its "x" as an escape
        // breaks the shape (protecting the underscore would not: the escaped underscore makes
        // the reader take the following seven units as literal text).
        out += '_';
        appendEscape(out, static_cast<unsigned char>(text[i + 1]));
        i += 2;
      } else if (b < 0x20 && !packageTextKeepsControl(b, controls)) {
        appendEscape(out, b);
        ++i;
      } else {
        out += static_cast<char>(b);
        ++i;
      }
      continue;
    }
    char32_t cp = 0;
    bool valid = true;
    const std::size_t length = readUtf8(text, i, cp, valid);
    if (!valid) {
      out += kReplacementUtf8;
    } else if (cp == 0xFFFE || cp == 0xFFFF) {
      appendEscape(out, static_cast<unsigned>(cp));
    } else {
      out.append(text, i, length);
    }
    i += length;
  }
  return out;
}

// "&", "<", ">", the double quote and the apostrophe of encoded text as entities.
std::string packageTextEntities(const std::string& encoded) {
  std::string out;
  out.reserve(encoded.size() + 16);
  for (const char c : encoded) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c; break;
    }
  }
  return out;
}

void setPackageEncodedText(pugi::xml_node element, const std::string& encoded) {
  while (pugi::xml_node child = element.first_child()) element.remove_child(child);
  if (!encoded.empty()) element.append_child(pugi::node_pcdata).set_value(encoded.c_str());
}

}  // namespace

std::optional<char16_t> unescapeXmlCharCode(std::u16string_view units, std::size_t position) {
  const int value = escapeValueAt(units, position);
  if (value < 0) return std::nullopt;
  return static_cast<char16_t>(value);
}

std::string decodeEscapedText(std::string_view text) {
  if (isPlainAscii(text)) return std::string(text);
  const std::u16string units = toUtf16(text);
  std::u16string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size();) {
    const int value = escapeValueAt(units, i);
    if (value < 0) {
      out += units[i];
      ++i;
    } else if (value == 0x5F && escapeValueAt(units, i + 6) >= 0) {
      // "_x005F_" whose closing underscore begins another escape: that escape is literal text.
      out.append(units, i + 6, 7);
      i += 13;
    } else {
      out += static_cast<char16_t>(value);
      i += 7;
    }
  }
  return fromUtf16(out);
}

std::string encodeEscapedText(std::string_view text) { return encodePackageText(text, PackageTextControls::all); }

std::string encodeFormulaText(std::string_view text) {
  if (text.find('\r') == std::string_view::npos) return encodePackageText(text, PackageTextControls::beyondWhitespace);
  std::string lines;
  lines.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') lines.push_back(text[i]);
    else if (i + 1 == text.size() || text[i + 1] != '\n') lines.push_back('\n');
  }
  return encodePackageText(lines, PackageTextControls::beyondWhitespace);
}

std::string escapeXML(std::string_view text) { return packageTextEntities(encodeEscapedText(text)); }

std::string escapeFormulaXML(std::string_view formula) { return packageTextEntities(encodeFormulaText(formula)); }

std::string replaceInvalidUtf8(std::string_view text) {
  std::string repaired;
  repaired.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    bool valid = true;
    const std::size_t length = readUtf8(text, i, cp, valid);
    if (valid) repaired.append(text.substr(i, length));
    else utf8::append(repaired, kReplacement);
    i += length;
  }
  return repaired;
}

bool repairInvalidUtf8(pugi::xml_node document) {
  struct Walker : pugi::xml_tree_walker {
    bool repaired = false;
    bool for_each(pugi::xml_node& node) override {
      if ((node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) && !utf8::is_valid(node.value())) {
        node.set_value(replaceInvalidUtf8(node.value()).c_str());
        repaired = true;
      }
      if (node.type() != pugi::node_element) return true;
      for (pugi::xml_attribute attribute : node.attributes()) {
        if (utf8::is_valid(attribute.value())) continue;
        attribute.set_value(replaceInvalidUtf8(attribute.value()).c_str());
        repaired = true;
      }
      return true;
    }
  } walker;
  document.traverse(walker);
  return walker.repaired;
}

bool isXmlSafeText(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    bool valid = true;
    i += readUtf8(text, i, cp, valid);
    if (!valid) return false;
    if (cp < 0x20 && cp != 0x09 && cp != 0x0A && cp != 0x0D) return false;
    if (cp == 0xFFFE || cp == 0xFFFF) return false;
  }
  return true;
}

void setXmlText(pugi::xml_node element, std::string_view text) { setPackageEncodedText(element, encodeEscapedText(text)); }

void setXmlFormulaText(pugi::xml_node element, std::string_view formula) {
  setPackageEncodedText(element, encodeFormulaText(formula));
}

void setXmlAttribute(pugi::xml_node element, std::string_view name, std::string_view text) {
  const std::string key(name);
  pugi::xml_attribute attribute = element.attribute(key.c_str());
  if (!attribute) attribute = element.append_attribute(key.c_str());
  attribute.set_value(encodeEscapedText(text).c_str());
}

}  // namespace tarnell
