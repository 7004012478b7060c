/*
 * Keeps each thread's current token in a thread-local slot that scopes swap in and out, so a stop
 * made on another thread is seen at the job's next poll. Polling reads the flag under the token's
 * own mutex. Apart from that, one process-wide hold is shared by all threads behind a separate
 * mutex.
 */
#include "base/OperationCancellation.h"

namespace tarnell {

namespace {
// One slot per thread; only its own thread installs, reads and removes it.
thread_local CancellationToken installedToken;

// Built on first use, so it is ready even for a caller running during static initialization.
std::mutex& backgroundJobHoldLock() {
  static std::mutex lock;
  return lock;
}
BackgroundJobHold& backgroundJobHold() {  // under backgroundJobHoldLock()
  static BackgroundJobHold hold;
  return hold;
}
}  // namespace

void OperationCancellation::stop() {
  std::lock_guard<std::mutex> guard(lock_);
  stopped_ = true;
}

bool OperationCancellation::isStopped() const {
  std::lock_guard<std::mutex> guard(lock_);
  return stopped_;
}

const char* UserCancelledError::what() const noexcept { return "The operation was cancelled."; }

CancellationToken currentCancellation() { return installedToken; }

void setCurrentCancellation(CancellationToken token) { installedToken = std::move(token); }

bool cancellationRequested() {
  // A raw pointer is enough: the slot keeps its share during the call, and no reference count is
  // touched.
  const OperationCancellation* token = installedToken.get();
  return token != nullptr && token->isStopped();
}

void checkCancellation() {
  if (cancellationRequested()) throw UserCancelledError();
}

// `context` is borrowed, so the caller must keep the token alive while polling goes on.
int operationCancellationIsStopped(void* context) {
  const auto* token = static_cast<const OperationCancellation*>(context);
  return token != nullptr && token->isStopped() ? 1 : 0;
}

// The outer token is saved before the body overwrites the slot.
CancellationScope::CancellationScope(CancellationToken token) : previous_(std::move(installedToken)) {
  installedToken = std::move(token);
}

// Must run on the constructing thread, innermost scope first, or the wrong token comes back.
CancellationScope::~CancellationScope() { installedToken = std::move(previous_); }

}  // namespace tarnell

namespace tarnell {

void setBackgroundJobHold(BackgroundJobHold hold) {
  std::lock_guard<std::mutex> guard(backgroundJobHoldLock());
  backgroundJobHold() = std::move(hold);
}

void passBackgroundJobHold(const CancellationToken& token) {
  BackgroundJobHold hold;
  {
    // Copied under the lock but called after it, so a hold that blocks does not stall
    // setBackgroundJobHold().
    std::lock_guard<std::mutex> guard(backgroundJobHoldLock());
    hold = backgroundJobHold();
  }
  if (hold) hold(token);
}

}  // namespace tarnell
