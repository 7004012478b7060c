/*
 * Keeps a window's menu items and buttons in step with the commands they run. adoptMenuBar and
 * addButton collect the controls, refresh asks stateOf_ about them with one context per pass, and
 * refreshHistory sets Undo and Redo from the undo manager instead. The two passes touch different
 * controls, so neither overwrites what the other has set.
 */
#include "shell/ui/WindowCommandStates.h"

#include <QAction>
#include <QMenuBar>
#include <QSignalBlocker>
#include <QString>
#include <QToolButton>

#include "commands/ui/MainMenuBar.h"
#include "platform/UndoManager.h"

namespace tarnell {

namespace {

// Items that carry a check mark when their rule says so.
bool windowCommandShowsCheckMark(const std::string& id) {
  return id == "toggleShowFormulas:" || id == "toggleFocus:" || id == "toggleWorkspaceBar:" || id == "alignCells:";
}

bool windowCommandFollowsHistory(const std::string& id) { return id == "undoAction:" || id == "redoAction:"; }

}  // namespace

WindowCommandStates::WindowCommandStates(Context context, StateOf stateOf)
    : context_(std::move(context)), stateOf_(std::move(stateOf)) {}

void WindowCommandStates::adoptMenuBar(QMenuBar* bar) {
  undoItem_ = findMenuAction(bar, {QStringLiteral("Edit"), QStringLiteral("Undo")});
  redoItem_ = findMenuAction(bar, {QStringLiteral("Edit"), QStringLiteral("Redo")});
  // Starting from an empty list lets a later call replace the items instead of listing them twice.
  items_.clear();
  for (QAction* item : bar->findChildren<QAction*>()) {
    std::string action = item->property(kMenuActionProperty).toString().toStdString();
    // An item without the action property reads as an empty string and has no rule to ask.
    if (action.empty()) continue;
    if (windowCommandShowsCheckMark(action)) item->setCheckable(true);
    items_.emplace_back(item, std::move(action));
  }
}

void WindowCommandStates::addButton(QToolButton* button, const std::string& action, int tag) {
  buttons_.push_back(Button{button, action, tag});
}

void WindowCommandStates::refresh() {
  if (items_.empty() && buttons_.empty()) return;
  const CommandContext context = context_();
  // An item deleted since it was adopted reads as null here and is passed over.
  for (const auto& [item, action] : items_) {
    // Undo and Redo follow the history with their titles (refreshHistory).
    if (!item || item == undoItem_ || item == redoItem_) continue;
    // Each item gets its own copy, so one item's tag cannot leak into the next one's rule.
    CommandContext tagged = context;
    tagged.tag = item->property(kMenuTagProperty).toInt();
    const CommandState state = stateOf_(action, tagged);
    item->setEnabled(state.enabled);
    if (item->isCheckable()) item->setChecked(state.checked);
    if (state.title) item->setText(QString::fromStdString(*state.title));
  }
  for (const Button& button : buttons_) {
    if (windowCommandFollowsHistory(button.action)) continue;
    CommandContext tagged = context;
    tagged.tag = button.tag;
    const CommandState state = stateOf_(button.action, tagged);
    button.button->setEnabled(state.enabled);
    if (button.button->isCheckable()) {
      // setChecked emits toggled when the state changes; blocking it keeps a refresh from looking
      // like a press.
      const QSignalBlocker blocker(button.button);
      button.button->setChecked(state.checked);
    }
  }
}

void WindowCommandStates::refreshHistory(const UndoManager& history) {
  if (undoItem_) {
    undoItem_->setText(QString::fromStdString(history.undoMenuItemTitle()));
    undoItem_->setEnabled(history.canUndo());
  }
  if (redoItem_) {
    redoItem_->setText(QString::fromStdString(history.redoMenuItemTitle()));
    redoItem_->setEnabled(history.canRedo());
  }
  // Buttons take only the enabled state; the name of the step goes to the menu items.
  for (const Button& button : buttons_) {
    if (button.action == "undoAction:") button.button->setEnabled(history.canUndo());
    if (button.action == "redoAction:") button.button->setEnabled(history.canRedo());
  }
}

}  // namespace tarnell
