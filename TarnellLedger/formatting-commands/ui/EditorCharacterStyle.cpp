/*
 * Turns a character command and its JSON arguments into a style change for the open editor's
 * selected characters. Each branch reads its argument, builds a style change and wraps it in a
 * transform, which the editor receives with the action name. The result is false if a required
 * argument is unusable or the id is not handled here; otherwise it is whatever the editor answers.
 */
#include "formatting-commands/ui/EditorCharacterStyle.h"

#include <optional>
#include <string>

#include "editing/ui/CellTextEditor.h"
#include "formatting/StyleCommands.h"
#include "formatting/TextRuns.h"

namespace tarnell {

namespace {

// Gives nothing unless args is an object whose "value" is a string, so callers can pass any JSON
// without checking its shape.
std::optional<std::string> editorStyleText(const nlohmann::json& args) {
  if (!args.is_object() || !args.contains("value") || !args["value"].is_string()) return std::nullopt;
  return args["value"].get<std::string>();
}

std::optional<bool> editorStyleFlag(const nlohmann::json& args) {
  if (!args.is_object() || !args.contains("value") || !args["value"].is_boolean()) return std::nullopt;
  return args["value"].get<bool>();
}

// The closure owns its change by move, so it does not depend on the caller's temporary.
CellTextEditor::RunTransform editorTransform(StyleChange change) {
  return [change = std::move(change)](std::string_view text, const std::optional<std::vector<RichRun>>& runs,
                                      const CellStyle& base, std::size_t location, std::size_t length) {
    return applyStyleChangeToTextRuns(text, runs, base, location, length, change);
  };
}

}  // namespace

// These ids must match the branches of offerCharacterCommandToEditor; one listed here without a
// branch there would be declined.
bool isCharacterCommand(std::string_view id) {
  return id == "fontChanged:" || id == "sizeChanged:" || id == "toggleBold:" || id == "italicChanged:" ||
         id == "underlineChanged:" || id == "foregroundChanged:";
}

bool offerCharacterCommandToEditor(CellTextEditor& editor, std::string_view id, const nlohmann::json& args) {
  const CellStyle shown = editor.styleAtSelection();
  if (id == "fontChanged:") {
    const std::optional<std::string> family = editorStyleText(args);
    if (!family || family->empty()) return false;
    return editor.applyRunStyleToSelection(style_action::kFontFamily, editorTransform(fontFamilyChange(*family)));
  }
  if (id == "sizeChanged:") {
    const std::optional<double> size = fontSizeFromText(editorStyleText(args).value_or(""));
    if (!size) return false;
    return editor.applyRunStyleToSelection(style_action::kFontSize, editorTransform(fontSizeChange(*size)));
  }
  if (id == "toggleBold:") {
    // An explicit boolean wins; without one the command inverts what the selection shows.
    const bool on = editorStyleFlag(args).value_or(!shown.bold);
    return editor.applyRunStyleToSelection(style_action::kBold, editorTransform(boldChange(on)));
  }
  if (id == "italicChanged:") {
    const bool on = editorStyleFlag(args).value_or(!shown.italic.value_or(false));
    return editor.applyRunStyleToSelection(style_action::kItalic, editorTransform(italicChange(on)));
  }
  if (id == "underlineChanged:") {
    // An absent underline and "none" both count as off, so either toggles to on, while another
    // stored value toggles to off.
    const bool on = editorStyleFlag(args).value_or(!(shown.underline && *shown.underline != "none"));
    return editor.applyRunStyleToSelection(style_action::kUnderline, editorTransform(underlineChange(on)));
  }
  if (id == "foregroundChanged:") {
    const std::optional<std::string> color = normalizedHexColor(editorStyleText(args).value_or(""));
    if (!color) return false;
    return editor.applyRunStyleToSelection(style_action::kTextColor, editorTransform(textColorChange(*color)));
  }
  return false;
}

}  // namespace tarnell
