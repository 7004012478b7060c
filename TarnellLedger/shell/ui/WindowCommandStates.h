#pragma once
// The enabled, checked and title states of a window's menu items and command buttons, each
// asked of its command's rule; Undo and Redo follow the document's history with their titles.
#include <QPointer>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "commands/CommandRegistry.h"

class QAction;
class QMenuBar;
class QToolButton;

namespace tarnell {

class UndoManager;

class WindowCommandStates {
 public:
  // A button that runs a command, with the command and its tag.
  struct Button {
    QToolButton* button = nullptr;
    std::string action;
    int tag = 0;
  };
  // The window's context for the rules, and a command's state in a context.
  using Context = std::function<CommandContext()>;
  using StateOf = std::function<CommandState(const std::string& action, const CommandContext& context)>;

  WindowCommandStates(Context context, StateOf stateOf);

  // Takes every item of the menu bar that has an action (Open Recent's items come and go:
  // guarded); the items whose rule checks them become checkable.
  void adoptMenuBar(QMenuBar* bar);
  void addButton(QToolButton* button, const std::string& action, int tag);
  const std::vector<Button>& buttons() const { return buttons_; }

  // Every item and button from its command's rule.
  void refresh();
  // Undo and Redo (the Edit menu's items and the buttons) name the steps and are enabled when
  // there is one.
  void refreshHistory(const UndoManager& history);

 private:
  Context context_;
  StateOf stateOf_;
  QAction* undoItem_ = nullptr;
  QAction* redoItem_ = nullptr;
  std::vector<std::pair<QPointer<QAction>, std::string>> items_;
  std::vector<Button> buttons_;
};

}  // namespace tarnell
