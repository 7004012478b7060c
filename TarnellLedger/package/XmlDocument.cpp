#include "package/XmlDocument.h"

#include <string>

namespace tarnell {

namespace {
constexpr unsigned int kPartParseOptions = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol |
                                           pugi::parse_wconv_attribute | pugi::parse_ws_pcdata |
                                           pugi::parse_comments | pugi::parse_pi | pugi::parse_declaration |
                                           pugi::parse_doctype;
}  // namespace

Outcome<XmlDocument> makeXMLDocument(const std::uint8_t* bytes, std::size_t length) {
  XmlDocument parsed;
  const pugi::xml_parse_result result =
      parsed.document().load_buffer(bytes, length, kPartParseOptions, pugi::encoding_auto);
  if (!result) return FileError(std::string(kUnreadableXmlMessage) + result.description());
  return parsed;
}

}  // namespace tarnell
