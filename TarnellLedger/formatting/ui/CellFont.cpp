/*
 * Turns a cell style into the QFont that draws it, filling in standard values for whatever the
 * style leaves out, and builds the box that lists the installed families. cellFont() passes the
 * family through standInFamily(); withCharacterGlyphs() is a separate step a caller applies to a
 * finished font.
 */
#include "formatting/ui/CellFont.h"

#include <algorithm>
#include <cmath>

#include <QCompleter>
#include <QFontDatabase>
#include <QStringList>

#include "model/StandardCellLook.h"

namespace tarnell {

QComboBox* makeFontFamilyBox(int width) {
  auto* box = new QComboBox;
  box->setEditable(true);
  QStringList families = QFontDatabase::families();
  std::sort(families.begin(), families.end());
  box->addItems(families);
  // The completer exists only because the box was made editable above; without that, completer()
  // returns null.
  box->completer()->setCompletionMode(QCompleter::InlineCompletion);
  box->setToolTip(QStringLiteral("Font family"));
  box->setFixedWidth(width);
  return box;
}


QString standInFamily(const std::string& family) {
  if (family.empty()) return QString::fromLatin1(kStandardFontName);
  if (family == "Calibri" || family == "Calibri Light") return QStringLiteral("Carlito");
  if (family == "Arial" || family == "Helvetica") return QStringLiteral("Liberation Sans");
  if (family == "Times New Roman" || family == "Times") return QStringLiteral("Liberation Serif");
  if (family == "Courier New" || family == "Courier") return QStringLiteral("Liberation Mono");
  return QString::fromStdString(family);
}

QFont withCharacterGlyphs(QFont font) {
  // The flag is added to the strategy the font already has, so other preferences survive.
  font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::PreferNoShaping));
  return font;
}

QFont cellFont(const CellStyle& style) {
  QFont font(standInFamily(style.fontName.value_or(std::string())));
  double size = style.fontSize.value_or(kStandardFontSize);
  // Zero, negative and non-finite sizes fall back to the standard size before the clamp, which
  // then turns 0.5 into 1 and 500 into 409.
  if (!std::isfinite(size) || size <= 0) size = kStandardFontSize;
  font.setPointSizeF(std::clamp(size, 1.0, 409.0));
  font.setBold(style.bold);
  font.setItalic(style.italic.value_or(false));
  // An absent underline and the stored word "none" both mean no underline; any other value draws
  // the same plain one.
  font.setUnderline(style.underline && *style.underline != "none");
  font.setStrikeOut(style.strike.value_or(false));
  return font;
}

}  // namespace tarnell
