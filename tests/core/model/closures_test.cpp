/*
 * Checks small decision helpers behind charts, conditional formatting, delimited import, fill from
 * examples, pivot tables and statistics. The tests share no state, but the fill test reuses one
 * data object and replaces its parts between checks, so its order matters.
 */
#include <gtest/gtest.h>

#include "charts/ChartColors.h"
#include "delimited/ImportPreview.h"
#include "fill/FillFromExamples.h"
#include "pivot/PivotFilters.h"
#include "selection/MultiRange.h"
#include "statistics/ConditionalStatistics.h"

namespace tarnell {
namespace {

// The palette has six colours, so slices 6 and 7 repeat the first two. A point colour is looked up
// by the slice's index and takes precedence over the palette.
TEST(PieSlices, UsePointColoursElseThePaletteInTurn) {
  std::vector<std::string> colors;
  for (std::size_t i = 0; i < 8; ++i) colors.push_back(pieSliceColor(i, std::nullopt));
  EXPECT_EQ(colors, (std::vector<std::string>{"#176B57", "#3D73B9", "#C27D24", "#9F507D", "#5F8C39", "#6B64A9",
                                              "#176B57", "#3D73B9"}));
  EXPECT_EQ(pieSliceColor(1, std::map<std::int64_t, std::string>{{1, "#010203"}}), "#010203");
}

TEST(ConditionalErrorsWarning, CountsFailedExpressions) {
  EXPECT_EQ(conditionalErrorsWarning(0), std::nullopt);
  EXPECT_EQ(conditionalErrorsWarning(3),
            "3 conditional expressions returned errors; their formatting was skipped. Rules remain saved.");
}

TEST(DelimitedPreviewStatus, ListsTypedColumnsInColumnOrder) {
  EXPECT_EQ(delimitedPreviewStatus(10, 100, {}),
            "10 rows \u00D7 100 columns. Types: Automatic (keep zero IDs) for every column. Formula-looking text "
            "stays literal.");
  // Columns are listed by number, not by letters: as text, AB would come before B. Index 27 is
  // listed as AB although the preview reports three columns.
  EXPECT_EQ(delimitedPreviewStatus(2, 3,
                                   {{27, ImportColumnType::dateDMY},
                                    {0, ImportColumnType::automatic},
                                    {1, ImportColumnType::skip}}),
            "2 rows \u00D7 3 columns. Types: A: Automatic (keep zero IDs), B: Skip, AB: Date dd/MM/yyyy. "
            "Formula-looking text stays literal.");
}

TEST(FillExamples, CandidatesMustMatchEveryExample) {
  // An example pairs a row index with the wanted text. The flag chooses upper case when true and
  // lower case when false; the second example already equals its source, so the first one decides.
  FillExamples data;
  data.rows = {{"x", "Alpha beta"}, {"y", "GAMMA"}, {"z"}};
  data.sourceColumn = 1;
  data.examples = {{0, "ALPHA BETA"}, {1, "GAMMA"}};
  EXPECT_TRUE(examplesMatchCasedSource(data, true));
  EXPECT_FALSE(examplesMatchCasedSource(data, false));
  EXPECT_FALSE(examplesMatchSource(data));

  data.examples = {{0, "Alpha Beta"}, {1, "Gamma"}};
  EXPECT_TRUE(examplesMatchCapitalizedSource(data));

  // From position 1, "Alpha beta" gives lph and "GAMMA" gives AMM. A candidate holds only if the
  // same start fits both rows.
  data.examples = {{0, "lph"}, {1, "AMM"}};
  EXPECT_TRUE(examplesMatchSourceSlice(data, 1));
  EXPECT_FALSE(examplesMatchSourceSlice(data, 2));

  data.examples = {{2, ""}};  // the short row's source text is empty
  EXPECT_TRUE(examplesMatchSource(data));

  data.examples = {{0, "eta"}, {1, "MMA"}};
  EXPECT_TRUE(examplesMatchSourceSuffix(data));

  // The wanted texts are whole sources of different lengths, 2 and 3. No fixed slice is accepted,
  // not even from 0, nor is a suffix; the whole-source rule explains them.
  data.rows = {{"ab"}, {"abc"}};
  data.sourceColumn = 0;
  data.examples = {{0, "ab"}, {1, "abc"}};
  for (std::size_t start = 0; start < 3; ++start) EXPECT_FALSE(examplesMatchSourceSlice(data, start));
  EXPECT_FALSE(examplesMatchSourceSuffix(data));
  EXPECT_TRUE(examplesMatchSource(data));
}

TEST(PivotClosures, FiltersAndFirstIndexes) {
  EXPECT_TRUE(recordPassesPivotFilters({}, {1, 2}));
  // Filters map a field index to its allowed values, and the record must pass them all: field 0
  // holds 1 and field 1 holds 2.
  EXPECT_TRUE(recordPassesPivotFilters({{0, {1, 5}}, {1, {2}}}, {1, 2}));
  EXPECT_FALSE(recordPassesPivotFilters({{0, {1}}, {1, {}}}, {1, 2}));  // an empty set rejects all
  EXPECT_FALSE(recordPassesPivotFilters({{0, {7}}}, {1, 2}));
  EXPECT_FALSE(recordPassesPivotFilters({{9, {1}}}, {1, 2}));  // a field beyond the record
  // The later duplicate of "a" must not replace index 0.
  EXPECT_EQ(firstIndexByPivotItemKey({{"a", 0}, {"b", 1}, {"a", 2}}),
            (std::map<std::string, std::int64_t>{{"a", 0}, {"b", 1}}));
}

TEST(ReferencesShareSheet, RequiresOneSheet) {
  // Names compare case-sensitively, and an empty list passes because nothing contradicts the
  // sheet.
  EXPECT_TRUE(referencesShareSheet({"Data", "Data"}, "Data"));
  EXPECT_FALSE(referencesShareSheet({"Data", "data"}, "Data"));
  EXPECT_TRUE(referencesShareSheet({}, "Data"));
}

}  // namespace
}  // namespace tarnell
