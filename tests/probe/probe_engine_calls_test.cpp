// workbook-probe transform, cell-transform, audit, what-if and conditional, end to end on
// small packages written by the test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../core/package-reader/package_builder.h"
#include "probe_runner.h"

namespace {

using packagetest::minimalPackage;
using packagetest::Package;

// Runs the probe's engine commands on one small workbook and compares the printed JSON lines, or
// the refusal sentence, exactly. SetUp builds the package with book(), stores it through write()
// in a folder of its own and keeps the path in book_, which the tests pass to run_probe; TearDown
// removes the folder. The process id and test name in the folder name keep parallel runs apart.
// The commands only print their answers, so several runs within a test start from the same
// workbook.
class ProbeEngineCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("tarnell-probe-calls-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
    book_ = write("book.xlsx", book());
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string write(const std::string& name, const Package& package) {
    const tarnell::SharedBytes bytes = package.bytes();
    const std::string path = (folder_ / name).string();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the path is handed to the probe.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()),
                                                static_cast<std::streamsize>(bytes->size()));
    return path;
  }

  // Data: A1 1, B1 =A1*2, A5 5, B6 =SUM(A1:A5); My Sheet: A1 =Data!A5+1.
  static Package book() {
    // The formulas cover a single reference, a range and a reference from another sheet, and the
    // cells have no stored results. "My Sheet" has a space so that quoting is exercised.
    Package package = minimalPackage({"Data", "My Sheet"});
    package.set("xl/worksheets/sheet1.xml",
                packagetest::sheetDataXml("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><f>A1*2</f></c></row>"
                                          "<row r=\"5\"><c r=\"A5\"><v>5</v></c></row>"
                                          "<row r=\"6\"><c r=\"B6\"><f>SUM(A1:A5)</f></c></row>"));
    package.set("xl/worksheets/sheet2.xml",
                packagetest::sheetDataXml("<row r=\"1\"><c r=\"A1\"><f>Data!A5+1</f></c></row>"));
    return package;
  }

  std::filesystem::path folder_;
  std::string book_;
};

// Ends each item with a newline, so an exact comparison also requires the last printed line to be
// terminated.
std::string lines(std::initializer_list<const char*> items) {
  std::string out;
  for (const char* item : items) {
    out += item;
    out += '\n';
  }
  return out;
}

TEST_F(ProbeEngineCalls, TransformPrintsEveryFormulaAfterTheEdit) {
  // Three rows go in before row 2, so A5 becomes A8 and B6 becomes B9. The range A1:A5 grows to
  // A1:A8, the other sheet's Data!A5 follows to Data!A8, and row 1 stays.
  ProbeRun run = run_probe({"transform", book_, "insert-rows Data 2 3"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, lines({R"({"sheets":["Data","My Sheet"]})",
                            R"({"sheet":"Data","cell":"B1","formula":"=A1*2"})",
                            R"j({"sheet":"Data","cell":"B9","formula":"=SUM(A1:A8)"})j",
                            R"({"sheet":"My Sheet","cell":"A1","formula":"=Data!A8+1"})"}));
  run = run_probe({"transform", book_, "rename-sheet 'My Sheet' Other"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find(R"({"sheets":["Data","Other"]})"), std::string::npos);
}

TEST_F(ProbeEngineCalls, CellTransformPrintsEveryFormulaAtItsNewPlace) {
  // The single reference follows the moved cell to the other sheet and gains quotes, while
  // SUM(A1:A5) keeps its range although its last cell has left.
  const ProbeRun run = run_probe({"cell-transform", book_, "move-cells Data!A5 'My Sheet'!C3"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, lines({R"({"sheets":["Data","My Sheet"]})",
                            R"({"sheet":"Data","cell":"B1","formula":"=A1*2"})",
                            R"j({"sheet":"Data","cell":"B6","formula":"=SUM(A1:A5)"})j",
                            R"({"sheet":"My Sheet","cell":"A1","formula":"='My Sheet'!C3+1"})"}));
}

TEST_F(ProbeEngineCalls, AuditPrintsTheEnginesAnswer) {
  ProbeRun run = run_probe({"audit", book_, "Data!B6"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Rows and columns in the answer count from 1, sheets from 0.
  EXPECT_EQ(run.out, lines({R"({"references":[{"column":1,"end_column":1,"end_row":5,"row":1,"sheet":0}],"steps":[]})"}));
  // A5 is read through the range in B6 and directly by A1 of My Sheet, so both are listed.
  run = run_probe({"audit", book_, "Data!A5", "dependents"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, lines({R"({"references":[{"column":2,"end_column":2,"end_row":6,"row":6,"sheet":0},)"
                            R"({"column":1,"end_column":1,"end_row":1,"row":1,"sheet":1}],)"
                            R"("steps":[],"truncated":false,"unavailable":0})"}));
  // A1 holds a plain number and so has no formula to audit.
  run = run_probe({"audit", book_, "Data!A1"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Choose a formula cell\n");
}

TEST_F(ProbeEngineCalls, WhatIfAndConditionalPrintTheEnginesAnswer) {
  // B1 is A1*2, so a target of 10 needs A1 = 5.
  ProbeRun run = run_probe({"what-if", book_, "goal-seek Data!B1 Data!A1 10"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, lines({R"({"converged":true,"evaluations":4,"input":5.0,"message":"Target reached within the )"
                            R"(absolute tolerance.","residual":0.0,"result":10.0})"}));
  // The inputs 1 and 2 put through A1*2 give 2 and 4.
  run = run_probe({"what-if", book_, "sensitivity Data!B1 Data!A1 1,2"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, lines({R"({"evaluations":3,"results":[[{"kind":"number","value":"2"},{"kind":"number","value":"4"}]]})"}));
  run = run_probe({"conditional", book_, "Data!B1", "A1>2", "Data!B1:B2"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, lines({R"({"column":2,"error":false,"matched":false,"number":null,"row":1,"cell":"B1"})",
                            R"({"column":2,"error":false,"matched":false,"number":null,"row":2,"cell":"B2"})"}));
}

TEST_F(ProbeEngineCalls, RefusalsAreOneSentence) {
  // The second argument is left empty because the workbook's path is known only at run time; the
  // loop fills it in. A null sentence means that only the status and the empty output are checked.
  const struct {
    std::vector<std::string> arguments;
    const char* sentence;
  } cases[] = {
      {{"transform", "", "insert-rows Data 0 1"}, "Select from 1 to 1,000 rows or columns.\n"},
      {{"transform", "", "delete-sheet Nowhere"}, "The operation names a sheet the workbook does not have.\n"},
      {{"cell-transform", "", "delete-up Data!A1:B2 extra"}, nullptr},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    arguments[1] = book_;
    const ProbeRun run = run_probe(arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.empty());
    if (c.sentence) {
      EXPECT_EQ(run.err, c.sentence);
    }
  }
}

}  // namespace
