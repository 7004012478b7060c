#pragma once
// The Insert Cells and Delete Cells form: the rectangle's text, a Direction menu ("Shift cells
// down" / "Shift cells right", or up / left) and the buttons "Apply" and "Cancel". Its answer is
// the command's `args`: {"button": the pressed button's title, "Direction": the chosen item}.
#include <QMessageBox>

#include <nlohmann/json.hpp>

#include "model/Address.h"

class QComboBox;

namespace tarnell {

class ShiftCellsForm : public QMessageBox {
 public:
  ShiftCellsForm(QWidget* parent, bool deleting, const MergeRange& range);

  nlohmann::json answer() const;
  QComboBox* directionMenu() const { return direction_; }

 private:
  QComboBox* direction_ = nullptr;
};

}  // namespace tarnell
