// Every feature's panel registration, listed once. A feature adds one line here (and its
// declaration: the feature's `ui` folder sits above this one, so its header is not included)
// and keeps its panels in its own `ui` folder.
#include "commands/ui/CommandPanels.h"

namespace tarnell {

void registerPrintingCommandPanels(CommandPanels& panels);
void registerRecoveryCommandPanels(CommandPanels& panels);
void registerDataToolCommandPanels(CommandPanels& panels);
void registerInspectionCommandPanels(CommandPanels& panels);
void registerNamesCommandPanels(CommandPanels& panels);
void registerPivotCommandPanels(CommandPanels& panels);
void registerFindCommandPanels(CommandPanels& panels);

void registerAllCommandPanels(CommandPanels& panels) {
  registerPrintingCommandPanels(panels);
  registerRecoveryCommandPanels(panels);
  registerDataToolCommandPanels(panels);
  registerInspectionCommandPanels(panels);
  registerNamesCommandPanels(panels);
  registerPivotCommandPanels(panels);
  registerFindCommandPanels(panels);
}

}  // namespace tarnell
