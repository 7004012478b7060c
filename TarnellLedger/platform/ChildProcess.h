#pragma once
// Runs a program as a child process and collects its standard output, with bounds on how
// much it may write and how long it may take.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/FileError.h"

namespace tarnell {

struct ChildProcessRequest {
  std::string executable;                          // absolute path; no search in PATH
  std::vector<std::string> arguments;              // without the program name
  std::optional<std::filesystem::path> workingFolder;  // absent: the caller's
  std::vector<std::string> environment;            // "NAME=value" entries: the child's whole environment
  std::size_t outputCap = 0;                       // more bytes than this on standard output end the run
  std::chrono::milliseconds timeout{std::chrono::minutes(5)};
  std::chrono::milliseconds terminationGrace{std::chrono::seconds(2)};  // SIGTERM, then SIGKILL
};

struct ChildProcessResult {
  enum class Ending { exited, signalled, outputCapExceeded, timedOut };
  Ending ending = Ending::exited;
  int exitStatus = -1;  // for `exited`
  int signal = 0;       // for `signalled`
  std::string output;   // standard output; empty unless the run exited or was signalled

  bool succeeded() const { return ending == Ending::exited && exitStatus == 0; }
};

// Starts the program with standard input and standard error on the null device, standard output
// on a pipe, no other descriptor of this process, default signal handling and exactly the given
// environment. The pipe is read to its end before the child is waited for, so a child that writes
// much never blocks. A child that writes more than the cap or outlives the timeout is asked to
// terminate, killed after the grace period, and always waited for: no child outlives the call.
// Fails when the program cannot be started (missing program, missing working folder) or its
// output cannot be read.
Outcome<ChildProcessResult> runChildProcess(const ChildProcessRequest& request);

}  // namespace tarnell
