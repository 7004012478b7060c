// Every feature's command registration, listed once. A feature adds one line here (and its
// declaration: the feature's folder sits above this one, so its header is not included) and
// keeps its commands in its own folder.
#include "commands/CommandRegistry.h"

namespace tarnell {

// Fills one command registry by passing it to each feature's registration function in turn, then
// marks a set of command ids as asking first. The functions are declared here by hand, so each
// declaration must match its definition's name, namespace and parameter; a mismatch surfaces when
// linking, not when compiling this code. The marking runs after the last registration, so
// whichever feature owns an id has had its turn by then.
void registerStyleControlCommands(CommandRegistry& registry);
void registerEditingCommands(CommandRegistry& registry);
void registerDocumentCommands(CommandRegistry& registry);
void registerGridCommands(CommandRegistry& registry);
void registerShellCommands(CommandRegistry& registry);
void registerFormattingCommands(CommandRegistry& registry);
void registerStructureCommands(CommandRegistry& registry);
void registerConditionalCommands(CommandRegistry& registry);
void registerClipboardCommands(CommandRegistry& registry);
void registerSortCommands(CommandRegistry& registry);
void registerDuplicateCommands(CommandRegistry& registry);
void registerAnalysisCommands(CommandRegistry& registry);
void registerFindCommands(CommandRegistry& registry);
void registerPrintingCommands(CommandRegistry& registry);
void registerRecoveryCommands(CommandRegistry& registry);
void registerTableCommands(CommandRegistry& registry);
void registerPivotCommands(CommandRegistry& registry);
void registerFillCommands(CommandRegistry& registry);
void registerExportCommands(CommandRegistry& registry);
void registerCleanCommands(CommandRegistry& registry);
void registerProtectionCommands(CommandRegistry& registry);
void registerOutlineCommands(CommandRegistry& registry);
void registerNamesCommands(CommandRegistry& registry);
void registerSparklineCommands(CommandRegistry& registry);
void registerInspectionCommands(CommandRegistry& registry);
void registerChartEditingCommands(CommandRegistry& registry);
void registerDrawingCommands(CommandRegistry& registry);
void registerNoteCommands(CommandRegistry& registry);

// A feature needs both its declaration above and its call here: with the declaration alone the
// program still builds, but the feature's commands are not added by this function. The calls run
// one after another in the listed order and share the one registry, which the caller owns.
void registerAllCommands(CommandRegistry& registry) {
  registerStyleControlCommands(registry);
  registerEditingCommands(registry);
  registerDocumentCommands(registry);
  registerGridCommands(registry);
  registerShellCommands(registry);
  registerFormattingCommands(registry);
  registerStructureCommands(registry);
  registerConditionalCommands(registry);
  registerClipboardCommands(registry);
  registerSortCommands(registry);
  registerDuplicateCommands(registry);
  registerAnalysisCommands(registry);
  registerFindCommands(registry);
  registerPrintingCommands(registry);
  registerRecoveryCommands(registry);
  registerTableCommands(registry);
  registerPivotCommands(registry);
  registerFillCommands(registry);
  registerExportCommands(registry);
  registerCleanCommands(registry);
  registerProtectionCommands(registry);
  registerOutlineCommands(registry);
  registerNamesCommands(registry);
  registerSparklineCommands(registry);
  registerInspectionCommands(registry);
  registerChartEditingCommands(registry);
  registerDrawingCommands(registry);
  // Keep further registrations above the loop that follows, so that marking stays the last step.
  // The ids in that loop are plain strings including their trailing colon, and the compiler does
  // not check them against the registered ones: renaming a command means changing its id here too.
  registerNoteCommands(registry);
  // Commands that run on a dialog's answers: enabled in a window that registered their dialog
  // (commands/ui/CommandDialogs), disabled where none is, and run with their answers from the
  // command-line runner.
  for (const char* id : {"goalSeek:", "sensitivityReport:", "showPasteSpecial:", "removeDuplicateRecords:",
                         "showAdvancedSort:", "customNumberFormat:", "detailedBorders:", "formatCells:",
                         "namedCellStyles:", "renameSheet:", "deleteColumns:", "deleteRows:", "deleteSheet:",
                         "insertSelectedCells:", "deleteSelectedCells:", "moveSelectedCells:",
                         "showFillSeries:", "textToColumns:", "changeEditingProtection:", "unhideSheet:",
                         "editSparklines:", "goToSelection:"})
    registry.setAsksFirst(id);
}

}  // namespace tarnell
