// The background parses of an import window: one at a time, only the newest one reports.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "delimited/ImportParseJobs.h"
#include "platform/TaskQueues.h"

namespace tarnell {
namespace {

// Puts a loop of its own in place of the main thread's poster. Results posted by a parse then
// arrive only while a test runs that loop, which lets the test decide when. The earlier poster is
// saved and put back, so later tests are not left with this loop.
class ImportParseJobsLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = mainThreadPoster();
    setMainThreadPoster(loop_);
  }
  void TearDown() override { setMainThreadPoster(previous_); }

  std::shared_ptr<MainThreadLoop> loop_ = std::make_shared<MainThreadLoop>();
  std::shared_ptr<MainThreadPoster> previous_;
};

TEST_F(ImportParseJobsLoop, OnlyTheNewestParseReportsAndAStoppedOneNever) {
  std::string big;
  // These 180,000 cells stay below the import limit, so a superseded parse could succeed and would
  // report ",180000" if it were not held back.
  for (int i = 0; i < 90'000; ++i) big += "1,2\n";
  auto bigData = std::make_shared<const std::string>(big);
  auto small = std::make_shared<const std::string>("a;b\n");

  std::vector<std::string> reports;
  ImportParseJobs jobs;
  // Writes a result as its delimiter and cell count, so the text a;b split at the semicolon gives
  // ";2" and shows which start reported.
  const auto record = [&](const Outcome<Workbook>& result, const DelimitedImportOptions& options) {
    reports.push_back(result ? options.delimiter + std::to_string(result->sheets[0].cells.size())
                             : result.error().message);
  };
  DelimitedImportOptions comma;
  DelimitedImportOptions semicolon;
  semicolon.delimiter = ";";
  // Three starts in a row, each replacing the one before; generation() counts them.
  jobs.start(bigData, "big", comma, record);
  jobs.start(bigData, "big", comma, record);
  jobs.start(small, "small", semicolon, record);
  EXPECT_EQ(jobs.generation(), 3);
  EXPECT_TRUE(jobs.running());
  ASSERT_TRUE(loop_->runUntil([&] { return !reports.empty(); }, std::chrono::minutes(2)));  // only a hang takes this long
  // The condition is never true, so the loop runs its full 200 milliseconds and a late report from
  // an older parse would be seen.
  loop_->runUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(reports, std::vector<std::string>{";2"});
  EXPECT_FALSE(jobs.running());

  // Stopped (the window closed): its result never arrives.
  jobs.start(small, "small", comma, record);
  // Stopping comes before the loop runs again, so even a parse that had already finished must not
  // deliver.
  jobs.stop();
  loop_->runUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(reports.size(), 1u);
}

TEST_F(ImportParseJobsLoop, AResultPostedAfterTheJobsAreGoneIsDropped) {
  bool called = false;
  {
    // The jobs are destroyed at the end of this block while the loop has not run yet. The flag
    // lives outside it because the callback refers to it.
    ImportParseJobs jobs;
    jobs.start(std::make_shared<const std::string>("x\n"), "x", DelimitedImportOptions{},
               [&](const Outcome<Workbook>&, const DelimitedImportOptions&) { called = true; });
  }
  loop_->runUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace tarnell
