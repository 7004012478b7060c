/*
 * Lays out a row of controls by hand, without a QLayout, and moves those that do not fit into a
 * popup. Adding a control, resizing and layout requests all lead to placeItems(), which asks
 * fitting() what to show, records the rest in folded_ and sets the geometry. showFolded() lends
 * the folded controls to the popup, and hiding the popup returns them through takeBackFolded().
 * While popupShown_ is set, placement is suspended, so folded_ keeps telling which controls the
 * popup holds.
 */
#include "formatting/ui/FoldingRow.h"

#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QToolButton>

#include <algorithm>

namespace tarnell {

// The largest size_t stands for "no flexible space": capped at the number of items, it makes every
// control a leading one.
FoldingRow::FoldingRow(int spacing, QWidget* parent)
    : QWidget(parent), spacing_(spacing), stretchAt_(static_cast<std::size_t>(-1)) {
  overflow_ = new QToolButton(this);
  overflow_->setText(QStringLiteral("\u00BB"));
  overflow_->setAutoRaise(true);
  overflow_->setToolTip(QStringLiteral("More controls"));
  overflow_->setAccessibleName(QStringLiteral("More controls"));
  overflow_->setFocusPolicy(Qt::NoFocus);
  overflow_->hide();
  connect(overflow_, &QToolButton::clicked, this, [this] { showFolded(); });
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void FoldingRow::addItem(QWidget* item) {
  item->setParent(this);
  items_.push_back(item);
  // folded_ runs parallel to items_, so both must grow before placeItems() indexes them.
  folded_.push_back(false);
  updateGeometry();
  placeItems();
}

void FoldingRow::addStretch() { stretchAt_ = items_.size(); }

std::vector<QWidget*> FoldingRow::foldedItems() const {
  std::vector<QWidget*> folded;
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (folded_[i]) folded.push_back(items_[i]);
  return folded;
}

// popup_ is kept for reuse after it closes, so the flag, not the pointer, tells whether it is
// shown.
QFrame* FoldingRow::foldedPopup() const { return popupShown_ ? popup_ : nullptr; }

int FoldingRow::itemWidth(const QWidget* item) const {
  const QSize hint = item->sizeHint().expandedTo(item->minimumSize()).boundedTo(item->maximumSize());
  return std::max(hint.width(), 0);
}

// Starts with every control shown and drops them one by one until the rest fits. With three
// leading controls of 100, spacing 4 and width 300, the row needs 308; a button of 20 leaves room
// for 276, so the last control folds and the remaining 204 fit.
std::vector<bool> FoldingRow::fitting(int width) const {
  std::vector<bool> shown(items_.size(), true);
  const auto rowWidth = [&] {
    int total = 0;
    int count = 0;
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (!shown[i]) continue;
      total += itemWidth(items_[i]);
      ++count;
    }
    return total + spacing_ * std::max(count - 1, 0);
  };
  if (rowWidth() <= width) return shown;
  // The "»" button takes its place at the end; controls fold until the rest fits beside it.
  const int room = width - overflow_->sizeHint().width() - spacing_;
  const std::size_t leading = std::min(stretchAt_, items_.size());
  std::vector<std::size_t> order;
  // Both loops test the index before decrementing it, so they visit the first element and end
  // without wrapping the unsigned value below zero, even for an empty group.
  for (std::size_t i = leading; i-- > 0;) order.push_back(i);
  for (std::size_t i = items_.size(); i-- > leading;) order.push_back(i);
  for (std::size_t i : order) {
    if (rowWidth() <= room) break;
    shown[i] = false;
  }
  return shown;
}

// Counts folded controls too, so the row keeps asking for the width at which nothing would fold.
QSize FoldingRow::sizeHint() const {
  int width = 0;
  int height = overflow_->sizeHint().height();
  for (const QWidget* item : items_) {
    width += itemWidth(item);
    height = std::max(height, item->sizeHint().height());
  }
  width += spacing_ * std::max(static_cast<int>(items_.size()) - 1, 0);
  return QSize(width, height);
}

QSize FoldingRow::minimumSizeHint() const {
  // Everything may fold but the "»" button.
  return QSize(overflow_->sizeHint().width(), sizeHint().height());
}

bool FoldingRow::event(QEvent* event) {
  // A control's size changed (a longer text): the row measures again.
  if (event->type() == QEvent::LayoutRequest) {
    updateGeometry();
    placeItems();
  }
  return QWidget::event(event);
}

void FoldingRow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeItems();
}

