#pragma once
// A heavy test whose work uses process-wide state (a document and its controller, the alert
// presenter, a reader's sharing setting), so that it cannot spread over threads, spreads it over
// processes instead: the test starts again in several copies of its program (self_child.h), each
// doing every n-th piece of the work from its own first one, and waits for them all. A copy's
// failures fail the test with the copy's own report; the counts the copies add up reach the
// test's own process, which checks the totals.
//
//   testparallel::TestSlices slices;
//   for (const auto& file : slices.myFiles(files)) {   // none in the parent of copies
//     ...
//     slices.add("compared");
//   }
//   if (slices.copy()) return;                   // its counts go to the test's own process
//   EXPECT_GT(slices.total("compared"), 20);
//
// With one worker (TARNELL_TEST_WORKERS=1) the test's own process does every piece itself.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "parallel_work.h"
#include "self_child.h"

namespace testparallel {

class TestSlices {
 public:
  // `pieces`: how many pieces the work has at most (no more copies are started than that).
  explicit TestSlices(std::size_t pieces = SIZE_MAX) {
    if (const char* slice = tarnell::testing::selfChildValue("SLICE")) {
      std::istringstream read(slice);
      char slash = 0;
      read >> index_ >> slash >> count_;
      report_ = tarnell::testing::selfChildValue("SLICE_REPORT");
      return;
    }
    count_ = std::min(workerCount(), std::max<std::size_t>(pieces, 1));
    if (count_ > 1) runCopies();
  }
  ~TestSlices() {
    if (report_.empty()) return;
    std::ofstream out(report_, std::ios::trunc);
    for (const auto& [name, value] : counts_) out << value << ' ' << name << '\n';
  }
  TestSlices(const TestSlices&) = delete;
  TestSlices& operator=(const TestSlices&) = delete;

  // Whether this is the test's own process, whose copies did the work.
  bool parent() const { return parent_; }
  // Whether this is a copy doing a share of the work.
  bool copy() const { return !report_.empty(); }
  // Whether the piece `item` (0, 1, ...) is this process's to do.
  bool mine(std::size_t item) const {
    return item < shares_.size() ? shares_[item] == index_ : item % count_ == index_;
  }
  // Shares the files out by their sizes, the largest first each to the copy with the least
  // bytes so far, so that the copies end about together; every copy shares them alike.
  void shareBySize(const std::vector<std::filesystem::path>& files) {
    std::vector<std::size_t> order(files.size());
    std::vector<std::uintmax_t> sizes(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
      order[i] = i;
      std::error_code unknown;
      sizes[i] = std::filesystem::file_size(files[i], unknown);
      if (unknown) sizes[i] = 0;
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
    std::vector<std::uintmax_t> load(count_, 0);
    shares_.assign(files.size(), 0);
    for (const std::size_t item : order) {
      const std::size_t least = static_cast<std::size_t>(std::min_element(load.begin(), load.end()) - load.begin());
      shares_[item] = least;
      load[least] += sizes[item] + 1;
    }
  }
  // The files of `files` that are this process's to do, shared out by size: none in the test's
  // own process when its copies do them.
  std::vector<std::filesystem::path> myFiles(const std::vector<std::filesystem::path>& files) {
    shareBySize(files);
    std::vector<std::filesystem::path> mine_;
    if (parent()) return mine_;
    for (std::size_t i = 0; i < files.size(); ++i)
      if (mine(i)) mine_.push_back(files[i]);
    return mine_;
  }
  // Adds to a count of this process's pieces, reported to the test's own process.
  void add(const std::string& name, long value = 1) { counts_[name] += value; }
  // In the test's own process: a count added up over every copy (its own, when it had none).
  long total(const std::string& name) const {
    const auto found = counts_.find(name);
    return found == counts_.end() ? 0 : found->second;
  }

 private:
  void runCopies() {
    parent_ = true;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(test->test_suite_name()) + "." + test->name();
    std::string pattern = (std::filesystem::temp_directory_path() / "tarnell-test-slices-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "no folder for the copies of " << name;
      return;
    }
    const std::filesystem::path folder = pattern;
    std::vector<pid_t> copies;
    for (std::size_t slice = 0; slice < count_; ++slice) {
      const std::string tag = std::to_string(slice);
      copies.push_back(tarnell::testing::spawnSelfChild(
          name,
          {{"SLICE", tag + "/" + std::to_string(count_)}, {"SLICE_REPORT", (folder / (tag + ".counts")).string()}}, -1,
          (folder / (tag + ".log")).string()));
    }
    for (std::size_t slice = 0; slice < copies.size(); ++slice) {
      const std::string tag = std::to_string(slice);
      int status = -1;
      if (copies[slice] <= 0 || ::waitpid(copies[slice], &status, 0) != copies[slice]) {
        ADD_FAILURE() << "the copy of " << name << " for share " << tag << " did not start";
        continue;
      }
      std::ifstream log(folder / (tag + ".log"));
      const std::string said((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "share " << tag << " of " << count_ << " failed (status " << status << "):\n" << said;
      } else {
        // What the test itself said, without the framework's lines.
        std::istringstream lines(said);
        for (std::string line; std::getline(lines, line);)
          if (!line.empty() && line.front() != '[' && !line.starts_with("Running main()") && !line.starts_with("Note: "))
            std::cout << line << '\n';
      }
      std::ifstream counted(folder / (tag + ".counts"));
      std::string count;
      long value = 0;
      while (counted >> value && std::getline(counted >> std::ws, count)) counts_[count] += value;
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  std::size_t index_ = 0;
  std::size_t count_ = 1;
  std::vector<std::size_t> shares_;  // each piece's copy, when shared by size
  bool parent_ = false;
  std::string report_;
  std::map<std::string, long> counts_;
};

}  // namespace testparallel
