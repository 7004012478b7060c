/*
 * Gives a copied note a new id, then new identifiers on the root element of its stored XML, which
 * is kept as it was if it does not parse to a single root.
 */
#include "editing/NoteCopy.h"

#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "model/Uuid.h"
#include "package/XmlHelpers.h"

namespace tarnell {

namespace {

std::string bracedUUID() {
  std::string text(1, '{');
  text.append(newUUIDText());
  text.push_back('}');
  return text;
}

}  // namespace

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
  // An absent or empty guid is left alone rather than filled in.
  if (pugi::xml_attribute guid = element.attribute("guid"); guid && *guid.value() != '\0') {
    guid.set_value(bracedUUID().c_str());
  }
  for (pugi::xml_attribute attribute : element.attributes()) {
    const std::string_view name = attribute.name();
    const std::string_view prefix = xmlPrefix(name);
    if (prefix.empty() || prefix == "xmlns" || xmlLocalName(name) != "uid") continue;
    // The prefix is resolved to its namespace, since a document may bind any prefix to the
    // revision namespace; a uid from another namespace keeps its value.
    const std::optional<std::string> uri = namespaceUriForPrefix(element, prefix);
    if (uri && *uri == kRevisionNamespace) attribute.set_value(bracedUUID().c_str());
  }
  std::ostringstream text;
  // Raw format adds no indentation or line breaks, and printing the element alone drops a
  // declaration or comment around it.
  element.print(text, "", pugi::format_raw);
  note.sourceXML = text.str();
  return note;
}

}  // namespace tarnell
