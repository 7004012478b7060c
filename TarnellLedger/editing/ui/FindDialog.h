#pragma once
// Find and Replace: the text to find, its replacement, where to search and what to compare,
// and the buttons "Next", "Previous", "Replace" and "Replace All". Its answers are the arguments
// of "showFind:" with the pressed button under "button".
#include <QDialog>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace tarnell {

class FindDialog final : public QDialog {
 public:
  explicit FindDialog(QWidget* parent = nullptr);

  // The answers as if `button` had been pressed.
  nlohmann::json answers(const std::string& button) const;
  // Shows the dialog modally; the answers with the pressed button, nothing on "Cancel".
  std::optional<nlohmann::json> ask();

  QLineEdit* find = nullptr;
  QLineEdit* replacement = nullptr;
  QComboBox* scope = nullptr;   // "Sheet", "Workbook"
  QComboBox* lookIn = nullptr;  // "Values", "Formulas and values"
  QCheckBox* matchCase = nullptr;
  QCheckBox* wholeCell = nullptr;
  QPushButton* next = nullptr;
  QPushButton* previous = nullptr;
  QPushButton* replace = nullptr;
  QPushButton* replaceAll = nullptr;
  QPushButton* cancel = nullptr;

 private:
  std::string pressed_;
};

}  // namespace tarnell
