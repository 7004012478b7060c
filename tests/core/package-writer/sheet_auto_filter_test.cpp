// The worksheet's own autoFilter through the package: read into the sheet's record filter,
// kept byte for byte while unchanged, written anew when its conditions change, with its hidden
// rows, and only its range moved when its criteria are beyond the model.
#include <gtest/gtest.h>

#include "corpus_folder.h"

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "calculation/CalculationRequest.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"
#include "package-writer/TablePartWriter.h"
#include "save_fixture.h"
#include "tables/RecordFilterRules.h"

namespace tarnell {
namespace {

constexpr const char* kSheetFilterCorpusFile = "Excel_file_with_trash_item.xlsx";
// The one worksheet part in which the filter is stored, and so one of the parts left out when a
// changed save is compared with its source.
constexpr const char* kSheetFilterPart = "xl/worksheets/sheet1.xml";

// A failed import is recorded as a test failure but does not stop the caller, which gets an empty
// workbook. Callers must therefore assert the sheet count before they take the first sheet.
Workbook sheetFilterOpened(const std::filesystem::path& file) {
  ImportOutcome opened = importExcelWorkbook(file.string());
  EXPECT_TRUE(opened) << (opened ? "" : opened.error().error.message);
  return opened ? std::move(opened).value() : Workbook{};
}

TEST(SheetAutoFilter, TheCorpusFilterIsReadAndAnUntouchedSaveKeepsEveryPart) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  const std::filesystem::path file = std::filesystem::path(TARNELL_CORPUS_DIR) / kSheetFilterCorpusFile;
  const Workbook book = sheetFilterOpened(file);
  ASSERT_EQ(book.sheets.size(), 1u);
  const Sheet& sheet = book.sheets.front();
  ASSERT_TRUE(sheet.recordFilter);
  // Counted from zero, the corners are A1 and H558: a header row and 557 rows of data.
  EXPECT_EQ(recordFilterRange(*sheet.recordFilter), (MergeRange{{0, 0}, {557, 7}}));
  // The file's filter has a range but no conditions, the plain starting point to which the next
  // test adds its own.
  EXPECT_TRUE(columnFiltersOf(*sheet.recordFilter).empty());
  EXPECT_FALSE(recordFilterUnsupported(*sheet.recordFilter));

  savetest::ScratchFolder folder;
  const std::filesystem::path destination = folder.path() / "untouched.xlsx";
  const Outcome<void> saved = saveWorkbook(book, destination);
  ASSERT_TRUE(saved.ok()) << saved.error().message;
  const savetest::Parts source = savetest::readPackage(file);
  const savetest::Parts written = savetest::readPackage(destination);
  for (const auto& [name, bytes] : source) {
    // The calculation chain is the one part exempt from the comparison. The loop walks the
    // source's parts, so it finds lost or changed ones but not a part the save has added.
    if (name == "xl/calcChain.xml") continue;
    ASSERT_TRUE(written.count(name)) << name;
    EXPECT_EQ(written.at(name), bytes) << name;
  }
}

TEST(SheetAutoFilter, AConditionAddedIsSavedWithItsHiddenRowsAndReadBack) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  const std::filesystem::path file = std::filesystem::path(TARNELL_CORPUS_DIR) / kSheetFilterCorpusFile;
  Workbook book = sheetFilterOpened(file);
  ASSERT_EQ(book.sheets.size(), 1u);
  Sheet& sheet = book.sheets.front();
  ASSERT_TRUE(sheet.recordFilter);
  // The first field is the column counted from zero: 7 is H and 4 is E. The conditions are
  // deliberately not in column order, which matters when they are read back.
  ColumnFilter league{7, "equal", "la liga", std::nullopt, std::nullopt, false, std::nullopt};
  ColumnFilter scored{4, "greaterThan", "1", std::nullopt, std::nullopt, false, std::nullopt};
  sheet.recordFilter = withColumnFilters(*sheet.recordFilter, {league, scored});
  // Setting the conditions only describes the filter; this step works out which rows they exclude
  // and returns the result as another workbook, which is the one saved below.
  Outcome<Workbook> applied = applyRecordFilter(sheet.id, book);
  ASSERT_TRUE(applied.ok()) << applied.error().message;
  const std::vector<std::int64_t> hidden = filterExcludedRows(applied->sheets.front());
  ASSERT_FALSE(hidden.empty());
  // There are 557 rows below the header, so fewer hidden rows means at least one row meets both
  // conditions. With the check before it, this rules out a filter that hides nothing or
  // everything.
  ASSERT_LT(hidden.size(), 557u);
  // Row 2 (Atletico, 1 goal, LA Liga) fails the goals condition.
  EXPECT_EQ(hidden.front(), 1);

  savetest::ScratchFolder folder;
  const std::filesystem::path destination = folder.path() / "filtered.xlsx";
  const Outcome<void> saved = saveWorkbook(*applied, destination);
  ASSERT_TRUE(saved.ok()) << saved.error().message;

