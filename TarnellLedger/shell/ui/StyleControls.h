#pragma once
// The style toolbar of the ribbon's Home panel: font family and size, bold, italic, underline,
// alignment, text and fill colours, wrapping, row fitting and the zoom (which the window moves
// to its View panel).
#include <QWidget>

class QComboBox;
class QLineEdit;
class QToolButton;

namespace tarnell {

struct CellStyle;
class SegmentedControl;
class SheetWindowController;

class StyleControls : public QWidget {
 public:
  StyleControls(SheetWindowController* owner, QToolButton* boldButton);

  SheetWindowController* owner() const { return owner_; }
  // Shows a style in the controls; the family and size fields keep what the user is typing.
  void showStyle(const CellStyle& style);
  QComboBox* family = nullptr;
  QLineEdit* size = nullptr;
  QToolButton* italic = nullptr;
  QToolButton* underline = nullptr;
  SegmentedControl* horizontal = nullptr;
  SegmentedControl* vertical = nullptr;
  QToolButton* foreground = nullptr;
  QToolButton* background = nullptr;
  QToolButton* wrap = nullptr;
  QComboBox* zoom = nullptr;

 private:
  SheetWindowController* owner_;
};

// The zoom levels of the zoom pop-up, in percent; "100%" is chosen at first.
inline constexpr int kZoomLevels[] = {50, 65, 75, 85, 100, 125, 150};

}  // namespace tarnell
