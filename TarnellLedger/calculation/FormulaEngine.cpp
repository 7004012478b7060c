#include "calculation/FormulaEngine.h"

#include <exception>
#include <variant>
#include <utility>

namespace tarnell {

CalculationJobResult runCalculationJob(const CancellationToken& token, const Workbook& book, const CalcEngine& engine,
                                       const std::optional<KeptModelRequest>& keep) {
  CalculationJobResult result;
  // The scope puts back the thread's earlier token before the result goes anywhere.
  CancellationScope scope(token);
  try {
    bool kept = false;
    Outcome<CalculationSnapshot> outcome =
        keep ? runCalculationEngineKeeping(book, engine, *keep, kept) : runCalculationEngine(book, engine);
    if (kept) result.keptVersion = keep->version;
    if (outcome) {
      result.snapshot = std::move(*outcome);
      result.facts = resultFactsAndArrays(*result.snapshot);
    } else {
      result.failure = std::move(outcome).error();
    }
  } catch (const UserCancelledError&) {
    result.cancelled = true;
  } catch (...) {
    // Nothing may escape onto the queue: the engine would wait for this result for ever.
    result.failure = FileError(kCalculationStoppedSentence);
  }
  return result;
}

FormulaEngine::FormulaEngine(GetBook getBook) : FormulaEngine(std::move(getBook), Services{}) {}

FormulaEngine::FormulaEngine(GetBook getBook, Services services)
    : getBook(std::move(getBook)), services_(std::move(services)), life_(std::make_shared<FormulaEngine*>(this)) {
  if (!services_.engine.calculate) services_.engine = nativeCalcEngine();
}

void FormulaEngine::keepEngineModels() {
  if (keptModelID_.empty() && services_.engine.keepsModels && engineKeptModelsEnabled()) keptModelID_ = newKeptModelID();
}

std::optional<KeptModelRequest> FormulaEngine::nextKeepRequest() {
  keptModelVersion_.reset();
  keptModelPending.clear();
  if (keptModelID_.empty()) return std::nullopt;
  return KeptModelRequest{keptModelID_, ++keptModelVersions_};
}

void FormulaEngine::forgetKeptModel() {
  keptModelPending.clear();
  if (!keptModelVersion_) return;
  const std::uint64_t version = *std::exchange(keptModelVersion_, std::nullopt);
  // Freeing a large model takes a moment the window need not wait for.
  try {
    runOnGlobalQueue([id = keptModelID_, version, engine = services_.engine] { dropKeptModel(id, version, engine); });
  } catch (const std::exception&) {
    dropKeptModel(keptModelID_, version, services_.engine);
  }
}

FormulaEngine::~FormulaEngine() {
  life_.reset();
  cancelPendingCalculation();
  // The engine keeps this workbook's model no longer, nor one a running calculation makes.
  releaseKeptModel(keptModelID_, services_.engine);
  // The running job reaches its end on its own (the stopped token ends it at the next safe
  // point, an engine call in progress ends when it returns) and finds no engine to install
  // into. Its queue is let go on another thread, so that releasing a document never waits for
  // an engine call: the window stays responsive when a workbook closes mid-calculation.
  if (calculationQueue_) {
    // The queue itself is only ever let go inside a task: a reference dropped here could be
    // the last one, and its release would then wait for the engine call on this thread. The
    // holder is shared, the queue is not: whoever runs the task drops the queue.
    auto holder = std::make_shared<std::shared_ptr<SerialQueue>>(std::move(calculationQueue_));
    try {
      runOnGlobalQueue([holder] { holder->reset(); });
    } catch (const std::exception&) {
      // No thread to be had (the system is out of them under load): the queue's own worker
      // lets it go once the running job has ended, so it is detached rather than waited for.
      // Releasing it here would wait for an engine call that may itself wait for this thread.
      SerialQueue* queue = holder->get();
      queue->async([holder] { holder->reset(); });
    }
  }
}

SerialQueue* FormulaEngine::queue() {
  if (!calculationQueue_) {
    try {
      calculationQueue_ = services_.makeQueue ? services_.makeQueue() : makeSerialQueue(kCalculationQueueLabel);
    } catch (const std::exception&) {
      calculationQueue_.reset();  // no thread to be had; asked again next time
    }
  }
  return calculationQueue_.get();
}

void FormulaEngine::scheduleCalculation(Workbook book, Completion completion) {
  if (!hasCalculableFormulas(book)) {
    cancelPendingCalculation();
    forgetKeptModel();
    setPrepared(CalculationSnapshot{});
    facts_.reset();
    arrays_.reset();
    calculationWarning_.reset();
    return;
  }
  if (calculationToken_) calculationToken_->stop();
  CancellationToken token = std::make_shared<OperationCancellation>();
  calculationToken_ = token;
  isCalculating_ = true;
  calculationWarning_.reset();
  nativePending_ = true;
  const std::optional<KeptModelRequest> keep = nextKeepRequest();

  std::shared_ptr<MainThreadPoster> poster = services_.mainThread ? services_.mainThread : mainThreadPoster();
  SerialQueue* calculationQueue = poster ? queue() : nullptr;
  if (poster == nullptr || calculationQueue == nullptr) {
    // No event loop to come back to, or no worker thread: calculate here and install at once.
    install(token, runCalculationJob(token, book, services_.engine, keep), completion);
    return;
  }

  std::weak_ptr<FormulaEngine*> life = life_;
  calculationQueue->async([token = std::move(token), book = std::move(book), completion = std::move(completion),
                           life, engine = services_.engine, poster = std::move(poster), keep]() mutable {
    CalculationJobResult result = runCalculationJob(token, book, engine, keep);
    poster->post([life, token = std::move(token), result = std::move(result),
                  completion = std::move(completion)]() mutable {
      const std::shared_ptr<FormulaEngine*> alive = life.lock();
      if (!alive) return;  // the engine is gone
      (*alive)->install(token, std::move(result), completion);
    });
  });
}

void FormulaEngine::install(const CancellationToken& token, CalculationJobResult result, const Completion& completion) {
  // Only the latest request's result counts, and only while nobody cancelled it.
  if (calculationToken_ != token || token->isStopped()) return;
  nativePending_ = false;
  isCalculating_ = false;
  cache.clear();
  installResult(std::move(result));
  if (completion) completion();
}

void FormulaEngine::installResult(CalculationJobResult result) {
  keptModelVersion_ = result.snapshot ? result.keptVersion : std::nullopt;
  keptModelPending.clear();
  if (result.snapshot) {
    setPrepared(std::move(result.snapshot));
    facts_.reset();
    arrays_.reset();
    if (result.facts) {
      facts_ = std::move(result.facts->first);
      arrays_ = std::move(result.facts->second);
    }
    if ((*prepared_)->warnings.empty()) {
      calculationWarning_.reset();
    } else {
      calculationWarning_ = (*prepared_)->warnings.front();
    }
    return;
  }
  clearPrepared();
  if (result.failure) {
    calculationWarning_ = result.failure->description();
  } else {
    calculationWarning_ = UserCancelledError().what();
  }
}

void FormulaEngine::cancelPendingCalculation() {
  if (calculationToken_) calculationToken_->stop();
  calculationToken_.reset();
  nativePending_ = false;
  isCalculating_ = false;
}

void FormulaEngine::calculateNow() {
  cancelPendingCalculation();
  cache.clear();
  clearPrepared();
  CalculationJobResult result;
  try {
    const Workbook book = getBook ? getBook() : Workbook{};
    // Whatever token the caller runs under stays the one that can stop this calculation.
    result = runCalculationJob(currentCancellation(), book, services_.engine, nextKeepRequest());
  } catch (...) {
    result.failure = FileError(kCalculationStoppedSentence);
  }
  installResult(std::move(result));
}

void FormulaEngine::invalidate(bool keepCalculation) {
  cache.clear();
  dependencies.clear();
  dependents.clear();
  stack.clear();
  resolvingNames.clear();
  if (!keepCalculation) {
    cancelPendingCalculation();
    forgetKeptModel();
    clearPrepared();
    calculatedRevision.reset();
    readIndex.reset();
    readIndexBuild.reset();
  }
}

void FormulaEngine::buildReadIndexInBackground(const Workbook& book, std::uint64_t revision) {
  if (readIndexBuild && readIndexBuild->revision() == revision) return;
  readIndexBuild.reset();
  if (!(services_.mainThread ? services_.mainThread : mainThreadPoster())) return;
  readIndexBuild = ReadIndexBuild::start(book, revision);
}

}  // namespace tarnell
