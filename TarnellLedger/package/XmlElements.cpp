/*
 * Finds, reads and edits elements and attributes of a pugixml tree whatever prefixes the file
 * chose. Elements are matched by local name alone, while a prefixed attribute name is resolved to
 * a URI through the declarations on the element and its ancestors. mapStrictNamespaces rewrites
 * strict URIs to transitional ones in place; lookups of `r:` attributes compare with the
 * transitional URI, so a strict part has to be mapped before they can match. Setting a value uses
 * the same lookup as reading it, so an attribute is replaced under the name it already has.
 */
#include "package/XmlElements.h"

#include <sstream>

#include "common/number_text.h"

namespace tarnell {

namespace {

// A bare "xmlns:" is not accepted, as it names no prefix. declaredPrefix relies on this test
// having passed: it cuts six characters off any name other than "xmlns", so "xmlns:r" gives "r".
bool isNamespaceDeclaration(std::string_view name) {
  return name == "xmlns" || (name.size() > 6 && name.substr(0, 6) == "xmlns:");
}

// The prefix a declaration attribute declares ("" for the default namespace).
std::string_view declaredPrefix(std::string_view name) { return name == "xmlns" ? std::string_view() : name.substr(6); }

bool localNameIs(const pugi::xml_node& node, std::string_view name) {
  // The type is tested because processing instructions and declarations have names too.
  return node.type() == pugi::node_element && xmlLocalName(node.name()) == name;
}

// The URI of the prefix of an attribute found on `element`; nothing for an unprefixed name.
std::optional<std::string> attributeUri(pugi::xml_node element, std::string_view attributeName) {
  // The default namespace does not apply to attributes, so an unprefixed one has no URI to look
  // up.
  if (attributeName.find(':') == std::string_view::npos) return std::nullopt;
  return namespaceUriForPrefix(element, xmlPrefix(attributeName));
}

// The fixed URIs of the two prefixes whose meaning never depends on the file.
std::optional<std::string> fixedUri(std::string_view prefix) {
  // In a name passed by a caller, `r` means the relationships namespace even where the element
  // binds `r` to something else or declares no such prefix.
  if (prefix == "r") return std::string(kRelationshipsNamespace);
  if (prefix == "xml") return std::string(kXmlNamespace);
  return std::nullopt;
}

// Strict namespace to transitional namespace. The relationships entry also maps the
// relationship types under it ("…/relationships/worksheet").
struct NamespacePair {
  std::string_view strict;
  std::string_view transitional;
};
constexpr NamespacePair kStrictNamespaces[] = {
    {"http://purl.oclc.org/ooxml/spreadsheetml/main", "http://schemas.openxmlformats.org/spreadsheetml/2006/main"},
    {"http://purl.oclc.org/ooxml/officeDocument/relationships", kRelationshipsNamespace},
    {"http://purl.oclc.org/ooxml/drawingml/main", "http://schemas.openxmlformats.org/drawingml/2006/main"},
    {"http://purl.oclc.org/ooxml/drawingml/spreadsheetDrawing",
     "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing"},
    {"http://purl.oclc.org/ooxml/drawingml/chart", "http://schemas.openxmlformats.org/drawingml/2006/chart"},
    {"http://purl.oclc.org/ooxml/drawingml/chartDrawing", "http://schemas.openxmlformats.org/drawingml/2006/chartDrawing"},
    {"http://purl.oclc.org/ooxml/drawingml/picture", "http://schemas.openxmlformats.org/drawingml/2006/picture"},
    {"http://purl.oclc.org/ooxml/drawingml/diagram", "http://schemas.openxmlformats.org/drawingml/2006/diagram"},
    {"http://purl.oclc.org/ooxml/drawingml/lockedCanvas", "http://schemas.openxmlformats.org/drawingml/2006/lockedCanvas"},
    {"http://purl.oclc.org/ooxml/drawingml/compatibility",
     "http://schemas.openxmlformats.org/drawingml/2006/compatibility"},
    {"http://purl.oclc.org/ooxml/officeDocument/sharedTypes",
     "http://schemas.openxmlformats.org/officeDocument/2006/sharedTypes"},
    {"http://purl.oclc.org/ooxml/officeDocument/extendedProperties",
     "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties"},
    {"http://purl.oclc.org/ooxml/officeDocument/customProperties",
     "http://schemas.openxmlformats.org/officeDocument/2006/custom-properties"},
    {"http://purl.oclc.org/ooxml/officeDocument/docPropsVTypes",
     "http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes"},
    {"http://purl.oclc.org/ooxml/officeDocument/customXml", "http://schemas.openxmlformats.org/officeDocument/2006/customXml"},
    {"http://purl.oclc.org/ooxml/officeDocument/math", "http://schemas.openxmlformats.org/officeDocument/2006/math"},
    {"http://purl.oclc.org/ooxml/officeDocument/bibliography",
     "http://schemas.openxmlformats.org/officeDocument/2006/bibliography"},
    {"http://purl.oclc.org/ooxml/schemaLibrary/main", "http://schemas.openxmlformats.org/schemaLibrary/2006/main"},
};

// The relationship types whose names differ between the forms; every other keeps its name.
constexpr NamespacePair kStrictRelationshipNames[] = {
    {"extendedProperties", "extended-properties"},
    {"customProperties", "custom-properties"},
};

// A mapped value is no longer a strict URI, so running the mapping again changes nothing and
// reports false.
bool rewriteToTransitional(pugi::xml_attribute attribute) {
  const std::optional<std::string> mapped = transitionalNamespaceUri(attribute.value());
  if (!mapped) return false;
  attribute.set_value(mapped->c_str());
  return true;
}

}  // namespace

std::optional<std::string> transitionalNamespaceUri(std::string_view uri) {
  for (const NamespacePair& pair : kStrictNamespaces) {
    if (uri == pair.strict) return std::string(pair.transitional);
    // The size test asks for at least one character after the slash. For "extendedProperties"
    // under the strict relationships URI, the name is cut out, renamed to "extended-properties"
    // and put after the transitional URI; "worksheet" is carried over unchanged.
    if (pair.transitional == kRelationshipsNamespace && uri.size() > pair.strict.size() + 1 &&
        uri.starts_with(pair.strict) && uri[pair.strict.size()] == '/') {
      std::string_view name = uri.substr(pair.strict.size() + 1);
      for (const NamespacePair& renamed : kStrictRelationshipNames)
        if (name == renamed.strict) name = renamed.transitional;
      return std::string(pair.transitional) + "/" + std::string(name);
    }
  }
  return std::nullopt;
}

// Changes the URIs held in namespace declarations and in the `Type` of `Relationship` elements.
// Element and attribute names stay as they are, because their prefixes resolve to the new URIs
// once the declarations are changed. Returns whether anything was rewritten.
bool mapStrictNamespaces(pugi::xml_node document) {
  bool mapped = false;
  struct Walker : pugi::xml_tree_walker {
    bool* mapped = nullptr;
    bool for_each(pugi::xml_node& node) override {
      // Returning false would end the whole traversal, not just skip this node.
      if (node.type() != pugi::node_element) return true;
      for (pugi::xml_attribute attribute : node.attributes()) {
        if (isNamespaceDeclaration(attribute.name()) ||
            (xmlLocalName(node.name()) == "Relationship" && std::string_view(attribute.name()) == "Type"))
          *mapped = rewriteToTransitional(attribute) || *mapped;
      }
      return true;
    }
  } walker;
  walker.mapped = &mapped;
  document.traverse(walker);
  return mapped;
}

// Cuts at the last colon: "x:c" gives "c". A name that ends in a colon comes back whole, so a
// non-empty name never gives an empty one. The result is a view into the argument.
std::string_view xmlLocalName(std::string_view qualifiedName) {
  const std::size_t colon = qualifiedName.rfind(':');
  if (colon == std::string_view::npos || colon + 1 == qualifiedName.size()) return qualifiedName;
  return qualifiedName.substr(colon + 1);
}

// Cuts at the first colon, unlike xmlLocalName: for "a:b:c" the prefix is "a" and the local name
// "c".
std::string_view xmlPrefix(std::string_view qualifiedName) {
  const std::size_t colon = qualifiedName.find(':');
  return colon == std::string_view::npos ? std::string_view() : qualifiedName.substr(0, colon);
}

std::optional<std::string> namespaceUriForPrefix(pugi::xml_node element, std::string_view prefix) {
  // The XML namespaces standard binds these two prefixes, so they need no declaration in the tree.
  if (prefix == "xml") return std::string(kXmlNamespace);
  if (prefix == "xmlns") return std::string(kXmlnsNamespace);
  // Walks outwards from the element itself, so the nearest declaration wins. The document node is
  // not an element and ends the walk.
  for (pugi::xml_node node = element; node && node.type() == pugi::node_element; node = node.parent()) {
    for (const pugi::xml_attribute& attribute : node.attributes()) {
      const std::string_view name = attribute.name();
      if (!isNamespaceDeclaration(name) || declaredPrefix(name) != prefix) continue;
      // xmlns="" undeclares the default namespace.
      if (prefix.empty() && *attribute.value() == '\0') return std::nullopt;
      return std::string(attribute.value());
    }
  }
  return std::nullopt;
}

// An element without a prefix takes the default namespace, since its empty prefix matches `xmlns`;
// attributeUri treats attributes differently.
std::optional<std::string> elementNamespaceUri(pugi::xml_node element) {
  return namespaceUriForPrefix(element, xmlPrefix(element.name()));
}

// Gives a prefix that resolves to `uri` at this element: the preferred one if it already does,
// else another one in scope, else the preferred one after declaring it here. It can therefore
// change the element.
std::string namespacePrefixAt(pugi::xml_node element, const char* uri, const std::string& preferred) {
  if (namespaceUriForPrefix(element, preferred) == std::optional<std::string>(uri)) return preferred;
  for (pugi::xml_node node = element; node && node.type() == pugi::node_element; node = node.parent()) {
    for (pugi::xml_attribute attribute : node.attributes()) {
      const std::string_view name = attribute.name();
      // Only prefixed declarations count, so a default namespace with this URI is passed over and
      // the prefix found can be used on attributes too.
      if (name.substr(0, 6) != "xmlns:" || std::string_view(attribute.value()) != uri) continue;
      const std::string prefix(name.substr(6));
      // A declaration nearer to the element may bind the same prefix to another URI, so a prefix
      // found on an ancestor is resolved again from the element.
      if (namespaceUriForPrefix(element, prefix) == std::optional<std::string>(uri)) return prefix;
    }
  }
  const std::string declaration = "xmlns:" + preferred;
  pugi::xml_attribute existing = element.attribute(declaration.c_str());
  if (!existing) existing = element.append_attribute(declaration.c_str());
  existing.set_value(uri);
  return preferred;
}

std::vector<pugi::xml_node> childElements(pugi::xml_node self, std::string_view name) {
  std::vector<pugi::xml_node> found;
  for (const pugi::xml_node& child : self.children())
    if (localNameIs(child, name)) found.push_back(child);
  return found;
}

// Gives a null node when there is no match. A null node has no children, so calls can be nested
// without a test in between.
pugi::xml_node firstChildElement(pugi::xml_node self, std::string_view name) {
  for (const pugi::xml_node& child : self.children())
    if (localNameIs(child, name)) return child;
  return {};
}

// Accepts a list entry either directly or wrapped in `AlternateContent`. Anything else, including
// a wrapper without such a record, gives a null node, which callers can skip.
pugi::xml_node listRecord(pugi::xml_node child, std::string_view name) {
  if (child.type() != pugi::node_element) return {};
  if (localNameIs(child, name)) return child;
  if (!localNameIs(child, "AlternateContent")) return {};
  // Fallback is preferred and Choice is read only when it has no such record. Just the first
  // element of each kind is searched.
  pugi::xml_node record = firstChildElement(firstChildElement(child, "Fallback"), name);
  if (!record) record = firstChildElement(firstChildElement(child, "Choice"), name);
  return record;
}

void removeChildElements(pugi::xml_node self, std::string_view name) {
  // The matches are collected first, because removing a child while iterating over the live list
  // would break the iteration.
  for (const pugi::xml_node& child : childElements(self, name)) self.remove_child(child);
}

// Matches do not come in document order: those directly under an element precede those nested
// deeper. If `self` holds a1, which contains a2, and then a3, the result is a1, a3, a2. `self` is
// never included.
std::vector<pugi::xml_node> descendantElements(pugi::xml_node self, std::string_view name) {
  // Iterative so that a deeply nested part cannot exhaust the stack. Each frame is an element
  // whose matching children are emitted first and whose child elements are then visited.
  std::vector<pugi::xml_node> found;
  struct Frame {
    pugi::xml_node next;  // the next child element to descend into
  };
  for (const pugi::xml_node& child : self.children())
    if (localNameIs(child, name)) found.push_back(child);
  std::vector<Frame> stack{{self.first_child()}};
  while (!stack.empty()) {
    // This reference points into the stack, and push_back below may move the frames. It must be
    // advanced to the next sibling before that and not used afterwards.
    pugi::xml_node& next = stack.back().next;
    while (next && next.type() != pugi::node_element) next = next.next_sibling();
    if (!next) {
      stack.pop_back();
      continue;
    }
    const pugi::xml_node child = next;
    next = next.next_sibling();
    for (const pugi::xml_node& grandchild : child.children())
      if (localNameIs(grandchild, name)) found.push_back(grandchild);
    stack.push_back({child.first_child()});
  }
  return found;
}

// Uses the parent's own prefix, so the child falls in the same namespace: "c" under `x:row`
// becomes "x:c", and under `row` stays "c".
std::string childElementName(pugi::xml_node self, std::string_view name) {
  const std::string_view prefix = xmlPrefix(self.name());
  if (prefix.empty()) return std::string(name);
  std::string qualified(prefix);
  qualified += ':';
  qualified += name;
  return qualified;
}

// The child goes after all existing children, so a caller that needs a certain element order has
// to append in that order.
pugi::xml_node appendChildElement(pugi::xml_node self, std::string_view name) {
  return self.append_child(childElementName(self, name).c_str());
}

// An unprefixed name is matched exactly as written. A prefixed one is matched by URI and local
// name, so asking for "r:id" finds `rel:id` when `rel` is bound to the relationships namespace.
// Gives a null attribute when nothing matches.
pugi::xml_attribute attributeNode(pugi::xml_node self, std::string_view name) {
  const std::string whole(name);
  const std::size_t colon = name.find(':');
  if (colon == std::string_view::npos) return self.attribute(whole.c_str());
  const std::string_view prefix = name.substr(0, colon);
  const std::string_view local = name.substr(colon + 1);
  // Namespace declarations are not attributes of the element's content.
  if (prefix == "xmlns") return {};
  std::optional<std::string> uri = fixedUri(prefix);
  if (!uri) uri = namespaceUriForPrefix(self, prefix);
  // With no URI known for the prefix, the literal name is all that is left to compare.
  if (!uri) return self.attribute(whole.c_str());
  for (const pugi::xml_attribute& attribute : self.attributes()) {
    const std::string_view attributeName = attribute.name();
    // Compares the local name first, which spares a walk through the ancestors' declarations for
    // attributes that cannot match.
    if (attributeName.find(':') == std::string_view::npos || xmlLocalName(attributeName) != local) continue;
    if (attributeUri(self, attributeName) == uri) return attribute;
  }
  return {};
}

// A missing attribute gives nothing, while one that is present but empty gives an empty string.
std::optional<std::string> xmlAttributeString(std::string_view name, pugi::xml_node element) {
  const pugi::xml_attribute attribute = attributeNode(element, name);
  if (!attribute) return std::nullopt;
  return std::string(attribute.value());
}

std::optional<bool> xmlFlagAttribute(std::string_view name, pugi::xml_node element) {
  const std::optional<std::string> value = xmlAttributeString(name, element);
  if (!value) return std::nullopt;
  // Any other value, an empty one or "TRUE" included, reads as false. Absence is reported
  // separately, so the caller can apply its own default.
  return *value == "1" || *value == "true";
}

// No value removes the attribute, and removing a missing one does nothing; an empty string is a
// value and is stored.
void setAttributeValue(pugi::xml_node self, std::string_view name, std::optional<std::string_view> value) {
  pugi::xml_attribute existing = attributeNode(self, name);
  if (!value) {
    if (existing) self.remove_attribute(existing);
    return;
  }
  // pugixml takes null-terminated strings, which a string_view does not promise to be.
  const std::string text(*value);
  if (existing) {
    existing.set_value(text.c_str());
    return;
  }
  const std::size_t colon = name.find(':');
  const std::string_view prefix = colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
  if (prefix == "xml" || prefix == "r") {
    std::string chosen(prefix);
    if (prefix == "r") {
      // An unbound `r` is declared on this element and a correctly bound one is used as it is.
      // Where `r` means something else here, rebinding it would change other names that use it, so
      // a different prefix is chosen.
      const std::optional<std::string> bound = namespaceUriForPrefix(self, "r");
      if (!bound) {
        self.append_attribute("xmlns:r").set_value(kRelationshipsNamespace);
      } else if (*bound != kRelationshipsNamespace) {
        chosen = "rel";
        // Tries "rel", "rel1", "rel2" and so on until one has no declaration in scope, so no
        // existing prefix is hidden.
        for (int n = 1; namespaceUriForPrefix(self, chosen); ++n) chosen = "rel" + std::to_string(n);
        self.append_attribute(("xmlns:" + chosen).c_str()).set_value(kRelationshipsNamespace);
      }
    }
    const std::string qualified = chosen + ":" + std::string(name.substr(colon + 1));
    self.append_attribute(qualified.c_str()).set_value(text.c_str());
    return;
  }
  // Any other prefix is written as given with no declaration added, so it has to be in scope
  // already.
  self.append_attribute(std::string(name).c_str()).set_value(text.c_str());
}

// The copy sits in a document of its own, so declarations that the element inherited are added to
// its root; without them its prefixes would no longer resolve. The source tree is not changed.
XmlDocument copyElementWithNamespaces(pugi::xml_node element) {
  XmlDocument copy;
  pugi::xml_node root = copy.document().append_copy(element);
  if (!root || root.type() != pugi::node_element) return copy;
  std::vector<std::string> declared;
  // The element's own declarations are noted first, because they hide those of the ancestors.
  for (const pugi::xml_attribute& attribute : root.attributes())
    if (isNamespaceDeclaration(attribute.name())) declared.emplace_back(declaredPrefix(attribute.name()));
  for (pugi::xml_node ancestor = element.parent(); ancestor && ancestor.type() == pugi::node_element;
       ancestor = ancestor.parent()) {
    for (const pugi::xml_attribute& attribute : ancestor.attributes()) {
      if (!isNamespaceDeclaration(attribute.name())) continue;
      const std::string prefix(declaredPrefix(attribute.name()));
      bool known = false;
      for (const std::string& seen : declared) known = known || seen == prefix;
      // Ancestors are visited from the nearest outwards, so a prefix already noted has the binding
      // that counts. An `xmlns=""` is noted as well and keeps an outer default namespace out of
      // the copy.
      if (known) continue;
      root.append_attribute(attribute.name()).set_value(attribute.value());
      declared.push_back(prefix);
    }
  }
  return copy;
}

std::string xmlText(pugi::xml_node node) {
  std::ostringstream out;
  // Raw format adds no indentation or line breaks, so the text depends only on the tree and can be
  // compared.
  node.print(out, "", pugi::format_raw);
  return out.str();
}

// The comparison is on exact text, so attribute order and inherited declarations matter: the
// fragment must have been produced by copyElementWithNamespaces and xmlText in the same way. Of
// several equal elements the first is returned. Each candidate is copied and printed, which is
// costly on long lists.
pugi::xml_node firstElementMatchingFragment(const std::vector<pugi::xml_node>& elements, std::string_view fragment) {
  for (const pugi::xml_node& element : elements) {
    const XmlDocument copy = copyElementWithNamespaces(element);
    if (xmlText(copy.root()) == fragment) return element;
  }
  return {};
}

// Gives the last segment of the type URI, such as "worksheet", or the whole value when it has no
// slash. The view points into the attribute, so it holds only while that value is unchanged.
std::string_view relationshipKind(pugi::xml_node relationship) {
  const std::string_view type = relationship.attribute("Type").value();
  const std::size_t slash = type.rfind('/');
  return slash == std::string_view::npos ? type : type.substr(slash + 1);
}

// Resolves a target against the folder of the part `basePath` and returns a path without a leading
// slash. "../media/a.png" from "xl/worksheets/b.xml" is joined as "/xl/worksheets/../media/a.png";
// ".." drops "worksheets", leaving "xl/media/a.png". A target that starts with a slash ignores the
// base.
std::string resolvePartPath(std::string_view target, std::string_view basePath) {
  std::string path;
  if (!target.empty() && target.front() == '/') {
    path = std::string(target);
  } else {
    const std::size_t slash = basePath.rfind('/');
    path.reserve(basePath.size() + target.size() + 2);
    path += '/';
    if (slash != std::string_view::npos) path += basePath.substr(0, slash);
    path += '/';
    path += target;
  }
  // These are views into `path`, which must not change until the result is joined.
  std::vector<std::string_view> parts;
  std::string_view rest(path);
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view piece = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    // Skipping empty pieces absorbs the leading slash and the doubled one that arises when the
    // base has no folder.
    if (piece.empty() || piece == ".") continue;
    // A ".." with no folder left to drop is kept, and the test on the last part stops a second
    // ".." from cancelling it.
    if (piece == ".." && !parts.empty() && parts.back() != "..") {
      parts.pop_back();
      continue;
    }
    parts.push_back(piece);
  }
  std::string resolved;
  for (const std::string_view part : parts) {
    if (!resolved.empty()) resolved += '/';
    resolved += part;
  }
  return resolved;
}

