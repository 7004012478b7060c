#pragma once
// The one place where sheet and workbook protection become rules about edits.
#include <optional>
#include <string>
#include <vector>

#include "model/Workbook.h"

namespace tarnell {

// The sentence that refuses replacing `current` by `proposed` because of editing protection, or
// nothing when protection allows it. Only the Protect and Unprotect commands allow protection
// changes. Neither workbook is changed.
std::optional<std::string> checkProtection(const Workbook& current, const Workbook& proposed,
                                           bool allowsProtectionChange);

// True when a scenario flagged locked in `current` (absent counts as empty) is missing from the
// proposed sheet's scenarios or differs there in any field.
bool lockedScenariosChanged(const std::optional<WorksheetScenarios>& current, const Sheet& proposed);

}  // namespace tarnell
