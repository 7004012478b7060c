// The sparkline writer on worksheet trees: attributes and colour elements as the model says,
// neighbouring extensions left in place, preserved sheets refused; and a new workbook's
// sparklines saved and read back.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "model/Uuid.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/PartAccess.h"
#include "package-writer/SavePipeline.h"
#include "package-writer/SparklineWriter.h"
#include "package/XmlElements.h"
#include "save_fixture.h"
#include "sparklines/SparklineMessages.h"

namespace tarnell {
namespace {

namespace sp = sparklines;

// Runs the sparkline writer on a parsed worksheet and checks the serialised text, then sends one
// group through a whole save and import. The helpers feed one another: a group goes into a sheet,
// and a baseline sheet and a changed sheet go to the writer with the worksheet markup, which is
// edited in place and returned as text. An empty sheet on the baseline side makes the group an
// addition, and on the other side a removal. A refused change comes as an exception, which passes
// through the helper to the test.
std::string sparklineWriterRun(const std::string& worksheet, const Sheet& baseline, const Sheet& sheet, bool uids = false) {
  XmlDocument document = savetest::parse(worksheet);
  writeSparklineGroups(baseline, sheet, document.root(), uids);
  return xmlText(document.root());
}

// The groups are the one thing set here, so against a default sheet the sparklines are the whole
// difference between the two.
Sheet sparklineWriterSheet(const std::vector<sp::SparklineGroup>& groups) {
  Sheet sheet;
  sp::storeSparklineGroups(sheet, groups);
  return sheet;
}

// Each call draws a new id, so two calls give groups that differ; a test that needs the same group
// on both sides copies the sheet.
sp::SparklineGroup sparklineWriterGroup() {
  sp::SparklineGroup group = sp::newSparklineGroup();
  group.lines.push_back(sp::CellSparkline{newUUIDText(), "E1", "Sheet1!A1:D1"});
  return group;
}

// The sparkline extension comes second and declares x14 on its own ext element, not on the root.
constexpr const char* kSparklineWriterSheet =
    R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData/><extLst>)"
    R"(<ext uri="{78C0D931-6437-407d-A8EE-F0AAD7539E65}"><other/></ext>)"
    R"(<ext uri="{05c60535-1f16-4fd2-b633-f4f36f0b64e0}" xmlns:x14="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"><x14:sparklineGroups/></ext>)"
    R"(</extLst></worksheet>)";

TEST(SparklineWriter, ANewGroupIsWrittenWithItsAttributesAndEveryColourAfterTheOtherExtensions) {
  sp::SparklineGroup group = sparklineWriterGroup();
  group.maxType = "individual";
  group.maximum = 7;  // not written: the maximum is not custom
  group.minType = "custom";
  // Small enough to be written with an exponent: 0.00001 comes out as manualMin="1e-05".
  group.minimum = 0.00001;
  // A date range shows in two places: dateAxis="1" among the attributes, and an xm:f element
  // between the colours and the sparklines.
  group.dates = "Sheet1!A9:D9";
  const std::string out = sparklineWriterRun(kSparklineWriterSheet, Sheet{}, sparklineWriterSheet({group}));
  // The other extension stays first; the old sparkline one (its uri in other letter case) is gone.
  EXPECT_LT(out.find("{78C0D931"), out.find("{05C60535"));
  EXPECT_EQ(out.find("{05c60535"), std::string::npos) << out;
  EXPECT_EQ(out.find("type="), std::string::npos);  // a line group has no type attribute
  EXPECT_NE(out.find(R"(displayEmptyCellsAs="gap" lineWeight="0.75" minAxisType="custom" maxAxisType="individual" manualMin="1e-05" dateAxis="1")"),
            std::string::npos) << out;
  EXPECT_EQ(out.find("manualMax"), std::string::npos);
  EXPECT_NE(out.find(R"(<x14:colorSeries rgb="FF176B57"/><x14:colorNegative rgb="FFC0504D"/><x14:colorAxis rgb="FF777777"/>)"),
            std::string::npos) << out;
  EXPECT_NE(out.find(R"(<x14:colorLow rgb="FFC0504D"/><xm:f>Sheet1!A9:D9</xm:f><x14:sparklines><x14:sparkline><xm:f>Sheet1!A1:D1</xm:f><xm:sqref>E1</xm:sqref>)"),
            std::string::npos) << out;
  EXPECT_EQ(out.find("xr2:uid"), std::string::npos);  // the workbook uses no revision uids

  // Removing the last group leaves the other extension alone.
  const std::string emptied = sparklineWriterRun(kSparklineWriterSheet, sparklineWriterSheet({group}), Sheet{});
  EXPECT_NE(emptied.find("{78C0D931"), std::string::npos);
  // The search would also hit x14:sparklineGroups, so the extension has to go whole, with no empty
  // list left behind.
  EXPECT_EQ(emptied.find("sparkline"), std::string::npos) << emptied;
}

TEST(SparklineWriter, AKeptElementKeepsWhatTheModelDoesNotHoldAndUnchangedColours) {
  sp::SparklineGroup group = sparklineWriterGroup();
  // The stored element disagrees with the model on type and on the minimum's axis type, and names
  // its series colour by theme, which an RGB string cannot express.
  group.sourceXML =
      R"(<x14:sparklineGroup xmlns:x14="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main" xmlns:xm="http://schemas.microsoft.com/office/excel/2006/main" manualMin="3" minAxisType="custom" type="column"><x14:colorSeries theme="5"/><x14:sparklines/></x14:sparklineGroup>)";
  group.colors["colorSeries"] = "#4BACC6";
  // Copied between the two colour assignments on purpose: colorSeries then equals its source value
  // and keeps theme="5", while colorLow, set afterwards, counts as changed and is written as
  // FF123456.
  group.sourceColors = group.colors;
  group.colors["colorLow"] = "#123456";
  group.type = "line";
  group.minType = "individual";
  // The same 3 as in the stored element, so manualMin goes because of minType, not because of the
  // number.
  group.minimum = 3;
  const std::string out = sparklineWriterRun(kSparklineWriterSheet, Sheet{}, sparklineWriterSheet({group}), true);
  EXPECT_NE(out.find(R"(<x14:colorSeries theme="5"/>)"), std::string::npos) << out;  // unchanged: kept as stored
  EXPECT_NE(out.find(R"(<x14:colorLow rgb="FF123456"/>)"), std::string::npos) << out;
  EXPECT_EQ(out.find("manualMin"), std::string::npos) << out;  // no longer custom
  EXPECT_EQ(out.find("type="), std::string::npos);
  EXPECT_NE(out.find("xr2:uid=\"{" + group.id + "}\""), std::string::npos) << out;  // uids in use: one added
}

TEST(SparklineWriter, AChangedPreservedSheetIsRefusedAndAnUnchangedOneUntouched) {
  Sheet baseline = sparklineWriterSheet({sparklineWriterGroup()});
  baseline.unmodeledSparklines = true;
  const std::string same = sparklineWriterRun(kSparklineWriterSheet, baseline, baseline);
  // Compared with the fixture parsed and serialised again, not with its raw text, so the
  // serialiser's own spelling cannot cause a difference.
  EXPECT_EQ(same, xmlText(savetest::parse(kSparklineWriterSheet).root()));
  Sheet changed = baseline;
  // The flag stays set on the copy; dropping the sparklines is the one change the writer has to
  // refuse.
  changed.sparklines.reset();
  try {
    sparklineWriterRun(kSparklineWriterSheet, baseline, changed);
    // Reached when nothing was thrown; without it the test would pass on a silent write.
    ADD_FAILURE() << "the change was written";
  } catch (const PackageWriteError& error) {
    EXPECT_EQ(error.error().message, sp::messages::kCannotReplace);
  }
}

TEST(SparklineWriter, ANewWorkbooksSparklinesAreSavedAndReadBack) {
  Workbook book = newWorkbook();
  for (std::int64_t c = 0; c < 4; ++c) {
    Cell cell;
    // Gives -2, 1, 4 and 7 in A1:D1, so the range has a negative point.
    cell.input = std::to_string(c * 3 - 2);
    book.sheets[0].setCell(0, c, std::move(cell));
  }
  sp::SparklineGroup group = sparklineWriterGroup();
  // The sheet name is quoted here, and the comparison at the end expects the quotes back after the
  // import.
  group.lines[0].formula = "'" + book.sheets[0].name + "'!A1:D1";
  group.type = "stacked";
  group.negative = true;
  sp::storeSparklineGroups(book.sheets[0], {group});
  savetest::ScratchFolder folder;
  const std::filesystem::path file = folder.path() / "new.xlsx";
  const Outcome<void> saved = saveWorkbook(book, file);
  ASSERT_TRUE(saved) << saved.error().message;
  ImportOutcome reopened = importExcelWorkbook(file.string());
  ASSERT_TRUE(reopened);
  const std::vector<sp::SparklineGroup> read = sp::sheetSparklineGroups(reopened->sheets[0]);
  // Stops the test here, since the checks below index the first group.
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].type, "stacked");
  EXPECT_TRUE(read[0].negative);
  EXPECT_EQ(read[0].colors, group.colors);
  ASSERT_EQ(read[0].lines.size(), 1u);
  EXPECT_EQ(read[0].lines[0].location, "E1");
  EXPECT_EQ(read[0].lines[0].formula, group.lines[0].formula);
}

}  // namespace
}  // namespace tarnell
