/*
 * Lays out one checkable button per label in an exclusive group whose ids are the segment indexes,
 * so the group itself holds the selection. Clicks are reported through `onChanged`, while
 * selection from code stays silent.
 */
#include "shell/ui/SegmentedControl.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>

namespace tarnell {

SegmentedControl::SegmentedControl(const QStringList& labels, QWidget* parent)
    : QWidget(parent), group_(new QButtonGroup(this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  group_->setExclusive(true);
  for (int i = 0; i < labels.size(); ++i) {
    auto* button = new QToolButton(this);
    button->setText(labels[i]);
    button->setCheckable(true);
    button->setAutoRaise(true);
    // Clicking a segment leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    group_->addButton(button, i);
    layout->addWidget(button, 1);
    buttons_.push_back(button);
  }
  if (!buttons_.empty()) buttons_.front()->setChecked(true);
  // idClicked comes from clicks and not from setChecked(), which is why setSelectedSegment()
  // reports nothing. Clicking the segment already selected reports it again.
  connect(group_, &QButtonGroup::idClicked, this, [this](int id) {
    if (onChanged) onChanged(id);
  });
}

// Gives -1 when no segment is checked, as after an index outside the range or with no labels.
int SegmentedControl::selectedSegment() const { return group_->checkedId(); }

void SegmentedControl::setSelectedSegment(int index) {
  if (index >= 0 && index < segmentCount()) {
    buttons_[static_cast<std::size_t>(index)]->setChecked(true);
    return;
  }
  // No segment: an exclusive group keeps one checked, so it lets go for the moment.
  group_->setExclusive(false);
  for (QToolButton* button : buttons_) button->setChecked(false);
  group_->setExclusive(true);
}

}  // namespace tarnell
