#pragma once
// Hiding, showing, grouping and collapsing rows and columns, and hiding and showing sheets, as
// functions on a copy of the workbook. Each returns the changed workbook or the sentence that
// refuses it; the refused workbook is never the document's.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "base/FileError.h"
#include "model/OutlineState.h"
#include "model/Workbook.h"

namespace tarnell {

inline constexpr std::int64_t kOutlineRowLimit = 100'000;    // valid row indices: 0 to 99,999
inline constexpr std::int64_t kOutlineColumnLimit = 16'384;  // valid column indices: 0 to 16,383
inline constexpr int kOutlineMaxLevel = 7;

inline constexpr const char* kOutlineInvalidDimensions = "Choose valid worksheet rows or columns.";
inline constexpr const char* kOutlineNothingToGroup = "Choose rows or columns to group.";
inline constexpr const char* kOutlineInvalidDimension = "Invalid outline dimension.";
inline constexpr const char* kOutlineStructureLocked = "Unprotect the workbook before hiding or revealing sheets.";
inline constexpr const char* kOutlineLastVisibleSheet = "Keep at least one visible worksheet.";
inline constexpr const char* kOutlineUnknownSheet = "The worksheet no longer exists.";

// The state of row (column) `index` in `outlines`: level 0 and no marker without an entry.
OutlineState outlineStateAt(const SharedOptional<IndexMap<OutlineDimension>>& outlines, std::int64_t index);

using OutlineResult = std::variant<Workbook, FileError>;

// Hides (`hide`) or shows the selected rows (`rows`) or columns of sheet `sheetID`.
OutlineResult setDimensionsHidden(Workbook book, bool rows, const std::set<std::int64_t>& indices, bool hide,
                                  const std::string& sheetID);
// Shows every hidden row and column of sheet `sheetID`; filters and outline records stay.
OutlineResult unhideAllDimensions(Workbook book, const std::string& sheetID);
// Hides or shows sheet `sheetID`.
OutlineResult setSheetHidden(Workbook book, bool hidden, const std::string& sheetID);
// Adds `levelChange` (+1, -1 or 0) to the outline level of each selected row or column; a
// collapse request (true: collapse, false: expand) also hides or shows them and puts the group's
// marker beside them (after the selection when summaries sit below, before it when above).
OutlineResult applyOutlineChange(Workbook book, bool rows, const std::set<std::int64_t>& indices, int levelChange,
                                 std::optional<bool> collapse, const std::string& sheetID);

}  // namespace tarnell
