#pragma once
// What the grid does with the in-cell editor's keys and text: the draft text it keeps (with the
// apostrophe of literal text in front) and the keys that end the edit and move the active cell.
#include <optional>
#include <string>
#include <string_view>

namespace tarnell {

// The draft of an editor's text: an editor showing literal text without its apostrophe keeps
// the apostrophe in front, so such a draft is never a formula.
std::string editorDraftText(std::string_view editorText, bool literalText);
bool isFormulaDraft(std::string_view draft);

enum class EditorKey { escape, newline, tab, backtab };

// Escape drops the draft; Return commits and moves down (up with Shift), Tab right, Shift-Tab
// left, whatever the sheet's direction.
struct EditorKeyCommand {
  bool commit = true;
  int rowStep = 0;
  int columnStep = 0;
  bool operator==(const EditorKeyCommand&) const = default;
};
EditorKeyCommand editorKeyCommand(EditorKey key, bool shift);

}  // namespace tarnell
