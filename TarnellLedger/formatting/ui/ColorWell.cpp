#include "formatting/ui/ColorWell.h"

#include <QColorDialog>

#include "formatting/StyleCommands.h"

namespace tarnell {

std::string storedColorText(const QColor& color) {
  const QColor rgb = color.toExtendedRgb();
  return hexColorString(RGBColor{rgb.redF(), rgb.greenF(), rgb.blueF(), 1});
}

ColorWell::ColorWell(const QColor& color, const QString& name, QWidget* parent) : QToolButton(parent) {
  setAccessibleName(name);
  setToolTip(name);
  setFocusPolicy(Qt::NoFocus);
  setColor(color);
  chooseColor = [this, name](const QColor& current) -> std::optional<QColor> {
    const QColor picked = QColorDialog::getColor(current, this, name);
    if (!picked.isValid()) return std::nullopt;
    return picked;
  };
  connect(this, &QToolButton::clicked, this, [this] {
    const std::optional<QColor> picked = chooseColor ? chooseColor(color_) : std::nullopt;
    if (!picked) return;
    setColor(*picked);
    if (chosen) chosen(*picked);
  });
}

void ColorWell::setColor(const QColor& color) {
  // The window sets the wells after every edit and selection; a style sheet costs a parse and a
  // restyle, so an unchanged colour keeps the one it has.
  if (color == color_ && !styleSheet().isEmpty()) return;
  color_ = color;
  setStyleSheet(QStringLiteral("QToolButton { background: %1; border: 1px solid #b8c2bd; border-radius: 3px; "
                               "min-width: 28px; }")
                    .arg(color.name()));
}

std::string ColorWell::hexText() const { return storedColorText(color_); }

}  // namespace tarnell
