#pragma once
// The cells the workbook's data connections read their query parameters from
// (xl/connections.xml, <parameter cell="'County Ranking'!$B$5"/>). They name a sheet and a cell
// as a defined name does: a renamed sheet gives them its new name, and rows and columns inserted
// or deleted move them. Every other byte of the part stays as read.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "model/Address.h"
#include "model/FeatureTypes.h"
#include "model/Workbook.h"

namespace tarnell {

inline constexpr const char* kConnectionsPartPath = "xl/connections.xml";

// A parameter's cell as written: the sheet it names and its cell (or range), with the `$` marks
// of each corner as written.
struct ConnectionParameterCell {
  std::string sheet;
  MergeRange range;
  bool single = true;  // written as one cell
  bool absoluteColumn[2] = {false, false};
  bool absoluteRow[2] = {false, false};
};

// None for a text that is not one sheet's cell or range ("Sheet1!$H$1", "'My data'!B2:B4").
std::optional<ConnectionParameterCell> readConnectionParameterCell(std::string_view text);
// The text of a parameter's cell, its sheet quoted where its name needs it.
std::string connectionParameterCellText(const ConnectionParameterCell& cell);

// The sheet of the workbook a parameter's cell lies on now: the one read from the sheet its text
// names (by id, whatever it is called now); none when the workbook no longer has it.
const Sheet* connectionParameterSheet(const Workbook& book, const ExcelSource& source, const ConnectionParameterCell& cell);
// The cell (or range) moved by the rows and columns inserted and deleted on that sheet since the
// source was read; none when an edit deleted it.
std::optional<MergeRange> connectionParameterRangeNow(const Sheet& now, const ConnectionParameterCell& cell);

// Gives each parameter cell of the package's connections the rows and columns inserted and
// deleted on its sheet since the source was read, and its sheet's new name. The part is written
// again only where a cell changed. A cell an edit deleted (which the structure guard refuses)
// stays as written.
void moveConnectionParameterCells(const Workbook& book, const ExcelSource& source, const std::filesystem::path& folder);

}  // namespace tarnell
