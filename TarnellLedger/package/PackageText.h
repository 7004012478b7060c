#pragma once
// Text as the workbook package stores it.
//
// XML cannot carry every character a cell may hold: control characters (tab, line feed and
// carriage return included, which attribute normalisation would also lose), U+FFFE and U+FFFF
// are written as seven-character escapes "_xHHHH_" naming one UTF-16 code unit, and literal text
// of that shape is protected by escaping its first underscore as "_x005F_".
//
// `encodeEscapedText` is the one function every text written into a package goes through. It
// also replaces bytes that are not UTF-8 (including encoded lone surrogates) with U+FFFD, so its
// result only holds characters XML allows. Writers that build XML as text use `escapeXML`, which
// is `encodeEscapedText` followed by the markup entities; writers that edit parsed trees set
// texts through `setXmlText` / `setXmlAttribute`, and the tree's serialiser adds the entities.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pugi {
class xml_node;
}

namespace tarnell {

// The value of the escape that begins exactly at `position` of `units`, or nothing.
std::optional<char16_t> unescapeXmlCharCode(std::u16string_view units, std::size_t position);

// Replaces every escape by the code unit it names; an escaped underscore that begins another
// escape keeps that escape as literal text. Unpaired surrogates and bytes that are not UTF-8
// become U+FFFD. Never fails.
std::string decodeEscapedText(std::string_view text);

// Writes control characters, U+FFFE, U+FFFF and text that would read as an escape (on its own,
// or together with the underscore of an escape written right after it) in escaped form; bytes
// that are not UTF-8 become U+FFFD. decodeEscapedText(encodeEscapedText(t)) == t for
// every valid UTF-8 text t. Never fails.
std::string encodeEscapedText(std::string_view text);

// Formula text as the package stores it: as encodeEscapedText, except that tab and line breaks
// stay characters. A line break typed to lay out a long formula is white space between its
// tokens, which other programs read only as the character itself. A carriage return, alone or
// before a line feed, is written as the line feed every reader of the part would take it for.
std::string encodeFormulaText(std::string_view formula);

// encodeEscapedText, then "&", "<", ">", the double quote and the apostrophe as entities: the
// result can stand as element content or as an attribute value in quotes of either kind.
std::string escapeXML(std::string_view text);
// The same for formula text, encoded by encodeFormulaText.
std::string escapeFormulaXML(std::string_view formula);

// The text with every ill-formed UTF-8 sequence (each maximal subpart) replaced by U+FFFD.
std::string replaceInvalidUtf8(std::string_view text);
// Repairs, in a parsed part, every text and attribute value that is not UTF-8 as
// replaceInvalidUtf8 does. True when anything was repaired.
bool repairInvalidUtf8(pugi::xml_node document);

// True when `text` is UTF-8 made only of characters XML allows.
bool isXmlSafeText(std::string_view text);

// Sets an element's text content (replacing all its children) to the encoded text.
void setXmlText(pugi::xml_node element, std::string_view text);
// The same for formula text (encodeFormulaText).
void setXmlFormulaText(pugi::xml_node element, std::string_view formula);

// Sets (or adds) an attribute of an element to the encoded text.
void setXmlAttribute(pugi::xml_node element, std::string_view name, std::string_view text);

}  // namespace tarnell
