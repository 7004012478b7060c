#pragma once
// Element helpers shared by the package reader and writer. Names of the form "prefix:local"
// are matched by local name and namespace.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "package/XmlElements.h"

namespace tarnell {

inline constexpr const char* kRevisionNamespace = "http://schemas.microsoft.com/office/spreadsheetml/2014/revision";

// The starting count plus the number of "cfRule" children of the elements.
std::int64_t conditionalRuleCount(std::int64_t start, const std::vector<pugi::xml_node>& elements);
// The members that are elements, in order.
std::vector<pugi::xml_node> childElementsOfCocoaArray(const std::vector<pugi::xml_node>& nodes);
// The first child element of that (local) name; created with the parent's prefix and
// appended when there is none.
pugi::xml_node firstOrNewChildElement(std::string_view name, pugi::xml_node parent);

}  // namespace tarnell
