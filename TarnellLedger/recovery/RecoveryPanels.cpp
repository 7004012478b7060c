/*
 * Builds the text and values that the history and storage panels show, and checks what is typed
 * into the retention fields. A policy goes out through retentionFields as three strings and comes
 * back through parseRetentionFields, which reads all three as integers before it tests a range.
 * The functions keep no state and work only on their arguments.
 */
#include "recovery/RecoveryPanels.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace tarnell {

std::string localStorageDetail(const LocalStorageSummary& summary, std::int64_t applicationBytes,
                               std::int64_t workbookBytes, const std::function<std::string(std::int64_t)>& bytes) {
  std::string text = "Application contents: " + bytes(applicationBytes);
  text += "\nCurrent workbook: " + bytes(workbookBytes);
  text += "\nSaved history: " + bytes(summary.historyBytes) + " (" + std::to_string(summary.versions);
  text += " versions)\nRecovery workbooks: " + bytes(summary.draftBytes) + " (" + std::to_string(summary.drafts);
  text += " copies)\nMetadata / pending cell text: " + bytes(summary.metadataBytes);
  text += "\nOther recovery files: " + bytes(summary.otherBytes);
  text +=
      "\nApp-managed disk cache: 0 bytes (previews stay in memory)\n\nDownload ZIPs are separate; the distribution "
      "size is listed in the release notes. Recovery keeps the copies of interrupted work until you recover or "
      "discard them; active copies stay protected.";
  return text;
}

// The division drops any part of a megabyte: 200'000'000 bytes show as "200", and 1'500'000 as
// "1".
RetentionFields retentionFields(const LocalVersionPolicy& policy) {
  return RetentionFields{std::to_string(policy.versionsPerFile), std::to_string(policy.days),
                         std::to_string(policy.historyBytes / 1'000'000)};
}

namespace {

// An optional "+" or "-" and digits only: no spaces, separators or decimals.
std::optional<std::int64_t> retentionInteger(const std::string& text) {
  // The sign is taken off by hand because std::from_chars accepts no leading "+". A second sign,
  // as in "--5", then fails the digit test.
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A number too large for 64 bits ends here, so it counts as not numeric rather than out of
  // range.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return negative ? -value : value;
}

}  // namespace

Outcome<LocalVersionPolicy> parseRetentionFields(const RetentionFields& fields) {
  const std::optional<std::int64_t> versions = retentionInteger(fields.versions);
  const std::optional<std::int64_t> days = retentionInteger(fields.days);
  const std::optional<std::int64_t> budget = retentionInteger(fields.budgetMB);
  // The budget's range belongs to this first test, so 501 MB gets the numeric sentence while 51
  // versions get the range sentence. It also bounds the product below to 500'000'000.
  if (!versions || !days || !budget || *budget < 1 || *budget > 500) return FileError(kRetentionNotNumeric);
  if (*versions < 1 || *versions > 50 || *days < 1 || *days > 365) return FileError(kRetentionOutOfRange);
  return LocalVersionPolicy{*versions, *days, *budget * 1'000'000};
}

std::string restoredSheetID(const Workbook& version, const std::string& shownSheetName) {
  const auto visible = [](const Sheet& sheet) { return !sheet.hidden.value_or(false); };
  // The name gets its own pass so that it wins over a visible sheet standing earlier. A sheet with
  // no hidden value counts as visible.
  for (const Sheet& sheet : version.sheets)
    if (sheet.name == shownSheetName && visible(sheet)) return sheet.id;
  for (const Sheet& sheet : version.sheets)
    if (visible(sheet)) return sheet.id;
  return version.sheets.empty() ? std::string() : version.sheets.front().id;
}

}  // namespace tarnell
