#pragma once
// Cooperative cancellation of long operations (opening packages, calculation, sorting...).
//
// The owner of a job keeps an OperationCancellation and may stop it from any thread. The
// thread that runs the job installs the token in its thread-local slot; code deep inside the
// job never receives the token, it calls checkCancellation() at its safe points, which throws
// UserCancelledError once the installed token has been stopped. Code running without an
// installed token is never cancelled.
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace tarnell {

class OperationCancellation {
 public:
  OperationCancellation() = default;
  OperationCancellation(const OperationCancellation&) = delete;
  OperationCancellation& operator=(const OperationCancellation&) = delete;

  // Stops the token for good; harmless when called again or from several threads.
  void stop();
  bool isStopped() const;

 private:
  mutable std::mutex lock_;
  bool stopped_ = false;  // guarded by lock_; only ever goes from false to true
};

using CancellationToken = std::shared_ptr<OperationCancellation>;

// The user-cancelled error. It carries no sentence of its own: a cancelled job shows nothing.
class UserCancelledError : public std::exception {
 public:
  const char* what() const noexcept override;
};

// The token installed on the calling thread, or null.
CancellationToken currentCancellation();
// Installs `token` on the calling thread (null removes the installed one).
void setCurrentCancellation(CancellationToken token);

// Throws UserCancelledError when the calling thread's installed token has been stopped.
void checkCancellation();
// The same test without throwing.
bool cancellationRequested();

// For C callbacks that poll a token (the what-if engine call): `context` is an
// OperationCancellation*; answers 1 when it has been stopped, else 0 (also for null).
int operationCancellationIsStopped(void* context);

// Installs a token for the lifetime of the scope and puts back whatever was installed
// before, whether the scope ends normally or by an exception. Nested scopes on one thread
// see the innermost token and restore the outer one.
class CancellationScope {
 public:
  explicit CancellationScope(CancellationToken token);
  ~CancellationScope();
  CancellationScope(const CancellationScope&) = delete;
  CancellationScope& operator=(const CancellationScope&) = delete;

 private:
  CancellationToken previous_;
};

// For window tests that act while a background job still runs (its progress panel, its
// Cancel): a hold the window's jobs (record jobs and analysis runs) pass on their worker thread
// once their work has ended, before the outcome goes back to the main thread. A test holds a job
// there however fast the machine ran its work; the program sets none, and passing costs one
// check.
using BackgroundJobHold = std::function<void(const CancellationToken& token)>;
void setBackgroundJobHold(BackgroundJobHold hold);
void passBackgroundJobHold(const CancellationToken& token);

// Runs `body` with `token` installed and returns its result (or lets its exception through).
template <typename Body>
auto runWithCancellationToken(CancellationToken token, Body&& body) -> std::invoke_result_t<Body&> {
  CancellationScope scope(std::move(token));
  return body();
}

}  // namespace tarnell
