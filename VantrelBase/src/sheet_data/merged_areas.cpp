/*
 * Finds the merged area over a cell by looking only at areas registered near it. Each area is
 * filed by its position in areas_ under the blocks it touches, or in wide_ when it touches too
 * many. A lookup checks wide_ and one block and takes the lowest position, which keeps the answer
 * the same as a search from the front.
 */
#include "sheet_data/merged_areas.h"

#include <utility>

namespace vantrel {

namespace {

constexpr std::int64_t kMergedBlockRows = 128;
constexpr std::int64_t kMergedBlockColumns = 32;
constexpr std::int64_t kMergedWideBlocks = 256;

// Rounds down for negative numbers too: with size 128, 200 gives 1 and -1 gives -1, so blocks on
// both sides of zero stay distinct.
std::int64_t merged_block(std::int64_t at, std::int64_t size) { return at >= 0 ? at / size : -((size - 1 - at) / size); }

std::uint64_t merged_block_key(std::int64_t row_block, std::int64_t column_block) {
  return (static_cast<std::uint64_t>(row_block) << 32) ^ static_cast<std::uint64_t>(column_block);
}

}  // namespace

void MergedAreas::assign(std::vector<CellArea> areas) {
  areas_ = std::move(areas);
  blocks_.clear();
  wide_.clear();
  for (std::size_t i = 0; i < areas_.size(); ++i) index(i);
}

void MergedAreas::push_back(const CellArea& area) {
  areas_.push_back(area);
  index(areas_.size() - 1);
}

void MergedAreas::index(std::size_t position) {
  const CellArea& area = areas_[position];
  // An area without cells contains nothing.
  if (area.height < 1 || area.width < 1) return;
  const std::int64_t last_row = static_cast<std::int64_t>(area.first_row) + area.height - 1;
  const std::int64_t last_column = static_cast<std::int64_t>(area.first_column) + area.width - 1;
  const std::int64_t row_first = merged_block(area.first_row, kMergedBlockRows);
  const std::int64_t row_last = merged_block(last_row, kMergedBlockRows);
  const std::int64_t column_first = merged_block(area.first_column, kMergedBlockColumns);
  const std::int64_t column_last = merged_block(last_column, kMergedBlockColumns);
  const std::int64_t rows = row_last - row_first + 1;
  const std::int64_t columns = column_last - column_first + 1;
  // An area over rows 1 to 100,000 touches 782 row blocks and goes to wide_, instead of adding an
  // index entry for each.
  if (rows > kMergedWideBlocks || columns > kMergedWideBlocks || rows * columns > kMergedWideBlocks) {
    wide_.push_back(position);
    return;
  }
  for (std::int64_t r = row_first; r <= row_last; ++r)
    for (std::int64_t c = column_first; c <= column_last; ++c) blocks_[merged_block_key(r, c)].push_back(position);
}

const CellArea* MergedAreas::find_containing(std::int32_t row, std::int32_t column) const {
  // The size of the list means that nothing is found yet.
  std::size_t first = areas_.size();
  for (const std::size_t i : wide_)
    if (i < first && areas_[i].contains(row, column)) first = i;
  const auto block = blocks_.find(
      merged_block_key(merged_block(row, kMergedBlockRows), merged_block(column, kMergedBlockColumns)));
  if (block != blocks_.end())
    for (const std::size_t i : block->second)
      if (i < first && areas_[i].contains(row, column)) {
        first = i;
        break;  // the block's areas are in ascending order
      }
  return first < areas_.size() ? &areas_[first] : nullptr;
}

}  // namespace vantrel
