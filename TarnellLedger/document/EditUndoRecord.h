#pragma once
// What an undo step keeps to go back to the workbook before its edit.
//
// An edit that changed only stored cells (formatting, typing, clearing: the common case) keeps
// only those cells: the old style of a cell whose style alone changed, the whole old cell (or
// its absence) otherwise. Keeping the previous workbook whole would keep every row the edit
// copied, unchanged neighbours included, for as long as the step lives, which for a restyled
// column of 100,000 cells is tens of megabytes per step. Any other edit keeps the previous
// workbook whole (its storage is shared with the edited one except where the edit wrote).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "document/AddressBlocks.h"
#include "model/Address.h"
#include "model/Cell.h"
#include "model/CellStyle.h"
#include "model/Workbook.h"

namespace tarnell {

class EditUndoRecord {
 public:
  // The record of the edit that turned `before` into `after`.
  static EditUndoRecord between(const Workbook& before, const Workbook& after);

  // The workbook before the edit, made from `current`, the workbook as the edit left it.
  Workbook restore(const Workbook& current) const;

  // True when only changed cells are kept.
  bool keepsCellsOnly() const { return !whole_; }
  // The cells the edit changed, sheet by sheet, each row from left to right; empty for a
  // record that keeps the whole workbook.
  std::vector<CellKey> changedCells() const;

 private:
  // `count` successive restyled cells whose old style was `style`.
  struct OldStyleRun {
    std::uint32_t count = 0;
    CellStyleBox style;
  };
  struct SheetCells {
    std::string sheetID;
    // Cells whose style alone changed, in row order, and their old styles in the same order
    // (a restyled range is a few blocks and a few runs, not a place and a style per cell).
    AddressBlocks restyled;
    std::vector<OldStyleRun> oldStyles;
    // Other changed cells: the old cell, or nothing where none was stored.
    std::vector<std::pair<Address, std::optional<Cell>>> replaced;
  };
  std::optional<Workbook> whole_;
  std::vector<SheetCells> sheets_;
};

}  // namespace tarnell
