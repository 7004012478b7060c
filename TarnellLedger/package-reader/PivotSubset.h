#pragma once
// Whether an imported pivot's definition and cache stay within what the pivot model holds and
// writes back: allowed attributes (some only with one value), children, item kinds and the
// layout rules. The importer turns a false answer into the pivot's read-only reason.
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <pugixml.hpp>

namespace tarnell {

// "1" or "true", exactly.
bool pivotFlagValue(pugi::xml_node element, std::string_view attribute);

// Every attribute (by its qualified name as written) is a free name, or a fixed name with
// exactly its value.
bool attributesWithinAllowed(pugi::xml_node element, const std::vector<std::string_view>& free,
                             const std::vector<std::pair<std::string_view, std::string_view>>& fixed);

// The serial number of a cache's date item text ("2022-01-31T00:00:00", the time optional) in the
// 1900 or 1904 date system; nothing for another text or a date before 1 January 1904, where the
// two systems' serials would be negative or ambiguous.
std::optional<double> pivotCacheDateSerial(std::string_view text, bool date1904);

bool pivotFieldsWithinSubset(const std::vector<pugi::xml_node>& cacheFields, const std::vector<pugi::xml_node>& pivotFields);
bool cacheFieldsUseGrouping(const std::vector<pugi::xml_node>& cacheFields);
bool pivotDataFieldIsUnsupported(pugi::xml_node dataField);
bool pivotPageFieldIsUnsupported(pugi::xml_node pageField);
bool itemsHaveHidden(const std::vector<pugi::xml_node>& items);
std::vector<pugi::xml_node> pivotFieldsOnAxis(const std::vector<pugi::xml_node>& pivotFields, std::string_view axis);
// Items whose `t` is absent or "data".
std::vector<pugi::xml_node> pivotDataItems(const std::vector<pugi::xml_node>& items);
// The `item` children of the field's first `items` child.
std::vector<pugi::xml_node> pivotFieldItems(pugi::xml_node pivotField);

}  // namespace tarnell
