#pragma once
// Unfinished cell text kept with a recovery copy: what a window's cell editor or formula bar
// held when the copy was made. Further windows of the same workbook go in `additional`.
#include <optional>
#include <string>
#include <vector>

#include "model/Cell.h"

namespace tarnell {

// Seconds (with fraction) since 2001-01-01 00:00:00 UTC, the recovery store's date form.
using RecoveryDate = double;
RecoveryDate recoveryNow();

struct RecoveryCellDraft {
  std::string sheet;    // the sheet's name (a recovered workbook's sheets get new identities)
  std::string address;  // A1
  std::string input;    // as typed; literal text may begin with "'"
  bool formulaBar = false;
  std::optional<bool> literalText;
  std::optional<std::vector<RichRun>> richRuns;
  std::optional<std::vector<RecoveryCellDraft>> additional;
  bool operator==(const RecoveryCellDraft&) const = default;
};

}  // namespace tarnell
