#include "grid/ui/GridEditorDelegate.h"

#include "editing/ui/FormulaPickTarget.h"
#include "grid/ui/GridView.h"

namespace tarnell {

std::string GridEditorDelegate::textChanged(FormulaPickTarget& editor, bool literalText) {
  std::string draft = editorDraftText(editor.text(), literalText);
  if (isFormulaDraft(draft) && colorFormulaText) colorFormulaText(editor);
  if (scheduleRecoverySnapshot) scheduleRecoverySnapshot();
  return draft;
}

void GridEditorDelegate::selectionChanged(FormulaPickTarget& editor, bool literalText) {
  if (showSelectedStyle) showSelectedStyle();
  if (isFormulaDraft(editorDraftText(editor.text(), literalText)) && colorFormulaText) colorFormulaText(editor);
}

bool GridEditorDelegate::handleKey(EditorKey key, bool shift) {
  const EditorKeyCommand command = editorKeyCommand(key, shift);
  if (!command.commit) {
    if (finishCellEditing) finishCellEditing(false);
    grid_.setFocus();
    return true;
  }
  if (finishCellEditing && !finishCellEditing(true)) return true;  // refused: the editor stays open
  grid_.setFocus();
  // From the cell typed into: inside a selected range to its next cell, else as the grid's own
  // Return and Tab move.
  grid_.moveForEntryKey(command.rowStep != 0 ? NavigationKey::enter : NavigationKey::tab,
                        command.rowStep < 0 || command.columnStep < 0);
  return true;
}

}  // namespace tarnell
