// Defining, changing and deleting defined names as values, and through the registry and the
// document's commit as one undo step.
#include <gtest/gtest.h>

#include "commands/CommandRegistry.h"
#include "document/CommandCommit.h"
#include "document/TarnellDocument.h"
#include "model/Uuid.h"
#include "names/DefinedNameEdit.h"
#include "platform/Alerts.h"

namespace tarnell {
namespace {

// Builds a name with a fresh id and stores the formula exactly as given, with no rule applied, so
// a fixture can hold names that validateNameEdit would refuse. The hidden field is written only
// when asked for; otherwise it keeps its initial state.
DefinedName namesTestName(std::string name, std::string formula, std::optional<std::string> sheetID = std::nullopt,
                          bool hidden = false) {
  DefinedName made;
  made.id = newUUIDText();
  made.name = std::move(name);
  made.formula = std::move(formula);
  made.sheetID = std::move(sheetID);
  if (hidden) made.hidden = true;
  return made;
}

// Sheets "Sales" and "Bob's"; names: Budget (hidden), _xlnm.Print_Area, _XLPM.x, sales (workbook),
// Item10, item2, Item1.
Workbook namesTestBook() {
  // The order of the names matters: the tests reach them by index, with 0 the hidden Budget, 1
  // _xlnm.Print_Area, 3 sales and 4 Item10. Insert new ones at the end.
  Workbook book = newWorkbook();
  book.sheets[0].name = "Sales";
  Sheet second = book.sheets[0];
  // The second sheet starts as a copy of the first, so it needs its own id; scopes are stored as
  // sheet ids and would otherwise fit both sheets.
  second.id = newUUIDText();
  second.name = "Bob's";
  book.sheets.push_back(second);
  book.names = std::vector<DefinedName>{
      namesTestName("Budget", "'Sales'!$A$1", std::nullopt, true), namesTestName("_xlnm.Print_Area", "'Sales'!$A$1"),
      namesTestName("_XLPM.x", "'Sales'!$A$1"), namesTestName("sales", "'Sales'!$A$1"),
      namesTestName("Item10", "'Sales'!$A$1"), namesTestName("item2", "'Sales'!$A$1"),
      namesTestName("Item1", "'Sales'!$A$1")};
  return book;
}

// Turns either result into one string, so a single comparison covers success and refusal, and a
// failed check prints the refusal sentence.
std::string namesTestOutcome(const std::variant<Workbook, FileError>& result) {
  if (const FileError* error = std::get_if<FileError>(&result)) return error->message;
  return "ok";
}

TEST(DefinedNameEdit, ListsOnlyEditableNamesInNaturalOrderWithScopes) {
  Workbook book = namesTestBook();
  std::vector<DefinedName> names = *book.names;
  // One name scoped to a real sheet, and one whose scope id matches no sheet; the second is still
  // listed, under the title "Workbook".
  names.push_back(namesTestName("Local", "'Sales'!$B$2", book.sheets[1].id));
  names.push_back(namesTestName("Orphan", "'Sales'!$B$2", std::string("no-such-sheet")));
  book.names = names;
  std::vector<std::string> listed;
  for (const DefinedName& entry : listedDefinedNames(book))
    listed.push_back(entry.name + "@" + definedNameScopeTitle(entry, book));
  // Digits compare as numbers and case is ignored: item2 comes before Item10 because 2 < 10, and
  // sales follows Orphan. The hidden name and the two with reserved prefixes are absent.
  EXPECT_EQ(listed, (std::vector<std::string>{"Item1@Workbook", "item2@Workbook", "Item10@Workbook", "Local@Bob's",
                                              "Orphan@Workbook", "sales@Workbook"}));
}

TEST(DefinedNameEdit, NewNamesFollowTheRules) {
  const Workbook book = namesTestBook();
  const std::string sheetScope = book.sheets[0].id;
  struct Case {
    std::string name;
    std::string reference;
    std::optional<std::string> scope;
    std::string outcome;
    std::string stored;
  };
  // Accepted references lose the outer blanks and the "=", take the sheet's own spelling and
  // become absolute: " =sales!b2:c3 \n" is stored as 'Sales'!$B$2:$C$3. Duplicates are judged per
  // scope and without case, so "Sales" clashes with the workbook's sales but is free on a sheet,
  // while "budget" clashes even with a hidden name. A reference without a sheet, such as A1:B2, is
  // refused.
  const std::vector<Case> cases = {
      {"Revenue", " =sales!b2:c3 \n", std::nullopt, "ok", "'Sales'!$B$2:$C$3"},
      {"Revenue", "=sales!b2", std::nullopt, "ok", "'Sales'!$B$2"},
      {"Quoted", "'Bob''s'!A1:A4", std::nullopt, "ok", "'Bob''s'!$A$1:$A$4"},
      {"Sales", "Sales!A1", std::nullopt, kNamesDuplicateSentence, ""},
      {"Sales", "Sales!A1", sheetScope, "ok", "'Sales'!$A$1"},
      {"budget", "Sales!A1", std::nullopt, kNamesDuplicateSentence, ""},
      {"_xlnm.print_area", "Sales!A1", std::nullopt, kNamesInvalidSentence, ""},
      {"A1", "Sales!A1", std::nullopt, kNamesInvalidSentence, ""},
      {"", "Sales!A1", std::nullopt, kNamesInvalidSentence, ""},
      {"Two words", "Sales!A1", std::nullopt, kNamesInvalidSentence, ""},
      {"Range", "A1:B2", std::nullopt, kNamesInvalidSentence, ""},
      {"Range", "Nowhere!A1", std::nullopt, kNamesInvalidSentence, ""},
      {"Range", "Sales!B2:A", std::nullopt, kNamesInvalidSentence, ""},
      {"Range", "Sales!A1", std::string("gone"), kNamesInvalidSentence, ""},
  };
  for (const Case& c : cases) {
    // Each case starts from the same unchanged book, which is why "Revenue" can be added twice
    // without a clash.
    const std::variant<Workbook, FileError> result =
        validateNameEdit(newDefinedNameDraft(c.name, c.reference, c.scope), book);
    ASSERT_EQ(namesTestOutcome(result), c.outcome) << c.name << " " << c.reference;
    // A refusal holds a FileError, so std::get<Workbook> below would throw.
    if (c.outcome != "ok") continue;
    const Workbook& changed = std::get<Workbook>(result);
    ASSERT_EQ(changed.names->size(), book.names->size() + 1);
    EXPECT_EQ(changed.names->back().formula, c.stored) << c.reference;
    EXPECT_EQ(changed.names->back().sheetID, c.scope);
    EXPECT_EQ(changed.calculationChanged, std::optional<bool>(true));
    // Everything that was there stays, in its order.
    EXPECT_TRUE(std::equal(book.names->begin(), book.names->end(), changed.names->begin()));
  }
}

TEST(DefinedNameEdit, EditsKeepNameAndScopeAndTheLimitBindsOnlyNewNames) {
  const Workbook book = namesTestBook();
  const DefinedName sales = (*book.names)[3];
  // The draft keeps the id of sales, so it replaces that entry in place: index 3 gets the new
  // formula and the count stays the same.
  DefinedName draft = sales;
  draft.formula = "=Sales!C3:D4";
  std::variant<Workbook, FileError> result = validateNameEdit(draft, book);
  ASSERT_EQ(namesTestOutcome(result), "ok");
  EXPECT_EQ((*std::get<Workbook>(result).names)[3].formula, "'Sales'!$C$3:$D$4");
  EXPECT_EQ(std::get<Workbook>(result).names->size(), book.names->size());

  draft.name = "Revenue";
  EXPECT_EQ(namesTestOutcome(validateNameEdit(draft, book)), kNamesKeepNameSentence);
  // The name is put back so that the scope is the only difference left to refuse.
  draft.name = "sales";
  draft.sheetID = book.sheets[0].id;
  EXPECT_EQ(namesTestOutcome(validateNameEdit(draft, book)), kNamesKeepNameSentence);
  DefinedName hidden = (*book.names)[0];
  hidden.formula = "Sales!B1";
  EXPECT_EQ(namesTestOutcome(validateNameEdit(hidden, book)), kNamesReservedSentence);

  Workbook full = book;
  // Fills the book up to the limit, starting with N7 because seven names are already there. They
  // go straight into the vector, so the rule that refuses cell-like names such as A1 isn't applied
  // to them.
  std::vector<DefinedName> many = *book.names;
  while (many.size() < kMaximumDefinedNames) many.push_back(namesTestName("N" + std::to_string(many.size()), "Sales!A1"));
  full.names = many;
  EXPECT_EQ(namesTestOutcome(validateNameEdit(newDefinedNameDraft("Fresh", "Sales!A1", std::nullopt), full)),
            kNamesLimitSentence);
  // Starts again from sales, since the draft above carries a changed scope. Replacing an entry
  // adds none, so a full book still accepts it.
  draft = sales;
  draft.formula = "Sales!B9";
  EXPECT_EQ(namesTestOutcome(validateNameEdit(draft, full)), "ok");
}

TEST(DefinedNameEdit, DeleteRemovesOnlyAnEditableName) {
  const Workbook book = namesTestBook();
  const std::optional<Workbook> without = deleteDefinedName(book, (*book.names)[3].id);
  ASSERT_TRUE(without);
  EXPECT_EQ(without->names->size(), book.names->size() - 1);
  EXPECT_FALSE(findListedDefinedName(*without, "SALES", std::nullopt));
  // Item10 moves from index 4 to 3 to close the gap.
  EXPECT_EQ((*without->names)[3].name, "Item10");  // the others keep their order
  EXPECT_EQ(without->calculationChanged, std::optional<bool>(true));
  EXPECT_FALSE(deleteDefinedName(book, (*book.names)[0].id));  // hidden
  EXPECT_FALSE(deleteDefinedName(book, (*book.names)[1].id));  // reserved
  EXPECT_FALSE(deleteDefinedName(book, "no such id"));
}

// Runs the "showNames:" command against a real document holding the test book, with alerts
// collected in a vector instead of being presented.
class NamesCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // The presenter captures this fixture, so TearDown must put the previous one back before the
    // fixture is destroyed.
    previous_ = setAlertPresenter([this](const std::string& message) { alerts.push_back(message); });
    document = std::make_shared<TarnellDocument>();
    const Workbook book = namesTestBook();
    document->replaceBook(book);
    document->setSavedSnapshot(book);
  }
  void TearDown() override { setAlertPresenter(previous_); }

