/*
 * Builds small registries and contexts by hand and checks how a registry answers three questions:
 * whether a command is enabled, what running it gives, and which pop-up menu it offers. A test
 * adds commands first, then marks them as asking first or opening a sheet, and then queries them
 * with a context that it changes between calls. State and run both take that context as an
 * argument, so one context can be reused with new window flags or arguments. Some checks go to the
 * shared registry instead, to cover the program's own commands.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "commands/CommandRegistry.h"
#include "commands/WindowCommands.h"

namespace tarnell {
namespace {

// Copies the book into shared ownership, so a temporary from newWorkbook() may be passed. The book
// needs at least one sheet, because front() is read without a check. The areas repeat the
// selection; a test of several areas must set them itself.
CommandContext contextFor(const Workbook& book, Selection selection) {
  CommandContext context;
  context.book = std::make_shared<const Workbook>(book);
  context.sheetID = book.sheets.front().id;
  context.selection = selection;
  context.areas = {selection};
  return context;
}

TEST(CommandRegistry, RunsByIdentifierWithTheRegisteredUndoNameAndRule) {
  CommandRegistry registry;
  registry.add(Command{"markA1:", "Mark",
                       [](const CommandContext& context) {
                         CommandEffect effect;
                         Cell cell;
                         // The fallback "x" differs from the "hello" passed below, so the result
                         // shows whether the arguments reached the command.
                         cell.input = context.textArg("Text").value_or("x");
                         effect.change = CellChangeBatch{{Address{0, 0}, cell}};
                         return effect;
                       },
                       [](const CommandContext& context) {
                         // The fields are enabled, checked and title. With both flags set further
                         // down, the rule gives {false, true, no title}.
                         return CommandState{!context.window.editingCell, context.window.showFormulas, std::nullopt};
                       },
                       false});
  CommandContext context = contextFor(newWorkbook(), Selection{});
  context.args = {{"Text", "hello"}};
  const CommandEffect effect = registry.run("markA1:", context);
  ASSERT_TRUE(std::holds_alternative<CellChangeBatch>(effect.change));
  EXPECT_EQ(std::get<CellChangeBatch>(effect.change).front().second.input, "hello");
  EXPECT_EQ(effect.undoName, "Mark");

  context.window.editingCell = true;
  context.window.showFormulas = true;
  EXPECT_EQ(registry.state("markA1:", context), (CommandState{false, true, std::nullopt}));
  EXPECT_FALSE(registry.state("unknown:", context).enabled);
  EXPECT_TRUE(registry.run("unknown:", context).refused());
  // The identifier is taken since the first add, so a second one must throw instead of replacing
  // the command.
  EXPECT_THROW(registry.add(Command{"markA1:", "Again", nullptr, nullptr, false}), std::logic_error);
}

TEST(CommandRegistry, RefusesASelectionOverTheLimitCountingEveryArea) {
  CommandRegistry registry;
  bool ran = false;
  // The flag is captured by reference to show that the limit is tested before the command's own
  // code: a refused run must leave it false.
  registry.add(Command{"touch:", "Touch", [&ran](const CommandContext&) {
                         ran = true;
                         return CommandEffect::nothing();
                       },
                       nullptr, true});
  // Two areas of 60,000 cells each: each is under the limit, together they are over it.
  CommandContext context = contextFor(newWorkbook(), Selection{{0, 0}, {59'999, 0}});
  context.areas = {Selection{{0, 0}, {59'999, 0}}, Selection{{0, 2}, {59'999, 2}}};
  const CommandEffect effect = registry.run("touch:", context);
  ASSERT_TRUE(effect.refused());
  EXPECT_EQ(std::get<Refusal>(effect.change).message, kSelectionLimitMessage);
  EXPECT_FALSE(ran);
  // Dropping one area leaves 60,000 cells of the 120,000, and the same command now runs.
  context.areas.pop_back();
  EXPECT_FALSE(registry.run("touch:", context).refused());
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace tarnell

namespace tarnell {
namespace {

TEST(CommandRegistry, ACommandThatAsksFirstIsDisabledWithoutAnswersAndRunsWithThem) {
  CommandRegistry registry;
  registry.add(Command{"answerMe:", "Answer",
                       [](const CommandContext& context) {
                         // The command itself refuses without a name, so the unrefused run at the
                         // end proves that the answer got through.
                         return context.textArg("Name") ? CommandEffect::nothing() : CommandEffect::refuse("No name.");
                       },
                       nullptr, false});
  // The command has no rule of its own, so whatever disables it below comes from this mark.
  registry.setAsksFirst("answerMe:");
  CommandContext context = contextFor(newWorkbook(), Selection{});
  EXPECT_FALSE(registry.state("answerMe:", context).enabled);
  // A window that can show the command's dialog enables it; one that cannot keeps it disabled.
  context.window.canAsk = [](std::string_view id) { return id == "answerMe:"; };
  EXPECT_TRUE(registry.state("answerMe:", context).enabled);
  context.window.canAsk = [](std::string_view) { return false; };
  EXPECT_FALSE(registry.state("answerMe:", context).enabled);
  // canAsk still returns false here, so the given answer alone enables the command.
  context.args = {{"Name", "Budget"}};
  EXPECT_TRUE(registry.state("answerMe:", context).enabled);
  EXPECT_FALSE(registry.run("answerMe:", context).refused());
  // The registered program's dialogs the window cannot show yet wait the same way.
  context.args = nlohmann::json::object();
  // The arguments are empty again and canAsk still says no, which leaves a command that asks first
  // with no way to get its answers.
  EXPECT_FALSE(CommandRegistry::shared().state("goalSeek:", context).enabled);
}

// While a sheet is open over the window, what would show another waits: a command marked as
// opening a sheet and one that asks its dialog first, unless its answers are given; the rest
// keeps its own rule. The program's Save As and exports are marked.
TEST(CommandRegistry, ASheetOverTheWindowDisablesWhatWouldShowAnother) {
  CommandRegistry registry;
  // The three commands are alike and have no rule, so differences in their state can only come
  // from the two marks set next.
  for (const char* id : {"askWhere:", "answerMe:", "plain:"})
    registry.add(Command{id, "", [](const CommandContext&) { return CommandEffect::nothing(); }, nullptr, false});
  registry.setOpensSheet("askWhere:");
  registry.setAsksFirst("answerMe:");
  CommandContext context = contextFor(newWorkbook(), Selection{});
  // The window can show the dialog in all three cases; only the open sheet and the missing answers
  // can hold a command back.
  context.window.canAsk = [](std::string_view) { return true; };
  struct Case {
    bool sheetOpen;
    bool answered;
    bool askWhere, answerMe, plain;
  };
  // With no sheet open, all three are enabled. With a sheet open and no answers, only "plain:"
  // stays enabled. With a sheet open and answers given, all three are enabled again.
  for (const Case& c : {Case{false, false, true, true, true}, Case{true, false, false, false, true},
                        Case{true, true, true, true, true}}) {
    context.window.sheetOpen = c.sheetOpen;
    // The commands never read "path"; it only makes the arguments non-empty, which counts as
    // answered.
    context.args = c.answered ? nlohmann::json{{"path", "/tmp/x"}} : nlohmann::json::object();
    EXPECT_EQ(registry.state("askWhere:", context).enabled, c.askWhere) << c.sheetOpen << c.answered;
    EXPECT_EQ(registry.state("answerMe:", context).enabled, c.answerMe) << c.sheetOpen << c.answered;
    EXPECT_EQ(registry.state("plain:", context).enabled, c.plain) << c.sheetOpen << c.answered;
    EXPECT_EQ(registry.waitsForSheet("plain:", context), false);
  }
  for (const char* id : {"saveWorkbook:", "saveDocumentAs:", "exportExcel:", "exportCSV:", "exportDiagnostics:",
                         "performClose:", "refreshFromFile:"})
    EXPECT_TRUE(CommandRegistry::shared().opensSheet(id)) << id;
}

}  // namespace
}  // namespace tarnell

namespace tarnell {
namespace {

TEST(CommandRegistry, APopUpMenuOffersOnlyRegisteredCommands) {
  const CommandRegistry& registry = CommandRegistry::shared();
  // The menu comes back as a pointer, null for an identifier that has none, so it is checked
  // before the items are read.
  const std::vector<PopUpMenuItem>* sort = registry.popUpMenu("showSort:");
  ASSERT_NE(sort, nullptr);
  ASSERT_EQ(sort->size(), 3u);
  EXPECT_EQ((*sort)[0], (PopUpMenuItem{"Sort ascending (A \u2192 Z)", "sortAscending:", 0}));
  // Every item of every pop-up menu reaches a command that can run.
  for (const std::string& id : registry.identifiers()) {
    const std::vector<PopUpMenuItem>* items = registry.popUpMenu(id);
    if (!items) continue;
    for (const PopUpMenuItem& item : *items) {
      const Command* command = registry.find(item.command);
      ASSERT_NE(command, nullptr) << id << " offers " << item.command;
      // Being registered is not enough for a menu item: the command must also hold a run function.
      EXPECT_TRUE(command->run) << id << " offers " << item.command;
    }
  }
  // A command that is merely offered by a menu has no menu of its own.
  EXPECT_EQ(registry.popUpMenu("sortAscending:"), nullptr);
}

}  // namespace
}  // namespace tarnell
