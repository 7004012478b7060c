/*
 * Turns a Strict Office Open XML package into its Transitional form by changing text inside start
 * tags and copying the rest as written. transitionalPackage picks the XML parts that mention a
 * Strict namespace, passes them through transitionalPartText and puts the changed ones into an
 * updated archive. The text pass keeps a stack of namespace declarations, because how a percentage
 * is converted depends on its element's namespace. An empty optional means nothing had to change,
 * while a malformed part fails the whole conversion.
 */
#include "package-writer/TransitionalPackage.h"

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "common/number_text.h"
#include "package-writer/ArchiveUpdate.h"
#include "package/ExcelArchive.h"
#include "package/XmlElements.h"

namespace tarnell {

namespace {

constexpr std::string_view kStrictDrawingNamespace = "http://purl.oclc.org/ooxml/drawingml/main";
constexpr std::string_view kStrictChartNamespace = "http://purl.oclc.org/ooxml/drawingml/chart";
constexpr std::string_view kStrictSpreadsheetNamespace = "http://purl.oclc.org/ooxml/spreadsheetml/main";

bool transitionalBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// One attribute of a start tag as written: its name, and where its value lies between the quotes.
struct TransitionalAttribute {
  // Points into the part's text, which must outlive it; the numbers are offsets into the same
  // text.
  std::string_view name;
  std::size_t begin = 0;      // where the blanks before its name begin
  std::size_t valueBegin = 0;
  std::size_t valueEnd = 0;
};

// The namespaces declared on one open element, as written (a later scope hides an earlier).
using TransitionalScope = std::vector<std::pair<std::string_view, std::string_view>>;

// Searches from the innermost element outwards, so a redeclared prefix gets its nearest meaning.
// An empty prefix finds the default namespace, and an undeclared one gives nothing.
std::optional<std::string_view> transitionalResolve(const std::vector<TransitionalScope>& scopes, std::string_view prefix) {
  for (auto scope = scopes.rbegin(); scope != scopes.rend(); ++scope)
    for (const auto& [declared, uri] : *scope)
      if (declared == prefix) return uri;
  return std::nullopt;
}

// A percentage as the Strict form writes it ("75%", "-12.5%"): its number.
std::optional<double> transitionalPercentage(std::string_view value) {
  if (value.size() < 2 || value.back() != '%') return std::nullopt;
  const std::string_view number = value.substr(0, value.size() - 1);
  // Exponents and plus signs are refused, so a value such as "1e2%" stays as written.
  if (number.find_first_of("eE+") != std::string_view::npos) return std::nullopt;
  return number_text::parse_decimal(number);
}

// Attributes of drawings that hold free text, which a percentage never replaces.
bool transitionalFreeText(std::string_view name) {
  // Without this list a description reading "50%" would be turned into a number.
  static constexpr std::string_view kNames[] = {"typeface", "name",   "descr", "title", "tooltip", "uri",
                                                "fmla",     "lang",   "altLang", "script", "panose"};
  for (std::string_view free : kNames)
    if (name == free) return true;
  return false;
}

// The transitional text of an attribute's value, or nothing to keep it as written.
std::optional<std::string> transitionalValue(std::string_view element, std::string_view elementUri,
                                             const TransitionalAttribute& attribute, std::string_view value) {
  const std::string_view name = attribute.name;
  // Declarations and relationship types hold URIs, so they are handled before the percentage rules
  // and whatever the element's namespace.
  if (name == "xmlns" || name.starts_with("xmlns:")) return transitionalNamespaceUri(value);
  if (xmlLocalName(element) == "Relationship" && name == "Type") return transitionalNamespaceUri(value);
  if (name.find(':') != std::string_view::npos || transitionalFreeText(name)) return std::nullopt;
  // DrawingML counts percentages in thousandths, charts in whole percents.
  const bool drawing = elementUri == kStrictDrawingNamespace;
  if (!drawing && elementUri != kStrictChartNamespace) return std::nullopt;
  const std::optional<double> percentage = transitionalPercentage(value);
  if (!percentage) return std::nullopt;
  // In a drawing "12.5%" becomes 12500; in a chart it becomes 13, as llround takes halves away
  // from zero.
  return std::to_string(std::llround(drawing ? *percentage * 1000 : *percentage));
}

// Copies the text up to and including `close`, from `at`; false when it never comes.
bool transitionalCopyThrough(std::string_view text, std::size_t& at, std::string_view close, std::string& out) {
  const std::size_t found = text.find(close, at);
  if (found == std::string_view::npos) return false;
  out.append(text.substr(at, found + close.size() - at));
  at = found + close.size();
  return true;
}

}  // namespace

Outcome<std::optional<std::string>> transitionalPartText(std::string_view text) {
  const FileError unread(kStrictConversionMessage);
  // A cheap test that spares parts without a Strict URI the full pass.
  if (text.find(kStrictNamespaceStem) == std::string_view::npos) return std::optional<std::string>();
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  // An element without declarations gets an empty entry too, so an end tag can simply pop one.
  std::vector<TransitionalScope> scopes;
  std::vector<TransitionalAttribute> attributes;
  bool changed = false;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find('<', at);
    if (open == std::string_view::npos) {
      out.append(text.substr(at));
      break;
    }
    out.append(text.substr(at, open - at));
    at = open;
    const std::string_view rest = text.substr(at);
    // Instructions, comments and CDATA are copied whole, as a `<` inside them starts no tag.
    // Comments and CDATA must be tested before the plain `<!`, which would match them as well.
    if (rest.starts_with("<?")) {
      if (!transitionalCopyThrough(text, at, "?>", out)) return unread;
      continue;
    }
    if (rest.starts_with("<!--")) {
      if (!transitionalCopyThrough(text, at, "-->", out)) return unread;
      continue;
    }
    if (rest.starts_with("<![CDATA[")) {
      if (!transitionalCopyThrough(text, at, "]]>", out)) return unread;
      continue;
    }
    if (rest.starts_with("<!")) {
      // A document type, with or without its internal subset.
      const std::size_t subset = text.find('[', at);
      const std::size_t close = text.find('>', at);
      if (close == std::string_view::npos) return unread;
      // A `[` before the first `>` opens an internal subset, whose declarations contain `>`
      // themselves, so the end is then sought as `]>`.
      if (subset != std::string_view::npos && subset < close) {
        if (!transitionalCopyThrough(text, at, "]>", out)) return unread;
      } else if (!transitionalCopyThrough(text, at, ">", out)) {
        return unread;
      }
      continue;
    }
    if (rest.starts_with("</")) {
      if (!transitionalCopyThrough(text, at, ">", out) || scopes.empty()) return unread;
      scopes.pop_back();
      continue;
    }
    // A start tag: its name, then its attributes with their values' places.
    std::size_t cursor = at + 1;
    while (cursor < text.size() && !transitionalBlank(text[cursor]) && text[cursor] != '>' && text[cursor] != '/') ++cursor;
    const std::string_view element = text.substr(at + 1, cursor - at - 1);
    if (element.empty()) return unread;
    attributes.clear();
    bool selfClosing = false;
    while (true) {
      // Remembered so that dropping an attribute can drop the blanks before it too.
      const std::size_t blanks = cursor;
      while (cursor < text.size() && transitionalBlank(text[cursor])) ++cursor;
      if (cursor >= text.size()) return unread;
      if (text[cursor] == '>') break;
      if (text.substr(cursor, 2) == "/>") {
        selfClosing = true;
        break;
      }
      const std::size_t nameBegin = cursor;
      while (cursor < text.size() && !transitionalBlank(text[cursor]) && text[cursor] != '=' && text[cursor] != '>')
        ++cursor;
      TransitionalAttribute attribute;
      attribute.name = text.substr(nameBegin, cursor - nameBegin);
      attribute.begin = blanks;
      while (cursor < text.size() && transitionalBlank(text[cursor])) ++cursor;
      if (attribute.name.empty() || cursor >= text.size() || text[cursor] != '=') return unread;
      ++cursor;
      while (cursor < text.size() && transitionalBlank(text[cursor])) ++cursor;
      if (cursor >= text.size() || (text[cursor] != '"' && text[cursor] != '\'')) return unread;
      const char quote = text[cursor];
      // Jumping to the matching quote keeps a `>` or `/` inside a value from ending the tag.
      const std::size_t close = text.find(quote, cursor + 1);
      if (close == std::string_view::npos) return unread;
      attribute.valueBegin = cursor + 1;
      attribute.valueEnd = close;
      attributes.push_back(attribute);
      cursor = close + 1;
    }
    const std::size_t tagEnd = cursor + (selfClosing ? 2 : 1);
    // The element's namespace, as its own declarations and those around it name it.
    TransitionalScope scope;
    for (const TransitionalAttribute& attribute : attributes) {
      const std::string_view value = text.substr(attribute.valueBegin, attribute.valueEnd - attribute.valueBegin);
      if (attribute.name == "xmlns") scope.emplace_back(std::string_view(), value);
      else if (attribute.name.starts_with("xmlns:")) scope.emplace_back(attribute.name.substr(6), value);
    }
    // Pushed before the lookup because an element may declare the prefix its own name uses. The
    // scopes hold the source URIs, not the converted ones, so they can be compared with the Strict
    // constants.
    scopes.push_back(std::move(scope));
    const std::optional<std::string_view> uri = transitionalResolve(scopes, xmlPrefix(element));
    const std::string_view elementUri = uri ? *uri : std::string_view();
    // Marks how far the tag has been copied. A change copies the untouched run before it and moves
    // the mark past what it replaced; the rest of the tag follows after the loop.
    std::size_t copied = at;
    for (const TransitionalAttribute& attribute : attributes) {
      const std::string_view value = text.substr(attribute.valueBegin, attribute.valueEnd - attribute.valueBegin);
      // A workbook read as transitional must not claim Strict conformance.
      if (attribute.name == "conformance" && xmlLocalName(element) == "workbook" &&
          elementUri == kStrictSpreadsheetNamespace) {
        out.append(text.substr(copied, attribute.begin - copied));
        // One past the closing quote, so the attribute disappears whole.
        copied = attribute.valueEnd + 1;
        changed = true;
        continue;
      }
      const std::optional<std::string> converted = transitionalValue(element, elementUri, attribute, value);
      if (!converted) continue;
      out.append(text.substr(copied, attribute.valueBegin - copied));
      out.append(*converted);
      copied = attribute.valueEnd;
      changed = true;
    }
    out.append(text.substr(copied, tagEnd - copied));
    at = tagEnd;
    // A self-closing element has no end tag to pop its scope.
    if (selfClosing) scopes.pop_back();
  }
  if (!scopes.empty()) return unread;
  // The stem may occur only in text or comments; the copy is then dropped and the part stays as it
  // is.
  if (!changed) return std::optional<std::string>();
  return std::optional<std::string>(std::move(out));
}

