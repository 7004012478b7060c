#pragma once
// Checks on selections of several ranges.
#include <string>
#include <string_view>
#include <vector>

namespace tarnell {

// True when every reference names the given sheet text.
bool referencesShareSheet(const std::vector<std::string>& referenceSheets, std::string_view sheet);

}  // namespace tarnell
