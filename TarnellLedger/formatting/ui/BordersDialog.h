#pragma once
// The Borders dialog: edges to set or remove, telling the selection's outer edges from the
// inside ones, with a line style and colour. Its answers are the arguments of
// "detailedBorders:".
#include <QColor>

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

class QCheckBox;
class QComboBox;
class QToolButton;

namespace tarnell {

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
  QToolButton* color = nullptr;
  QCheckBox* remove = nullptr;
  std::function<std::optional<QColor>(const QColor& current)> chooseColor;

 private:
  std::unique_ptr<DataForm> form_;
  QColor color_ = Qt::black;
};

}  // namespace tarnell
