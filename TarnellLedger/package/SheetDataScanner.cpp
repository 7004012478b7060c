/*
 * Scans the XML of a sheet in one forward pass and reports rows, cells and other elements as
 * events, without building a tree. start() passes the prologue and the root's earlier children up
 * to sheetData, and next() then moves pos_ on by one event at a time. Names and raw values are
 * views into the part, so its bytes must outlive the scanner and what it hands out. The first
 * failure is kept and ends the scan. Free functions decode raw text, and sheetDataRowStarts finds
 * rows from which continueFrom lets a second scanner begin.
 */
#include "package/SheetDataScanner.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/utf8.h"
#include "package/PackageText.h"
#include "package/XmlElements.h"

namespace tarnell {

namespace {

// Byte classes: white space, the bytes a name may begin with (any byte of a multi-byte
// character counts as a letter) and the bytes a name may hold.
constexpr std::uint8_t kSpaceByte = 1;
constexpr std::uint8_t kNameStartByte = 2;
constexpr std::uint8_t kNameByte = 4;
// Built at compile time, so testing a byte is a single table lookup. The classes are separate
// bits: a letter carries both name bits, a digit only kNameByte, which is why a name may hold a
// digit but not begin with one.
struct ScannerByteClasses {
  std::uint8_t of[256] = {};
  constexpr ScannerByteClasses() {
    for (int c = 0; c < 256; ++c) {
      const bool letter = c >= 0x80 || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
      const bool other = (c >= '0' && c <= '9') || c == '-' || c == '.';
      of[c] = static_cast<std::uint8_t>((letter ? kNameStartByte | kNameByte : 0) | (other ? kNameByte : 0) |
                                        (c == ' ' || c == '\t' || c == '\n' || c == '\r' ? kSpaceByte : 0));
    }
  }
};
constexpr ScannerByteClasses kScannerBytes;

// The cast matters where char is signed: without it bytes from 0x80 up would become negative
// indexes.
inline bool isXmlSpaceByte(char c) { return (kScannerBytes.of[static_cast<unsigned char>(c)] & kSpaceByte) != 0; }
inline bool isNameStartByte(char c) { return (kScannerBytes.of[static_cast<unsigned char>(c)] & kNameStartByte) != 0; }
inline bool isNameByte(char c) { return (kScannerBytes.of[static_cast<unsigned char>(c)] & kNameByte) != 0; }

// Whether a qualified name's part after its last colon is `local` (the whole name when the
// colon ends it), as xmlLocalName reads it.
inline bool hasLocalName(std::string_view name, std::string_view local) {
  // Comparing the tail first settles most names without looking for a colon.
  if (name.size() < local.size()) return false;
  const std::string_view tail = name.substr(name.size() - local.size());
  if (tail != local) return false;
  if (name.size() == local.size()) return true;
  // The name merely ends in the same letters, as "arrow" does for "row", so xmlLocalName decides
  // where the local part begins.
  if (name[name.size() - local.size() - 1] != ':') return xmlLocalName(name) == local;
  return true;
}

// A character reference's code written as UTF-8 the way the parser of our documents writes it:
// any value, unchecked, in one to four bytes.
void appendReferencedCode(std::uint32_t code, std::string& out) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    // Two bytes hold 5 + 6 bits: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
    out.push_back(static_cast<char>(static_cast<std::uint8_t>(0xC0 | (code >> 6))));
    out.push_back(static_cast<char>(static_cast<std::uint8_t>(0x80 | (code & 0x3F))));
  } else if (code < 0x10000) {
    // Three bytes hold 4 + 6 + 6 bits: 0x20AC gives E2 82 AC. Surrogate codes take this branch too
    // and give bytes that are not valid UTF-8; the repair in finishDecoded is what replaces them
    // when asked for.
    out.push_back(static_cast<char>(static_cast<std::uint8_t>(0xE0 | (code >> 12))));
    out.push_back(static_cast<char>(static_cast<std::uint8_t>(0x80 | ((code >> 6) & 0x3F))));
    out.push_back(static_cast<char>(static_cast<std::uint8_t>(0x80 | (code & 0x3F))));
  } else {
    out.push_back(static_cast<char>(static_cast<std::uint8_t>(0xF0 | (code >> 18))));
    out.push_back(static_cast<char>(static_cast<std::uint8_t>(0x80 | ((code >> 12) & 0x3F))));
    out.push_back(static_cast<char>(static_cast<std::uint8_t>(0x80 | ((code >> 6) & 0x3F))));
    out.push_back(static_cast<char>(static_cast<std::uint8_t>(0x80 | (code & 0x3F))));
  }
}

