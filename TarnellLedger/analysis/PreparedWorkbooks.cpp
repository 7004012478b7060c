/*
 * Parks one workbook with its generation number in a single mutex-guarded slot until a caller
 * presents the key it was stored under.
 */
#include "analysis/PreparedWorkbooks.h"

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
  static PreparedWorkbookSlot slot;
  return slot;
}

}  // namespace

std::string holdPreparedWorkbook(Workbook book, std::uint64_t generation) {
  std::string key = newUUIDText();
  PreparedWorkbookSlot& slot = preparedWorkbookSlot();
  std::lock_guard<std::mutex> guard(slot.lock);
  // Replaces any workbook still held, so an earlier key that was not redeemed stops working.
  slot.held.emplace(key, PreparedWorkbook{std::move(book), generation});
  return key;
}

std::optional<PreparedWorkbook> takePreparedWorkbook(std::string_view key) {
  PreparedWorkbookSlot& slot = preparedWorkbookSlot();
  std::lock_guard<std::mutex> guard(slot.lock);
  // A wrong key leaves the slot filled. A match empties it, so each key works once.
  if (!slot.held || slot.held->first != key) return std::nullopt;
  PreparedWorkbook taken = std::move(slot.held->second);
  slot.held.reset();
  return taken;
}

}  // namespace tarnell
