#pragma once
// The output of a pivot, calculated from its definition and its source snapshot: records
// filtered, grouped by the row and column items, each value field aggregated per group, grand
// totals added, and every cell of the grid made with its text and style. Reads and writes no
// sheet; the placement writes the cells, the table part writer takes the keys.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/FileError.h"
#include "model/Address.h"
#include "model/Cell.h"
#include "model/PivotModel.h"

namespace tarnell {

inline constexpr const char* kPivotTooManyGroupsMessage =
    "This pivot creates too many groups. Filter the source or choose fewer grouping fields.";
inline constexpr const char* kPivotNoRowsMessage =
    "No source rows match these pivot filters. Change the selection; the existing pivot is kept.";
inline constexpr const char* kPivotOutputTooLargeMessage =
    "The pivot output exceeds 100,000 cells or the worksheet bounds. Choose fewer groups or move its destination.";

inline constexpr std::size_t kPivotMaxGroups = 100'000;
inline constexpr std::int64_t kPivotMaxOutputCells = 100'000;

// The running result of one value field in one group.
struct PivotAggregate {
  double sum = 0;
  double mean = 0;
  std::int64_t numbers = 0;
  std::int64_t nonblank = 0;
  std::optional<double> minimum;
  std::optional<double> maximum;
  std::optional<std::string> error;  // the first error item met

  void add(const PivotAtom& item);
};

struct PivotLayout {
  std::vector<std::vector<std::int64_t>> rowKeys;     // output order, the grand total (empty) last
  std::vector<std::vector<std::int64_t>> columnKeys;
  std::int64_t headerRows = 1;
  std::int64_t labelColumns = 0;
  std::int64_t filterRows = 0;
  MergeRange output;
  MergeRange table;
};

// The snapshot calculated from is the caller's: it is not copied into the result.
struct PivotCalculation {
  PivotLayout layout;
  std::map<Address, Cell> cells;  // every output cell, in absolute sheet coordinates
};

// The shown value of an aggregate.
PivotAtom finishPivotAggregate(PivotAggregation aggregation, const PivotAggregate& aggregate);
// The filter's field and the indexes of the items it allows (texts matched without case).
std::pair<std::int64_t, std::set<std::int64_t>> allowedItemIndexes(const PivotFilter& filter,
                                                                  const std::vector<PivotCacheField>& fields);
// Lexicographic order of index paths, a proper prefix first.
bool compareIndexPaths(const std::vector<std::int64_t>& a, const std::vector<std::int64_t>& b);

// The calculation; fails with a definition sentence or one of the three above, or throws the
// cancellation error when the installed token is stopped (checked per record and per row).
Outcome<PivotCalculation> calculatePivot(const WorkbookPivot& pivot, const std::vector<PivotCacheField>& fields,
                                         const std::vector<std::vector<std::int64_t>>& records);

}  // namespace tarnell
