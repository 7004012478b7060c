/*
 * Edits a cell's text while keeping a draft cell in step with it. Each text change raises
 * textRevision_, drops the style redo steps and runs applyDraftTextStyle, which updates the
 * draft's input and runs, paints them over the text and places the text vertically. Character
 * styling changes only the draft and has its own undo and redo lists; a step applies only while
 * the text revision is the one it was made at. Stacked text is laid out again by
 * layOutStackedLines whenever the document layout reports an update.
 */
#include "editing/ui/CellTextEditor.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextCursor>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <variant>

#include "editing/CellCommit.h"
#include "formatting/TextRuns.h"
#include "formatting/BorderStroke.h"
#include "formatting/ui/CellFont.h"
#include "model/StandardCellLook.h"
#include "theme/ui/ThemedControls.h"

namespace tarnell {

// The draft is copied from the member sourceCell_, because the parameter has been moved from by
// then. This relies on sourceCell_ being declared before draftCell_.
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
  stacked_ = style.textRotation == 255;
  if (stacked_) {
    // The text view lays its lines out again after every change of text, size or font, and
    // says so through these signals before anything is painted: the stacked lines replace
    // them there.
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    QObject::connect(layout, &QAbstractTextDocumentLayout::update, this, [this] { layOutStackedLines(); });
    QObject::connect(layout, &QAbstractTextDocumentLayout::updateBlock, this, [this] { layOutStackedLines(); });
  }
  // paintDraftRuns marks the whole document dirty, which can be reported as a change of text.
  // restyling_ keeps such a report from counting as an edit, which would raise the revision and
  // start the painting again.
  QObject::connect(this, &QPlainTextEdit::textChanged, this, [this] {
    if (restyling_) return;
    ++textRevision_;
    styleRedo_.clear();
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
  // With the editor's signals blocked, the textChanged handler does not run: the revision stays as
  // it was and textEdited is not called. The draft is therefore brought up to date by hand below.
  const QSignalBlocker quiet(this);
  setPlainText(QString::fromStdString(text));
  document()->clearUndoRedoStacks();
  moveCursor(QTextCursor::End);
  applyDraftTextStyle();
}

void CellTextEditor::applyDraftTextStyle() {
  // An input method composing text is left alone until it commits.
  if (!textCursor().block().layout()->preeditAreaText().isEmpty()) return;
  // The input is stored before anything else is decided, since whether the runs may stay depends
  // on it.
  draftCell_.input = inputText();
  const std::string& input = draftCell_.input;
  const bool formula = !input.empty() && input.front() == '=';
  if (draftCell_.richRuns()) {
    // A formula, a number or a truth value carries no runs, so typing one drops them. With
    // literalText_ set the input starts with an apostrophe, and digits such as 12 stay text and
    // keep their runs.
    const Value value = literalInputValue(input);
    const bool plainValue = !literalText_ && (std::holds_alternative<Value::Number>(value.kind) ||
                                             std::holds_alternative<Value::Bool>(value.kind));
    if (formula || plainValue) {
      draftCell_.setRichRuns(std::nullopt);
    } else {
      // The runs carry their own pieces of text, so after an edit they must be fitted to the new
      // text or the painted ranges would no longer line up.
      draftCell_.setRichRuns(remapTextRuns(*draftCell_.richRuns(), toPlainText().toStdString()));
    }
  }
  // Reference colours belong to a formula; they are cleared as soon as the text stops being one.
  if (!formula) setExtraSelections({});
  paintDraftRuns();
  placeTextVertically();
}

// Walks blocks and runs side by side, cutting each run at block ends. For the runs "ab" and
// "cd\nef", the first block gets the ranges 0 to 2 and 2 to 4; the next block starts at offset 5
// and takes its 2 characters from the second run.
void CellTextEditor::paintDraftRuns() {
  // The runs are drawn through the blocks' layouts, as a highlighter does: the text and its
  // undo history stay as typed.
  const bool wasRestyling = restyling_;
  // The earlier value is put back at the end, so a nested call does not clear the flag for its
  // caller.
  restyling_ = true;
  const std::vector<RichRun> noRuns;
  const std::vector<RichRun>& runs = draftCell_.richRuns() ? *draftCell_.richRuns() : noRuns;
  const Cell shown = cellWithDisplayStyle(draftCell_, sourceCell_.style(), {});
  int offset = 0;  // UTF-16 position in the document, block separators counted
  std::size_t runIndex = 0;
  int runStart = 0;
  // The search only moves forward, so positions must be asked for in ascending order. Lengths come
  // from the draft's runs and the result from the displayed cell's run at the same index, so both
  // lists must match. Empty runs are passed over.
  const auto runAt = [&](int position) -> const RichRun* {
    while (runIndex < runs.size()) {
      const int length = static_cast<int>(utf16UnitCount(runs[runIndex].text));
      if (position < runStart + length) return &(*shown.richRuns())[runIndex];
      runStart += length;
      ++runIndex;
    }
    return nullptr;
  };
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
    QList<QTextLayout::FormatRange> ranges;
    // A block's length includes its separator, which gets no format but still counts in offset
    // below.
    const int length = block.length() - 1;
    int at = 0;
    while (!runs.empty() && at < length) {
      const RichRun* run = runAt(offset + at);
      if (!run) break;
      // The run's end is turned from a document position into one inside this block, and cut at
      // the block's end.
      const int end = std::min(length, runStart + static_cast<int>(utf16UnitCount(run->text)) - offset);
      QTextLayout::FormatRange range;
      range.start = at;
      range.length = end - at;
      range.format.setFont(cellFont(run->styleBox.value()));
      range.format.setForeground(toQColor(colorFromHex(run->styleBox->foreground, kDefaultInkColor)));
      ranges.append(range);
      at = end;
    }
    // Set even when there are no ranges, so that formats left from dropped runs disappear.
    block.layout()->setFormats(ranges);
    offset += block.length();
  }
  // Formats set on a layout do not redraw by themselves; this makes the document lay out and paint
  // its text again.
  document()->markContentsDirty(0, document()->characterCount());
  restyling_ = wasRestyling;
}

// Refuses before touching the draft, then records the whole draft before and after the transform.
// Since the text does not change, the revision stays the same and the new step can be undone at
// once.
bool CellTextEditor::applyRunStyleToSelection(const std::string& actionName, const RunTransform& transform) {
  const QTextCursor cursor = textCursor();
  const int location = cursor.selectionStart();
  const int length = cursor.selectionEnd() - location;
  if (length <= 0) return false;
  const std::string input = inputText();
  if (!input.empty() && input.front() == '=') return false;
  const Value value = literalInputValue(input);
  if (!literalText_ && (std::holds_alternative<Value::Number>(value.kind) || std::holds_alternative<Value::Bool>(value.kind))) {
    return false;
  }
  TextStyleStep step;
  step.name = actionName;
  step.before = draftCell_;
  draftCell_.setRichRuns(transform(toPlainText().toStdString(), draftCell_.richRuns(), draftCell_.style(),
                                  static_cast<std::size_t>(location), static_cast<std::size_t>(length)));
  hasCustomTextStyle_ = true;
  step.after = draftCell_;
  step.revision = textRevision_;
  styleUndo_.push_back(std::move(step));
  // A new styling starts a new branch, so steps undone earlier can no longer be redone.
  styleRedo_.clear();
  applyDraftTextStyle();
  if (textEdited) textEdited();
  return true;
}

// Steps back only if the text is still at the revision the styling was made at. After typing, the
// revisions differ, and false lets keyPressEvent pass the key on to the text view's undo.
bool CellTextEditor::undoTextStyle() {
  if (styleUndo_.empty() || styleUndo_.back().revision != textRevision_) return false;
  TextStyleStep step = std::move(styleUndo_.back());
  styleUndo_.pop_back();
  // Copied rather than moved, because the same step goes on to the redo list with both of its
  // drafts.
  draftCell_ = step.before;
  // Stays true after an undo as well: the draft's runs remain the ones that count.
  hasCustomTextStyle_ = true;
  styleRedo_.push_back(std::move(step));
  applyDraftTextStyle();
  if (textEdited) textEdited();
  return true;
}

// Mirrors undoTextStyle. A text change clears the redo list, and the revision check guards the
// same rule.
bool CellTextEditor::redoTextStyle() {
  if (styleRedo_.empty() || styleRedo_.back().revision != textRevision_) return false;
  TextStyleStep step = std::move(styleRedo_.back());
  styleRedo_.pop_back();
  draftCell_ = step.after;
  hasCustomTextStyle_ = true;
  styleUndo_.push_back(std::move(step));
  applyDraftTextStyle();
  if (textEdited) textEdited();
  return true;
}

CellStyle CellTextEditor::styleAtSelection() const {
  return styleAtSelectedText(static_cast<std::size_t>(textCursor().selectionStart()), draftCell_.richRuns(),
                             draftCell_.style());
}

void CellTextEditor::showReferenceColors(const std::vector<ReferenceColorSpan>& spans) {
  QList<QTextEdit::ExtraSelection> selections;
  for (const ReferenceColorSpan& span : spans) {
    QTextEdit::ExtraSelection selection;
    selection.cursor = QTextCursor(document());
    // Positions are used unclamped, so the spans must have been made from the text the editor
    // holds now, and colorIndex must be a valid index into the highlight colours.
    selection.cursor.setPosition(span.span.location);
    selection.cursor.setPosition(span.span.location + span.span.length, QTextCursor::KeepAnchor);
    selection.format.setForeground(toQColor(referenceHighlightColors()[static_cast<std::size_t>(span.colorIndex)]));
    selections.append(selection);
  }
  // Replaces the whole previous list, so an empty vector of spans removes all reference colours.
  setExtraSelections(selections);
}

void CellTextEditor::layOutStackedLines() {
  // Laying out can raise the update signals that call this method; the flag stops it from entering
  // itself.
  if (!stacked_ || layingOutStacked_) return;
  layingOutStacked_ = true;
  const std::string alignment = sourceCell_.style().horizontal.value_or("center");
  const double margin = document()->documentMargin();
  const double available = std::max(static_cast<double>(viewport()->width()) - 2 * margin, 1.0);
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
    QTextLayout* layout = block.layout();
    if (!layout) continue;
    QTextOption option = layout->textOption();
    option.setWrapMode(QTextOption::WrapAnywhere);
    // The text starts at the left of its own line, because the horizontal place is worked out
    // below and set as the line's position.
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    layout->setTextOption(option);
    layout->clearLayout();
    layout->beginLayout();
    double y = 0;
    int lines = 0;
    for (;;) {
      QTextLine line = layout->createLine();
      if (!line.isValid()) break;
      // A line a quarter point wide takes exactly one grapheme: breaks fall only between them.
      line.setLineWidth(0.25);
      // Each line is moved by the free space beside its natural width. With 40 available and a
      // width of 7.3, the line counts as 8.25 wide, 31.75 is free, and centring puts it at 15.875
      // plus the margin. A character wider than the space starts at the margin.
      const double width = std::max(std::ceil(line.naturalTextWidth()) + 0.25, 1.0);
      const double free = std::max(available, width) - width;
      const double x = alignment == "right" ? free : alignment == "left" ? 0 : free * 0.5;
      line.setPosition(QPointF(margin + x, y));
      y += line.height();
      ++lines;
    }
    layout->endLayout();
    // The block is told its new number of lines, so that the view's line counting agrees with this
    // layout.
    block.setLineCount(lines);
  }
  layingOutStacked_ = false;
  viewport()->update();
}

