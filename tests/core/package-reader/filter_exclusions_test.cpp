// Rows a filter hides are stored in a package only as hidden rows: at import they move into the
// filter that accounts for them, and the rest stay hidden by hand.
#include <gtest/gtest.h>

#include "corpus_folder.h"

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "package_builder.h"
#include "package-reader/ExcelImport.h"

namespace tarnell {
namespace {

Sheet filterExclusionSheet(const std::string& rows, const std::string& filter) {
  packagetest::Package package = packagetest::minimalPackage();
  package.set("xl/worksheets/sheet1.xml", std::string("<worksheet xmlns=\"") + packagetest::kMainNamespace +
                                              "\"><sheetData>" + rows + "</sheetData>" + filter + "</worksheet>");
  ImportOutcome outcome = importExcelWorkbook(package.bytes());
  if (!outcome) throw std::runtime_error("import failed: " + outcome.error().error.message);
  return outcome->sheets[0];
}

std::vector<std::int64_t> filterExclusionList(const Sheet& sheet) {
  if (!sheet.recordFilter || !sheet.recordFilter->json().contains("excluded")) return {-1};
  return sheet.recordFilter->json()["excluded"].get<std::vector<std::int64_t>>();
}

// A1:B7 under a filter keeping amounts above 10: row 1 header (hidden), rows 3, 4 and 6 hidden;
// row 4 passes the filter, so it was hidden by hand; row 9 is hidden below the range.
const char* const kFilterExclusionRows =
    "<row r=\"1\" hidden=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Name</t></is></c><c r=\"B1\" t=\"inlineStr\"><is>"
    "<t>Amount</t></is></c></row>"
    "<row r=\"2\"><c r=\"B2\"><v>20</v></c></row>"
    "<row r=\"3\" hidden=\"1\"><c r=\"B3\"><v>5</v></c></row>"
    "<row r=\"4\" hidden=\"1\"><c r=\"B4\"><v>30</v></c></row>"
    "<row r=\"5\"><c r=\"B5\"><f>B2+1</f><v>21</v></c></row>"
    "<row r=\"6\" hidden=\"1\"><c r=\"B6\"><f>B3</f><v>5</v></c></row>"
    "<row r=\"9\" hidden=\"1\"><c r=\"B9\"><v>1</v></c></row>";

TEST(FilterExclusions, HiddenRowsTheFilterAccountsForReadAsFiltered) {
  const Sheet sheet = filterExclusionSheet(
      kFilterExclusionRows,
      "<autoFilter ref=\"A1:B7\"><filterColumn colId=\"1\"><customFilters><customFilter operator=\"greaterThan\" "
      "val=\"10\"/></customFilters></filterColumn></autoFilter>");
  EXPECT_EQ(filterExclusionList(sheet), (std::vector<std::int64_t>{2, 5}));
  EXPECT_EQ(*sheet.hiddenRows, (std::vector<std::int64_t>{0, 3, 8}));
  // Saved filtered rows are not told apart from the rest: the source sheet holds the same.
  EXPECT_EQ(sheet.recordFilter, filterExclusionSheet(kFilterExclusionRows,
                                                     "<autoFilter ref=\"A1:B7\"><filterColumn colId=\"1\"><customFilters>"
                                                     "<customFilter operator=\"greaterThan\" val=\"10\"/></customFilters>"
                                                     "</filterColumn></autoFilter>")
                                     .recordFilter);
}

TEST(FilterExclusions, UnsupportedCriteriaCachedTruthAndFiltersWithoutCriteria) {
  // Criteria the model cannot express account for every hidden row of the range.
  const Sheet top = filterExclusionSheet(
      kFilterExclusionRows, "<autoFilter ref=\"A1:B7\"><filterColumn colId=\"1\"><top10 val=\"2\"/></filterColumn></autoFilter>");
  EXPECT_EQ(filterExclusionList(top), (std::vector<std::int64_t>{2, 3, 5}));
  EXPECT_EQ(*top.hiddenRows, (std::vector<std::int64_t>{0, 8}));

  // A cached truth value reads as true only when it is "1".
  const Sheet truth = filterExclusionSheet(
      "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Flag</t></is></c></row>"
      "<row r=\"2\" hidden=\"1\"><c r=\"A2\" t=\"b\"><f>TRUE()</f><v>TRUE</v></c></row>"
      "<row r=\"3\" hidden=\"1\"><c r=\"A3\" t=\"b\"><f>TRUE()</f><v>1</v></c></row>",
      "<autoFilter ref=\"A1:A3\"><filterColumn colId=\"0\"><filters><filter val=\"TRUE\"/></filters></filterColumn>"
      "</autoFilter>");
  EXPECT_EQ(filterExclusionList(truth), (std::vector<std::int64_t>{1}));
  EXPECT_EQ(*truth.hiddenRows, (std::vector<std::int64_t>{2}));

  // Without criteria the filter keeps what the reader gave it and every hidden row stays.
  const Sheet plain = filterExclusionSheet(kFilterExclusionRows, "<autoFilter ref=\"A1:B7\"/>");
  EXPECT_EQ(filterExclusionList(plain), (std::vector<std::int64_t>{-1}));
  EXPECT_EQ(*plain.hiddenRows, (std::vector<std::int64_t>{0, 2, 3, 5, 8}));

  // No hidden rows: an empty list on both sides.
  const Sheet open = filterExclusionSheet(
      "<row r=\"2\"><c r=\"B2\"><v>20</v></c></row>",
      "<autoFilter ref=\"A1:B7\"><filterColumn colId=\"1\"><customFilters><customFilter operator=\"greaterThan\" "
      "val=\"10\"/></customFilters></filterColumn></autoFilter>");
  EXPECT_TRUE(filterExclusionList(open).empty());
  ASSERT_TRUE(open.hiddenRows);
  EXPECT_TRUE(open.hiddenRows->empty());
}

TEST(FilterExclusions, ATableFilterOfARealWorkbookTakesItsHiddenRows) {
  const std::filesystem::path file = std::filesystem::path(TARNELL_CORPUS_DIR) / "ConditionalFormattingSamples.xlsx";
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  ImportOutcome opened = importExcelWorkbook(file.string());
  ASSERT_TRUE(opened) << opened.error().error.message;
  const Sheet* tour = nullptr;
  for (const Sheet& sheet : opened->sheets)
    if (sheet.name == "Book tour") tour = &sheet;
  ASSERT_NE(tour, nullptr);
  ASSERT_TRUE(tour->tables);
  std::size_t excluded = 0;
  for (const SpreadsheetTable& table : *tour->tables)
    if (table.filter && table.filter->json().contains("excluded")) excluded += table.filter->json()["excluded"].size();
  EXPECT_EQ(excluded, 8u);
  ASSERT_TRUE(tour->hiddenRows);
  EXPECT_TRUE(tour->hiddenRows->empty());
}

}  // namespace
}  // namespace tarnell
