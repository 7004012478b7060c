#pragma once
// The records of the local recovery store: the entry that describes a stored workbook, the
// unfinished cell text kept beside a draft, and the retention policy, with their JSON forms,
// plus the digests and identifiers the store names things by. No file access here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/FileError.h"
#include "document/RecoveryCellDraft.h"
#include "model/Cell.h"
#include "model/Uuid.h"

namespace tarnell {

struct LocalWorkbookEntry {
  enum class Kind { version, draft };
  std::string id;
  Kind kind = Kind::version;
  RecoveryDate date = 0;
  std::string title;
  std::optional<std::string> sourcePath;
  std::optional<std::string> sourceKey;
  std::optional<std::string> ownerID;
  std::optional<std::string> sessionID;
  std::string digest;
  std::int64_t bytes = 0;
  bool hasCellDraft = false;
  bool operator==(const LocalWorkbookEntry&) const = default;
};

std::string_view entryKindText(LocalWorkbookEntry::Kind kind);
std::optional<LocalWorkbookEntry::Kind> entryKindFromText(std::string_view text);

struct LocalVersionPolicy {
  std::int64_t versionsPerFile = 20;
  std::int64_t days = 30;
  std::int64_t historyBytes = 200'000'000;
  bool operator==(const LocalVersionPolicy&) const = default;
};

namespace recovery_limits {
inline constexpr std::uint64_t kMaximumItems = 10'000;
inline constexpr std::uint64_t kMaximumEntryRecord = 16'384;
inline constexpr std::size_t kTitleCharacters = 255;
inline constexpr std::size_t kTitleBytesRead = 1'024;
inline constexpr std::int64_t kMaximumWorkbookBytes = 50'000'000;
inline constexpr std::uint64_t kMaximumCellDraftRecord = 8'000'000;
inline constexpr std::uint64_t kMaximumPolicyRecord = 4'096;
inline constexpr std::size_t kMaximumPendingCells = 16;
inline constexpr std::size_t kMaximumPendingTextBytes = 1'000'000;
inline constexpr std::int64_t kDraftBudget = 100'000'000;
}  // namespace recovery_limits

namespace recovery_messages {
inline constexpr const char* kUnavailable = "Local recovery storage is unavailable.";
inline constexpr const char* kNotLocked = "Local recovery storage could not be locked.";
inline constexpr const char* kSessionUnprotected = "The local recovery session could not be protected.";
inline constexpr const char* kTooManyEntries = "Local recovery storage contains too many entries.";
inline constexpr const char* kPolicyUnreadable = "Local history settings are unreadable.";
inline constexpr const char* kPolicyRange = "Choose 1\u201350 versions, 1\u2013365 days, and a history budget from 1 to 500 MB.";
inline constexpr const char* kCheckpointSize = "A local checkpoint requires a standard XLSX of up to 50 MB.";
inline constexpr const char* kCheckpointNotExcel = "The local checkpoint is not a standard Excel workbook.";
inline constexpr const char* kCellDraftTooLarge =
    "The styled editor recovery metadata exceeds 8 MB. Save the workbook to retain these edits.";
inline constexpr const char* kPendingLimits =
    "Recovery supports up to 16 distinct pending cells and 1 MB of combined unfinished text.";
inline constexpr const char* kHistoryBudget =
    "The previous workbook is larger than the history budget. The workbook save can continue, but this version "
    "cannot be retained.";
inline constexpr const char* kDraftBudget =
    "The 100 MB recovery budget is occupied by open workbooks. Save or close another workbook to make room; its "
    "active recovery copy has been kept.";
inline constexpr const char* kAlreadyOwned = "This recovery copy is already owned by another open workbook.";
inline constexpr const char* kNoLongerAvailable = "This retained workbook is no longer available.";
inline constexpr const char* kChangedOutside = "This retained workbook changed outside Tarnell. It has not been loaded.";
inline constexpr const char* kCellDraftUnreadable = "The pending cell recovery metadata is unreadable.";
inline constexpr const char* kRecoveredTitle = "Recovered Workbook";
}  // namespace recovery_messages

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);
// The key of a workbook's file: the digest of its path with links resolved and "." and ".."
// removed, so every path of one file gives one key.
std::string recoverySourceKey(const std::string& path);
// The first 255 characters (grapheme clusters) of a title.
std::string shortenedRecoveryTitle(std::string_view title);

Outcome<std::string> encodeEntry(const LocalWorkbookEntry& entry);
Outcome<LocalWorkbookEntry> decodeEntry(std::string_view text);
Outcome<std::string> encodeCellDraft(const RecoveryCellDraft& draft);
Outcome<RecoveryCellDraft> decodeCellDraft(std::string_view text);
Outcome<std::string> encodePolicy(const LocalVersionPolicy& policy);
Outcome<LocalVersionPolicy> decodePolicy(std::string_view text);
bool policyInRange(const LocalVersionPolicy& policy);

// Checks the pending cells of a draft: at most 16 cells, no nested `additional`, valid
// addresses, sheet names of at most 31 characters, unfinished text of at most 1 MB each.
Outcome<void> validatePendingDrafts(const RecoveryCellDraft& draft);

}  // namespace tarnell
