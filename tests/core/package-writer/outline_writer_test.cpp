// Outline levels of rows and columns, their markers, the deepest levels in the format
// properties and where summary rows sit, written where the sheet differs from its baseline.
#include <gtest/gtest.h>

#include <string>

#include "model/OutlineState.h"
#include "package-writer/SheetData.h"
#include "package-writer/SheetLayoutWriter.h"
#include "save_fixture.h"

namespace tarnell {
namespace {

// The start tag is left open here. Tests put a body after it, and the closing tag is added by
// outlineWritten or spelled out in the expected text.
constexpr const char* kOutlineHead = R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";

// Wraps the body as a whole worksheet part, lets the layout writer apply what differs between the
// two sheets, and returns the resulting text. When the writer leaves no rewritten part, the source
// comes back as it was, so a test for "nothing changed" compares with its own input.
std::string outlineWritten(const std::string& body, const Sheet& baseline, const Sheet& sheet) {
  const std::string source = kOutlineHead + body + "</worksheet>";
  ExcelSheetData data(source);
  writeWorksheetLayout(baseline, sheet, data);
  return data.rewrittenPart().value_or(source);
}

// Gives the heights and the hidden lists empty values up front. Tests copy this sheet and change
// just the outline fields, so the outline is the one difference the writer has to act on.
Sheet outlineWriterSheet() {
  Sheet sheet = savetest::namedSheet("S", "Sheet1");
  sheet.heights = IndexMap<double>{};
  sheet.hiddenRows = std::vector<std::int64_t>{};
  sheet.hiddenColumns = std::vector<std::int64_t>{};
  return sheet;
}

// Covers three cases: no sheetPr at all, a sheetPr with other children, and a summary position
// that goes back to the baseline.
TEST(OutlineWriter, SummaryPositionGoesIntoSheetPropertiesInOrder) {
  const Sheet baseline = outlineWriterSheet();
  Sheet above = baseline;
  above.outlineSummaryBelow = false;
  EXPECT_EQ(outlineWritten(R"(<dimension ref="A1"/><sheetData/>)", baseline, above),
            std::string(kOutlineHead) +
                R"(<sheetPr><outlinePr summaryBelow="0"/></sheetPr><dimension ref="A1"/><sheetData/></worksheet>)");
  // The new outlinePr has to land between tabColor and pageSetUpPr, not at the end of sheetPr,
  // because the schema fixes the order of these children.
  EXPECT_EQ(outlineWritten(R"(<sheetPr><tabColor rgb="FF00FF00"/><pageSetUpPr fitToPage="1"/></sheetPr><sheetData/>)",
                           baseline, above),
            std::string(kOutlineHead) +
                R"(<sheetPr><tabColor rgb="FF00FF00"/><outlinePr summaryBelow="0"/><pageSetUpPr fitToPage="1"/></sheetPr>)"
                R"(<sheetData/></worksheet>)");
  // Taken away: the attribute goes, other attributes of the element stay.
  EXPECT_EQ(outlineWritten(R"(<sheetPr><outlinePr summaryBelow="0" summaryRight="0"/></sheetPr><sheetData/>)", above,
                           baseline),
            std::string(kOutlineHead) + R"(<sheetPr><outlinePr summaryRight="0"/></sheetPr><sheetData/></worksheet>)");
}

TEST(OutlineWriter, RowLevelsAndTheDeepestLevel) {
  const std::string body = R"(<sheetFormatPr defaultRowHeight="15"/><sheetData><row r="5"><c r="A5"><v>1</v></c></row></sheetData>)";
  const Sheet baseline = outlineWriterSheet();
  Sheet grouped = baseline;
  // Keys are zero-based row numbers as text, while the r attribute counts from one: "4" is row 5
  // and "7" is row 8. A record holds the level and then the collapsed flag. Row 5 exists and gains
  // an attribute, while rows 6 and 8 have to be made.
  grouped.rowOutlines = IndexMap<OutlineDimension>{{"4", outlineRecord({1, false})},
                                                   {"5", outlineRecord({1, false})},
                                                   {"7", outlineRecord({0, true})}};
  // Kept in a variable because the second half feeds this result back in as its source, with the
  // two sheets swapped.
  const std::string written = outlineWritten(body, baseline, grouped);
  EXPECT_EQ(written, std::string(kOutlineHead) +
                         R"(<sheetFormatPr defaultRowHeight="15" outlineLevelRow="1"/><sheetData>)"
                         R"(<row r="5" outlineLevel="1"><c r="A5"><v>1</v></c></row><row r="6" outlineLevel="1"/>)"
                         R"(<row r="8" collapsed="1"/></sheetData></worksheet>)");
  // Every level taken away: the attributes go and the deepest level is 0.
  const std::string cleared = outlineWritten(written.substr(std::string(kOutlineHead).size(),
                                                            written.size() - std::string(kOutlineHead).size() - 12),
                                             grouped, baseline);
  // The body for this pass is the earlier result without its head and without the 12 characters of
  // the closing tag. Rows 6 and 8 stay as empty elements, since clearing removes attributes and
  // not rows, and outlineLevelRow is set to 0 instead of being dropped.
  EXPECT_EQ(cleared, std::string(kOutlineHead) +
                         R"(<sheetFormatPr defaultRowHeight="15" outlineLevelRow="0"/><sheetData>)"
                         R"(<row r="5"><c r="A5"><v>1</v></c></row><row r="6"/><row r="8"/></sheetData></worksheet>)");
}

TEST(OutlineWriter, ColumnLevelsSplitOnlyTheColumnsThatChanged) {
  const std::string body = R"(<cols><col min="1" max="10" width="12" customWidth="1"/></cols><sheetData/>)";
  const Sheet baseline = outlineWriterSheet();
  Sheet grouped = baseline;
  // Key "3" is the fourth column, so the element for 1 to 10 splits into 1 to 3, 4 and 5 to 10.
  // The three pieces keep the width and customWidth of the element they came from.
  grouped.columnOutlines = IndexMap<OutlineDimension>{{"3", outlineRecord({2, false})}};
  // No format properties in the part: made with the default row height.
  EXPECT_EQ(outlineWritten(body, baseline, grouped),
            std::string(kOutlineHead) +
                R"(<sheetFormatPr defaultRowHeight="21.75" outlineLevelCol="2"/>)"
                R"(<cols><col min="1" max="3" width="12" customWidth="1"/>)"
                R"(<col min="4" max="4" width="12" customWidth="1" outlineLevel="2"/>)"
                R"(<col min="5" max="10" width="12" customWidth="1"/></cols><sheetData/></worksheet>)");
  // A column no element covers gets one of its own, with the width it shows.
  Sheet outside = baseline;
  // Key "11" is column 12, just past the covered range, so the existing element is not split and
  // column 11 gets nothing. The record is collapsed at level 0, which is why the deepest level is
  // written as 0.
  outside.columnOutlines = IndexMap<OutlineDimension>{{"11", outlineRecord({0, true})}};
  EXPECT_EQ(outlineWritten(body, baseline, outside),
            std::string(kOutlineHead) +
                R"(<sheetFormatPr defaultRowHeight="21.75" outlineLevelCol="0"/>)"
                R"(<cols><col min="1" max="10" width="12" customWidth="1"/><col min="12" max="12" collapsed="1" width="8.428571428571429"/>)"
                R"(</cols><sheetData/></worksheet>)");
  // Nothing changed: the part keeps its bytes.
  EXPECT_EQ(outlineWritten(body, grouped, grouped), kOutlineHead + body + "</worksheet>");
}

}  // namespace
}  // namespace tarnell