  const Workbook back = sheetFilterOpened(destination);
  ASSERT_EQ(back.sheets.size(), 1u);
  const Sheet& reopened = back.sheets.front();
  ASSERT_TRUE(reopened.recordFilter);
  EXPECT_EQ(recordFilterRange(*reopened.recordFilter), (MergeRange{{0, 0}, {557, 7}}));
  // Comparing vectors checks the order too: column 7 must still come before column 4 after the
  // round trip.
  EXPECT_EQ(columnFiltersOf(*reopened.recordFilter), (std::vector<ColumnFilter>{league, scored}));
  // Both ends of the range must come from the same container. Without a list of hidden rows, the
  // end of the other vector is used twice, which gives an empty range.
  std::set<std::int64_t> hiddenBack(reopened.hiddenRows ? reopened.hiddenRows->begin() : hidden.end(),
                                    reopened.hiddenRows ? reopened.hiddenRows->end() : hidden.end());
  // A reopened row may be listed as hidden, as excluded by the filter, or both, so the two sources
  // are merged and the set drops duplicates.
  for (std::int64_t row : filterExcludedRows(reopened)) hiddenBack.insert(row);
  // The set yields ascending rows, so this also needs the list taken before the save to be
  // ascending and without repeats. A row hidden for no reason fails the check just as a missing
  // one does.
  EXPECT_EQ(std::vector<std::int64_t>(hiddenBack.begin(), hiddenBack.end()), hidden);

  // The parts the filter does not touch keep their bytes.
  const savetest::Parts source = savetest::readPackage(file);
  const savetest::Parts written = savetest::readPackage(destination);
  for (const auto& [name, bytes] : source) {
    if (name == kSheetFilterPart || name == "xl/calcChain.xml" || name == "docProps/app.xml") continue;
    ASSERT_TRUE(written.count(name)) << name;
    EXPECT_EQ(written.at(name), bytes) << name;
  }
}

// The worksheet's element against the one read: removed with the filter, placed by the
// worksheet's child order when new, and only its `ref` moved when its criteria are unsupported.
TEST(SheetAutoFilter, TheWorksheetElementFollowsTheFilter) {
  // Runs the writer on a small worksheet and returns the XML as text. The first sheet is the state
  // as read and the second the state to save; the writer acts on the difference between them.
  const auto written = [](const std::string& body, const Sheet& baseline, const Sheet& sheet) {
    const std::string source =
        R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)" + body + "</worksheet>";
    XmlDocument document = savetest::parse(source);
    writeSheetAutoFilter(baseline, sheet, document.root());
    std::ostringstream out;
    document.document().save(out, "", pugi::format_raw | pugi::format_no_declaration);
    std::string text = out.str();
    // Drops the blank a serialiser may put before the end of an empty element, so the result can
    // be compared with the compact literals below.
    for (std::size_t at = text.find(" />"); at != std::string::npos; at = text.find(" />", at)) text.erase(at, 1);
    return text;
  };
  const auto filterOver = [](MergeRange range, std::vector<ColumnFilter> conditions, bool unsupported) {
    // The unsupported mark is not something the conditions carry: it is set in the filter's JSON,
    // from which the filter is then built again.
    RecordFilter filter = withColumnFilters(emptyRecordFilter(range), conditions);
    if (unsupported) {
      nlohmann::json object = filter.json();
      object["hasUnsupportedCriteria"] = true;
      filter = RecordFilter(object);
    }
    return filter;
  };
  const std::string head = R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";
  Sheet none = savetest::namedSheet("S", "Sheet1");

  Sheet added = none;
  // The range is C2:H40 and the condition is on sheet column 4, which is E. The file counts
  // columns from the start of the range, so colId is 4 - 2 = 2.
  added.recordFilter = filterOver({{1, 2}, {39, 7}}, {{4, "contains", "a*b", std::nullopt, std::nullopt, true, std::nullopt}}, false);
  // In the value, the outer stars are the wildcards that mean "contains", while the typed star
  // becomes "~*" to stay a literal one. The mergeCells element is there to show that the new
  // element goes between it and sheetData, not at the end.
  EXPECT_EQ(written("<sheetData/><mergeCells count=\"0\"/>", none, added),
            head + R"(<sheetData/><autoFilter ref="C2:H40"><filterColumn colId="2"><customFilters and="0">)"
                   R"(<customFilter operator="equal" val="*a~*b*"/></customFilters></filterColumn></autoFilter>)"
                   R"(<mergeCells count="0"/></worksheet>)");

  // Unchanged: nothing is written; removed: the element goes.
  const std::string dated =
      R"(<sheetData/><autoFilter ref="A1:B9"><filterColumn colId="0"><filters><dateGroupItem year="2020" )"
      R"(dateTimeGrouping="year"/></filters></filterColumn></autoFilter>)";
  Sheet read = none;
  // The date group in the XML has no counterpart among these conditions, hence the unsupported
  // mark. The range A1:B9 matches the source's ref, so only later changes count as a difference.
  read.recordFilter = filterOver({{0, 0}, {8, 1}}, {{0, "equal", "", std::nullopt, std::nullopt, false, std::vector<std::string>{}}}, true);
  // Equal states on both sides mean no change, whether both have the filter or neither does, so
  // the two outputs must be the same.
  EXPECT_EQ(written(dated, read, read), written(dated, none, none));
  // A filter that was read but is gone from the sheet to save takes its whole element with it,
  // criteria included.
  EXPECT_EQ(written(dated, read, none), head + "<sheetData/></worksheet>");

  // Unsupported criteria moved with the range keep their source element.
  Sheet moved = none;
  // Only the last row differs, 9 instead of 8 counted from zero, so the ref must go from A1:B9 to
  // A1:B10.
  moved.recordFilter = filterOver({{0, 0}, {9, 1}}, columnFiltersOf(*read.recordFilter), true);
  // The date group can only have come from the source element, since the model does not hold it.
  // Building the element anew from the conditions would lose it.
  EXPECT_EQ(written(dated, read, moved),
            head + R"(<sheetData/><autoFilter ref="A1:B10"><filterColumn colId="0"><filters>)"
                   R"(<dateGroupItem year="2020" dateTimeGrouping="year"/></filters></filterColumn></autoFilter></worksheet>)");
}

}  // namespace
}  // namespace tarnell
