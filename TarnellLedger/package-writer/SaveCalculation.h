#pragma once
// The save's one calculation: the values the writers give formulas and constants. Internal to
// package-writer.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "calculation/CalculationRequest.h"
#include "calculation/CalculationResults.h"
#include "model/Workbook.h"
#include "package-writer/CellRewrite.h"

namespace tarnell {

// Values of the save's one calculation, and of constants as they stand.
class SaveCalculation {
 public:
  // `keepSnapshot`: the result is also wanted whole (chart caches read it through an engine);
  // otherwise the cells come sheet by sheet in address order, as the writers ask for them,
  // without a table keyed by cell.
  // `answered`: called once the engine has answered, before its answer is read (not with
  // `keepSnapshot`).
  // `calculated`: the book's own finished calculation, read in place instead of calculating
  // again (then `answered` is called at once).
  SaveCalculation(const Workbook& book, bool keepSnapshot, std::shared_ptr<const CalculationSnapshot> calculated,
                  const std::function<void()>& answered = {});
  SaveCalculation(const SaveCalculation&) = delete;  // the results may point into the snapshot
  SaveCalculation& operator=(const SaveCalculation&) = delete;

  // The whole result, when asked for at construction or given; else none.
  std::optional<CalculationSnapshot> snapshotCopy() const {
    if (given_) return *given_;
    return snapshot_;
  }

  // The sheet's calculated cells in address order.
  std::span<const CalculatedAt> sheetCells(const std::string& sheet) const { return results_.sheetCells(sheet); }

  // Forgets the sheet's results once nothing will ask for them again; a kept whole result
  // stays as it is.
  void releaseSheet(const std::string& sheet) {
    if (cursor_ && cursor_->sheet == sheet) cursor_.reset();
    results_.releaseSheet(sheet);
  }

  CellValueSource source() const;

 private:
  struct SheetCursor {
    std::string sheet;
    std::span<const CalculatedAt> cells;
    std::size_t next = 0;
  };

  // The cell of a sheet's calculated cells at `address`. Writers ask for cells front to back,
  // so a look-up first tries where the last one ended, and searches only when that is not it.
  const CalculatedCell* find(const std::string& sheet, const Address& address) const;

  bool calculated_ = false;
  std::optional<CalculationSnapshot> snapshot_;
  std::shared_ptr<const CalculationSnapshot> given_;  // the book's own calculation, when given
  OrderedResults results_;  // into `snapshot_` or `given_` when either is held
  // The save runs on one thread.
  mutable std::optional<SheetCursor> cursor_;
};

}  // namespace tarnell
