/*
 * Gathers the model's conversions and text scanners: values to truth or display text, formulas to
 * placeholder form, number-format checks, hashes, text splitting, and colours and border strokes.
 * The formula scanner is the one with lasting state: it records each replacement in the caller's
 * map, so one map carried over several formulas keeps their placeholders consistent. The splitters
 * differ only in the separator test they hand to a shared routine, and border strokes get their
 * ink from the hex colour parser.
 */
#include "model/Helpers.h"

#include <openssl/evp.h>

#include <cmath>

#include "common/number_text.h"
#include "model/UnicodeText.h"

namespace tarnell {

std::optional<double> doubleFromString(std::string_view text) { return number_text::parse_decimal(text); }

bool allValuesTruthy(const std::vector<Value>& values) {
  for (const Value& value : values) {
    // A value of a kind not tested below stays false and fails the whole list, while an empty list
    // passes. Text that reads as a number is judged by that number, so "0" is false although it is
    // not empty.
    bool truthy = false;
    if (auto n = std::get_if<Value::Number>(&value.kind)) {
      truthy = n->value != 0;
    } else if (auto t = std::get_if<Value::Text>(&value.kind)) {
      if (std::optional<double> number = doubleFromString(t->value)) {
        truthy = *number != 0;
      } else {
        truthy = !t->value.empty();
      }
    } else if (auto b = std::get_if<Value::Bool>(&value.kind)) {
      truthy = b->value;
    } else if (auto e = std::get_if<Value::Error>(&value.kind)) {
      truthy = !e->code.empty();
    }
    if (!truthy) return false;
  }
  return true;
}

std::string valueText(const Value& value) {
  if (auto n = std::get_if<Value::Number>(&value.kind)) {
    if (!std::isfinite(n->value)) return "#NUM!";
    // The test also catches -0.0, which is thus shown without a sign.
    if (n->value == 0) return "0";
    return number_text::general(n->value, 15);
  }
  if (auto t = std::get_if<Value::Text>(&value.kind)) return t->value;
  if (auto b = std::get_if<Value::Bool>(&value.kind)) return b->value ? "TRUE" : "FALSE";
  if (auto e = std::get_if<Value::Error>(&value.kind)) return e->code;
  return "";
}

std::vector<std::string> valueTexts(const std::vector<Value>& values) {
  std::vector<std::string> out;
  out.reserve(values.size());
  for (const Value& v : values) out.push_back(valueText(v));
  return out;
}

namespace {

std::string utf8Of(const std::u32string& points, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) unicode::appendUtf8(out, points[i]);
  return out;
}

std::string placeholderFor(const std::string& token, TableTokenMap& map) {
  if (auto found = map.placeholdersByToken.find(token); found != map.placeholdersByToken.end()) return found->second;
  // The map's size serves as the next number: with two tokens recorded, the third gets the prefix
  // followed by 2. Both directions must be entered together, or numbers would repeat and a
  // placeholder could not be turned back into its token.
  std::string placeholder = map.prefix + std::to_string(map.tokensByPlaceholder.size());
  map.placeholdersByToken.emplace(token, placeholder);
  map.tokensByPlaceholder.emplace(placeholder, token);
  return placeholder;
}

}  // namespace

