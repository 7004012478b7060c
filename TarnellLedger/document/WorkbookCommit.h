#pragma once
// The decisions of a workbook commit that need no document: which check refuses a proposed
// workbook, whether the calculation can be affected, and which cached values a change drops.
// Pure functions of their arguments except invalidateCells, which edits the engine's caches.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calculation/FormulaEngine.h"
#include "calculation/FormulaReadIndex.h"
#include "calculation/ReadIndexBuild.h"
#include "model/Address.h"
#include "model/Workbook.h"
#include "protection/ProtectionGate.h"

namespace tarnell {

// An unfinished entry of a window: an open in-cell edit or a formula-bar draft of one cell.
// A window may not start a draft of a cell another window of the workbook is editing.
inline constexpr const char* kOtherViewEditingSentence =
    "Another view is editing this cell. Finish or cancel that draft first.";

struct UnfinishedEntry {
  std::string sheetID;
  Address address;
  bool formula = false;  // a formula draft (any formula-bar draft, or in-cell text starting "=")
};


// The sentence that refuses the change because another window has an unfinished entry that
// the change would pull out from under it; none when every entry is unaffected.
std::optional<std::string> checkOtherViewsForDrafts(const Workbook& current, const Workbook& proposed,
                                                    const std::optional<std::vector<CellKey>>& changedCells,
                                                    const std::vector<UnfinishedEntry>& entries);

// The sentence that refuses a change whose result grows past what a save accepts (100 sheets,
// 200,000 stored cells), so that a commit never leaves a workbook every later save refuses, or
// that puts into a cell a text longer than a cell holds (model/CellTextLimit.h); none
// otherwise. A workbook that is already past a limit may still be edited as long as the edit
// does not grow it further on that count, and a long text a file held may move with its cell.
std::optional<std::string> checkWorkbookLimits(const Workbook& current, const Workbook& proposed);

// True when something the calculation reads differs between the two workbooks (hidden and
// filtered rows, names, tables, record filters, the date system, sheet identities and names,
// merges, then cell inputs and error codes, cheapest first). With a changed-cell set only
// those cells are compared.
bool calculationInputsDiffer(const Workbook& old, const Workbook& proposed,
                             const std::optional<std::vector<CellKey>>& changedCells);

// True when the edit changes cell contents only, and only cells that are constants both before
// and after (no formula, no array member): the formulas, names and tables stay as they were,
// and with them a FormulaReadIndex of the old workbook.
bool editKeepsFormulas(const Workbook& old, const Workbook& proposed, const std::vector<CellKey>& changedCells);

// The read index of `proposed` carried over from `index`, the one of `old`: the same when the
// edit changes constants only, with the formulas typed into the changed cells added when only
// cell contents changed (one typed over stays: the index may read more, never less), none when
// anything else the calculation reads changed or there was none to carry.
std::shared_ptr<const FormulaReadIndex> carriedReadIndex(const Workbook& old, const Workbook& proposed,
                                                         const std::vector<CellKey>& changedCells,
                                                         std::shared_ptr<const FormulaReadIndex> index);

// The read index built in the background (FormulaEngine::readIndexBuild) for the owner's
// revision `revision` of the workbook: when it is ready, or, with `wait`, when waiting for it
// is quicker than building it here. The engine's build goes either way, so an index of any
// other revision is never handed out.
std::shared_ptr<const FormulaReadIndex> backgroundReadIndex(FormulaEngine& engine, std::uint64_t revision, bool wait);

// True when the engine's finished result, the calculation of `old`, is exactly what a full
// calculation of `proposed` would give: the edit keeps the formulas, no formula, name or table
// can read a changed cell (`index` is built from `old`), none lies in a calculated array, no
// spill is blocked, and the request stays within its limits. The index errs towards "read", so
// this errs towards false; false (also for more than 1,000 cells, or while a calculation runs)
// sends the edit on to the shorter paths that calculate (the kept model, then the formulas
// alone) and last to the full calculation.
bool editLeavesCalculation(const Workbook& old, const Workbook& proposed, const std::vector<CellKey>& changedCells,
                           const FormulaEngine& engine, const FormulaReadIndex& index);

// The same for an edit that writes constants into any number of cells (a pivot's output), on
// sheets it may append after the last: every cell it changed is in `changedCells`, what it
// appends holds constants alone, and no formula, name or table of `old` can read a changed
// cell, count the sheets or name a sheet `old` lacks.
bool outputLeavesCalculation(const Workbook& old, const Workbook& proposed, const std::vector<CellKey>& changedCells,
                             const FormulaEngine& engine, const FormulaReadIndex& index);

// True when something the calculation reads differs between the two workbooks other than
// cell contents: hidden and filtered rows, names, tables, record filters, the date system,
// sheet identities and names, merges.
bool calculationStructureDiffers(const Workbook& old, const Workbook& proposed);

// Keeps the engine's formula readers current: carried to `revision` (adding the formulas typed
// into the changed cells) when they stand for `oldRevision` and only cell contents changed,
// else dropped.
void carryFormulaReaders(FormulaEngine& engine, const Workbook& old, const Workbook& proposed,
                         const std::optional<std::vector<CellKey>>& changedCells, std::uint64_t oldRevision,
                         std::uint64_t revision);

// Recalculates only the formulas the edit touches and installs them into the engine's last
// result, the calculation of `old`, which must be finished; the readers are made for
// `revision` when there are none (only for a workbook of at most kIncrementalMaxIndexedCells
// stored cells: larger ones go to the full calculation here). It assumes only cell contents
// changed; anything else the calculation reads, more than kIncrementalMaxChangedCells cells, a
// formula whose reads its text does not show anywhere in the workbook, or whatever
// recalculateEdit declines gives false, with nothing changed, and the full calculation decides.
bool recalculateEditAlone(const Workbook& old, const Workbook& proposed, const std::vector<CellKey>& changedCells,
                          FormulaEngine& engine, std::uint64_t revision);

// Recalculates the edit in the engine's kept model of `old` (see calculation/KeptModelCalls.h)
// and installs the changed values into the engine's last result, sending only the changed
// cells and the constants changed since that no formula reads. It assumes a finished result and
// a kept model at its version, and an edit of cell contents only: constants, or plain formulas
// of one value where the workbook has no names, tables or other workbooks' values. Anything
// else, too many cells (past kKeptModelMaxEditCells unless listed in one edit and fewer than
// half the workbook's), or the engine's refusal gives false, with the kept model forgotten; the
// formulas alone or the full calculation then decide.
bool recalculateEditInKeptModel(const Workbook& old, const Workbook& proposed, const std::vector<CellKey>& changedCells,
                                FormulaEngine& engine);

// Carries the engine's last result, the calculation of `old`, over the rows or columns that
// `proposed` inserted or deleted, recalculating only what the move may change in the kept model
// (see calculation/LineEditCalculation.h), and installs it. It assumes a finished result, a
// kept model at its version and edits found in one sheet's record of structure edits. An edit
// undone (the model cannot always take back what the edit left), arrays beyond one cell, a
// blocked spill, whatever moveCalculationThroughLineEdits declines and the engine's refusal
// give false, and the full calculation decides; the last result may then be gone.
bool recalculateLineEdits(const Workbook& old, const Workbook& proposed, FormulaEngine& engine);

// The same for cells inserted, deleted or moved within one sheet, when the engine's kept model
// computed that edit's formula texts (see takeKeptModelCellMove): the last result moves with
// the cells and the kept model recalculates only what the move may change. It assumes the note
// of that edit for the model's current version and no constants changed since the model was
// made; without them, or where moveCalculationThroughCellMove or the engine declines, it gives
// false and the full calculation decides; the last result may then be gone.
bool recalculateCellMove(const Workbook& old, const Workbook& proposed, FormulaEngine& engine);

// Notes an edit that kept the last calculation (no formula reads its cells) for the kept model,
// which still holds the cells as they were.
void noteEditBesideKeptModel(const std::vector<CellKey>& changedCells, FormulaEngine& engine);

// Drops the cached values of the cells and of everything that depends on them, each once.
void invalidateCells(FormulaEngine& engine, const std::vector<CellKey>& cells);

}  // namespace tarnell
