#pragma once
// What the launch offer and the recovery browser say, and the scan the offer starts from.
#include <cstddef>
#include <memory>
#include <string>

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

// The number of copies crashed or ended sessions left to offer at launch; a failed listing
// offers nothing. Off the main thread.
std::size_t recoverableCopiesAtLaunch(LocalRecoveryStore& store);

}  // namespace tarnell
