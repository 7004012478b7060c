#pragma once
// Calculated Table Column…: the formula of the active table column, written for its first
// record row. Its answers go to the "calculatedTableColumn:" command as its args.
#include <QDialog>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "model/FeatureTypes.h"

class QLineEdit;
class QPushButton;

namespace tarnell {

class CalculatedColumnDialog final : public QDialog {
 public:
  // The field starts with "=" and the column's stored formula, else `firstCellInput`.
  CalculatedColumnDialog(const SpreadsheetTable& table, std::int64_t column, const std::string& firstCellInput,
                         QWidget* parent = nullptr);

  nlohmann::json answers() const;  // "Formula" and "button"
  QString informativeText() const { return informative_; }
  QLineEdit* formulaField() const { return formula_; }
  QPushButton* applyButton() const { return apply_; }

 private:
  QString informative_;
  QLineEdit* formula_;
  QPushButton* apply_;
};

}  // namespace tarnell
