#pragma once
// Which formula cells read a given cell: the reverse of every formula's references, for finding
// what an edit makes stale. Built from the formulas of the sheets a calculation request
// carries, it answers with every formula that reads the cell and may add some that no longer
// do (a formula typed over keeps its old entries): it errs only towards more. When some formula
// reads in a way its text does not show (a volatile function, a defined name, a table, a spill,
// a computed range; see FormulaReads), the index is `unbounded` and answers nothing useful.
// Pure; any thread, one at a time.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "calculation/FormulaReadIndex.h"
#include "model/Address.h"
#include "model/Workbook.h"

namespace tarnell {

class FormulaReaders {
 public:
  // A formula cell: its sheet's index among the request's sheets and its 0-based place.
  struct Place {
    std::uint32_t sheet = 0;
    std::int64_t row = 0;
    std::int64_t col = 0;
    friend bool operator==(const Place&, const Place&) = default;
  };

  static FormulaReaders build(const Workbook& book);

  bool unbounded() const { return unbounded_; }
  const std::vector<std::string>& sheetIDs() const { return sheetIDs_; }
  const std::vector<std::string>& lowerSheetNames() const { return lowerSheetNames_; }
  std::optional<std::uint32_t> sheetIndex(const std::string& sheetID) const;
  // An upper bound of the request's size in bytes; `grow` adds what an edit adds.
  std::size_t requestBytesBound() const { return requestBytesBound_; }
  void grow(std::size_t bytes) { requestBytesBound_ += bytes; }
  // Formulas added since the build (each typed formula adds one).
  std::size_t added() const { return added_; }

  // Reads `formula` (with its "=") as typed into `at` of the request sheet `sheet`.
  void addFormula(std::uint32_t sheet, const Address& at, std::string_view formula);

  // Appends the formula cells that may read the cell; gives how many entries were looked at.
  std::size_t readersOf(const Place& cell, std::vector<Place>& out) const;

 private:
  struct RangeRead {
    std::int32_t top = 0;
    std::int32_t bottom = 0;
    std::uint32_t formula = 0;
  };
  struct ColumnReads {
    std::vector<RangeRead> ranges;  // sorted by top once `sorted`
    std::int32_t tallest = 0;       // the most rows any range spans, less one
    bool sorted = true;
  };
  struct WideRead {
    std::uint32_t sheet = 0;
    FormulaReadIndex::Area area;
    std::uint32_t formula = 0;
  };
  static std::uint64_t cellCode(std::uint32_t sheet, std::int64_t row, std::int64_t col) {
    return (static_cast<std::uint64_t>(sheet) << 40) | (static_cast<std::uint64_t>(row) << 14) |
           static_cast<std::uint64_t>(col);
  }
  static std::uint64_t columnCode(std::uint32_t sheet, std::int64_t col) {
    return (static_cast<std::uint64_t>(sheet) << 16) | static_cast<std::uint64_t>(col);
  }
  void addReads(std::uint32_t formula, const FormulaReads& reads);
  void sortReads();

  bool unbounded_ = false;
  std::size_t requestBytesBound_ = 0;
  std::size_t added_ = 0;
  std::vector<std::string> sheetIDs_;
  std::vector<std::string> lowerSheetNames_;
  std::vector<Place> formulas_;
  // Single cells read: (cell code, formula), sorted; later additions stay apart, unsorted.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> cellReads_;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> laterCellReads_;
  // Ranges up to kNarrowColumns wide, listed under each column they cover.
  std::unordered_map<std::uint64_t, ColumnReads> columnReads_;
  std::vector<WideRead> wideReads_;
};

}  // namespace tarnell
