// The records a sort takes around the selection, and sorts that move whole records: the rows
// between the nearest blank rows with their header kept in place, entry rules that a sort does
// not ask, a protection that does not allow sorting, members of shared formulas sorted as
// formulas of their own (in the saved file too), and a sort that finds its records in order.
// Each runs as the window runs it: the registered command committed by the document.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../structure/structure_mended_support.h"
#include "corpus_folder.h"
#include "commands/CommandRegistry.h"
#include "charts/ChartCreation.h"
#include "charts/ChartModel.h"
#include "data-tools/DuplicateRecords.h"
#include "data-tools/SortCommands.h"
#include "data-tools/SortRecords.h"
#include "document/CommandCommit.h"
#include "document/HeadlessCommand.h"
#include "document/TarnellDocument.h"
#include "filters/RecordFilterEvaluation.h"
#include "model/SheetHelpers.h"
#include "model/ValidationRecord.h"
#include "pivot/PivotCommands.h"
#include "pivot/PivotSource.h"
#include "platform/Alerts.h"
#include "protection/ProtectionGate.h"
#include "heavy_test.h"

namespace tarnell {
namespace {

namespace fs = std::filesystem;

// A sheet of typed inputs from A1, row by row ("" leaves a cell empty).
Workbook recordBlockBook(const std::vector<std::vector<std::string>>& rows) {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets[0];
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      if (rows[r][c].empty()) continue;
      Cell cell;
      cell.input = rows[r][c];
      sheet.setCell(static_cast<std::int64_t>(r), static_cast<std::int64_t>(c), cell);
    }
  return book;
}

// The scores typed as the person who found the first row of a list sorted with its neighbours
// typed them: a blank row 5, then a mean of the scores.
const std::vector<std::vector<std::string>> kRecordBlockScores = {
    {"Name", "Score"}, {"Cara", "70"}, {"Abe", "90"}, {"Bea", "80"}, {}, {"Mean", "=AVERAGE(B2:B4)"}};

Selection recordBlockCell(const char* key) { return Selection{*parseAddress(key), *parseAddress(key)}; }

Selection recordBlockArea(const char* first, const char* last) {
  return Selection{*parseAddress(first), *parseAddress(last)};
}

std::string recordBlockInput(const Sheet& sheet, const std::string& key) {
  const Address at = *parseAddress(key);
  return sheet.cellAt(at.row, at.col).input;
}

// Every stored input of a sheet by its A1 key.
std::map<std::string, std::string> recordBlockInputs(const Sheet& sheet) {
  std::map<std::string, std::string> inputs;
  for (const auto& [at, cell] : sheet.cells)
    if (!cell.input.empty()) inputs[cellKey(at)] = cell.input;
  return inputs;
}

// The calculated values of the formulas of one sheet (by name) of the workbook.
std::map<std::string, std::string> recordBlockSheetValues(const Workbook& book, const std::string& sheet) {
  std::map<std::string, std::string> values = mendedValues(book);
  std::erase_if(values, [&](const auto& entry) { return !entry.first.starts_with(sheet + "!"); });
  return values;
}

std::string recordBlockText(const RecordRange& range) { return rangeText(range.r1, range.c1, range.r2, range.c2); }

TEST(RecordBlock, RecordsRunToTheNearestBlankRowsUnderAHeaderThatReadsAsOne) {
  const struct {
    const char* name;
    std::vector<std::vector<std::string>> rows;
    Selection selection;
    const char* records;     // without the header
    const char* withHeader;  // as the record filter and Remove Duplicates take them
  } cases[] = {
      {"a record of the first list", kRecordBlockScores, recordBlockCell("A2"), "A2:B4", "A1:B4"},
      {"the row below the blank row", kRecordBlockScores, recordBlockCell("B6"), "A6:B6", "A6:B6"},
      {"a list from row 1 with no header", {{"1.005", "x"}, {"1.004", "y"}}, recordBlockCell("A1"), "A1:B2", "A1:B2"},
      {"a list from row 1 of texts only", {{"Ann", "Oslo"}, {"Bob", "Rome"}}, recordBlockCell("B2"), "A1:B2", "A1:B2"},
      {"a list past a blank column is another one",
       {{"Name", "Score", "", "Form"}, {"Cara", "70", "", "a"}, {"Abe", "90", "", "b"}},
       recordBlockCell("A2"),
       "A2:B3",
       "A1:B3"},
      {"the list past the blank column",
       {{"Name", "Score", "", "Form"}, {"Cara", "70", "", "a"}, {"Abe", "90", "", "b"}},
       recordBlockCell("D3"),
       "D1:D3",
       "D1:D3"},
      {"lists touching at a corner are one",
       {{"Name", "Score", ""}, {"Cara", "70", ""}, {"", "", "x"}},
       recordBlockCell("A2"),
       "A2:C3",
       "A1:C3"},
      {"a blank cell beside the list", kRecordBlockScores, recordBlockCell("C3"), "A2:B4", "A1:B4"},
      {"a blank cell in the row below the list",
       {{"Name", "Score"}, {"Cara", "70"}, {"Abe", "90"}},
       recordBlockCell("B4"),
       "A2:B3",
       "A1:B3"},
      {"a list lower down under texts over numbers",
       {{"Totals"}, {}, {"City", "Temp"}, {"Oslo", "4"}, {"Rome", "18"}},
       recordBlockCell("B4"),
       "A4:B5",
       "A3:B5"},
      {"a list lower down of texts only",
       {{"Totals"}, {}, {"Ann", "Oslo"}, {"Bob", "Rome"}},
       recordBlockCell("A4"),
       "A3:B4",
       "A3:B4"},
      {"a first row holding a number is a record",
       {{"Totals"}, {}, {"Label", "2024"}, {"a", "5"}, {"b", "6"}},
       recordBlockCell("A4"),
       "A3:B5",
       "A3:B5"},
      {"selected rows with their header",
       {{"Name", "Lab1", "Lab2"}, {"Cy", "3", "4"}, {"Ada", "5", "6"}, {"Bo", "1", "2"}},
       recordBlockArea("A1", "C4"),
       "A2:C4",
       "A1:C4"},
      {"selected rows of numbers only",
       {{"Name", "Lab1", "Lab2"}, {"Cy", "3", "4"}, {"Ada", "5", "6"}, {"Bo", "1", "2"}},
       recordBlockArea("B2", "C4"),
       "A2:C4",
       "A2:C4"},
      {"selected rows up to a blank column",
       {{"Name", "Score", "", "Form"}, {"Cara", "70", "", "a"}, {"Abe", "90", "", "b"}},
       recordBlockArea("B1", "B3"),
       "A2:B3",
       "A1:B3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Workbook book = recordBlockBook(c.rows);
    EXPECT_EQ(recordBlockText(defaultRecordRange(book.sheets[0], c.selection, false)), c.records);
    EXPECT_EQ(recordBlockText(defaultRecordRange(book.sheets[0], c.selection, true)), c.withHeader);
  }
}

class RecordBlockSort : public ::testing::Test {
 public:
  void SetUp() override {
    previous_ = setAlertPresenter([this](const std::string& message) { alerts.push_back(message); });
  }
  void TearDown() override { setAlertPresenter(previous_); }

  void open(const Workbook& book) {
    document = std::make_shared<TarnellDocument>();
    document->replaceBook(book);
    document->setSavedSnapshot(book);
  }
  // The registered command on `area` of the first sheet, committed as the window commits it.
  CommandCommitResult run(const std::string& id, const Selection& area,
                          const nlohmann::json& args = nlohmann::json::object()) {
    const std::string sheetID = document->book().sheets[0].id;
    const CommandContext context = headlessCommandContext(*document, sheetID, {area}, args, false);
    return commitCommandEffect(*document, sheetID, CommandRegistry::shared().run(id, context));
  }
  std::string input(const char* key) const { return recordBlockInput(document->book().sheets[0], key); }
  std::vector<std::string> inputs(const std::vector<const char*>& keys) const {
    std::vector<std::string> texts;
    for (const char* key : keys) texts.push_back(input(key));
    return texts;
  }

  std::shared_ptr<TarnellDocument> document;
  std::vector<std::string> alerts;

 protected:
  AlertPresenter previous_;
};

// Sort Ascending from A2 sorts the three scores alone: the blank row and the mean below it stay,
// and the mean still reads the scores.
TEST_F(RecordBlockSort, ASingleCellSortsTheRecordsAboveTheBlankRowOnly) {
  open(recordBlockBook(kRecordBlockScores));
  const CommandCommitResult result = run("sortAscending:", recordBlockCell("A2"));
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(inputs({"A1", "A2", "B2", "A3", "B3", "A4", "B4", "A5", "B5", "A6", "B6"}),
            (std::vector<std::string>{"Name", "Abe", "90", "Bea", "80", "Cara", "70", "", "", "Mean",
                                      "=AVERAGE(B2:B4)"}));
  EXPECT_EQ(mendedValues(document->book()).at(document->book().sheets[0].name + "!B6"), "80");
}

// A column left with a style alone (a fill beside the list) holds no record, but sorting from it
// takes the records beside it with that column as the key, as it did while the style counted.
// Past a blank column the same style stands away from the records: the sort says so.
TEST_F(RecordBlockSort, ASortFromAColumnWithAStyleAloneTakesTheRecordsBesideIt) {
  Workbook book = recordBlockBook(kRecordBlockScores);
  Cell filled;
  CellStyle bold;
  bold.bold = true;
  filled.setStyle(bold);
  book.sheets[0].setCell(2, 2, filled);
  book.sheets[0].setCell(2, 3, filled);
  open(book);
  EXPECT_EQ(recordBlockText(defaultRecordRange(document->book().sheets[0], recordBlockCell("C2"), false)), "A2:B4");
  const CommandCommitResult beside = run("sortAscending:", recordBlockCell("C2"));
  EXPECT_TRUE(beside.ok) << beside.message;
  const CommandCommitResult away = run("sortAscending:", recordBlockCell("D2"));
  EXPECT_FALSE(away.ok);
  EXPECT_EQ(away.message, kSortLevelsMessage);
  EXPECT_EQ(document->book(), book);
}

// A sheet's rows as LibreOffice gives them, without the empty fields that end a row or the empty
// rows that end the sheet.
std::vector<std::vector<std::string>> recordBlockTrimmed(std::vector<std::vector<std::string>> rows) {
  for (auto& row : rows)
    while (!row.empty() && row.back().empty()) row.pop_back();
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

// The records a command takes reach every record of the list and stop where the list stops: a
// list whose first row is a record like the others sorts it (and Remove Duplicates compares
// it), and a form beside the list past a blank column keeps its rows. Each runs as the window
// runs it, is saved, and LibreOffice reads the saved values.
TEST_F(RecordBlockSort, CommandsTakeEveryRecordAndStopWhereTheListStops) {
  const std::vector<std::vector<std::string>> form = {{"Name", "Score", "", "Total", "=SUM(B2:B4)"},
                                                      {"Cara", "70", "", "Note", "keep"},
                                                      {"Abe", "90", "", "Seen", "yes"},
                                                      {"Bea", "80"}};
  const struct {
    const char* name;
    std::vector<std::vector<std::string>> rows;
    const char* command;
    Selection selection;
    nlohmann::json args;
    std::vector<std::vector<std::string>> values;  // as LibreOffice reads the saved file
  } cases[] = {
      {"a first row that is a record sorts",
       {{"1.005"}, {"1.004"}},
       "sortAscending:",
       recordBlockCell("A1"),
       nlohmann::json::object(),
       {{"1.004"}, {"1.005"}}},
      {"a first row that is a record sorts from the dialog",
       {{"3", "c"}, {"1", "a"}, {"2", "b"}},
       "showAdvancedSort:",
       recordBlockCell("B2"),
       {{"button", "Apply"}},
       {{"1", "a"}, {"2", "b"}, {"3", "c"}}},
      {"a first row that is a record is compared",
       {{"5"}, {"5"}, {"6"}},
       "removeDuplicateRecords:",
       recordBlockCell("A2"),
       {{"button", "Apply"}},
       {{"5"}, {"6"}}},
      {"a form past a blank column stays",
       form,
       "sortAscending:",
       recordBlockCell("A2"),
       nlohmann::json::object(),
       {{"Name", "Score", "", "Total", "240"}, {"Abe", "90", "", "Note", "keep"}, {"Bea", "80", "", "Seen", "yes"},
        {"Cara", "70"}}},
      {"a form past a blank column stays in a descending sort",
       form,
       "sortDescending:",
       recordBlockCell("B3"),
       nlohmann::json::object(),
       {{"Name", "Score", "", "Total", "240"}, {"Abe", "90", "", "Note", "keep"}, {"Bea", "80", "", "Seen", "yes"},
        {"Cara", "70"}}},
      {"a form past a blank column keeps its duplicates",
       {{"Name", "Score", "", "Form"}, {"Abe", "90", "", "x"}, {"Abe", "90", "", "x"}, {"Bea", "80", "", "y"}},
       "removeDuplicateRecords:",
       recordBlockCell("A2"),
       {{"button", "Apply"}},
       {{"Name", "Score", "", "Form"}, {"Abe", "90", "", "x"}, {"Bea", "80", "", "x"}, {"", "", "", "y"}}},
  };
  savetest::ScratchFolder folder;
  std::vector<fs::path> savedFiles;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open(recordBlockBook(c.rows));
    const CommandCommitResult result = run(c.command, c.selection, c.args);
    ASSERT_TRUE(result.ok) << result.message;
    const fs::path saved = folder.path() / ("case" + std::to_string(savedFiles.size()) + ".xlsx");
    const Outcome<void> written = saveWorkbook(document->book(), saved);
    ASSERT_TRUE(written) << written.error().message;
    // The saved inputs read back as the values expected (the one formula as its total).
    const Workbook back = mendedOpened(saved);
    ASSERT_FALSE(back.sheets.empty());
    std::vector<std::vector<std::string>> inputs;
    const std::map<std::string, std::string> calculated = mendedValues(back);
    for (std::size_t row = 0; row < c.values.size(); ++row) {
      inputs.emplace_back();
      for (std::size_t col = 0; col < c.values[row].size(); ++col) {
        const std::string key = cellKey(static_cast<std::int64_t>(row), static_cast<std::int64_t>(col));
        const auto value = calculated.find(back.sheets[0].name + "!" + key);
        inputs.back().push_back(value != calculated.end() ? value->second : recordBlockInput(back.sheets[0], key));
      }
    }
    EXPECT_EQ(recordBlockTrimmed(inputs), recordBlockTrimmed(c.values));
    savedFiles.push_back(saved);
  }
  if (!savetest::libreOfficeInstalled()) return;
  const auto theirs = savetest::libreOfficeValuesOfEach(savedFiles, folder.path() / "libreoffice");
  for (std::size_t i = 0; i < theirs.size(); ++i)
    EXPECT_EQ(recordBlockTrimmed(theirs[i]), recordBlockTrimmed(cases[i].values)) << cases[i].name;
}

// A cell away from the data (past a blank column or row, or on the blank row between two lists)
// has no records around it: every command that takes the data around the selection says so
// with its own sentence and changes nothing, where it once sorted nothing without a word or
// charted empty columns.
TEST_F(RecordBlockSort, CommandsFromACellOutsideTheDataSaySo) {
  const std::vector<std::vector<std::string>> data = {
      {"Name", "Q1", "Q2"}, {"Cara", "7", "3"}, {"Abe", "9", "4"}, {"Bea", "8", "5"}, {"Dan", "6", "2"}};
  const struct {
    const char* command;
    nlohmann::json args;
    std::string refusal;
    bool fromCellOnly;  // from a selection it takes the selection itself
  } commands[] = {
      {"sortAscending:", nlohmann::json::object(), kSortLevelsMessage, false},
      {"sortDescending:", nlohmann::json::object(), kSortLevelsMessage, false},
      {"showAdvancedSort:", {{"button", "Apply"}}, kSortLevelsMessage, false},
      {"removeDuplicateRecords:", {{"button", "Apply"}}, kDuplicateColumnsMessage, false},
      {"showRecordFilter:",
       {{"button", "Apply"},
        {"Condition 1", "B"},
        {"Condition 1 operation", "Greater than"},
        {"Condition 1 value", "7"}},
       kRecordFilterColumnsMessage,
       false},
      {"insertChart:", nlohmann::json::object(), charts::chart_creation_messages::kShape, true},
      {"createPivot:", nlohmann::json::object(), kPivotSourceMissingMessage, true},
  };
  const struct {
    const char* name;
    Selection selection;
  } places[] = {
      {"right of the data past blank columns", recordBlockCell("H3")},
      {"below the data past a blank row", recordBlockCell("B8")},
      {"a selection right of the data", recordBlockArea("E2", "F4")},
  };
  const Workbook book = recordBlockBook(data);
  for (const auto& place : places) {
    EXPECT_TRUE(recordBlock(book.sheets[0], place.selection).outside) << place.name;
    for (const auto& command : commands) {
      if (command.fromCellOnly && place.selection.anchor != place.selection.head) continue;
      SCOPED_TRACE(std::string(place.name) + ", " + command.command);
      open(book);
      const CommandCommitResult result = run(command.command, place.selection, command.args);
      EXPECT_FALSE(result.ok);
      EXPECT_EQ(result.message, command.refusal);
      EXPECT_EQ(document->book(), book);
    }
  }
  // The blank row between two lists belongs to neither; a blank cell right beside a list, or
  // the list's own cells, take the list.
  EXPECT_TRUE(recordBlock(recordBlockBook(kRecordBlockScores).sheets[0], recordBlockCell("A5")).outside);
  EXPECT_FALSE(recordBlock(book.sheets[0], recordBlockCell("D3")).outside);
  EXPECT_FALSE(recordBlock(book.sheets[0], recordBlockCell("A6")).outside);
}

// A new chart and a new pivot's source from a cell of the list take the list alone: the form
// past a blank column adds no series and no field. The chart is saved, and LibreOffice reads
// its two series.
TEST_F(RecordBlockSort, AChartAndAPivotFromAListStopWhereTheListStops) {
  const std::vector<std::vector<std::string>> data = {{"Name", "Q1", "Q2", "", "", "", "", "Form"},
                                                      {"Cara", "7", "3", "", "", "", "", "a"},
                                                      {"Abe", "9", "4", "", "", "", "", "b"}};
  open(recordBlockBook(data));
  const std::string sheetID = document->book().sheets[0].id;
  const CommandContext context =
      headlessCommandContext(*document, sheetID, {recordBlockCell("B2")}, nlohmann::json::object(), false);
  EXPECT_EQ(defaultPivotSource(context), "'" + document->book().sheets[0].name + "'!A1:C3");
  const CommandCommitResult result = run("insertChart:", recordBlockCell("B2"));
  ASSERT_TRUE(result.ok) << result.message;
  const Sheet& sheet = document->book().sheets[0];
  ASSERT_TRUE(sheet.charts && sheet.charts->size() == 1u);
  const Outcome<charts::WorkbookChart> chart =
      charts::decodeChartJSON<charts::WorkbookChart>(sheet.charts->front().json());
  ASSERT_TRUE(chart) << chart.error().message;
  std::vector<std::string> values;
  for (const charts::ChartSeries& series : chart->series) values.push_back(series.values);
  const std::string prefix = "'" + sheet.name + "'!";
  EXPECT_EQ(values, (std::vector<std::string>{prefix + "$B$2:$B$3", prefix + "$C$2:$C$3"}));

  savetest::ScratchFolder folder;
  const fs::path saved = folder.path() / "chart.xlsx";
  const Outcome<void> written = saveWorkbook(document->book(), saved);
  ASSERT_TRUE(written) << written.error().message;
  if (!savetest::libreOfficeInstalled()) return;
  const std::vector<savetest::LibreOfficeChart> theirs = savetest::libreOfficeCharts(saved);
  ASSERT_EQ(theirs.size(), 1u);
  std::size_t series = 0;
  for (std::size_t at = theirs[0].content.find("<chart:series"); at != std::string::npos;
       at = theirs[0].content.find("<chart:series", at + 1))
    ++series;
  EXPECT_EQ(series, 2u);
  EXPECT_EQ(theirs[0].content.find(".H"), std::string::npos);
}

// Sort Rows over a selection that starts with its header row keeps the header in place, unless
// the dialog's answer says the first row is a record.
TEST_F(RecordBlockSort, TheDialogKeepsTheSelectedHeaderRowUnlessToldOtherwise) {
  const std::vector<std::vector<std::string>> rows = {
      {"Name", "Lab1", "Lab2"}, {"Cy", "3", "4"}, {"Ada", "5", "6"}, {"Zed", "1", "2"}};
  const struct {
    const char* name;
    nlohmann::json args;
    std::vector<std::string> names;
  } cases[] = {
      {"header read from the rows", {{"button", "Apply"}, {"Sort by", {"A", "Ascending"}}}, {"Name", "Ada", "Cy", "Zed"}},
      {"header asked for",
       {{"button", "Apply"}, {"Sort by", {"A", "Descending"}}, {kSortHeaderAnswer, true}},
       {"Name", "Zed", "Cy", "Ada"}},
      {"first row a record",
       {{"button", "Apply"}, {"Sort by", {"A", "Ascending"}}, {kSortHeaderAnswer, false}},
       {"Ada", "Cy", "Name", "Zed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open(recordBlockBook(rows));
    const CommandCommitResult result = run("showAdvancedSort:", recordBlockArea("A1", "C4"), c.args);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(inputs({"A1", "A2", "A3", "A4"}), c.names);
  }
  const Workbook book = recordBlockBook(rows);
  const RecordBlock block = recordBlock(book.sheets[0], recordBlockArea("A1", "C4"));
  EXPECT_EQ(sortRowsExplanation(block, std::nullopt),
            "Sorts complete records in A2:C4, below their header in row 1. Blanks stay last; equal keys retain their "
            "order.");
  EXPECT_EQ(sortRowsExplanation(block, false),
            "Sorts complete records in A1:C4. Blanks stay last; equal keys retain their order.");
}

// A sort moves whole records and types nothing: a record whose value its new row's rule would
// refuse, or a formula moving into a validated cell, is sorted, and the rules keep their places.
TEST_F(RecordBlockSort, EntryRulesDoNotStopASortAndStayWithTheirPlaces) {
  const struct {
    const char* name;
    std::vector<std::vector<std::string>> rows;
    const char* ruled;
    std::vector<const char*> keys;
    std::vector<std::string> sorted;
  } cases[] = {
      {"a value the rule refuses",
       {{"Name", "Score"}, {"Cara", "70"}, {"Abe", "150"}, {"Bea", "80"}},
       "B2:B4",
       {"A2", "B2", "A3", "B3", "A4", "B4"},
       {"Abe", "150", "Bea", "80", "Cara", "70"}},
      {"formulas in validated cells",
       {{"Name", "Score", "Copy"}, {"Cara", "70", "=B2*1"}, {"Abe", "90", "=B3+0"}, {"Bea", "80", "=B4*1"}},
       "C2:C4",
       {"A2", "C2", "A3", "C3", "A4", "C4"},
       {"Abe", "=B2+0", "Bea", "=B3*1", "Cara", "=B4*1"}},
  };
  savetest::ScratchFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workbook book = recordBlockBook(c.rows);
    ValidationFields rule;
    rule.id = "scores";
    const std::optional<std::pair<Address, Address>> ruled = parseRange(c.ruled);
    ASSERT_TRUE(ruled);
    rule.ranges = {MergeRange{ruled->first, ruled->second}};
    rule.kind = "whole";
    rule.first = "0";
    rule.second = "100";
    rule.message = "Scores must be between 0 and 100.";
    book.sheets[0].validations = std::vector<ValidationRule>{validationRecord(rule)};
    open(book);
    const CommandCommitResult result = run("sortAscending:", recordBlockCell("A2"));
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(inputs(c.keys), c.sorted);
    EXPECT_EQ(document->book().sheets[0].validations, book.sheets[0].validations);

    // The saved file holds the sorted records under the rule at its place, as LibreOffice reads it too.
    const fs::path saved = folder.path() / (std::string(c.name) + ".xlsx");
    const Outcome<void> written = saveWorkbook(document->book(), saved);
    ASSERT_TRUE(written) << written.error().message;
    const Workbook back = mendedOpened(saved);
    ASSERT_FALSE(back.sheets.empty());
    ASSERT_TRUE(back.sheets[0].validations && back.sheets[0].validations->size() == 1);
    EXPECT_EQ(validationFields(back.sheets[0].validations->front()).ranges, rule.ranges);
    for (std::size_t i = 0; i < c.keys.size(); ++i)
      EXPECT_EQ(recordBlockInput(back.sheets[0], c.keys[i]), c.sorted[i]) << c.keys[i];
    if (const std::optional<Workbook> theirs = savetest::libreOfficeWorkbook(saved)) {
      ASSERT_FALSE(theirs->sheets.empty());
      ASSERT_TRUE(theirs->sheets[0].validations && theirs->sheets[0].validations->size() == 1);
      EXPECT_EQ(validationFields(theirs->sheets[0].validations->front()).ranges, rule.ranges);
      EXPECT_EQ(mendedFormulas(theirs->sheets[0]), mendedFormulas(back.sheets[0]));
    }
  }
}

// On a protected sheet a sort is refused unless the protection allows sorting, even where every
// cell it would move is unlocked.
TEST_F(RecordBlockSort, AProtectionThatDoesNotAllowSortingRefusesIt) {
  const struct {
    const char* name;
    std::map<std::string, std::string> protection;
    std::string refusal;
  } cases[] = {
      {"sorting not mentioned", {{"sheet", "1"}}, kProtectedSheetStructuresSentence},
      {"sorting protected", {{"sheet", "1"}, {"sort", "1"}}, kProtectedSheetStructuresSentence},
      {"sorting allowed", {{"sheet", "1"}, {"sort", "0"}}, ""},
      {"not protected", {{"sheet", "0"}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workbook book = recordBlockBook(kRecordBlockScores);
    Sheet& sheet = book.sheets[0];
    CellStyle unlocked;
    unlocked.locked = false;
    for (int row = 1; row <= 3; ++row)
      for (int col = 0; col <= 1; ++col) {
        Cell cell = sheet.cellAt(row, col);
        cell.setStyle(unlocked);
        sheet.setCell(row, col, cell);
      }
    sheet.protection = EditingProtection{c.protection};
    open(book);
    alerts.clear();
    const CommandCommitResult result = run("sortAscending:", recordBlockCell("A3"));
    EXPECT_EQ(result.ok ? std::string() : result.message, c.refusal);
    EXPECT_EQ(input("A2"), c.refusal.empty() ? "Abe" : "Cara");
    if (!c.refusal.empty()) {
      EXPECT_EQ(document->book(), book);
    }
  }
}

const fs::path kRecordBlockFixtures(TARNELL_FIXTURES_DIR);

// Members of shared formulas in the sorted records move as formulas of their own: the master
// and members alike, members left outside the records keep reading their own rows, and the
// saved file gives every one of them the same formula and value in this program and in
// LibreOffice.
TEST_F(RecordBlockSort, SharedFormulaMembersSortAsTheirOwnFormulasAndSaveSo) {
  savetest::ScratchFolder folder;
  const fs::path saved = folder.path() / "sorted.xlsx";
  ASSERT_EQ(mendedCommand(kRecordBlockFixtures / "sort-shared-formulas.xlsx", "sortAscending:", recordBlockCell("A3"),
                          saved),
            "");
  const Workbook back = mendedOpened(saved);
  ASSERT_FALSE(back.sheets.empty());
  const std::map<std::string, std::string> formulas = {
      {"C2", "=B2*2"}, {"C3", "=B3*2"}, {"C4", "=B4*2"}, {"C5", "=B5*2"}, {"C7", "=B7*2"}, {"C8", "=B8*2"},
      {"D2", "=B2/SUM($B$2:$B$5)"}, {"D3", "=B3/SUM($B$2:$B$5)"}, {"D4", "=B4/SUM($B$2:$B$5)"},
      {"D5", "=B5/SUM($B$2:$B$5)"}};
  EXPECT_EQ(mendedFormulas(back.sheets[0]), formulas);
  const std::vector<std::vector<std::string>> expected = {
      {"Name", "Score", "Double", "Share"}, {"Apple", "1", "2", "0.1"}, {"Fig", "2", "4", "0.2"},
      {"Kiwi", "4", "8", "0.4"},           {"Pear", "3", "6", "0.3"},  {"", "", "", ""},
      {"Extra", "9", "18", ""},            {"More", "5", "10", ""}};
  const std::map<std::string, std::string> ours = mendedValues(back);
  for (std::size_t row = 0; row < expected.size(); ++row)
    for (std::size_t col = 2; col < 4; ++col) {
      const std::string key = cellKey(static_cast<std::int64_t>(row), static_cast<std::int64_t>(col));
      const auto value = ours.find("Scores!" + key);
      EXPECT_EQ(value == ours.end() ? recordBlockInput(back.sheets[0], key) : value->second,
                expected[row][col])
          << key;
    }
  // LibreOffice reads every member, those written apart and those left in their group, as the
  // same formula.
  if (const std::optional<Workbook> theirs = savetest::libreOfficeWorkbook(saved)) {
    ASSERT_FALSE(theirs->sheets.empty());
    EXPECT_EQ(mendedFormulas(theirs->sheets[0]), formulas);
    EXPECT_EQ(mendedValues(*theirs), ours);
  }
}

// Real workbooks whose records hold shared formulas sort, and the saved file reads back with the
// formulas this program holds, in LibreOffice too.
TARNELL_HEAVY_TEST_F(RecordBlockSort, CorpusSharedFormulaMembersSortAndSave) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  const fs::path corpus(TARNELL_CORPUS_DIR);
  const struct {
    const char* file;
    std::size_t sheet;
    const char* cell;
    const char* command;
    nlohmann::json args;
  } cases[] = {
      {"shared_formulas.xlsx", 0, "A2", "sortAscending:", nlohmann::json::object()},
      {"45544.xlsx", 1, "B10", "sortAscending:", nlohmann::json::object()},
      {"62834.xlsx", 0, "A3", "sortDescending:", nlohmann::json::object()},
      // Its first row, a merged title over formulas of text, does not read as a header: the
      // dialog says it is one.
      {"testSharedFormulasRangeSetBlankBug.xlsx", 0, "H2", "showAdvancedSort:",
       {{"button", "Apply"}, {"Sort by", {"H", "Descending"}}, {kSortHeaderAnswer, true}}},
  };
  savetest::ScratchFolder folder;
  std::vector<fs::path> savedFiles;
  std::vector<Workbook> readBack;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.cell);
    const fs::path saved = folder.path() / c.file;
    ASSERT_EQ(mendedCommand(corpus / c.file, c.command, recordBlockCell(c.cell), saved, c.args, c.sheet), "");
    const Workbook before = mendedOpened(corpus / c.file);
    const Workbook back = mendedOpened(saved);
    ASSERT_GT(back.sheets.size(), c.sheet);
    const Sheet& sorted = back.sheets[c.sheet];
    // The sort moved records.
    EXPECT_NE(recordBlockInputs(sorted), recordBlockInputs(before.sheets[c.sheet]));
    savedFiles.push_back(saved);
    readBack.push_back(back);
  }
  // LibreOffice reads every saved file (in one start) with the same formulas and values.
  const std::vector<std::optional<Workbook>> theirs = savetest::libreOfficeWorkbooks(savedFiles);
  for (std::size_t i = 0; i < theirs.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(std::string(c.file) + " " + c.cell);
    if (!theirs[i]) continue;
    const Sheet& sorted = readBack[i].sheets[c.sheet];
    ASSERT_GT(theirs[i]->sheets.size(), c.sheet);
    EXPECT_EQ(mendedFormulas(theirs[i]->sheets[c.sheet]), mendedFormulas(sorted));
    EXPECT_EQ(recordBlockSheetValues(*theirs[i], sorted.name), recordBlockSheetValues(readBack[i], sorted.name));
  }
}

// A sort that finds its records in order moves nothing and is accepted without a change, even
// beside an object of the legacy drawing that no sort could carry along; one that moves records
// there is refused as before. The sort from `cell` of the first sheet of `file`.
void expectRecordBlockNoMove(RecordBlockSort& test, const fs::path& file, const char* cell, const char* command,
                             bool moves) {
  SCOPED_TRACE(file.filename().string() + " " + command);
  test.open(mendedOpened(file));
  const Workbook before = test.document->book();
  const std::size_t steps = test.document->undoManager().undoCount();
  const CommandCommitResult result = test.run(command, recordBlockCell(cell));
  EXPECT_EQ(result.ok, !moves) << result.message;
  if (moves) {
    EXPECT_EQ(result.message,
              "This destination contains unsupported notes or links. Paste Values to preserve their original "
              "definitions.");
  }
  EXPECT_FALSE(result.changed);
  EXPECT_EQ(test.document->book(), before);
  EXPECT_EQ(test.document->undoManager().undoCount(), steps);
}

TEST_F(RecordBlockSort, RecordsAlreadyInOrderBesideAnEmbeddedObjectChangeNothing) {
  expectRecordBlockNoMove(*this, kRecordBlockFixtures / "sort-beside-embedded-object.xlsx", "B2", "sortAscending:",
                          false);
}

TEST_F(RecordBlockSort, CorpusRecordsAlreadyInOrderBesideEmbeddedObjectsChangeNothing) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  const fs::path corpus(TARNELL_CORPUS_DIR);
  expectRecordBlockNoMove(*this, corpus / "58325_db.xlsx", "B2", "sortDescending:", false);
  // Its three lines of text from row 1 are all records, none in order: both sorts would move them.
  expectRecordBlockNoMove(*this, corpus / "WithEmbeded.xlsx", "A2", "sortAscending:", true);
  expectRecordBlockNoMove(*this, corpus / "WithEmbeded.xlsx", "A2", "sortDescending:", true);
}

// A merge beside records stops only a sort that would move its row: one record sorts to itself,
// records found in order stay, and a sort that leaves the merged record where it is moves the
// others around it. Each sort is saved and read back with its names, totals and merge in place,
// and LibreOffice reads the same values; the sort that moves the merged record still refuses.
TEST(RecordBlockSortMerges, MergesStopOnlySortsThatMoveTheirRows) {
  const fs::path source = fs::path(TARNELL_FIXTURES_DIR) / "sort-beside-merges.xlsx";
  const struct {
    std::size_t sheet;
    const char* refusal;
    std::vector<std::string> names;  // A2:A4 after the sort
    const char* merge;
  } cases[] = {
      {0, "", {"ann", "", ""}, "C2:D2"},
      {1, "", {"ann", "bob", "cy"}, "C3:D3"},
      {2, "", {"ann", "bob", "cy"}, "C4:D4"},
      {3, kSortBlockedMessage, {}, nullptr},
  };
  savetest::ScratchFolder folder;
  std::vector<fs::path> savedFiles;
  std::vector<Workbook> readBack;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sheet);
    const fs::path saved = folder.path() / ("sheet" + std::to_string(c.sheet) + ".xlsx");
    ASSERT_EQ(mendedCommand(source, "sortAscending:", recordBlockCell("A2"), saved, nlohmann::json::object(), c.sheet),
              c.refusal);
    if (!c.merge) continue;
    const Workbook back = mendedOpened(saved);
    const Sheet& sorted = back.sheets[c.sheet];
    EXPECT_EQ((std::vector<std::string>{recordBlockInput(sorted, "A2"), recordBlockInput(sorted, "A3"),
                                        recordBlockInput(sorted, "A4")}),
              c.names);
    ASSERT_TRUE(sorted.merges && sorted.merges->size() == 1u);
    EXPECT_EQ(rangeText(sorted.merges->front().start.row, sorted.merges->front().start.col,
                        sorted.merges->front().end.row, sorted.merges->front().end.col),
              c.merge);
    EXPECT_EQ(sorted.cellAt(sorted.merges->front().start.row, sorted.merges->front().start.col).input, "see");
    savedFiles.push_back(saved);
    readBack.push_back(back);
  }
  const std::vector<std::optional<Workbook>> theirs = savetest::libreOfficeWorkbooks(savedFiles);
  for (std::size_t i = 0; i < theirs.size(); ++i) {
    if (theirs[i]) {
      EXPECT_EQ(mendedValues(*theirs[i]), mendedValues(readBack[i])) << savedFiles[i].filename();
    }
  }
}

}  // namespace
}  // namespace tarnell
