#pragma once
// The Sparklines command: one dialog creates a group from a source range, edits the group
// under the active cell, or removes it, each as one undo step.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/CommandRegistry.h"
#include "sparklines/SparklineModel.h"

namespace tarnell {

inline constexpr const char* kEditSparklinesCommand = "editSparklines:";
inline constexpr const char* kCreateSparklinesAction = "Create Sparklines";
inline constexpr const char* kEditSparklinesAction = "Edit Sparklines";
inline constexpr const char* kRemoveSparklinesAction = "Remove Sparklines";
inline constexpr const char* kRemoveSparklineGroupButton = "Remove Group";

// A pop-up menu of the dialog: titles in menu order with the values they store.
using SparklineMenu = std::vector<std::pair<std::string, std::string>>;
const SparklineMenu& sparklineCreateFromMenu();  // "Each source row" -> "row"
const SparklineMenu& sparklineTypeMenu();
const SparklineMenu& sparklineEmptyCellsMenu();
const SparklineMenu& sparklineScaleMenu();
// The title of a stored value (the first item's title for a value not in the menu), and the
// value of a title (nothing for an unknown title).
std::string sparklineMenuTitle(const SparklineMenu& menu, std::string_view value);
std::optional<std::string> sparklineMenuValue(const SparklineMenu& menu, std::string_view title);

// What the dialog shows when it opens on a selection of a sheet.
struct SparklineDialogProposal {
  bool existing = false;                // the active cell shows a sparkline of `group`
  sparklines::SparklineGroup group;     // that group, or a new one
  std::string title;
  std::string explanation;
  std::string source;                   // the "Source range" field
  bool sourceEditable = true;
  std::string destination;              // the "First destination" field
};
SparklineDialogProposal sparklineDialogProposal(const Sheet& sheet, const Selection& selection);

// The dialog's answers for a proposal as it opens (what Apply sends unchanged).
nlohmann::json sparklineDialogAnswers(const SparklineDialogProposal& proposal);

void registerSparklineCommands(CommandRegistry& registry);

}  // namespace tarnell
