/*
 * Reads and edits a cell editor's text for formula picking through QTextCursor. The editor is held
 * weakly: once it is destroyed, reads return empty results and edits do nothing. replaceRange and
 * select clamp their positions to the document before a cursor takes them.
 */
#include "editing/ui/CellEditorPickTarget.h"

#include <QTextCursor>

#include <algorithm>

namespace tarnell {

std::string CellEditorPickTarget::text() const { return editor_ ? editor_->toPlainText().toStdString() : std::string(); }

Utf16Span CellEditorPickTarget::selectedRange() const {
  if (!editor_) return {};
  const QTextCursor cursor = editor_->textCursor();
  return Utf16Span{static_cast<int32_t>(cursor.selectionStart()),
                   static_cast<int32_t>(cursor.selectionEnd() - cursor.selectionStart())};
}

void CellEditorPickTarget::replaceRange(Utf16Span range, const std::string& replacement, int32_t caret) {
  if (!editor_) return;
  // characterCount includes the final paragraph separator, so the last valid position is one less.
  const int length = editor_->document()->characterCount() - 1;
  const int start = std::clamp<int>(range.location, 0, length);
  // Clamped from start, so a negative length gives an empty range. In a text of 5 characters,
  // location 3 with length 10 becomes 3 to 5.
  const int end = std::clamp<int>(range.location + range.length, start, length);
  QTextCursor cursor(editor_->document());
  cursor.setPosition(start);
  cursor.setPosition(end, QTextCursor::KeepAnchor);
  // One edit block: one step of the editor's own undo.
  cursor.beginEditBlock();
  cursor.insertText(QString::fromStdString(replacement));
  cursor.endEditBlock();
  QTextCursor placed = editor_->textCursor();
  // The caret is a position in the new text, so the length is read again after the insertion.
  placed.setPosition(std::clamp<int>(caret, 0, editor_->document()->characterCount() - 1));
  editor_->setTextCursor(placed);
}

void CellEditorPickTarget::select(Utf16Span range) {
  if (!editor_) return;
  const int length = editor_->document()->characterCount() - 1;
  QTextCursor cursor = editor_->textCursor();
  cursor.setPosition(std::clamp<int>(range.location, 0, length));
  cursor.setPosition(std::clamp<int>(range.location + range.length, 0, length), QTextCursor::KeepAnchor);
  editor_->setTextCursor(cursor);
}

void CellEditorPickTarget::showReferenceColors(const std::vector<ReferenceColorSpan>& spans) {
  if (editor_) editor_->showReferenceColors(spans);
}

void CellEditorPickTarget::focusEditor() {
  if (editor_) editor_->setFocus();
}

QWidget* CellEditorPickTarget::editorWidget() const { return editor_; }

}  // namespace tarnell
