// Find and Replace's dialog.
#include "commands/ui/CommandDialogs.h"
#include "editing/ui/FindDialog.h"

namespace tarnell {

// Each request builds a fresh dialog, so earlier entries are not kept; cancelling returns no
// answers.
void registerFindCommandDialogs(CommandDialogs& dialogs) {
  dialogs.add("showFind:", [](QWidget* parent, const CommandContext&) {
    FindDialog dialog(parent);
    return dialog.ask();
  });
}

}  // namespace tarnell
