#pragma once
// The text view that lies over a cell while the user types into it. It keeps the cell as it
// was when editing began and a draft of the cell as it would be stored; it shows the text in
// the cell's font and colours, grows with its text, takes only plain text from a paste (and
// refuses a paste past the cell limit with a sentence), and hands the keys that end an edit to
// the grid. Positions are UTF-16 units, as QTextDocument counts them.
#include <QPlainTextEdit>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calculation/FormulaPattern.h"
#include "editing/FormulaReferencePicking.h"
#include "model/Cell.h"
#include <cstdint>

class QKeyEvent;
class QResizeEvent;
class QMimeData;

namespace tarnell {

class CellTextEditor final : public QPlainTextEdit {
 public:
  // `sourceCell` is the cell as stored (with its display style); `literalText` hides the
  // leading apostrophe of a literal text; `numeric` and `boolean` describe its value when
  // editing began.
  CellTextEditor(QWidget* parent, Cell sourceCell, bool literalText, bool numeric, bool boolean);

  // The editor's text read as a cell input: with the apostrophe in front for literal text.
  std::string inputText() const;
  const Cell& sourceCell() const { return sourceCell_; }
  const Cell& draftCell() const { return draftCell_; }
  bool literalText() const { return literalText_; }
  bool numeric() const { return numeric_; }
  bool boolean() const { return boolean_; }
  // The commit takes the draft's runs only once its character styles were changed.
  bool hasCustomTextStyle() const { return hasCustomTextStyle_; }

  // Sets the first text (not undoable) and puts the caret at its end.
  void setFirstText(const std::string& text);
  // Brings the draft up to date after a change of text.
  void applyDraftTextStyle();
  // Styles the selected characters of the draft (the character commands while a cell is
  // edited): the transform makes the draft's new runs from the text, the runs, the cell's
  // style and the selected UTF-16 range. False, changing nothing, without selected characters,
  // for a formula and for a number or truth value. One step of the editor's own undo, named
  // `actionName`; the document is not touched.
  using RunTransform = std::function<std::vector<RichRun>(std::string_view text,
                                                          const std::optional<std::vector<RichRun>>& runs,
                                                          const CellStyle& base, std::size_t location,
                                                          std::size_t length)>;
  bool applyRunStyleToSelection(const std::string& actionName, const RunTransform& transform);
  // The editor's undo and redo of character styles: false when the next step is a text edit
  // (the text view's own undo) or there is none.
  bool undoTextStyle();
  bool redoTextStyle();
  // The style at the start of the selection, from the draft's runs.
  CellStyle styleAtSelection() const;

  // Paints the reference spans of a formula in their colours (no change of the text or undo).
  void showReferenceColors(const std::vector<ReferenceColorSpan>& spans);

  // Places the text block at the top, middle or bottom of the editor, as the cell places it:
  // its vertical alignment, or the middle for a style made here and the bottom for one read
  // from a file. Called after each change of text or size.
  void placeTextVertically();
  // Where the text block starts, in points from the editor's top.
  int textTop() const { return textTop_; }
  // Stacked text (rotation 255): one character (grapheme) per line, each line placed left,
  // centred or right by the cell's horizontal alignment (centred when it has none).
  bool stacked() const { return stacked_; }

  // The size the text needs at the editor's font (at least the cell's).
  QSizeF wantedSize(const QSizeF& cellSize) const;

  // A key the grid may take before the text view: Return, Tab, Escape and the keys of an open
  // completion list. True when it was taken.
  std::function<bool(QKeyEvent* event)> commandKey;
  // After every change of the text and of the caret.
  std::function<void()> textEdited;
  std::function<void()> caretMoved;
  // A refused paste: the sentence to show.
  std::function<void(const std::string& message)> refused;
  // The wheel scrolls the sheet, never the editor's own text.
  std::function<void(QWheelEvent* event)> wheelScroll;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  Cell sourceCell_;
  Cell draftCell_;
  bool literalText_ = false;
  bool numeric_ = false;
  bool boolean_ = false;
  bool hasCustomTextStyle_ = false;

  // A styling step: the draft before and after, for the text as it was then.
  struct TextStyleStep {
    std::string name;
    Cell before;
    Cell after;
    std::uint64_t revision = 0;
  };
  void paintDraftRuns();
  void layOutStackedLines();
  // The height of the laid-out text, in points.
  double textHeight() const;
  std::vector<TextStyleStep> styleUndo_;
  std::vector<TextStyleStep> styleRedo_;
  std::uint64_t textRevision_ = 0;
  bool restyling_ = false;
  bool stacked_ = false;
  bool layingOutStacked_ = false;
  int textTop_ = 0;
};

}  // namespace tarnell
