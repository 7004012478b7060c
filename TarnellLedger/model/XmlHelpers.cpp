/*
 * Walks pugixml trees to count, filter, find or create child elements, and gives a copied note new
 * identifiers. The element helpers work on node handles, so a child they append lands in the
 * caller's own document. The note helper instead parses the note's stored XML into a temporary
 * document, edits it there and prints it back to text.
 */
#include "model/XmlHelpers.h"

#include <sstream>

#include "model/Uuid.h"

namespace tarnell {

std::int64_t conditionalRuleCount(std::int64_t start, const std::vector<pugi::xml_node>& elements) {
  std::int64_t count = start;
  for (pugi::xml_node element : elements) {
    for (pugi::xml_node child : element.children()) {
      if (child.type() == pugi::node_element && xmlLocalName(child.name()) == "cfRule") ++count;
    }
  }
  return count;
}

std::vector<pugi::xml_node> childElementsOfCocoaArray(const std::vector<pugi::xml_node>& nodes) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node node : nodes) {
    if (node.type() == pugi::node_element) out.push_back(node);
  }
  return out;
}

pugi::xml_node firstOrNewChildElement(std::string_view name, pugi::xml_node parent) {
  if (pugi::xml_node found = firstChildElement(parent, name)) return found;
  const std::string_view prefix = xmlPrefix(parent.name());
  // Under a parent named "x:worksheet", the name "cols" gives "x:cols"; without the prefix the new
  // child could fall outside the parent's namespace.
  const std::string qualified = prefix.empty() ? std::string(name) : std::string(prefix) + ":" + std::string(name);
  return parent.append_child(qualified.c_str());
}

namespace {

std::string bracedUUID() {
  std::string text(1, '{');
  text.append(newUUIDText());
  text.push_back('}');
  return text;
}

}  // namespace

// The id changes in every case, but the stored XML comes back untouched when it does not parse or
// has more than one root element.
CellNote refreshRevisionUIDs(CellNote note) {
  note.id = newUUIDText();
  if (!note.sourceXML) return note;
  pugi::xml_document document;
  if (!document.load_buffer(note.sourceXML->data(), note.sourceXML->size(), pugi::parse_default)) return note;
  pugi::xml_node element;
  int elements = 0;
  for (pugi::xml_node child : document.children()) {
    if (child.type() == pugi::node_element) {
      element = child;
      ++elements;
    } else if (child.type() != pugi::node_declaration && child.type() != pugi::node_comment &&
               child.type() != pugi::node_pi) {
      return note;
    }
  }
  if (elements != 1) return note;
  if (pugi::xml_attribute guid = element.attribute("guid"); guid && *guid.value() != '\0') {
    guid.set_value(bracedUUID().c_str());
  }
  // The prefix is resolved to its URI because a document may bind any prefix to the revision
  // namespace; the unprefixed "guid" was handled above.
  for (pugi::xml_attribute attribute : element.attributes()) {
    const std::string_view name = attribute.name();
    const std::string_view prefix = xmlPrefix(name);
    if (prefix.empty() || prefix == "xmlns" || xmlLocalName(name) != "uid") continue;
    const std::optional<std::string> uri = namespaceUriForPrefix(element, prefix);
    if (uri && *uri == kRevisionNamespace) attribute.set_value(bracedUUID().c_str());
  }
  std::ostringstream text;
  element.print(text, "", pugi::format_raw);
  note.sourceXML = text.str();
  return note;
}

}  // namespace tarnell
