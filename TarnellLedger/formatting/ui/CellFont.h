#pragma once
// The font a cell's style asks for, with the shipped stand-ins for the fonts workbooks name
// most (Carlito for Calibri, Liberation for Arial, Times New Roman and Courier New).
#include <QFont>
#include <QComboBox>
#include <QString>

#include <string>

#include "model/CellStyle.h"

namespace tarnell {

// Sizes are in grid points.
QFont cellFont(const CellStyle& style);
// The font set so that every glyph stands for its own characters: letters a font would join
// into one ligature glyph ("ti", "ffi") stay separate glyphs. A PDF maps glyphs back to text,
// and a ligature glyph has no such mapping, so text set in a PDF with this font can be
// searched and copied as written. Scripts that need shaping are still shaped.
QFont withCharacterGlyphs(QFont font);
// The family that stands in for a font a workbook names.
QString standInFamily(const std::string& family);
// An editable box listing the installed font families in order, completing a typed name.
QComboBox* makeFontFamilyBox(int width);

}  // namespace tarnell
