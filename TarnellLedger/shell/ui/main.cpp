/*
 * Calls restartWithApplicationHeap first, then reads the steady clock in nanoseconds and hands
 * that start time to runApplication.
 */
#include <chrono>

#include "platform/ProcessHeap.h"
#include "shell/ui/RunApplication.h"

int main(int argc, char** argv) {
  tarnell::restartWithApplicationHeap(argv);
  const long long started =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  return tarnell::runApplication(argc, argv, started);
}
