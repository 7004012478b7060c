/*
 * Turns bytes into pugixml trees, or into an error that starts with the common unreadable-XML
 * sentence. Each entry point first checks the XML declarations in the raw bytes and only then
 * calls pugixml, since the parser's result says nothing of a declaration it has read differently.
 * All three build on one set of parse options, so they judge the same markup alike.
 */
#include "package/XmlDocument.h"

#include <string>
#include <string_view>

#include "package/SheetDataScanner.h"

namespace tarnell {

namespace {
constexpr unsigned int kPartParseOptions = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol |
                                           pugi::parse_wconv_attribute | pugi::parse_ws_pcdata |
                                           pugi::parse_comments | pugi::parse_pi | pugi::parse_declaration |
                                           pugi::parse_doctype;

// A declaration that does not end at its own "?>" would be read with a later "?>" changed.
constexpr const char* kMalformedDeclaration = "the XML declaration is malformed";

bool xmlDocumentDeclarationsSound(const void* bytes, std::size_t length) {
  return xmlDeclarationsEndAtTheirClose(std::string_view(static_cast<const char*>(bytes), length));
}
}  // namespace

Outcome<XmlDocument> makeXMLDocument(const std::uint8_t* bytes, std::size_t length) {
  if (!xmlDocumentDeclarationsSound(bytes, length)) return FileError(std::string(kUnreadableXmlMessage) + kMalformedDeclaration);
  XmlDocument parsed;
  const pugi::xml_parse_result result =
      parsed.document().load_buffer(bytes, length, kPartParseOptions, pugi::encoding_auto);
  if (!result) return FileError(std::string(kUnreadableXmlMessage) + result.description());
  return parsed;
}

Outcome<bool> checkXmlPart(const std::uint8_t* bytes, std::size_t length) {
  // Only the storage of text may differ from kPartParseOptions. Changing another flag here could
  // let this check and makeXMLDocument disagree about the same part.
  constexpr unsigned int kCheckParseOptions = (kPartParseOptions & ~pugi::parse_ws_pcdata) | pugi::parse_embed_pcdata;
  if (!xmlDocumentDeclarationsSound(bytes, length)) return FileError(std::string(kUnreadableXmlMessage) + kMalformedDeclaration);
  pugi::xml_document document;
  const pugi::xml_parse_result result = document.load_buffer(bytes, length, kCheckParseOptions, pugi::encoding_auto);
  if (!result) return FileError(std::string(kUnreadableXmlMessage) + result.description());
  return static_cast<bool>(document.document_element());
}

Outcome<pugi::xml_node> appendXmlFragment(pugi::xml_node parent, std::string_view bytes) {
  if (!xmlDocumentDeclarationsSound(bytes.data(), bytes.size()))
    return FileError(std::string(kUnreadableXmlMessage) + kMalformedDeclaration);
  // Taken before parsing, so that the search below starts at the first node this call adds; null
  // when the parent had no children.
  const pugi::xml_node last = parent.last_child();
  const pugi::xml_parse_result result = parent.append_buffer(bytes.data(), bytes.size(), kPartParseOptions, pugi::encoding_utf8);
  if (!result) return FileError(std::string(kUnreadableXmlMessage) + result.description());
  // Comments and whitespace text ahead of the element become nodes too, so they are stepped over:
  // `<!-- a --><row/>` gives `row`.
  for (pugi::xml_node node = last ? last.next_sibling() : parent.first_child(); node; node = node.next_sibling())
    if (node.type() == pugi::node_element) return node;
  return FileError(std::string(kUnreadableXmlMessage) + "no element");
}

}  // namespace tarnell
