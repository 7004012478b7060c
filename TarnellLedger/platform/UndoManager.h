#pragma once
// The document's undo history: steps registered while a change happens are grouped into one
// named step; undoing a step runs its actions, and what they register while undoing becomes
// the redo step (and the reverse). An action may refuse (return false): a refused undo or
// redo leaves the step where it was, so nothing is spent and the user can try again.
//
// Main thread only.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace tarnell {

class UndoManager {
 public:
  // Runs the step; false when it refused and changed nothing.
  using Action = std::function<bool()>;

  // Groups nest; only the outermost group makes a step. A group that registered nothing
  // leaves no step.
  void beginUndoGrouping();
  void endUndoGrouping();
  int groupingLevel() const { return groupingLevel_; }

  // Adds an action to the open group, or as a step of its own when no group is open. While
  // undoing it goes to the redo step, while redoing to the undo step; otherwise a new change
  // empties the redo stack.
  void registerUndo(Action action);
  // Names the step being built (or the last one when none is being built).
  void setActionName(std::string name);

  bool canUndo() const { return !undoStack_.empty(); }
  bool canRedo() const { return !redoStack_.empty(); }
  bool isUndoing() const { return undoing_; }
  bool isRedoing() const { return redoing_; }
  // False when there was nothing to undo or the step refused.
  bool undo();
  bool redo();

  std::string undoActionName() const { return undoStack_.empty() ? std::string() : undoStack_.back().name; }
  std::string redoActionName() const { return redoStack_.empty() ? std::string() : redoStack_.back().name; }
  // The menu titles: "Undo" or "Undo " and the name.
  std::string undoMenuItemTitle() const;
  std::string redoMenuItemTitle() const;
  std::size_t undoCount() const { return undoStack_.size(); }
  std::size_t redoCount() const { return redoStack_.size(); }

  void removeAllActions();

  // Told after every completed change, undo and redo (the document recomputes its edited state).
  std::function<void()> onChange;

 private:
  struct Step {
    std::string name;
    std::vector<Action> actions;  // run last to first
  };
  bool run(std::vector<Step>& from, std::vector<Step>& to, bool& flag);

  std::vector<Step> undoStack_;
  std::vector<Step> redoStack_;
  Step building_;
  int groupingLevel_ = 0;
  bool undoing_ = false;
  bool redoing_ = false;
  // The step that undo or redo is collecting for the other stack.
  Step* collecting_ = nullptr;
};

}  // namespace tarnell
