// Group and collapse rows through workbook-probe run on a real file, save, reopen: the levels,
// the marker and the hidden rows come back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../support/corpus_folder.h"
#include "outline/OutlineChange.h"
#include "package-reader/ExcelImport.h"
#include "probe_package_folder.h"
#include "probe_runner.h"

namespace {

using ProbeOutline = ProbePackageFolder;

const std::filesystem::path kProbeOutlineCorpus = TARNELL_CORPUS_DIR;

TEST_F(ProbeOutline, GroupedAndCollapsedRowsComeBackAfterSaving) {
  TARNELL_SKIP_WITHOUT_CORPUS(kProbeOutlineCorpus);
  const std::string in = (kProbeOutlineCorpus / "tile-range-test.xlsx").string();
  // Both commands act on the same selection: the first, with tag 0, groups rows 2 to 4, and the
  // second, with tag 2, collapses that group.
  const ProbeRun run = run_probe({"run", in, path("out.xlsx"), "--select", "'Sheet1'!A2:B4", "--command",
                                  "groupDimensions:", "--args", R"({"tag":0})", "--command", "groupDimensions:",
                                  "--args", R"({"tag":2})"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\"Collapse Rows\""), std::string::npos) << run.out;

  tarnell::ImportOutcome reopened = tarnell::importExcelWorkbook(path("out.xlsx"));
  ASSERT_TRUE(reopened) << reopened.error().error.message;
  const tarnell::Sheet& sheet = reopened->sheets[0];
  // Row indexes start at zero, so sheet rows 2 to 4 are 1 to 3 here. Each has level 1 and no
  // collapsed marker of its own.
  for (std::int64_t row = 1; row <= 3; ++row) {
    EXPECT_EQ(tarnell::outlineStateAt(sheet.rowOutlines, row), (tarnell::OutlineState{1, false})) << row;
  }
  // The marker sits on the row just below the group, sheet row 5, which itself stays at level 0.
  EXPECT_EQ(tarnell::outlineStateAt(sheet.rowOutlines, 4), (tarnell::OutlineState{0, true}));
  EXPECT_EQ(tarnell::outlineStateAt(sheet.rowOutlines, 0), (tarnell::OutlineState{}));
  ASSERT_TRUE(sheet.hiddenRows);
  // Collapsing hides exactly the grouped rows; the row with the marker stays visible.
  EXPECT_EQ(*sheet.hiddenRows, (std::vector<std::int64_t>{1, 2, 3}));
  // The second sheet was not selected and must come back without any outline.
  EXPECT_FALSE(reopened->sheets[1].rowOutlines);
}

}  // namespace
