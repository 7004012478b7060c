#pragma once
// Column widths and row heights of the shown sheet, as the header edges and the fit commands
// change them: each change is one undo step of the document, and a change to a read-only
// sheet is refused with its reason while the grid shows the stored size again.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "model/Cell.h"
#include "model/Sheet.h"
#include "model/Workbook.h"

namespace tarnell {

class GridView;
class TarnellDocument;

class SheetSizing {
 public:
  // What the sizing reads of its window.
  struct Window {
    std::function<const Sheet*()> shownSheet;
    // The value the sheet shows at a cell (what a fit measures).
    std::function<Value(std::int64_t row, std::int64_t col, const Cell& cell)> shownValue;
    std::function<void(const std::string& message)> refuse;
    // The grid shows the workbook's sizes again.
    std::function<void()> reloadGeometry;
  };

  SheetSizing(TarnellDocument& document, GridView& grid, Window window);

  void resizeColumn(std::int64_t column, double width);
  void resizeRow(std::int64_t row, double height);
  void applyRowHeights(const std::map<std::int64_t, double>& heights, const std::string& actionName);
  // The widths and heights that fit what the cells show.
  void fitColumnWidths(const std::set<std::int64_t>& columns);
  void fitRowHeights(const std::set<std::int64_t>& rows);

 private:
  // Stores a workbook that differs only in sizes as one undo step, unless a read-only sheet
  // changed (its reason is shown).
  bool store(Workbook proposed, const std::string& actionName);

  TarnellDocument& document_;
  GridView& grid_;
  Window window_;
};

}  // namespace tarnell
