#pragma once
// A row of controls that folds what does not fit its width: the controls that do not fit are
// hidden and a "»" button at the row's end shows them, the very same controls, in a popup under
// it, where they work as in the row. The style toolbar is one, and so are the window's ribbon
// panels, so that a narrow window keeps every control within reach. A row folds the controls
// before its flexible space from the last one back, then those after it, so that the controls
// a panel keeps at its end (the row filter, the theme and zoom) go last.
#include <QWidget>

#include <cstddef>
#include <vector>

class QFrame;
class QHBoxLayout;
class QToolButton;

namespace tarnell {

class FoldingRow : public QWidget {
 public:
  explicit FoldingRow(int spacing, QWidget* parent = nullptr);

  // Adds a control at the end of the row; the row shows and hides it from now on.
  void addItem(QWidget* item);
  // The flexible space, at the row's present end: while everything fits, the controls added
  // after it stand at the row's end. A row has one at most.
  void addStretch();

  // The controls folded away at the row's present width, in the row's order.
  std::vector<QWidget*> foldedItems() const;
  QToolButton* overflowButton() const { return overflow_; }
  // The popup with the folded controls while it is shown, else null.
  QFrame* foldedPopup() const;
  // Shows the folded controls in the popup under the "»" button (nothing when none is folded).
  void showFolded();
  // Makes a control of the row reachable: the popup opens when it is folded.
  void reveal(QWidget* item);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int itemWidth(const QWidget* item) const;
  // Which controls fit `width`, in the row's order.
  std::vector<bool> fitting(int width) const;
  void placeItems();
  void takeBackFolded();

  int spacing_;
  std::vector<QWidget*> items_;
  std::size_t stretchAt_;  // the index of the first control after the flexible space
  std::vector<bool> folded_;
  QToolButton* overflow_ = nullptr;
  QFrame* popup_ = nullptr;
  QHBoxLayout* popupRow_ = nullptr;
  bool popupShown_ = false;
};

}  // namespace tarnell
