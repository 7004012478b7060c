#pragma once
// Remove Duplicates: keeps the first visible record of each group that agrees in the chosen
// columns and moves the kept records up into the visible rows of the range.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "commands/CellChanges.h"
#include "data-tools/SortRecords.h"
#include "model/Workbook.h"

namespace tarnell {

inline constexpr const char* kDuplicateColumnsMessage =
    "Choose comparison columns inside a record selection of up to 100,000 cells.";

// The comparison key text of one value: a kind letter, ":" and the value's text (folded when
// the comparison ignores case).
std::string duplicateKeyPart(const Value& value, bool caseSensitive);

// The columns named by the comparison field ("A,C", "b, $C", "A7"); pieces that name no
// column are skipped.
std::vector<std::int64_t> duplicateComparisonColumns(std::string_view text);

// At least one comparison column, every one inside the range, and at most 100,000 cells in
// the visible records.
bool duplicateColumnsAccepted(std::size_t visibleRowCount, std::int64_t firstColumn, std::int64_t lastColumn,
                              const std::vector<std::int64_t>& comparisonColumns);

struct CompactedRecords {
  CellChangeBatch changes;
  std::int64_t removed = 0;
  std::map<std::int64_t, std::int64_t> rowMapping;  // kept record's old row -> new row
};

std::variant<CompactedRecords, Refusal> compactUniqueRecords(const Sheet& sheet,
                                                             const std::vector<std::int64_t>& visibleRows,
                                                             std::int64_t firstColumn, std::int64_t lastColumn,
                                                             const std::vector<std::int64_t>& comparisonColumns,
                                                             bool header, bool caseSensitive,
                                                             const RecordValueReader& value);

// "1 duplicate visible records removed. Remaining cells and record formulas retain their styles."
std::string duplicateRemovalMessage(std::int64_t removed);

}  // namespace tarnell
