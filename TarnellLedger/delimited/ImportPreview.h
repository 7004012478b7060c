#pragma once
// The status line of the delimited import preview.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnell {

// The status line of the delimited import preview. `typedColumns` are (column, case name
// of the column's import type: "automatic", "text", "number", "dateISO", "dateDMY",
// "dateMDY", "skip"); they are listed in column order.
std::string importColumnTypeName(std::string_view caseName);
std::string delimitedPreviewStatus(std::int64_t rows, std::int64_t columns,
                                   std::vector<std::pair<std::int64_t, std::string>> typedColumns);

}  // namespace tarnell