// One part that cannot be read or converted fails the whole call, rather than giving a package
// converted in part. When no part changes the result is empty, and no new archive is built.
Outcome<std::optional<SharedBytes>> transitionalPackage(const SharedBytes& package) {
  Outcome<ExcelArchive> opened = ExcelArchive::fromBytes(package);
  if (!opened) return opened.error();
  ExcelArchive& archive = *opened;
  std::vector<WrittenMember> written;
  for (const std::string& name : archive.names()) {
    // The lower-case copy serves the suffix test alone; the member is read and written under its
    // own name.
    std::string lower = name;
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!lower.ends_with(".xml") && !lower.ends_with(".rels")) continue;
    Outcome<std::string> text = archive.partText(name);
    if (!text) return text.error();
    if (text->find(kStrictNamespaceStem) == std::string::npos) continue;
    // A part that names the Strict form only in its text (a value, a comment) stays as it is.
    Outcome<std::optional<std::string>> converted = transitionalPartText(*text);
    if (!converted) return converted.error();
    if (!*converted) continue;
    written.push_back(writtenMemberFromBytes(name, std::make_shared<const std::string>(std::move(**converted))));
  }
  if (written.empty()) return std::optional<SharedBytes>();
  Outcome<ByteBuffer> updated = updateArchiveInMemory(archive.native(), written, {});
  if (!updated) return FileError(kStrictConversionMessage);
  return std::optional<SharedBytes>(std::make_shared<const ByteBuffer>(std::move(updated).value()));
}

}  // namespace tarnell
