/*
 * Colours the references of a formula being typed and turns pointing at grid cells into reference
 * text. The text spans and the grid outlines both number the tokens of formulaReferences from
 * zero, so a reference has the same colour index in both places. The picker holds two pieces of
 * state: the running drag, which begin starts and dragTo updates through insert, and the last
 * insertion, which outlives end() so that the next click can replace it.
 */
#include "editing/FormulaReferencePicking.h"

#include <algorithm>

#include "editing/FormulaReferenceText.h"
#include "model/Workbook.h"

namespace tarnell {

const std::array<RGBColor, 6>& referenceHighlightColors() {
  // Blue, orange, purple, pink, green and teal, as the desktop's accent colours give them.
  static const std::array<RGBColor, 6> colors = [] {
    const int rgb[6][3] = {{0, 122, 255}, {255, 149, 0}, {175, 82, 222}, {255, 45, 85}, {40, 205, 65}, {89, 173, 196}};
    std::array<RGBColor, 6> made;
    for (std::size_t i = 0; i < made.size(); ++i) made[i] = RGBColor{rgb[i][0] / 255.0, rgb[i][1] / 255.0, rgb[i][2] / 255.0, 1};
    return made;
  }();
  return colors;
}

std::vector<ReferenceColorSpan> referenceColorSpans(std::string_view formula) {
  std::vector<ReferenceColorSpan> spans;
  int index = 0;
  for (const FormulaReferenceToken& token : formulaReferences(formula)) {
    spans.push_back(ReferenceColorSpan{token.span, index++ % 6});
  }
  return spans;
}

std::vector<ReferenceOutline> referenceOutlines(std::string_view formula, const Workbook& workbook,
                                                const std::string& formulaSheetID, const std::string& shownSheetID) {
  std::vector<ReferenceOutline> outlines;
  int index = 0;
  for (const FormulaReferenceToken& token : formulaReferences(formula)) {
    // The index advances before the reference is resolved, so one that is dropped below still uses
    // up its colour: for =Other!A1+B2 shown on the formula's own sheet, B2 is outlined with index
    // 1, as in the text.
    const int color = index++ % 6;
    const std::optional<ResolvedReference> resolved = resolveReferenceToken(token, workbook, formulaSheetID);
    if (resolved && resolved->sheetID == shownSheetID) outlines.push_back(ReferenceOutline{color, resolved->range});
  }
  return outlines;
}

std::string pickedReferenceText(Address start, Address current, bool otherSheet, std::string_view shownSheetName) {
  // A drag may run up or to the left, so rows and columns are sorted separately: from C1 to A3 the
  // text is A1:C3.
  const Address topLeft{std::min(start.row, current.row), std::min(start.col, current.col)};
  const Address bottomRight{std::max(start.row, current.row), std::max(start.col, current.col)};
  std::string text = cellKey(topLeft);
  if (start != current) {
    text += ':';
    text += cellKey(bottomRight);
  }
  if (!otherSheet) return text;
  std::string quoted = "'";
  for (const char c : shownSheetName) {
    quoted += c;
    // A quote inside the name is doubled, so that it does not end the quoted part: It's becomes
    // 'It''s'!A1.
    if (c == '\'') quoted += '\'';
  }
  return quoted + "'!" + text;
}

PickedText FormulaReferencePicker::begin(Address cell, std::string_view text, Utf16Span selection, bool otherSheet,
                                         std::string_view shownSheetName) {
  Utf16Span span = selection;
  // A click right after a pick replaces that reference, as long as nothing was typed and the
  // caret still stands just after it.
  if (last_ && last_->snapshot == text && selection.length == 0 && selection.location == last_->span.end()) {
    span = last_->span;
  }
  const int32_t length = utf16Length(text);
  // The location is clamped first because the room left for the length depends on it.
  span.location = std::clamp(span.location, 0, length);
  span.length = std::clamp(span.length, 0, length - span.location);
  dragging_ = Drag{cell, span, std::string(text)};
  return insert(cell, otherSheet, shownSheetName);
}

std::optional<PickedText> FormulaReferencePicker::dragTo(Address cell, bool otherSheet,
                                                         std::string_view shownSheetName) {
  if (!dragging_) return std::nullopt;
  return insert(cell, otherSheet, shownSheetName);
}

// Needs a running drag, since dragging_ is dereferenced without a test: begin sets it just before
// the call and dragTo returns early without it.
PickedText FormulaReferencePicker::insert(Address current, bool otherSheet, std::string_view shownSheetName) {
  Drag& drag = *dragging_;
  const std::string reference = pickedReferenceText(drag.start, current, otherSheet, shownSheetName);
  PickedText picked;
  picked.text = replaceUtf16Span(drag.text, drag.span, reference);
  picked.reference = Utf16Span{drag.span.location, utf16Length(reference)};
  picked.caret = picked.reference.end();
  // Must be read before drag.span moves on below, as it describes the text the editor held before
  // this step.
  picked.replaced = drag.span;
  picked.referenceText = reference;
  // The next step of the drag replaces this reference again.
  drag.text = picked.text;
  // Picking A1 into "=" leaves the span at 1 with length 2; dragging on to B2 replaces those two
  // units by A1:B2, and the length becomes 5.
  drag.span = picked.reference;
  last_ = LastInsertion{picked.reference, picked.text};
  return picked;
}

}  // namespace tarnell
