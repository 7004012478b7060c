// Child processes: output, limits, endings, and what the child inherits.
#include "platform/ChildProcess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {
namespace fs = std::filesystem;
using Ending = tarnell::ChildProcessResult::Ending;
using namespace std::chrono_literals;

// The environment holds nothing but PATH, so a script finds head, sleep or cat and sees none of
// the caller's variables. The default cap lies well above what the short scripts print; a test
// passes its own cap when the amount of output matters.
tarnell::ChildProcessRequest shell(const std::string& script, std::size_t cap = 1'000'000) {
  tarnell::ChildProcessRequest request;
  request.executable = "/bin/sh";
  request.arguments = {"-c", script};
  request.environment = {"PATH=/usr/bin:/bin"};
  request.outputCap = cap;
  return request;
}

// A request that cannot start is recorded as a test failure, and the caller then carries on with a
// default result instead of reading a missing value. The message is built only when the
// expectation fails, so error() is not asked for on success.
tarnell::ChildProcessResult run(const tarnell::ChildProcessRequest& request) {
  auto result = tarnell::runChildProcess(request);
  EXPECT_TRUE(result) << result.error().message;
  return result ? result.value() : tarnell::ChildProcessResult{};
}

// True when this process has no child left, running or unreaped.
bool noChildLeft() {
  int status = 0;
  // With WNOHANG, waitpid gives 0 while a child still runs and a process id when it collects an
  // ended one; only -1 with ECHILD means there is none. Finding an unreaped child also reaps it,
  // so a second call could answer differently.
  return ::waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
}

