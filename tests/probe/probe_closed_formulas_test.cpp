// workbook-probe save --set stores a formula as typing it would: closed where it lacks only its
// closing parentheses, without white space after it, so the saved file holds a formula that
// Gnumeric reads and calculates.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../core/package-writer/save_fixture.h"
#include "gnumeric_reading.h"
#include "package-reader/ExcelImport.h"
#include "probe_package_folder.h"
#include "probe_runner.h"

namespace {

using ProbeClosedFormulas = ProbePackageFolder;

TEST_F(ProbeClosedFormulas, AFormulaSetByTheProbeIsSavedClosed) {
  // The records' totals are 8, 46 and 46 in B2:B4.
  const std::string in = (std::filesystem::path(TARNELL_FIXTURES_DIR) / "table-share.xlsx").string();
  const ProbeRun run = run_probe(
      {"save", in, path("out.xlsx"), "--set", "Sales!E1==SUM(B2:B4", "--set", "Sales!E2==ROUND(AVERAGE(B2:B4),1\n"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string part = savetest::readPackage(path("out.xlsx"))["xl/worksheets/sheet1.xml"];
  EXPECT_NE(part.find("<f>SUM(B2:B4)</f>"), std::string::npos) << part;
  EXPECT_NE(part.find("<f>ROUND(AVERAGE(B2:B4),1)</f>"), std::string::npos) << part;
  tarnell::ImportOutcome reopened = tarnell::importExcelWorkbook(path("out.xlsx"));
  ASSERT_TRUE(reopened) << reopened.error().error.message;
  EXPECT_EQ(reopened->sheets[0].cellAt(0, 4).input, "=SUM(B2:B4)");
  EXPECT_EQ(reopened->sheets[0].cellAt(1, 4).input, "=ROUND(AVERAGE(B2:B4),1)");

  if (!testgnumeric::gnumericInstalled()) GTEST_SKIP() << "Gnumeric is not installed; the saved file was not read by it.";
  const testgnumeric::GnumericReading read = testgnumeric::gnumericReading(path("out.xlsx"), folder_);
  ASSERT_TRUE(read.converted) << read.messages;
  EXPECT_EQ(read.messages.find("parenthesis"), std::string::npos) << read.messages;
  EXPECT_EQ(testgnumeric::gnumericField(read, 0, 4), "100");
  EXPECT_EQ(testgnumeric::gnumericField(read, 1, 4), "33.3");
}

}  // namespace
