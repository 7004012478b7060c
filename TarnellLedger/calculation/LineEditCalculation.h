#pragma once
// The last calculation carried over rows or columns inserted or deleted in one sheet, instead
// of calculating the whole workbook again. The results move with their cells, and the
// engine's kept model of the workbook (calculation/KeptModelCalls) takes the same edits: a
// formula the edits moved without rewriting keeps its answer there, and the formulas they
// rewrote (a range that grows or shrinks, a reference deleted), those whose answers may change
// though their trees do not (ROW, COLUMN, FORMULATEXT, whole rows or columns, ranges to the
// sheet's end), and what reads them are recalculated.
//
// Whatever this cannot follow exactly as the full calculation would is left to it (the
// answer is then false): names, tables, record filters, merged cells in the edited sheet,
// formulas that read which rows are hidden, arrays (but a formula whose one value is held as
// an array of one cell), kept file results, results with warnings,
// and any change but the edits' own (cells that do not move as the edits move them, content
// in inserted lines). Pure apart from the engine call; any thread.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "calculation/CalculationResults.h"
#include "calculation/IncrementalCalculation.h"
#include "model/Workbook.h"

namespace tarnell {

// Past this many formulas the edits may change without rewriting them, the full calculation
// decides.
inline constexpr std::size_t kLineEditMaxPlacedFormulas = 1'000;

// The line edits that make `proposed` from `old`: the edits the record of one sheet gained
// (an edit made, or made again), or those it lost, undone in reverse order (an edit undone).
// None when no sheet's record changed, or more than one sheet's did.
struct LineEditChange {
  std::string sheetID;
  std::vector<StructureEdit> edits;  // in the order they apply, each in the lines of its time
  bool undone = false;               // the record lost them: an edit undone
};
std::optional<LineEditChange> lineEditChange(const Workbook& old, const Workbook& proposed);

// Recalculates the formulas the edits rewrote, the listed formula cells of the new workbook
// and what reads them; the patch that sets their answers, or none.
using LineEditRecalculation = std::function<std::optional<SnapshotPatch>(const std::vector<CellKey>&)>;

// Makes `last`, the full result of `old`, the full result of `proposed`, which must be `old`
// with `change` made and formulas rewritten to follow it, and nothing else the calculation
// reads changed: checked here, before anything moves. False when the full calculation must
// decide; `last` is then in an unspecified state.
bool moveCalculationThroughLineEdits(const Workbook& old, const Workbook& proposed, const LineEditChange& change,
                                     CalculationSnapshot& last, const LineEditRecalculation& recalculate);

// A rectangle of one sheet's cells inserted (the cells below it, or to its right, shifted on),
// deleted (they shift back), or moved to another place of the same sheet: a cell edit as the
// workbook took it.
struct CellMoveChange {
  enum class Kind { insertDown, deleteUp, insertRight, deleteLeft, moveCells };
  Kind kind = Kind::insertDown;
  std::string sheetID;
  MergeRange range;  // inclusive, 0-based
  Address target;    // a move's new top-left cell

  // Where a cell of the sheet stands after the edit; none when the edit deletes it, the move
  // writes over it or it leaves the sheet.
  std::optional<Address> after(const Address& at) const;
  // The areas whose cells the edit may change (all others stay as they are).
  std::vector<MergeRange> touched() const;
  friend bool operator==(const CellMoveChange&, const CellMoveChange&) = default;
};

// Makes `last`, the full result of `old`, the full result of `proposed`, which must be `old`
// with `move` made and formulas rewritten to follow it, nothing else the calculation reads
// changed (checked here, as for line edits, before anything moves). The results move with
// their cells; `recalculate` gives the patch of the formulas whose answers the move may have
// changed (the engine's kept model decides which). False when the full calculation must decide.
using CellMoveRecalculation = std::function<std::optional<SnapshotPatch>()>;
bool moveCalculationThroughCellMove(const Workbook& old, const Workbook& proposed, const CellMoveChange& move,
                                    CalculationSnapshot& last, const CellMoveRecalculation& recalculate);

}  // namespace tarnell