// The reference beginning with the `&` at raw[at]: appends what it stands for and returns the
// position after it, or appends nothing and returns `at` when it is not one the parser decodes
// (the `&` then stays literal text).
std::size_t decodeReferenceAt(std::string_view raw, std::size_t at, std::string& out) {
  const std::string_view rest = raw.substr(at + 1);
  // The semicolon is part of each name, so "&amp" without one matches nothing here and stays
  // literal.
  static constexpr std::pair<std::string_view, char> kNamed[] = {
      {"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
  for (const auto& [name, character] : kNamed) {
    if (rest.starts_with(name)) {
      out.push_back(character);
      return at + 1 + name.size();
    }
  }
  if (rest.empty() || rest[0] != '#') return at;
  // Only a lower-case x marks hexadecimal. In "&#X41;" the X is read as a decimal digit, fails,
  // and the reference stays literal.
  const bool hex = rest.size() > 1 && rest[1] == 'x';
  std::size_t i = hex ? 2 : 1;
  // "&#;" and "&#x;" hold no digits and are left as text.
  if (i >= rest.size() || rest[i] == ';') return at;
  std::uint32_t code = 0;  // wraps as the parser's does on absurd lengths
  for (; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c >= '0' && c <= '9') {
      code = code * (hex ? 16u : 10u) + static_cast<std::uint32_t>(c - '0');
    } else if (hex && ((c | ' ') >= 'a' && (c | ' ') <= 'f')) {
      code = code * 16u + static_cast<std::uint32_t>((c | ' ') - 'a' + 10);
    } else if (c == ';') {
      appendReferencedCode(code, out);
      // Skips the '&', the i bytes before the semicolon and the semicolon itself: for "&#x41;" at
      // position 0 the code is 4 * 16 + 1 = 65 and i is 4, giving 6.
      return at + 1 + i + 1;
    } else {
      return at;
    }
  }
  return at;
}

// What every decoded value goes through last: a value ends at its first NUL, as in a parsed
// document, and is repaired when asked.
void finishDecoded(std::string& out, std::size_t start, bool repairUtf8) {
  // The search begins at start, so text that earlier calls put in out is left alone. Within the
  // scanner raw NUL bytes are refused beforehand, so a NUL found here comes from a reference such
  // as "&#0;".
  const std::size_t nul = out.find('\0', start);
  if (nul != std::string::npos) out.resize(nul);
  // Validity is tested first, so text that is already well formed is not copied.
  if (repairUtf8 && !utf8::is_valid(std::string_view(out).substr(start))) {
    const std::string repaired = replaceInvalidUtf8(std::string_view(out).substr(start));
    out.resize(start);
    out += repaired;
  }
}

// Appends CDATA content: taken as written, line ends normalised.
void appendCdata(std::string_view raw, std::string& out, bool repairUtf8) {
  const std::size_t start = out.size();
  std::size_t i = 0;
  // Copies the runs between carriage returns and writes one line feed for each CR or CR LF pair:
  // "a\r\nb\rc" becomes "a\nb\nc". An ampersand has no meaning in CDATA and is copied like any
  // other byte.
  while (i < raw.size()) {
    const std::size_t cr = raw.find('\r', i);
    if (cr == std::string_view::npos) {
      out.append(raw.substr(i));
      break;
    }
    out.append(raw.substr(i, cr - i));
    out.push_back('\n');
    i = cr + 1;
    if (i < raw.size() && raw[i] == '\n') ++i;
  }
  finishDecoded(out, start, repairUtf8);
}

}  // namespace

// Appends element text to out, decoding references and turning CR and CR LF into a line feed. What
// out already holds is kept, which lets readCell build one value from several runs split by
// comments or nested tags.
void appendXmlText(std::string_view raw, std::string& out, bool repairUtf8) {
  const std::size_t start = out.size();
  std::size_t i = 0;
  while (i < raw.size()) {
    std::size_t special = i;
    while (special < raw.size() && raw[special] != '&' && raw[special] != '\r') ++special;
    out.append(raw.substr(i, special - i));
    if (special == raw.size()) break;
    if (raw[special] == '\r') {
      out.push_back('\n');
      i = special + 1;
      if (i < raw.size() && raw[i] == '\n') ++i;
      continue;
    }
    // The decoded character goes straight to out, past the line end handling above, so "&#13;"
    // yields a real carriage return where a literal one becomes a line feed.
    const std::size_t after = decodeReferenceAt(raw, special, out);
    // An unmoved position means that no reference was decoded. Only the '&' is consumed, and the
    // bytes after it are scanned as ordinary text.
    if (after == special) {
      out.push_back('&');
      i = special + 1;
    } else {
      i = after;
    }
  }
  finishDecoded(out, start, repairUtf8);
}

// Appends an attribute value in normalised form: a literal tab, line feed, CR or CR LF pair
// becomes one space. White space written as a reference skips that step, so "&#10;" stays a line
// feed.
void appendXmlAttributeValue(std::string_view raw, std::string& out, bool repairUtf8) {
  const std::size_t start = out.size();
  std::size_t i = 0;
  while (i < raw.size()) {
    const char c = raw[i];
    if (c == '\t' || c == '\n') {
      out.push_back(' ');
      ++i;
    } else if (c == '\r') {
      out.push_back(' ');
      ++i;
      if (i < raw.size() && raw[i] == '\n') ++i;
    } else if (c == '&') {
      const std::size_t after = decodeReferenceAt(raw, i, out);
      if (after == i) {
        out.push_back('&');
        ++i;
      } else {
        i = after;
      }
    } else {
      // raw[i] is already known to be an ordinary byte, so the run starts one further on and is at
      // least one byte long, which keeps the loop moving.
      std::size_t plain = i + 1;
      while (plain < raw.size() && raw[plain] != '&' && raw[plain] != '\t' && raw[plain] != '\n' && raw[plain] != '\r')
        ++plain;
      out.append(raw.substr(i, plain - i));
      i = plain;
    }
  }
  finishDecoded(out, start, repairUtf8);
}

