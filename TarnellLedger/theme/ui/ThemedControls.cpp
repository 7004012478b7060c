/*
 * Makes labels and tool buttons in theme colours and recolours them when the theme changes. The
 * factories take the current palette from ThemeCenter and leave an identifier in a dynamic
 * property of the widget. Later applyThemeIdentifiers walks a widget tree, reads that property and
 * sets the matching text colour; ThemeCenter starts this walk on each top-level window.
 */
#include "theme/ui/ThemedControls.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPalette>
#include <QToolButton>

#include <cmath>
#include <map>
#include <string_view>

#include "theme/ui/ThemeCenter.h"

namespace tarnell {

QColor toQColor(const RGBColor& color) { return QColor::fromRgbF(color.red, color.green, color.blue, color.alpha); }

// Sets three roles because widgets differ in the one they draw text with: a label uses WindowText,
// a tool button ButtonText. Working on a copy of the widget's palette leaves its other colours
// alone.
void setTextColor(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::ButtonText, color);
  palette.setColor(QPalette::Text, color);
  widget->setPalette(palette);
}

QFont interfaceFont(double size, QFont::Weight weight) {
  QFont font = QGuiApplication::font();
  // Qt takes whole pixels only, so 12.5 becomes 13. The size must round to at least 1, as Qt
  // rejects a pixel size of zero or less.
  font.setPixelSize(static_cast<int>(std::lround(size)));
  font.setWeight(weight);
  return font;
}

// The colour is recognised by exact value against the current palette, and the first match wins if
// two palette colours are equal. A colour that matches none gets no identifier and stays as given
// through theme changes. The label has no parent, so the caller must place it in a layout or
// otherwise own it.
QLabel* makeThemedLabel(const QString& text, const RGBColor& color, double pointSize, QFont::Weight weight) {
  auto* label = new QLabel(text);
  const InterfacePalette& palette = ThemeCenter::shared().palette();
  const char* identifier = nullptr;
  if (color == palette.ink) {
    identifier = "theme.ink";
  } else if (color == palette.muted) {
    identifier = "theme.muted";
  } else if (color == palette.accent) {
    identifier = "theme.accent";
  }
  if (identifier) label->setProperty(kThemeIdentifierProperty, QString::fromLatin1(identifier));
  label->setFont(interfaceFont(pointSize, weight));
  setTextColor(label, toQColor(color));
  return label;
}

QString symbolGlyph(const char* symbol) {
  // Needed before the lookup, since a string_view cannot be made from a null pointer.
  if (!symbol) return QString();
  // Symbols drawn with characters every desktop font set has (DejaVu and Liberation).
  static const std::map<std::string_view, const char*> kGlyphs = {
      {"arrow.uturn.backward", "\u21B6"}, {"arrow.uturn.forward", "\u21B7"}, {"arrow.clockwise", "\u21BB"},
      {"square.and.arrow.down", "\u21E9"}, {"info.circle", "\u2139"},      {"chevron.up", "\u02C4"},
      {"chevron.down", "\u02C5"},         {"viewfinder", "\u25CE"},          {"arrow.up.left.and.arrow.down.right", "\u21F2"},
      {"scissors", "\u2702"},             {"doc.on.doc", "\u2750"},          {"doc.on.clipboard", "\u25A3"},
      {"chart.bar", "\u2581\u2583\u2585"}, {"photo", "\u25A7"},              {"square.on.square", "\u2751"},
      {"square.grid.3x3", "\u25A6"},      {"tablecells", "\u25A4"},          {"sum", "\u03A3"},
      {"arrow.down.to.line", "\u21A7"},   {"arrow.up.arrow.down", "\u21C5"}, {"pin", "\u26B2"},
      {"arrow.left.and.right", "\u2194"}, {"arrow.up.and.down", "\u2195"},   {"plus", "+"},
      {"pencil", "\u270E"},               {"bold", "B"},                     {"italic", "I"},
      {"underline", "U"},                 {"text.alignleft", "\u2261"},      {"text.aligncenter", "\u2263"},
      {"text.alignright", "\u2261"},      {"align.vertical.top", "\u22A4"},  {"align.vertical.center", "\u2195"},
      {"align.vertical.bottom", "\u22A5"},
  };
  // string_view keys compare the characters, so a name held in another buffer is found too.
  const auto found = kGlyphs.find(symbol);
  return found == kGlyphs.end() ? QString() : QString::fromUtf8(found->second);
}

// Like the labels, the button is returned without a parent. A null or unknown symbol gives an
// empty glyph, and the button then shows its title alone.
QToolButton* makeThemedButton(const QString& title, const char* symbol, const QString& toolTip) {
  auto* button = new QToolButton;
  button->setAutoRaise(true);
  const QString glyph = symbolGlyph(symbol);
  if (!glyph.isEmpty()) {
    // Symbol "sum" with the title "Total" reads "Σ  Total"; the glyph is ordinary text, so it
    // takes the text colour and needs no icon.
    button->setText(title.isEmpty() ? glyph : glyph + QStringLiteral("  ") + title);
    button->setAccessibleDescription(toolTip.isEmpty() ? title : toolTip);
  } else {
    button->setText(title);
  }
  if (!title.isEmpty()) button->setAccessibleName(title);
  button->setFont(interfaceFont(12, QFont::Medium));
  button->setProperty(kThemeIdentifierProperty, QStringLiteral("theme.button"));
  if (!toolTip.isEmpty()) button->setToolTip(toolTip);
  button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  // A click on the button leaves the keyboard focus where it was.
  button->setFocusPolicy(Qt::NoFocus);
  setTextColor(button, toQColor(ThemeCenter::shared().palette().ink));
  return button;
}

void applyThemeIdentifiers(QWidget* root, const InterfacePalette& palette) {
  // Returning here prunes the whole subtree, not just this widget. A widget without the property
  // yields an invalid value, which reads as false.
  if (!root || root->property(kThemeKeepsOwnColoursProperty).toBool()) return;
  const QString identifier = root->property(kThemeIdentifierProperty).toString();
  // Type and identifier must both fit, so an identifier on another kind of widget has no effect.
  if (qobject_cast<QLabel*>(root)) {
    if (identifier == QLatin1String("theme.ink")) setTextColor(root, toQColor(palette.ink));
    if (identifier == QLatin1String("theme.muted")) setTextColor(root, toQColor(palette.muted));
    if (identifier == QLatin1String("theme.accent")) setTextColor(root, toQColor(palette.accent));
  } else if (qobject_cast<QToolButton*>(root) && identifier == QLatin1String("theme.button")) {
    setTextColor(root, toQColor(palette.ink));
  }
  // children() also lists layouts and other objects that are not widgets, which the cast filters
  // out. A dialog with a parent can be reached both here and as a top-level window; the second
  // visit just sets the same colours.
  for (QObject* child : root->children()) {
    if (auto* widget = qobject_cast<QWidget*>(child)) applyThemeIdentifiers(widget, palette);
  }
  // Schedules a repaint for each visited widget, themed or not, so those that read the palette
  // while painting pick up the change as well.
  root->update();
}

}  // namespace tarnell
