#pragma once
// A stored draft or version opened again: always as a new untitled document, edited and
// needing Save As, named after the stored item with " (Recovered)" behind it. A draft is taken
// over by the new document, so it is no longer offered and the document's own copies replace it.
#include <memory>
#include <optional>

#include "document/TarnellDocument.h"
#include "recovery/LocalRecoveryStore.h"

namespace tarnell {

// Main thread. The cell draft's sheet is widened to hold its cell; the document keeps the
// drafts in `recoveredCellDrafts` for its first window to reopen.
std::shared_ptr<TarnellDocument> openRecoveredCopy(const LocalWorkbookEntry& entry, Workbook book,
                                                   const std::optional<RecoveryCellDraft>& cellDraft,
                                                   const std::shared_ptr<LocalRecoveryStore>& store);

// "Budget.xlsx" -> "Budget (Recovered)".
std::string recoveredCopyTitle(const std::string& entryTitle);

}  // namespace tarnell
