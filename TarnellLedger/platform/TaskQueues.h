#pragma once
// Where work runs: serial background queues and the main thread.
//
// A serial queue runs its tasks one at a time, in the order they were added, on a thread of
// its own. The main-thread poster hands a task to the thread that owns the user interface
// and every workbook change. Both are interfaces so that the core code never sees Qt: the
// application installs a poster built on its event loop, and tests and command-line tools
// drive a MainThreadLoop by hand.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace tarnell {

using QueueTask = std::function<void()>;

class SerialQueue {
 public:
  virtual ~SerialQueue() = default;
  // Adds a task behind every task added before; returns at once. Callable from any thread.
  virtual void async(QueueTask task) = 0;
  virtual const std::string& label() const = 0;
};

// Stack of every worker thread that may call the engine: the engine bounds its recursion for
// at least 8 MiB; sanitizer builds need room beyond that.
inline constexpr std::size_t kWorkerStackBytes = std::size_t{16} << 20;

// A serial queue on one worker thread with kWorkerStackBytes of stack. Destroying the queue
// lets the tasks already added run to their end, then joins the thread (when the last
// reference goes on the worker thread itself, the thread is detached instead). A task that
// throws ends only itself; the exception is dropped.
std::unique_ptr<SerialQueue> makeSerialQueue(std::string label);

// Runs the task on a thread of its own (with kWorkerStackBytes of stack) and returns at once:
// work that may run beside other work of its kind, as several files open in parallel.
void runOnGlobalQueue(QueueTask task);

// Makes every later start of a worker thread (by makeSerialQueue and runOnGlobalQueue) fail as
// when the system refuses one, until it is set back: how tests reach the paths that must not
// wait for work that never runs.
void refuseWorkerThreadsForTesting(bool refuse);

// Waits until every task started by runOnGlobalQueue has ended and its captures are gone, or
// the limit has passed; true when none is left. The application calls it before it ends, so
// that no such task (a calculation queue being let go, say) still runs while the program's
// objects are taken down.
bool waitForGlobalQueue(std::chrono::milliseconds limit);

class MainThreadPoster {
 public:
  virtual ~MainThreadPoster() = default;
  // Runs the task later on the main thread, after the tasks posted before it. Any thread.
  virtual void post(QueueTask task) = 0;
  // Runs the task on the main thread once `delay` has passed. Any thread.
  virtual void postAfter(std::chrono::milliseconds delay, QueueTask task) = 0;
};

// The poster of the application, installed once at start-up (null until then).
std::shared_ptr<MainThreadPoster> mainThreadPoster();
void setMainThreadPoster(std::shared_ptr<MainThreadPoster> poster);

// A main-thread poster without an event loop: posted tasks wait in a FIFO until the thread
// that plays the main thread runs them. For tests and command-line tools.
class MainThreadLoop final : public MainThreadPoster {
 public:
  MainThreadLoop();
  ~MainThreadLoop() override;
  MainThreadLoop(const MainThreadLoop&) = delete;
  MainThreadLoop& operator=(const MainThreadLoop&) = delete;

  void post(QueueTask task) override;
  // The task waits until its time has come and the loop runs (runPending or runUntil).
  void postAfter(std::chrono::milliseconds delay, QueueTask task) override;

  // Runs the tasks waiting now, delayed ones whose time has come included (not those they
  // post); returns how many ran.
  std::size_t runPending();
  // Runs posted tasks as they arrive until `done` answers true (checked before waiting and
  // after each task) or the timeout passes; returns the last answer of `done`.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  // Tasks waiting, delayed ones not yet due included.
  std::size_t pendingCount() const;

  // The loop's clock decides when a delayed task is due; it is the steady clock until held.
  // Held, it stands still but for advanceClock, so that a program's timers (autosave, recovery
  // copies) come due when a test moves them there, however slowly the machine runs it.
  void holdClock();
  // Moves the held clock on (holding it first when it runs) and runs the tasks then waiting,
  // as runPending does; returns how many ran.
  std::size_t advanceClock(std::chrono::milliseconds by);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tarnell
