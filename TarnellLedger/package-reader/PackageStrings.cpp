/*
 * Loads the shared strings table and hands out its items, and separately turns down packages that
 * carry macros. Loading first tries a single forward pass over the raw bytes, which puts the texts
 * into one string with a list of end offsets; if that pass gives up, the part is parsed and the
 * table keeps the document and its item nodes. Looking up an item picks between the two forms by
 * whether there are nodes. In both, character escapes are decoded at lookup, not at loading.
 */
#include "package-reader/PackageStrings.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "common/utf8.h"
#include "model/UnicodeText.h"
#include "package/ExcelArchive.h"
#include "package/PackageText.h"
#include "package/XmlElements.h"
#include "package/XmlStream.h"

namespace tarnell {

// Matches on a lowercased fragment, so "application/vnd.ms-excel.sheet.macroEnabled.main+xml"
// counts. An entry without a ContentType is treated as empty and does not match.
bool hasMacroContentType(const std::vector<pugi::xml_node>& overrides) {
  for (const pugi::xml_node& entry : overrides) {
    const std::string type = unicode::toLower(xmlAttributeString("ContentType", entry).value_or(""));
    if (type.find("macroenabled") != std::string::npos || type.find("vbaproject") != std::string::npos) return true;
  }
  return false;
}

bool hasVBAProjectPart(const std::vector<std::string>& names) {
  // The slash makes this a whole file name: "xl/vbaProject.bin" matches and "xl/myvbaProject.bin"
  // does not.
  static constexpr std::string_view kSuffix = "/vbaproject.bin";
  for (const std::string& name : names)
    if (unicode::toLower(name).ends_with(kSuffix)) return true;
  return false;
}

Outcome<void> checkContentTypes(ExcelArchive& archive) {
  Outcome<XmlDocument> types = archive.xmlDocument(kContentTypesPartPath);
  if (!types) return types.error();
  // The part names are checked as well, because a project part can be present without an Override
  // entry that declares it.
  if (hasMacroContentType(childElements(types->root(), "Override")) || hasVBAProjectPart(archive.names()))
    return FileError(kMacroEnabledMessage);
  return {};
}

namespace {

// Reads a shared strings part that is nothing but plain texts, the shape nearly every writer
// gives it: an optional declaration (UTF-8), the `sst` root with plain attributes, and items
// `<si><t>TEXT</t></si>` (the `t` optionally with xml:space="preserve"), with whitespace only
// between items. The texts are decoded exactly as the parser would decode them. Anything else
// (rich runs, phonetic text, prefixes, comments, empty or unusual texts, a carriage return that
// the parser would normalise) answers false, and the part is parsed instead.
class PlainStringsReader {
 public:
  // Holds a view, not a copy: the bytes must outlive the reader.
  explicit PlainStringsReader(std::string_view xml) : xml_(xml) {}

