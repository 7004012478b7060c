/*
 * Lets formula picking and completion work on a single-line field, mapping spans and carets
 * straight onto its cursor and selection. The field is held by a guarded pointer, so once it is
 * destroyed reads give empty results and the other calls do nothing.
 */
#include "editing/ui/LineEditPickTarget.h"

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTextCharFormat>

#include <algorithm>

#include "theme/ui/ThemedControls.h"

namespace tarnell {

std::string LineEditPickTarget::text() const { return field_ ? field_->text().toStdString() : std::string(); }

Utf16Span LineEditPickTarget::selectedRange() const {
  if (!field_) return {};
  if (field_->hasSelectedText()) {
    return Utf16Span{static_cast<int32_t>(field_->selectionStart()), static_cast<int32_t>(field_->selectionLength())};
  }
  return Utf16Span{static_cast<int32_t>(field_->cursorPosition()), 0};
}

void LineEditPickTarget::replaceRange(Utf16Span range, const std::string& replacement, int32_t caret) {
  if (!field_) return;
  const int length = static_cast<int>(field_->text().size());
  // The range is cut to the text: in a 5-unit text, location 3 with length 10 becomes start 3 and
  // count 2.
  const int start = std::clamp<int>(range.location, 0, length);
  const int count = std::clamp<int>(range.length, 0, length - start);
  if (count > 0) {
    field_->setSelection(start, count);
  } else {
    // With nothing to replace, an earlier selection has to go, or insert() would overwrite it.
    field_->deselect();
    field_->setCursorPosition(start);
  }
  // insert() replaces the selection as one step of the field's own undo.
  field_->insert(QString::fromStdString(replacement));
  field_->setCursorPosition(caret);
}

void LineEditPickTarget::select(Utf16Span range) {
  if (field_) field_->setSelection(range.location, range.length);
}

void LineEditPickTarget::showReferenceColors(const std::vector<ReferenceColorSpan>& spans) {
  if (!field_) return;
  // A line edit draws formats given as input-method attributes, placed relative to the caret.
  QList<QInputMethodEvent::Attribute> attributes;
  // Attribute starts are offsets from the caret: a span at 1 with the caret at 4 starts at -3. The
  // event has no preedit text, so it brings formats only, and an empty span list still sends it to
  // drop earlier colours.
  const int caret = field_->cursorPosition();
  for (const ReferenceColorSpan& span : spans) {
    QTextCharFormat format;
    format.setForeground(toQColor(referenceHighlightColors()[static_cast<std::size_t>(span.colorIndex)]));
    attributes.append(QInputMethodEvent::Attribute(QInputMethodEvent::TextFormat, span.span.location - caret,
                                                   span.span.length, format));
  }
  QInputMethodEvent event(QString(), attributes);
  QCoreApplication::sendEvent(field_, &event);
}

QWidget* LineEditPickTarget::editorWidget() const { return field_; }

void LineEditPickTarget::focusEditor() {
  if (field_) field_->setFocus();
}

}  // namespace tarnell
