#pragma once
// Merging the selected rectangle of a sheet and removing the merges it touches: the checks,
// and the workbook with the changed list of merged ranges. Cells themselves never change.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "base/FileError.h"
#include "model/Address.h"
#include "model/Workbook.h"

namespace tarnell {

inline constexpr const char* kMergeUndoName = "Merge Cells";
inline constexpr const char* kUnmergeUndoName = "Unmerge Cells";
inline constexpr const char* kMergePivotMessage = "Keep pivot result cells separate so their fields can refresh.";
inline constexpr const char* kMergeOverlapMessage = "Unmerge overlapping cells before merging this selection.";
inline constexpr const char* kMergeValueMessage =
    "Only the top-left cell may contain a value. Move or clear the other values before merging; Tarnell keeps all "
    "data intact.";

// Every address of the rectangle with these corners, row by row.
std::vector<Address> rangeAddresses(std::int64_t row1, std::int64_t column1, std::int64_t row2, std::int64_t column2);

// The selection's rectangle with its corners in order.
MergeRange normalizedRange(const Selection& selection);

bool rangesIntersect(const MergeRange& a, const MergeRange& b);

// Nothing to do (a one-cell rectangle, no such sheet, or nothing changed), the workbook with
// the rectangle merged, or the refusal.
using MergeOutcome = std::variant<std::monostate, Workbook, FileError>;
MergeOutcome mergeSelection(const Workbook& book, const std::string& sheetID, const Selection& selection);
// The workbook without the merges the rectangle touches, or nothing when none does.
MergeOutcome unmergeSelection(const Workbook& book, const std::string& sheetID, const Selection& selection);

}  // namespace tarnell
