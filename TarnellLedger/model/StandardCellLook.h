#pragma once
// What a cell shows where its style leaves the choice open: the font the grid draws for a style
// that names none, and where it places the text of a style without a vertical alignment. The
// grid, the style controls and the package writer all read it here, so that a saved workbook
// opens again looking as it did in the window.
#include <string>

#include "model/CellStyle.h"

namespace tarnell {

// Carlito is shipped with the application, so a file that names it opens without a font
// substitution wherever the application runs.
inline constexpr const char* kStandardFontName = "Carlito";
inline constexpr double kStandardFontSize = 11;

// The style's own vertical alignment, or, when it names none, "center" for a style made in the
// application and "bottom" for one read from a workbook file (as the program that wrote it
// showed it).
inline std::string shownVerticalAlignment(const CellStyle& style) {
  if (style.vertical) return *style.vertical;
  return style.sourceStyleID ? "bottom" : "center";
}

// The style without the record of the package it was read from, looking as it did: its vertical
// alignment, which that record decided, is written out.
inline CellStyle styleWithoutSourceRecord(CellStyle style) {
  style.vertical = shownVerticalAlignment(style);
  style.sourceStyleID.reset();
  return style;
}

}  // namespace tarnell
