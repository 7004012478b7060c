#pragma once
// One window's copy or cut in preparation: done at once when small and the calculation is idle,
// otherwise as a cancellable background job that recalculates a private copy of the workbook.
// The result is written by one completion on the main thread, which drops a copy that has
// become stale. A paste that arrives while a copy is prepared waits for it, and never for a
// job that was stopped: a stopped job leaves the window's slot at once.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/OperationCancellation.h"
#include "calculation/CalculationResults.h"
#include "data-tools/CopyPayload.h"
#include "model/Workbook.h"
#include "platform/TaskQueues.h"

namespace tarnell {

inline constexpr const char* kPreparingCopyStatus = "Preparing copy\u2026";
inline constexpr const char* kPreparingPasteStatus = "Preparing copied cells before pasting\u2026";
inline constexpr const char* kCopyStaleStatus = "Copy cancelled because the workbook or clipboard changed.";
inline constexpr const char* kCutRectangleRefusal =
    "Cut one complete rectangular range. Clear filters or use Copy for visible cells and separate areas.";
// Above this many selected cells, or while the document calculates, a copy runs in the background.
inline constexpr std::size_t kImmediateCopyCellLimit = 1000;

struct WorkbookClipboardJob {
  CancellationToken token = std::make_shared<OperationCancellation>();
  std::uint64_t generation = 0;
  std::uint64_t pasteboardGeneration = 0;
  std::function<void()> afterCopy;
  std::shared_ptr<CopyProgress> progress = std::make_shared<CopyProgress>();  // rows built so far
};

// What a copy captures when it starts.
struct ClipboardCopyRequest {
  Workbook book;
  std::string sheetID;
  std::string styleNamespace;
  std::vector<CopyArea> areas;
  bool cut = false;
  MergeRange cutRange;          // the first selected range, corners ordered
  std::size_t selectedCells = 0;
  std::uint64_t editGeneration = 0;
  bool calculating = false;                          // the document's engine is not idle
  std::optional<CalculationSnapshot> snapshot;       // its current result, for the immediate path
};

// What the copier asks of its window.
struct ClipboardCopyWindow {
  std::function<std::uint64_t()> editGeneration;  // the document's, now
  std::function<bool()> editOpen;                 // an in-cell edit or formula-bar draft is open
  std::function<bool()> documentClosed;
  std::function<void(const std::string&)> status;
  // Where the background part runs and how its completion comes back; empty: the global queue
  // and the main-thread poster.
  std::function<void(QueueTask)> background;
  std::function<void(QueueTask)> mainThread;
};

class ClipboardCopier {
 public:
  explicit ClipboardCopier(ClipboardCopyWindow window);
  ~ClipboardCopier();

  // Starts a copy or cut; stops a pending one first (its slot is emptied at once). A cut of
  // anything but one whole rectangle is refused with its sentence (returned; nothing starts).
  std::optional<std::string> start(ClipboardCopyRequest request);
  // A paste: when a copy is being prepared, `resume` is kept to run once it is written
  // (replacing one kept before) and the answer is true; false when the paste may go on now.
  bool deferPaste(std::function<void()> resume);
  // Escape in the grid, or the document closing: the pending job stops and leaves the slot.
  void cancelPending();
  bool hasPendingCopy() const { return pending_ != nullptr; }
  // How far the pending copy has come; null when none is pending.
  std::shared_ptr<const CopyProgress> pendingProgress() const {
    return pending_ ? std::shared_ptr<const CopyProgress>(pending_->progress) : nullptr;
  }

 private:
  void finish(const std::shared_ptr<WorkbookClipboardJob>& job, const ClipboardCopyRequest& request,
              Outcome<ClipboardResult> result);

  ClipboardCopyWindow window_;
  std::shared_ptr<WorkbookClipboardJob> pending_;
  std::shared_ptr<ClipboardCopier*> life_;
};

}  // namespace tarnell
