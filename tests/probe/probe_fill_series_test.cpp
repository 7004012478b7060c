// workbook-probe run with Fill Series and a typed step: a time, a percentage, an amount or a
// number in parentheses is read as a cell entry is read, the series is saved and read back; a
// step that is no number is refused with its sentence and nothing is saved.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../core/package-reader/package_builder.h"
#include "model/ValueText.h"
#include "package-reader/ExcelImport.h"
#include "probe_package_folder.h"
#include "probe_runner.h"

namespace {

using ProbeFillSeries = ProbePackageFolder;

// H2 holds 9:00:00 (0.375 of a day).
packagetest::Package fillSeriesBook() {
  packagetest::Package package = packagetest::minimalPackage({"Times"});
  package.set("xl/worksheets/sheet1.xml", packagetest::sheetDataXml(R"(<row r="2"><c r="H2"><v>0.375</v></c></row>)"));
  return package;
}

double fillSeriesNumber(const tarnell::Workbook& book, std::int64_t row) {
  const tarnell::Cell* cell = book.sheets[0].cells.find(tarnell::Address{row, 7});
  const std::optional<double> number = cell ? tarnell::doubleFromString(cell->input) : std::nullopt;
  EXPECT_TRUE(number.has_value()) << (cell ? cell->input : std::string("no cell"));
  return number.value_or(NAN);
}

TEST_F(ProbeFillSeries, AStepIsReadAsATypedEntryIsRead) {
  const std::string in = write("times.xlsx", fillSeriesBook());
  const struct {
    const char* step;
    double value;
  } cases[] = {
      {"0:00:30", 30.0 / 86400}, {"0:15", 15.0 / 1440}, {"50%", 0.5}, {"$2", 2}, {"(1)", -1}, {"0.25", 0.25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    const nlohmann::json args = {{"button", "Apply"},
                                 {"Direction", "Down"},
                                 {"Series", "Linear / numbered text"},
                                 {"Seed cells per row/column", "1"},
                                 {"Step (blank = inferred)", c.step}};
    const ProbeRun run = run_probe({"run", in, path("out.xlsx"), "--select", "H2:H4", "--command", "showFillSeries:",
                                    "--args", args.dump()});
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    tarnell::ImportOutcome reopened = tarnell::importExcelWorkbook(path("out.xlsx"));
    ASSERT_TRUE(reopened) << reopened.error().error.message;
    EXPECT_NEAR(fillSeriesNumber(*reopened, 2), 0.375 + c.value, 1e-12);
    EXPECT_NEAR(fillSeriesNumber(*reopened, 3), 0.375 + 2 * c.value, 1e-12);
  }

  // A step that reads as no number refuses the command with its sentence.
  const nlohmann::json refused = {{"button", "Apply"}, {"Step (blank = inferred)", "half a minute"}};
  const ProbeRun run = run_probe({"run", in, path("refused.xlsx"), "--select", "H2:H4", "--command", "showFillSeries:",
                                  "--args", refused.dump()});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("Enter a numeric step or leave it blank."), std::string::npos) << run.err;
}

}  // namespace
