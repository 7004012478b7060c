#pragma once
// A row of joined toggle buttons of which exactly one is selected (ribbon tabs, alignment).
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

class QButtonGroup;
class QToolButton;

namespace tarnell {

class SegmentedControl : public QWidget {
 public:
  explicit SegmentedControl(const QStringList& labels, QWidget* parent = nullptr);

  int selectedSegment() const;
  // Selects without reporting a change; an index outside the segments selects none.
  void setSelectedSegment(int index);
  int segmentCount() const { return static_cast<int>(buttons_.size()); }
  QToolButton* segment(int index) const { return buttons_.at(static_cast<std::size_t>(index)); }
  // Runs when the user selects a segment, with its index.
  std::function<void(int)> onChanged;

 private:
  QButtonGroup* group_;
  std::vector<QToolButton*> buttons_;
};

}  // namespace tarnell
