#pragma once
// The tables of a worksheet written into the package: each table that changed since it was
// read is patched into its own table part (everything the model does not hold stays), a new
// table gets a new part, relationship and `tablePart`, a deleted table loses its links, and the
// application's own table styles are added to the styles part when a table uses one.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "model/FeatureTypes.h"
#include "model/Sheet.h"

namespace tarnell {

// Writes the tables of `sheet` against `baseline` into the worksheet tree `worksheet` (of the
// part at `partPath`) and the package folder; true when a table style was added to `styles`.
// Tables whose shape is damaged are kept as read. `copiedSheet`: the sheet is a new copy whose
// tables got their parts with it. Throws PackageWriteError.
bool writeTables(const Sheet& baseline, const Sheet& sheet, pugi::xml_node worksheet, const std::string& partPath,
                 const std::filesystem::path& folder, pugi::xml_node styles, bool copiedSheet);

// Adds the application's table style of that name (header, stripe and totals formats) unless
// the styles part has a table style of that exact name; true when it added one.
bool writeTableStyles(std::string_view name, pugi::xml_node styles);

// Replaces the parent's (a worksheet's or a table's) autoFilter by one written from the
// filter; none leaves no autoFilter.
void writeAutoFilter(const std::optional<RecordFilter>& filter, pugi::xml_node parent);

// The worksheet's own autoFilter against the one read: untouched when its range and criteria
// are the same (hidden rows are written with the rows), only `ref` moved for a filter whose
// criteria the model cannot express, otherwise written anew or removed.
void writeSheetAutoFilter(const Sheet& baseline, const Sheet& sheet, pugi::xml_node worksheet);

}  // namespace tarnell
