/*
 * Keeps the table from command identifier to dialog. The shared table is filled once, on first
 * use, and is read-only from then on; asking looks the dialog up and runs it.
 */
#include "commands/ui/CommandDialogs.h"

#include <stdexcept>
#include <utility>

namespace tarnell {

const CommandDialogs& CommandDialogs::shared() {
  static const CommandDialogs dialogs = [] {
    CommandDialogs made;
    registerAllCommandDialogs(made);
    return made;
  }();
  return dialogs;
}

void CommandDialogs::add(std::string id, CommandDialog dialog) {
  if (id.empty() || !dialog) throw std::logic_error("A command dialog needs an identifier and a dialog.");
  // Checked explicitly because emplace would silently keep the first dialog and ignore the second.
  if (dialogs_.contains(id)) throw std::logic_error("The dialog of " + id + " is registered twice.");
  dialogs_.emplace(std::move(id), std::move(dialog));
}

const CommandDialog* CommandDialogs::find(std::string_view id) const {
  const auto found = dialogs_.find(id);
  return found == dialogs_.end() ? nullptr : &found->second;
}

// An empty result means either a cancel or no registered dialog; a caller that must tell them
// apart checks contains() first.
std::optional<nlohmann::json> CommandDialogs::ask(std::string_view id, QWidget* parent,
                                                  const CommandContext& context) const {
  const CommandDialog* dialog = find(id);
  if (!dialog) return std::nullopt;
  return (*dialog)(parent, context);
}

}  // namespace tarnell
