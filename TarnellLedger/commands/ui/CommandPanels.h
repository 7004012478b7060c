#pragma once
// The panels a command shows, by the command's identifier: tool windows that stay open beside
// their workbook window (Print Preview, the watch window, version history…). When the window
// runs a command that has a panel and no run function, the panel shows; running it again
// raises the panel already open for that window instead of making a second one. The panel is
// closed with its window.
//
// A feature registers its panels from its own `ui` folder, in
// `<feature>/ui/<Feature>CommandPanels.cpp` with a function
// `void register<Feature>CommandPanels(CommandPanels&)`, declared and called once in
// commands/ui/AllCommandPanels.cpp, and registers the command itself in the registry without a
// run function (`Command::run` empty) so that menus, keys and tests reach it by identifier.
// The window controller never changes for a new panel.
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/CommandRegistry.h"

class QObject;
class QWidget;

namespace tarnell {

class TarnellDocument;

// What a panel may ask of the workbook window it belongs to. The host lives as long as the
// window; a panel is a child of the window and is destroyed with it.
class PanelHost {
 public:
  virtual ~PanelHost() = default;
  // The workbook window: the panel's parent.
  virtual QWidget* window() = 0;
  // The window's document: its workbook, calculation, undo and file.
  virtual TarnellDocument& document() = 0;
  // The context a command would run on now: workbook, shown sheet, selection, shown values.
  virtual CommandContext context() = 0;
  // Runs a registered command on these answers as one undo step, exactly as a menu item with
  // a dialog's answers would (the commit, the calculation and the repaint follow).
  virtual void perform(const std::string& id, const nlohmann::json& args) = 0;
  // The window's status line as it reads now: after `perform`, the command's status.
  virtual std::string status() = 0;
  // Shows the sheet and selects the area in the window, scrolling it into view.
  virtual void reveal(const std::string& sheetID, const Selection& area) = 0;
  // Calls `changed` after every refresh of the window's content (an edit committed, a
  // calculation landed, undo, the shown sheet switched) and after every selection change,
  // for as long as `receiver` lives.
  virtual void onContentChanged(QObject* receiver, std::function<void()> changed) = 0;
  virtual void onSelectionChanged(QObject* receiver, std::function<void()> changed) = 0;
};

// Makes the command's panel for a window: a top-level tool window whose parent is
// `host.window()`. The window shows it.
using CommandPanel = std::function<QWidget*(PanelHost& host)>;

class CommandPanels {
 public:
  // Every panel of the program, registered on first use.
  static const CommandPanels& shared();

  // Adds a command's panel; a second panel for the same identifier is a programming error and
  // throws std::logic_error.
  void add(std::string id, CommandPanel panel);
  const CommandPanel* find(std::string_view id) const;
  bool contains(std::string_view id) const { return find(id) != nullptr; }

 private:
  std::map<std::string, CommandPanel, std::less<>> panels_;
};

// Shows a panel, brings it to the front and gives it the keyboard: its focus proxy (the field
// a person types into first, e.g. Find) gets the focus with its text selected. Window managers
// activate a new window when they get round to it, and keys typed before that still reach the
// workbook window: until the panel is active (or hidden, or the person clicks in the workbook
// window) those keys go to the panel's field instead, so nothing typed for the panel lands in
// a cell. A panel that sets Qt::WA_ShowWithoutActivating (the watch window) is shown in front
// but leaves the keyboard where it was.
void presentPanel(QWidget* panel);

// Lists every feature's panel registration (commands/ui/AllCommandPanels.cpp).
void registerAllCommandPanels(CommandPanels& panels);

}  // namespace tarnell
