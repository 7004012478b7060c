#pragma once
// The Reusable Cell Styles dialog: apply a saved style to the selection, or save the active
// cell's style under a name. Its answers are the arguments of "namedCellStyles:" ("button" is
// "Apply Style" or "Save Current").
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

class QComboBox;
class QDialog;
class QLineEdit;
class QPushButton;

namespace tarnell {

class NamedCellStylesDialog {
 public:
  explicit NamedCellStylesDialog(const std::vector<std::string>& savedNames);
  ~NamedCellStylesDialog();

  std::optional<nlohmann::json> run();
  // The answers as if `button` had been pressed.
  nlohmann::json answers(const std::string& button) const;

  QDialog* dialog() const { return dialog_.get(); }
  QComboBox* saved = nullptr;
  QLineEdit* name = nullptr;
  QPushButton* applyStyle = nullptr;
  QPushButton* cancel = nullptr;
  QPushButton* saveCurrent = nullptr;

 private:
  std::unique_ptr<QDialog> dialog_;
  bool hasSaved_ = false;
  std::string pressed_;
};

}  // namespace tarnell
