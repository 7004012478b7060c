#pragma once
// The scenario manager: choose a saved scenario of the shown sheet and an action, then the
// action's own form (capture the current inputs, edit values and name, preview before
// applying, delete). The answers run "manageScenarios:" as one undo step.
#include <optional>

#include <nlohmann/json.hpp>

#include "commands/CommandRegistry.h"

class QWidget;

namespace tarnell {

inline constexpr const char* kScenarioManagerTitle = "Scenarios";

std::optional<nlohmann::json> askScenarioManager(QWidget* parent, const CommandContext& context);

}  // namespace tarnell
