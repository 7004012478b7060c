#pragma once
// The Custom Number Format dialog: one field holding the active cell's code ("General" when it
// has none). Its answer is the argument of "customNumberFormat:", which checks the code.
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

class QLineEdit;

namespace tarnell {

class DataForm;

class CustomNumberFormatDialog {
 public:
  explicit CustomNumberFormatDialog(const std::optional<std::string>& activeCode);
  ~CustomNumberFormatDialog();

  std::optional<nlohmann::json> run();
  nlohmann::json answers() const;  // the text as typed, not trimmed

  DataForm& form() { return *form_; }
  QLineEdit* code = nullptr;

 private:
  std::unique_ptr<DataForm> form_;
};

}  // namespace tarnell