std::string xmlAttributeValue(std::string_view raw, bool repairUtf8) {
  std::string value;
  appendXmlAttributeValue(raw, value, repairUtf8);
  return value;
}

// Reads the name="value" pairs from p, just after the target name, and returns the position past
// the "?>", or none when the text between is not made of such pairs.
std::optional<std::size_t> xmlDeclarationEnd(std::string_view part, std::size_t p) {
  // The first "?>" counts as the end even when it stands within quotes. A value that runs across
  // it has its closing quote beyond `close` and is refused below.
  const std::size_t close = part.find("?>", p);
  if (close == std::string_view::npos || part.substr(p, close - p).find('\0') != std::string_view::npos)
    return std::nullopt;
  while (true) {
    while (p < close && isXmlSpaceByte(part[p])) ++p;
    // Reached after the last pair, and also at once when there are no pairs at all.
    if (p == close) return close + 2;
    if (!isNameStartByte(part[p])) return std::nullopt;
    while (p < close && isNameByte(part[p])) ++p;
    while (p < close && isXmlSpaceByte(part[p])) ++p;
    if (p >= close || part[p] != '=') return std::nullopt;
    ++p;
    while (p < close && isXmlSpaceByte(part[p])) ++p;
    if (p >= close || (part[p] != '"' && part[p] != '\'')) return std::nullopt;
    // Searches for the same quote character that opened the value, so the other kind may appear
    // inside it.
    const std::size_t shut = part.find(part[p], p + 1);
    if (shut == std::string_view::npos || shut >= close) return std::nullopt;
    p = shut + 1;
    // Attributes are apart; the last may touch the "?>".
    if (p < close && !isXmlSpaceByte(part[p])) return std::nullopt;
  }
}

namespace {
// Where a document type declaration starting at `begin` ends (past its '>'); none when it is not
// closed. Quoted strings and an internal subset in brackets (with its own comments) are passed over.
std::optional<std::size_t> sheetDataScannerDoctypeEnd(std::string_view part, std::size_t begin) {
  // Starts past the nine bytes of "<!DOCTYPE".
  std::size_t p = begin + 9;
  int brackets = 0;
  while (p < part.size()) {
    const char c = part[p];
    if (c == '"' || c == '\'') {
      const std::size_t close = part.find(c, p + 1);
      if (close == std::string_view::npos) return std::nullopt;
      p = close + 1;
    } else if (c == '<' && part.substr(p).starts_with("<!--")) {
      const std::size_t close = part.find("-->", p + 4);
      if (close == std::string_view::npos) return std::nullopt;
      p = close + 3;
    } else if (c == '[') {
      ++brackets;
      ++p;
    } else if (c == ']') {
      --brackets;
      ++p;
    } else if (c == '>' && brackets <= 0) {
      return p + 1;
    } else {
      ++p;
    }
  }
  return std::nullopt;
}
}  // namespace

// Checks that every XML declaration before the root has well-formed attributes up to its first
// "?>". Only a declaration that fails this gives false; a construct that is not closed gives true,
// since the search can go no further.
bool xmlDeclarationsEndAtTheirClose(std::string_view part) {
  // A declaration stands anywhere before the root element: among comments, instructions, CDATA
  // sections and a document type declaration, which the parser takes there too, and text.
  std::size_t p = 0;
  while (true) {
    const std::size_t lt = part.find('<', p);
    if (lt == std::string_view::npos) return true;
    const std::string_view rest = part.substr(lt);
    if (rest.starts_with("<!--")) {
      p = part.find("-->", lt + 4);
      // Tested before the addition, because npos + 3 would wrap round to a small position and
      // restart the search near the beginning.
      if (p == std::string_view::npos) return true;
      p += 3;
      continue;
    }
    if (rest.starts_with("<![CDATA[")) {
      p = part.find("]]>", lt + 9);
      if (p == std::string_view::npos) return true;
      p += 3;
      continue;
    }
    if (rest.starts_with("<!DOCTYPE")) {
      const std::optional<std::size_t> end = sheetDataScannerDoctypeEnd(part, lt);
      if (!end) return true;
      p = *end;
      continue;
    }
    // Anything else that begins with '<', normally the root's start tag, ends the region in which
    // declarations are looked for.
    if (!rest.starts_with("<?")) return true;
    std::size_t name = lt + 2;
    while (name < part.size() && isNameByte(part[name])) ++name;
    // The length test keeps the three reads within the part and lets longer targets such as
    // "xml-stylesheet" pass as ordinary instructions. Setting the 0x20 bit makes the comparison
    // ignore case.
    if (name - lt - 2 == 3 && (part[lt + 2] | ' ') == 'x' && (part[lt + 3] | ' ') == 'm' && (part[lt + 4] | ' ') == 'l') {
      const std::optional<std::size_t> end = xmlDeclarationEnd(part, name);
      if (!end) return false;
      p = *end;
      continue;
    }
    p = part.find("?>", name);
    if (p == std::string_view::npos) return true;
    p += 2;
  }
}

