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

// Why a pivot's fields fall outside what the model holds, each cause named on its own.
enum class PivotFieldsOutside { fieldMetadata, dateItems, subtotals };

// The first cause that puts the fields outside, or nothing when they are within. A field's
// default subtotal is within only where it never shows: on a field outside the row and column
// axes, or on the innermost field of its axis (`rowOrder` and `columnOrder` are the axes' field
// indexes from outside in, the values' place -2 included).
std::optional<PivotFieldsOutside> pivotFieldsOutsideSubset(const std::vector<pugi::xml_node>& cacheFields,
                                                           const std::vector<pugi::xml_node>& pivotFields,
                                                           const std::vector<long long>& rowOrder,
                                                           const std::vector<long long>& columnOrder);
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
