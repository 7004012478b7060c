#pragma once
// What Version History and Local Storage & Recovery say, and the checks of the retention
// fields, as functions on values.
#include <cstdint>
#include <functional>
#include <string>

#include "base/FileError.h"
#include "recovery/LocalRecoveryStore.h"

namespace tarnell {

inline constexpr const char* kVersionHistoryTitle = "Version History";
inline constexpr const char* kVersionHistoryNeedsFile =
    "Save this workbook as an Excel file to retain prior versions. Interrupted unsaved workbooks are available "
    "through File > Recover Unsaved Workbooks.";
inline constexpr const char* kNoPriorVersions =
    "No prior saved versions yet. Tarnell retains the previous XLSX before replacing a saved file. Identical "
    "consecutive versions are skipped.";
inline constexpr const char* kVersionHistoryDetail =
    "Restore replaces this workbook\u2019s contents as one undoable edit; autosave then saves it. Open Copy creates an "
    "untitled workbook for review. External-change protection remains active.";
inline constexpr const char* kVersionHistoryChanged =
    "The workbook changed while history loaded. Your edits are kept; choose the version again.";
inline constexpr const char* kLocalStorageTitle = "Local Storage & Recovery";
inline constexpr const char* kRetentionNotNumeric = "Enter numeric retention limits within the displayed ranges.";
inline constexpr const char* kRetentionOutOfRange =
    "Choose 1\u201350 versions, 1\u2013365 days, and a history budget from 1 to 500 MB.";

// The panel's text; `bytes` formats a byte count as the platform's file-style count.
std::string localStorageDetail(const LocalStorageSummary& summary, std::int64_t applicationBytes,
                               std::int64_t workbookBytes, const std::function<std::string(std::int64_t)>& bytes);

// The three fields as they show a policy: versions, days, and the budget in whole megabytes.
struct RetentionFields {
  std::string versions;
  std::string days;
  std::string budgetMB;
};
RetentionFields retentionFields(const LocalVersionPolicy& policy);
// The policy the fields ask for, or the sentence that refuses them: each field a decimal
// integer (an optional sign, digits only) with the budget 1–500 MB, then versions 1–50 and
// days 1–365.
Outcome<LocalVersionPolicy> parseRetentionFields(const RetentionFields& fields);

// The version to show after a restore: the sheet of the noted name when visible, else the
// first visible sheet, else the first sheet; empty for a workbook without sheets.
std::string restoredSheetID(const Workbook& version, const std::string& shownSheetName);

}  // namespace tarnell
