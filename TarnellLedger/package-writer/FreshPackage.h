#pragma once
// A small complete package for a workbook that was never read from one (or read from a form
// that is not written back): sheets, cells with values and formulas, their styles with the
// workbook's normal style first, column widths, frozen panes, default sizes.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/Workbook.h"
#include "package-writer/SheetChanges.h"

namespace tarnell {

// The workbook's normal style (a sheet's default style, else the application's own), without
// the record of another package it may have been read from.
CellStyle freshNormalStyle(const Workbook& book);
// The distinct styles of the workbook's cells, without their source records, the normal style
// first: the fresh package's cell formats, in order.
std::vector<CellStyle> freshStyleList(const Workbook& book);
// Each style of the list with its cell format's index, for a save that goes on from the fresh
// package (ExcelStyleWriter::adoptRecords).
std::unordered_map<CellStyle, std::int64_t, CellStyleHash> freshStyleRecords(const std::vector<CellStyle>& styles);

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
