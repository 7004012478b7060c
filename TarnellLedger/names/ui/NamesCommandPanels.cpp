// The Named Ranges panel of a window, made on first use and raised after that.
#include "commands/ui/CommandPanels.h"
#include "names/ui/NamesPanel.h"

namespace tarnell {

void registerNamesCommandPanels(CommandPanels& panels) {
  panels.add("showNames:", [](PanelHost& host) -> QWidget* { return new NamesPanel(host); });
}

}  // namespace tarnell
