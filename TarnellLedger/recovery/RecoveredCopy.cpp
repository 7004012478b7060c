/*
 * Turns a stored workbook and its optional pending cell text into a new open document.
 * openRecoveredCopy first enlarges the sheet the pending cell needs, then fills and shows the
 * document, then queues the claim on a stored draft, and last schedules the first snapshot. A
 * claim that fails leaves the document open and only sets a warning on it.
 */
#include "recovery/RecoveredCopy.h"

#include <algorithm>
#include <filesystem>

#include "model/Address.h"

namespace tarnell {

std::string recoveredCopyTitle(const std::string& entryTitle) {
  // Only the last extension is dropped: "Budget.2024.xlsx" becomes "Budget.2024 (Recovered)".
  const std::filesystem::path title(entryTitle);
  const std::string stem = title.has_extension() ? title.stem().string() : entryTitle;
  return stem + " (Recovered)";
}

std::shared_ptr<TarnellDocument> openRecoveredCopy(const LocalWorkbookEntry& entry, Workbook book,
                                                   const std::optional<RecoveryCellDraft>& cellDraft,
                                                   const std::shared_ptr<LocalRecoveryStore>& store) {
  if (cellDraft) {
    if (const std::optional<Address> cell = parseAddress(cellDraft->address)) {
      const auto sheet = std::find_if(book.sheets.begin(), book.sheets.end(),
                                      [&](const Sheet& candidate) { return candidate.name == cellDraft->sheet; });
      if (sheet != book.sheets.end()) {
        // Row and column count from zero, so a cell with row 9 needs a rowCount of at least 10;
        // max leaves a larger sheet as it is.
        sheet->rowCount = std::max<std::int64_t>(sheet->rowCount, cell->row + 1);
        sheet->columnCount = std::max<std::int64_t>(sheet->columnCount, cell->col + 1);
      }
    }
  }
  auto document = std::make_shared<TarnellDocument>();
  document->replaceBook(std::move(book));
  document->requiresSaveAs = true;
  document->recoveryTitle = recoveredCopyTitle(entry.title);
  document->localStore = store;
  // Set before the window is created, because the first window takes the drafts from here.
  document->recoveredCellDrafts = cellDraft;
  TarnellDocumentController::shared().addDocument(document);
  document->createWindowController();
  document->showWindows();
  document->updateChangeCountDone();
  document->updateStatusInAllWindows();

  if (entry.kind == LocalWorkbookEntry::Kind::draft && store) {
    // On the document's recovery queue, so the claim lands before its first copy is stored.
    const std::weak_ptr<TarnellDocument> weak = document;
    // The job holds the document weakly, so a waiting claim does not keep a closed document alive;
    // the ID and owner are copied in for the same reason.
    document->recoveryQueue().async([store, weak, id = entry.id, owner = document->recoveryID] {
      const Outcome<void> claimed = isUUIDText(owner) ? store->lockedClaimOwnership(id, owner)
                                                      : Outcome<void>(FileError("The recovery owner is invalid."));
      if (claimed) return;
      const auto report = [weak, message = claimed.error().message] {
        if (const auto held = weak.lock()) {
          held->recoveryWarning = message;
          held->updateStatusInAllWindows();
        }
      };
      if (const std::shared_ptr<MainThreadPoster> poster = mainThreadPoster()) {
        poster->post(report);
      } else {
        report();
      }
    });
  }
  document->scheduleRecoverySnapshot(TarnellDocumentController::shared().recoverySnapshotDelay);
  return document;
}

}  // namespace tarnell
