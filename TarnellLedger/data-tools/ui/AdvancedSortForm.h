#pragma once
// Sort by Multiple Columns: a column and an order for "Sort by" and for "Then by", and whether
// the first row of the records is their header. Its message names the rows it sorts. Its
// answers are the arguments of "showAdvancedSort:" (each level as [column letters, order], an
// empty "Then by" column as "No level", "First row is a header" but for a table's records, and
// "button": "Apply").
#include <array>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "data-tools/SortRecords.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace tarnell {

class DataForm;

class AdvancedSortForm {
 public:
  // `firstColumn` is the column letters the first level starts on (the active cell's); `block`
  // the records around the selection.
  AdvancedSortForm(const std::string& firstColumn, const RecordBlock& block);
  ~AdvancedSortForm();

  std::optional<nlohmann::json> run();
  nlohmann::json answers() const;

  DataForm& form() { return *form_; }
  std::array<QLineEdit*, 2> columns{};  // "Sort by", "Then by"
  std::array<QComboBox*, 2> orders{};   // "Ascending" or "Descending"
  QCheckBox* header = nullptr;          // "First row is a header"; none for a table's records

 private:
  std::unique_ptr<DataForm> form_;
};

}  // namespace tarnell
