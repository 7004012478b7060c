#pragma once
// A package's autoFilter element as a record filter: the range, one condition per filtered
// column, a flag for criteria the model cannot express (kept as read, never re-applied), and
// how the columns' buttons show ("buttons"), which filters nothing.
#include <optional>
#include <string_view>
#include <utility>

#include <pugixml.hpp>

#include "model/FeatureTypes.h"

namespace tarnell {

// The filter an autoFilter element describes; nothing for no element, or a `ref` that is no
// range. Never fails.
std::optional<RecordFilter> readAutoFilter(pugi::xml_node element);

// One customFilter criterion: its operation code and operand. Wildcard texts read as
// "contains", "beginsWith" or "endsWith"; other wildcard uses give "sourceOnly" with the raw
// value and set `unsupported`.
std::pair<std::string, std::string> parseCustomFilter(pugi::xml_node criterion, bool& unsupported);

}  // namespace tarnell
