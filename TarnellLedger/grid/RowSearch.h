#pragma once
// The row search of the grid: the rows whose cells' typed input contains a text, compared
// without regard to letter case (a formula cell matches by its formula).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/Sheet.h"

namespace tarnell {

// The text with white space and line breaks removed from both ends.
std::string trimmedSearchText(std::string_view text);

// Row 0 and every row holding a matching cell, ascending; nothing (no filter) for an empty or
// blank search.
std::optional<std::vector<std::int64_t>> rowSearchRows(const Sheet& sheet, std::string_view text);

}  // namespace tarnell
