#pragma once
// The tables of a duplicated sheet, written as table parts of their own: each a copy of the
// part its source table was read from, with the copy's id, name, range and columns.
#include <filesystem>
#include <string>

#include "model/Sheet.h"

namespace tarnell {

// Adds a table part for every table of `sheet` (a new sheet's model) that names the part it was
// copied from, and links them from the sheet's worksheet part at `partPath`. Throws
// PackageWriteError.
void writeCopiedTableParts(const Sheet& sheet, const std::string& partPath, const std::filesystem::path& folder);

}  // namespace tarnell
