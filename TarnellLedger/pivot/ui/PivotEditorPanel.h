#pragma once
// The pivot editor: name, top-left cell, up to four row fields, three column fields and four
// value fields with aggregation and caption, the report filters and the two grand totals.
// "Apply & Refresh" checks the edited definition against the source's fields and hands its
// answers (the labels of its controls as keys) to the create or edit command; a refusal stays
// in the panel's message. Given a parent (the workbook window) it is modal to that window.
#include <functional>
#include <vector>

#include <QDialog>
#include <nlohmann/json.hpp>

#include "model/PivotModel.h"
#include "pivot/PivotEditing.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tarnell {

class PivotEditorPanel : public QDialog {
 public:
  PivotEditorPanel(WorkbookPivot model, PivotCacheSnapshot cache, const QString& destinationName,
                   QWidget* parent = nullptr);

  // Called with the panel's answers once they pass the definition check.
  std::function<void(const nlohmann::json& answers)> onApply;
  std::function<void()> onCancel;
  // Whether the workbook is still the one the editor was opened on; when not, applying is
  // refused with "The workbook changed. Reopen these controls…" and the panel stays open.
  std::function<bool()> isCurrent;

  // The answers as the commands read them.
  nlohmann::json answers() const;
  // Checks and hands over the answers; false (and the sentence in the message) on a refusal.
  bool apply();
  void setFilters(std::vector<PivotFilter> filters);
  // The filter sheet for the field chosen in the filter popup; Apply or Remove Filter change
  // the editor's filters (nothing reaches the workbook before the editor applies).
  void chooseFilter();
  const std::vector<PivotFilter>& filters() const { return filters_; }

  QLineEdit* nameField() const { return name_; }
  QLineEdit* destinationField() const { return destination_; }
  QComboBox* rowPopup(int i) const { return rows_[static_cast<std::size_t>(i)]; }
  QComboBox* columnPopup(int i) const { return columns_[static_cast<std::size_t>(i)]; }
  QComboBox* valuePopup(int i) const { return values_[static_cast<std::size_t>(i)]; }
  QComboBox* aggregationPopup(int i) const { return aggregations_[static_cast<std::size_t>(i)]; }
  QLineEdit* captionField(int i) const { return captions_[static_cast<std::size_t>(i)]; }
  QCheckBox* rowTotals() const { return rowTotals_; }
  QCheckBox* columnTotals() const { return columnTotals_; }
  QLabel* message() const { return message_; }
  QLabel* filterSummary() const { return filterSummary_; }
  QComboBox* filterField() const { return filterField_; }
  QPushButton* chooseItemsButton() const { return chooseItems_; }
  QPushButton* applyButton() const { return apply_; }

 private:
  QComboBox* makeFieldPopup(const QString& label, std::optional<std::int64_t> field);
  // The field and aggregation value row i shows now.
  PivotValueChoice valueChoice(std::size_t i) const;
  // After value row i's field or aggregation changed: a caption the editor made follows them.
  void followCaption(std::size_t i);

  WorkbookPivot model_;
  PivotCacheSnapshot cache_;
  std::vector<PivotFilter> filters_;
  QLineEdit* name_ = nullptr;
  QLineEdit* destination_ = nullptr;
  std::vector<QComboBox*> rows_;
  std::vector<QComboBox*> columns_;
  std::vector<QComboBox*> values_;
  std::vector<QComboBox*> aggregations_;
  std::vector<QLineEdit*> captions_;
  std::vector<PivotValueChoice> shownChoices_;  // each value row's choice its caption was made for
  QCheckBox* rowTotals_ = nullptr;
  QCheckBox* columnTotals_ = nullptr;
  QLabel* filterSummary_ = nullptr;
  QComboBox* filterField_ = nullptr;
  QPushButton* chooseItems_ = nullptr;
  QLabel* message_ = nullptr;
  QPushButton* apply_ = nullptr;
};

}  // namespace tarnell
