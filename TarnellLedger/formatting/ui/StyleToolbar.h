#pragma once
// The style toolbar's controls as one widget: font family and size, italic, underline, the
// horizontal and vertical alignment segments, the text and fill colour wells and wrapping.
// Each control sends its command by identifier through `perform` (the toolbar's value as
// `args["value"]`, a segment as the tag); `showStyle` sets the controls from the active
// cell's style, leaving the family and size fields alone while the user types in them. In a
// narrow window it folds the controls that do not fit behind its "»" button (FoldingRow).
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "formatting/ui/FoldingRow.h"

class QButtonGroup;
class QComboBox;
class QLineEdit;
class QToolButton;

namespace tarnell {
class ColorWell;
}

namespace tarnell {

struct CellStyle;

class StyleToolbar final : public FoldingRow {
 public:
  explicit StyleToolbar(QWidget* parent = nullptr);

  void showStyle(const CellStyle& style);

  // Where the controls send their commands.
  std::function<void(const std::string& id, const nlohmann::json& args, int tag)> perform;
  // A refused value (a font size that is not a number from 1 to 409); the system beep by default.
  std::function<void()> beep;

  QComboBox* family = nullptr;
  QLineEdit* size = nullptr;
  QToolButton* italic = nullptr;
  QToolButton* underline = nullptr;
  QButtonGroup* horizontal = nullptr;  // ids 0 left, 1 center, 2 right
  QButtonGroup* vertical = nullptr;    // ids 0 top, 1 middle, 2 bottom
  ColorWell* foreground = nullptr;  // each asks through its own `chooseColor`
  ColorWell* background = nullptr;
  QToolButton* wrap = nullptr;

 private:
  void send(const std::string& id, const nlohmann::json& args, int tag = 0);
  void sizeEntered();
};

}  // namespace tarnell
