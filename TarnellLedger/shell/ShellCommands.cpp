#include "shell/ShellCommands.h"

#include <string>

#include "commands/CommandRules.h"

namespace tarnell {
namespace {

void addWindowOnly(CommandRegistry& registry, const char* id, CommandRule rule = nullptr) {
  registry.add(Command{id, std::string(), nullptr, std::move(rule), false});
}

}  // namespace

void registerShellCommands(CommandRegistry& registry) {
  const CommandRule canUndo = [](const CommandContext& context) { return enabledWhen(context.window.canUndo); };
  const CommandRule canRedo = [](const CommandContext& context) { return enabledWhen(context.window.canRedo); };
  addWindowOnly(registry, "undo:", canUndo);
  addWindowOnly(registry, "undoAction:", canUndo);
  addWindowOnly(registry, "redo:", canRedo);
  addWindowOnly(registry, "redoAction:", canRedo);

  // The five bars by tag: checked while shown; another tag keeps its state.
  addWindowOnly(registry, "toggleWorkspaceBar:", [](const CommandContext& context) {
    const auto shown = context.window.workspaceBars.find(context.tag);
    return checkedWhen(shown != context.window.workspaceBars.end() && shown->second);
  });
  addWindowOnly(registry, "toggleFocus:", [](const CommandContext& context) { return checkedWhen(context.window.focusMode); });
  addWindowOnly(registry, "toggleFullScreen:", [](const CommandContext& context) {
    return CommandState{true, false, std::string(context.window.fullScreen ? "Exit Full Screen" : "Enter Full Screen")};
  });
  addWindowOnly(registry, "restoreWorkspace:");
  addWindowOnly(registry, "toggleRibbon:");
  addWindowOnly(registry, "selectRibbon:");
  addWindowOnly(registry, "changeTheme:");
  addWindowOnly(registry, "performMiniaturize:");
  addWindowOnly(registry, "performZoom:");
  // The Edit menu's Cut, Copy and Paste act on the focused text field, else on the cells.
  for (const char* id : {"cut:", "copy:", "paste:"}) addWindowOnly(registry, id);
  // The window's selection and its views of the workbook.
  addWindowOnly(registry, "selectVisibleCells:");
  addWindowOnly(registry, "newDocumentView:");
  // The row filter field: a view of the window, never a change of the workbook.
  addWindowOnly(registry, "filterChanged:");
  addWindowOnly(registry, "focusSearch:");
  // The program's windows: minimised together and shown again. Other programs' windows are the
  // desktop's to hide; no desktop-neutral way exists to ask for it, so that item stays disabled.
  addWindowOnly(registry, "hide:");
  addWindowOnly(registry, "unhideAllApplications:");
  addWindowOnly(registry, "hideOtherApplications:", [](const CommandContext&) { return CommandState{false, false, std::nullopt}; });

  // Answered by the application rather than the window; Quit ends the program, every window.
  for (const char* id : {"terminate:", "showAbout:", "newWorkbook:", "exampleWorkbook:", "showGuide:", "openWorkbook:", "openRecent:",
                         "chooseTheme:", "clearRecentDocuments:"}) {
    addWindowOnly(registry, id);
  }
}

}  // namespace tarnell
