#pragma once
// Conditional-format rules evaluated against the stored and calculated cell values after a
// whole-workbook recalculation; what applies to each cell is kept in the model's conditional
// result map. Nothing here fails a recalculation: unreadable ranges, formulas that do not
// evaluate and missing dates skip the rule or the cell.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/conditional_rules.h"
#include "base/values.h"

namespace vantrel {

namespace conditional_formatting {

// A rule colour's "RRGGBB" (a "#" before it is skipped; "+" and a digit stand for one hex digit);
// black when it does not read.
std::array<std::uint8_t, 3> parse_hex_color(std::string_view text);

}  // namespace conditional_formatting
}  // namespace vantrel
