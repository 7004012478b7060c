#pragma once
// The background parses of one import window. Each start stops the parse before it; the
// parses run one at a time on the window's own worker, and a result reaches the main thread
// only when it belongs to the newest parse, its token was not stopped, and the window is open.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/FileError.h"
#include "base/OperationCancellation.h"
#include "delimited/DelimitedImport.h"
#include "model/Workbook.h"
#include "platform/TaskQueues.h"

namespace tarnell {

class ImportParseJobs {
 public:
  // Called on the main thread with the newest parse's workbook or its failure sentence, and
  // the options it was built with.
  using Completion = std::function<void(const Outcome<Workbook>& result, const DelimitedImportOptions& options)>;

  ImportParseJobs();
  // Stops the running parse; a result still on its way is dropped.
  ~ImportParseJobs();
  ImportParseJobs(const ImportParseJobs&) = delete;
  ImportParseJobs& operator=(const ImportParseJobs&) = delete;

  // Starts a parse of `data` with `options` behind the one running now, which is stopped.
  void start(std::shared_ptr<const std::string> data, std::string sheetName, DelimitedImportOptions options,
             Completion completion);
  // Stops the running parse for good (the window closed); later results are dropped.
  void stop();

  std::int64_t generation() const { return generation_; }
  bool running() const { return running_; }
  // The options of the newest parse started.
  const DelimitedImportOptions& options() const { return options_; }

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;  // the part the worker and the posted results may outlive us with
  std::unique_ptr<SerialQueue> queue_;
  CancellationToken job_;
  std::int64_t generation_ = 0;
  bool running_ = false;
  DelimitedImportOptions options_;
};

}  // namespace tarnell
