/*
 * Matches XML elements by name whatever their prefix, and copies picked nodes into another tree;
 * it keeps no state, and both list lookups rest on the same name rule.
 */
#include "package-writer/WriterSupport.h"

#include <algorithm>

namespace tarnell {

std::string_view elementMatchName(pugi::xml_node element) {
  const std::string_view qualified = element.name();
  const std::size_t colon = qualified.find(':');
  const std::string_view local = colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
  // Only the first colon splits, so "x:row" gives "row" and "a:b:c" gives "b:c"; "a:" has nothing
  // after it and stays whole. The view points into the node's own name.
  return local.empty() ? qualified : local;
}

pugi::xml_node firstElementNamedInList(std::span<const pugi::xml_node> elements, std::span<const std::string_view> names) {
  for (const pugi::xml_node element : elements) {
    const std::string_view name = elementMatchName(element);
    if (std::find(names.begin(), names.end(), name) != names.end()) return element;
  }
  return {};
}

pugi::xml_node firstElementNamedInList(std::span<const pugi::xml_node> elements,
                                       std::initializer_list<std::string_view> names) {
  return firstElementNamedInList(elements, std::span<const std::string_view>(names.begin(), names.size()));
}

pugi::xml_node copyNodeAtIndex(std::optional<std::ptrdiff_t> index, std::span<const pugi::xml_node> nodes,
                               pugi::xml_node destination) {
  if (!index || *index < 0 || static_cast<std::size_t>(*index) >= nodes.size()) return {};
  const pugi::xml_node node = nodes[static_cast<std::size_t>(*index)];
  // append_copy would take text and comments too, so they are turned away here, as is a null node.
  if (node.type() != pugi::node_element || !destination) return {};
  return destination.append_copy(node);
}

}  // namespace tarnell
