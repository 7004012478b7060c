#pragma once
// A sheet's merged areas, in the order they were added, with an index of where they lie: the
// area holding a cell is found among its neighbours instead of among every area of the sheet,
// so storing each cell of a sheet with many merged areas no longer costs a walk over all of them.
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "sheet_data/grid.h"

namespace vantrel {

class MergedAreas {
 public:
  MergedAreas() = default;
  MergedAreas(std::vector<CellArea> areas) { assign(std::move(areas)); }  // NOLINT: a list converts
  MergedAreas& operator=(std::vector<CellArea> areas) {
    assign(std::move(areas));
    return *this;
  }

  void push_back(const CellArea& area);

  std::vector<CellArea>::const_iterator begin() const { return areas_.begin(); }
  std::vector<CellArea>::const_iterator end() const { return areas_.end(); }
  std::size_t size() const { return areas_.size(); }
  bool empty() const { return areas_.empty(); }
  const std::vector<CellArea>& areas() const { return areas_; }

  // The first area, in order, that contains the position, or nothing (as
  // range_list_find_containing over the same list).
  const CellArea* find_containing(std::int32_t row, std::int32_t column) const;

 private:
  void assign(std::vector<CellArea> areas);
  void index(std::size_t position);

  std::vector<CellArea> areas_;
  // Areas by the blocks of rows and columns they cover, each block's in ascending order; an
  // area covering many blocks is kept apart and looked at for every position.
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> blocks_;
  std::vector<std::size_t> wide_;
};

}  // namespace vantrel
