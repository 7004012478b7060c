// The commands of the menus, buttons and keys whose features are not built yet: each is
// reachable by its identifier and shown disabled, with the feature that brings it. A feature
// that registers one of them replaces its placeholder; the line here may then go.
#include <string>
#include <utility>
#include <vector>

#include "commands/CommandRegistry.h"
#include "commands/CommandRules.h"

namespace tarnell {
namespace {

struct LaterCommand {
  const char* id;
  const char* feature;
};

constexpr LaterCommand kLaterCommands[] = {
    // Clipboard
    {"copyCells:", "the clipboard"},
    {"cutCells:", "the clipboard"},
    {"pasteCells:", "the clipboard"},
    {"showPasteSpecial:", "the clipboard"},
    // Sheet tabs
    {"addSheet:", "sheet tabs"},
    {"renameSheet:", "sheet tabs"},
    {"duplicateSheet:", "sheet tabs"},
    {"deleteSheet:", "sheet tabs"},
    // Structure edits
    {"insertRows:", "structure edits"},
    {"insertColumns:", "structure edits"},
    {"deleteRows:", "structure edits"},
    {"deleteColumns:", "structure edits"},
    {"mergeCells:", "structure edits"},
    {"unmergeCells:", "structure edits"},
    // Cell formatting
    {"alignCells:", "cell formatting"},
    {"formatCells:", "cell formatting"},
    {"clearFormatting:", "cell formatting"},
    {"detailedBorders:", "cell formatting"},
    {"customNumberFormat:", "cell formatting"},
    {"indentCells:", "cell formatting"},
    {"namedCellStyles:", "cell formatting"},
    {"copyFormatting:", "cell formatting"},
    {"paintFormatting:", "cell formatting"},
    // Fill, sort and filter
    {"sortAscending:", "sorting"},
    {"sortDescending:", "sorting"},
    {"showAdvancedSort:", "sorting"},
    // Data tools
    {"removeDuplicateRecords:", "data tools"},
    // Frozen panes beyond Freeze First Row
    {"freezeAtSelection:", "freeze commands"},
    {"freezeSelectedRows:", "freeze commands"},
    {"freezeSelectedColumns:", "freeze commands"},
};

}  // namespace

void registerLaterCommands(CommandRegistry& registry) {
  for (const LaterCommand& later : kLaterCommands) {
    Command command{later.id, std::string(), nullptr, nullptr, false};
    const std::string id = later.id;
    if (id == "alignCells:") command.rule = alignmentCheckState;
    if (id == "deleteSheet:") command.rule = deleteSheetState;
    registry.addPlaceholder(std::move(command), later.feature);
  }
}

}  // namespace tarnell
