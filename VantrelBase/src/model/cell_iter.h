#pragma once
// A walk over every stored cell of a sheet: ascending row, then ascending column; cells that
// hold only a style are visited too.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "sheet_data/chunks.h"

namespace vantrel {

struct CellIterItem {
  std::int32_t row;
  std::int32_t column;
  CellView cell;
};

// Borrows the store: it must not outlive a change to it.
class CellIter {
 public:
  explicit CellIter(const CellStore& store) : store_(&store) {}
  std::optional<CellIterItem> next();

 private:
  const CellStore* store_;
  std::size_t chunk_ = 0;
  std::size_t slot_ = 0;
  std::int32_t row_ = 0;
  bool row_open_ = false;
  RowCellIterator cells_;
};

// The used extent of a sheet: smallest and largest row and column of its stored cells, or
// 1, 1, 1, 1 for a sheet without cells.
struct CellExtent {
  std::int32_t first_row = 1;
  std::int32_t last_row = 1;
  std::int32_t first_column = 1;
  std::int32_t last_column = 1;
  bool operator==(const CellExtent&) const = default;
};

}  // namespace vantrel