  // Takes the book from the document at each call, so a run sees what earlier runs and undos left,
  // then commits the command's effect to that same document.
  CommandCommitResult run(nlohmann::json args) {
    CommandContext made;
    made.book = std::make_shared<const Workbook>(document->book());
    made.sheetID = document->book().sheets[0].id;
    made.selection = Selection{{0, 0}, {0, 0}};
    made.areas = {made.selection};
    made.args = std::move(args);
    return commitCommandEffect(*document, made.sheetID, CommandRegistry::shared().run("showNames:", made));
  }

  std::shared_ptr<TarnellDocument> document;
  std::vector<std::string> alerts;

 private:
  AlertPresenter previous_;
};

TEST_F(NamesCommand, AddApplyDeleteAreOneUndoStepEach) {
  const std::vector<DefinedName> before = *document->book().names;
  // The Named Ranges panel runs it on its answers.
  ASSERT_NE(CommandRegistry::shared().find("showNames:"), nullptr);
  EXPECT_TRUE(CommandRegistry::shared().find("showNames:")->run);

  // The arguments are keyed by the panel's labels, and the scope is given as a sheet title; the
  // lookup below finds the name under that sheet's id.
  CommandCommitResult result =
      run({{"button", "Add"}, {"Name", "Totals"}, {"Scope", "Bob's"}, {"Refers to", "=sales!a1:b2"}});
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.undoName, "Define Name");
  const std::optional<DefinedName> added =
      findListedDefinedName(document->book(), "totals", document->book().sheets[1].id);
  ASSERT_TRUE(added);
  EXPECT_EQ(added->formula, "'Sales'!$A$1:$B$2");
  // A single undo must bring back the whole earlier list, which shows that the commit made one
  // step.
  ASSERT_TRUE(document->undo());
  EXPECT_EQ(*document->book().names, before);

  result = run({{"button", "Apply"}, {"Name", "SALES"}, {"Scope", "Workbook"}, {"Refers to", "Sales!D4"}});
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(findListedDefinedName(document->book(), "sales", std::nullopt)->formula, "'Sales'!$D$4");

  result = run({{"button", "Delete"}, {"Name", "sales"}, {"Scope", "Workbook"}});
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.undoName, "Delete Name");
  EXPECT_FALSE(findListedDefinedName(document->book(), "sales", std::nullopt));
  ASSERT_TRUE(document->undo());
  // Only the deletion is undone: the formula is the applied $D$4, not the fixture's $A$1.
  EXPECT_EQ(findListedDefinedName(document->book(), "sales", std::nullopt)->formula, "'Sales'!$D$4");

  // Refusals change nothing.
  const Workbook unchanged = document->book();
  // Apply on a missing name and Delete on a reserved one give the same sentence, as neither is
  // among the listed names.
  for (const auto& [args, sentence] : std::vector<std::pair<nlohmann::json, std::string>>{
           {{{"button", "Add"}, {"Name", "Budget"}, {"Scope", "Workbook"}, {"Refers to", "Sales!A1"}},
            kNamesDuplicateSentence},
           {{{"button", "Apply"}, {"Name", "Gone"}, {"Scope", "Workbook"}, {"Refers to", "Sales!A1"}},
            kNamesChangedSentence},
           {{{"button", "Delete"}, {"Name", "_xlnm.Print_Area"}, {"Scope", "Workbook"}}, kNamesChangedSentence},
           {{{"button", "Add"}, {"Name", "A1"}, {"Scope", "Workbook"}, {"Refers to", "Sales!A1"}},
            kNamesInvalidSentence}}) {
    result = run(args);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, sentence);
  }
  // Compared once after all four refusals, so a change to the names left by any of them would show
  // here.
  EXPECT_EQ(*document->book().names, *unchanged.names);
}

}  // namespace
}  // namespace tarnell
