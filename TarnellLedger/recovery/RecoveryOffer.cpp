#include "recovery/RecoveryOffer.h"

namespace tarnell {

std::string recoveryOfferDetail(std::size_t copies) {
  return "Tarnell found " + std::to_string(copies) + " local recovery cop" + (copies == 1 ? "y" : "ies") +
         " from an earlier session. Open a recovery copy to review it and save it as an Excel file.";
}

std::size_t recoverableCopiesAtLaunch(LocalRecoveryStore& store) {
  Outcome<std::vector<LocalWorkbookEntry>> listed = store.lockedListEntries(recoveryNow(), std::nullopt, true);
  return listed ? listed->size() : 0;
}

}  // namespace tarnell
