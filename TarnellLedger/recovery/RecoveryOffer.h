#pragma once
// What the launch offer and the recovery browser say, and the scan the offer starts from.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "recovery/LocalRecoveryStore.h"

namespace tarnell {

inline constexpr const char* kRecoveryOfferMessage = "Unsaved work is available";
inline constexpr const char* kNoInterruptedWorkbooks = "No interrupted workbooks";
inline constexpr const char* kNoInterruptedWorkbooksDetail =
    "Recovery copies appear here after an interrupted session. Open workbooks keep their recovery copies protected. "
    "Prior saved versions are available through File > Version History.";
inline constexpr const char* kRecoverUnsavedTitle = "Recover Unsaved Workbooks";
inline constexpr const char* kRecoverUnsavedDetail =
    "Opens an untitled copy with pending cell text kept as an editor draft. Review it and use Save As. The original "
    "file is never overwritten by opening a recovery copy.";

// "Tarnell found 1 local recovery copy from an earlier session. …"
std::string recoveryOfferDetail(std::size_t copies);

// What a start finds in the store: the copies crashed or ended sessions left, to offer, and the
// other sessions that hold copies and still look alive. A session killed a moment ago may look
// alive until the system has ended its process, so the start watches those sessions and offers
// their copies once they end. A failed listing offers nothing. Off the main thread.
struct RecoveryLaunchScan {
  std::size_t copies = 0;
  std::vector<std::string> runningSessions;
};
RecoveryLaunchScan scanRecoveryAtLaunch(LocalRecoveryStore& store);

// The copies to offer once the watched session `ended` has ended: every copy there is to
// recover, when that session left one; none when it ended without leaving any (it quit and
// removed its copies). Off the main thread.
std::size_t copiesToOfferAfter(LocalRecoveryStore& store, const std::string& ended);

}  // namespace tarnell
