#pragma once
// The character commands while a cell is being edited: Font Family, Font Size, Bold, Italic,
// Underline and Text Color restyle the selected characters of the open editor instead of whole
// cells. The window offers a command here first; when the editor declines (no selection, a
// formula, a number) the command runs on the selected cells as usual.
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarnell {

class CellTextEditor;

// True when the editor took the command (one step of its own undo); the document is untouched.
bool offerCharacterCommandToEditor(CellTextEditor& editor, std::string_view commandID, const nlohmann::json& args);

// Whether the command is one of the six the editor can take.
bool isCharacterCommand(std::string_view commandID);

}  // namespace tarnell
