/*
 * Tests whether the sheet names in a list all equal one name; an empty list passes.
 */
#include "selection/MultiRange.h"

#include <algorithm>

namespace tarnell {

bool referencesShareSheet(const std::vector<std::string>& referenceSheets, std::string_view sheet) {
  for (const std::string& s : referenceSheets) {
    if (s != sheet) return false;
  }
  return true;
}

}  // namespace tarnell
