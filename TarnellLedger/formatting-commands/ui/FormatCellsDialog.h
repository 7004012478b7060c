#pragma once
// The Format Cells dialog: a number format preset, borders with a line style and colour, and a
// text rotation, each pop-up starting on the entry that keeps the attribute. Its answers are
// the arguments of "formatCells:".
#include <QColor>

#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

class QComboBox;

namespace tarnell {

class ColorWell;
class DataForm;

class FormatCellsDialog {
 public:
  // `borderColor` is the active cell's bottom border colour, or the standard ink.
  explicit FormatCellsDialog(const QColor& borderColor);
  ~FormatCellsDialog();

  // Runs the dialog; the answers on "Apply", nothing on "Cancel".
  std::optional<nlohmann::json> run();
  nlohmann::json answers() const;

  DataForm& form() { return *form_; }
  QComboBox* numberFormat = nullptr;
  QComboBox* borders = nullptr;
  QComboBox* lineStyle = nullptr;
  ColorWell* borderColor = nullptr;
  QComboBox* rotation = nullptr;

 private:
  std::unique_ptr<DataForm> form_;
};

}  // namespace tarnell
