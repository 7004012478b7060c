#include "calculation/ReadIndexBuild.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>

#include "base/OperationCancellation.h"
#include "calculation/CalculationRequest.h"
#include "platform/TaskQueues.h"

namespace tarnell {

struct ReadIndexBuild::State {
  enum class Phase { waiting, reading, ended };

  std::mutex lock;
  std::condition_variable ended;
  Phase phase = Phase::waiting;                   // guarded by lock
  std::chrono::steady_clock::time_point started;  // guarded by lock: when reading began
  std::shared_ptr<const FormulaReadIndex> index;  // guarded by lock: the built index, until taken
  std::atomic<std::size_t> cellsRead{0};          // the build's progress
  CancellationToken token = std::make_shared<OperationCancellation>();
};

namespace {

void runReadIndexBuild(ReadIndexBuild::State& state, const Workbook& book) {
  using Phase = ReadIndexBuild::State::Phase;
  // The build runs beside the calculation, which the window waits for: it yields most of its
  // core to it where the two share one (an edit that needs the index waits for it and so frees
  // a core). Not to idle priority: a thread that polls (a benchmark's loop) would starve it.
  // Where the system refuses, it runs as any worker.
  const auto thread = static_cast<id_t>(gettid());
  errno = 0;
  const int niceness = getpriority(PRIO_PROCESS, thread);
  if (errno == 0) setpriority(PRIO_PROCESS, thread, std::min(niceness + 5, 19));
  {
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.token->isStopped()) {
      state.phase = Phase::ended;
      return;
    }
    state.phase = Phase::reading;
    state.started = std::chrono::steady_clock::now();
  }
  std::shared_ptr<const FormulaReadIndex> made;
  try {
    CancellationScope scope(state.token);
    made = std::make_shared<const FormulaReadIndex>(FormulaReadIndex::build(book, &state.cellsRead));
  } catch (...) {
    // Stopped, or out of memory: whoever needs the index builds it.
  }
  {
    std::lock_guard<std::mutex> guard(state.lock);
    state.index = std::move(made);
    state.phase = Phase::ended;
  }
  state.ended.notify_all();
}

}  // namespace

std::unique_ptr<ReadIndexBuild> ReadIndexBuild::start(Workbook book, std::uint64_t revision) {
  std::size_t cells = 0;
  for (const Sheet* sheet : calculationSheets(book)) cells += sheet->cells.size();
  auto state = std::make_shared<State>();
  try {
    runOnGlobalQueue([state, book = std::move(book)] { runReadIndexBuild(*state, book); });
  } catch (const std::exception&) {
    return nullptr;  // no thread to be had
  }
  return std::unique_ptr<ReadIndexBuild>(new ReadIndexBuild(std::move(state), revision, cells));
}

ReadIndexBuild::~ReadIndexBuild() {
  state_->token->stop();
  std::unique_lock<std::mutex> guard(state_->lock);
  // A safe point comes every few thousand cells; the limit only guards against a thread the
  // system stopped scheduling.
  state_->ended.wait_for(guard, std::chrono::milliseconds(100), [&] { return state_->phase != State::Phase::reading; });
}

bool ReadIndexBuild::finished() const {
  std::lock_guard<std::mutex> guard(state_->lock);
  return state_->phase == State::Phase::ended;
}

std::shared_ptr<const FormulaReadIndex> ReadIndexBuild::take() {
  std::unique_lock<std::mutex> guard(state_->lock);
  if (state_->phase == State::Phase::reading) {
    // At its pace so far (the cells it has not reached cost what the ones it read did, and
    // about a fifth more goes on the request's size and joining areas), what is left of it is
    // less than a whole build here: it is waited for, with room for a slower stretch. A build
    // that has told no progress yet (not started, or a workbook too small to tell) is
    // stopped: building here costs no more than waiting for it.
    const std::size_t read = state_->cellsRead.load(std::memory_order_relaxed);
    if (read > 0) {
      const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - state_->started).count();
      const double whole = elapsed * static_cast<double>(std::max(cells_, read)) / static_cast<double>(read) * 1.2;
      const auto limit = std::chrono::duration<double>(1.5 * (whole - elapsed) + 0.001);
      state_->ended.wait_for(guard, limit, [&] { return state_->phase == State::Phase::ended; });
    }
  }
  if (state_->phase != State::Phase::ended) {
    state_->token->stop();
    return nullptr;
  }
  return std::exchange(state_->index, nullptr);
}

}  // namespace tarnell
