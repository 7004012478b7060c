#include "editing/ui/CellTextEditor.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QWheelEvent>

#include <algorithm>

#include "editing/CellCommit.h"
#include "formatting/BorderStroke.h"
#include "formatting/ui/CellFont.h"
#include "theme/ui/ThemedControls.h"

namespace tarnell {

CellTextEditor::CellTextEditor(QWidget* parent, Cell sourceCell, bool literalText, bool numeric, bool boolean)
    : QPlainTextEdit(parent),
      sourceCell_(std::move(sourceCell)),
      draftCell_(sourceCell_),
      literalText_(literalText),
      numeric_(numeric),
      boolean_(boolean) {
  const CellStyle& style = sourceCell_.style();
  setFrameShape(QFrame::NoFrame);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setTabChangesFocus(false);
  setAccessibleName(QStringLiteral("Edit cell"));
  document()->setDocumentMargin(2);
  QFont font = cellFont(style);
  setFont(font);
  QPalette colors = palette();
  const QColor fill = toQColor(colorFromHex(style.fill, RGBColor{1, 1, 1, 1}));
  const QColor ink = toQColor(colorFromHex(style.foreground, kDefaultInkColor));
  colors.setColor(QPalette::Base, fill);
  colors.setColor(QPalette::Text, ink);
  setPalette(colors);
  setCursorWidth(1);
  QObject::connect(this, &QPlainTextEdit::textChanged, this, [this] {
    applyDraftTextStyle();
    if (textEdited) textEdited();
  });
  QObject::connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] {
    if (caretMoved) caretMoved();
  });
}

std::string CellTextEditor::inputText() const {
  const std::string text = toPlainText().toStdString();
  return literalText_ ? "'" + text : text;
}

void CellTextEditor::setFirstText(const std::string& text) {
  const QSignalBlocker quiet(this);
  setPlainText(QString::fromStdString(text));
  document()->clearUndoRedoStacks();
  moveCursor(QTextCursor::End);
  applyDraftTextStyle();
}

void CellTextEditor::applyDraftTextStyle() {
  // An input method composing text is left alone until it commits.
  if (!textCursor().block().layout()->preeditAreaText().isEmpty()) return;
  draftCell_.input = inputText();
  const std::string& input = draftCell_.input;
  const bool formula = !input.empty() && input.front() == '=';
  if (!formula) setExtraSelections({});
}

void CellTextEditor::showReferenceColors(const std::vector<ReferenceColorSpan>& spans) {
  QList<QTextEdit::ExtraSelection> selections;
  for (const ReferenceColorSpan& span : spans) {
    QTextEdit::ExtraSelection selection;
    selection.cursor = QTextCursor(document());
    selection.cursor.setPosition(span.span.location);
    selection.cursor.setPosition(span.span.location + span.span.length, QTextCursor::KeepAnchor);
    selection.format.setForeground(toQColor(referenceHighlightColors()[static_cast<std::size_t>(span.colorIndex)]));
    selections.append(selection);
  }
  setExtraSelections(selections);
}

QSizeF CellTextEditor::wantedSize(const QSizeF& cellSize) const {
  const QFontMetricsF metrics(font());
  double width = 0;
  int lines = 0;
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
    width = std::max(width, metrics.horizontalAdvance(block.text()));
    ++lines;
  }
  const double margin = 2 * document()->documentMargin() + 4;
  return QSizeF(std::max(cellSize.width(), width + margin),
                std::max(cellSize.height(), std::max(lines, 1) * metrics.lineSpacing() + margin));
}

void CellTextEditor::keyPressEvent(QKeyEvent* event) {
  if (commandKey && commandKey(event)) {
    event->accept();
    return;
  }
  const bool lineBreak = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
                         (event->modifiers() & (Qt::AltModifier | Qt::ControlModifier));
  if (lineBreak) {
    insertPlainText(QStringLiteral("\n"));
    event->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

bool CellTextEditor::canInsertFromMimeData(const QMimeData* source) const { return source && source->hasText(); }

void CellTextEditor::insertFromMimeData(const QMimeData* source) {
  // Only the plain string comes along: the typing attributes apply to it.
  if (!source || !source->hasText()) return;
  const QByteArray pasted = source->text().toUtf8();
  const QTextCursor cursor = textCursor();
  const std::size_t current = static_cast<std::size_t>(inputText().size());
  const std::size_t selected = static_cast<std::size_t>(cursor.selectedText().toUtf8().size());
  if (const std::optional<std::string> refusal =
          editorPasteRefusal(current, selected, static_cast<std::size_t>(pasted.size()))) {
    if (refused) refused(*refusal);
    return;
  }
  insertPlainText(source->text());
}

void CellTextEditor::wheelEvent(QWheelEvent* event) {
  if (wheelScroll) wheelScroll(event);
  event->accept();
}

}  // namespace tarnell