  // Appends to both outputs as it goes, so after false they may hold the items before the point of
  // failure and the caller must clear them. The position only moves forward, so one reader serves
  // one call.
  bool read(std::string& texts, std::vector<std::uint32_t>& ends) {
    if (xml_.find('\r') != std::string_view::npos || xml_.find('\0') != std::string_view::npos) return false;
    // Steps over a UTF-8 byte order mark; the declaration, if there is one, must follow directly.
    if (xml_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    if (at("<?xml")) {
      const std::size_t close = xml_.find("?>", pos_);
      if (close == std::string_view::npos || !declaresUtf8(xml_.substr(pos_, close - pos_))) return false;
      pos_ = close + 2;
    }
    skipSpace();
    if (!take("<sst")) return false;
    // Refuses a longer element name that merely begins with "sst", and also the self-closing form,
    // which goes to the parser.
    if (pos_ >= xml_.size() || (!isSpace(xml_[pos_]) && xml_[pos_] != '>')) return false;
    if (!skipAttributes()) return false;
    while (true) {
      skipSpace();
      if (take("</sst")) {
        skipSpace();
        if (!take(">")) return false;
        skipSpace();
        return pos_ == xml_.size();
      }
      if (!take("<si><t")) return false;
      if (!take(">") && !take(" xml:space=\"preserve\">") && !take(" xml:space='preserve'>")) return false;
      const std::size_t close = xml_.find('<', pos_);
      // An empty text has its "<" right at the current position and is left to the parser.
      if (close == std::string_view::npos || close == pos_) return false;
      if (!decode(xml_.substr(pos_, close - pos_), texts)) return false;
      pos_ = close;
      if (!take("</t></si>")) return false;
      // The offsets are 32 bits wide, so the size is checked before it is narrowed.
      if (texts.size() > UINT32_MAX) return false;
      // Each entry is the end of its item and the start of the next: "ab" and "cde" give 2 and 5,
      // so the second item spans bytes 2 to 5, end excluded.
      ends.push_back(static_cast<std::uint32_t>(texts.size()));
    }
  }

 private:
  static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n'; }
  // The position never exceeds the text's size, which substr requires. Near the end substr returns
  // a shorter piece, and the comparison simply fails.
  bool at(std::string_view text) const { return xml_.substr(pos_, text.size()) == text; }
  bool take(std::string_view text) {
    if (!at(text)) return false;
    pos_ += text.size();
    return true;
  }
  void skipSpace() {
    while (pos_ < xml_.size() && isSpace(xml_[pos_])) ++pos_;
  }

  // No encoding named, or UTF-8 in any case.
  static bool declaresUtf8(std::string_view declaration) {
    const std::size_t named = declaration.find("encoding");
    if (named == std::string_view::npos) return true;
    // Spaces and equals signs are dropped and letters raised, so encoding = "utf-8" is compared as
    // "UTF-8" with its quotes.
    std::string rest;
    for (char c : declaration.substr(named + 8))
      if (!isSpace(c) && c != '=') rest.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
    return rest.starts_with("\"UTF-8\"") || rest.starts_with("'UTF-8'");
  }

  // Plain attributes: a name, "=", a quoted value without markup or references.
  bool skipAttributes() {
    while (true) {
      skipSpace();
      // Consumes the closing bracket too, so on success the position is at the root's content.
      if (take(">")) return true;
      const std::size_t nameStart = pos_;
      while (pos_ < xml_.size()) {
        const char c = xml_[pos_];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ':' || c == '_' ||
              c == '-' || c == '.'))
          break;
        ++pos_;
      }
      // A character that cannot be part of a name, such as a slash, ends up here with an empty
      // name.
      if (pos_ == nameStart) return false;
      skipSpace();
      if (!take("=")) return false;
      skipSpace();
      if (pos_ >= xml_.size() || (xml_[pos_] != '"' && xml_[pos_] != '\'')) return false;
      const char quote = xml_[pos_++];
      const std::size_t close = xml_.find(quote, pos_);
      if (close == std::string_view::npos) return false;
      const std::string_view value = xml_.substr(pos_, close - pos_);
      if (value.find_first_of("<&") != std::string_view::npos) return false;
      pos_ = close + 1;
      // Attributes must be separated: a quoted value followed directly by another name is refused.
      if (pos_ >= xml_.size() || (!isSpace(xml_[pos_]) && xml_[pos_] != '>')) return false;
    }
  }

  // The five named references and character references of ordinary characters; any other
  // reference leaves the part to the parser.
  static bool decode(std::string_view text, std::string& out) {
    std::size_t i = 0;
    while (i < text.size()) {
      const std::size_t amp = text.find('&', i);
      if (amp == std::string_view::npos) {
        out.append(text.substr(i));
        return true;
      }
      out.append(text.substr(i, amp - i));
      const std::size_t semicolon = text.find(';', amp);
      // Bounds the reference to nine characters between "&" and ";". The longest form
      // decodeCharacter accepts, "#x" and six digits, takes eight.
      if (semicolon == std::string_view::npos || semicolon - amp > 10) return false;
      const std::string_view name = text.substr(amp + 1, semicolon - amp - 1);
      if (name == "amp") out.push_back('&');
      else if (name == "lt") out.push_back('<');
      else if (name == "gt") out.push_back('>');
      else if (name == "quot") out.push_back('"');
      else if (name == "apos") out.push_back('\'');
      else if (!decodeCharacter(name, out)) return false;
      // Moves past the whole reference, so decoded characters are not scanned again: "&amp;lt;"
      // becomes the text "&lt;".
      i = semicolon + 1;
    }
    return true;
  }

