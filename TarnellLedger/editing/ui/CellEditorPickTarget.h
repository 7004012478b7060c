#pragma once
// The in-cell editor as a formula editor for picking, "$" cycling and completion. Its
// QTextDocument counts positions in UTF-16 units, as the pick positions do.
#include <QPointer>

#include "editing/ui/CellTextEditor.h"
#include "editing/ui/FormulaPickTarget.h"

namespace tarnell {

class CellEditorPickTarget final : public FormulaPickTarget {
 public:
  explicit CellEditorPickTarget(CellTextEditor* editor) : editor_(editor) {}

  // The text as typed (a literal text's hidden apostrophe is not part of what picking edits).
  std::string text() const override;
  Utf16Span selectedRange() const override;
  void replaceRange(Utf16Span range, const std::string& replacement, int32_t caret) override;
  void select(Utf16Span range) override;
  void showReferenceColors(const std::vector<ReferenceColorSpan>& spans) override;
  void focusEditor() override;
  QWidget* editorWidget() const override;

 private:
  QPointer<CellTextEditor> editor_;
};

}  // namespace tarnell
