/*
 * Reads and writes simple markup by moving a position through the bytes. A reader that succeeds
 * leaves the position past what it took, or on the stop character for a text; one that fails may
 * have moved it already, so a caller that falls back must keep its own start. Reading a start tag
 * sends its attribute values through the text reader, and writing one sends them through the
 * matching escaper. Names are views into the source bytes, which must therefore outlive the tag,
 * while values are copies that can be edited.
 */
#include "package-writer/PlainMarkup.h"

#include <algorithm>
#include <utility>

namespace tarnell {

namespace {

bool plainMarkupNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':'; }
bool plainMarkupNameByte(char c) { return plainMarkupNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-'; }
bool plainMarkupBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// The reader turns blanks in attributes into spaces and line ends into line feeds; other
// control characters are written as references.
bool plainMarkupControlKept(char c, bool attribute) {
  // Without the cast, bytes of 0x80 and above would be negative where char is signed, and UTF-8
  // text would count as control characters.
  return static_cast<unsigned char>(c) >= 0x20 || (!attribute && (c == '\t' || c == '\n'));
}

}  // namespace

PlainMarkupAttribute* PlainMarkupTag::find(std::string_view wanted) {
  for (PlainMarkupAttribute& attribute : attributes)
    if (attribute.name == wanted) return &attribute;
  return nullptr;
}

const PlainMarkupAttribute* PlainMarkupTag::find(std::string_view wanted) const {
  return const_cast<PlainMarkupTag*>(this)->find(wanted);
}

bool readPlainMarkupText(std::string_view s, std::size_t& at, char stop, bool attribute, std::string& text) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  text.clear();
  while (at < s.size() && s[at] != stop) {
    std::size_t run = at;
    // Takes a stretch without entities or control characters in one append; the byte that ends it
    // is handled below.
    while (run < s.size()) {
      const char c = s[run];
      if (c == stop || c == '<' || c == '&' || static_cast<unsigned char>(c) < 0x20) break;
      ++run;
    }
    text.append(s.substr(at, run - at));
    at = run;
    if (at >= s.size() || s[at] == stop) break;
    const char c = s[at];
    // An element's text stops at '<', so this is met inside attribute values, where markup does
    // not allow it.
    if (c == '<') return false;
    if (c != '&') {
      // A tab or line feed in an element's text ends the run but is kept as it is; a carriage
      // return fails in both uses.
      if (!plainMarkupControlKept(c, attribute)) return false;
      text.push_back(c);
      ++at;
      continue;
    }
    bool known = false;
    for (const auto& [entity, replaced] : kEntities)
      if (s.substr(at, entity.size()) == entity) {
        text.push_back(replaced);
        at += entity.size();
        known = true;
        break;
      }
    // A character reference such as &#10; ends here, and so does a bare '&'.
    if (!known) return false;
  }
  return at < s.size();
}

bool readPlainMarkupTag(std::string_view s, std::size_t& at, PlainMarkupTag& tag) {
  if (at >= s.size() || s[at] != '<') return false;
  std::size_t end = at + 1;
  if (end >= s.size() || !plainMarkupNameStart(s[end])) return false;
  while (end < s.size() && plainMarkupNameByte(s[end])) ++end;
  tag.name = s.substr(at + 1, end - at - 1);
  tag.attributes.clear();
  at = end;
  while (true) {
    // Remembered so that attributes without a blank between them are refused: after a="1" directly
    // followed by b="2" the position has not moved, and the test below fails.
    const std::size_t before = at;
    while (at < s.size() && plainMarkupBlank(s[at])) ++at;
    if (at >= s.size()) return false;
    if (s[at] == '>' || s.substr(at, 2) == "/>") {
      tag.selfClosing = s[at] == '/';
      at += tag.selfClosing ? 2 : 1;
      return true;
    }
    if (at == before || !plainMarkupNameStart(s[at])) return false;
    std::size_t nameEnd = at;
    while (nameEnd < s.size() && plainMarkupNameByte(s[nameEnd])) ++nameEnd;
    if (nameEnd + 1 >= s.size() || s[nameEnd] != '=' || (s[nameEnd + 1] != '"' && s[nameEnd + 1] != '\'')) return false;
    const std::string_view name = s.substr(at, nameEnd - at);
    if (tag.find(name)) return false;
    const char quote = s[nameEnd + 1];
    at = nameEnd + 2;
    PlainMarkupAttribute& attribute = tag.attributes.emplace_back();
    attribute.name = name;
    if (!readPlainMarkupText(s, at, quote, true, attribute.value)) return false;
    ++at;  // past the closing quote
  }
}

bool readPlainMarkupEndTag(std::string_view s, std::size_t& at, std::string_view name) {
  // The position may be at most the size, since substr throws beyond it. A longer name that merely
  // begins with the wanted one fails further down: with "</row>" and the name "r", the next byte
  // is 'o', neither a blank nor '>'.
  if (s.substr(at, 2) != "</" || s.substr(at + 2, name.size()) != name) return false;
  at += 2 + name.size();
  while (at < s.size() && plainMarkupBlank(s[at])) ++at;
  if (at >= s.size() || s[at] != '>') return false;
  ++at;
  return true;
}

void writePlainMarkupText(std::string_view text, bool attribute, std::string& out) {
  const std::string_view special = attribute ? std::string_view("&<\"") : std::string_view("&<>");
  for (std::size_t at = 0; at < text.size();) {
    // When nothing special is left, npos becomes the text's size and the rest is copied in one go.
    const std::size_t found = std::min(text.find_first_of(special, at), text.size());
    out.append(text.substr(at, found - at));
    if (found == text.size()) break;
    const char c = text[found];
    out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : "&quot;";
    at = found + 1;
  }
}

void writePlainMarkupStartTag(const PlainMarkupTag& tag, std::string& out) {
  out.append(1, '<').append(tag.name);
  for (const PlainMarkupAttribute& attribute : tag.attributes) {
    out.append(1, ' ').append(attribute.name).append("=\"");
    writePlainMarkupText(attribute.value, true, out);
    out.push_back('"');
  }
}

bool plainMarkupTextKept(std::string_view text, bool attribute) {
  return std::all_of(text.begin(), text.end(), [attribute](char c) { return plainMarkupControlKept(c, attribute); });
}

}  // namespace tarnell
