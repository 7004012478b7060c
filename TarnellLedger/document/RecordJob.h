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

#include "base/OperationCancellation.h"
#include "base/FileError.h"
#include "commands/PreparedWorkbooks.h"
#include "model/Workbook.h"

namespace tarnell {

class TarnellDocument;


using RecordWork = std::function<std::variant<Workbook, FileError>(Workbook book, const std::string& sheetID)>;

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

  RecordJobRunner();
  // Stops the current job; its outcome is dropped.
  ~RecordJobRunner();
  RecordJobRunner(const RecordJobRunner&) = delete;
  RecordJobRunner& operator=(const RecordJobRunner&) = delete;

  // Starts `work` on a copy of the document's workbook, replacing (stopping) the job before.
  // The outcome is handled on the main thread (through the main-thread poster): a failure is
  // shown, a workbook is committed with `title` as the undo action name and then handed to
  // `completion`.
  void run(TarnellDocument& document, const std::string& sheetID, const std::string& title, RecordWork work,
           std::function<void(const Workbook&)> completion = {});
  const std::shared_ptr<RecordJob>& current() const { return current_; }
  // Shows the progress panel of the current job when it is still running.
  void showProgressIfRunning();

 private:
  std::shared_ptr<RecordJob> current_;
  std::shared_ptr<bool> alive_;
};

}  // namespace tarnell
