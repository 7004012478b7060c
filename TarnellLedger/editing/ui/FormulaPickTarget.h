#pragma once
// A text editor that holds a formula being typed, as reference picking, "$" cycling and
// completion see it: its text, its selection in UTF-16 units, undoable replacements and the
// colours of the references in its text. The in-cell editor and the formula field each adapt
// themselves to it.
#include <cstdint>
#include <string>
#include <vector>

#include "calculation/FormulaPattern.h"
#include "editing/FormulaReferencePicking.h"

class QWidget;

namespace tarnell {

class FormulaPickTarget {
 public:
  virtual ~FormulaPickTarget() = default;
  virtual std::string text() const = 0;
  virtual Utf16Span selectedRange() const = 0;
  // Replaces a range with text as one undoable change, then puts the caret at `caret`.
  virtual void replaceRange(Utf16Span range, const std::string& replacement, int32_t caret) = 0;
  virtual void select(Utf16Span range) = 0;
  // Shows each reference span in its highlight colour (the rest in the editor's own colour).
  virtual void showReferenceColors(const std::vector<ReferenceColorSpan>& spans) = 0;
  virtual void focusEditor() = 0;
  // The widget the editor draws in (the completion list opens under it).
  virtual QWidget* editorWidget() const = 0;
};

}  // namespace tarnell
