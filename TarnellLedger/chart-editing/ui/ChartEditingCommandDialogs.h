#pragma once
// The chart editor as a modal dialog: the answers of the chart commands (the checked chart and
// the edit generation it was made on), or nothing when cancelled. Editing a stored chart opens
// it the same way and runs "insertChart:" on its answers, which replaces the chart by its id.
#include <optional>

#include <nlohmann/json.hpp>

#include "charts/ChartModel.h"
#include "commands/CommandRegistry.h"

class QWidget;

namespace tarnell {

std::optional<nlohmann::json> askChartEditorAnswers(QWidget* parent, const CommandContext& context,
                                                    const charts::WorkbookChart& chart);

}  // namespace tarnell
