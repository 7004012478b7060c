#pragma once
// The dialogs of the two statistics reports: they ask the ranges and options, build the report
// in the background (AnalysisJob) on a copy of the workbook and hand it to the command, which
// commits it when the document did not change meanwhile.
#include <optional>

#include <nlohmann/json.hpp>

#include "commands/CommandRegistry.h"

class QWidget;

namespace tarnell {

std::optional<nlohmann::json> askDescriptiveStatistics(QWidget* parent, const CommandContext& context);
std::optional<nlohmann::json> askRegressionReport(QWidget* parent, const CommandContext& context);

}  // namespace tarnell
