// The registered commands as the window and the command-line runner reach them: every rule
// of menu validation by its command, and the selection-wide commands over every area.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/CommandRegistry.h"
#include "commands/SelectedCells.h"

namespace tarnell {
namespace {

// Returns a reference to the one shared registry; the tests here only query it and run commands,
// and add nothing to it.
const CommandRegistry& registeredCommands() { return CommandRegistry::shared(); }

Cell ruleTestCell(const std::string& input) {
  Cell cell;
  cell.input = input;
  return cell;
}

// Holds one read-only workbook that its contexts share. A context owns a share of the book, so it
// stays valid after a temporary fixture is gone, as in the Delete Sheet tests.
struct RuleTestBook {
  std::shared_ptr<const Workbook> book;
  // The areas start as the selection alone. A test of several areas appends the others or replaces
  // the list.
  CommandContext context(Selection selection = {}) const {
    CommandContext made;
    made.book = book;
    made.sheetID = book->sheets.front().id;
    made.selection = selection;
    made.areas = {selection};
    return made;
  }
};

// Takes the workbook by value, so later changes to the caller's book do not reach the fixture. A
// test must finish its edits before it calls this.
RuleTestBook ruleTestBook(Workbook book) { return RuleTestBook{std::make_shared<const Workbook>(std::move(book))}; }

// One context is carried through all the steps, so each flag stays set until it is cleared. Saving
// is switched off before refreshing is switched on; otherwise the last check would pass because of
// the save and prove nothing about the refresh.
TEST(MenuRules, RefreshFromFileNeedsAFileNoSaveAndNoRefresh) {
  const RuleTestBook fixture = ruleTestBook(newWorkbook());
  CommandContext context = fixture.context();
  EXPECT_FALSE(registeredCommands().state("refreshFromFile:", context).enabled);  // untitled
  context.window.hasFile = true;
  EXPECT_TRUE(registeredCommands().state("refreshFromFile:", context).enabled);
  context.window.saving = true;
  EXPECT_FALSE(registeredCommands().state("refreshFromFile:", context).enabled);
  EXPECT_TRUE(registeredCommands().state("saveWorkbook:", context).enabled);  // Save stays while a save runs
  context.window.saving = false;
  context.window.refreshing = true;
  EXPECT_FALSE(registeredCommands().state("refreshFromFile:", context).enabled);
}

TEST(MenuRules, SaveSaveAsDuplicateAndCloseWaitForARefresh) {
  const RuleTestBook fixture = ruleTestBook(newWorkbook());
  CommandContext context = fixture.context();
  for (const char* id : {"saveWorkbook:", "saveDocumentAs:", "duplicateDocument:", "performClose:"}) {
    // The previous turn of the loop left this flag true, so it is cleared before the enabled
    // check.
    context.window.refreshing = false;
    EXPECT_TRUE(registeredCommands().state(id, context).enabled) << id;
    context.window.refreshing = true;
    EXPECT_FALSE(registeredCommands().state(id, context).enabled) << id;
  }
}

// Asks for the state of "alignCells:" once for each tag and collects those that are checked. A
// cell without a horizontal alignment checks no horizontal item, and its vertical default depends
// on where its style came from: bottom (tag 5) with a source style, middle (tag 4) without one.
// The cell centred both ways checks 1, 4 and 6.
TEST(MenuRules, AlignmentCheckMarksFollowTheActiveCell) {
  Workbook book = newWorkbook();
  Cell fromFile = ruleTestCell("1");
  CellStyle loaded;
  loaded.sourceStyleID = 3;  // read from the file, no vertical alignment: bottom
  fromFile.setStyle(loaded);
  book.sheets[0].setCell(0, 0, fromFile);
  Cell made = ruleTestCell("2");  // styled here, no vertical alignment: middle
  made.setStyle(CellStyle{});
  book.sheets[0].setCell(1, 0, made);
  Cell centred = ruleTestCell("3");
  CellStyle both;
  both.horizontal = "center";
  both.vertical = "center";
  centred.setStyle(both);
  book.sheets[0].setCell(2, 0, centred);
  const RuleTestBook fixture = ruleTestBook(book);
  const auto checkedTags = [&](Address cell) {
    std::vector<int> tags;
    // The selection is the single cell asked about, which makes it the active cell.
    CommandContext context = fixture.context(Selection{cell, cell});
    for (int tag = 0; tag <= 6; ++tag) {
      context.tag = tag;
      const CommandState state = registeredCommands().state("alignCells:", context);
      // The items stay enabled whether or not they are checked, so the two values are tested
      // apart.
      EXPECT_TRUE(state.enabled);
      if (state.checked) tags.push_back(tag);
    }
    return tags;
  };
  EXPECT_EQ(checkedTags({0, 0}), (std::vector<int>{5}));
  EXPECT_EQ(checkedTags({1, 0}), (std::vector<int>{4}));
  EXPECT_EQ(checkedTags({2, 0}), (std::vector<int>{1, 4, 6}));
}

TEST(MenuRules, ShowFormulasIsCheckedWhileFormulasShow) {
  const RuleTestBook fixture = ruleTestBook(newWorkbook());
  CommandContext context = fixture.context();
  // The expected state has no title: the command shows its state by the check mark alone and keeps
  // its name.
  EXPECT_EQ(registeredCommands().state("toggleShowFormulas:", context), (CommandState{true, false, std::nullopt}));
  context.window.showFormulas = true;
  EXPECT_EQ(registeredCommands().state("toggleShowFormulas:", context), (CommandState{true, true, std::nullopt}));
}

TEST(MenuRules, RelativeAbsoluteReferencesOnlyWhileAFormulaIsTyped) {
  const RuleTestBook fixture = ruleTestBook(newWorkbook());
  CommandContext context = fixture.context();
  context.window.editingCell = true;  // typing text, not a formula
  EXPECT_FALSE(registeredCommands().state("switchAbsoluteReference:", context).enabled);
  // editingCell stays true, so the formula flag is what turns the command on.
  context.window.editingFormula = true;
  EXPECT_TRUE(registeredCommands().state("switchAbsoluteReference:", context).enabled);
}

TEST(MenuRules, DeleteSheetNeedsASecondSheetHiddenOnesCount) {
  // The confirmation's answer comes with the context, as from the confirmation dialog.
  const auto confirmed = [](const RuleTestBook& fixture) {
    CommandContext context = fixture.context();
    // Delete Sheet asks first and this context has no canAsk, so without an answer it would be
    // disabled whatever the number of sheets.
    context.args = {{"button", "Delete Sheet"}};
    return context;
  };
  Workbook book = newWorkbook();
  EXPECT_FALSE(registeredCommands().state("deleteSheet:", confirmed(ruleTestBook(book))).enabled);
  // The copy brings the first sheet's id and name along; both are replaced so that the two sheets
  // can be told apart.
  Sheet hidden = book.sheets[0];
  hidden.id = "hidden-second";
  hidden.name = "Hidden";
  hidden.hidden = true;
  book.sheets.push_back(hidden);
  EXPECT_TRUE(registeredCommands().state("deleteSheet:", confirmed(ruleTestBook(book))).enabled);
}

TEST(MenuRules, WorkspaceBarsAreCheckedByTheirTag) {
  const RuleTestBook fixture = ruleTestBook(newWorkbook());
  CommandContext context = fixture.context();
  // Maps a bar's tag to whether it is shown. The values are mixed, so a rule that ignored the tag
  // would fail for some of them.
  context.window.workspaceBars = {{0, true}, {1, false}, {2, true}, {3, true}, {4, false}};
  for (const auto& [tag, shown] : context.window.workspaceBars) {
    context.tag = tag;
    EXPECT_EQ(registeredCommands().state("toggleWorkspaceBar:", context).checked, shown) << tag;
  }
  // A tag that is missing from the map must read as unchecked, not fail.
  context.tag = 9;  // no such bar
  EXPECT_FALSE(registeredCommands().state("toggleWorkspaceBar:", context).checked);
}

TEST(MenuRules, FocusModeIsCheckedWhileOn) {
  const RuleTestBook fixture = ruleTestBook(newWorkbook());
  CommandContext context = fixture.context();
  EXPECT_FALSE(registeredCommands().state("toggleFocus:", context).checked);
  context.window.focusMode = true;
  EXPECT_TRUE(registeredCommands().state("toggleFocus:", context).checked);
}

// Unlike the toggles with a check mark, this command reports its state through the title, which
// names the action a click would take.
TEST(MenuRules, FullScreenNamesWhatItWillDo) {
  const RuleTestBook fixture = ruleTestBook(newWorkbook());
  CommandContext context = fixture.context();
  EXPECT_EQ(registeredCommands().state("toggleFullScreen:", context).title, "Enter Full Screen");
  context.window.fullScreen = true;
  EXPECT_EQ(registeredCommands().state("toggleFullScreen:", context).title, "Exit Full Screen");
}

// The commands that once waited for their features are all registered for real: each runs
// (or is the window's own), and the rules they brought are their own.
TEST(RegisteredCommands, TheCommandsOnceWaitingForTheirFeaturesAreReal) {
  const RuleTestBook one = ruleTestBook(newWorkbook());
  for (const char* id :
       {"copyCells:", "cutCells:", "pasteCells:", "showPasteSpecial:", "addSheet:", "renameSheet:", "duplicateSheet:",
        "deleteSheet:", "insertRows:", "insertColumns:", "deleteRows:", "deleteColumns:", "mergeCells:", "unmergeCells:",
        "alignCells:", "formatCells:", "clearFormatting:", "detailedBorders:", "customNumberFormat:", "indentCells:",
        "namedCellStyles:", "copyFormatting:", "paintFormatting:", "sortAscending:", "sortDescending:",
        "showAdvancedSort:", "removeDuplicateRecords:", "freezeAtSelection:", "freezeSelectedRows:",
        "freezeSelectedColumns:"}) {
    const Command* command = registeredCommands().find(id);
    ASSERT_NE(command, nullptr) << id;
    // Either function is enough, since a command that the window carries out itself may have a
    // rule and nothing to run.
    EXPECT_TRUE(command->rule || command->run) << id;
  }
  // Delete Sheet needs a second sheet; the alignment items are checked by the active cell's.
  const auto asking = [](const RuleTestBook& fixture) {
    CommandContext context = fixture.context();
    // No answer is given here, unlike in the confirmed context of the earlier Delete Sheet test.
    // The dialog can be shown, so the refusal for one sheet comes from the command's own rule.
    context.window.canAsk = [](std::string_view) { return true; };  // its question can be shown
    return context;
  };
  EXPECT_FALSE(registeredCommands().state("deleteSheet:", asking(one)).enabled);
  Workbook two = newWorkbook();
  Sheet second = defaultSheet();
  second.id = "second";
  second.name = "Second";
  two.sheets.push_back(second);
  EXPECT_TRUE(registeredCommands().state("deleteSheet:", asking(ruleTestBook(two))).enabled);
  CommandContext left = one.context();
  // The active cell A1 is empty and has no alignment set, so the item with tag 0 must not be
  // checked.
  left.tag = 0;
  EXPECT_FALSE(registeredCommands().state("alignCells:", left).checked);
}

// Clear Contents reaches every area and leaves alone what an active filter or
// visible-cells-only hides.
TEST(RegisteredCommands, ClearContentsActsOnEveryAreaAndLeavesHiddenRowsAlone) {
  // Fills B2:B4 and D2:D4. Addresses are zero-based, so row 1 here is row 2 on the sheet.
  Workbook book = newWorkbook();
  for (int row = 1; row <= 3; ++row) {
    book.sheets[0].setCell(row, 1, ruleTestCell("b" + std::to_string(row)));
    book.sheets[0].setCell(row, 3, ruleTestCell("d" + std::to_string(row)));
  }
  // Lists the addresses in the order of the batch. If the command refused, std::get would throw
  // and the test would fail.
  const auto clearedAddresses = [](const CommandEffect& effect) {
    std::vector<Address> addresses;
    for (const auto& [address, cell] : std::get<CellChangeBatch>(effect.change)) addresses.push_back(address);
    return addresses;
  };
  // Two areas: B2:B4 and D2.
  RuleTestBook plain = ruleTestBook(book);
  CommandContext context = plain.context(Selection{{1, 1}, {3, 1}});
  // The area is added after B2:B4, yet D2 comes second in the result: the batch goes by row and
  // then by column, not area by area.
  context.areas.push_back(Selection{{1, 3}, {1, 3}});
  EXPECT_EQ(clearedAddresses(registeredCommands().run("clearCells:", context)),
            (std::vector<Address>{{1, 1}, {1, 3}, {2, 1}, {3, 1}}));

  // Row 3 filtered out by an active filter: kept.
  Workbook filtered = book;
  // The excluded 2 is a zero-based row, sheet row 3, so B3 is missing from the expected addresses
  // while B2 and B4 are cleared.
  filtered.sheets[0].recordFilter =
      RecordFilter(nlohmann::json{{"columns", nlohmann::json::array({nlohmann::json{{"column", 1}}})}, {"excluded", {2}}});
  RuleTestBook withFilter = ruleTestBook(filtered);
  CommandContext filteredContext = withFilter.context(Selection{{1, 1}, {3, 1}});
  EXPECT_EQ(clearedAddresses(registeredCommands().run("clearCells:", filteredContext)), (std::vector<Address>{{1, 1}, {3, 1}}));

  // Row 3 hidden: cleared unless visible-cells-only is on.
  Workbook hidden = book;
  // The same row is now hidden by hand rather than by a filter. That alone does not protect it:
  // all three cells are cleared until the window flag is set.
  hidden.sheets[0].hiddenRows = std::vector<std::int64_t>{2};
  RuleTestBook withHidden = ruleTestBook(hidden);
  CommandContext hiddenContext = withHidden.context(Selection{{1, 1}, {3, 1}});
  EXPECT_EQ(clearedAddresses(registeredCommands().run("clearCells:", hiddenContext)).size(), 3u);
  hiddenContext.window.visibleCellsOnly = true;
  EXPECT_EQ(clearedAddresses(registeredCommands().run("clearCells:", hiddenContext)), (std::vector<Address>{{1, 1}, {3, 1}}));
}

TEST(RegisteredCommands, BoldOverTwoAreasAndTheLimitCountedOverAll) {
  Workbook book = newWorkbook();
  book.sheets[0].setCell(0, 0, ruleTestCell("a"));
  RuleTestBook fixture = ruleTestBook(book);
  CommandContext context = fixture.context(Selection{{0, 0}, {0, 0}});
  // Adds F6:F7, which hold no cells yet. The batch must still have 1 + 2 = 3 entries, so empty
  // cells in an area get a styled cell of their own.
  context.areas.push_back(Selection{{5, 5}, {6, 5}});
  const CommandEffect bold = registeredCommands().run("toggleBold:", context);
  ASSERT_TRUE(std::holds_alternative<CellChangeBatch>(bold.change));
  const CellChangeBatch& batch = std::get<CellChangeBatch>(bold.change);
  ASSERT_EQ(batch.size(), 3u);
  for (const auto& [address, cell] : batch) EXPECT_TRUE(cell.style().bold) << cellKey(address);
  EXPECT_EQ(bold.undoName, "Bold");

  // Two columns of 60,000 cells make 120,000. The real command must refuse with the same message
  // as the one made up for the registry test, so it has to be registered with the limit switched
  // on.
  context.areas = {Selection{{0, 0}, {59'999, 0}}, Selection{{0, 1}, {59'999, 1}}};
  const CommandEffect over = registeredCommands().run("toggleBold:", context);
  ASSERT_TRUE(over.refused());
  EXPECT_EQ(std::get<Refusal>(over.change).message, kSelectionLimitMessage);
}

// The freeze limit compares with the rows the grid shows: hidden rows do not scroll.
TEST(RegisteredCommands, FreezeComparesWithTheDisplayedRows) {
  Workbook book = newWorkbook();
  // The sheet keeps its ten rows in both runs. Only displayedRows changes, so a limit that used
  // rowCount would let the first run through.
  book.sheets[0].rowCount = 10;
  RuleTestBook fixture = ruleTestBook(book);
  CommandContext context = fixture.context();
  // Freezing one row would leave 1 - 1 = 0 rows to scroll, so the command refuses. With ten
  // displayed rows, nine remain and it goes ahead.
  context.displayedRows = 1;  // every row but the first hidden
  const CommandEffect refused = registeredCommands().run("toggleFreeze:", context);
  ASSERT_TRUE(refused.refused());
  EXPECT_EQ(std::get<Refusal>(refused.change).message, "Keep at least one scrolling row and column.");
  context.displayedRows = 10;
  const CommandEffect frozen = registeredCommands().run("toggleFreeze:", context);
  // A freeze changes the sheet and not its cells, so the effect carries a whole workbook instead
  // of a batch of cells.
  ASSERT_TRUE(std::holds_alternative<Workbook>(frozen.change));
  EXPECT_EQ(std::get<Workbook>(frozen.change).sheets[0].frozenRowCount, 1);
  EXPECT_EQ(frozen.undoName, "Freeze Panes");
}

}  // namespace
}  // namespace tarnell