// Returns raw itself when there is nothing to decode or repair, and otherwise a view of buffer.
// The result is therefore good only while both the part and the buffer live, and until the buffer
// is used for another value.
std::string_view xmlAttributeValueView(std::string_view raw, std::string& buffer, bool repairUtf8) {
  bool plain = true;
  for (const char c : raw) {
    if (c == '&' || c == '\t' || c == '\n' || c == '\r') {
      plain = false;
      break;
    }
  }
  if (plain && (!repairUtf8 || utf8::is_valid(raw))) return raw;
  buffer.clear();
  appendXmlAttributeValue(raw, buffer, repairUtf8);
  return buffer;
}

// Compares the name as written, prefix included, and returns the first of any duplicates, or null
// when there is none. The pointer goes into the list, so it must not be used after the list is
// refilled.
const ScannedAttribute* findScannedAttribute(const ScannedAttributes& attributes, std::string_view name) {
  for (const ScannedAttribute& attribute : attributes)
    if (attribute.name == name) return &attribute;
  return nullptr;
}

SheetDataScanner::SheetDataScanner(std::string_view part, bool repairUtf8) : part_(part), repairUtf8_(repairUtf8) {}

SheetDataScanner::Event SheetDataScanner::fail(std::string reason, std::size_t offset) {
  // Only the first failure is recorded, so a later call cannot replace the reason and offset that
  // explain it.
  if (state_ != State::Failed) {
    error_ = std::move(reason);
    errorOffset_ = offset;
    state_ = State::Failed;
  }
  return Event::Error;
}

// Lets the readers that return bool record a failure and leave in one statement.
bool SheetDataScanner::failStart(std::string reason, std::size_t offset) {
  fail(std::move(reason), offset);
  return false;
}

// Parses one start tag without moving pos_; the caller does that from tag.range.end. Attributes
// are stored in document order, duplicates included, with raw values that exclude the quotes. For
// <c r="A1"> the range is 10 bytes long and the single raw value is A1.
bool SheetDataScanner::readStartTag(std::size_t begin, Tag& tag, ScannedAttributes& attributes) {
  // part_[begin] is '<' and part_[begin + 1] begins a name.
  attributes.clear();
  const char* const bytes = part_.data();
  const std::size_t size = part_.size();
  std::size_t p = begin + 1;
  const std::size_t nameBegin = p;
  while (p < size && isNameByte(bytes[p])) ++p;
  tag.name = std::string_view(bytes + nameBegin, p - nameBegin);
  tag.range.begin = begin;
  while (true) {
    // Kept to tell whether white space was passed. In a="1"b="2" p has not moved when b is
    // reached, so the tag is refused.
    const std::size_t beforeSpace = p;
    while (p < size && isXmlSpaceByte(bytes[p])) ++p;
    if (p >= size) return failStart("the part ends inside a start tag", p);
    const char c = bytes[p];
    if (c == '>') {
      tag.selfClosed = false;
      tag.range.end = p + 1;
      return true;
    }
    if (c == '/') {
      // The slash must be followed directly by '>'; white space between them is an error.
      if (p + 1 >= size || bytes[p + 1] != '>') return failStart("a start tag is not closed", p);
      tag.selfClosed = true;
      tag.range.end = p + 2;
      return true;
    }
    // A name, or an attribute after a value, must be followed by white space first.
    if (p == beforeSpace || !isNameStartByte(c)) return failStart(p == beforeSpace && isNameStartByte(c) && !attributes.empty()
                                                                      ? "attributes are not separated"
                                                                      : "a start tag is malformed",
                                                                  p);
    const std::size_t attributeBegin = p;
    while (p < size && isNameByte(bytes[p])) ++p;
    const std::string_view name(bytes + attributeBegin, p - attributeBegin);
    while (p < size && isXmlSpaceByte(bytes[p])) ++p;
    if (p >= size || bytes[p] != '=') return failStart("an attribute has no value", p);
    ++p;
    while (p < size && isXmlSpaceByte(bytes[p])) ++p;
    if (p >= size || (bytes[p] != '"' && bytes[p] != '\'')) return failStart("an attribute value is not quoted", p);
    const char quote = bytes[p++];
    const std::size_t valueBegin = p;
    // Only the quote that opened the value ends it, so a '>' inside does not close the tag.
    while (p < size && bytes[p] != quote) {
      if (bytes[p] == '\0') return failStart("an attribute value holds a NUL byte", p);
      ++p;
    }
    if (p >= size) return failStart("an attribute value is not closed", valueBegin);
    attributes.push_back({name, std::string_view(bytes + valueBegin, p - valueBegin)});
    ++p;
  }
}

