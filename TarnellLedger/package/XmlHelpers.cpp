/*
 * Stateless helpers that count, filter and find or create pugixml elements; returned handles point
 * into the caller's document, which must outlive them.
 */
#include "package/XmlHelpers.h"

namespace tarnell {

std::int64_t conditionalRuleCount(std::int64_t start, const std::vector<pugi::xml_node>& elements) {
  std::int64_t count = start;
  for (pugi::xml_node element : elements) {
    for (pugi::xml_node child : element.children()) {
      // Direct children only: x:cfRule adds one, a cfRule nested deeper adds none.
      if (child.type() == pugi::node_element && xmlLocalName(child.name()) == "cfRule") ++count;
    }
  }
  return count;
}

std::vector<pugi::xml_node> childElementsOfCocoaArray(const std::vector<pugi::xml_node>& nodes) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node node : nodes) {
    // Null handles have type node_null, so they are dropped too.
    if (node.type() == pugi::node_element) out.push_back(node);
  }
  return out;
}

pugi::xml_node firstOrNewChildElement(std::string_view name, pugi::xml_node parent) {
  if (pugi::xml_node found = firstChildElement(parent, name)) return found;
  const std::string_view prefix = xmlPrefix(parent.name());
  // Under x:sheet, "cols" becomes "x:cols".
  const std::string qualified = prefix.empty() ? std::string(name) : std::string(prefix) + ":" + std::string(name);
  // Lands after all existing children; a null parent gives a null node.
  return parent.append_child(qualified.c_str());
}

}  // namespace tarnell
