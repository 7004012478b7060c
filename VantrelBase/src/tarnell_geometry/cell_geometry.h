#pragma once
// Inserting or deleting a block of cells (shifting the cells below or to the right) and moving
// a rectangle of cells, possibly to another sheet: where one cell address goes, and how a
// formula is rewritten so that its references keep pointing at the same data. The engine
// never moves stored cells for these edits; it only rewrites formula texts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/result.h"
#include "expressions/formula_node.h"
#include "expressions/parser/stringify.h"

namespace vantrel {

class Model;

enum class GeometryKind : std::uint8_t { InsertDown = 0, DeleteUp = 1, InsertRight = 2, DeleteLeft = 3, MoveCells = 4 };

// "insert_down", "delete_up", "insert_right", "delete_left" or "move_cells"; none otherwise.
std::optional<GeometryKind> geometry_kind_from_action(std::string_view action);

struct CellAddress {
  std::uint32_t sheet = 0;
  std::int32_t row = 0, column = 0;
  bool operator==(const CellAddress&) const = default;
};

struct CellGeometry {
  std::uint32_t sheet = 0;
  std::int32_t row = 0, column = 0;
  std::int32_t height = 0, width = 0;
  std::uint32_t target_sheet = 0;
  std::int32_t target_row = 0, target_column = 0;
  GeometryKind kind = GeometryKind::InsertDown;

  bool is_valid(std::size_t sheet_count) const;
  bool source_contains(std::uint32_t s, std::int64_t r, std::int64_t c) const;
  // Where a cell goes; none when it is deleted or leaves the grid.
  std::optional<CellAddress> apply_to_cell(std::uint32_t s, std::int64_t r, std::int64_t c) const;
};

namespace tarnell_geometry {

// The sheet name a moved reference is written with: none for one written without a sheet that
// still points at the formula's own (new) sheet, else the current name of its sheet.
std::optional<std::string> moved_sheet_name(const std::optional<std::string>& written, std::uint32_t new_sheet,
                                            std::uint32_t formula_sheet, const std::vector<std::string>& sheet_names);

// Rewrites the tree in place for a formula moving from `from` to `to`. `relative_fixed`: the
// tree is a defined name's, whose references with a relative part stay as written.
Status shift_formula_tree(FormulaNode& node, const CellGeometry& geometry, const CellAddress& from,
                          const CellAddress& to, const std::vector<std::string>& sheet_names,
                          bool relative_fixed = false);

// Whether the edit could change what a formula that cannot be read, standing on `sheet` with the
// text `formula`, refers to: it stands on a sheet whose cells the edit shifts or moves (from or
// to), or its text names one (formula_text_names_sheet). Such a formula is left as written only
// where this is false.
bool geometry_reaches_unread_formula(const CellGeometry& geometry, std::uint32_t sheet, std::string_view formula,
                                     const std::vector<std::string>& sheet_names);

// Refuses an edit that would cut through an array: a legacy array formula or a spilled result
// only partly inside the shifted, deleted, moved or overwritten cells. Spills are known only
// once the model has been evaluated.
Status check_arrays_for_geometry(const Model& model, const CellGeometry& geometry);

// Refuses an insertion that would push a stored cell holding anything past the sheet's last
// row or column: the cell would be lost and formulas reading it would turn to #REF!.
Status check_cells_stay_on_sheet(const Model& model, const CellGeometry& geometry);

// "=" and the rewritten formula for its new cell, or the refusal.
Result<std::string> rewrite_formula_for_geometry(Model& model, std::string_view formula, const CellAddress& from,
                                                 const CellAddress& to, const CellGeometry& geometry,
                                                 bool relative_fixed = false);

// The same for a formula already parsed for `from`, with the workbook's sheet names in order.
Result<std::string> rewrite_tree_for_geometry(const Model& model, FormulaNode tree, const CellAddress& from,
                                              const CellAddress& to, const CellGeometry& geometry,
                                              const std::vector<std::string>& sheet_names,
                                              bool relative_fixed = false);

// The same for a formula that stays at `at`, read from its tree in place: a tree the edit leaves
// as it is (no reference reaches a cell the edit touches, each written with its sheet's name as
// the workbook has it, each range with its corners in order) is printed without being copied
// and rewritten. The answer is always rewrite_tree_for_geometry's. `texts`, when given, prints
// such a tree (it must print in English, as this does), so that a tree many cells share is
// printed once for all of them.
Result<std::string> rewrite_staying_formula_for_geometry(const Model& model, const FormulaNode& tree,
                                                         const CellAddress& at, const CellGeometry& geometry,
                                                         const std::vector<std::string>& sheet_names,
                                                         FormulaCellTexts* texts = nullptr);

}  // namespace tarnell_geometry
}  // namespace vantrel
