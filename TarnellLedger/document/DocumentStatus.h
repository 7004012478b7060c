#pragma once
// The one line each document window shows about its document as a file (saved, saving,
// failed, refreshing, recovery copy), with its tool tip and the state of the Refresh button.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "document/TarnellDocument.h"

namespace tarnell {

struct DocumentStatusInput {
  bool hasFile = false;
  WorkbookRefreshState refreshState = WorkbookRefreshState::idle;
  std::optional<std::string> lastSaveError;
  int savingCount = 0;
  bool edited = false;
  std::optional<std::int64_t> lastRefreshDate;   // seconds since 1970
  std::optional<std::string> recoveryWarning;
  std::optional<std::int64_t> lastRecoveryDate;  // seconds since 1970
  std::vector<std::string> missingFonts;          // sorted
};

struct DocumentStatusLine {
  std::string line;
  std::optional<std::string> toolTip;
  bool refreshEnabled = false;
  bool closeEnabled = true;
  friend bool operator==(const DocumentStatusLine&, const DocumentStatusLine&) = default;
};

// Formats a time of day in the user's short style (the window layer gives the locale's).
using ShortTimeFormatter = std::function<std::string(std::int64_t secondsSince1970)>;

DocumentStatusLine documentStatusLine(const DocumentStatusInput& input, const ShortTimeFormatter& formatTime);

// The input as the document's fields give it.
DocumentStatusInput documentStatusInput(const TarnellDocument& document, std::vector<std::string> missingFonts);

}  // namespace tarnell
