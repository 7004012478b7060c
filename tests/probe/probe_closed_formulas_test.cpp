// workbook-probe save --set stores a formula as typing it would: closed where it lacks only its
// closing parentheses, without white space after it, so the saved file holds a formula that
// Gnumeric reads and calculates.
#include <gtest/gtest.h>

#include <string>

#include "../core/package-reader/package_builder.h"
#include "../core/package-writer/save_fixture.h"
#include "gnumeric_reading.h"
#include "package-reader/ExcelImport.h"
#include "probe_package_folder.h"
#include "probe_runner.h"

namespace {

using ProbeClosedFormulas = ProbePackageFolder;

TEST_F(ProbeClosedFormulas, AFormulaSetByTheProbeIsSavedClosed) {
  packagetest::Package package = packagetest::minimalPackage({"Data"});
  package.set("xl/worksheets/sheet1.xml",
              packagetest::sheetDataXml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c r=\"A2\"><v>2</v></c>"
                                        "</row><row r=\"3\"><c r=\"A3\"><v>3</v></c></row>"));
  const std::string in = write("book.xlsx", package);
  const ProbeRun run =
      run_probe({"save", in, path("out.xlsx"), "--set", "Data!B1==SUM(A1:A3", "--set", "Data!B2==ROUND(AVERAGE(A1:A3),1\n"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string part = savetest::readPackage(path("out.xlsx"))["xl/worksheets/sheet1.xml"];
  EXPECT_NE(part.find("<f>SUM(A1:A3)</f>"), std::string::npos) << part;
  EXPECT_NE(part.find("<f>ROUND(AVERAGE(A1:A3),1)</f>"), std::string::npos) << part;
  tarnell::ImportOutcome reopened = tarnell::importExcelWorkbook(path("out.xlsx"));
  ASSERT_TRUE(reopened) << reopened.error().error.message;
  EXPECT_EQ(reopened->sheets[0].cellAt(0, 1).input, "=SUM(A1:A3)");
  EXPECT_EQ(reopened->sheets[0].cellAt(1, 1).input, "=ROUND(AVERAGE(A1:A3),1)");

  if (!testgnumeric::gnumericInstalled()) GTEST_SKIP() << "Gnumeric is not installed; the saved file was not read by it.";
  const testgnumeric::GnumericReading read = testgnumeric::gnumericReading(path("out.xlsx"), folder_);
  ASSERT_TRUE(read.converted) << read.messages;
  EXPECT_EQ(read.messages.find("parenthesis"), std::string::npos) << read.messages;
  EXPECT_EQ(testgnumeric::gnumericField(read, 0, 1), "6");
  EXPECT_EQ(testgnumeric::gnumericField(read, 1, 1), "2");
}

}  // namespace
