#include "delimited/ImportParseJobs.h"

#include <utility>

namespace tarnell {

// What a posted result checks on the main thread: whether the jobs still exist and which
// generation is the newest. Touched on the main thread only.
struct ImportParseJobs::Shared {
  ImportParseJobs* owner = nullptr;
};

ImportParseJobs::ImportParseJobs()
    : shared_(std::make_shared<Shared>()), queue_(makeSerialQueue("delimited-import")) {
  shared_->owner = this;
}

ImportParseJobs::~ImportParseJobs() {
  stop();
  shared_->owner = nullptr;
  // The queue's destructor lets the stopped parse reach its next check and end.
  queue_.reset();
}

void ImportParseJobs::stop() {
  if (job_) job_->stop();
  running_ = false;
}

void ImportParseJobs::start(std::shared_ptr<const std::string> data, std::string sheetName,
                            DelimitedImportOptions options, Completion completion) {
  if (job_) job_->stop();
  const std::int64_t generation = ++generation_;
  job_ = std::make_shared<OperationCancellation>();
  running_ = true;
  options_ = options;
  std::weak_ptr<Shared> weak = shared_;
  queue_->async([weak, generation, token = job_, data = std::move(data), name = std::move(sheetName),
                 options = std::move(options), completion = std::move(completion)]() mutable {
    if (token->isStopped()) return;  // a newer parse waits behind this one
    std::optional<Outcome<Workbook>> result;
    try {
      CancellationScope scope(token);
      result.emplace(buildImportedWorkbook(*data, name, options));
    } catch (const UserCancelledError&) {
      return;
    }
    std::shared_ptr<MainThreadPoster> poster = mainThreadPoster();
    if (!poster) return;
    poster->post([weak, generation, token, options = std::move(options), completion = std::move(completion),
                  result = std::make_shared<Outcome<Workbook>>(std::move(*result))] {
      std::shared_ptr<Shared> shared = weak.lock();
      if (!shared || !shared->owner) return;
      ImportParseJobs& jobs = *shared->owner;
      if (jobs.generation_ != generation || token->isStopped()) return;
      jobs.running_ = false;
      completion(*result, options);
    });
  });
}

}  // namespace tarnell
