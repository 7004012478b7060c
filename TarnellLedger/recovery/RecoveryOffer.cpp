#include "recovery/RecoveryOffer.h"

#include <algorithm>

namespace tarnell {

std::string recoveryOfferDetail(std::size_t copies) {
  return "Tarnell found " + std::to_string(copies) + " local recovery cop" + (copies == 1 ? "y" : "ies") +
         " from an earlier session. Open a recovery copy to review it and save it as an Excel file.";
}

RecoveryLaunchScan scanRecoveryAtLaunch(LocalRecoveryStore& store) {
  RecoveryLaunchScan scan;
  // The running sessions first: one that ends between the two looks is then watched (and found
  // ended at once) rather than missed by both.
  if (Outcome<std::vector<std::string>> running = store.lockedRunningDraftSessions())
    scan.runningSessions = std::move(*running);
  if (Outcome<std::vector<LocalWorkbookEntry>> listed = store.lockedListEntries(recoveryNow(), std::nullopt, true))
    scan.copies = listed->size();
  return scan;
}

std::size_t copiesToOfferAfter(LocalRecoveryStore& store, const std::string& ended) {
  Outcome<std::vector<LocalWorkbookEntry>> listed = store.lockedListEntries(recoveryNow(), std::nullopt, true);
  if (!listed) return 0;
  const bool left = std::any_of(listed->begin(), listed->end(),
                                [&](const LocalWorkbookEntry& entry) { return entry.sessionID == ended; });
  return left ? listed->size() : 0;
}

}  // namespace tarnell
