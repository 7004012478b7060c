/*
 * Passes a finished workbook from a background job to the command that commits it, through one
 * process-wide slot guarded by a mutex. holdPreparedWorkbook fills the slot and returns a new key;
 * preparedWorkbookEffect reads that key from the answers and takes the workbook out through
 * takePreparedWorkbook.
 */
#include "commands/PreparedWorkbooks.h"

#include <mutex>
#include <utility>

#include "model/Uuid.h"

namespace tarnell {

namespace {

struct PreparedWorkbookSlot {
  std::mutex lock;
  std::optional<std::pair<std::string, PreparedWorkbook>> held;
};

PreparedWorkbookSlot& preparedWorkbookSlot() {
  // Never destroyed: a job finishing on a worker as the process exits may still hand its
  // workbook over.
  static PreparedWorkbookSlot* const slot = new PreparedWorkbookSlot;
  return *slot;
}

}  // namespace

std::string holdPreparedWorkbook(Workbook book, std::uint64_t generation,
                                 std::optional<std::vector<CellKey>> calculationCells) {
  std::string key = newUUIDText();
  PreparedWorkbookSlot& slot = preparedWorkbookSlot();
  std::lock_guard<std::mutex> guard(slot.lock);
  slot.held.emplace(key, PreparedWorkbook{std::move(book), generation, std::move(calculationCells)});
  return key;
}

std::optional<PreparedWorkbook> takePreparedWorkbook(std::string_view key) {
  PreparedWorkbookSlot& slot = preparedWorkbookSlot();
  std::lock_guard<std::mutex> guard(slot.lock);
  // An older job's key no longer matches once a newer workbook is held, and the newer one stays in
  // place for its own command.
  if (!slot.held || slot.held->first != key) return std::nullopt;
  PreparedWorkbook taken = std::move(slot.held->second);
  slot.held.reset();
  return taken;
}

std::optional<CommandEffect> preparedWorkbookEffect(const CommandContext& context) {
  const std::optional<std::string> key = context.textArg(kPreparedWorkbookKey);
  if (!key) return std::nullopt;
  // Taking comes before the checks, so a refusal also uses up the workbook: the same key is
  // refused again even after cell editing ends.
  std::optional<PreparedWorkbook> prepared = takePreparedWorkbook(*key);
  if (!prepared || prepared->generation != context.editGeneration || context.window.editingCell)
    return CommandEffect::refuse(kWorkbookChangedDuringJobMessage);
  CommandEffect effect;
  effect.change = std::move(prepared->book);
  effect.calculationCells = std::move(prepared->calculationCells);
  return effect;
}

}  // namespace tarnell
