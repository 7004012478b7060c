#pragma once
// Pointing at cells while a formula is typed: the colours of its references in the text and
// on the grid, and the text that picking a cell or dragging a range writes into the formula.
// Values in, values out; the editor and the grid apply them. Positions are UTF-16 units.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calculation/FormulaReferences.h"
#include "formatting/BorderStroke.h"
#include "model/Address.h"

namespace tarnell {

struct Workbook;

// The six reference colours; the i-th reference of a formula takes colour i mod 6 in the text
// and on the grid.
const std::array<RGBColor, 6>& referenceHighlightColors();

// Each reference of a formula with its colour index, in text order; unresolved references
// and references to other sheets count too, so a reference keeps its colour everywhere.
struct ReferenceColorSpan {
  Utf16Span span;
  int colorIndex = 0;
  bool operator==(const ReferenceColorSpan&) const = default;
};
std::vector<ReferenceColorSpan> referenceColorSpans(std::string_view formula);

// The ranges to outline on a grid that shows `shownSheetID`: the references that resolve
// (the formula's own sheet being `formulaSheetID`) to that sheet, with their colour index.
struct ReferenceOutline {
  int colorIndex = 0;
  MergeRange range;
  bool operator==(const ReferenceOutline&) const = default;
};
std::vector<ReferenceOutline> referenceOutlines(std::string_view formula, const Workbook& workbook,
                                                const std::string& formulaSheetID, const std::string& shownSheetID);

// The text a pick writes: the rectangle from `start` to `current` ("A1" or "A1:C3"), with the
// shown sheet's name always quoted in front when it is not the formula's sheet.
std::string pickedReferenceText(Address start, Address current, bool otherSheet, std::string_view shownSheetName);

// What a pick did to the editor: its whole new text and the caret after the reference.
struct PickedText {
  std::string text;
  Utf16Span reference;  // the inserted reference
  int32_t caret = 0;
  Utf16Span replaced;         // the span of the editor's previous text that the reference replaced
  std::string referenceText;  // what was written there
  bool operator==(const PickedText&) const = default;
};

// The pick state of one grid: a click inserts a reference at the caret (replacing selected
// text), dragging grows it to a range, and a click right after a pick, before anything else
// was typed or the caret moved, replaces the reference picked before.
class FormulaReferencePicker {
 public:
  // Starts a pick on a cell into an editor holding `text` with `selection`.
  PickedText begin(Address cell, std::string_view text, Utf16Span selection, bool otherSheet,
                   std::string_view shownSheetName);
  // The pointer moved on to `cell` while the button is down; nothing when no pick runs.
  std::optional<PickedText> dragTo(Address cell, bool otherSheet, std::string_view shownSheetName);
  // The button went up; the last insertion is kept for the next click.
  void end() { dragging_.reset(); }
  // Picking is over (the edit finished or the editor closed).
  void reset() {
    dragging_.reset();
    last_.reset();
  }
  bool dragging() const { return dragging_.has_value(); }

 private:
  struct Drag {
    Address start;
    Utf16Span span;
    std::string text;  // the editor's text before this pick's insertions
  };
  struct LastInsertion {
    Utf16Span span;
    std::string snapshot;
  };
  PickedText insert(Address current, bool otherSheet, std::string_view shownSheetName);

  std::optional<Drag> dragging_;
  std::optional<LastInsertion> last_;
};

}  // namespace tarnell
