#pragma once
// The recorded row and column edits of a sheet replayed on the parts it was read from, so that
// everything the package holds at a place follows the cells: the worksheet's rows, cells,
// shared formula ranges, columns, merges, watches, filter, page breaks, dimension, panes,
// hyperlinks, conditional-format and validation ranges, and its table parts.
#include <filesystem>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "model/FeatureTypes.h"
#include "model/Sheet.h"

namespace tarnell {

inline constexpr const char* kInvalidSourceColumnRange = "A source column range is invalid.";
inline constexpr const char* kSavedSortStateMessage = "A saved filter sort state prevents safely moving this range.";

// Moves the worksheet tree for one edit, in place. Throws PackageWriteError with one of the two
// sentences above (an unreadable column range in a column edit; a saved sort state the edit
// would stretch or shrink). Gives the positions, as they were before the edit, of the conditional-format groups
// the edit left without cells and so removed.
std::vector<std::size_t> applyStructureEditToWorksheet(pugi::xml_node worksheet, const StructureEdit& edit);

// Moves a table part's tree for one edit (its range, filter and, in column edits, its
// columns). False when the table's range is gone (every row or column deleted).
bool applyStructureEditToTable(pugi::xml_node table, const StructureEdit& edit);

// Replays every edit of `sheet` on its worksheet part at `partPath` (and the table parts it
// names) in the package folder, and on `baseline`, oldest first. Formula texts of the rules and
// tables the model rewrote are written from the model afterwards. Throws PackageWriteError.
// A worksheet is replayed a row at a time, to the same bytes as a tree of the whole part
// gives; `wholeTree` replays it as that one tree (what the rows are checked against).
void replaySheetStructureEdits(const Sheet& sheet, const std::string& partPath, Sheet& baseline,
                               const std::filesystem::path& folder, bool wholeTree = false);

}  // namespace tarnell
