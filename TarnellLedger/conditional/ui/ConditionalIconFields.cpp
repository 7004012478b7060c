/*
 * Builds the icon set part of a rule form and keeps its threshold rows in step with the chosen
 * set. The constructor creates all five rows at once, and update() then shows, hides or refills
 * them. The icon count remembered from the last update decides whether the thresholds are kept or
 * replaced.
 */
#include "conditional/ui/ConditionalIconFields.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

#include <cmath>
#include <string>

#include "conditional/ConditionalRuleEditing.h"
#include "conditional/ui/ConditionalFormControls.h"

namespace tarnell {

namespace {

constexpr int kIconFieldRows = 5;

// The icon count is the leading digit of the set's name; an empty name or one that starts with
// anything else counts as 3.
int iconFieldCount(const QString& name) {
  if (name.isEmpty() || !name.front().isDigit()) return 3;
  return name.front().digitValue();
}

}  // namespace

ConditionalIconFields::ConditionalIconFields(ConditionalFormControls& controls, const nlohmann::json& initial) {
  std::vector<std::string> names;
  for (std::string_view name : conditionalIconSetNames()) names.emplace_back(name);
  set_ = controls.makeChoice("Icons", names, initial);
  controls.addRow("Icons", set_);
  std::vector<std::string> types;
  for (const FormChoice& choice : conditionalIconThresholdTypes()) types.emplace_back(choice.title);
  for (int row = 0; row < kIconFieldRows; ++row) {
    const std::string label = "Threshold " + std::to_string(row + 1);
    QComboBox* type = controls.makeChoice(label + " type", types, initial);
    QLineEdit* value = controls.makeText(label + " value", initial);
    QCheckBox* inclusive = controls.makeCheck(label + " includes equality", initial, false, "\u2265");
    types_.push_back(type);
    values_.push_back(value);
    inclusive_.push_back(inclusive);
    rows_.push_back(controls.addRow(label, std::vector<QWidget*>{type, value, inclusive})->parentWidget());
  }
  controls.addRow("Display", std::vector<QWidget*>{controls.makeCheck("Reverse icons", initial),
                                                   controls.makeCheck("Show value", initial)});
  // The handler holds a bare `this`, so this object must live as long as the box can still change.
  QObject::connect(set_, &QComboBox::currentIndexChanged, set_, [this](int) { update(); });
  update();
}

void ConditionalIconFields::update() {
  const int count = iconFieldCount(set_->currentText());
  if (lastCount_ != 0 && lastCount_ != count) {
    for (int row = 0; row < count && row < kIconFieldRows; ++row) {
      types_[static_cast<std::size_t>(row)]->setCurrentText(QStringLiteral("Percent"));
      // Three icons give 0, 33 and 67; four give 0, 25, 50 and 75.
      const long long even = std::lround(static_cast<double>(row) * 100.0 / count);
      // The casts here and below hold because the constructor puts only line edits in values_ and
      // only check boxes in inclusive_.
      static_cast<QLineEdit*>(values_[static_cast<std::size_t>(row)])->setText(QString::number(even));
      static_cast<QCheckBox*>(inclusive_[static_cast<std::size_t>(row)])->setChecked(true);
    }
  }
  lastCount_ = count;
  // Rows past the count are hidden, not cleared.
  for (int row = 0; row < kIconFieldRows; ++row)
    if (QWidget* shown = rows_[static_cast<std::size_t>(row)]) shown->setVisible(row < count);
}

}  // namespace tarnell
