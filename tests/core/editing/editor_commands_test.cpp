// The in-cell editor's draft text and the keys that end an edit.
#include <gtest/gtest.h>

#include "editing/EditorCommands.h"

namespace tarnell {
namespace {

TEST(EditorCommands, DraftsAndKeys) {
  EXPECT_EQ(editorDraftText("=A1", true), "'=A1");
  EXPECT_FALSE(isFormulaDraft(editorDraftText("=A1", true)));  // literal text is never a formula
  EXPECT_TRUE(isFormulaDraft(editorDraftText("=A1", false)));
  const struct {
    EditorKey key;
    bool shift;
    EditorKeyCommand command;
  } cases[] = {
      {EditorKey::escape, false, {false, 0, 0}}, {EditorKey::newline, false, {true, 1, 0}},
      {EditorKey::newline, true, {true, -1, 0}}, {EditorKey::tab, false, {true, 0, 1}},
      {EditorKey::backtab, true, {true, 0, -1}},
  };
  for (const auto& c : cases) EXPECT_EQ(editorKeyCommand(c.key, c.shift), c.command);
}

}  // namespace
}  // namespace tarnell
