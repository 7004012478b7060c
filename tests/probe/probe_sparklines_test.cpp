// The Sparklines command without a window: an edit and a new group saved through
// workbook-probe, the edit of a preserved group refused, and the saved file read by
// LibreOffice with the groups' types, colours, cells and ranges.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "package-reader/ExcelImport.h"
#include "sparklines/SparklineModel.h"
#include "probe_package_folder.h"
#include "probe_runner.h"
#include "heavy_test.h"
#include "libreoffice_heap.h"

namespace {

using ProbeSparklines = ProbePackageFolder;

const std::filesystem::path kSparklineProbeFixtures(TARNELL_FIXTURES_DIR);

TARNELL_HEAVY_TEST_F(ProbeSparklines, EditedAndCreatedGroupsReachLibreOffice) {
  const std::string in = (kSparklineProbeFixtures / "sparklines-60509.xlsx").string();
  // K3 holds a sparkline of the fixture's existing group, so the command edits that group, and the
  // undo text below says Edit and not Create.
  ProbeRun edit = run_probe({"run", in, path("edited.xlsx"), "--select", "'Sheet1'!K3", "--command", "editSparklines:", "--args",
                             R"({"button":"Apply","Chart type":"Column","Series color":"#FF0000","Negative color":"#00AA00"})"});
  ASSERT_EQ(edit.status, 0) << edit.err;
  EXPECT_NE(edit.out.find("\"undo\":\"Edit Sparklines\""), std::string::npos) << edit.out;
  // The second run starts from the first one's result, so both.xlsx carries the edit and the new
  // group together. The selection here is the data, C2:J2; the new sparkline is looked for further
  // down in K2, the cell right after it.
  ProbeRun create = run_probe({"run", path("edited.xlsx"), path("both.xlsx"), "--select", "'Sheet1'!C2:J2", "--command",
                               "editSparklines:", "--args", R"({"button":"Apply","Chart type":"Win / loss"})"});
  ASSERT_EQ(create.status, 0) << create.err;
  EXPECT_NE(create.out.find("\"undo\":\"Create Sparklines\""), std::string::npos) << create.out;

  // Our own reading of the saved file: the edited group and the new one, at their cells.
  tarnell::ImportOutcome reopened = tarnell::importExcelWorkbook(path("both.xlsx"));
  ASSERT_TRUE(reopened) << reopened.error().error.message;
  const std::vector<tarnell::sparklines::SparklineGroup> groups = tarnell::sparklines::sheetSparklineGroups(reopened->sheets.front());
  ASSERT_EQ(groups.size(), 2u);
  // The edited group keeps its place ahead of the new one, and the indexes below depend on that
  // order.
  EXPECT_EQ(groups[0].type, "column");
  EXPECT_EQ(groups[0].colors.at("colorSeries"), "#FF0000");
  EXPECT_EQ(groups[0].colors.at("colorNegative"), "#00AA00");
  // The dialog's "Win / loss" is stored under the type name "stacked".
  EXPECT_EQ(groups[1].type, "stacked");
  ASSERT_FALSE(groups[1].lines.empty());

  // Placed after our own reading of the file, so those checks have run even where the test is then
  // skipped.
  if (std::system("command -v soffice > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "LibreOffice is not installed; the saved file was not read by another program.";
  // HOME points into the test's folder so that LibreOffice keeps its profile there and not in the
  // user's home. The run is ended after 420 seconds, and killed 10 seconds later if it has not
  // stopped. An ods file is a zip archive, so unzip can take content.xml out of it.
  const std::string command = "cd '" + folder_.string() + "' && HOME='" + folder_.string() +
                              "' " + testlibreoffice::kHeapSetting +
                              "timeout -k 10 420 soffice --headless --convert-to ods both.xlsx > /dev/null 2>&1 && unzip -o -q "
                              "both.ods content.xml";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream file(folder_ / "content.xml");
  std::stringstream text;
  text << file.rdbuf();
  const std::string content = text.str();
  // The space after the tag name matters: without it the search would also stop at a longer name
  // such as sparkline-groups.
  const std::size_t edited = content.find("<calcext:sparkline-group ");
  ASSERT_NE(edited, std::string::npos) << content.substr(0, 400);
  // Cut off at the group's closing tag, so that a text belonging to the second group cannot
  // satisfy a check on the first.
  const std::string first = content.substr(edited, content.find("</calcext:sparkline-group>", edited) - edited);
  EXPECT_NE(first.find(R"(calcext:type="column")"), std::string::npos) << first;
  // LibreOffice writes the colour in small letters, so the #FF0000 given to the command is looked
  // for as #ff0000.
  EXPECT_NE(first.find(R"(calcext:color-series="#ff0000")"), std::string::npos) << first;
  EXPECT_NE(first.find(R"(calcext:color-negative="#00aa00")"), std::string::npos) << first;
  EXPECT_NE(first.find(R"(calcext:cell-address="Sheet1.K3" calcext:data-range="Sheet1.C3:Sheet1.J3")"), std::string::npos)
      << first;
  // Starting one character past the first match finds the next group and not the same one again.
  const std::size_t created = content.find("<calcext:sparkline-group ", edited + 1);
  ASSERT_NE(created, std::string::npos);
  const std::string second = content.substr(created, content.find("</calcext:sparkline-group>", created) - created);
  EXPECT_NE(second.find(R"(calcext:type="stacked")"), std::string::npos) << second;
  EXPECT_NE(second.find(R"(calcext:cell-address="Sheet1.K2" calcext:data-range="Sheet1.C2:Sheet1.J2")"), std::string::npos)
      << second;
}

TEST_F(ProbeSparklines, APreservedGroupIsNotChanged) {
  const std::string in = (kSparklineProbeFixtures / "sparklines-60509-preserved.xlsx").string();
  ProbeRun edit = run_probe({"run", in, path("edited.xlsx"), "--select", "'Sheet1'!K3", "--command", "editSparklines:", "--args",
                             R"({"button":"Remove Group"})"});
  // The sentence is looked for in the command's printed answer; the error text is added to the
  // failure message alone.
  EXPECT_NE(edit.out.find("Unsupported sparkline definitions on this worksheet remain preserved."), std::string::npos)
      << edit.out << edit.err;
}

}  // namespace
