#pragma once
// The controls of a conditional or validation form, each under its label, and the answers they
// hold: a text field's text, a pop-up's title, a check box's state (null while a three-state box
// is mixed), keyed by label as the commands read them.
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QWidget;

namespace tarnell {

class DataForm;

class ConditionalFormControls {
 public:
  explicit ConditionalFormControls(DataForm& form) : form_(form) {}

  // Controls outside a row; `answers` gives their first value under the label.
  QLineEdit* makeText(const std::string& label, const nlohmann::json& answers);
  QComboBox* makeChoice(const std::string& label, const std::vector<std::string>& titles, const nlohmann::json& answers);
  // A check box titled `title` (the label when empty).
  QCheckBox* makeCheck(const std::string& label, const nlohmann::json& answers, bool mixedAllowed = false,
                       const std::string& title = {});
  // A colour: its "#RRGGBB" text beside a button that opens the colour chooser.
  QWidget* makeColor(const std::string& label, const nlohmann::json& answers);

  // A row of the form holding one control, or several side by side.
  void addRow(const std::string& label, QWidget* control);
  QWidget* addRow(const std::string& label, const std::vector<QWidget*>& parts);

  // A further button beside Apply and Cancel that closes the form as accepted; `pressed`
  // (which must outlive the form's run) tells afterwards whether it was the one.
  void addClosingButton(const std::string& title, bool& pressed);

  nlohmann::json answers() const;
  DataForm& form() { return form_; }

 private:
  DataForm& form_;
  std::vector<std::pair<std::string, QWidget*>> controls_;
};

}  // namespace tarnell
