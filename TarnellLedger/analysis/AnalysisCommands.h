#pragma once
// The analysis commands: "goalSeek:" and "sensitivityReport:", the scenario manager
// "manageScenarios:", and the statistics reports "descriptiveStatistics:" and
// "regressionReport:".
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/CommandRegistry.h"
#include "model/Address.h"
#include "model/Workbook.h"

namespace tarnell {

void registerAnalysisCommands(CommandRegistry& registry);
void registerScenarioCommands(CommandRegistry& registry);
void registerStatisticsReportCommands(CommandRegistry& registry);

// A selection as analysis dialogs show it: "B2", or "A1:C9" with its corners ordered.
std::string analysisSelectionText(const Selection& selection);

// The selected areas as the scenario manager's "Changing cells" starts: "B2:C3, B3".
std::string scenarioSelectionText(const std::vector<Selection>& areas);

// The report of a statistics command's answers ("descriptiveStatistics:" or
// "regressionReport:") on the shown sheet; the work its dialog runs in the background.
Outcome<Workbook> buildStatisticsReportFromAnswers(const std::string& id, const nlohmann::json& args,
                                                   const std::string& sheetID, const std::string& selectionText,
                                                   const Workbook& book);

}  // namespace tarnell
