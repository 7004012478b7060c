#pragma once
// The Borders dialog: edges to set or remove, telling the selection's outer edges from the
// inside ones, with a line style and colour. Its answers are the arguments of
// "detailedBorders:".
#include <array>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

class QCheckBox;
class QComboBox;

namespace tarnell {

class ColorWell;
class DataForm;

class BordersDialog {
 public:
  BordersDialog();
  ~BordersDialog();

  std::optional<nlohmann::json> run();
  nlohmann::json answers() const;

  DataForm& form() { return *form_; }
  // "Left edge", "Right edge", "Top edge", "Bottom edge", "Inside vertical", "Inside horizontal".
  std::array<QCheckBox*, 6> edges{};
  QComboBox* lineStyle = nullptr;
  ColorWell* color = nullptr;
  QCheckBox* remove = nullptr;

 private:
  std::unique_ptr<DataForm> form_;
};

}  // namespace tarnell
