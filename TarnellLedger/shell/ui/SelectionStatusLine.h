#pragma once
// The status bar's left line and summary: the sheet and selection (or the row search's count,
// the read-only reason, "Calculating…"), the active cell's calculation note as the line's tip,
// and the sum, count and average of the selected values in the rows and columns shown.
#include <cstdint>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "model/Cell.h"
#include "model/Sheet.h"

class QLabel;

namespace tarnell {

class GridView;
class TarnellDocument;

class SelectionStatusLine {
 public:
  // The value the sheet shows at a cell.
  using ShownValue = std::function<Value(std::int64_t row, std::int64_t col, const Cell& cell)>;

  SelectionStatusLine(TarnellDocument& document, GridView& grid, QLabel& line, QLabel& summary, ShownValue shownValue);

  // Shows the grid's selection on the sheet; nothing without a sheet. A command's status
  // stays in its place until the selection or the sheet changes.
  void update(const Sheet* sheet);
  // Shows a command's status ("Replaced 3 cells…") in the line, kept over later updates while
  // the sheet and the selection stay those of now.
  void showCommandStatus(const std::string& text, const Sheet* sheet);

 private:
  TarnellDocument& document_;
  GridView& grid_;
  QLabel& line_;
  QLabel& summary_;
  ShownValue shownValue_;
  struct KeptStatus {
    std::string text;
    std::string sheetID;
    Selection selection;
    std::size_t areas = 0;
  };
  std::optional<KeptStatus> kept_;
};

}  // namespace tarnell
