#pragma once

// Starts this test program again as a child process that runs one test alone.
//
// A forked copy of a test process inherits every lock another thread held at the fork: a
// thread left working by an earlier test of the same shard (a document's queue being let go,
// say) can leave the child stuck in the allocator before it does anything. A fresh program
// inherits nothing but its environment and the descriptors handed to it, so a child that runs
// real work (opening, calculating and saving a workbook) starts from a clean state on every
// build and machine.

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace tarnell::testing {

// The environment variable a self-spawned child finds its arguments under.
inline std::string selfChildVariable(const std::string& name) { return "TARNELL_TEST_CHILD_" + name; }

// Runs `test` (a full test name) in a new copy of this program with `values` added to the
// environment as TARNELL_TEST_CHILD_<name>. Descriptors without close-on-exec (a pipe's write
// end, say) reach the child as they are; `close` is closed there. The child's standard output
// goes to `output` (nowhere by default, so its framework lines do not crowd the parent's).
// Returns the child's id, or -1.
inline pid_t spawnSelfChild(const std::string& test, const std::vector<std::pair<std::string, std::string>>& values,
                            int close, const std::string& output = "/dev/null") {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // The shard settings and the filter would filter the one test out of the child's run, and the
    // child writes no report over its parent's.
    if (std::strncmp(*entry, "GTEST_TOTAL_SHARDS=", 19) == 0 || std::strncmp(*entry, "GTEST_SHARD_INDEX=", 18) == 0 ||
        std::strncmp(*entry, "GTEST_FILTER=", 13) == 0 || std::strncmp(*entry, "GTEST_OUTPUT=", 13) == 0 ||
        std::strncmp(*entry, "TARNELL_TEST_CHILD_", 19) == 0) {
      continue;
    }
    environment.emplace_back(*entry);
  }
  for (const auto& [name, value] : values) environment.push_back(selfChildVariable(name) + "=" + value);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::string program = "/proc/self/exe";
  std::string filter = "--gtest_filter=" + test;
  std::vector<char*> argv{program.data(), filter.data(), nullptr};

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (close >= 0) posix_spawn_file_actions_addclose(&actions, close);
  pid_t child = -1;
  const int started = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return started == 0 ? child : -1;
}

// The value the parent handed to this child under `name`, or null when this process is not such
// a child.
inline const char* selfChildValue(const std::string& name) { return std::getenv(selfChildVariable(name).c_str()); }

}  // namespace tarnell::testing
