#pragma once
// How package XML is searched and edited, on pugixml with a small namespace layer of our own.
//
// Elements are matched by local name only: "row" finds row, x:row and ns0:row alike, whatever
// namespace they are in. Attributes with a prefix are matched by namespace: "r:id" is resolved
// to a URI and compared with the URI of each attribute's own prefix, so the prefix a source
// file happens to use does not matter. `r` is always the officeDocument relationships
// namespace and `xml` the W3C XML namespace; other prefixes are resolved through the xmlns
// declarations in scope at the element (on it or on an ancestor, the nearest winning).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "package/XmlDocument.h"

namespace tarnell {

inline constexpr const char* kRelationshipsNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr const char* kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
inline constexpr const char* kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";

// The Strict form of the format names its namespaces differently from the transitional form
// the readers know: the transitional URI for a Strict namespace, and for a relationship type
// under the Strict relationships URI the transitional type; nothing for any other text.
std::optional<std::string> transitionalNamespaceUri(std::string_view uri);
// Every Strict namespace begins with this.
inline constexpr std::string_view kStrictNamespaceStem = "http://purl.oclc.org/ooxml/";
// Rewrites a parsed part so that it reads as transitional: every namespace declaration and
// every `Type` of a `Relationship` element that names a Strict URI gets its transitional one.
// True when anything was rewritten (the part was in the Strict form).
bool mapStrictNamespaces(pugi::xml_node document);

// The part of a qualified name after its last colon (the whole name when nothing follows it).
std::string_view xmlLocalName(std::string_view qualifiedName);
// The part before the first colon, empty when there is none.
std::string_view xmlPrefix(std::string_view qualifiedName);

// The namespace URI bound to `prefix` at `element` (the empty prefix: the default namespace).
std::optional<std::string> namespaceUriForPrefix(pugi::xml_node element, std::string_view prefix);
// The namespace URI of the element itself, through its prefix.
std::optional<std::string> elementNamespaceUri(pugi::xml_node element);
// A prefix bound to `uri` at `element`: `preferred` when it is, else another declared one in
// scope, else `preferred`, then declared on the element itself.
std::string namespacePrefixAt(pugi::xml_node element, const char* uri, const std::string& preferred);

// Child elements with that local name, in document order (text, comments and the like skipped).
std::vector<pugi::xml_node> childElements(pugi::xml_node self, std::string_view name);
pugi::xml_node firstChildElement(pugi::xml_node self, std::string_view name);
void removeChildElements(pugi::xml_node self, std::string_view name);
// The record a child of a list stands for: the child itself when it is one (local name `name`),
// or, where a program wrapped it in markup-compatibility content (a choice for its own
// extensions and a fallback for everyone else), the fallback's record, else the choice's. Null
// for any other child. Such a wrapper holds its record's place in the list.
pugi::xml_node listRecord(pugi::xml_node child, std::string_view name);
// Elements below `self` with that local name: first self's matching children, then each
// child's own descendants in turn (grouped under each child, not document order). A match is
// searched inside too; `self` itself is never part of the result.
std::vector<pugi::xml_node> descendantElements(pugi::xml_node self, std::string_view name);

// The name a new child of `self` gets: self's prefix, a colon and `name`, or `name` alone, so
// that the child is in its parent's namespace, written with the parent's prefix.
std::string childElementName(pugi::xml_node self, std::string_view name);
// Appends such a child to `self` and returns it.
pugi::xml_node appendChildElement(pugi::xml_node self, std::string_view name);

// The attribute `name` of `self`; a prefixed name is matched by namespace (see above).
pugi::xml_attribute attributeNode(pugi::xml_node self, std::string_view name);
// The value of that attribute, or nothing.
std::optional<std::string> xmlAttributeString(std::string_view name, pugi::xml_node element);
// A boolean attribute of the format ("1" or "true" is true); nullopt when absent.
std::optional<bool> xmlFlagAttribute(std::string_view name, pugi::xml_node element);
// Sets, replaces or (for nothing) removes an attribute. A new `r:` attribute is written with a
// prefix bound to the relationships namespace, declaring `r` (or rel, rel1, rel2... when `r`
// is bound elsewhere) on the element when needed.
void setAttributeValue(pugi::xml_node self, std::string_view name, std::optional<std::string_view> value);

// A deep copy of `element` that stands alone: it declares every namespace in scope at the
// element (the nearest declaration of a prefix winning), so it can be written out, kept and
// parsed or inserted again elsewhere without losing its prefixes.
XmlDocument copyElementWithNamespaces(pugi::xml_node element);
// A node written out as XML text, without indentation or a declaration.
std::string xmlText(pugi::xml_node node);
// The first element of `elements` whose stand-alone copy, written out, is exactly `fragment`.
pugi::xml_node firstElementMatchingFragment(const std::vector<pugi::xml_node>& elements, std::string_view fragment);

// A relationship target as a package path, given the path of the part that holds the
// relationship: "/x" is from the package root, anything else relative to the base part's
// folder; "." and empty components are dropped and ".." removes the one before it. A target
// that climbs above the root keeps its leading ".." and so matches no part. Percent escapes
// and case are kept.
std::string resolvePartPath(std::string_view target, std::string_view basePath);
// The kind of a `Relationship` element: the last segment of its `Type` ("hyperlink",
// "printerSettings"), whatever namespace the type is written in.
std::string_view relationshipKind(pugi::xml_node relationship);

// True when `element` has a child with any of the local names.
bool elementHasChildNamedAny(const std::vector<std::string_view>& names, pugi::xml_node element);
// True when the `id` attribute of one of the elements equals `reference` without its first
// character.
bool hasElementWithReferencedID(const std::vector<pugi::xml_node>& elements, std::string_view reference);
// The values of that attribute that read as whole numbers (optional sign, decimal digits,
// 64-bit range), in order; missing and unreadable values are skipped.
std::vector<long long> attributeIntegers(const std::vector<pugi::xml_node>& elements, std::string_view attribute);

}  // namespace tarnell
