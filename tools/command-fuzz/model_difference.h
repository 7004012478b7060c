#pragma once
// What the workbook read back from a saved file must show as the saved one did: cells, styles as
// shown, merges, names, tables, rules and drawing anchors.
#include <optional>
#include <string>

#include "model/Workbook.h"

namespace commandfuzz {

// The first difference between the model saved and the one read back, or none.
std::optional<std::string> modelDifference(const tarnell::Workbook& saved, const tarnell::Workbook& read);

}  // namespace commandfuzz
