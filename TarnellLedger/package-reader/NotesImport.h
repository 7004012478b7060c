#pragma once
// Reading a worksheet's notes (its comments part and legacy drawing) and hyperlinks into the
// sheet being built. What cannot be represented faithfully stays in the package and marks the
// sheet (`unmodeledNotes`, `unmodeledHyperlinks`), which keeps that feature read-only there.
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "base/FileError.h"
#include "model/Address.h"
#include "model/Sheet.h"
#include "package/ExcelArchive.h"

namespace tarnell {

// Fills `annotationSource`, `notes`, `hyperlinks` and the two flags of `sheet` from the
// worksheet part at `partPath` whose root element is `root`. A relationships, comments or
// VML part that cannot be read or parsed (or that a relationship names but the package lacks)
// fails the read.
Outcome<void> readNotesAndHyperlinks(Sheet& sheet, ExcelArchive& archive, std::string_view partPath,
                                     pugi::xml_node root);

// True when two of the ranges share a cell. A sweep over rows with the ranges that are open at
// the current row kept as disjoint column intervals: n log n for n ranges.
bool anyRangesOverlap(std::vector<MergeRange> ranges);

}  // namespace tarnell