bool elementHasChildNamedAny(const std::vector<std::string_view>& names, pugi::xml_node element) {
  for (const std::string_view name : names)
    if (firstChildElement(element, name)) return true;
  return false;
}

bool hasElementWithReferencedID(const std::vector<pugi::xml_node>& elements, std::string_view reference) {
  if (reference.empty()) return false;
  // Drop the first character: one UTF-8 sequence.
  std::size_t first = 1;
  while (first < reference.size() && (static_cast<unsigned char>(reference[first]) & 0xC0u) == 0x80u) ++first;
  // The first character is dropped without looking at what it is, so "#abc" is compared as "abc".
  const std::string_view wanted = reference.substr(first);
  for (const pugi::xml_node& element : elements) {
    // The name has no prefix, so only a plain `id` counts and `r:id` does not.
    const pugi::xml_attribute id = attributeNode(element, "id");
    if (id && wanted == id.value()) return true;
  }
  return false;
}

// Elements without the attribute, or whose value does not parse as an integer, are left out. The
// result can be shorter than `elements`, so positions in the two lists need not correspond.
std::vector<long long> attributeIntegers(const std::vector<pugi::xml_node>& elements, std::string_view attribute) {
  std::vector<long long> values;
  for (const pugi::xml_node& element : elements) {
    const pugi::xml_attribute found = attributeNode(element, attribute);
    if (!found) continue;
    if (const std::optional<long long> value = number_text::parse_integer(found.value())) values.push_back(*value);
  }
  return values;
}

}  // namespace tarnell
