#pragma once
// Checking, creating, storing and removing sparkline groups. All of it works on values.
#include <optional>
#include <string>
#include <string_view>

#include "base/FileError.h"
#include "model/Address.h"
#include "model/Workbook.h"
#include "sparklines/SparklineModel.h"

namespace tarnell::sparklines {

inline constexpr std::size_t kMaxSparklinesPerGroup = 10'000;
inline constexpr std::size_t kMaxSparklinesPerSheet = 10'000;
inline constexpr std::size_t kMaxGroupsPerSheet = 1'000;
inline constexpr std::size_t kMaxSourceCells = 100'000;

// "#" and six hexadecimal digits.
bool isSparklineColorText(std::string_view text);

// The complete check of a group held by `sheet` of `workbook`: the first failing sentence.
Outcome<void> validateSparklineGroup(const SparklineGroup& group, const Sheet& sheet, const Workbook& workbook);

// One sparkline per row (or per column) of `source`, placed from `destination` down (or
// across), reading `sourceSheet`; a new group of that type holding them.
Outcome<SparklineGroup> createSparklines(const MergeRange& source, Address destination, bool perRow,
                                         const std::string& type, const Sheet& sourceSheet);

// Removes the group with `replacing` (when given) from the sheet and appends `group` (when
// given) after checking it; the changed workbook.
Outcome<Workbook> replaceSparklineGroups(const std::optional<SparklineGroup>& group,
                                         const std::optional<std::string>& replacing, const std::string& sheetID,
                                         Workbook workbook);

// A text field's number: nothing for blank text, else a finite number or the sentence.
Outcome<std::optional<double>> optionalSparklineNumber(std::string_view text);

// The sparkline group showing a cell of the sheet: the first group with a sparkline there.
std::optional<std::size_t> sparklineGroupAtCell(const std::vector<SparklineGroup>& groups, Address cell);

}  // namespace tarnell::sparklines
