#pragma once
// Restoring an earlier save into the open document, as one undoable step.
#include "document/TarnellDocument.h"
#include "model/Workbook.h"

namespace tarnell {

inline constexpr const char* kRestoreVersionActionName = "Restore Local Version";

// A version read from the store has new sheet identities. Each of its sheets takes the identity
// of the current sheet of the same name, so the version replaces those sheets rather than
// deleting them and adding others (which protected sheets and a locked structure forbid).
Workbook versionWithCurrentSheetIdentities(const Workbook& current, Workbook version);

// Replaces the document's workbook with the version as one undo step named "Restore Local
// Version"; false when the commit refused it (the workbook is then unchanged).
bool restoreLocalVersion(TarnellDocument& document, Workbook version);

}  // namespace tarnell
