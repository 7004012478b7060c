#pragma once
// The chooser of Fill Text from Examples: a pop-up of the rules found ("Text pattern") over a
// preview of the chosen rule's result for every data row.
#include <vector>

#include <QWidget>

#include "fill/TextPatterns.h"

class QComboBox;
class QPlainTextEdit;

namespace tarnell {

class FlashFillChooser : public QWidget {
 public:
  explicit FlashFillChooser(std::vector<FlashFillCandidate> candidates, QWidget* parent = nullptr);

  QComboBox* popup() const { return popup_; }
  QPlainTextEdit* preview() const { return preview_; }
  const FlashFillCandidate& chosen() const;

 private:
  void updatePreview();

  std::vector<FlashFillCandidate> candidates_;
  QComboBox* popup_;
  QPlainTextEdit* preview_;
};

}  // namespace tarnell
