#pragma once
// The Move Selection form: the rectangle's text, a "Destination worksheet" menu of the sheets
// not hidden (the shown sheet chosen, else the first), a "Top-left cell" field starting at the
// rectangle's top-left, and "Apply" and "Cancel". Its answer is the command's `args`:
// {"button", "Destination worksheet", "Top-left cell"}.
#include <optional>
#include <string>

#include <QMessageBox>

#include <nlohmann/json.hpp>

#include "model/Address.h"
#include "model/Workbook.h"

class QComboBox;
class QLineEdit;

namespace tarnell {

class MoveSelectionForm : public QMessageBox {
 public:
  MoveSelectionForm(QWidget* parent, const Workbook& book, const std::string& shownSheetID, const MergeRange& range);

  nlohmann::json answer() const;
  // "Enter one destination cell, such as D5." while the field holds anything but one cell.
  std::optional<std::string> destinationRefusal() const;
  QComboBox* sheetMenu() const { return sheets_; }
  QLineEdit* cellField() const { return cell_; }

 private:
  QComboBox* sheets_ = nullptr;
  QLineEdit* cell_ = nullptr;
};

}  // namespace tarnell
