/*
 * Runs a program and collects its standard output under a time limit and an output limit. The pipe
 * is read to its end first and the child is waited for afterwards, both against one deadline, so a
 * child that closes its output but keeps running still times out. Stopping early means SIGTERM,
 * then SIGKILL after the grace period, and discards the output.
 */
#include "platform/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/SystemError.h"

namespace tarnell {
namespace {

using Clock = std::chrono::steady_clock;

// Waits for the child until the deadline. True (with `status` set) once it has been reaped.
bool waitUntil(pid_t pid, Clock::time_point deadline, int& status) {
  // The pause doubles from 1 ms through 2, 4, 8 and 16 to a ceiling of 20, so short runs are
  // noticed quickly and long ones cost little. The child is checked before the clock, so one that
  // has ended is reaped even at a deadline already past.
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return true;
    if (done < 0 && errno != EINTR) {
      status = -1;  // not our child any more (reaped elsewhere): its ending is unknown
      return true;
    }
    const auto now = Clock::now();
    if (now >= deadline) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

// Asks the child to end, kills it when it does not within the grace period, and reaps it.
void terminateAndReap(pid_t pid, std::chrono::milliseconds grace) {
  int status = 0;
  ::kill(pid, SIGTERM);
  if (waitUntil(pid, Clock::now() + grace, status)) return;
  ::kill(pid, SIGKILL);
  // SIGKILL cannot be caught or ignored, so this wait has no deadline; it is repeated only when a
  // signal interrupts it.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Ties the two spawn objects to the scope, so early returns release them as well. Copying is
// disabled because a copy would destroy them twice.
class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

}  // namespace

Outcome<ChildProcessResult> runChildProcess(const ChildProcessRequest& request) {
  const std::string startAction = "The program " + quotedFileName(request.executable) + " could not be started";
  const std::string runAction = "The program " + quotedFileName(request.executable) + " could not be run";

  int pipeEnds[2];
  // Close-on-exec keeps both ends out of programs that other threads start meanwhile. The
  // duplicate made on the child's standard output does not inherit the flag.
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return fileErrorFromSystem(startAction, errno);
  const int readEnd = pipeEnds[0];
  const int writeEnd = pipeEnds[1];

  SpawnSetup setup;
  // The child performs these actions in the order they are added. The calls return an error number
  // instead of setting errno, and the first failure skips the rest.
  int status = ::posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (status == 0) status = ::posix_spawn_file_actions_adddup2(&setup.actions, writeEnd, STDOUT_FILENO);
  if (status == 0) status = ::posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  if (status == 0 && request.workingFolder)
    status = ::posix_spawn_file_actions_addchdir_np(&setup.actions, request.workingFolder->c_str());
  // Nothing this process has open (documents, locks, other pipes) reaches the child.
  if (status == 0) status = ::posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
  // The child starts with default signal handling and nothing blocked, whatever this thread uses.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  if (status == 0) status = ::posix_spawnattr_setsigmask(&setup.attributes, &none);
  if (status == 0) status = ::posix_spawnattr_setsigdefault(&setup.attributes, &all);
  // The mask and the default set take effect only with these flags.
  if (status == 0) status = ::posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (status != 0) {
    ::close(readEnd);
    ::close(writeEnd);
    return fileErrorFromSystem(startAction, status);
  }

  std::vector<char*> argv;
  // The arrays borrow the request's strings, which must stay unchanged until the spawn returns.
  // The casts only satisfy the C signature.
  argv.push_back(const_cast<char*>(request.executable.c_str()));
  for (const std::string& argument : request.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : request.environment) envp.push_back(const_cast<char*>(entry.c_str()));
  // The child gets exactly the entries of the request; nothing is inherited from this process.
  envp.push_back(nullptr);

  pid_t pid = -1;
  // The path is used as given, without a PATH search. The parent's write end must be closed
  // afterwards, or the read loop would never see the end of output.
  status = ::posix_spawn(&pid, request.executable.c_str(), &setup.actions, &setup.attributes, argv.data(), envp.data());
  ::close(writeEnd);
  if (status != 0) {
    ::close(readEnd);
    return fileErrorFromSystem(startAction, status);
  }

  const auto deadline = Clock::now() + request.timeout;
  ChildProcessResult result;
  int readError = 0;
  bool stopped = false;  // the child is to be terminated rather than waited for
  char buffer[1 << 16];
  for (;;) {
    const auto now = Clock::now();
    if (now >= deadline) {
      result.ending = ChildProcessResult::Ending::timedOut;
      stopped = true;
      break;
    }
    // Rounded up, so that a remaining 0.4 ms waits 1 ms instead of spinning on a zero timeout. A
    // wait beyond INT_MAX is cut short and continued in the next round.
    const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    pollfd watch{readEnd, POLLIN, 0};
    const int ready = ::poll(&watch, 1, static_cast<int>(std::min<long long>(remaining, INT_MAX)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      readError = errno;
      stopped = true;
      break;
    }
    if (ready == 0) continue;
    const ssize_t count = ::read(readEnd, buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      readError = errno;
      stopped = true;
      break;
    }
    if (count == 0) break;  // end of output
    result.output.append(buffer, static_cast<std::size_t>(count));
    // Tested after appending, so output of exactly the cap passes, and the buffer can exceed it by
    // at most one read of 65536 bytes.
    if (result.output.size() > request.outputCap) {
      result.ending = ChildProcessResult::Ending::outputCapExceeded;
      stopped = true;
      break;
    }
  }
  // Closing first makes a child that is still writing fail at once instead of blocking.
  ::close(readEnd);

  int waitStatus = 0;
  if (!stopped && !waitUntil(pid, deadline, waitStatus)) {
    result.ending = ChildProcessResult::Ending::timedOut;
    stopped = true;
  }
  if (stopped) {
    terminateAndReap(pid, request.terminationGrace);
    result.output.clear();
    // A failed read is reported as an error and takes precedence over the result.
    if (readError != 0) return fileErrorFromSystem(runAction, readError);
    return result;
  }
  if (waitStatus != -1 && WIFEXITED(waitStatus)) {
    result.ending = ChildProcessResult::Ending::exited;
    result.exitStatus = WEXITSTATUS(waitStatus);
  } else {
    // An unknown ending, marked by -1, is also reported as signalled, with signal 0.
    result.ending = ChildProcessResult::Ending::signalled;
    result.signal = waitStatus != -1 && WIFSIGNALED(waitStatus) ? WTERMSIG(waitStatus) : 0;
  }
  return result;
}

}  // namespace tarnell