// Requires the end tag to carry exactly the expected name, prefix included, and sets `end` past
// its '>' only on success.
bool SheetDataScanner::readEndTag(std::size_t begin, std::string_view expected, std::size_t& end) {
  // part_[begin] is '<' and part_[begin + 1] is '/'.
  const char* const bytes = part_.data();
  const std::size_t size = part_.size();
  std::size_t p = begin + 2;
  // The subtraction cannot wrap, because callers have already found a byte after the '<'. The byte
  // after the name must not be a name byte, or "</cx>" would close an open "c".
  bool same = size - p >= expected.size() && (p + expected.size() == size || !isNameByte(bytes[p + expected.size()]));
  for (std::size_t i = 0; same && i < expected.size(); ++i) same = bytes[p + i] == expected[i];
  if (!same) return failStart("an end tag does not match its start tag", begin);
  p += expected.size();
  while (p < size && isXmlSpaceByte(bytes[p])) ++p;
  if (p >= size || bytes[p] != '>') return failStart("an end tag is malformed", p);
  end = p + 1;
  return true;
}

// Passes over a comment, CDATA section, processing instruction or document type declaration.
// topLevel is true only for the prologue loop in start(), the one place where a document type or
// XML declaration is accepted. `end` is set on success, and cdata only for a CDATA section.
bool SheetDataScanner::readSpecial(std::size_t begin, bool topLevel, std::size_t& end, XmlByteRange* cdata) {
  // part_[begin] is '<' followed by '!' or '?'.
  const std::string_view rest = part_.substr(begin);
  if (rest.starts_with("<!--")) {
    // The search starts after the opening four bytes so that the dashes of "<!-->" are not taken
    // for its end as well.
    const std::size_t close = part_.find("-->", begin + 4);
    if (close == std::string_view::npos) return failStart("a comment is not closed", begin);
    if (part_.substr(begin, close - begin).find('\0') != std::string_view::npos)
      return failStart("a comment holds a NUL byte", begin);
    end = close + 3;
    return true;
  }
  if (rest.starts_with("<![CDATA[")) {
    const std::size_t close = part_.find("]]>", begin + 9);
    if (close == std::string_view::npos) return failStart("a CDATA section is not closed", begin);
    if (part_.substr(begin + 9, close - begin - 9).find('\0') != std::string_view::npos)
      return failStart("a CDATA section holds a NUL byte", begin);
    // The range covers the content alone, without the nine opening bytes and the closing "]]>".
    if (cdata != nullptr) *cdata = {begin + 9, close};
    end = close + 3;
    return true;
  }
  if (rest.starts_with("<!DOCTYPE") && topLevel) {
    const std::optional<std::size_t> close = sheetDataScannerDoctypeEnd(part_, begin);
    if (!close) return failStart("a document type declaration is not closed", begin);
    end = *close;
    return true;
  }
  if (rest.starts_with("<?")) {
    std::size_t p = begin + 2;
    if (p >= part_.size() || !isNameStartByte(part_[p])) return failStart("a processing instruction is malformed", p);
    const std::size_t target = p;
    while (p < part_.size() && isNameByte(part_[p])) ++p;
    const bool declaration = p - target == 3 && (part_[target] | ' ') == 'x' && (part_[target + 1] | ' ') == 'm' &&
                             (part_[target + 2] | ' ') == 'l';
    if (declaration && !topLevel) return failStart("an XML declaration stands inside an element", begin);
    if (p >= part_.size()) return failStart("a processing instruction is not closed", begin);
    // A target that is followed at once by "?>" has no data, so there is nothing more to check.
    if (part_[p] == '?') {
      if (p + 1 >= part_.size() || part_[p + 1] != '>') return failStart("a processing instruction is malformed", p);
      end = p + 2;
      return true;
    }
    if (!isXmlSpaceByte(part_[p])) return failStart("a processing instruction is malformed", p);
    const std::size_t close = part_.find("?>", p);
    if (close == std::string_view::npos) return failStart("a processing instruction is not closed", begin);
    if (part_.substr(p, close - p).find('\0') != std::string_view::npos)
      return failStart("a processing instruction holds a NUL byte", begin);
    // A declaration must consist of attribute pairs, whereas the data of any other instruction is
    // passed over as it stands.
    if (declaration) return readDeclarationAttributes(p, end);
    end = close + 2;
    return true;
  }
  return failStart("a markup declaration is not allowed here", begin);
}

bool SheetDataScanner::readDeclarationAttributes(std::size_t p, std::size_t& end) {
  const std::optional<std::size_t> ends = xmlDeclarationEnd(part_, p);
  if (!ends) return failStart("the XML declaration is malformed", p);
  end = *ends;
  return true;
}

// Finds the next '<' from pos_ and leaves pos_ where it is. Success guarantees a byte after the
// '<', which is why callers read part_[lt + 1] without a bounds test. The text passed over is
// handed back raw when asked for.
bool SheetDataScanner::nextMarkup(std::size_t& lt, std::string_view* text) {
  const char* const bytes = part_.data();
  const std::size_t size = part_.size();
  std::size_t p = pos_;
  // Text between tags is short in a sheet: a plain loop beats a library search here.
  while (p < size && bytes[p] != '<') {
    if (bytes[p] == '\0') return failStart("the text holds a NUL byte", p);
    ++p;
  }
  if (text != nullptr) *text = std::string_view(bytes + pos_, p - pos_);
  if (p >= size) return failStart("the part ends before sheetData is closed", size);
  if (p + 1 >= size) return failStart("the part ends inside a tag", p);
  lt = p;
  return true;
}

