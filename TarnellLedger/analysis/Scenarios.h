#pragma once
// Scenarios: named sets of 1 to 32 numeric assumptions of one worksheet, saved with the sheet
// and put back into their changing cells on request. Every function here works on a workbook
// value and returns the new one (or the sentence that refuses it); nothing is changed in place.
#include <string>
#include <string_view>
#include <vector>

#include "analysis/WhatIf.h"
#include "base/FileError.h"
#include "calculation/CalculationResults.h"
#include "model/Address.h"
#include "model/FeatureTypes.h"
#include "model/Workbook.h"
#include "structure/StructureGuards.h"

namespace tarnell {

inline constexpr const char* kScenarioOlderModelSentence = structure_messages::kOlderModel;
inline constexpr const char* kScenarioNotLoadedSentence =
    "Save a copy and reopen this recovered workbook to load its original scenarios before editing them.";
inline constexpr const char* kScenarioUnsupportedSentence =
    "This worksheet\u2019s scenario definitions include unsupported values or extensions. Their original records "
    "remain preserved.";
inline constexpr const char* kScenarioCaptureFirstSentence = "Capture a set of inputs first.";
inline constexpr const char* kScenarioChooseSentence = "Choose a saved scenario.";
inline constexpr const char* kScenarioRangeSentence = kAnalysisRangeSentence;
inline constexpr const char* kScenarioOwnSheetSentence = "A scenario uses 1\u201332 changing cells on its own worksheet.";
inline constexpr const char* kScenarioUpTo32Sentence = "Choose up to 32 changing cells per scenario.";
inline constexpr const char* kScenarioNoCellsSentence = "Choose 1\u201332 changing cells.";
inline constexpr const char* kScenarioDistinctSentence = "Choose 1\u201332 distinct changing cells.";
inline constexpr const char* kScenarioLiteralSentence =
    "Changing cells must contain literal numbers outside generated or protected results. Formula cells are kept as "
    "formulas.";
inline constexpr const char* kScenarioInvalidSentence =
    "Use a name and comment of up to 255 characters and 1\u201332 distinct numeric changing cells.";
inline constexpr const char* kScenarioUniqueSentence = "Use a unique scenario name on this worksheet.";
inline constexpr const char* kScenarioLimitSentence = "Manage up to 256 scenarios per worksheet in Tarnell.";
inline constexpr const char* kScenarioValueCountSentence =
    "Enter one numeric value for each changing cell, in the displayed order.";
inline constexpr const char* kScenarioUnavailableSentence = "Choose an available scenario.";
inline constexpr const char* kScenarioChangedCellSentence =
    "A changing cell now contains a formula or an unsupported value. No assumptions were applied.";

// The guard every scenario change passes first: the sheet's position in the workbook.
Outcome<std::size_t> scenarioSheetIndex(const std::string& sheetID, const Workbook& workbook);

// The scenarios a person may see: hidden ones are left out while the sheet is protected.
std::vector<WorkbookScenario> visibleScenarios(const Sheet& sheet);

// Ranges separated by commas, semicolons or line feeds outside single quotes, each read as an
// analysis range on the scenario's sheet; their cells row by row, each once.
Outcome<std::vector<Address>> parseScenarioChangingCells(std::string_view text, const std::string& sheetID,
                                                         const Workbook& workbook);

// A new scenario holding the current literal numbers of the cells.
Outcome<WorkbookScenario> captureScenario(const std::string& name, const std::vector<Address>& addresses,
                                          const std::string& sheetID, const Workbook& workbook);

// Adds the scenario, or replaces the one with its identifier.
Outcome<Workbook> saveScenario(const WorkbookScenario& scenario, const std::string& sheetID, const Workbook& workbook);

Outcome<Workbook> deleteScenario(const std::string& scenarioID, const std::string& sheetID, const Workbook& workbook);

// Writes the scenario's values into its changing cells (styles kept) and makes it current.
// `current`, when given, is the workbook's calculation at hand, which the checks of spilled
// results read instead of calculating the workbook again.
Outcome<Workbook> applyScenario(const std::string& scenarioID, const std::string& sheetID, const Workbook& workbook,
                                const CalculationSnapshot* current = nullptr);

// The cells applying the scenario writes: its changing cells on sheet `sheetID` (an address
// that does not read is left out, as applying it is refused).
std::vector<CellKey> scenarioChangedCells(const WorkbookScenario& scenario, const std::string& sheetID);

// "Apply “Best” to 2 changing cells. Other formulas and styling remain in place."
std::string applyScenarioSentence(const WorkbookScenario& scenario);

// The scenario with edited name, values, comment and flags: values read as a number list, one
// per changing cell; identifier, addresses and kept XML stay.
Outcome<WorkbookScenario> editedScenario(const WorkbookScenario& scenario, const std::string& name,
                                         std::string_view valuesText, const std::string& comment, bool locked,
                                         bool hidden);

}  // namespace tarnell
