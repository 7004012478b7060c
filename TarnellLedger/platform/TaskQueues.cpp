#include "platform/TaskQueues.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

namespace tarnell {

namespace {

// What the worker thread and the queue object share; the thread holds its own reference, so
// a detached worker never outlives its state.
struct WorkerState {
  std::mutex lock;
  std::condition_variable wake;
  std::deque<QueueTask> tasks;  // guarded by lock
  bool closing = false;         // guarded by lock; no task is added after it is set
  pthread_t thread{};
};

void runWorker(const std::shared_ptr<WorkerState>& state) {
  for (;;) {
    QueueTask task;
    {
      std::unique_lock<std::mutex> guard(state->lock);
      state->wake.wait(guard, [&] { return state->closing || !state->tasks.empty(); });
      if (state->tasks.empty()) return;  // closing and drained
      task = std::move(state->tasks.front());
      state->tasks.pop_front();
    }
    try {
      task();
    } catch (...) {
      // A failing task ends only itself; the queue serves the next one.
    }
  }
}

void* workerEntry(void* argument) {
  std::unique_ptr<std::shared_ptr<WorkerState>> state(static_cast<std::shared_ptr<WorkerState>*>(argument));
  runWorker(*state);
  return nullptr;
}

std::atomic<bool> workerThreadsRefused{false};

// pthread_create, or the refusal a test asked for.
int startWorkerThread(pthread_t* thread, const pthread_attr_t* attributes, void* (*entry)(void*), void* argument) {
  if (workerThreadsRefused.load()) return EAGAIN;
  return pthread_create(thread, attributes, entry, argument);
}

// Thread names are limited to 15 bytes: the last component of the label, cut to fit.
std::string threadName(const std::string& label) {
  const std::size_t dot = label.rfind('.');
  std::string name = dot == std::string::npos ? label : label.substr(dot + 1);
  if (name.size() > 15) name.resize(15);
  return name;
}

class ThreadSerialQueue final : public SerialQueue {
 public:
  explicit ThreadSerialQueue(std::string label) : label_(std::move(label)), state_(std::make_shared<WorkerState>()) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) throw std::runtime_error("Cannot prepare a worker thread.");
    pthread_attr_setstacksize(&attributes, kWorkerStackBytes);
    auto* argument = new std::shared_ptr<WorkerState>(state_);
    const int created = startWorkerThread(&state_->thread, &attributes, &workerEntry, argument);
    pthread_attr_destroy(&attributes);
    if (created != 0) {
      delete argument;
      throw std::runtime_error("Cannot start a worker thread.");
    }
    pthread_setname_np(state_->thread, threadName(label_).c_str());
  }

  ~ThreadSerialQueue() override {
    {
      std::lock_guard<std::mutex> guard(state_->lock);
      state_->closing = true;
    }
    state_->wake.notify_all();
    if (pthread_equal(pthread_self(), state_->thread)) {
      pthread_detach(state_->thread);
    } else {
      pthread_join(state_->thread, nullptr);
    }
  }

  void async(QueueTask task) override {
    {
      std::lock_guard<std::mutex> guard(state_->lock);
      if (state_->closing) return;
      state_->tasks.push_back(std::move(task));
    }
    state_->wake.notify_one();
  }

  const std::string& label() const override { return label_; }

 private:
  std::string label_;
  std::shared_ptr<WorkerState> state_;
};

// Tasks of the global queue that have not yet ended.
std::mutex globalTasksLock;
std::condition_variable globalTasksEnded;
std::size_t globalTasksRunning = 0;  // guarded by globalTasksLock

void globalTaskEnded() {
  std::lock_guard<std::mutex> guard(globalTasksLock);
  --globalTasksRunning;
  globalTasksEnded.notify_all();
}

void* globalEntry(void* argument) {
  std::unique_ptr<QueueTask> task(static_cast<QueueTask*>(argument));
  try {
    (*task)();
  } catch (...) {
    // As on a serial queue: a failing task ends only itself.
  }
  // What the task captured goes before it counts as ended: letting go of a capture may be the
  // work itself.
  task.reset();
  globalTaskEnded();
  return nullptr;
}

std::mutex posterLock;
std::shared_ptr<MainThreadPoster> installedPoster;  // guarded by posterLock

}  // namespace

