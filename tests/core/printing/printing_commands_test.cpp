// The printing commands through the registry: Set and Clear Print Area (names matched
// ignoring case), page breaks, titles, and the Page Setup and Headers and Footers answers.
#include <gtest/gtest.h>

#include <memory>

#include "commands/CommandRegistry.h"
#include "printing/PrintAreas.h"
#include "printing/PrintTitles.h"
#include "printing/PrintingCommands.h"

namespace tarnell {
namespace {

// The apostrophe in the name is deliberate. A formula has to put such a name in quotes and double
// the apostrophe, giving 'Bob''s', and the expected formulas below depend on it.
Workbook printingCommandsBook() {
  Workbook book;
  Sheet sheet = defaultSheet();
  sheet.id = "S";
  sheet.name = "Bob's";
  book.sheets = {sheet};
  return book;
}

// Runs a command by its id on a shared, constant copy of the book. The caller's book stays as it
// was, and any change comes back inside the effect. The selection is also passed as the only area.
CommandEffect printingRun(std::string_view id, const Workbook& book, Selection selection,
                          nlohmann::json args = nlohmann::json::object()) {
  CommandContext context;
  context.book = std::make_shared<const Workbook>(book);
  context.sheetID = "S";
  context.selection = selection;
  context.areas = {selection};
  context.args = std::move(args);
  return CommandRegistry::shared().run(id, context);
}

// The result refers into the effect, and the callers pass a temporary one that is gone at the end
// of the statement, so they must copy the workbook into a value as the tests do. If there is no
// change, the test is marked failed and an empty book is returned, which avoids the exception
// std::get would throw.
const Workbook& printingChanged(const CommandEffect& effect) {
  EXPECT_TRUE(std::holds_alternative<Workbook>(effect.change)) << (effect.refused() ? std::get<Refusal>(effect.change).message : "no change");
  static const Workbook none;
  return std::holds_alternative<Workbook>(effect.change) ? std::get<Workbook>(effect.change) : none;
}

TEST(PrintingCommands, SetAndClearPrintAreaMatchNamesIgnoringCase) {
  const Workbook book = printingCommandsBook();
  // The corners are given from bottom right to top left, and the formula still comes out as A1 to
  // C3.
  const Workbook set = printingChanged(printingRun("setPrintArea:", book, Selection{{2, 2}, {0, 0}}));
  ASSERT_TRUE(set.names);
  ASSERT_EQ(set.names->size(), 1u);
  EXPECT_EQ(set.names->front().formula, "'Bob''s'!$A$1:$C$3");
  EXPECT_EQ(set.names->front().hidden, true);
  // The same area again changes nothing; another replaces the formula of the one name.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(printingRun("setPrintArea:", set, Selection{{0, 0}, {2, 2}}).change));
  // A single cell is written as a range with equal ends.
  const Workbook again = printingChanged(printingRun("setPrintArea:", set, Selection{{4, 1}, {4, 1}}));
  ASSERT_EQ(again.names->size(), 1u);
  EXPECT_EQ(again.names->front().formula, "'Bob''s'!$B$5:$B$5");

  Workbook imported = book;
  DefinedName name;
  name.id = "KEEP";
  name.name = "_XLNM.PRINT_AREA";
  name.formula = "'Bob''s'!$A$1:$B$2";
  name.sheetID = "S";
  // Both names have the same text and differ in their sheet. Setting the area on S has to pick the
  // right one, keep its id and imported spelling, and leave the name of sheet T alone.
  DefinedName other = name;
  other.id = "OTHER";
  other.sheetID = "T";
  imported.names = std::vector<DefinedName>{name, other};
  const Workbook replaced = printingChanged(printingRun("setPrintArea:", imported, Selection{{0, 0}, {9, 3}}));
  ASSERT_EQ(replaced.names->size(), 2u);
  EXPECT_EQ(replaced.names->front().id, "KEEP");
  EXPECT_EQ(replaced.names->front().name, "_XLNM.PRINT_AREA");
  EXPECT_EQ(replaced.names->front().formula, "'Bob''s'!$A$1:$D$10");
  // Clearing removes only the name that belongs to this sheet, so the one of sheet T is the single
  // name left.
  const Workbook cleared = printingChanged(printingRun("clearPrintArea:", replaced, Selection{}));
  ASSERT_TRUE(cleared.names);
  ASSERT_EQ(cleared.names->size(), 1u);
  EXPECT_EQ(cleared.names->front().id, "OTHER");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(printingRun("clearPrintArea:", book, Selection{}).change));
}

TEST(PrintingCommands, PageBreaksInsertReplaceAndRemove) {
  const Workbook book = printingCommandsBook();
  // A row break goes above the selected row, and above row 0 there is nothing to separate. Column
  // 3 does not help; the same cell is fine for a column break further down.
  const CommandEffect first = printingRun("insertRowPageBreak:", book, Selection{{0, 3}, {0, 3}});
  ASSERT_TRUE(first.refused());
  EXPECT_EQ(std::get<Refusal>(first.change).message, kPageBreakFirstCellMessage);

  Workbook withAutomatic = book;
  withAutomatic.sheets[0].printSettings = SheetPrintSettings{};
  // Row 9 already has an automatic break over part of the width. Inserting there replaces it with
  // a manual one over all columns, so the list does not get two entries for one row. The automatic
  // break at 4 stays untouched.
  withAutomatic.sheets[0].printSettings->rowBreaks = {PrintBreak{4, 0, 16'383, false}, PrintBreak{9, 0, 100, false}};
  const Workbook inserted = printingChanged(printingRun("insertRowPageBreak:", withAutomatic, Selection{{9, 2}, {9, 2}}));
  EXPECT_EQ(inserted.sheets[0].printSettings->rowBreaks,
            (std::vector<PrintBreak>{PrintBreak{4, 0, 16'383, false}, PrintBreak{9, 0, 16'383, true}}));
  const Workbook column = printingChanged(printingRun("insertColumnPageBreak:", book, Selection{{0, 3}, {0, 3}}));
  EXPECT_EQ(column.sheets[0].printSettings->columnBreaks, (std::vector<PrintBreak>{PrintBreak{3, 0, 1'048'575, true}}));
  EXPECT_EQ(column.sheets[0].printSettings->left, 0.7);  // the sheet gained the default settings

  // Only manual breaks are cleared. With just the automatic one left, a second run has nothing to
  // remove and reports no change.
  const Workbook removed = printingChanged(printingRun("clearPrintBreaks:", inserted, Selection{}));
  EXPECT_EQ(removed.sheets[0].printSettings->rowBreaks, (std::vector<PrintBreak>{PrintBreak{4, 0, 16'383, false}}));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(printingRun("clearPrintBreaks:", removed, Selection{}).change));

  Workbook readOnly = book;
  // Row 5 would be a valid place for a break, so the refusal can only come from the sheet, and its
  // own reason is passed on as the message.
  readOnly.sheets[0].readOnlyReason = "This sheet cannot be edited.";
  const CommandEffect refused = printingRun("insertRowPageBreak:", readOnly, Selection{{5, 0}, {5, 0}});
  ASSERT_TRUE(refused.refused());
  EXPECT_EQ(std::get<Refusal>(refused.change).message, "This sheet cannot be edited.");
}

TEST(PrintingCommands, TitlesFormParsesWritesAndRefuses) {
  const Workbook book = printingCommandsBook();
  // Dollar signs and small letters are accepted on input. The stored formula always has the sheet
  // name, the dollar signs and capitals, with the rows before the columns.
  const Workbook titled =
      printingChanged(printingRun("repeatingPrintTitles:", book, Selection{}, {{"Rows", "$1:$3"}, {"Columns", "a:c"}}));
  ASSERT_TRUE(titled.names);
  EXPECT_EQ(titled.names->front().formula, "'Bob''s'!$1:$3,'Bob''s'!$A:$C");
  const Outcome<PrintTitleRanges> read = resolvePrintTitles(titled, titled.sheets[0]);
  ASSERT_TRUE(read.ok());
  // The text offered for editing leaves out the dollar signs, and the form takes it in that shape
  // as well.
  EXPECT_EQ(printTitleRowsText(*read), "1:3");
  EXPECT_EQ(printTitleColumnsText(*read), "A:C");
  // Empty and blank answers both remove the titles. Since this was the only name, the whole list
  // becomes unset instead of staying behind empty.
  const Workbook cleared =
      printingChanged(printingRun("repeatingPrintTitles:", titled, Selection{}, {{"Rows", ""}, {"Columns", " "}}));
  EXPECT_FALSE(cleared.names);

  struct Case {
    const char* rows;
    const char* columns;
    std::string_view message;
  };
  // An answer that is not a pair, such as "3" or "A", gets the sentence for its own field. A pair
  // that cannot be used gets the limit sentence: row 0, reversed ends, 100,001 rows, XFE just past
  // the last column XFD, or numbers given for columns.
  const Case cases[] = {{"3", "", kPrintTitleRowsMessage},   {"0:2", "", kPrintTitleLimitMessage},
                        {"5:3", "", kPrintTitleLimitMessage}, {"1:100001", "", kPrintTitleLimitMessage},
                        {"", "A", kPrintTitleColumnsMessage}, {"", "A:XFE", kPrintTitleLimitMessage},
                        {"", "1:2", kPrintTitleLimitMessage}, {"", "AAAA:B", kPrintTitleLimitMessage}};
  for (const Case& c : cases) {
    const CommandEffect effect = printingRun("repeatingPrintTitles:", book, Selection{}, {{"Rows", c.rows}, {"Columns", c.columns}});
    ASSERT_TRUE(effect.refused()) << c.rows << c.columns;
    EXPECT_EQ(std::get<Refusal>(effect.change).message, c.message) << c.rows << c.columns;
  }

  Workbook other = book;
  DefinedName name;
  name.id = "T";
  name.name = "_xlnm.Print_Titles";
  // The sheet's titles point to another sheet. The command refuses and does not overwrite them,
  // although the new answer is valid by itself.
  name.formula = "Data!$1:$1";
  name.sheetID = "S";
  other.names = std::vector<DefinedName>{name};
  const CommandEffect refused = printingRun("repeatingPrintTitles:", other, Selection{}, {{"Rows", "1:2"}});
  ASSERT_TRUE(refused.refused());
  EXPECT_EQ(std::get<Refusal>(refused.change).message, kPrintTitleOtherSheetMessage);
}

TEST(PrintingCommands, PageSetupAndHeaderFooterAnswers) {
  SheetPrintSettings imported;
  imported.paper = 7;
  imported.customWidth = 500;
  imported.customHeight = 700;
  imported.header = 0.4;
  imported.rowBreaks = {PrintBreak{5, 0, 16'383, true}};
  // The answer naming the imported paper keeps its code and custom size. A leading plus sign is
  // allowed in the scale, and members without an answer, such as the breaks, carry over.
  Outcome<SheetPrintSettings> kept = applyPageSetupAnswers(imported, {{"Paper", "Imported paper 7"}, {"Scale %", "+75"}});
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(kept->paper, 7);
  EXPECT_EQ(kept->customWidth, 500);
  EXPECT_EQ(kept->scale, 75);
  EXPECT_EQ(kept->rowBreaks, imported.rowBreaks);
  // Choosing a known paper drops the custom size, which belonged to the imported code.
  Outcome<SheetPrintSettings> letter = applyPageSetupAnswers(imported, {{"Paper", "US Letter"}, {"Orientation", "Landscape"}});
  ASSERT_TRUE(letter.ok());
  EXPECT_EQ(letter->paper, 1);
  EXPECT_FALSE(letter->customWidth);
  EXPECT_TRUE(letter->landscape);
  // The number has to fill the whole answer: a percent sign, a leading space or nothing at all is
  // refused with the form's own sentence. "5" further down is a proper number but below the
  // minimum of 10, so there the general check answers.
  for (const char* scale : {"75%", " 75", ""})
    EXPECT_EQ(applyPageSetupAnswers(imported, {{"Scale %", scale}}).error().message, kPageSetupNumbersMessage) << scale;
  EXPECT_EQ(applyPageSetupAnswers(imported, {{"Scale %", "5"}}).error().message, kPrintSettingsMessage);
  // 4 + 4.5 inches use up the full 8.5 inches of Letter and leave no width to print on.
  EXPECT_EQ(applyPageSetupAnswers(SheetPrintSettings{}, {{"Paper", "US Letter"}, {"Left margin", "4"}, {"Right margin", "4.5"}})
                .error()
                .message,
            kPrintSettingsMessage);

  const SheetPrintSettings none;
  // These answers match what a sheet without headers already shows, so no header and footer record
  // is created and the settings stay equal to the original.
  Outcome<SheetPrintSettings> untouched = applyHeaderFooterAnswers(none, {{"Header", ""}, {"Scale with worksheet", true}});
  ASSERT_TRUE(untouched.ok());
  EXPECT_EQ(*untouched, none);
  // Only answered members are stored: the scaling flag is written as false, while the alignment
  // flag stays unset. Unlike the scale, the page number may have spaces around it.
  Outcome<SheetPrintSettings> written = applyHeaderFooterAnswers(
      none, {{"Header", "&CLine one\nPage &P"}, {"Scale with worksheet", false}, {"First page number", " +7 "}});
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(written->headerFooter->oddHeader, "&CLine one\nPage &P");
  EXPECT_EQ(written->headerFooter->scaleWithDocument, false);
  EXPECT_FALSE(written->headerFooter->alignWithMargins);
  EXPECT_EQ(written->firstPageNumber, 7);
  EXPECT_EQ(written->useFirstPageNumber, true);
  // Emptying the field turns the number off but keeps the 7, so the stored value is not lost.
  Outcome<SheetPrintSettings> automatic = applyHeaderFooterAnswers(*written, {{"First page number", ""}});
  ASSERT_TRUE(automatic.ok());
  EXPECT_EQ(automatic->useFirstPageNumber, false);
  EXPECT_EQ(automatic->firstPageNumber, 7);
  // The form stops well before the stored limit of 32'767 units; 256 characters are already too
  // many here.
  EXPECT_EQ(applyHeaderFooterAnswers(none, {{"Footer", std::string(256, 'x')}}).error().message, kHeaderFooterLengthMessage);
  SheetPrintSettings longStored;
  longStored.headerFooter = PrintHeaderFooter{};
  longStored.headerFooter->oddHeader = std::string(300, 'x');
  // A stored text longer than the form allows is accepted when it comes back unchanged. Otherwise
  // nobody could alter the footer margin of such a sheet without first shortening its header.
  Outcome<SheetPrintSettings> kept300 =
      applyHeaderFooterAnswers(longStored, {{"Header", std::string(300, 'x')}, {"Footer margin (in)", "0.5"}});
  ASSERT_TRUE(kept300.ok());
  EXPECT_EQ(kept300->footer, 0.5);
  // 0 and 32768 lie just outside the valid range and 1.5 is not whole. The form answers with its
  // own sentence before the general check is reached.
  for (const char* number : {"0", "32768", "1.5"})
    EXPECT_EQ(applyHeaderFooterAnswers(none, {{"First page number", number}}).error().message, kFirstPageNumberMessage);
  for (const char* margin : {"abc", " 0.3"})
    EXPECT_EQ(applyHeaderFooterAnswers(none, {{"Header margin (in)", margin}}).error().message, kHeaderFooterMarginMessage);
}

}  // namespace
}  // namespace tarnell
