/*
 * Lets the user switch between the rules found and see all results of the current one. The
 * pop-up's entries stand in the order of `candidates_`, so its index selects the candidate
 * directly.
 */
#include "fill/ui/FlashFillChooser.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace tarnell {

FlashFillChooser::FlashFillChooser(std::vector<FlashFillCandidate> candidates, QWidget* parent)
    : QWidget(parent), candidates_(std::move(candidates)), popup_(new QComboBox), preview_(new QPlainTextEdit) {
  setFixedSize(620, 350);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  popup_->setFixedHeight(30);
  popup_->setAccessibleName(QStringLiteral("Text pattern"));
  for (const FlashFillCandidate& candidate : candidates_) popup_->addItem(QString::fromStdString(candidate.description));
  preview_->setReadOnly(true);
  preview_->setLineWrapMode(QPlainTextEdit::NoWrap);
  layout->addWidget(popup_);
  layout->addWidget(preview_, 1);
  // Connected only after the entries are in, so the first preview needs the direct call below.
  connect(popup_, &QComboBox::currentIndexChanged, this, [this] { updatePreview(); });
  updatePreview();
}

const FlashFillCandidate& FlashFillChooser::chosen() const {
  // Needs at least one candidate; `updatePreview` checks that first.
  return candidates_[static_cast<std::size_t>(std::max(0, popup_->currentIndex()))];
}

void FlashFillChooser::updatePreview() {
  if (candidates_.empty()) return;
  preview_->setPlainText(QString::fromStdString(textPatternPreview(chosen())));
}

}  // namespace tarnell
