#pragma once
// How every chart dialog ends: what its controls read as on its accepting button, nothing on
// Cancel; a refusal is shown as an alert and gives nothing, leaving the editor as it was.
#include <optional>

#include "base/FileError.h"
#include "commands/ui/DataForm.h"
#include "platform/Alerts.h"

namespace tarnell {

template <typename Value, typename Read>
std::optional<Value> presentChartForm(DataForm& form, const Read& read) {
  if (!form.run()) return std::nullopt;
  Outcome<Value> result = read();
  if (!result) {
    presentAlert(result.error().message);
    return std::nullopt;
  }
  return std::move(*result);
}

}  // namespace tarnell
