/*
 * Turns a cell style into ready-to-show toolbar values in one pass, filling in a standard font,
 * size, ink or white background where the style leaves them open.
 */
#include "formatting/StyleControlsState.h"

#include "common/number_text.h"
#include "model/StandardCellLook.h"

namespace tarnell {

StyleControlsState styleControlsState(const CellStyle& style) {
  StyleControlsState state;
  state.family = style.fontName.value_or(kStandardFontName);
  state.size = number_text::general(style.fontSize.value_or(kStandardFontSize), 6);
  state.italic = style.italic.value_or(false);
  // An underline stored as the text "none" counts as off, just like an absent one.
  state.underline = style.underline && *style.underline != "none";
  const std::string horizontal = style.horizontal.value_or("general");
  // Other values, "general" included, give -1, so no segment is lit.
  state.horizontal = horizontal == "left"                                     ? 0
                     : horizontal == "center" || horizontal == "centerContinuous" ? 1
                     : horizontal == "right"                                  ? 2
                                                                              : -1;
  const std::string vertical = shownVerticalAlignment(style);
  state.vertical = vertical == "top" ? 0 : vertical == "bottom" ? 2 : 1;
  state.foreground = colorFromHex(style.foreground, kDefaultInkColor);
  state.background = colorFromHex(style.fill, RGBColor{1, 1, 1, 1});
  state.wrap = style.wrapText.value_or(false);
  return state;
}

}  // namespace tarnell
