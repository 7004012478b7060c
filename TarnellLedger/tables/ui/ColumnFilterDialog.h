#pragma once
// The filter of one table column: checked values or up to two conditions, or a sort of all
// the table's records by the column. Its answers go to the "filterActiveTableColumn:" command
// as its args, with the edit generation the values were read at.
#include <QDialog>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/FeatureTypes.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace tarnell {

class FilterChecklist;

class ColumnFilterDialog final : public QDialog {
 public:
  // `values` are the column's distinct values (empty: more than the checklist holds).
  ColumnFilterDialog(const SpreadsheetTable& table, std::int64_t column, std::vector<std::string> values,
                     std::map<std::string, std::string> labels, std::uint64_t editGeneration, QWidget* parent = nullptr);

  // The answers for the button pressed ("Apply", "Clear Column Filter" or "Cancel").
  nlohmann::json answers(const std::string& button) const;
  QString message() const { return message_; }
  const std::string& pressed() const { return pressed_; }

  QComboBox* operationPopUp() const { return operation_; }
  QComboBox* modePopUp() const { return mode_; }
  FilterChecklist* checklist() const { return checklist_; }
  QComboBox* firstPopUp() const { return first_; }
  QLineEdit* firstField() const { return firstValue_; }
  QComboBox* combinePopUp() const { return combine_; }
  QComboBox* secondPopUp() const { return second_; }
  QLineEdit* secondField() const { return secondValue_; }
  QPushButton* applyButton() const { return apply_; }
  QPushButton* clearButton() const { return clear_; }

 private:
  QString message_;
  std::uint64_t editGeneration_;
  std::string pressed_ = "Cancel";
  QComboBox* operation_;
  QComboBox* mode_;
  FilterChecklist* checklist_ = nullptr;
  QComboBox* first_;
  QLineEdit* firstValue_;
  QComboBox* combine_;
  QComboBox* second_;
  QLineEdit* secondValue_;
  QPushButton* apply_;
  QPushButton* clear_;
};

}  // namespace tarnell
