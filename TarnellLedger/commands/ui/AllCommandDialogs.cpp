// Every feature's dialog registration, listed once. A feature adds one line here (and its
// declaration: the feature's `ui` folder sits above this one, so its header is not included)
// and keeps its dialogs in its own `ui` folder.
#include "commands/ui/CommandDialogs.h"

namespace tarnell {

void registerFormattingCommandDialogs(CommandDialogs& dialogs);
void registerStructureCommandDialogs(CommandDialogs& dialogs);
void registerDataToolCommandDialogs(CommandDialogs& dialogs);
void registerAnalysisCommandDialogs(CommandDialogs& dialogs);
void registerPrintingCommandDialogs(CommandDialogs& dialogs);
void registerTableCommandDialogs(CommandDialogs& dialogs);
void registerPivotCommandDialogs(CommandDialogs& dialogs);
void registerFillCommandDialogs(CommandDialogs& dialogs);
void registerProtectionCommandDialogs(CommandDialogs& dialogs);
void registerOutlineCommandDialogs(CommandDialogs& dialogs);
void registerSparklineCommandDialogs(CommandDialogs& dialogs);
void registerInspectionCommandDialogs(CommandDialogs& dialogs);
void registerChartEditingCommandDialogs(CommandDialogs& dialogs);
void registerDrawingCommandDialogs(CommandDialogs& dialogs);
void registerNoteCommandDialogs(CommandDialogs& dialogs);
void registerConditionalCommandDialogs(CommandDialogs& dialogs);

void registerAllCommandDialogs(CommandDialogs& dialogs) {
  registerFormattingCommandDialogs(dialogs);
  registerStructureCommandDialogs(dialogs);
  registerDataToolCommandDialogs(dialogs);
  registerAnalysisCommandDialogs(dialogs);
  registerPrintingCommandDialogs(dialogs);
  registerTableCommandDialogs(dialogs);
  registerPivotCommandDialogs(dialogs);
  registerFillCommandDialogs(dialogs);
  registerProtectionCommandDialogs(dialogs);
  registerOutlineCommandDialogs(dialogs);
  registerSparklineCommandDialogs(dialogs);
  registerInspectionCommandDialogs(dialogs);
  registerChartEditingCommandDialogs(dialogs);
  registerDrawingCommandDialogs(dialogs);
  registerNoteCommandDialogs(dialogs);
  registerConditionalCommandDialogs(dialogs);
}

}  // namespace tarnell
