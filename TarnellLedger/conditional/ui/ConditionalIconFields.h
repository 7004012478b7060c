#pragma once
// The icon set rows of the rule editor: the set, five threshold rows of which as many show as
// the set has icons, and the display choices. Choosing a set with another icon count resets the
// shown rows to even percentages; the first layout keeps the rule's thresholds.
#include <vector>

#include <nlohmann/json.hpp>

class QComboBox;
class QWidget;

namespace tarnell {

class ConditionalFormControls;

class ConditionalIconFields {
 public:
  ConditionalIconFields(ConditionalFormControls& controls, const nlohmann::json& initial);
  ConditionalIconFields() = delete;

  // Shows the rows of the chosen set; resets them when the icon count changed.
  void update();
  int lastCount() const { return lastCount_; }

 private:
  QComboBox* set_ = nullptr;
  std::vector<QComboBox*> types_;
  std::vector<QWidget*> values_;
  std::vector<QWidget*> inclusive_;
  std::vector<QWidget*> rows_;
  int lastCount_ = 0;
};

}  // namespace tarnell