// Copies the formula while replacing table references with placeholders. Quoted runs pass through
// whole, so a table name inside a string or a quoted sheet name is left alone. A name directly
// followed by "[" is replaced together with its brackets, whether or not it is a known table; a
// bare name is replaced only if the map lists it.
std::string formulaIdentifierTokens(std::string_view formula, TableTokenMap& map) {
  const std::u32string text = unicode::codePoints(formula);
  const std::size_t n = text.size();
  std::string out;
  out.reserve(formula.size());
  std::size_t i = 0;
  while (i < n) {
    const char32_t c = text[i];
    if (c == U'"' || c == U'\'') {
      std::size_t j = i + 1;
      while (j < n) {
        if (text[j] == c) {
          // A doubled quote stands for one quote inside the run, so 'It''s' is a single run and
          // not two.
          if (j + 1 < n && text[j + 1] == c) {
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        ++j;
      }
      out += utf8Of(text, i, j);
      i = j;
      continue;
    }
    if (!(unicode::isLetter(c) || c == U'_' || c == U'\\')) {
      unicode::appendUtf8(out, c);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < n && (unicode::isLetter(text[j]) || unicode::isNumber(text[j]) || text[j] == U'_' ||
                     text[j] == U'.' || text[j] == U'\\')) {
      ++j;
    }
    if (j < n && text[j] == U'[') {
      int depth = 0;
      std::size_t k = j;
      bool closed = false;
      while (k < n) {
        const char32_t d = text[k];
        // Inside brackets an apostrophe escapes the next character, so both are skipped and an
        // escaped bracket leaves the depth unchanged. For Sales[[#All],[Cost]] the depth runs 1,
        // 2, 1, 2, 1, 0, and the reference ends at 0.
        if (d == U'\'' && k + 1 < n) {
          k += 2;
          continue;
        }
        if (d == U'[') ++depth;
        if (d == U']') --depth;
        ++k;
        if (depth == 0) {
          closed = true;
          break;
        }
      }
      // Brackets that never close leave no end to replace up to, so the rest of the formula is
      // copied unchanged.
      if (!closed) {
        out += utf8Of(text, i, n);
        break;
      }
      out += placeholderFor(utf8Of(text, i, k), map);
      i = k;
      continue;
    }
    const std::string token = utf8Of(text, i, j);
    // A name before "!" is a sheet, even when a table has the same name. The lookup is by
    // lower-case name, so the map's table names must be stored in lower case.
    const bool beforeBang = j < n && text[j] == U'!';
    if (!beforeBang && map.tableNames.count(unicode::toLower(token)) != 0) {
      out += placeholderFor(token, map);
    } else {
      out += token;
    }
    i = j;
  }
  return out;
}

bool boolAttribute(const std::map<std::string, std::string>& attributes, const std::string& key, bool fallback) {
  auto found = attributes.find(key);
  if (found == attributes.end()) return fallback;
  return found->second == "1" || unicode::toLower(found->second) == "true";
}

namespace {

// Counts the semicolons outside quotes and escapes, plus one: 0.00;-0.00;"a;b" has three sections.
// Scanning bytes is enough because no byte of a multi-byte UTF-8 character equals an ASCII sign.
std::size_t formatSectionCount(std::string_view code) {
  std::size_t sections = 1;
  bool quoted = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '\\') {
      ++i;  // the escaped character never separates
      continue;
    }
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
    // Checked at each character, so "]0[" fails at once although its brackets balance in number,
    // and a bracket nested in another is refused.
    if (depth < 0 || depth >= 2) return FileError("Balance number-format brackets.");
  }
  // A backslash at the very end leaves the escape open, with nothing to apply to.
  if (quoted || escaped || depth != 0) return FileError("Balance quotes, brackets and escapes in the format.");
  return {};
}

std::string sha256Hex(const std::array<std::uint8_t, 32>& digest) {
  static const char* kDigits = "0123456789abcdef";
  std::string text;
  text.reserve(64);
  for (std::uint8_t b : digest) {
    // The high half comes first: byte 0xAF becomes "af", and 32 bytes give 64 digits.
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 0x0F]);
  }
  return text;
}

