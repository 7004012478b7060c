#pragma once
// The dialogs that ask a command's answers before it runs, by the command's identifier. When
// the window runs a command without answers and a dialog is registered for it, the dialog
// shows; its answers (the command's `args`, keyed by the dialog's labels) run the command as
// one step, and a cancel changes nothing. A command marked `setAsksFirst` in the registry is
// enabled in the window exactly when its dialog is registered here.
//
// A feature registers its dialogs from its own `ui` folder, in
// `<feature>/ui/<Feature>CommandDialogs.cpp` with a function
// `void register<Feature>CommandDialogs(CommandDialogs&)`, declared and called once in
// commands/ui/AllCommandDialogs.cpp. The window controller never changes for a new dialog.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/CommandRegistry.h"

class QWidget;

namespace tarnell {

// Shows the dialog over `parent` for the context the command would run on; the answers, or
// nothing when the person cancelled.
using CommandDialog = std::function<std::optional<nlohmann::json>(QWidget* parent, const CommandContext& context)>;

class CommandDialogs {
 public:
  // Every dialog of the program, registered on first use.
  static const CommandDialogs& shared();

  // Adds a command's dialog; a second dialog for the same identifier is a programming error
  // and throws std::logic_error.
  void add(std::string id, CommandDialog dialog);
  const CommandDialog* find(std::string_view id) const;
  bool contains(std::string_view id) const { return find(id) != nullptr; }
  // Shows the command's dialog: its answers, or nothing (cancelled, or no dialog).
  std::optional<nlohmann::json> ask(std::string_view id, QWidget* parent, const CommandContext& context) const;

 private:
  std::map<std::string, CommandDialog, std::less<>> dialogs_;
};

// Lists every feature's dialog registration (commands/ui/AllCommandDialogs.cpp).
void registerAllCommandDialogs(CommandDialogs& dialogs);

}  // namespace tarnell
