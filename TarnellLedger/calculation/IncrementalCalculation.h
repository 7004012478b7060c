#pragma once
// Recalculating only what an edit touches. The formulas that read a changed cell, and those
// that read them in turn, are sent to the engine alone, with every cell they read sent as a
// constant: its input, or for a formula its value from the last result. The engine's answer
// for them replaces theirs in the last result.
//
// Whatever this cannot do exactly as the full calculation would is left to it (the answer is
// then "none"): formulas whose reads the text does not show (volatile functions, names,
// tables, spill references, computed ranges, functions that look at formulas rather than
// values), arrays and spills, blocked spills, merged cells, cycles among the formulas to
// recalculate, formulas that keep their file's result, values with a note of the engine, the
// request's limits, and answers with warnings or errors the engine gives for what it cannot
// calculate. Pure apart from the engine call; any thread.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "calculation/CalculationResults.h"
#include "calculation/EngineCalls.h"
#include "calculation/FormulaReaders.h"
#include "model/Address.h"
#include "model/Workbook.h"

namespace tarnell {

// Past these the full calculation is the quicker way.
inline constexpr std::size_t kIncrementalMaxChangedCells = 1'000;
inline constexpr std::size_t kIncrementalMaxFormulas = 5'000;
// The cells read as constants one edit may send; see recalculateEdit.
inline constexpr std::size_t kIncrementalMaxRequestCells = 20'000;
// The readers index is built on the main thread at the first edit: only for workbooks whose
// stored cells it can go through in a moment.
inline constexpr std::size_t kIncrementalMaxIndexedCells = 60'000;

// What the last result says about arrays: each anchor's area by sheet id (a spill, a legacy
// array, a blocked spill), and whether a "#SPILL!" error stands anywhere.
struct ArrayAreas {
  std::vector<std::pair<std::string, FormulaReadIndex::Area>> areas;
  bool blockedSpill = false;
};
ArrayAreas arrayAreas(const CalculationSnapshot& snapshot);

// What an edit that keeps the last result must know of it: whether it holds a "#SPILL!"
// error (an array that a change anywhere in its way may free), and how many cells arrays
// fill beyond their anchors (the engine stores them too).
struct ResultFacts {
  bool blockedSpill = false;       // a calculated cell holds the "#SPILL!" error
  std::size_t arrayMembers = 0;    // cells of arrays other than their anchors
};
ResultFacts resultFacts(const CalculationSnapshot& snapshot);

// Both of the above in one walk of the result.
std::pair<ResultFacts, ArrayAreas> resultFactsAndArrays(const CalculationSnapshot& snapshot);

// The change to the last result: cells given new values, cells that calculate no more.
struct SnapshotPatch {
  std::vector<std::pair<CellKey, CalculatedCell>> set;
  std::vector<CellKey> erase;
  std::size_t formulas = 0;      // formulas recalculated
  std::size_t requestCells = 0;  // cells the request carried
  // Formula cells whose answers the engine's kept model carried along with their records
  // instead of recalculating them (records sorted): runs of one column's rows, 0-based, each
  // {column, top, bottom}. Their answers are the caller's to move before `set` applies.
  std::vector<std::array<std::int64_t, 3>> carried;
  // Answers of the sheet `heldSheet`, by address: set as `set` sets them (the two never name
  // the same cell), without a copy of the sheet's id for each.
  std::string heldSheet;
  std::vector<std::pair<Address, CalculatedCell>> held;
};

// The patch that makes `last` (the full result of the workbook before the edit, which changed
// `changed` and nothing else the calculation reads) the full result of `proposed`; none when
// the full calculation must decide. `readers` must cover the formulas of `proposed`, `arrays`
// come from `last`, `arrayMembers` is the count of array cells beyond their anchors in `last`.
std::optional<SnapshotPatch> recalculateEdit(const Workbook& proposed, const std::vector<CellKey>& changed,
                                             const CalculationSnapshot& last, const ArrayAreas& arrays,
                                             std::size_t arrayMembers, const FormulaReaders& readers,
                                             const CalcEngine& engine);

// Applies the patch: values set, cells erased, each sheet's bounds kept as the full result's.
void applySnapshotPatch(CalculationSnapshot& snapshot, SnapshotPatch patch);

}  // namespace tarnell
