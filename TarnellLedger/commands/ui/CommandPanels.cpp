#include "commands/ui/CommandPanels.h"

#include <stdexcept>
#include <utility>

namespace tarnell {

const CommandPanels& CommandPanels::shared() {
  static const CommandPanels panels = [] {
    CommandPanels made;
    registerAllCommandPanels(made);
    return made;
  }();
  return panels;
}

void CommandPanels::add(std::string id, CommandPanel panel) {
  if (id.empty() || !panel) throw std::logic_error("A command panel needs an identifier and a panel.");
  if (panels_.contains(id)) throw std::logic_error("The panel of " + id + " is registered twice.");
  panels_.emplace(std::move(id), std::move(panel));
}

const CommandPanel* CommandPanels::find(std::string_view id) const {
  const auto found = panels_.find(id);
  return found == panels_.end() ? nullptr : &found->second;
}

}  // namespace tarnell