std::unique_ptr<SerialQueue> makeSerialQueue(std::string label) {
  return std::make_unique<ThreadSerialQueue>(std::move(label));
}

void runOnGlobalQueue(QueueTask task) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) throw std::runtime_error("Cannot prepare a worker thread.");
  pthread_attr_setstacksize(&attributes, kWorkerStackBytes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  auto* argument = new QueueTask(std::move(task));
  {
    std::lock_guard<std::mutex> guard(globalTasksLock);
    ++globalTasksRunning;
  }
  pthread_t thread{};
  const int created = startWorkerThread(&thread, &attributes, &globalEntry, argument);
  pthread_attr_destroy(&attributes);
  if (created != 0) {
    globalTaskEnded();
    delete argument;
    throw std::runtime_error("Cannot start a worker thread.");
  }
}

void refuseWorkerThreadsForTesting(bool refuse) { workerThreadsRefused.store(refuse); }

bool waitForGlobalQueue(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> guard(globalTasksLock);
  return globalTasksEnded.wait_for(guard, limit, [] { return globalTasksRunning == 0; });
}

std::shared_ptr<MainThreadPoster> mainThreadPoster() {
  std::lock_guard<std::mutex> guard(posterLock);
  return installedPoster;
}

void setMainThreadPoster(std::shared_ptr<MainThreadPoster> poster) {
  std::lock_guard<std::mutex> guard(posterLock);
  installedPoster = std::move(poster);
}

struct MainThreadLoop::State {
  mutable std::mutex lock;
  std::condition_variable posted;
  std::deque<QueueTask> tasks;  // guarded by lock
  std::multimap<std::chrono::steady_clock::time_point, QueueTask> delayed;  // guarded by lock
  std::optional<std::chrono::steady_clock::time_point> heldClock;            // guarded by lock

  // The loop's time: the held clock's, else the steady clock's. Under lock.
  std::chrono::steady_clock::time_point now() const {
    return heldClock ? *heldClock : std::chrono::steady_clock::now();
  }
  // Moves the delayed tasks whose time has come behind the waiting ones. Under lock.
  void releaseDue() {
    const auto current = now();
    while (!delayed.empty() && delayed.begin()->first <= current) {
      tasks.push_back(std::move(delayed.begin()->second));
      delayed.erase(delayed.begin());
    }
  }
};

MainThreadLoop::MainThreadLoop() : state_(std::make_unique<State>()) {}
MainThreadLoop::~MainThreadLoop() = default;

void MainThreadLoop::post(QueueTask task) {
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->tasks.push_back(std::move(task));
  }
  state_->posted.notify_all();
}

void MainThreadLoop::postAfter(std::chrono::milliseconds delay, QueueTask task) {
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->delayed.emplace(state_->now() + delay, std::move(task));
  }
  state_->posted.notify_all();
}

std::size_t MainThreadLoop::runPending() {
  std::deque<QueueTask> batch;
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->releaseDue();
    batch.swap(state_->tasks);
  }
  for (QueueTask& task : batch) task();
  return batch.size();
}

bool MainThreadLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    QueueTask task;
    {
      std::unique_lock<std::mutex> guard(state_->lock);
      for (;;) {
        state_->releaseDue();
        if (!state_->tasks.empty()) break;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return done();
        // A held clock moves only by advanceClock: no delayed task comes due while waiting.
        auto until = deadline;
        if (!state_->heldClock && !state_->delayed.empty()) until = std::min(until, state_->delayed.begin()->first);
        state_->posted.wait_until(guard, until);
      }
      task = std::move(state_->tasks.front());
      state_->tasks.pop_front();
    }
    task();
  }
}

void MainThreadLoop::holdClock() {
  std::lock_guard<std::mutex> guard(state_->lock);
  if (!state_->heldClock) state_->heldClock = std::chrono::steady_clock::now();
}

std::size_t MainThreadLoop::advanceClock(std::chrono::milliseconds by) {
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->heldClock = state_->now() + by;
  }
  return runPending();
}

std::size_t MainThreadLoop::pendingCount() const {
  std::lock_guard<std::mutex> guard(state_->lock);
  return state_->tasks.size() + state_->delayed.size();
}

}  // namespace tarnell
