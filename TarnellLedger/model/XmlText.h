#pragma once
// The one escaping function for every text written into XML.
//
// Besides the markup characters, it encodes what XML 1.0 cannot carry at all: control
// characters other than tab, line feed and carriage return, U+FFFE and U+FFFF are written
// in the package's "_xHHHH_" form (and a literal "_xHHHH_" in the text has its underscore
// encoded as "_x005F_", so that readers do not decode it). Ill-formed UTF-8 becomes U+FFFD.
// In attributes, tab, line feed and carriage return are written as character references so
// that attribute-value normalisation keeps them; in element text only carriage return is.
#include <string>
#include <string_view>

namespace tarnell {

enum class XmlEscapeContext { text, attribute };

std::string escapeXmlText(std::string_view text, XmlEscapeContext context = XmlEscapeContext::text);

// Undoes the "_xHHHH_" encoding of a text read from a package.
std::string decodeXmlCharacterEscapes(std::string_view text);

}  // namespace tarnell
