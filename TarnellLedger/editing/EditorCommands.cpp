/*
 * Turns editor text into a draft, and editing keys into a commit flag with a row and column step.
 */
#include "editing/EditorCommands.h"

namespace tarnell {

std::string editorDraftText(std::string_view editorText, bool literalText) {
  std::string draft;
  // Literal "=A1" becomes "'=A1", which isFormulaDraft rejects.
  if (literalText) draft += '\'';
  draft += editorText;
  return draft;
}

bool isFormulaDraft(std::string_view draft) { return !draft.empty() && draft.front() == '='; }

EditorKeyCommand editorKeyCommand(EditorKey key, bool shift) {
  switch (key) {
    case EditorKey::escape: return EditorKeyCommand{false, 0, 0};
    case EditorKey::newline: return EditorKeyCommand{true, shift ? -1 : 1, 0};
    case EditorKey::tab: return EditorKeyCommand{true, 0, 1};
    case EditorKey::backtab: return EditorKeyCommand{true, 0, -1};
  }
  // Reached only by a value outside the enumerators: commits without moving.
  return {};
}

}  // namespace tarnell
