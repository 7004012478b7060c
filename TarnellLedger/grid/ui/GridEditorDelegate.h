#pragma once
// The grid as the in-cell editor's delegate: it keeps the edit's draft text, recolours a
// formula as it is typed, asks for a recovery copy of the unfinished edit, and turns Return,
// Tab, Shift-Tab and Escape typed in the editor into commit-and-move or cancel.
#include <functional>
#include <string>

#include "editing/EditorCommands.h"

namespace tarnell {

class FormulaPickTarget;
class GridView;

class GridEditorDelegate {
 public:
  explicit GridEditorDelegate(GridView& grid) : grid_(grid) {}

  // Ends the in-cell edit, storing it (true) or dropping it; false when the entry was refused
  // (the refusal has been shown and the editor stays open).
  std::function<bool(bool commit)> finishCellEditing;
  // Reference colours, the argument hint and the grid's outlines of a formula editor.
  std::function<void(FormulaPickTarget& editor)> colorFormulaText;
  // A recovery copy of the unfinished edit, after the document's usual delay.
  std::function<void()> scheduleRecoverySnapshot;
  // The style of the editor's selected characters, shown in the style toolbar.
  std::function<void()> showSelectedStyle;

  // The editor's text changed: the draft to keep (with the literal apostrophe).
  std::string textChanged(FormulaPickTarget& editor, bool literalText);
  void selectionChanged(FormulaPickTarget& editor, bool literalText);
  // Return, Tab, Shift-Tab and Escape; always consumed.
  bool handleKey(EditorKey key, bool shift);

 private:
  GridView& grid_;
};

}  // namespace tarnell
