// End-to-end runs of the workbook-probe command-line driver.
#include <gtest/gtest.h>

#include "probe_runner.h"

namespace {

// Checks two exits that need no workbook: help ends with status 0 and names five commands, while
// an unknown command ends with 1 and writes only to the error text.
TEST(WorkbookProbe, HelpListsTheCommands) {
  const ProbeRun run = run_probe({"--help"});
  EXPECT_EQ(run.status, 0);
  for (const char* command : {"eval", "open", "calc", "save", "catalog"})
    EXPECT_NE(run.out.find(command), std::string::npos) << command;
}

TEST(WorkbookProbe, UnknownCommandIsRefusedWithOneSentence) {
  const ProbeRun run = run_probe({"frobnicate"});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.out.empty());
  EXPECT_NE(run.err.find("Unknown command"), std::string::npos);
}

}  // namespace
