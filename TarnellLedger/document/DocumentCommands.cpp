#include "document/DocumentCommands.h"

#include "commands/CommandRules.h"

namespace tarnell {
namespace {

// Nothing that writes or closes the document while Refresh from File replaces it.
CommandState idleDocumentState(const CommandContext& context) { return enabledWhen(!context.window.refreshing); }

}  // namespace

void registerDocumentCommands(CommandRegistry& registry) {
  registry.add(Command{"saveWorkbook:", std::string(), nullptr, idleDocumentState, false});
  registry.add(Command{"saveDocumentAs:", std::string(), nullptr, idleDocumentState, false});
  registry.add(Command{"performClose:", std::string(), nullptr, idleDocumentState, false});
  registry.add(Command{"exportExcel:", std::string(), nullptr, nullptr, false});
  registry.add(Command{"duplicateDocument:", std::string(), nullptr, idleDocumentState, false});
  // A refresh reads the document's own file, and never beside a save or another refresh.
  registry.add(Command{"refreshFromFile:", std::string(), nullptr,
                       [](const CommandContext& context) {
                         return enabledWhen(context.window.hasFile && !context.window.saving && !context.window.refreshing);
                       },
                       false});
  // Each may ask with a sheet over the window first: where to save, whether to save before
  // closing, what to do with unsaved edits before a refresh.
  for (const char* id : {"saveWorkbook:", "saveDocumentAs:", "performClose:", "exportExcel:", "refreshFromFile:"})
    registry.setOpensSheet(id);
}

}  // namespace tarnell
