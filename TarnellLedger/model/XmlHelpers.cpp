#include "model/XmlHelpers.h"

#include <sstream>

#include "model/Uuid.h"

namespace tarnell {

std::string_view xmlLocalName(std::string_view name) {
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string_view xmlPrefix(std::string_view name) {
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
}

std::optional<std::string> namespaceForPrefix(pugi::xml_node element, std::string_view prefix) {
  if (prefix == "xml") return std::string(kXmlNamespace);
  const std::string attributeName = prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(prefix);
  for (pugi::xml_node node = element; node; node = node.parent()) {
    if (node.type() != pugi::node_element) continue;
    if (pugi::xml_attribute declared = node.attribute(attributeName.c_str())) return std::string(declared.value());
  }
  return std::nullopt;
}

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

pugi::xml_node firstChildElement(std::string_view name, pugi::xml_node parent) {
  for (pugi::xml_node child : parent.children()) {
    if (child.type() == pugi::node_element && xmlLocalName(child.name()) == name) return child;
  }
  const std::string_view prefix = xmlPrefix(parent.name());
  const std::string qualified = prefix.empty() ? std::string(name) : std::string(prefix) + ":" + std::string(name);
  return parent.append_child(qualified.c_str());
}

std::optional<std::string> xmlAttributeString(std::string_view name, pugi::xml_node element) {
  if (!element) return std::nullopt;
  const std::string_view prefix = xmlPrefix(name);
  if (prefix.empty()) {
    pugi::xml_attribute attribute = element.attribute(std::string(name).c_str());
    if (!attribute) return std::nullopt;
    return std::string(attribute.value());
  }
  std::optional<std::string> uri;
  if (prefix == "r") {
    uri = kRelationshipsNamespace;
  } else {
    uri = namespaceForPrefix(element, prefix);
  }
  if (!uri) return std::nullopt;
  const std::string_view local = xmlLocalName(name);
  for (pugi::xml_attribute attribute : element.attributes()) {
    const std::string_view attributeName = attribute.name();
    const std::string_view attributePrefix = xmlPrefix(attributeName);
    if (attributePrefix.empty() || attributePrefix == "xmlns" || xmlLocalName(attributeName) != local) continue;
    const std::optional<std::string> attributeUri = namespaceForPrefix(element, attributePrefix);
    if (attributeUri && *attributeUri == *uri) return std::string(attribute.value());
  }
  return std::nullopt;
}

Outcome<std::shared_ptr<pugi::xml_document>> makeXMLDocument(std::string_view bytes, unsigned options) {
  auto document = std::make_shared<pugi::xml_document>();
  const pugi::xml_parse_result result = document->load_buffer(bytes.data(), bytes.size(), options);
  if (!result) {
    return FileError(std::string("The XML could not be read: ") + result.description() + ".");
  }
  return document;
}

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
  if (pugi::xml_attribute guid = element.attribute("guid"); guid && *guid.value() != '\0') {
    guid.set_value(bracedUUID().c_str());
  }
  for (pugi::xml_attribute attribute : element.attributes()) {
    const std::string_view name = attribute.name();
    const std::string_view prefix = xmlPrefix(name);
    if (prefix.empty() || prefix == "xmlns" || xmlLocalName(name) != "uid") continue;
    const std::optional<std::string> uri = namespaceForPrefix(element, prefix);
    if (uri && *uri == kRevisionNamespace) attribute.set_value(bracedUUID().c_str());
  }
  std::ostringstream text;
  element.print(text, "", pugi::format_raw);
  note.sourceXML = text.str();
  return note;
}

}  // namespace tarnell
