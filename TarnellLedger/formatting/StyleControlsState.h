#pragma once
// What the style toolbar shows for a cell style: font family and size, italic, underline,
// the alignment segments, the two colours and wrapping.
#include <string>

#include "formatting/BorderStroke.h"
#include "model/CellStyle.h"

namespace tarnell {

struct StyleControlsState {
  std::string family;
  std::string size;
  bool italic = false;
  bool underline = false;
  int horizontal = -1;  // 0 left, 1 centre, 2 right, -1 none
  int vertical = 1;     // 0 top, 1 centre, 2 bottom
  RGBColor foreground;
  RGBColor background;
  bool wrap = false;
  bool operator==(const StyleControlsState&) const = default;
};

// Without a font, the one the grid draws (kStandardFontName, kStandardFontSize); a vertical
// alignment left open reads as the grid places the text (shownVerticalAlignment).
StyleControlsState styleControlsState(const CellStyle& style);

}  // namespace tarnell
