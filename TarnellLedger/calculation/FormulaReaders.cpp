/*
 * Turns formulas round into an index that gives, for a cell, the formula cells that read it. A
 * build scans the text of the request's formulas and files their areas in one of three stores by
 * shape: single cells, narrow ranges under their columns, wide ranges in a plain list. Sorting
 * then lets a query search the first two by halves. The stores name a formula by its position in
 * `formulas_`, so entries there must keep their place. One formula whose reads are not plain makes
 * the whole index unbounded, and callers must check that before they take an empty answer as "no
 * readers".
 */
#include "calculation/FormulaReaders.h"

#include <algorithm>

#include "calculation/CalculationRequest.h"

namespace tarnell {
namespace {

// Ranges wider than this are kept in one list instead of under each of their columns.
constexpr std::int64_t kReadersNarrowColumns = 8;

}  // namespace

std::optional<std::uint32_t> FormulaReaders::sheetIndex(const std::string& sheetID) const {
  for (std::size_t i = 0; i < sheetIDs_.size(); ++i)
    if (sheetIDs_[i] == sheetID) return static_cast<std::uint32_t>(i);
  return std::nullopt;
}

// B2:D9 is three columns wide, so it is listed under columns 1, 2 and 3, each time with rows 1 to
// 8.
void FormulaReaders::addReads(std::uint32_t formula, const FormulaReads& reads) {
  for (const auto& [sheetIndex, area] : reads.areas) {
    const auto sheet = static_cast<std::uint32_t>(sheetIndex);
    if (area.top == area.bottom && area.left == area.right) {
      cellReads_.emplace_back(cellCode(sheet, area.top, area.left), formula);
    } else if (area.right - area.left + 1 > kReadersNarrowColumns) {
      wideReads_.push_back({sheet, area, formula});
    } else {
      for (std::int32_t col = area.left; col <= area.right; ++col) {
        ColumnReads& column = columnReads_[columnCode(sheet, col)];
        column.ranges.push_back({area.top, area.bottom, formula});
        // A height less one: rows 1 to 8 give 7. It must never be less than that of a range in the
        // column, or readersOf would start its search too late and miss readers.
        column.tallest = std::max(column.tallest, area.bottom - area.top);
        column.sorted = false;
      }
    }
  }
}

void FormulaReaders::sortReads() {
  std::sort(cellReads_.begin(), cellReads_.end());
  for (auto& [code, column] : columnReads_) {
    if (column.sorted) continue;
    std::sort(column.ranges.begin(), column.ranges.end(),
              [](const RangeRead& a, const RangeRead& b) { return a.top < b.top; });
    column.sorted = true;
  }
}

FormulaReaders FormulaReaders::build(const Workbook& book) {
  FormulaReaders readers;
  const std::vector<const Sheet*> sheets = calculationSheets(book);
  readers.lowerSheetNames_ = lowerCalculationSheetNames(sheets);
  for (const Sheet* sheet : sheets) readers.sheetIDs_.push_back(sheet->id);
  for (std::size_t s = 0; s < sheets.size() && !readers.unbounded_; ++s) {
    for (const auto& [address, cell] : sheets[s]->cells) {
      if (cell.input.empty() || cell.input.front() != '=') continue;
      const FormulaReads reads = scanFormulaReads(cell.input, s, readers.lowerSheetNames_);
      // A formula that is not plain may change though none of its areas did, so the areas alone
      // cannot answer for it.
      if (reads.unbounded || !reads.plain) {
        readers.unbounded_ = true;
        break;
      }
      const auto formula = static_cast<std::uint32_t>(readers.formulas_.size());
      readers.formulas_.push_back({static_cast<std::uint32_t>(s), address.row, address.col});
      readers.addReads(formula, reads);
    }
  }
  if (readers.unbounded_) {
    // Nothing it holds would be used: keep none of it.
    FormulaReaders empty;
    // The sheet ids and names stay, so sheetIndex still works on an unbounded index; the request
    // size stays 0.
    empty.unbounded_ = true;
    empty.sheetIDs_ = std::move(readers.sheetIDs_);
    empty.lowerSheetNames_ = std::move(readers.lowerSheetNames_);
    return empty;
  }
  readers.sortReads();
  readers.requestBytesBound_ = estimateRequestBytes(book);
  return readers;
}

void FormulaReaders::addFormula(std::uint32_t sheet, const Address& at, std::string_view formula) {
  if (unbounded_) return;
  const FormulaReads reads = scanFormulaReads(formula, sheet, lowerSheetNames_);
  if (reads.unbounded || !reads.plain) {
    unbounded_ = true;
    return;
  }
  ++added_;
  const auto id = static_cast<std::uint32_t>(formulas_.size());
  formulas_.push_back({sheet, at.row, at.col});
  // addReads appends to the sorted list. The new tail is moved out and cut off again, because
  // readersOf's binary search needs `cellReads_` to stay in order.
  const std::size_t cellsBefore = cellReads_.size();
  addReads(id, reads);
  // Single cells go to the later list; ranges are placed in their column's order at once.
  laterCellReads_.insert(laterCellReads_.end(), cellReads_.begin() + static_cast<std::ptrdiff_t>(cellsBefore),
                         cellReads_.end());
  cellReads_.resize(cellsBefore);
  for (auto& [code, column] : columnReads_) {
    if (column.sorted) continue;
    std::stable_sort(column.ranges.begin(), column.ranges.end(),
                     [](const RangeRead& a, const RangeRead& b) { return a.top < b.top; });
    column.sorted = true;
  }
}

// Appends to `out` without clearing it or removing repeats: a formula filed under both a single
// cell and a range that holds it is given twice.
std::size_t FormulaReaders::readersOf(const Place& cell, std::vector<Place>& out) const {
  std::size_t looked = 0;
  if (unbounded_) return looked;
  const std::uint64_t code = cellCode(cell.sheet, cell.row, cell.col);
  // Formula 0 is the smallest partner a code can have, so this lands on the first entry of the
  // cell.
  auto single = std::lower_bound(cellReads_.begin(), cellReads_.end(), std::make_pair(code, std::uint32_t{0}));
  for (; single != cellReads_.end() && single->first == code; ++single) {
    ++looked;
    out.push_back(formulas_[single->second]);
  }
  for (const auto& [later, formula] : laterCellReads_) {
    ++looked;
    if (later == code) out.push_back(formulas_[formula]);
  }
  const auto column = columnReads_.find(columnCode(cell.sheet, cell.col));
  if (column != columnReads_.end()) {
    const std::vector<RangeRead>& ranges = column->second.ranges;
    const auto row = static_cast<std::int32_t>(cell.row);
    // Ranges that start after the row cannot hold it; of the others, only those starting
    // within the tallest range's reach can.
    auto end = std::upper_bound(ranges.begin(), ranges.end(), row,
                                [](std::int32_t r, const RangeRead& range) { return r < range.top; });
    // For row 20 and a tallest of 7 this is 13: a range that starts at row 12 ends at row 19 at
    // the latest.
    const std::int64_t earliest = static_cast<std::int64_t>(row) - column->second.tallest;
    auto begin = std::lower_bound(ranges.begin(), end, earliest,
                                  [](const RangeRead& range, std::int64_t r) { return range.top < r; });
    for (auto it = begin; it != end; ++it) {
      ++looked;
      // The window goes by the tallest range, so a shorter one inside it may end above the row.
      if (it->bottom >= row) out.push_back(formulas_[it->formula]);
    }
  }
  for (const WideRead& wide : wideReads_) {
    ++looked;
    if (wide.sheet == cell.sheet && cell.row >= wide.area.top && cell.row <= wide.area.bottom &&
        cell.col >= wide.area.left && cell.col <= wide.area.right)
      out.push_back(formulas_[wide.formula]);
  }
  return looked;
}

}  // namespace tarnell
