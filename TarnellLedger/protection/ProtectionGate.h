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

// The gate's sentence for a protected sheet's structures, rules and filters; a sort the
// sheet's protection does not allow is refused with it too.
inline constexpr const char* kProtectedSheetStructuresSentence =
    "Unprotect the worksheet before changing its structures, rules or filters.";

// The gate's sentence for a protected sheet that would be deleted: its protection keeps its
// locked content, which the deletion would take.
inline constexpr const char* kUnprotectSheetToDelete = "Unprotect the worksheet before deleting it.";

// Whether the sheet's protection lets a sort of its records through: the sheet is not
// protected, or its `sort` attribute (missing counts as protected) is false. The cells the
// sort moves are still held to the cell rules.
bool protectionAllowsSort(const Sheet& sheet);

// Whether the sheet's protection lets the whole-row or whole-column edit through: the sheet is
// not protected, or the attribute naming the edit (insertRows, deleteRows, insertColumns,
// deleteColumns; missing counts as protected) is false.
bool protectionAllowsLineEdit(const Sheet& sheet, const StructureEdit& edit);

// The sentence that refuses row or column edits (in order, each on the sheet the ones before
// it leave) because they would delete a locked cell holding content on the protected sheet, or
// none. Empty locked cells, and cells the edits only move, pass.
std::optional<std::string> lockedContentRemoved(const Sheet& sheet, const std::vector<StructureEdit>& edits);

// True when a scenario flagged locked in `current` (absent counts as empty) is missing from the
// proposed sheet's scenarios or differs there in any field.
bool lockedScenariosChanged(const std::optional<WorksheetScenarios>& current, const Sheet& proposed);

}  // namespace tarnell
