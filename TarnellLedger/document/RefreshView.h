#pragma once
// What a window shows, noted before Refresh from File replaces the workbook and shown again
// after it: the same sheet (found by name, then by its part in the file, then by position),
// selection, search text, scroll position and extent, clamped to the new workbook.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/Address.h"
#include "model/Workbook.h"

namespace tarnell {

struct RefreshedViewState {
  std::string name;                 // the shown sheet's name
  std::optional<std::string> path;  // its part in the file, when read from one
  std::size_t index = 0;            // its position among the sheets
  Selection selection;
  std::vector<Selection> additional;
  std::string filter;  // the search text
  double leadingOffset = 0;
  double topOffset = 0;
  bool visibleOnly = false;
  std::int64_t extentRows = 0;
  std::int64_t extentCols = 0;
};

// The shown sheet's name, part path and position in `book`.
RefreshedViewState refreshedViewOf(const Workbook& book, const std::string& sheetID);
// The sheet to show after the reload: a visible sheet of the same name, else the sheet of the
// same part, else the one at the same position (or the last); empty without sheets.
std::string refreshedSheetID(const Workbook& book, const RefreshedViewState& state);
// A position kept within the sheet (or the noted extent, when larger), and within row 100,000
// and column XFD.
std::pair<std::int64_t, std::int64_t> clampToSheetExtent(std::int64_t row, std::int64_t col, const Sheet& sheet,
                                                         const RefreshedViewState& state);

}  // namespace tarnell