  // Handles "#65" and "#x41", both giving 65, the letter A. An uppercase "X" is taken as a decimal
  // digit and refused.
  static bool decodeCharacter(std::string_view name, std::string& out) {
    if (name.size() < 2 || name[0] != '#') return false;
    const bool hex = name[1] == 'x';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    // Six digits cannot overflow 32 bits. The highest character is read as "#x10FFFF", but its
    // decimal form has seven digits and sends the part to the parser.
    if (digits.empty() || digits.size() > 6) return false;
    std::uint32_t code = 0;
    for (char c : digits) {
      std::uint32_t digit = 0;
      if (c >= '0' && c <= '9') digit = static_cast<std::uint32_t>(c - '0');
      else if (hex && c >= 'a' && c <= 'f') digit = static_cast<std::uint32_t>(c - 'a' + 10);
      else if (hex && c >= 'A' && c <= 'F') digit = static_cast<std::uint32_t>(c - 'A' + 10);
      else return false;
      code = code * (hex ? 16 : 10) + digit;
    }
    // Leaves out surrogates, U+FFFE, U+FFFF and the control characters other than tab and line
    // feed. A carriage return reference is therefore refused here too.
    const bool ordinary = code == 0x9 || code == 0xA || (code >= 0x20 && code <= 0xD7FF) ||
                          (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
    if (!ordinary) return false;
    utf8::append(out, static_cast<char32_t>(code));
    return true;
  }

  std::string_view xml_;
  std::size_t pos_ = 0;
};

}  // namespace

// A package without the part gives an empty table, not an error. Otherwise the table is filled by
// the quick reading or by the parser, never by both.
Outcome<SharedStringTable> loadSharedStrings(ExcelArchive& archive) {
  SharedStringTable table;
  if (!archive.hasPart(kSharedStringsPartPath)) return table;
  Outcome<SharedBytes> bytes = archive.partData(kSharedStringsPartPath);
  if (!bytes) return bytes.error();
  const std::string_view xml(reinterpret_cast<const char*>((*bytes)->data()), (*bytes)->size());
  // A part in the Strict form or with text that is not UTF-8 goes through the parser, which
  // notes both for the import's warnings.
  if (xml.find(kStrictNamespaceStem) == std::string_view::npos && utf8::is_valid(xml) &&
      PlainStringsReader(xml).read(table.texts, table.ends)) {
    table.texts.shrink_to_fit();
    table.ends.shrink_to_fit();
    return table;
  }
  // The quick reading may have stored items before it gave up; they must not remain beside the
  // parsed ones.
  table.texts.clear();
  table.ends.clear();
  Outcome<XmlDocument> document = archive.xmlDocument(kSharedStringsPartPath);
  if (!document) return document.error();
  // The nodes are handles into the document, so the table has to own it for as long as they are
  // used. They are collected after the move, from the table's own copy.
  table.document = std::move(document).value();
  table.items = childElements(table.document.root(), "si");
  return table;
}

// The index must be below the number of items; it is not checked here. Texts from the quick
// reading have no runs, so style and palette play no part for them.
StringItem SharedStringTable::item(std::size_t index, const CellStyle& base, const ThemePalette& palette) const {
  if (!items.empty()) return readStringItem(items[index], base, palette);
  // The offsets count bytes before escapes are decoded, so the slice has to be cut first and
  // decoded afterwards.
  const std::size_t begin = index == 0 ? 0 : ends[index - 1];
  StringItem result;
  result.text = decodeEscapedText(std::string_view(texts).substr(begin, ends[index] - begin));
  return result;
}

StringItem readStringItem(pugi::xml_node item, const CellStyle& base, const ThemePalette& palette) {
  StringItem result;
  const std::vector<pugi::xml_node> runs = childElements(item, "r");
  // When there are runs they supply the whole text, joined in order, and a direct text element is
  // not consulted.
  if (!runs.empty()) {
    std::vector<RichRun> read = richTextRuns(runs, base, palette);
    for (const RichRun& run : read) result.text += run.text;
    result.runs = std::move(read);
    return result;
  }
  result.text = decodeEscapedText(xmlNodeText(firstChildElement(item, "t")));
  return result;
}

}  // namespace tarnell