// Keeps the open names in openNames_ rather than recursing, so deep nesting does not use up the
// call stack. scratchAttributes_ is overwritten on the way, so a caller must take what it needs
// from there first.
bool SheetDataScanner::skipContent(std::string_view name) {
  // pos_ is just after the start tag of an element named `name`; ends just after its end tag.
  openNames_.clear();
  openNames_.push_back(name);
  Tag tag;
  while (!openNames_.empty()) {
    std::size_t lt = 0;
    if (!nextMarkup(lt, nullptr)) return false;
    const char after = part_[lt + 1];
    if (after == '/') {
      std::size_t end = 0;
      if (!readEndTag(lt, openNames_.back(), end)) return false;
      openNames_.pop_back();
      pos_ = end;
    } else if (after == '!' || after == '?') {
      std::size_t end = 0;
      if (!readSpecial(lt, false, end, nullptr)) return false;
      pos_ = end;
    } else if (isNameStartByte(after)) {
      if (!readStartTag(lt, tag, scratchAttributes_)) return false;
      // A self-closed element has no end tag to wait for, so it is not pushed.
      if (!tag.selfClosed) openNames_.push_back(tag.name);
      pos_ = tag.range.end;
    } else {
      return failStart("a tag is malformed", lt);
    }
  }
  return true;
}

bool SheetDataScanner::start() {
  // A repeated call reports the earlier outcome without scanning again, and false once the scan
  // has failed.
  if (started_) return state_ != State::Failed && found_;
  started_ = true;
  // A byte order mark is skipped, but offsets still count from the first byte of the part.
  pos_ = part_.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  Tag tag;
  // The prologue, up to the root's start tag.
  while (true) {
    const std::size_t lt = part_.find('<', pos_);
    if (lt == std::string_view::npos || lt + 1 >= part_.size()) return failStart("the part has no root element", pos_);
    const char after = part_[lt + 1];
    if (after == '!' || after == '?') {
      std::size_t end = 0;
      if (!readSpecial(lt, true, end, nullptr)) return false;
      pos_ = end;
      continue;
    }
    if (!isNameStartByte(after)) return failStart("a tag is malformed", lt);
    if (!readStartTag(lt, tag, scratchAttributes_)) return false;
    pos_ = tag.range.end;
    break;
  }
  rootName_ = tag.name;
  if (tag.selfClosed) return failStart("the root has no sheetData element", pos_);
  // tag is refilled for each child, so the root's name is held apart to match its end tag.
  const std::string_view rootName = tag.name;
  // The root's children up to sheetData.
  while (true) {
    std::size_t lt = 0;
    if (!nextMarkup(lt, nullptr)) return false;
    const char after = part_[lt + 1];
    if (after == '/') {
      std::size_t end = 0;
      if (!readEndTag(lt, rootName, end)) return false;
      return failStart("the root has no sheetData element", lt);
    }
    if (after == '!' || after == '?') {
      std::size_t end = 0;
      if (!readSpecial(lt, false, end, nullptr)) return false;
      pos_ = end;
      continue;
    }
    if (!isNameStartByte(after)) return failStart("a tag is malformed", lt);
    if (!readStartTag(lt, tag, scratchAttributes_)) return false;
    pos_ = tag.range.end;
    // Leaves pos_ just after the start tag of sheetData, where next() and skipToEnd() take over.
    // Other children are skipped whole, so a sheetData nested deeper in one of them is not
    // mistaken for this one.
    if (hasLocalName(tag.name, "sheetData")) break;
    if (!tag.selfClosed && !skipContent(tag.name)) return false;
  }
  found_ = true;
  sheetDataName_ = tag.name;
  bounds_.startTag = tag.range;
  bounds_.selfClosed = tag.selfClosed;
  // An empty range right after the start tag stands in until the end tag is read; for a
  // self-closed sheetData it stays that way.
  bounds_.endTag = {tag.range.end, tag.range.end};
  state_ = tag.selfClosed ? State::Done : State::InSheetData;
  return true;
}