std::size_t openDescriptors() {
  std::size_t count = 0;
  // The iterator holds a descriptor of its own on the folder while it counts. It is there in each
  // count, so two results can be compared, but neither is the exact number open outside this
  // function.
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

TEST(ChildProcess, CollectsStandardOutputAndTheExitStatus) {
  struct Case {
    std::string script;
    std::string output;
    int status;
  } cases[] = {
      {"printf hello", "hello", 0},
      {"printf partial; exit 12", "partial", 12},
      {"echo hidden >&2; printf shown", "shown", 0},  // standard error is discarded
      {"cat; printf done", "done", 0},                // standard input is empty, never the caller's
  };
  for (const Case& c : cases) {
    const auto result = run(shell(c.script));
    EXPECT_EQ(result.ending, Ending::exited) << c.script;
    EXPECT_EQ(result.exitStatus, c.status) << c.script;
    EXPECT_EQ(result.output, c.output) << c.script;
  }
  EXPECT_TRUE(noChildLeft());
}

TEST(ChildProcess, OutputFarBeyondAPipeBufferIsCollectedWhole) {
  // 5,000,000 zero bytes and the three letters of "end" make 5,000,003, below the cap of
  // 10,000,000. The child would block on a full pipe unless its output is read while it still
  // runs.
  const auto result = run(shell("head -c 5000000 /dev/zero; printf end", 10'000'000));
  EXPECT_TRUE(result.succeeded());
  EXPECT_EQ(result.output.size(), 5'000'003u);
  EXPECT_EQ(result.output.substr(result.output.size() - 3), "end");
}

TEST(ChildProcess, TheOutputCapEndsTheChild) {
  // The cap is inclusive: 4096 bytes under a cap of 4096 succeed, and one byte more ends the run.
  EXPECT_TRUE(run(shell("head -c 4096 /dev/zero", 4096)).succeeded());
  const auto over = run(shell("head -c 4097 /dev/zero", 4096));
  EXPECT_EQ(over.ending, Ending::outputCapExceeded);
  // What was read before the cap was passed is dropped, so a caller cannot mistake a cut-off text
  // for a whole one.
  EXPECT_TRUE(over.output.empty());
  // yes never stops by itself, so this line returns only because the child is ended at the cap.
  EXPECT_EQ(run(shell("exec yes", 1'000'000)).ending, Ending::outputCapExceeded);
  EXPECT_TRUE(noChildLeft());
}

TEST(ChildProcess, AChildThatOutlivesTheTimeoutIsStoppedAndReaped) {
  struct Case {
    const char* script;
  } cases[] = {
      {"exec sleep 30"},
      {"exec >&-; exec sleep 30"},              // closed its output but keeps running
      {"trap '' TERM; exec sleep 30"},          // ignores the request to terminate
      {"while :; do printf x; sleep 0.01; done"},  // keeps writing a little
  };
  // The scripts use exec so that sleep takes the shell's place and is itself the direct child. An
  // ignored signal stays ignored across exec, so in the trap case sleep does not react to TERM
  // either and has to be ended another way once the grace is over.
  for (const Case& c : cases) {
    auto request = shell(c.script);
    request.timeout = 150ms;
    request.terminationGrace = 100ms;
    const auto result = run(request);
    EXPECT_EQ(result.ending, Ending::timedOut) << c.script;
    EXPECT_TRUE(noChildLeft()) << c.script;
  }
}

TEST(ChildProcess, AKilledChildIsReportedAsSignalled) {
  // $$ is the shell's own process id, so the direct child dies by the signal instead of exiting
  // with a status that stands for one.
  const auto result = run(shell("kill -KILL $$"));
  EXPECT_EQ(result.ending, Ending::signalled);
  EXPECT_EQ(result.signal, SIGKILL);
  EXPECT_FALSE(result.succeeded());
}

TEST(ChildProcess, TheChildGetsExactlyTheGivenEnvironmentFolderAndDescriptors) {
  // The request is filled in by hand because a shell between the test and env could add variables
  // of its own to the listing.
  tarnell::ChildProcessRequest request;
  request.executable = "/usr/bin/env";
  request.environment = {"ONLY=this", "LC_ALL=C.UTF-8"};
  request.outputCap = 10'000;
  EXPECT_EQ(run(request).output, "ONLY=this\nLC_ALL=C.UTF-8\n");

  request.executable = "/bin/pwd";
  request.arguments = {"-P"};
  request.workingFolder = "/";
  EXPECT_EQ(run(request).output, "/\n");

  // A descriptor this process left inheritable does not reach the child: ls sees its standard
  // three and the folder it lists.
  const int leaked = ::open("/dev/null", O_RDONLY);
  // The descriptor was opened without O_CLOEXEC, so a plain fork and exec would hand it on. It
  // must be 3 or higher, since 0 to 2 exist in the child anyway and a leak there would not show.
  ASSERT_GE(leaked, 3);
  request.executable = "/bin/ls";
  request.arguments = {"/proc/self/fd"};
  // The request is reused, so the folder set for pwd has to be taken out again.
  request.workingFolder.reset();
  const auto listing = run(request);
  ::close(leaked);
  std::set<std::string> descriptors;
  std::istringstream lines(listing.output);
  for (std::string line; std::getline(lines, line);) descriptors.insert(line);
  // 3 is the lowest free number, which ls gets for the folder it lists. Had the leaked descriptor
  // arrived as 3, ls would have opened the folder as 4 and the set would hold five names.
  EXPECT_EQ(descriptors, (std::set<std::string>{"0", "1", "2", "3"}));
}

TEST(ChildProcess, NoDescriptorIsLeftOpenByARun) {
  // Whatever a first run opens once and keeps for the life of the process is then part of the
  // count taken next, and is not mistaken for a leak.
  run(shell("printf warm"));
  const std::size_t before = openDescriptors();
  for (int i = 0; i < 20; ++i) {
    run(shell("printf x"));
    run(shell("exec yes", 10));
    (void)tarnell::runChildProcess(shell("true")).ok();
  }
  auto missing = shell("true");
  missing.executable = "/nonexistent/program";
  // Failed starts take another way out than finished runs. One descriptor lost per attempt would
  // show as five too many.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(tarnell::runChildProcess(missing));
  EXPECT_EQ(openDescriptors(), before);
}

TEST(ChildProcess, AProgramThatCannotStartGivesASentenceNamingIt) {
  auto missing = shell("true");
  missing.executable = "/nonexistent/program";
  auto result = tarnell::runChildProcess(missing);
  ASSERT_FALSE(result);
  // The sentence carries only the last part of the path, followed by the system's text for the
  // error.
  EXPECT_EQ(result.error().message, "The program \u201Cprogram\u201D could not be started (No such file or directory).");

  auto noFolder = shell("true");
  // Here /bin/sh itself exists. A working folder that cannot be entered counts as a failed start,
  // not as an exit status of the child.
  noFolder.workingFolder = "/nonexistent/folder";
  EXPECT_FALSE(tarnell::runChildProcess(noFolder));

  auto notProgram = shell("true");
  // This path exists but cannot be executed, so looking for the file beforehand would not be
  // enough to refuse it.
  notProgram.executable = "/dev/null";
  EXPECT_FALSE(tarnell::runChildProcess(notProgram));
  EXPECT_TRUE(noChildLeft());
}

}  // namespace
