#pragma once
// The tables of a duplicated sheet, written as table parts of their own: each a copy of the
// part its source table was read from, with the copy's id, name, range and columns.
#include <filesystem>
#include <string>

#include "model/Sheet.h"

namespace tarnell {

class ExcelArchive;

// Adds a table part for every table of `sheet` (a new sheet's model) that names the part it was
// copied from, and links them from the sheet's worksheet part at `partPath`. The part copied is
// the one the package holds, or the one `source` was read with where an edit of the source sheet
// (its table deleted with its columns) took it out of the package first. Throws
// PackageWriteError.
void writeCopiedTableParts(const Sheet& sheet, const std::string& partPath, const std::filesystem::path& folder,
                           ExcelArchive& source);

}  // namespace tarnell
