#pragma once
// One sheet of the engine's workbook: its name and id, its stored cells, its formula texts
// and the side tables that belong to positions (merged areas, hyperlinks, row and column
// records, hidden rows).
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "model/conditional_rules.h"
#include "sheet_data/chunks.h"
#include "sheet_data/grid.h"
#include "sheet_data/merged_areas.h"
#include "model/cell_iter.h"

namespace vantrel {

// Per-row record. The style applies to the empty cells of the row when custom_format is set.
struct RowInfo {
  std::int32_t row = 0;
  double height = 0;
  std::uint8_t custom_height = 0;
  std::uint8_t custom_format = 0;
  std::uint8_t hidden = 0;
  std::uint32_t style = 0;
  bool operator==(const RowInfo&) const = default;
};

// Per-column record for the columns first_column..last_column. The style applies to empty
// cells that neither a stored cell nor a row record styles, when style_flag is set.
struct ColumnInfo {
  std::int32_t first_column = 0;
  std::int32_t last_column = 0;
  double width = 0;
  std::uint8_t custom_width = 0;
  std::uint8_t style_flag = 0;
  std::uint32_t style = 0;
  bool operator==(const ColumnInfo&) const = default;
};

struct Hyperlink {
  std::string target;
  bool operator==(const Hyperlink&) const = default;
};

// (row, column)
using CellPosition = std::pair<std::int32_t, std::int32_t>;

class Worksheet {
 public:
  Worksheet(std::string name, std::uint32_t sheet_id) : name(std::move(name)), sheet_id(sheet_id) {}

  std::string name;  // unique in the workbook without regard to case
  std::uint32_t sheet_id = 0;
  CellStore cells;
  // English R1C1 texts of the parsed formulas; position = formula index.
  std::vector<std::string> formulas;
  // No spill writes into a merged area, and only its top-left cell takes input.
  MergedAreas merged_ranges;
  std::map<CellPosition, Hyperlink> hyperlinks;
  std::vector<RowInfo> row_infos;
  std::vector<ColumnInfo> column_infos;
  std::vector<std::int32_t> hidden_rows;
  // Applied in ascending priority after every whole-workbook recalculation.
  std::vector<ConditionalFormatRule> conditional_formats;

  // Stores a cell, keeping a row of numbers in consecutive columns packed while it can.
  // Outside the grid: "Incorrect row or column", and nothing changes.
  Status update_cell(std::int32_t row, std::int32_t column, StoredCell cell);
  // Gives an absent or empty row an entry list with room for `cells` cells, for a row known to
  // end as entries (one that will hold a formula): its numbers then go straight into the list
  // instead of a packed run that is expanded and regrown when the formula comes. A row holding
  // cells, and a row outside the grid, are left as they are.
  void reserve_row_entries(std::int32_t row, std::size_t cells);
  // Stores an empty cell carrying the style that the position shows now.
  Status clear_cell_keep_style(std::int32_t row, std::int32_t column);
  // The style of a position: its stored cell's, else its row record's (custom format),
  // else its column record's, else 0.
  std::uint32_t style_index_at(std::int32_t row, std::int32_t column) const;
  // The used extent (model/cell_iter.cpp).
  CellExtent dimension() const;

  // Typed cell writers (model/user_input_cells.cpp); each keeps the given style and fails like
  // update_cell outside the grid.
  // A number that is not finite: "A cell cannot hold the number {}".
  Status set_number_cell(std::int32_t row, std::int32_t column, double number, std::uint32_t style);
  Status set_boolean_cell(std::int32_t row, std::int32_t column, bool value, std::uint32_t style);
  Status set_error_cell(std::int32_t row, std::int32_t column, ErrorKind kind, std::uint32_t style);
  // A dynamic-array formula with its result pending and an extent of 1 by 1.
  Status set_dynamic_formula_cell(std::int32_t row, std::int32_t column, std::uint32_t formula_index,
                                  std::uint32_t style);
  // Changes only the style; a position without a cell gets an empty cell with that style.
  Status set_cell_style(std::int32_t row, std::int32_t column, std::uint32_t style);
  // Stores a legacy array formula anchored at (row, column) over width by height cells: the
  // anchor pending, every other cell of the block a spilled value of it, each cell keeping its
  // style. Refused, with nothing changed, when the block leaves the grid or exceeds 100,000
  // cells, overlaps a merged area, or touches a cell of another array formula.
  Status set_array_formula(std::int32_t row, std::int32_t column, std::uint32_t formula_index, std::uint32_t width,
                           std::uint32_t height);
  // The refusals of set_array_formula alone, changing nothing.
  Status check_array_formula_block(std::int32_t row, std::int32_t column, std::uint32_t width,
                                   std::uint32_t height) const;
};

}  // namespace vantrel