// Without wrapping each block is one line, so blocks times line spacing is enough. Stacked text
// adds up the heights of the laid-out blocks and counts at least one line, even when empty.
double CellTextEditor::textHeight() const {
  if (!stacked_) return std::max(blockCount(), 1) * QFontMetricsF(font()).lineSpacing();
  double height = 0;
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
    if (const QTextLayout* layout = block.layout()) height += layout->boundingRect().height();
  }
  return std::max(height, QFontMetricsF(font()).lineSpacing());
}

QSizeF CellTextEditor::wantedSize(const QSizeF& cellSize) const {
  const QFontMetricsF metrics(font());
  if (stacked_) {
    // As wide as the widest character, as tall as the column of characters.
    double width = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
      const QTextLayout* layout = block.layout();
      for (int i = 0; layout && i < layout->lineCount(); ++i) width = std::max(width, layout->lineAt(i).naturalTextWidth());
    }
    const double margin = 2 * document()->documentMargin() + 4;
    return QSizeF(std::max(cellSize.width(), width + margin), std::max(cellSize.height(), textHeight() + margin));
  }
  double width = 0;
  int lines = 0;
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
    width = std::max(width, metrics.horizontalAdvance(block.text()));
    ++lines;
  }
  // The document margin of 2 on both sides plus 4 spare gives 8. Three lines with a spacing of 15
  // want 53, and a taller cell keeps its own height.
  const double margin = 2 * document()->documentMargin() + 4;
  return QSizeF(std::max(cellSize.width(), width + margin),
                std::max(cellSize.height(), std::max(lines, 1) * metrics.lineSpacing() + margin));
}

