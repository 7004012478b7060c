#pragma once
// A command's dialog of labelled text fields and check boxes on a DataForm: its answers are the
// command's `args` (each field's text and each box's state under its label, and "button": the
// title of the accepting button).
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

class QCheckBox;
class QLineEdit;

namespace tarnell {

class DataForm;

class FieldForm {
 public:
  struct Field {
    std::string label;
    std::string initial;
  };
  struct Check {
    std::string label;
    bool initial = false;
  };

  // `acceptTitle` names the accepting button ("Apply" unless given) and is the answers' "button".
  FieldForm(const QString& title, const QString& explanation, const std::vector<Field>& fields,
            const std::vector<Check>& checks, const std::string& acceptTitle = "Apply");
  ~FieldForm();
  FieldForm(const FieldForm&) = delete;
  FieldForm& operator=(const FieldForm&) = delete;

  // Runs the dialog modally; the answers when accepted.
  std::optional<nlohmann::json> run();
  nlohmann::json answers() const;

  DataForm& form() { return *form_; }
  QLineEdit* field(const std::string& label) const;
  QCheckBox* check(const std::string& label) const;

 private:
  std::unique_ptr<DataForm> form_;
  std::string acceptTitle_;
  std::vector<std::pair<std::string, QLineEdit*>> fields_;
  std::vector<std::pair<std::string, QCheckBox*>> checks_;
};

}  // namespace tarnell
