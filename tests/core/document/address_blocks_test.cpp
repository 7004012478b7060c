/*
 * Appends lists of cell addresses one by one to a fresh AddressBlocks and compares what forEach
 * hands back with the list itself. One helper walks a rectangle, the other chains such walks end
 * to end. The plain vector is the reference, so order and repeats matter as much as membership.
 */
#include <gtest/gtest.h>

#include <vector>

#include "document/AddressBlocks.h"

namespace tarnell {
namespace {

// Both ends are inclusive, so (0, 0, 49'999, 1) gives 50,000 rows of two columns, 100,000
// addresses; byColumns makes the row vary fastest.
std::vector<Address> addressBlocksRange(std::int64_t top, std::int64_t left, std::int64_t bottom, std::int64_t right,
                                        bool byColumns = false) {
  std::vector<Address> list;
  if (byColumns) {
    for (std::int64_t col = left; col <= right; ++col)
      for (std::int64_t row = top; row <= bottom; ++row) list.push_back(Address{row, col});
  } else {
    for (std::int64_t row = top; row <= bottom; ++row)
      for (std::int64_t col = left; col <= right; ++col) list.push_back(Address{row, col});
  }
  return list;
}

// Nothing is sorted or merged: rows 5 to 6 joined with rows 0 to 1 step from {6, 1} back to {0,
// 0}.
std::vector<Address> addressBlocksJoined(std::vector<std::vector<Address>> parts) {
  std::vector<Address> list;
  for (const std::vector<Address>& part : parts) list.insert(list.end(), part.begin(), part.end());
  return list;
}

// Whatever the order, the list comes back exactly as given: ranges by rows and by columns,
// ranges that break off or widen, repeats, addresses going back, and the sheet's last column.
TEST(AddressBlocks, GivesBackTheAddressesInTheOrderGiven) {
  const std::vector<std::vector<Address>> lists = {
      {},
      {{0, 0}},
      addressBlocksRange(0, 0, 49'999, 1),
      addressBlocksRange(3, 2, 9, 2, true),
      addressBlocksRange(0, 0, 4, 3, true),
      addressBlocksJoined({addressBlocksRange(0, 0, 2, 1), addressBlocksRange(3, 0, 5, 2), addressBlocksRange(6, 0, 7, 1)}),
      addressBlocksJoined({addressBlocksRange(0, 0, 1, 1), addressBlocksRange(3, 0, 4, 1)}),  // a row skipped
      addressBlocksJoined({addressBlocksRange(5, 0, 6, 1), addressBlocksRange(0, 0, 1, 1)}),  // going back
      {{2, 2}, {2, 2}, {2, 3}, {2, 3}},
      {{7, 16'382}, {7, 16'383}, {8, 16'382}, {8, 16'383}, {99'999, 0}},
      {{1, 5}, {1, 4}, {2, 5}, {2, 4}},
  };
  for (std::size_t i = 0; i < lists.size(); ++i) {
    AddressBlocks blocks;
    for (const Address& at : lists[i]) blocks.append(at);
    // Comes before any reading, so the checks below also cover the contents after shrinking.
    blocks.shrinkToFit();
    std::vector<Address> back;
    blocks.forEach([&](const Address& at) { back.push_back(at); });
    EXPECT_EQ(back, lists[i]) << "list " << i;
    // Repeats count: {2, 2} and {2, 3} given twice each must make 4.
    EXPECT_EQ(blocks.size(), lists[i].size()) << "list " << i;
    EXPECT_EQ(blocks.empty(), lists[i].empty()) << "list " << i;
  }
}

}  // namespace
}  // namespace tarnell
