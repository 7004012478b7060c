#pragma once
// The engine's kept model of a document: the full calculation asks the engine to keep its
// evaluated model (runCalculationEngineKeeping), and an edit that changes constants only sends
// just those cells, to which the engine answers with the formulas whose values changed. The
// engine decides what it can recalculate exactly; anything else it refuses, and the full
// calculation decides as before. Pure apart from the engine call; any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calculation/EngineCalls.h"
#include "calculation/IncrementalCalculation.h"
#include "calculation/LineEditCalculation.h"
#include "model/Address.h"
#include "model/Workbook.h"

namespace tarnell {

// An edit of more cells than this is the full calculation's.
inline constexpr std::size_t kKeptModelMaxEditCells = 1'000;
// An edit that lists the cells whose contents it changed (records sorted, their sort undone)
// may send this many constants in one call: the formulas that read them are recalculated,
// however few or many, and the engine refuses when that grows past its own bound.
inline constexpr std::size_t kKeptModelMaxListedCells = 100'000;

// Whether documents ask the engine to keep their models: on unless the environment sets
// TARNELL_ENGINE_KEPT_MODELS=0; tests may switch it.
bool engineKeptModelsEnabled();
void setEngineKeptModelsEnabled(bool enabled);

// Whether the engine's answer says it holds the model (its last field is "kept": true).
bool keptModelAnswer(std::string_view text);

// The request of an audit or what-if call that names the kept model instead of carrying the
// workbook, and whether its answer says the model is not kept (the workbook is then sent).
RequestBytes keptModelUseRequest(const KeptModelRequest& model);
bool keptModelFallback(std::string_view answer);

// An id no other engine of this process uses.
std::string newKeptModelID();

// Records of one sheet put in another order by a command (a sort): the band's rows top..bottom
// and columns left..right (0-based), and for each of its rows the row its record came from.
struct RowOrderChange {
  std::string sheetID;
  std::int64_t top = 0, left = 0, bottom = 0, right = 0;
  std::vector<std::int64_t> sources;  // sources[row - top]
};

// The order a command's job made of the workbook calculated as the model kept as `model.id`
// at `model.version`: noted for the commit of the job's result, which takes it back and lets
// the model carry the answers of the formulas that moved with their records. A later note of
// the same id replaces it.
void noteKeptModelRowOrder(const KeptModelRequest& model, RowOrderChange order);
std::optional<RowOrderChange> takeKeptModelRowOrder(const std::string& id, std::uint64_t version);

// Sends the cells `changed` of `proposed` (constants before and after, or with `formulas` also
// formulas that are no arrays; the caller checks; at most kKeptModelMaxListedCells) to the
// model kept as `id` at version `from`, which becomes version `to`. The patch of the last
// result (the answers of formulas typed and of those reading the cells; a formula replaced by
// a constant is the caller's to erase). It assumes the model at `from` is `proposed` before
// the edit, but for `changed`; none when the engine refused (no model at `from`, a merged
// cell touched, a formula that comes to spill, an edit past its bounds): its model is then gone
// and the caller calculates in full.
// With `order` (an edit of constants only), the formulas whose records moved whole keep their
// former answers in the model, and the patch names them in `carried` instead of setting them.
std::optional<SnapshotPatch> recalculateInKeptModel(const Workbook& proposed, const std::vector<CellKey>& changed,
                                                    const std::string& id, std::uint64_t from, std::uint64_t to,
                                                    const CalcEngine& engine, bool formulas = false,
                                                    const RowOrderChange* order = nullptr);

// Moves the model kept as `id` at version `from` through `change`, the rows or columns that
// made `proposed` from `old`, as the structure edit moved the workbook; it becomes version
// `to`. `pending` are the constants of `old` changed since the model was made (see
// FormulaEngine::keptModelPending), stored first; `recalculate` the formula cells of
// `proposed` to recalculate besides those the edit rewrote. The patch sets every formula the
// engine recalculated, or none when it refused (no model at `from`, an edit it cannot move
// through): its model is then gone and the caller calculates in full. A model the structure
// transform already moved through the same edits is only recalculated.
std::optional<SnapshotPatch> moveKeptModel(const Workbook& old, const std::vector<CellKey>& pending,
                                           const Workbook& proposed, const LineEditChange& change,
                                           const std::vector<CellKey>& recalculate, const std::string& id,
                                           std::uint64_t from, std::uint64_t to, const CalcEngine& engine);

// A cell move whose formula texts the model kept as `model.id` at `model.version` computed
// (structure/CellGeometry.h): noted for the commit of the move, which takes it back and has the
// model follow the move. A later note of the same id replaces it.
void noteKeptModelCellMove(const KeptModelRequest& model, CellMoveChange move);
std::optional<CellMoveChange> takeKeptModelCellMove(const std::string& id, std::uint64_t version);

// Moves the model kept as `id` at version `from` through `move`, the cell edit that made
// `proposed`, and recalculates what the move may have changed; it becomes version `to`. It
// assumes the model at `from` computed the move's formula texts (noteKeptModelCellMove). The
// patch sets every formula the engine recalculated, or none when it refused (arrays, merged
// cells, CELL or INFO, too many formulas to recalculate): its model is then gone and the caller
// calculates in full.
std::optional<SnapshotPatch> recalculateKeptModelCellMove(const Workbook& proposed, const CellMoveChange& move,
                                                          const std::string& id, std::uint64_t from, std::uint64_t to,
                                                          const CalcEngine& engine);

// Drops the model kept as `id` at `version`.
void dropKeptModel(const std::string& id, std::uint64_t version, const CalcEngine& engine);
// Drops the model kept as `id` whatever its version, and keeps none of the id again: its
// document closed.
void releaseKeptModel(const std::string& id, const CalcEngine& engine);

}  // namespace tarnell
