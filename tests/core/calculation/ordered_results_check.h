#pragma once
// Whether results read in order hold exactly what the snapshot of the same answer holds.
#include <gtest/gtest.h>

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "calculation/CalculationResults.h"

namespace tarnell::testing_support {

// Whether `ordered` holds exactly the snapshot's cells, each sheet's in strictly ascending
// address order.
inline ::testing::AssertionResult holdsTheSnapshot(const OrderedResults& ordered, const CalculationSnapshot& snapshot,
                                                   const std::vector<std::string>& sheetIDs) {
  std::size_t seen = 0;
  for (const std::string& id : sheetIDs) {
    const std::span<const CalculatedAt> cells = ordered.sheetCells(id);
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i > 0 && !(cells[i - 1].first < cells[i].first))
        return ::testing::AssertionFailure() << id << ": cell " << i << " is not after the one before it";
      const CalculatedCell* expected = snapshot.find(CellKey{id, cells[i].first});
      if (!expected || !(*expected == *cells[i].second))
        return ::testing::AssertionFailure() << id << ": cell " << i << " differs from the snapshot's";
    }
    seen += cells.size();
  }
  if (seen != snapshot.cells.size())
    return ::testing::AssertionFailure() << seen << " cells in order, " << snapshot.cells.size() << " in the snapshot";
  return ::testing::AssertionSuccess();
}

}  // namespace tarnell::testing_support
