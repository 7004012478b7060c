#pragma once
// Element helpers shared by the package reader and writer, and fresh identifiers for a
// copied note. Names of the form "prefix:local" are matched by local name and namespace.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "model/FeatureTypes.h"
#include "model/FileError.h"

namespace tarnell {

inline constexpr const char* kRelationshipsNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr const char* kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
inline constexpr const char* kRevisionNamespace = "http://schemas.microsoft.com/office/spreadsheetml/2014/revision";

std::string_view xmlLocalName(std::string_view qualifiedName);
std::string_view xmlPrefix(std::string_view qualifiedName);
// The namespace URI a prefix stands for at this element (empty prefix: the default one).
std::optional<std::string> namespaceForPrefix(pugi::xml_node element, std::string_view prefix);

// The starting count plus the number of "cfRule" children of the elements.
std::int64_t conditionalRuleCount(std::int64_t start, const std::vector<pugi::xml_node>& elements);
// The members that are elements, in order.
std::vector<pugi::xml_node> childElementsOfCocoaArray(const std::vector<pugi::xml_node>& nodes);
// The first child element of that (local) name; created with the parent's prefix and
// appended when there is none.
pugi::xml_node firstChildElement(std::string_view name, pugi::xml_node parent);
// The attribute's text; "r:id" and "xml:space" style names resolve through namespaces.
std::optional<std::string> xmlAttributeString(std::string_view name, pugi::xml_node element);

// Parses package part bytes; fails with one sentence naming the parser's complaint.
Outcome<std::shared_ptr<pugi::xml_document>> makeXMLDocument(std::string_view bytes,
                                                             unsigned options = pugi::parse_default);

// The note with a fresh id, and fresh "guid" and revision "uid" values in its source XML.
CellNote refreshRevisionUIDs(CellNote note);

}  // namespace tarnell
