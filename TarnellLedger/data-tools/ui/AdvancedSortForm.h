#pragma once
// Sort by Multiple Columns: a column and an order for "Sort by" and for "Then by". Its answers
// are the arguments of "showAdvancedSort:" (each level as [column letters, order], an empty
// "Then by" column as "No level", and "button": "Apply").
#include <array>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

class QComboBox;
class QLineEdit;

namespace tarnell {

class DataForm;

class AdvancedSortForm {
 public:
  // `firstColumn` is the column letters the first level starts on (the active cell's).
  explicit AdvancedSortForm(const std::string& firstColumn);
  ~AdvancedSortForm();

  std::optional<nlohmann::json> run();
  nlohmann::json answers() const;

  DataForm& form() { return *form_; }
  std::array<QLineEdit*, 2> columns{};  // "Sort by", "Then by"
  std::array<QComboBox*, 2> orders{};   // "Ascending" or "Descending"

 private:
  std::unique_ptr<DataForm> form_;
};

}  // namespace tarnell
