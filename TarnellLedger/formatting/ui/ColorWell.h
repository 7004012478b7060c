#pragma once
// A colour well: a button painted in its colour that asks for a new one when clicked (a colour
// dialog, or the `chooseColor` hook tests set) and reports the choice.
#include <QColor>
#include <QToolButton>

#include <functional>
#include <optional>
#include <string>

namespace tarnell {

class ColorWell final : public QToolButton {
 public:
  ColorWell(const QColor& color, const QString& name, QWidget* parent = nullptr);

  QColor color() const { return color_; }
  void setColor(const QColor& color);
  // The colour as stored: "#RRGGBB" in sRGB, clamped to six digits.
  std::string hexText() const;

  std::function<std::optional<QColor>(const QColor& current)> chooseColor;
  // After the user chose a colour (not after setColor).
  std::function<void(const QColor& chosen)> chosen;

 private:
  QColor color_;
};

// "#RRGGBB" of a colour, converted to sRGB and clamped.
std::string storedColorText(const QColor& color);

}  // namespace tarnell