// Reads a whole cell into cell_, which is reused from cell to cell, so everything left from the
// previous one is reset here. The exception is cell.attributes, which next() has already filled
// for this cell. On success pos_ is just past the cell.
bool SheetDataScanner::readCell(const Tag& start) {
  ScannedCell& cell = cell_;
  cell.name = start.name;
  cell.startTag = start.range;
  cell.element = start.range;
  cell.selfClosed = start.selfClosed;
  cell.r.reset();
  cell.s.reset();
  cell.t.reset();
  cell.cm.reset();
  cell.vm.reset();
  for (const ScannedAttribute& attribute : cell.attributes) {
    std::optional<std::string_view>* slot = nullptr;
    if (attribute.name == "r") slot = &cell.r;
    else if (attribute.name == "s") slot = &cell.s;
    else if (attribute.name == "t") slot = &cell.t;
    else if (attribute.name == "cm") slot = &cell.cm;
    else if (attribute.name == "vm") slot = &cell.vm;
    // The first of several attributes with the same name wins. The values stay raw, with
    // references not yet decoded.
    if (slot != nullptr && !*slot) *slot = attribute.raw;
  }
  cell.children.clear();
  // -1 means that the cell has no such child.
  cell.formulaChild = cell.valueChild = cell.inlineStringChild = -1;
  cell.formulaAttributes.clear();
  cell.formulaText.clear();
  cell.valueText.clear();
  pos_ = start.range.end;
  if (start.selfClosed) return true;

  openNames_.clear();
  openNames_.push_back(start.name);
  int child = -1;                 // the open child of the cell, by index
  std::string* collect = nullptr;  // where the text inside the open child goes
  Tag tag;
  while (!openNames_.empty()) {
    std::size_t lt = 0;
    std::string_view text;
    if (!nextMarkup(lt, &text)) return false;
    // collect stays set while elements nested in the child are open, so <v>1<x>2</x>3</v> gives
    // "123". Text standing directly in the cell finds it null and is dropped.
    if (collect != nullptr && !text.empty()) appendXmlText(text, *collect, repairUtf8_);
    const char after = part_[lt + 1];
    if (after == '/') {
      std::size_t end = 0;
      if (!readEndTag(lt, openNames_.back(), end)) return false;
      openNames_.pop_back();
      pos_ = end;
      // With only the cell's own name left on the stack, the element just closed was its direct
      // child. Deeper end tags leave more names and change nothing here.
      if (openNames_.size() == 1 && child >= 0) {
        cell.children[static_cast<std::size_t>(child)].content.end = lt;
        cell.children[static_cast<std::size_t>(child)].element.end = end;
        child = -1;
        collect = nullptr;
      } else if (openNames_.empty()) {
        cell.element.end = end;
      }
    } else if (after == '!' || after == '?') {
      std::size_t end = 0;
      // Starts out empty, and readSpecial fills it only for CDATA, so comments and instructions
      // add no text.
      XmlByteRange cdata{lt, lt};
      if (!readSpecial(lt, false, end, &cdata)) return false;
      if (collect != nullptr && !cdata.empty())
        appendCdata(part_.substr(cdata.begin, cdata.size()), *collect, repairUtf8_);
      pos_ = end;
    } else if (isNameStartByte(after)) {
      const bool direct = openNames_.size() == 1;
      if (!readStartTag(lt, tag, scratchAttributes_)) return false;
      pos_ = tag.range.end;
      if (direct) {
        const int index = static_cast<int>(cell.children.size());
        // The content range starts out empty after the start tag, which is already right for a
        // self-closed child; the end tag corrects it for the others.
        cell.children.push_back({tag.name, tag.range, {tag.range.end, tag.range.end}});
        std::string* target = nullptr;
        // Only the first child of each kind is taken as the formula, value or inline string. A
        // repeated one is still listed in children, but its text is not collected.
        if (cell.formulaChild < 0 && hasLocalName(tag.name, "f")) {
          cell.formulaChild = index;
          // Copied, because the next start tag inside the cell overwrites scratchAttributes_.
          cell.formulaAttributes = scratchAttributes_;
          target = &cell.formulaText;
        } else if (cell.valueChild < 0 && hasLocalName(tag.name, "v")) {
          cell.valueChild = index;
          target = &cell.valueText;
        } else if (cell.inlineStringChild < 0 && hasLocalName(tag.name, "is")) {
          // No text is collected for this kind; its content range in children tells where the
          // markup lies.
          cell.inlineStringChild = index;
        }
        if (!tag.selfClosed) {
          openNames_.push_back(tag.name);
          cell.children.back().content.begin = tag.range.end;
          child = index;
          collect = target;
        }
      } else if (!tag.selfClosed) {
        openNames_.push_back(tag.name);
      }
    } else {
      return failStart("a tag is malformed", lt);
    }
  }
  return true;
}

// Takes over what another scanner's start() found and places this one at `at`, without reading the
// prologue again. next() will expect children of sheetData there, so `at` must lie between rows,
// as the positions from sheetDataRowStarts are meant to.
void SheetDataScanner::continueFrom(const SheetDataScanner& started, std::size_t at) {
  part_ = started.part_;
  repairUtf8_ = started.repairUtf8_;
  started_ = true;
  found_ = started.found_;
  sheetDataName_ = started.sheetDataName_;
  rootName_ = started.rootName_;
  bounds_ = started.bounds_;
  // Forgets an end tag the other scanner may have reached, since this one has yet to find its own.
  bounds_.endTag = {bounds_.startTag.end, bounds_.startTag.end};
  pos_ = at;
  // Initial together with started_ makes next() report the missing sheetData instead of calling
  // start().
  state_ = !found_ ? State::Initial : bounds_.selfClosed ? State::Done : State::InSheetData;
}

// Runs through sheetData checking that its tags match, but reports no rows or cells. Afterwards
// next() returns End.
bool SheetDataScanner::skipToEnd() {
  if (!start()) return false;
  if (state_ == State::Done) return true;
  // pos_ leaves the end of the start tag with the first thing next() reads, so any other position
  // means rows may already have been handed out.
  if (state_ != State::InSheetData || pos_ != bounds_.startTag.end) return failStart("the scan has already begun", pos_);
  if (!skipContent(sheetDataName_)) return false;
  // pos_ - 1 is the '>' of the end tag just read, and that tag holds only one '<', so the nearest
  // one backwards is its beginning.
  bounds_.endTag = {part_.rfind('<', pos_ - 1), pos_};
  state_ = State::Done;
  return true;
}

