/*
 * Sets up a read-only text box of fixed size entirely in its constructor; the text goes in last,
 * once font, wrapping and direction are settled.
 */
#include "data-tools/ui/WorkflowPreviewView.h"

#include <QFontDatabase>
#include <QTextOption>

namespace tarnell {

WorkflowPreviewView::WorkflowPreviewView(const QString& previewText, QWidget* parent) : QPlainTextEdit(parent) {
  setObjectName(QStringLiteral("WorkflowPreviewView"));
  setAccessibleName(QStringLiteral("Change preview"));
  setReadOnly(true);
  // Comes after setReadOnly, which sets interaction flags of its own; the keyboard flag lets the
  // text be selected without a mouse.
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setFrameShape(QFrame::StyledPanel);
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSize(11);
  setFont(font);
  // Cell texts in any script read left to right, one change a line.
  QTextOption option = document()->defaultTextOption();
  // The option is a copy, so these changes take effect only once it is handed back to the
  // document.
  option.setAlignment(Qt::AlignLeft);
  option.setTextDirection(Qt::LeftToRight);
  document()->setDefaultTextOption(option);
  setLayoutDirection(Qt::LeftToRight);
  setPlainText(previewText);
  setFixedSize(620, 300);
}

}  // namespace tarnell
