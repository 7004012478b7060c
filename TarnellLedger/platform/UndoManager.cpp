/*
 * Keeps two stacks of steps, with one shared routine moving a step from either to the other. A
 * registered action goes to the reverse step while an undo or redo runs, else to the open group,
 * else into a new step. Each begin needs its end, since undo and redo do nothing while a group is
 * open.
 */
#include "platform/UndoManager.h"

#include <utility>

namespace tarnell {

void UndoManager::beginUndoGrouping() {
  if (groupingLevel_++ == 0 && collecting_ == nullptr) building_ = Step{};
}

void UndoManager::endUndoGrouping() {
  if (groupingLevel_ == 0) return;
  if (--groupingLevel_ > 0 || collecting_ != nullptr) return;
  // An empty group leaves before the redo stack is cleared, so it costs the user no redo.
  if (building_.actions.empty()) return;
  undoStack_.push_back(std::move(building_));
  building_ = Step{};
  redoStack_.clear();
  if (onChange) onChange();
}

void UndoManager::registerUndo(Action action) {
  if (collecting_ != nullptr) {
    collecting_->actions.push_back(std::move(action));
    return;
  }
  if (groupingLevel_ > 0) {
    building_.actions.push_back(std::move(action));
    return;
  }
  undoStack_.push_back(Step{std::string(), {std::move(action)}});
  redoStack_.clear();
  if (onChange) onChange();
}

void UndoManager::setActionName(std::string name) {
  if (collecting_ != nullptr) {
    collecting_->name = std::move(name);
  } else if (groupingLevel_ > 0) {
    building_.name = std::move(name);
  } else if (!undoStack_.empty()) {
    undoStack_.back().name = std::move(name);
  }
}

std::string UndoManager::undoMenuItemTitle() const {
  const std::string name = undoActionName();
  return name.empty() ? "Undo" : "Undo " + name;
}

std::string UndoManager::redoMenuItemTitle() const {
  const std::string name = redoActionName();
  return name.empty() ? "Redo" : "Redo " + name;
}

bool UndoManager::run(std::vector<Step>& from, std::vector<Step>& to, bool& flag) {
  if (from.empty() || undoing_ || redoing_ || groupingLevel_ > 0) return false;
  Step step = std::move(from.back());
  from.pop_back();
  Step reverse{step.name, {}};
  flag = true;
  // From here, whatever the actions register or name lands in the reverse step, and the redo stack
  // is not cleared.
  collecting_ = &reverse;
  std::size_t done = 0;
  bool refused = false;
  // Newest first. With actions A, B, C where C succeeds and B refuses, done is 1: A and B go back
  // as the step, C's reverse goes to the other stack, and the result is false although onChange is
  // called.
  for (auto action = step.actions.rbegin(); action != step.actions.rend(); ++action) {
    if (!(*action)()) {
      refused = true;
      break;
    }
    ++done;
  }
  collecting_ = nullptr;
  flag = false;
  if (refused) {
    // The actions not run stay as the step; those that ran are now the reverse step.
    step.actions.resize(step.actions.size() - done);
    from.push_back(std::move(step));
    if (done == 0) return false;
  }
  if (!reverse.actions.empty()) to.push_back(std::move(reverse));
  if (onChange) onChange();
  return !refused;
}

bool UndoManager::undo() { return run(undoStack_, redoStack_, undoing_); }
bool UndoManager::redo() { return run(redoStack_, undoStack_, redoing_); }

void UndoManager::removeAllActions() {
  undoStack_.clear();
  redoStack_.clear();
  // The grouping level stays, so an open group goes on with an empty step.
  building_ = Step{};
}

}  // namespace tarnell
