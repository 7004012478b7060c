#pragma once
// Whether a table's shape is one every table feature can rely on: one column entry per column
// of its range, at most one header row, and its header and totals rows inside the range. A
// damaged part can break any of these; such a table is kept exactly as read (never grown,
// never rewritten) and the table commands refuse it.
#include <optional>
#include <string>

#include "model/FeatureTypes.h"

namespace tarnell {

inline constexpr const char* kTableShapeMessage =
    "This table's columns or rows do not match its range, so it is kept as read and cannot be changed.";

// The sentence refusing the table, or none when its shape is sound.
std::optional<std::string> tableShapeFault(const SpreadsheetTable& table);

}  // namespace tarnell
