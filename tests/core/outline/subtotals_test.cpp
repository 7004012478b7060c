// Add and Remove Subtotals as functions on a workbook copy: the groups (runs, case folding,
// blanks), the formulas and labels, outline levels, the validation cut, the refusals, and the
// removal that gives back the list as it was.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "model/OutlineState.h"
#include "model/Workbook.h"
#include "outline/OutlineChange.h"
#include "outline/Subtotals.h"
#include "package-writer/StructureShift.h"

namespace tarnell {
namespace {

// Row 1: Region, Item, Amount; then one record per entry of `regions` (amounts 1, 2, 3…).
Workbook subtotalList(const std::vector<std::string>& regions) {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets[0];
  // Later calls name this sheet as "list", so the id has to match; the "unknown sheet" case below
  // changes it to provoke the refusal.
  sheet.id = "list";
  const auto put = [&](std::int64_t row, std::int64_t col, std::string input) {
    Cell cell;
    cell.input = std::move(input);
    sheet.setCell(row, col, cell);
  };
  put(0, 0, "Region");
  put(0, 1, "Item");
  put(0, 2, "Amount");
  // Cell indices count from 0 while formulas count from 1: the first record has k = 0, lands on
  // index 1 (sheet row 2) and holds "item1" and "1". Regions {"A", "A", "B", "B"} therefore fill
  // C2:C5 with 1, 2, 3, 4.
  for (std::size_t k = 0; k < regions.size(); ++k) {
    const auto row = static_cast<std::int64_t>(k + 1);
    put(row, 0, regions[k]);
    put(row, 1, "item" + std::to_string(k + 1));
    put(row, 2, std::to_string(k + 1));
  }
  return book;
}

SubtotalOptions subtotalOptions(std::size_t records, bool sort = true, bool grand = true) {
  SubtotalOptions options;
  // The header takes index 0, so the last record's row index equals the record count: 4 records
  // give A1:C5. A wrong count would leave records out or take in empty rows.
  options.range = MergeRange{{0, 0}, {static_cast<std::int64_t>(records), 2}};
  options.groupColumn = 0;
  options.valueColumns = {2};
  options.sortGroups = sort;
  options.grandTotal = grand;
  return options;
}

std::string subtotalInput(const Workbook& book, std::int64_t row, std::int64_t col) {
  return book.sheets[0].cellAt(row, col).input;
}

Workbook subtotalOk(const Outcome<Workbook>& result) {
  // ADD_FAILURE is not fatal and does not leave the test, so after a refusal the caller goes on
  // with a default-constructed Workbook; the refusal's message is reported first.
  if (!result) ADD_FAILURE() << result.error().message;
  return result ? *result : Workbook{};
}

std::string subtotalRefusal(const Outcome<Workbook>& result) {
  // An unexpected success comes back as "(accepted)", so comparing it with an expected message
  // fails with readable output.
  return result ? std::string("(accepted)") : result.error().message;
}

// The labels of the subtotal rows (column A of every row with a SUBTOTAL formula), in order.
std::vector<std::string> subtotalLabels(const Workbook& book) {
  std::vector<std::string> labels;
  // The range reaches past the lists used here, so rows pushed down by the insertion are still
  // found. The grand total row holds a SUBTOTAL formula too, so its label comes last in the
  // result.
  for (std::int64_t row : subtotalRowsInRange(MergeRange{{0, 0}, {1000, 10}}, book.sheets[0]))
    labels.push_back(subtotalInput(book, row, 0));
  return labels;
}

TEST(Subtotals, GroupsAreRunsWithCaseFoldedTextAndOneBlankGroup) {
  struct Case {
    const char* name;
    std::vector<std::string> regions;
    bool sort;
    std::vector<std::string> labels;
  };
  // The expected labels are the raw cell input, including the leading apostrophe that marks text.
  // Unsorted, East, East, West, East makes three groups because West parts the last East from the
  // first two; sorted, the three East records join. The number 1 and the text '1 get the same
  // label but stay two groups, which shows that grouping does not go by the label text.
  const std::vector<Case> cases = {
      {"runs without sorting", {"East", "East", "West", "East"}, false,
       {"'East \u00B7 Sum", "'West \u00B7 Sum", "'East \u00B7 Sum", "'Grand total \u00B7 Sum"}},
      {"sorted first", {"East", "East", "West", "East"}, true,
       {"'East \u00B7 Sum", "'West \u00B7 Sum", "'Grand total \u00B7 Sum"}},
      {"letter case folded, first record's text", {"East", "east"}, false,
       {"'East \u00B7 Sum", "'Grand total \u00B7 Sum"}},
      {"number and text differ", {"1", "'1"}, false, {"'1 \u00B7 Sum", "'1 \u00B7 Sum", "'Grand total \u00B7 Sum"}},
      {"blank and empty text are one group", {"", "'"}, false, {"'(blank) \u00B7 Sum", "'Grand total \u00B7 Sum"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Workbook book =
        subtotalOk(insertSubtotals(subtotalOptions(c.regions.size(), c.sort), "list", subtotalList(c.regions)));
    EXPECT_EQ(subtotalLabels(book), c.labels);
  }
}

TEST(Subtotals, FormulasLevelsAndGrandTotal) {
  const Workbook book = subtotalOk(insertSubtotals(subtotalOptions(4), "list", subtotalList({"A", "A", "B", "B"})));
  const Sheet& sheet = book.sheets[0];
  // 1 header, 2-3 group one, 4 subtotal, 5-6 group two, 7 subtotal, 8 grand total.
  EXPECT_EQ(subtotalInput(book, 3, 2), "=SUBTOTAL(9,C2:C3)");
  // The first subtotal row moved the second group down by one, from rows 4-5 to rows 5-6, and its
  // formula must name the moved rows.
  EXPECT_EQ(subtotalInput(book, 6, 2), "=SUBTOTAL(9,C5:C6)");
  // The grand total spans the subtotal in row 4 as well. SUBTOTAL skips cells that hold SUBTOTAL
  // themselves, so the amounts 1, 2, 3, 4 count once and give 10.
  EXPECT_EQ(subtotalInput(book, 7, 2), "=SUBTOTAL(9,C2:C7)");
  EXPECT_EQ(subtotalInput(book, 7, 0), "'Grand total \u00B7 Sum");
  EXPECT_EQ(subtotalInput(book, 3, 1), "");  // the other column only carries the bold style
  EXPECT_TRUE(sheet.cellAt(3, 1).style().bold);
  // item3 stood at index 3 in the list; one subtotal row inserted above it puts it at index 4.
  EXPECT_EQ(subtotalInput(book, 4, 1), "item3");  // the records moved down
  // Records sit at level 2 under their group's subtotal at level 1, and that sits under the grand
  // total at level 0. The header stays outside the outline.
  const std::vector<int> levels{0, 2, 2, 1, 2, 2, 1, 0};
  for (std::int64_t row = 0; row < 8; ++row)
    EXPECT_EQ(outlineStateAt(sheet.rowOutlines, row).level, levels[static_cast<std::size_t>(row)]) << "row " << row;
  // The subtotal rows follow their records, so the sheet has to say that summaries are below;
  // otherwise the outline would be read as belonging to the row above each group.
  EXPECT_EQ(sheet.outlineSummaryBelow, std::optional<bool>(true));
  EXPECT_EQ(book.calculationChanged, std::optional<bool>(true));

  // Without a grand total: records at level 1, subtotal rows without an entry; hidden rows left
  // out of the totals with the 100 forms.
  SubtotalOptions options = subtotalOptions(4, true, false);
  // Leaving out hidden rows adds 100 to the function number: average is 1 and becomes 101, just as
  // the sum's 9 would become 109.
  options.ignoreHidden = true;
  options.function = SubtotalFunction::average;
  const Workbook plain = subtotalOk(insertSubtotals(options, "list", subtotalList({"A", "A", "B", "B"})));
  EXPECT_EQ(subtotalInput(plain, 3, 2), "=SUBTOTAL(101,C2:C3)");
  EXPECT_EQ(subtotalInput(plain, 3, 0), "'A \u00B7 Average");
  // With no grand total there is one level less: the records drop from 2 to 1 and the subtotal
  // rows from 1 to 0.
  EXPECT_EQ(outlineStateAt(plain.sheets[0].rowOutlines, 1).level, 1);
  EXPECT_EQ(outlineStateAt(plain.sheets[0].rowOutlines, 3).level, 0);
  EXPECT_EQ(plain.sheets[0].outlineSummaryBelow, std::optional<bool>(true));
  // A header, 4 records and 2 subtotals fill indices 0 to 6, so index 7 is the first row after the
  // list.
  EXPECT_EQ(subtotalInput(plain, 7, 0), "");  // no grand total row
}

TEST(Subtotals, RefusalsLeaveTheWorkbookAlone) {
  const Workbook list = subtotalList({"A", "B"});
  struct Case {
    const char* name;
    std::function<void(SubtotalOptions&, Workbook&)> change;
    const char* message;
  };
  // Each entry alters the options or the workbook, which are otherwise accepted input, so the
  // message can be traced to that one change.
  const std::vector<Case> cases = {
      {"grouping column also a value column", [](SubtotalOptions& o, Workbook&) { o.valueColumns = {0, 2}; },
       kSubtotalBadRange},
      {"no value column", [](SubtotalOptions& o, Workbook&) { o.valueColumns.clear(); }, kSubtotalBadRange},
      {"value column outside", [](SubtotalOptions& o, Workbook&) { o.valueColumns = {3}; }, kSubtotalBadRange},
      {"header only", [](SubtotalOptions& o, Workbook&) { o.range.end.row = 0; }, kSubtotalBadRange},
      {"unknown sheet", [](SubtotalOptions&, Workbook& b) { b.sheets[0].id = "other"; }, kSubtotalSheetMissing},
      {"a SUBTOTAL already there, lower case and spaces",
       [](SubtotalOptions&, Workbook& b) {
         Cell cell;
         cell.input = "= subtotal( 9, C2:C2)";
         // The formula goes into the header cell B1, inside the selected range but in neither a
         // record row nor the value column. The lower case and the spaces after "=" and "(" mean
         // that a plain comparison with "=SUBTOTAL(" would miss it.
         b.sheets[0].setCell(0, 1, cell);
       },
       kSubtotalAlreadyThere},
      {"a table overlapping", [](SubtotalOptions&, Workbook& b) {
         SpreadsheetTable table;
         // The table covers C2:D5 and the selection is A1:C3, so they share just C2:C3; a partial
         // overlap is enough for the refusal.
         table.range = MergeRange{{1, 2}, {4, 3}};
         b.sheets[0].tables = std::vector<SpreadsheetTable>{table};
       },
       kSubtotalFiltered},
      {"records already at level 6", [](SubtotalOptions&, Workbook& b) {
         // With a grand total the records go two levels deeper, as the levels test shows. The
         // spreadsheet format ends at outline level 7, so a record already at 6 has no room for
         // both.
         b.sheets[0].rowOutlines = IndexMap<OutlineDimension>{{"1", outlineRecord({6, false})}};
       },
       kSubtotalRecordLevels},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SubtotalOptions options = subtotalOptions(2);
    // Options and workbook are made afresh for each case, since the change edits them in place and
    // would otherwise carry over into the next one.
    Workbook book = list;
    c.change(options, book);
    EXPECT_EQ(subtotalRefusal(insertSubtotals(options, "list", book)), c.message);
  }
}

TEST(Subtotals, AtMost250Groups) {
  std::vector<std::string> regions;
  // R0 to R250 are all different, so every record is a group of its own even without sorting: 251
  // groups, one above the limit.
  for (int k = 0; k < 251; ++k) regions.push_back("R" + std::to_string(k));
  EXPECT_EQ(subtotalRefusal(insertSubtotals(subtotalOptions(251, false, false), "list", subtotalList(regions))),
            kSubtotalTooManyGroups);
  // Dropping the last region leaves 250 groups, exactly the limit, which must still be accepted.
  regions.pop_back();
  const Workbook book =
      subtotalOk(insertSubtotals(subtotalOptions(250, false, false), "list", subtotalList(regions)));
  EXPECT_EQ(subtotalRowsInRange(MergeRange{{0, 0}, {600, 2}}, book.sheets[0]).size(), 250u);
  // Every group is one record and one subtotal, so group k has its record in sheet row 2k and its
  // subtotal in row 2k + 1. For k = 250 that is record row 500 and subtotal row 501, which is
  // index 500.
  EXPECT_EQ(subtotalInput(book, 500, 2), "=SUBTOTAL(9,C500:C500)");
}

TEST(Subtotals, ValidationRulesLoseTheSummaryRowsOfTheSelection) {
  Workbook list = subtotalList({"A", "A", "A", "A"});
  // A rule over C2:C9, past the list, and one over E2:E5 outside the selected columns.
  const auto rule = [](MergeRange range) {
    return ValidationRule(nlohmann::json{{"id", "r"}, {"ranges", nlohmann::json::array({rangeToJSON(range)})}});
  };
  // The first rule reaches beyond the last record in row 5, so the inserted rows fall inside it
  // and it has to be both stretched and cut.
  list.sheets[0].validations = std::vector<ValidationRule>{rule({{1, 2}, {8, 2}}), rule({{1, 4}, {4, 4}})};
  const Workbook book = subtotalOk(insertSubtotals(subtotalOptions(4), "list", list));
  ASSERT_TRUE(book.sheets[0].validations);
  ASSERT_EQ(book.sheets[0].validations->size(), 2u);
  // The rule grew over the two inserted rows 6 and 7 (subtotal and grand total), then lost them.
  const nlohmann::json& ranges = (*book.sheets[0].validations)[0].json()["ranges"];
  // In indices: rows 1-8 grow to 1-10 when two rows go in at 5 and 6, and taking those two out
  // leaves 1-4 and 7-10, that is C2:C5 and C8:C11. The eight cells the rule covered at first are
  // still covered.
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(rangeFromJSON(ranges[0]), (MergeRange{{1, 2}, {4, 2}}));
  EXPECT_EQ(rangeFromJSON(ranges[1]), (MergeRange{{7, 2}, {10, 2}}));
  // The second rule ends at row 5, just above the inserted rows, and lies in column E, so it is
  // neither shifted nor cut.
  EXPECT_EQ((*book.sheets[0].validations)[1], list.sheets[0].validations->at(1));
  EXPECT_EQ(subtotalInput(book, 5, 2), "=SUBTOTAL(9,C2:C5)");
}

TEST(Subtotals, ValueColumnsText) {
  // Commas, semicolons and runs of spaces all separate columns, a dollar sign is skipped and
  // letter case does not matter. The result holds column indices from 0, so B is 1.
  EXPECT_EQ(*readSubtotalValueColumns("B, c;$D  e"), (std::set<std::int64_t>{1, 2, 3, 4}));
  // Empty text is read as an empty set and not as an error; it is insertSubtotals that refuses a
  // choice without value columns.
  EXPECT_TRUE(readSubtotalValueColumns("")->empty());
  // One entry that is not a column letter refuses the whole text, even though B alone would be
  // fine.
  EXPECT_EQ(readSubtotalValueColumns("B, 12").error().message, kSubtotalValueColumnText);
  const MergeRange range{{0, 0}, {1, 3}};
  // The text "12" reads as a number and the blank could still take one, so C and D are proposed,
  // while A and B with "East" and "x" are not.
  const std::vector<Value> firstRecord{Value::text("East"), Value::text("x"), Value::text("12"), Value::blank()};
  EXPECT_EQ(defaultSubtotalValueColumns(range, [&](std::int64_t, std::int64_t col) {
              return firstRecord[static_cast<std::size_t>(col)];
            }),
            "C, D");
}

TEST(SubtotalRemoval, GivesBackTheListAsItWas) {
  const Workbook list = subtotalList({"A", "A", "B", "B"});
  const Workbook added = subtotalOk(insertSubtotals(subtotalOptions(4), "list", list));
  const MergeRange all{{0, 0}, {7, 2}};
  // The indices 3, 6 and 7 are the two subtotals and the grand total, in ascending order.
  EXPECT_EQ(removableSubtotalRows(all, added.sheets[0]), (std::vector<std::int64_t>{3, 6, 7}));
  const Workbook removed = subtotalOk(removeSubtotalRows(all, "list", added));
  for (std::int64_t row = 0; row <= 4; ++row)
    for (std::int64_t col = 0; col <= 2; ++col)
      EXPECT_EQ(subtotalInput(removed, row, col), subtotalInput(list, row, col)) << row << "," << col;
  // The outline entries disappear as a whole; they do not stay behind as records at level 0.
  EXPECT_FALSE(removed.sheets[0].rowOutlines);
}

TEST(SubtotalRemoval, OnlySummaryRowsGoAndNothingOutsideIsLost) {
  const Workbook added = subtotalOk(insertSubtotals(subtotalOptions(4), "list", subtotalList({"A", "A", "B", "B"})));
  const MergeRange columnsAtoC{{0, 0}, {7, 2}};

  // A record where someone typed their own SUBTOTAL beside the numbers stays.
  Workbook typed = added;
  Cell own;
  own.input = "=SUBTOTAL(9,C2:C2)";
  // B2 is in a record row whose amount in C2 is a plain number, so a SUBTOTAL somewhere in a row
  // is not enough to make it removable.
  typed.sheets[0].setCell(1, 1, own);
  EXPECT_EQ(removableSubtotalRows(columnsAtoC, typed.sheets[0]), (std::vector<std::int64_t>{3, 6, 7}));
  const Workbook kept = subtotalOk(removeSubtotalRows(columnsAtoC, "list", typed));
  EXPECT_EQ(subtotalInput(kept, 1, 1), "=SUBTOTAL(9,C2:C2)");

  // A label to the right of the selection blocks; a bold empty cell there does not.
  Workbook labelled = added;
  Cell label;
  label.input = "note";
  // E4 lies in the first subtotal row but outside A:C. Removal deletes complete rows, so the text
  // would be lost, and the whole request is refused, not just that row.
  labelled.sheets[0].setCell(3, 4, label);
  EXPECT_EQ(subtotalRefusal(removeSubtotalRows(columnsAtoC, "list", labelled)), kSubtotalRowHoldsMore);
  Workbook formatted = added;
  Cell bold;
  CellStyle style;
  style.bold = true;
  bold.setStyle(style);
  formatted.sheets[0].setCell(3, 4, bold);
  EXPECT_TRUE(removeSubtotalRows(columnsAtoC, "list", formatted));

  // A note on a subtotal row outside the selection blocks.
  Workbook noted = added;
  CellNote note;
  // Notes are kept in a list on the sheet and not in the cell, so E4 has no content here and the
  // removal must look at the notes separately.
  note.address = "E4";
  noted.sheets[0].notes = std::vector<CellNote>{note};
  EXPECT_EQ(subtotalRefusal(removeSubtotalRows(columnsAtoC, "list", noted)), kSubtotalRowHoldsMore);

  // Nothing to remove.
  EXPECT_EQ(subtotalRefusal(removeSubtotalRows(columnsAtoC, "list", subtotalList({"A"}))), kSubtotalRemoveCount);
}

TEST(SubtotalRemoval, AtMost251Rows) {
  // An insertion makes at most 250 subtotals and one grand total, so 251 rows are still removable
  // and the 252 built here are one too many. The message is the same as for finding none.
  Workbook book = subtotalList({});
  for (std::int64_t row = 1; row <= 252; ++row) {
    Cell cell;
    cell.input = "=SUBTOTAL(9,C1:C1)";
    book.sheets[0].setCell(row, 2, cell);
  }
  EXPECT_EQ(subtotalRefusal(removeSubtotalRows(MergeRange{{0, 0}, {252, 2}}, "list", book)), kSubtotalRemoveCount);
}

TEST(SubtotalRemoval, QuestionTexts) {
  EXPECT_EQ(removeSubtotalsQuestion(1), "Remove 1 Subtotal Rows?");
  // The comparison stops after 76 characters, just past the range text, so the rest of the
  // sentence is not fixed here. The indices 0-19 and 0-3 must appear as A1:D20.
  EXPECT_EQ(removeSubtotalsInformation(MergeRange{{0, 0}, {19, 3}}).substr(0, 76),
            "Deletes the complete worksheet rows containing SUBTOTAL formulas in A1:D20 a");
}

}  // namespace
}  // namespace tarnell
