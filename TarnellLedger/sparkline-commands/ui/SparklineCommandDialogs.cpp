// The Sparklines dialog, opened on the active cell's group or on a new one for the selection.
#include "commands/ui/CommandDialogs.h"
#include "sparkline-commands/SparklineCommands.h"
#include "sparkline-commands/ui/SparklineDialog.h"

namespace tarnell {

void registerSparklineCommandDialogs(CommandDialogs& dialogs) {
  dialogs.add(kEditSparklinesCommand, [](QWidget*, const CommandContext& context) -> std::optional<nlohmann::json> {
    const Sheet* sheet = context.sheet();
    if (!sheet) return std::nullopt;
    SparklineDialog dialog(sparklineDialogProposal(*sheet, context.selection));
    return dialog.run();
  });
}

}  // namespace tarnell
