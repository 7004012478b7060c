#include "document/EditUndoRecord.h"

namespace tarnell {

namespace {

// Walks the restyled cells of a kept sheet in row order: `visit(address, old style)` for each.
// (A template, so that the record's private member types are only deduced.)
template <typename SheetCells, typename Visit>
void undoRecordForEachRestyled(const SheetCells& sheet, Visit&& visit) {
  std::size_t run = 0;
  std::uint32_t usedOfRun = 0;
  sheet.restyled.forEach([&](const Address& at) {
    visit(at, sheet.oldStyles[run].style);
    if (++usedOfRun == sheet.oldStyles[run].count) {
      ++run;
      usedOfRun = 0;
    }
  });
}

// Every member of a stored cell but its style. A member added to Cell must be compared here,
// or an undo would keep the new value of that member: the size check is the reminder.
static_assert(sizeof(Cell) == 72, "compare the new member of Cell in undoRecordSameButStyle");
bool undoRecordSameButStyle(const Cell& a, const Cell& b) {
  return a.input == b.input && a.errorCode() == b.errorCode() && a.cachedValue == b.cachedValue &&
         a.cachedType() == b.cachedType() && a.formulaKind() == b.formulaKind() && a.arrayRef() == b.arrayRef() &&
         a.spillParent() == b.spillParent() && a.richRuns() == b.richRuns() &&
         a.sourceCellLocation == b.sourceCellLocation && a.dynamicArray == b.dynamicArray;
}

// True when the two workbooks differ in the stored cells of their sheets at most.
bool undoRecordOnlyCellsDiffer(const Workbook& before, const Workbook& after) {
  if (before.sheets.size() != after.sheets.size()) return false;
  for (std::size_t i = 0; i < before.sheets.size(); ++i) {
    if (before.sheets[i].id != after.sheets[i].id) return false;
  }
  // The edited workbook with the old cells put back (each store is one shared reference) must be
  // the old workbook.
  Workbook probe = after;
  for (std::size_t i = 0; i < probe.sheets.size(); ++i) probe.sheets[i].cells = before.sheets[i].cells;
  return probe == before;
}

}  // namespace

EditUndoRecord EditUndoRecord::between(const Workbook& before, const Workbook& after) {
  EditUndoRecord record;
  if (!undoRecordOnlyCellsDiffer(before, after)) {
    record.whole_ = before;
    return record;
  }
  for (std::size_t i = 0; i < before.sheets.size(); ++i) {
    const CellStore& old = before.sheets[i].cells;
    const CellStore& edited = after.sheets[i].cells;
    if (edited.sharesStorageWith(old)) continue;
    SheetCells sheet;
    sheet.sheetID = before.sheets[i].id;
    edited.forEachDifference(old, [&](const Address& at, const Cell* now, const Cell* was) {
      if (now && was) {
        if (now->styleBox == was->styleBox) {
          if (undoRecordSameButStyle(*now, *was)) return true;
        } else if (undoRecordSameButStyle(*now, *was)) {
          sheet.restyled.append(at);
          if (!sheet.oldStyles.empty() && sheet.oldStyles.back().style.isSameBox(was->styleBox)) {
            ++sheet.oldStyles.back().count;
          } else {
            sheet.oldStyles.push_back(OldStyleRun{1, was->styleBox});
          }
          return true;
        }
      }
      sheet.replaced.emplace_back(at, was ? std::optional<Cell>(*was) : std::nullopt);
      return true;
    });
    if (sheet.restyled.empty() && sheet.replaced.empty()) continue;
    // The step keeps these lists as long as it lives: no spare capacity.
    sheet.restyled.shrinkToFit();
    sheet.oldStyles.shrink_to_fit();
    sheet.replaced.shrink_to_fit();
    record.sheets_.push_back(std::move(sheet));
  }
  record.sheets_.shrink_to_fit();
  return record;
}

Workbook EditUndoRecord::restore(const Workbook& current) const {
  if (whole_) return *whole_;
  Workbook book = current;
  for (const SheetCells& changed : sheets_) {
    Sheet* sheet = nullptr;
    for (Sheet& candidate : book.sheets) {
      if (candidate.id == changed.sheetID) sheet = &candidate;
    }
    if (!sheet) continue;
    undoRecordForEachRestyled(changed, [&](const Address& at, const CellStyleBox& style) {
      if (Cell* cell = sheet->cells.findMutable(at)) cell->styleBox = style;
    });
    for (const auto& [at, cell] : changed.replaced) {
      if (cell) {
        sheet->cells.set(at, *cell);
      } else {
        sheet->cells.erase(at);
      }
    }
  }
  return book;
}

std::vector<CellKey> EditUndoRecord::changedCells() const {
  std::vector<CellKey> cells;
  std::size_t count = 0;
  for (const SheetCells& sheet : sheets_) count += sheet.restyled.size() + sheet.replaced.size();
  cells.reserve(count);
  for (const SheetCells& sheet : sheets_) {
    // Both lists are in row order: merged, the sheet's cells stay in row order.
    std::size_t o = 0;
    const auto takeReplacedBefore = [&](const Address* limit) {
      while (o < sheet.replaced.size() && (!limit || sheet.replaced[o].first < *limit)) {
        cells.push_back(CellKey{sheet.sheetID, sheet.replaced[o++].first});
      }
    };
    undoRecordForEachRestyled(sheet, [&](const Address& at, const CellStyleBox&) {
      takeReplacedBefore(&at);
      cells.push_back(CellKey{sheet.sheetID, at});
    });
    takeReplacedBefore(nullptr);
  }
  return cells;
}

}  // namespace tarnell
