// The Find and Replace panel of a window, made on first use and raised after that.
#include "commands/ui/CommandPanels.h"
#include "editing/ui/FindPanel.h"

namespace tarnell {

void registerFindCommandPanels(CommandPanels& panels) {
  panels.add("showFind:", [](PanelHost& host) -> QWidget* { return new FindPanel(host); });
}

}  // namespace tarnell
