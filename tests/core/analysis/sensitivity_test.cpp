// The sensitivity report: number lists, the report sheet's layout, and a table through the
// engine's what-if call committed as one undo step.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "analysis/Sensitivity.h"
#include "analysis/WhatIf.h"
#include "base/OperationCancellation.h"
#include "commands/CommandRegistry.h"
#include "document/TarnellDocument.h"
#include "model/Address.h"
#include "model/Workbook.h"

namespace tarnell {
namespace {

// Checks the sensitivity report from its text inputs to a committed worksheet. Number lists and
// form answers are first read into a command; hand-made answers then go straight to the report
// builder, so that layout and refusals are tested without the engine. The last two tests use the
// real engine, once through the command registry with a document that commits and undoes, and once
// directly to reach its size limit and a stopped run. Most tests share one small model whose
// results are easy to work out by hand.
void sensitivityPut(Sheet& sheet, const std::string& key, const std::string& input) {
  const Address at = *parseAddress(key);
  // Starting from the cell already there means only its input changes; anything else it holds is
  // written back as it was.
  Cell cell = sheet.cellAt(at.row, at.col);
  cell.input = input;
  sheet.setCell(at.row, at.col, cell);
}

// With A1 = 2 and A2 = 1, B1 gives 21, and each table value can be predicted as ten times the
// first input plus the second. B2 exists for the error path: an input of 0 in A1 makes it divide
// by zero.
Workbook sensitivityBook() {
  Workbook book = newWorkbook();
  book.sheets[0].name = "Model";
  sensitivityPut(book.sheets[0], "A1", "2");
  sensitivityPut(book.sheets[0], "A2", "1");
  sensitivityPut(book.sheets[0], "B1", "=A1*10+A2");
  sensitivityPut(book.sheets[0], "B2", "=1/A1");
  return book;
}

std::string sensitivityInput(const Sheet& sheet, const std::string& key) {
  const Address at = *parseAddress(key);
  return sheet.cellAt(at.row, at.col).input;
}

TEST(SensitivityLists, NumberListsReadOrRefuse) {
  struct Case {
    const char* text;
    // An empty optional means the text must be refused, with the one shared sentence whatever the
    // reason.
    std::optional<std::vector<double>> expected;
  };
  // Commas, semicolons, tabs, spaces and line breaks all separate, so "1,5" is two numbers and not
  // a decimal. Order and duplicates are kept. An empty entry, even after a trailing comma, refuses
  // the whole list. The largest size accepted here is 1e100; 1e101 still fits a double but is
  // refused, while 1e999 does not fit at all.
  const std::vector<Case> cases = {
      {"1, 2, 3", std::vector<double>{1, 2, 3}},
      {"1;2\n3", std::vector<double>{1, 2, 3}},
      {"1,5", std::vector<double>{1, 5}},
      {" -2.5\t1e100 ,2,2", std::vector<double>{-2.5, 1e100, 2, 2}},
      {"", std::nullopt},
      {"1,,2", std::nullopt},
      {"1,", std::nullopt},
      {"1e101", std::nullopt},
      {"inf", std::nullopt},
      {"1e999", std::nullopt},
      {"two", std::nullopt},
  };
  for (const Case& c : cases) {
    Outcome<std::vector<double>> read = parseNumberList(c.text);
    if (c.expected) {
      // Asserting here ends the test before a refused result could be dereferenced on the next
      // line.
      ASSERT_TRUE(read) << c.text;
      EXPECT_EQ(*read, *c.expected) << c.text;
    } else {
      ASSERT_FALSE(read) << c.text;
      EXPECT_EQ(read.error().message, kNumberListSentence) << c.text;
    }
  }
  // One "0" and 999 times ",0" make exactly 1,000 entries, which pass; the extra ",1" makes 1,001,
  // which do not.
  std::string thousand = "0";
  for (int i = 1; i < 1000; ++i) thousand += ",0";
  EXPECT_EQ(parseNumberList(thousand)->size(), 1000u);
  EXPECT_FALSE(parseNumberList(thousand + ",1"));
}

TEST(SensitivityLists, BlankRowInputIgnoresRowValues) {
  const Workbook book = sensitivityBook();
  const std::string id = book.sheets[0].id;
  // The row input holds only spaces, which counts as blank, so the unreadable "x" beside it must
  // not cause a refusal. No column values are given either, and the list 1, 2, 3 is expected in
  // their place.
  Outcome<WhatIfCommand> one = readSensitivityCommand(
      {{"Formula cell", "B1"}, {"Column input cell", "A1"}, {"Row input cell (optional)", "  "}, {"Row input values", "x"}},
      "C9", id, book);
  ASSERT_TRUE(one) << one.error().message;
  EXPECT_EQ(one->kind, "sensitivity");
  EXPECT_EQ(one->values, (std::vector<double>{1, 2, 3}));
  EXPECT_FALSE(one->second);
  EXPECT_FALSE(one->goal);

  // The same "x" is refused once a row input cell is named. "Formula cell" is left out here and B1
  // passed as the second argument; the error expected is the number list's, so the missing answer
  // must not be what stops the command.
  Outcome<WhatIfCommand> badRows = readSensitivityCommand(
      {{"Column input cell", "A1"}, {"Row input cell (optional)", "A2"}, {"Row input values", "x"}}, "B1", id, book);
  ASSERT_FALSE(badRows);
  EXPECT_EQ(badRows.error().message, kNumberListSentence);
}

// Wraps rows as if the engine had answered, which lets the tests pass mixed kinds and wrong shapes
// to the builder.
WhatIfResult sensitivityAnswer(std::vector<std::vector<WhatIfValue>> rows) {
  WhatIfResult result;
  result.results = std::move(rows);
  return result;
}

TEST(SensitivityReport, LayoutHoldsTheSnapshotAndItsSources) {
  Workbook book = sensitivityBook();
  WhatIfCommand command;
  command.kind = "sensitivity";
  // The coordinates are a sheet index from 0, then row and column counted from 1: {0, 1, 2} is B1
  // on the first sheet, as the report's A2 line confirms. The calls to cellAt below count rows and
  // columns from 0 instead.
  command.target = {0, 1, 2};
  command.changing = {0, 1, 1};
  command.values = std::vector<double>{1, 2, 0};
  // The answer is made up to cover one value of each kind, number, text and error. The model
  // itself would give 1, not an error, for B1 with A1 = 0.
  const WhatIfResult result =
      sensitivityAnswer({{{"number", "11"}, {"text", "21"}, {"error", "#DIV/0!"}}});
  EXPECT_EQ(sensitivityPreviewText(result),
            "1 result rows \u00D7 3 columns\nPreview: 11, 21, #DIV/0!\n\nThe source inputs are unchanged. Add a new "
            "worksheet containing all results and the source references.");

  Outcome<Workbook> built = buildSensitivityReport(result, command, book);
  ASSERT_TRUE(built) << built.error().message;
  ASSERT_EQ(built->sheets.size(), 2u);
  // Comparing the whole sheet shows that building the report leaves the source sheet as it was.
  EXPECT_EQ(built->sheets[0], book.sheets[0]);
  const Sheet& report = built->sheets[1];
  EXPECT_EQ(report.name, "Sensitivity 1");
  EXPECT_EQ(sensitivityInput(report, "A1"), "'Sensitivity report \u00B7 snapshot");
  // The first apostrophe marks the input as text; the pair after it belongs to the quoted sheet
  // name. Without the mark, a label could be read as something other than text.
  EXPECT_EQ(sensitivityInput(report, "A2"), "'Result: 'Model'!$B$1");
  EXPECT_EQ(sensitivityInput(report, "A3"), "'Column input: 'Model'!$A$1");
  // With a single input this line is a plain note; a two-input table names its row input cell
  // here, as the wide table test shows.
  EXPECT_EQ(sensitivityInput(report, "A4"), "'One input");
  EXPECT_EQ(sensitivityInput(report, "A6"), "");
  EXPECT_EQ(sensitivityInput(report, "A7"), "'Inputs / Result");
  // Input values are written from doubles and so show a decimal part, "1.0", while results keep
  // the engine's own text, "11" in B8.
  EXPECT_EQ(sensitivityInput(report, "B7"), "1.0");
  EXPECT_EQ(sensitivityInput(report, "D7"), "0.0");
  EXPECT_EQ(sensitivityInput(report, "A8"), "'Result");
  EXPECT_EQ(sensitivityInput(report, "B8"), "11");
  EXPECT_EQ(sensitivityInput(report, "C8"), "'21");  // text stays text
  // Row 7, column 3 counted from 0 is D8, the third result. The error must be a real error value
  // and not just text that looks like one.
  const Cell error = report.cellAt(7, 3);
  EXPECT_EQ(error.input, "#DIV/0!");
  EXPECT_EQ(error.errorCode(), "#DIV/0!");
  EXPECT_TRUE(report.cellAt(0, 0).style().bold);
  EXPECT_EQ(report.cellAt(0, 0).style().fill, "#176B57");
  EXPECT_EQ(report.cellAt(0, 0).style().wrapText, true);
  EXPECT_EQ(report.cellAt(7, 1).style().fill, "none");
  EXPECT_EQ(report.cellAt(7, 1).style().fontName, std::nullopt);
  ASSERT_TRUE(report.merges);
  ASSERT_EQ(report.merges->size(), 5u);
  // The fifth merge is A5:D5, as wide as the table: one label column and three results.
  EXPECT_EQ((*report.merges)[4], (MergeRange{{4, 0}, {4, 3}}));
  // Heights and widths are keyed by the index from 0 written as text, so "4" is row 5, the merged
  // line checked above.
  EXPECT_EQ(*report.heights, (IndexMap<double>{{"0", 32}, {"1", 40}, {"2", 40}, {"3", 40}, {"4", 52}}));
  EXPECT_EQ(report.widths->at("0"), 220.0);
  EXPECT_EQ(report.defaultColumnWidth, 136.0);

  // A second report takes the next free number, whatever the letter case of the first.
  Workbook twice = *built;
  // The upper-case name still occupies number 1, so the next report is 2. Renaming the sheet to
  // "Other" frees the number, and 1 is given out again.
  twice.sheets[1].name = "SENSITIVITY 1";
  EXPECT_EQ(buildSensitivityReport(result, command, twice)->sheets.back().name, "Sensitivity 2");
  twice.sheets[1].name = "Other";
  EXPECT_EQ(buildSensitivityReport(result, command, twice)->sheets.back().name, "Sensitivity 1");
}

TEST(SensitivityReport, WideTablesGrowTheSheetAndMisfitAnswersAreRefused) {
  const Workbook book = sensitivityBook();
  WhatIfCommand command;
  command.kind = "sensitivity";
  command.target = {0, 1, 2};
  command.changing = {0, 1, 1};
  command.second = WhatIfCoordinate{0, 2, 1};
  // The first input's values run across the columns and the second's down the rows, so this
  // command needs an answer of 2 rows with 100 values each.
  std::vector<double> columns(100, 1.5);
  command.values = columns;
  command.secondValues = std::vector<double>{1, 2};
  std::vector<WhatIfValue> row(100, WhatIfValue{"number", "3"});
  Outcome<Workbook> wide = buildSensitivityReport(sensitivityAnswer({row, row}), command, book);
  ASSERT_TRUE(wide) << wide.error().message;
  const Sheet& report = wide->sheets.back();
  // 100 results and the label column make 101 columns. The last result is therefore at column
  // index 100, and at row index 8, since row 7 holds the headings and rows 8 and 9 the results.
  EXPECT_EQ(report.columnCount, 101);  // past the default 52 columns
  EXPECT_EQ(report.cellAt(8, 100).input, "3");
  EXPECT_EQ(sensitivityInput(report, "A4"), "'Row input: 'Model'!$A$2");
  EXPECT_EQ(sensitivityInput(report, "A9"), "2.0");
  // The heading merge stops at column I, index 8, and does not follow the table to its full width.
  EXPECT_EQ((*report.merges)[0].end.col, 8);

  struct Misfit {
    const char* name;
    std::vector<std::vector<WhatIfValue>> rows;
  };
  // Each answer breaks the 2 by 100 shape in its own way: a missing row, a second row one value
  // short, and no rows at all. All must get the same sentence.
  for (const Misfit& m : std::vector<Misfit>{{"one row of two", {row}},
                                              {"short row", {row, std::vector<WhatIfValue>(99, row[0])}},
                                              {"no rows", {}}}) {
    Outcome<Workbook> refused = buildSensitivityReport(sensitivityAnswer(m.rows), command, book);
    ASSERT_FALSE(refused) << m.name;
    EXPECT_EQ(refused.error().message, kSensitivityIncompleteSentence) << m.name;
  }
  // This answer does fit its command, so the refusal must come from its size: 1,300 values for one
  // input, and 1,300 x 2 = 2,600 results.
  WhatIfCommand tooMany = command;
  tooMany.values = std::vector<double>(1'300, 1);
  std::vector<WhatIfValue> longRow(1'300, row[0]);
  ASSERT_FALSE(buildSensitivityReport(sensitivityAnswer({longRow, longRow}), tooMany, book));
}

TEST(SensitivityReport, EngineTableCommitsAsOneUndoStep) {
  auto document = std::make_shared<TarnellDocument>();
  document->replaceBook(sensitivityBook());
  document->setSavedSnapshot(document->book());
  // Plays the part of the application: the command gets its own copy of the current book and only
  // proposes a change, and the document commits it if the effect carries a workbook. A preview
  // carries none, so nothing is committed.
  auto runReport = [&](nlohmann::json args) {
    CommandContext made;
    made.book = std::make_shared<const Workbook>(document->book());
    made.sheetID = document->book().sheets[0].id;
    made.args = std::move(args);
    CommandEffect effect = CommandRegistry::shared().run("sensitivityReport:", made);
    if (const Workbook* proposed = std::get_if<Workbook>(&effect.change)) {
      EXPECT_TRUE(document->commitWorkbookEdit(*proposed, "Sensitivity Report"));
    }
    return effect;
  };
  // B1 is A1*10+A2, so A2 = 0 gives 10, 20, 30 and A2 = 5 gives 15, 25, 35. The preview lists them
  // row by row in that order.
  const nlohmann::json answers = {{"Formula cell", "B1"},
                                  {"Column input cell", "A1"},
                                  {"Column input values", "1, 2, 3"},
                                  {"Row input cell (optional)", "A2"},
                                  {"Row input values", "0; 5"}};
  nlohmann::json preview = answers;
  preview["button"] = "Preview";
  CommandEffect shown = runReport(preview);
  ASSERT_FALSE(shown.refused()) << std::get<Refusal>(shown.change).message;
  // Searching backwards from position 0 can match only at the start, so this checks the beginning
  // of the status and leaves the rest open.
  EXPECT_EQ(shown.status.rfind("Sensitivity results\n2 result rows \u00D7 3 columns\nPreview: 10, 20, 30, 15, 25, 35", 0),
            0u)
      << shown.status;
  EXPECT_EQ(document->book().sheets.size(), 1u);

  nlohmann::json add = answers;
  add["button"] = "Add Report Worksheet";
  CommandEffect added = runReport(add);
  ASSERT_TRUE(std::holds_alternative<Workbook>(added.change)) << added.status;
  ASSERT_EQ(document->book().sheets.size(), 2u);
  // The reference points into the document's own book, so it is used only before the undo below
  // takes the sheet away.
  const Sheet& report = document->book().sheets[1];
  EXPECT_EQ(added.showSheet, report.id);
  // B9 is the second row and first column, A1 = 1 with A2 = 5, giving 15; D8 is the first row and
  // third column, A1 = 3 with A2 = 0, giving 30.
  EXPECT_EQ(sensitivityInput(report, "B9"), "15");
  EXPECT_EQ(sensitivityInput(report, "D8"), "30");
  EXPECT_EQ(sensitivityInput(document->book().sheets[0], "A1"), "2");  // inputs untouched
  // One undo must take the book from two sheets back to one, which shows the whole report was a
  // single step.
  ASSERT_TRUE(document->undo());
  EXPECT_EQ(document->book().sheets.size(), 1u);

  // An error at one input stays an error value in its cell.
  CommandEffect errors = runReport({{"Formula cell", "B2"},
                                    {"Column input cell", "A1"},
                                    {"Column input values", "0, 4"},
                                    {"button", "Add Report Worksheet"}});
  ASSERT_TRUE(std::holds_alternative<Workbook>(errors.change));
  // The undo made room, so the new report is again the second sheet. B8 holds 1/0, and the failure
  // there must not stop C8 from getting 1/4 = 0.25.
  const Cell divided = document->book().sheets[1].cellAt(7, 1);
  EXPECT_EQ(divided.errorCode(), "#DIV/0!");
  EXPECT_EQ(sensitivityInput(document->book().sheets[1], "C8"), "0.25");
}

TEST(SensitivityReport, EngineLimitsAndStoppedRunsReachTheCaller) {
  const Workbook book = sensitivityBook();
  WhatIfCommand command;
  command.kind = "sensitivity";
  command.target = {0, 1, 2};
  command.changing = {0, 1, 1};
  // The values are all alike because the limit counts entries, not distinct numbers: 50 x 50 is
  // exactly the 2,500 allowed.
  command.values = std::vector<double>(50, 1);
  command.second = WhatIfCoordinate{0, 2, 1};
  command.secondValues = std::vector<double>(50, 2);
  Outcome<WhatIfResult> fits = runWhatIfJob(command, book);
  ASSERT_TRUE(fits) << fits.error().message;
  // The builder must accept the largest table the engine gives, or a run could succeed and its
  // report still fail.
  EXPECT_TRUE(buildSensitivityReport(*fits, command, book));

  // 50 x 51 combinations: the engine's own sentence comes back as the failure.
  command.secondValues = std::vector<double>(51, 2);
  Outcome<WhatIfResult> tooMany = runWhatIfJob(command, book);
  ASSERT_FALSE(tooMany);
  // 51 values is well within the limit for one input, so it is the total of 2,550 that is refused.
  EXPECT_EQ(tooMany.error().message, "Use up to 1,000 values per input and 2,500 total finite sensitivity combinations.");

  // The token is stopped before the run begins, so the outcome does not depend on timing.
  auto stopped = std::make_shared<OperationCancellation>();
  stopped->stop();
  // Back to a size that fits, so that the limit cannot be what ends the run. A stop arrives as an
  // exception, unlike the limit, which is returned as a failed outcome.
  command.secondValues = std::vector<double>(50, 2);
  EXPECT_THROW((void)runWithCancellationToken(stopped, [&] { return runWhatIfJob(command, book); }), UserCancelledError);
}

}  // namespace
}  // namespace tarnell
