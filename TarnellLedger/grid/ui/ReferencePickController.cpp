/*
 * Turns clicks and drags on the grid into reference text in a formula editor, and keeps the
 * editor's colours in step with the outlines drawn on the sheet. A pick runs from begin through
 * drag to end; begin remembers the editor, and the later calls touch it only while the context
 * still names that same one. Picked text goes through apply, which recolours the formula after
 * writing. colorFormulaText compares new outlines with the remembered ones to decide on a repaint,
 * and paintOutlines works them out again when the grid draws.
 */
#include "grid/ui/ReferencePickController.h"

#include "editing/FormulaReferenceText.h"
#include "editing/FunctionCompletion.h"
#include "grid/ui/GridView.h"
#include "theme/ui/ThemedControls.h"

namespace tarnell {

namespace {
bool isFormulaText(const std::string& text) { return !text.empty() && text.front() == '='; }
}  // namespace

bool ReferencePickController::begin(Address cell) {
  FormulaPickTarget* editor = context_.editorForPick ? context_.editorForPick() : nullptr;
  const Sheet* shown = grid_.currentSheet();
  // A refusal leaves picker_ and editor_ as they were. Empty text is no formula, so a click beside
  // an empty editor is refused too.
  if (!editor || !shown || !isFormulaText(editor->text())) return false;
  // Without a formulaSheetID callback the formula counts as belonging to the shown sheet.
  const bool otherSheet = context_.formulaSheetID && context_.formulaSheetID() != shown->id;
  editor_ = editor;
  apply(picker_.begin(cell, editor->text(), editor->selectedRange(), otherSheet, shown->name), *editor);
  editor->focusEditor();
  return true;
}

bool ReferencePickController::editorStillOpen() {
  FormulaPickTarget* current = context_.editorForPick ? context_.editorForPick() : nullptr;
  // Only the pointers are compared: editor_ may point to an editor that is gone, so it must not be
  // dereferenced until this has passed.
  if (editor_ && current == editor_) return true;
  // The editor went away during the pick: nothing more is written.
  picker_.reset();
  editor_ = nullptr;
  return false;
}

void ReferencePickController::drag(Address cell) {
  const Sheet* shown = grid_.currentSheet();
  if (!editorStillOpen() || !shown) return;
  const bool otherSheet = context_.formulaSheetID && context_.formulaSheetID() != shown->id;
  if (const std::optional<PickedText> picked = picker_.dragTo(cell, otherSheet, shown->name)) apply(*picked, *editor_);
}

void ReferencePickController::end() {
  // The picker's drag ends even when the editor has closed meanwhile; editorStillOpen then resets
  // the picker as well.
  picker_.end();
  if (editorStillOpen()) editor_->focusEditor();
  editor_ = nullptr;
}

void ReferencePickController::apply(const PickedText& picked, FormulaPickTarget& editor) {
  editor.replaceRange(picked.replaced, picked.referenceText, picked.caret);
  colorFormulaText(editor);
}

void ReferencePickController::colorFormulaText(FormulaPickTarget& editor) {
  const std::string text = editor.text();
  if (isFormulaText(text)) {
    editor.showReferenceColors(referenceColorSpans(text));
    const std::optional<std::string> hint = argumentHint(text, editor.selectedRange().location);
    if (hint && context_.showHint) context_.showHint(*hint);
  }
  // The grid repaints only when the outlines change: most keystrokes leave them as they are,
  // and a repaint of the whole sheet on each would cost more than the typing itself.
  const Sheet* shown = grid_.currentSheet();
  // Stays empty for text that is no formula, so deleting the leading "=" differs from the
  // remembered outlines and the repaint removes them.
  std::vector<ReferenceOutline> outlines;
  if (isFormulaText(text) && shown && context_.workbook && context_.formulaSheetID) {
    outlines = referenceOutlines(text, context_.workbook(), context_.formulaSheetID(), shown->id);
  }
  const std::string sheetID = shown ? shown->id : std::string();
  if (&editor != outlinedEditor_ || outlines != outlined_ || sheetID != outlinedSheet_) grid_.update();
  outlinedEditor_ = &editor;
  outlined_ = std::move(outlines);
  outlinedSheet_ = sheetID;
}

bool ReferencePickController::cycleAbsoluteReferences(FormulaPickTarget& editor) {
  const std::string text = editor.text();
  const std::optional<CycledReferences> cycled = tarnell::cycleAbsoluteReferences(text, editor.selectedRange());
  if (!cycled) return false;
  // The whole text is replaced, which moves the caret, so the selection is set only afterwards.
  editor.replaceRange(Utf16Span{0, utf16Length(text)}, cycled->text, cycled->selection.end());
  editor.select(cycled->selection);
  colorFormulaText(editor);
  return true;
}

void ReferencePickController::paintOutlines(QPainter& painter, const GridRect& viewport) {
  const std::optional<std::string> formula = context_.formulaText ? context_.formulaText() : std::nullopt;
  const Sheet* shown = grid_.currentSheet();
  if (!formula || !shown || !context_.workbook || !context_.formulaSheetID) return;
  const std::vector<ReferenceOutline> outlines =
      referenceOutlines(*formula, context_.workbook(), context_.formulaSheetID(), shown->id);
  if (outlines.empty()) return;
  const GridGeometry& geometry = grid_.geometry();
  for (const GridRegion& region : geometry.visibleRegions(viewport)) {
    if (region.rect.isEmpty()) continue;
    painter.save();
    // Each region clips its own drawing, so an outline that crosses regions does not spill from
    // one into the next.
    painter.setClipRect(QRectF(region.rect.x, region.rect.y, region.rect.width, region.rect.height),
                        Qt::IntersectClip);
    painter.setBrush(Qt::NoBrush);
    for (const ReferenceOutline& outline : outlines) {
      const GridRect a = geometry.cellRect(outline.range.start.row, outline.range.start.col, viewport);
      const GridRect b = geometry.cellRect(outline.range.end.row, outline.range.end.col, viewport);
      if (a.isZero() || b.isZero()) continue;
      // The two corner cells span the range: for B2:D5 the box is the union of B2 and D5.
      const QRectF box = QRectF(a.x, a.y, a.width, a.height).united(QRectF(b.x, b.y, b.width, b.height));
      painter.setPen(QPen(toQColor(referenceHighlightColors()[static_cast<std::size_t>(outline.colorIndex)]), 2));
      // The pen is 2 wide and centred on its line. Moving the box in by 1 keeps the stroke inside
      // the cells: edges at 0 and 80 are drawn at 1 and 79, covering 0 to 2 and 78 to 80.
      painter.drawRect(box.adjusted(1, 1, -1, -1));
    }
    painter.restore();
  }
}

}  // namespace tarnell
