/*
 * Turns the state of a document and its file into a status text, a tool tip and two enabled flags.
 * documentStatusInput copies the fields into a plain value, and documentStatusLine works from that
 * value and the time formatter without touching the document. A refresh under way hides the save
 * state; when idle, the first matching case wins. Recovery text is added last, whatever came
 * before.
 */
#include "document/DocumentStatus.h"

namespace tarnell {

namespace {
constexpr const char* kRefreshTip = "Local edits are kept until the latest file has loaded successfully.";
}  // namespace

DocumentStatusLine documentStatusLine(const DocumentStatusInput& input, const ShortTimeFormatter& formatTime) {
  DocumentStatusLine status;
  status.refreshEnabled = input.hasFile && input.savingCount == 0 && input.refreshState == WorkbookRefreshState::idle;
  // A running save does not disable closing, only a refresh does; confirmClose refuses in the same
  // states.
  status.closeEnabled = input.refreshState == WorkbookRefreshState::idle;

  // Prepared for every state but used only by the idle lines for pending changes and for a saved
  // file.
  std::string fontPart;
  std::optional<std::string> fontTip;
  if (!input.missingFonts.empty()) {
    fontPart = " \u2022 Font substitution \u24D8";
    std::string names;
    // The separator is left out while the list is empty, so A and B become "A, B".
    for (const std::string& name : input.missingFonts) names += (names.empty() ? "" : ", ") + name;
    fontTip = "Font substitution: " + names;
  }

  switch (input.refreshState) {
    case WorkbookRefreshState::choosing:
      status.line = "Refresh \u00B7 Waiting for your choice";
      status.toolTip = kRefreshTip;
      break;
    case WorkbookRefreshState::copying:
      status.line = "Refresh \u00B7 Saving your copy\u2026";
      status.toolTip = kRefreshTip;
      break;
    case WorkbookRefreshState::loading:
      status.line = "Refreshing from file\u2026";
      status.toolTip = kRefreshTip;
      break;
    case WorkbookRefreshState::idle:
      // Tested before savingCount, so a retry still reads as failed for as long as lastSaveError
      // is set.
      if (input.lastSaveError) {
        status.line = "Save failed \u00B7 Retry with Ctrl+S";
        status.toolTip = *input.lastSaveError;
      } else if (input.savingCount >= 1) {
        status.line = "Saving\u2026";
        status.toolTip = "You can keep editing while this workbook saves.";
      } else if (!input.hasFile) {
        status.line = "Save as .xlsx \u00B7 Ctrl+S";
      } else if (input.edited) {
        status.line = "Changes pending \u00B7 Autosave on" + fontPart;
        status.toolTip = fontTip;
      } else {
        status.line = "Saved \u00B7 Autosave on";
        // An empty formatter leaves the time out. Otherwise the order is saved, refreshed, fonts.
        if (input.lastRefreshDate && formatTime) status.line += " \u2022 Refreshed " + formatTime(*input.lastRefreshDate);
        status.line += fontPart;
        status.toolTip = fontTip;
      }
      break;
  }

  // The warning takes over the tool tip, even from a save error, and suppresses the time of the
  // recovery copy.
  if (input.recoveryWarning) {
    status.line += " \u00B7 Recovery warning";
    status.toolTip = *input.recoveryWarning;
  } else if (!input.hasFile && input.lastRecoveryDate && formatTime) {
    status.line += " \u00B7 Recovery copy " + formatTime(*input.lastRecoveryDate);
  }
  return status;
}

DocumentStatusInput documentStatusInput(const TarnellDocument& document, std::vector<std::string> missingFonts) {
  DocumentStatusInput input;
  input.hasFile = document.fileURL().has_value();
  input.refreshState = document.refreshState;
  input.lastSaveError = document.lastSaveError;
  input.savingCount = document.savingCount;
  input.edited = document.isEdited();
  input.lastRefreshDate = document.lastRefreshDate;
  input.recoveryWarning = document.recoveryWarning;
  input.lastRecoveryDate = document.lastRecoveryDate;
  input.missingFonts = std::move(missingFonts);
  return input;
}

}  // namespace tarnell