std::array<std::uint8_t, 32> sha256Digest(std::string_view bytes) {
  std::array<std::uint8_t, 32> digest{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return digest;
}

namespace {

// A character is judged by its first code point and removed whole, so a carriage return with its
// line feed is one separator. At most maxSplits pieces are cut before the remainder is added as
// the last one: "a b c" split once on spaces gives "a" and "b c".
template <typename IsSeparator>
std::vector<std::string> splitCharacters(std::size_t maxSplits, bool omitEmpty, std::string_view text,
                                         IsSeparator isSeparator) {
  std::vector<std::string> result;
  const std::vector<std::size_t> bounds = unicode::graphemeBoundaries(text);
  auto append = [&](std::size_t from, std::size_t to) {
    if (from == to && omitEmpty) return false;
    result.emplace_back(text.substr(from, to - from));
    return true;
  };
  if (maxSplits == 0 || text.empty()) {
    append(0, text.size());
    return result;
  }
  std::size_t start = 0;
  for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
    const std::string_view character = text.substr(bounds[k], bounds[k + 1] - bounds[k]);
    const std::u32string points = unicode::codePoints(character);
    if (points.empty() || !isSeparator(points.front())) continue;
    const bool appended = append(start, bounds[k]);
    start = bounds[k + 1];
    // Dropped empty pieces do not use up a split. The remainder is kept as it stands, so "a  b"
    // split once with empties omitted gives "a" and " b".
    if (appended && result.size() == maxSplits) break;
  }
  // When empty pieces are kept, a trailing separator yields a final empty one.
  if (start != text.size() || !omitEmpty) result.emplace_back(text.substr(start));
  return result;
}

}  // namespace

std::vector<std::string> splitOnWhitespace(std::size_t maxSplits, bool omitEmpty, std::string_view text) {
  return splitCharacters(maxSplits, omitEmpty, text, [](char32_t c) { return unicode::isWhitespace(c); });
}

std::vector<std::string> splitOnListSeparators(std::size_t maxSplits, bool omitEmpty, std::string_view text) {
  // In "a, b" the comma and the space each separate, so the empty piece between them disappears
  // only with omitEmpty.
  return splitCharacters(maxSplits, omitEmpty, text,
                         [](char32_t c) { return c == U',' || c == U';' || unicode::isWhitespace(c); });
}

std::vector<std::string> lowercasedStrings(const std::vector<std::string>& strings) {
  std::vector<std::string> out;
  out.reserve(strings.size());
  for (const std::string& s : strings) out.push_back(unicode::toLower(s));
  return out;
}

RGBColor colorFromHex(std::string_view text, const RGBColor& fallback) {
  if (text == "white") return RGBColor{1, 1, 1, 1};
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  // Only six digits are accepted; shorter forms and those with an alpha part give the fallback.
  // For "#176B57" the components are 23, 107 and 87, each then divided by 255.
  if (text.size() != 6) return fallback;
  int components[3];
  for (int i = 0; i < 3; ++i) {
    int value = 0;
    for (int k = 0; k < 2; ++k) {
      const char c = text[static_cast<std::size_t>(i * 2 + k)];
      int digit;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
      } else {
        return fallback;
      }
      value = value * 16 + digit;
    }
    components[i] = value;
  }
  return RGBColor{components[0] / 255.0, components[1] / 255.0, components[2] / 255.0, 1};
}

std::optional<BorderStroke> borderLineStroke(const std::optional<std::string>& style, std::string_view colorText) {
  if (!style) return std::nullopt;
  BorderStroke stroke;
  stroke.color = colorFromHex(colorText, kDefaultInkColor);
  static const std::map<std::string, double> kWidths = {
      {"hair", 0.5}, {"thin", 1}, {"medium", 2}, {"thick", 3}, {"double", 3}};
  // A style missing from the table still draws a line, at the width a new BorderStroke starts
  // with.
  if (auto found = kWidths.find(*style); found != kWidths.end()) stroke.width = found->second;
  // Searching the lower-case name finds "dash" anywhere, so "mediumDashed" and "dashDot" share one
  // pattern.
  if (unicode::toLower(*style).find("dash") != std::string::npos) {
    stroke.dashes = {4, 3};
  } else if (*style == "dotted") {
    stroke.dashes = {1, 2};
  }
  return stroke;
}

}  // namespace tarnell