SheetDataScanner::Event SheetDataScanner::next() {
  if (!started_ && !start()) return Event::Error;
  switch (state_) {
    case State::Failed:
      return Event::Error;
    case State::Initial:
      return fail("the part has no sheetData element", pos_);
    case State::Done:
      return Event::End;
    case State::RowClosing:
      // A self-closed row has no end tag, yet it is followed by RowEnd like any other, so a caller
      // can treat both forms alike.
      state_ = State::InSheetData;
      return Event::RowEnd;
    case State::InSheetData:
    case State::InRow:
      break;
  }
  Tag tag;
  while (true) {
    const bool inRow = state_ == State::InRow;
    std::size_t lt = 0;
    if (!nextMarkup(lt, nullptr)) return Event::Error;
    const char after = part_[lt + 1];
    if (after == '/') {
      std::size_t end = 0;
      // The name to expect depends on the level: the row's inside a row, sheetData's outside.
      if (!readEndTag(lt, inRow ? row_.name : sheetDataName_, end)) return Event::Error;
      pos_ = end;
      if (inRow) {
        row_.element.end = end;
        state_ = State::InSheetData;
        return Event::RowEnd;
      }
      bounds_.endTag = {lt, end};
      // The part is not read beyond this point, so markup after sheetData goes unchecked.
      state_ = State::Done;
      return Event::End;
    }
    if (after == '!' || after == '?') {
      std::size_t end = 0;
      if (!readSpecial(lt, false, end, nullptr)) return Event::Error;
      pos_ = end;
      // Comments and instructions give no event, and the loop goes on to the next tag.
      continue;
    }
    if (!isNameStartByte(after)) return fail("a tag is malformed", lt);
    if (!readStartTag(lt, tag, scratchAttributes_)) return Event::Error;
    if (inRow) {
      if (hasLocalName(tag.name, "c")) {
        // The swap hands over the attributes without a copy and leaves the old list to be
        // refilled. It must come before readCell, which reads the child tags into
        // scratchAttributes_.
        std::swap(cell_.attributes, scratchAttributes_);
        if (!readCell(tag)) return Event::Error;
        return Event::Cell;
      }
    } else {
      if (hasLocalName(tag.name, "row")) {
        std::swap(row_.attributes, scratchAttributes_);
        row_.name = tag.name;
        row_.startTag = tag.range;
        row_.element = tag.range;
        row_.selfClosed = tag.selfClosed;
        pos_ = tag.range.end;
        // The row's cells come from later calls: InRow makes them look for "c" and for the row's
        // end tag.
        state_ = tag.selfClosed ? State::RowClosing : State::InRow;
        return Event::Row;
      }
    }
    // Any other element is passed over whole.
    other_ = {tag.name, tag.range, {tag.range.end, tag.range.end}};
    // Tells whether the element stood in a row or directly in sheetData. A "c" outside a row and a
    // "row" inside one are both reported this way.
    otherInRow_ = inRow;
    pos_ = tag.range.end;
    if (!tag.selfClosed) {
      if (!skipContent(tag.name)) return Event::Error;
      other_.content.end = part_.rfind('<', pos_ - 1);
      other_.element.end = pos_;
    }
    return Event::Other;
  }
}

// Gives for each split the first row tag at or after it, found by text search alone, or none when
// any split has no such row. With three 12-byte rows <row r="1"/> to <row r="3"/> at 0, 12 and 24,
// the splits 5 and 6 give 12 and 24.
std::optional<std::vector<std::size_t>> sheetDataRowStarts(std::string_view text, XmlByteRange content,
                                                           const std::vector<std::size_t>& splits) {
  const auto endsName = [](char c) { return c == ' ' || c == '>' || c == '/' || c == '\t' || c == '\n' || c == '\r'; };
  content.end = std::min(content.end, text.size());
  const std::size_t first = text.find('<', content.begin);
  if (first == std::string_view::npos || first >= content.end) return std::nullopt;
  std::size_t nameEnd = first + 1;
  while (nameEnd < content.end && !endsName(text[nameEnd])) ++nameEnd;
  const std::string_view tag = text.substr(first, nameEnd - first);  // "<row", "<x:row"
  // The first tag serves as the search pattern, prefix included, so content that begins with
  // something other than a row cannot be split.
  if (xmlLocalName(tag.substr(1)) != "row") return std::nullopt;
  std::vector<std::size_t> starts;
  starts.reserve(splits.size());
  std::size_t from = first + 1;
  for (const std::size_t split : splits) {
    // Taking the larger value keeps the starts strictly increasing even when two splits fall
    // before the same row.
    std::size_t at = std::max(from, split);
    while (true) {
      at = text.find(tag, at);
      if (at == std::string_view::npos || at + tag.size() >= content.end) return std::nullopt;
      // The pattern must end where the name does, or "<row" would also match the beginning of a
      // longer name such as "<rowBreaks".
      if (endsName(text[at + tag.size()])) break;
      at += tag.size();
    }
    starts.push_back(at);
    from = at + tag.size();
  }
  return starts;
}

}  // namespace tarnell
