#pragma once
// Window commands whose work is too long for the main thread: the work runs on a worker
// thread with a private copy of the workbook, and its result is committed on the main thread
// as one undo step, unless the workbook changed meanwhile, the window began an edit, or a
// newer job of the window replaced it. A window has at most one job.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "base/OperationCancellation.h"
#include "base/FileError.h"
#include "commands/PreparedWorkbooks.h"
#include "commands/RecordWork.h"
#include "model/Workbook.h"

namespace tarnell {

class TarnellDocument;

// A read for a dialog (a column's values, a source's fields): its answer, or the failure.
using RecordRead = std::function<std::variant<nlohmann::json, FileError>(const Workbook& book, const std::string& sheetID)>;

struct RecordJob {
  CancellationToken token = std::make_shared<OperationCancellation>();
  std::string title;
  std::uint64_t editGeneration = 0;
};

class RecordJobRunner {
 public:
  // What the window tells the runner: whether it has an open in-cell edit or formula draft.
  std::function<bool()> hasOpenEdit;
  // The progress panel of a job (shown when the work lasts; closed when it ends or is replaced).
  std::function<void(const RecordJob&)> showProgress;
  std::function<void(const RecordJob&)> hideProgress;
  // Asks whether to apply a data tool's result, showing its preview modally: true for Apply.
  // Null: the result is applied without asking.
  std::function<bool(const std::string& title, const ChangePreview& preview)> confirmChanges;

  RecordJobRunner();
  // Stops the current job; its outcome is dropped.
  ~RecordJobRunner();
  RecordJobRunner(const RecordJobRunner&) = delete;
  RecordJobRunner& operator=(const RecordJobRunner&) = delete;

  // Starts `work` on a copy of the document's workbook, replacing (stopping) the job before.
  // The outcome is handled on the main thread (through the main-thread poster): a failure is
  // shown, a workbook is committed with `title` as the undo action name and then handed to
  // `completion`.
  // With `changedCells`, the cells the work changed are found on the worker and handed to the
  // commit.
  void run(TarnellDocument& document, const std::string& sheetID, const std::string& title, RecordWork work,
           std::function<void(const Workbook&)> completion = {}, ChangedCellsOf changedCells = {});
  // Starts a data tool's job in the same frame: its result is shown first (`confirmChanges`)
  // and committed as `run` does only on Apply, while the workbook is still as it was when the
  // job started and no cell is being edited; otherwise the preview's "changed" sentence.
  void runPreviewed(TarnellDocument& document, const std::string& sheetID, const std::string& title,
                    PreviewedWork work, std::function<void(const Workbook&)> completion = {});
  // Starts a read in the same frame (it replaces the job before and is replaced by the next):
  // its answer goes to `completion` on the main thread when the job is still current and the
  // workbook did not change meanwhile; then `changedMessage` is shown instead.
  void read(TarnellDocument& document, const std::string& sheetID, const std::string& title, RecordRead work,
            std::string changedMessage, std::function<void(const nlohmann::json&)> completion);
  const std::shared_ptr<RecordJob>& current() const { return current_; }
  // Shows the progress panel of the current job when it is still running.
  void showProgressIfRunning();

 private:
  // What a finished job hands over on the main thread, once it is current and not stale.
  using RecordDelivery = std::function<void(TarnellDocument&)>;
  using RecordBody = std::function<std::variant<RecordDelivery, FileError>(const Workbook& book)>;
  // `failureFirst`: a failed work is reported even when the workbook changed meanwhile.
  void start(TarnellDocument& document, const std::string& title, RecordBody body, std::string changedMessage,
             bool failureFirst = false);

  std::shared_ptr<RecordJob> current_;
  std::shared_ptr<bool> alive_;
};

}  // namespace tarnell
