#pragma once
// A one-line text field as a formula editor for picking, cycling and completion (the formula
// bar). QLineEdit counts in UTF-16 units, as the pick positions do.
#include <QPointer>

#include "editing/ui/FormulaPickTarget.h"

class QLineEdit;

namespace tarnell {

class LineEditPickTarget final : public FormulaPickTarget {
 public:
  explicit LineEditPickTarget(QLineEdit* field) : field_(field) {}

  std::string text() const override;
  Utf16Span selectedRange() const override;
  void replaceRange(Utf16Span range, const std::string& replacement, int32_t caret) override;
  void select(Utf16Span range) override;
  void showReferenceColors(const std::vector<ReferenceColorSpan>& spans) override;
  void focusEditor() override;
  QWidget* editorWidget() const override;

 private:
  QPointer<QLineEdit> field_;
};

}  // namespace tarnell