void FoldingRow::placeItems() {
  if (popupShown_) return;  // the folded controls are in the popup until it closes
  const std::vector<bool> shown = fitting(width());
  bool anyFolded = false;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    // folded_ is settled for the whole row before any geometry is set, because both placement
    // passes below read it.
    folded_[i] = !shown[i];
    anyFolded = anyFolded || folded_[i];
  }
  const auto place = [this](QWidget* item, int x) {
    const int w = itemWidth(item);
    const QSize hint = item->sizeHint().expandedTo(item->minimumSize()).boundedTo(item->maximumSize());
    const int h = std::min(std::max(hint.height(), 0), height());
    item->setGeometry(x, (height() - h) / 2, w, h);
    return w;
  };
  int right = width();
  if (anyFolded) {
    const QSize button = overflow_->sizeHint();
    const int h = std::min(button.height(), height());
    overflow_->setGeometry(width() - button.width(), (height() - h) / 2, button.width(), h);
    right -= button.width() + spacing_;
  }
  overflow_->setVisible(anyFolded);
  const std::size_t leading = std::min(stretchAt_, items_.size());
  int x = 0;
  for (std::size_t i = 0; i < leading; ++i) {
    if (folded_[i]) continue;
    x += place(items_[i], x) + spacing_;
  }
  // The controls after the flexible space end at the row's end (or at the "»" button).
  int trailing = 0;
  for (std::size_t i = leading; i < items_.size(); ++i)
    if (!folded_[i]) trailing += itemWidth(items_[i]) + spacing_;
  // `trailing` holds one spacing too many, which is added back here. With `right` at 300, spacing
  // 4 and two controls of 50, trailing is 108 and x becomes 196, so the last control ends at
  // exactly 300. The max keeps this group from sliding over the leading controls.
  x = std::max(x, right - trailing + spacing_);
  for (std::size_t i = leading; i < items_.size(); ++i) {
    if (folded_[i]) continue;
    x += place(items_[i], x) + spacing_;
  }
  for (std::size_t i = 0; i < items_.size(); ++i) items_[i]->setVisible(!folded_[i]);
}

void FoldingRow::showFolded() {
  const std::vector<QWidget*> folded = foldedItems();
  if (popupShown_ || folded.empty()) return;
  if (!popup_) {
    popup_ = new QFrame(this, Qt::Popup);
    popup_->setFrameShape(QFrame::StyledPanel);
    // The controls keep the row's font and colours in their own window.
    popup_->setAttribute(Qt::WA_WindowPropagation);
    // A click outside closes the popup and does nothing more, as a menu's does.
    popup_->setAttribute(Qt::WA_NoMouseReplay);
    popup_->setAutoFillBackground(true);
    popupRow_ = new QHBoxLayout(popup_);
    popupRow_->setContentsMargins(6, 4, 6, 4);
    popupRow_->setSpacing(spacing_);
    popup_->installEventFilter(this);
  }
  // Set before the controls move, since taking them out of the row can trigger a layout request,
  // and placeItems() must not lay out controls that now belong to the popup.
  popupShown_ = true;
  for (QWidget* item : folded) {
    popupRow_->addWidget(item);
    // The controls were hidden when they folded, so each has to be shown explicitly in its new
    // parent.
    item->show();
  }
  popup_->adjustSize();
  // Under the "»" button, ending where it ends, within the screen.
  QPoint at = overflow_->mapToGlobal(QPoint(overflow_->width() - popup_->width(), overflow_->height()));
  if (const QScreen* screen = overflow_->screen()) {
    const QRect room = screen->availableGeometry();
    // QRect::right() is the last pixel inside the rectangle, hence the + 1. The inner max keeps
    // the upper bound from falling below the lower one when the popup is wider than the screen, as
    // std::clamp requires; such a popup starts at the left edge.
    at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() + 1 - popup_->width())));
    at.setY(std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() + 1 - popup_->height())));
  }
  popup_->move(at);
  popup_->show();
}

void FoldingRow::reveal(QWidget* item) {
  const auto found = std::find(items_.begin(), items_.end(), item);
  if (found != items_.end() && folded_[static_cast<std::size_t>(found - items_.begin())]) showFolded();
}

bool FoldingRow::eventFilter(QObject* watched, QEvent* event) {
  // Watching for the hide event covers every way the popup can close, including a click outside
  // it.
  if (watched == popup_ && event->type() == QEvent::Hide && popupShown_) takeBackFolded();
  return QWidget::eventFilter(watched, event);
}

void FoldingRow::takeBackFolded() {
  // The flag is cleared first because placeItems() at the end returns at once while it is set.
  // folded_ still describes the controls that were lent out, so it picks the ones to take back
  // before being recomputed.
  popupShown_ = false;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (!folded_[i]) continue;
    popupRow_->removeWidget(items_[i]);
    items_[i]->setParent(this);
  }
  placeItems();
}

}  // namespace tarnell
