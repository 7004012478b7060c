#pragma once
// Labels and buttons that follow the theme, and the recolouring of a widget tree by the
// identifiers they carry ("theme.ink", "theme.muted", "theme.accent", "theme.button").
#include <QColor>
#include <QFont>
#include <QString>

#include "formatting/BorderStroke.h"
#include "model/ValueText.h"
#include "theme/Theme.h"

class QLabel;
class QToolButton;
class QWidget;

namespace tarnell {

// The widget property that carries a themed control's identifier.
inline constexpr const char* kThemeIdentifierProperty = "tarnellThemeIdentifier";
// Set on a widget that paints its own colours (the sheet): the theme leaves it and its children.
inline constexpr const char* kThemeKeepsOwnColoursProperty = "tarnellThemeKeepsOwnColours";

QColor toQColor(const RGBColor& color);

// A label in the given colour; when the colour is the palette's ink, muted or accent the label
// follows later theme changes.
QLabel* makeThemedLabel(const QString& text, const RGBColor& color, double pointSize, QFont::Weight weight);

// A flat button tinted with the palette's ink. The symbol, when given, comes before the title
// (alone when the title is empty); the tool tip, or else the title, describes it.
QToolButton* makeThemedButton(const QString& title, const char* symbol, const QString& toolTip);

// The glyph shown for a symbol name; an empty text for a name without one.
QString symbolGlyph(const char* symbol);

// Recolours themed labels and buttons below `root`, depth first; the grid is skipped.
void applyThemeIdentifiers(QWidget* root, const InterfacePalette& palette);

// The interface font at a size given in the desktop's logical pixels (the sizes the window's
// layout is drawn to).
QFont interfaceFont(double size, QFont::Weight weight = QFont::Normal);

// Sets the text colour a label or button draws with.
void setTextColor(QWidget* widget, const QColor& color);

}  // namespace tarnell
