#pragma once
// A small complete package for a workbook that was never read from one: sheets, cells with
// values and formulas, a reduced set of styles, column widths, frozen panes, default sizes.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "model/Workbook.h"
#include "package-writer/SheetChanges.h"

namespace tarnell {

// The distinct styles of the workbook's cells, the default style first.
std::vector<CellStyle> freshStyleList(const Workbook& book);

// One `row` text per entry of `rows` (0-based, ascending), each holding its cells in column
// order with `r`, `s` (the style's position in `styles`, 0 when absent) and the value.
std::vector<std::string> writeWorksheetRows(const std::vector<std::int64_t>& rows,
                                            const std::map<std::int64_t, std::vector<std::pair<Address, Cell>>>& cellsByRow,
                                            const std::vector<CellStyle>& styles, const CellValueSource& values,
                                            const Sheet& sheet);

// Writes the parts of the fresh package into `folder` (which must exist and be empty).
void writeFreshPackageParts(const Workbook& book, const CellValueSource& values, const std::filesystem::path& folder);

// Writes the packed fresh package to `destination` atomically. Throws PackageWriteError.
void writeFreshPackage(const Workbook& book, const CellValueSource& values, const std::filesystem::path& destination);

}  // namespace tarnell
