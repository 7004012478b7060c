#pragma once
// Rewriting formula trees when rows or columns are inserted or deleted and when sheets are
// renamed or deleted. Relative references are offsets from the formula's cell, so a rewrite
// moves the target and re-bases it on the formula cell's new position.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/function_kind.h"
#include "base/result.h"
#include "expressions/formula_node.h"
#include "expressions/parser/parser.h"
#include "expressions/reference_shift.h"

namespace vantrel {

struct ShiftContext {
  ReferenceShift shift;
  std::int32_t old_row = 0, old_column = 0;
  std::int32_t new_row = 0, new_column = 0;
  // For a defined name: relative parts are offsets from whichever cell uses the name, so only
  // absolute rows (for a row edit) or columns (for a column edit) follow it.
  bool absolute_only = false;
};

namespace displace {

struct CornerOutcome {
  enum class Kind : std::uint8_t { Unchanged, Deleted, Moved };
  Kind kind = Kind::Unchanged;
  std::int32_t row = 0, column = 0;  // new stored values when moved
};

CornerOutcome shift_cell_reference(const ShiftContext& context, bool apply, std::uint32_t sheet_index,
                                   bool absolute_row, bool absolute_column, std::int32_t row, std::int32_t column,
                                   bool whole_column, bool whole_row);

// The rewritten tree, or none when nothing changed. A range keeps what survives of it: a band
// deleted inside it shrinks it, and only a range deleted whole becomes #REF!.
std::optional<FormulaNode> shift_formula_node(const FormulaNode& node, const ShiftContext& context);

// The tree after every edit of the sequence, as shift_formula_node would leave it edit by
// edit, read in one walk; the formula's cell on `formula_sheet` moves from (old_row,
// old_column) to (new_row, new_column) through them and is not deleted by any. None when
// nothing changed.
std::optional<FormulaNode> shift_formula_node_through(const FormulaNode& node, const LineShiftSequence& sequence,
                                                      std::uint32_t formula_sheet, std::int32_t old_row,
                                                      std::int32_t old_column, std::int32_t new_row,
                                                      std::int32_t new_column);

// Whether a call of `kind` answers from where cells stand or what they hold beyond their values
// (their row, column or sheet, their formula, a reference it builds), so that moving cells may
// change its answer though the cells it names move with it. CELL and INFO, which read formats and
// surroundings, are among them.
bool answer_depends_on_position(FunctionKind kind);

// Whether `after`, the tree `before` rewritten for the line edits `steps` (rows or columns of one
// sheet, in order) with its formula's cell moving from (old_row, old_column) to (new_row,
// new_column), reads exactly the cells `before` read, each where the edits moved it: no range
// grew, shrank or lost lines at the sheet's edge, no reference was deleted, and nothing in it
// reads where a cell stands (a call `answer_depends_on_position` names, an implied
// intersection, a computed range). Its answer is then the answer `before` had.
bool reads_follow_line_edits(const FormulaNode& before, const FormulaNode& after,
                             const std::vector<ReferenceShift>& steps, std::int32_t old_row, std::int32_t old_column,
                             std::int32_t new_row, std::int32_t new_column);

// The rows a tree's relative references reach, as offsets from its formula's row, for a column
// edit: a column edit never moves a row, so a formula cell's rewritten tree, and whether it keeps
// its answer, are the same for every row from which all these rows stand on the sheet. None when
// the row may matter otherwise: a range with one row fixed and the other relative (whose order
// depends on the row), or a run of sheets. `any` is false when no reference is relative in rows.
struct RelativeRowReach {
  bool any = false;
  std::int64_t lowest = 0, highest = 0;
  // Whether every relative reference of the tree stays on the sheet for a formula in `row`.
  bool fits(std::int64_t row) const;
};
std::optional<RelativeRowReach> relative_row_reach(const FormulaNode& node);

void rename_sheet_in_text(FormulaNode& node, std::uint32_t sheet_index, const std::string& new_name);
// References to the sheet become #REF!; a run of sheets that ends at it ends one sheet inward
// (`sheet_names`: the workbook's sheets before the deletion), or is #REF! when it was that
// sheet alone or the names are not given.
void delete_sheet_references(FormulaNode& node, std::uint32_t sheet_index,
                             const std::vector<std::string>& sheet_names = {});

}  // namespace displace

// False when the tree holds a reference to a missing sheet or a parse failure.
bool formula_is_rewritable(const FormulaNode& node);
// False only for a formula the parser could not read, whose text is all there is of it. A
// reference to a sheet the workbook does not have is read: a structure edit leaves it as
// written (no edit moves cells of a sheet that is not there), and a sheet given its name
// begins to be read by it.
bool formula_is_readable(const FormulaNode& node);
// Whether the text of a formula names the sheet `name` where a sheet is named: written bare or
// quoted (its quotes doubled), in any case, before "!", or as an end of a run of sheets. What a
// formula that cannot be read may refer to is only known from its text.
bool formula_text_names_sheet(std::string_view formula, std::string_view name);

// Rewrites one formula text for a structure edit ("insert_rows", "delete_rows",
// "insert_columns", "delete_columns", "rename_sheet", "delete_sheet"). The parser supplies the
// workbook's sheets, names and tables; `cell` is the formula's cell before the edit.
// `relative_fixed`: the text is a defined name's, whose relative parts are offsets from the
// cell that uses it; only its absolute parts follow the edit.
Result<std::string> rewrite_formula_for_structure_change(Parser& parser, std::string_view formula,
                                                         const FormulaCellContext& cell, std::int32_t new_row,
                                                         std::int32_t new_column, std::uint32_t edit_sheet,
                                                         std::string_view action, std::int32_t position,
                                                         std::int32_t count, const std::string& new_sheet_name,
                                                         bool relative_fixed = false);

}  // namespace vantrel
