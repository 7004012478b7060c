// Outline levels of rows and columns and where summary rows sit, as a worksheet part gives them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/OutlineState.h"
#include "package_builder.h"
#include "package-reader/ExcelImport.h"

namespace tarnell {
namespace {

// `before` goes ahead of sheetData, where sheetPr and cols belong. A failed import throws, since
// there is no sheet to return. The sheet is copied out because the outcome ends with this
// function.
Sheet outlineImported(const std::string& before, const std::string& rows = "") {
  packagetest::Package package = packagetest::minimalPackage();
  package.set("xl/worksheets/sheet1.xml", std::string("<worksheet xmlns=\"") + packagetest::kMainNamespace + "\">" +
                                              before + "<sheetData>" + rows + "</sheetData></worksheet>");
  ImportOutcome outcome = importExcelWorkbook(package.bytes());
  if (!outcome) throw std::runtime_error("import failed: " + outcome.error().error.message);
  return outcome->sheets[0];
}

// The maps are keyed by the zero-based index written as decimal text, so row 5 is found under "4".
// A missing map and a missing entry both give nullopt; tests that need to tell them apart check
// the map first.
std::optional<OutlineState> outlineEntry(const SharedOptional<IndexMap<OutlineDimension>>& map, std::int64_t index) {
  if (!map) return std::nullopt;
  auto found = map->find(std::to_string(index));
  if (found == map->end()) return std::nullopt;
  return outlineState(found->second);
}

// Three results are told apart: false, true and not stated. An outlinePr that lacks summaryBelow
// must leave the field unset.
TEST(OutlineImport, SummaryPosition) {
  struct Case {
    const char* properties;
    std::optional<bool> below;
  };
  // 0 and FALSE read as false, while no and the empty text, which are not valid booleans, read as
  // true.
  const std::vector<Case> cases = {
      {"<sheetPr><outlinePr summaryBelow=\"FALSE\"/></sheetPr>", false},
      {"<sheetPr><outlinePr summaryBelow=\"0\"/></sheetPr>", false},
      {"<sheetPr><outlinePr summaryBelow=\"no\"/></sheetPr>", true},
      {"<sheetPr><outlinePr summaryBelow=\"\"/></sheetPr>", true},
      {"<sheetPr><outlinePr summaryRight=\"0\"/></sheetPr>", std::nullopt},
      {"<sheetPr/>", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(outlineImported(c.properties).outlineSummaryBelow, c.below) << c.properties;
}

TEST(OutlineImport, RowLevelsAndMarkers) {
  // Rows are numbered from 1 in the XML and from 0 in the map. Of these eight rows only 5, 12 and
  // 15 leave an entry.
  const Sheet sheet = outlineImported(
      "", "<row r=\"5\" outlineLevel=\"2\"/><row r=\"12\" collapsed=\"1\"/><row r=\"13\" collapsed=\"True\"/>"
          "<row r=\"14\" outlineLevel=\"8\" collapsed=\"1\"/><row r=\"15\" outlineLevel=\"x\" collapsed=\"true\"/>"
          "<row r=\"16\" outlineLevel=\"1.5\"/><row r=\"100001\" outlineLevel=\"1\"/><row r=\"0\" outlineLevel=\"1\"/>");
  ASSERT_TRUE(sheet.rowOutlines);
  EXPECT_EQ(outlineEntry(sheet.rowOutlines, 4), (OutlineState{2, false}));
  EXPECT_EQ(outlineEntry(sheet.rowOutlines, 11), (OutlineState{0, true}));
  EXPECT_EQ(outlineEntry(sheet.rowOutlines, 12), std::nullopt);  // only "1" and "true" mark
  EXPECT_EQ(outlineEntry(sheet.rowOutlines, 13), std::nullopt);  // level 8 passes the row over
  EXPECT_EQ(outlineEntry(sheet.rowOutlines, 14), (OutlineState{0, true}));  // a malformed level reads as none
  // 1.5 is malformed and reads as no level, as x does in row 15. That row still has an entry
  // because of its collapsed marker; this one has nothing left to record.
  EXPECT_EQ(outlineEntry(sheet.rowOutlines, 15), std::nullopt);
  // The entries are those at 4, 11 and 14. This count is also the check that rows 100001 and 0
  // were passed over.
  EXPECT_EQ(sheet.rowOutlines->size(), 3u);
  EXPECT_FALSE(outlineImported("", "<row r=\"2\"/>").rowOutlines);
}

TEST(OutlineImport, ColumnLevelsSpanTheirRangeAndLaterElementsWin) {
  // Columns 3 to 5 become indexes 2 to 4, and the second element then replaces index 4. The
  // reversed range 7 to 6 adds nothing. The range 8 to 16385 ends one past the last column and is
  // dropped whole, not cut short.
  const Sheet sheet = outlineImported(
      "<cols><col min=\"3\" max=\"5\" outlineLevel=\"1\"/><col min=\"5\" max=\"5\" outlineLevel=\"2\" collapsed=\"1\"/>"
      "<col min=\"7\" max=\"6\" outlineLevel=\"1\"/><col min=\"8\" max=\"16385\" outlineLevel=\"1\"/>"
      "<col min=\"9\" max=\"9\" width=\"3\"/></cols>");
  ASSERT_TRUE(sheet.columnOutlines);
  // Three entries prove the drop: a clipped range would have added thousands.
  EXPECT_EQ(sheet.columnOutlines->size(), 3u);
  EXPECT_EQ(outlineEntry(sheet.columnOutlines, 2), (OutlineState{1, false}));
  EXPECT_EQ(outlineEntry(sheet.columnOutlines, 3), (OutlineState{1, false}));
  EXPECT_EQ(outlineEntry(sheet.columnOutlines, 4), (OutlineState{2, true}));
  EXPECT_FALSE(outlineImported("<cols><col min=\"1\" max=\"3\" width=\"4\"/></cols>").columnOutlines);

  // 16384 is the highest column accepted, so a range that ends exactly there is kept in full.
  const Sheet whole = outlineImported("<cols><col min=\"1\" max=\"16384\" outlineLevel=\"1\"/></cols>");
  EXPECT_EQ(whole.columnOutlines->size(), 16'384u);
}

}  // namespace
}  // namespace tarnell