// The order matters: commandKey sees every key first, then style undo and redo, then line breaks,
// and only what is left reaches the text view.
void CellTextEditor::keyPressEvent(QKeyEvent* event) {
  if (commandKey && commandKey(event)) {
    event->accept();
    return;
  }
  // A styling made after the last text change is undone first, by the editor's own undo.
  if ((event->matches(QKeySequence::Undo) && undoTextStyle()) || (event->matches(QKeySequence::Redo) && redoTextStyle())) {
    event->accept();
    return;
  }
  // Return with Alt or Control breaks the line, provided commandKey has not taken the key already.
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
  // A QString's length is its UTF-16 units, as the cell limit counts them.
  const QString pasted = source->text();
  const QTextCursor cursor = textCursor();
  const std::size_t current = static_cast<std::size_t>(toPlainText().size());
  // The selected length is passed separately because the paste replaces the selection.
  const std::size_t selected = static_cast<std::size_t>(cursor.selectedText().size());
  if (const std::optional<std::string> refusal =
          editorPasteRefusal(current, selected, static_cast<std::size_t>(pasted.size()))) {
    if (refused) refused(*refusal);
    return;
  }
  insertPlainText(pasted);
}

void CellTextEditor::placeTextVertically() {
  const CellStyle& style = sourceCell_.style();
  // Stacked text sits at the bottom unless the cell places it.
  const std::string placement = style.vertical || !stacked_ ? shownVerticalAlignment(style) : "bottom";
  // Uses the editor's own height, which the viewport margin set below does not change. With a
  // height of 40, text of 15 and margins of 2, 21 is free: centring starts the text at 10, the
  // bottom at 21. Text taller than the editor starts at 0.
  const double free = std::max(static_cast<double>(height()) - (textHeight() + 2 * document()->documentMargin()), 0.0);
  int top = 0;
  if (placement == "center") {
    top = static_cast<int>(std::floor(free / 2));
  } else if (placement != "top") {
    top = static_cast<int>(std::floor(free));
  }
  // Changing the viewport margins resizes the viewport, which leads back here through resizeEvent.
  // Storing the new top first and skipping an equal one ends that loop.
  if (top != textTop_) {
    textTop_ = top;
    setViewportMargins(0, top, 0, 0);
  }
}

void CellTextEditor::resizeEvent(QResizeEvent* event) {
  QPlainTextEdit::resizeEvent(event);
  placeTextVertically();
}

void CellTextEditor::wheelEvent(QWheelEvent* event) {
  if (wheelScroll) wheelScroll(event);
  // Accepted even without a handler, so the event does not travel on to the parent widget.
  event->accept();
}

}  // namespace tarnell
