// The rules of a typed cell edit: opening refusals, each step of a commit, the paste limit.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "editing/CellCommit.h"
#include "editing/CellEntry.h"
#include "input_cell.h"
#include "model/Queries.h"

namespace tarnell {
namespace {

using json = nlohmann::json;

// A pivot over D1:E4, a shared array anchored at H1 over H1:H3, a validated F1:F5 that only
// the judge below rejects ("bad"), and a rich-text cell at A1.
Workbook commitBook() {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets[0];
  WorkbookPivot pivot;
  // Both corners belong to the range: rows 0 to 3 and columns 3 to 4 are D1:E4.
  pivot.output = MergeRange{{0, 3}, {3, 4}};
  sheet.pivots = std::vector<WorkbookPivot>{pivot};
  sheet.validations = std::vector<ValidationRule>{PreservedRecord(json{{"ranges", json::array({"F1:F5"})}, {"enforce", true}})};
  Cell anchor = inputCell("=SEQUENCE(3)");
  anchor.setFormulaKind("array");
  anchor.setArrayRef("H1:H3");
  sheet.setCell(0, 7, anchor);
  Cell member;
  // H2 has no input of its own; its link to H1 alone marks it as part of the array. H3 gets no
  // stored cell, so the tests aim at H2.
  member.setSpillParent("H1");
  sheet.setCell(1, 7, member);
  Cell rich = inputCell("Hello");
  // The runs joined together spell the input, "He" + "llo". The cached value is set so that a
  // later test can see a commit drop it.
  rich.setRichRuns(std::vector<RichRun>{RichRun{"He", {}}, RichRun{"llo", {}}});
  rich.cachedValue = "Hello";
  sheet.setCell(0, 0, rich);
  return book;
}

// A case with a refusal expects exactly that message. Without one it expects a plan, and only then
// is unchanged compared.
struct CommitCase {
  const char* name;
  Address address;
  std::string text;
  std::optional<std::string> refusal;
  bool unchanged = false;
};

TEST(CellCommit, EachStepOfACommitInOrder) {
  // The judge is shared state outside this test, so the previous one is kept and put back at the
  // end.
  const ValidationJudge previous = setValidationJudge(
      [](const ValidationRule&, const Cell& candidate, const Workbook&, const Sheet&, const CalculationSnapshot*) {
        // The rule itself is ignored here; only the text "bad" fails. The validation cases use F3,
        // which lies inside the rule's F1:F5.
        return std::optional<bool>(candidate.input != "bad");
      });
  const Workbook book = commitBook();
  const std::string id = book.sheets[0].id;
  // A cell holds 32,767 characters, counted in UTF-16 units: a character outside the Basic
  // Multilingual Plane counts two, one of two or three UTF-8 bytes counts one.
  const std::string limit(kMaxCellTextUnits, 'x');
  std::string accents, faces;
  // Each é is two UTF-8 bytes but one UTF-16 unit, so this text is 65,534 bytes long and still
  // exactly at the limit. Counting bytes would refuse it.
  for (std::size_t i = 0; i < kMaxCellTextUnits; ++i) accents += "\u00E9";
  // Integer division gives 16,383 faces, or 32,766 units. One unit is left: "a" fills it, while
  // another face makes 32,768 and is refused.
  for (std::size_t i = 0; i < kMaxCellTextUnits / 2; ++i) faces += "\U0001F600";
  // The leading apostrophe of a literal is not measured, so 32,768 typed units pass in that case.
  // Most length cases use B5, which is empty and outside the pivot, array and validated ranges, so
  // no other rule can decide them.
  const std::vector<CommitCase> cases = {
      {"plain number", {4, 1}, "12", std::nullopt},
      {"exactly the limit", {4, 1}, limit, std::nullopt},
      {"one character over", {4, 1}, limit + "y", std::string(kCellTextLimitMessage)},
      {"the limit after a literal's apostrophe", {4, 1}, "'" + limit, std::nullopt},
      {"the limit in two-byte characters", {4, 1}, accents, std::nullopt},
      {"one two-byte character over", {4, 1}, accents + "\u00E9", std::string(kCellTextLimitMessage)},
      {"the limit with characters of two units", {4, 1}, faces + "a", std::nullopt},
      {"one unit over with characters of two units", {4, 1}, faces + "\U0001F600", std::string(kCellTextLimitMessage)},
      {"not UTF-8", {4, 1}, std::string("\xff", 1), std::string("Inputs and formulas must be UTF-8 text.")},
      {"same text", {0, 0}, "Hello", std::nullopt, true},
      {"empty into empty", {8, 8}, "", std::nullopt, true},
      {"validation", {2, 5}, "bad", validationRejectionMessage(2, 5)},
      {"validation passes", {2, 5}, "good", std::nullopt},
      {"pivot output", {1, 3}, "9", std::string(kPivotOutputMessage)},
      {"array member", {1, 7}, "9", std::string(kArrayCommitMessage)},
      {"outside the sheet", {kMaxRows, 0}, "1", std::string("The cell A100001 lies outside the sheet.")},
  };
  for (const CommitCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Planning returns a result and leaves the book as it is, so the cases do not depend on one
    // another.
    const auto planned = planCellCommit(book, nullptr, id, c.address, c.text);
    if (c.refusal) {
      ASSERT_TRUE(std::holds_alternative<Refusal>(planned));
      EXPECT_EQ(std::get<Refusal>(planned).message, *c.refusal);
    } else {
      ASSERT_TRUE(std::holds_alternative<CellCommitPlan>(planned));
      const CellCommitPlan& plan = std::get<CellCommitPlan>(planned);
      EXPECT_EQ(plan.unchanged, c.unchanged);
      EXPECT_EQ(plan.cell.input, c.text);
      EXPECT_EQ(plan.address, c.address);
    }
  }
  setValidationJudge(previous);
}

TEST(CellCommit, MissingSheetProtectionAndSpilledResultsRefuse) {
  Workbook book = commitBook();
  const std::string id = book.sheets[0].id;
  // An empty string stands for an accepted plan, so comparing with "" below means that the commit
  // is allowed.
  const auto refusalOf = [](const std::variant<CellCommitPlan, Refusal>& planned) {
    return std::holds_alternative<Refusal>(planned) ? std::get<Refusal>(planned).message : std::string();
  };
  EXPECT_EQ(refusalOf(planCellCommit(book, nullptr, "gone", {0, 0}, "1")), kMissingSheetDraftMessage);

  CalculationSnapshot snapshot;
  CalculatedCell spilled;
  spilled.value = Value::number(2);
  spilled.anchor = Address{0, 9};
  // The book stores nothing in column J, so only the snapshot can tell that J2 holds a result
  // spilled from J1.
  snapshot.cells[CellKey{id, Address{1, 9}}] = spilled;
  // The anchor's own entry names itself as anchor. Having an anchor is therefore not enough to
  // refuse an edit: J2 is refused because its anchor is another cell, while J1 stays editable.
  CalculatedCell anchor = spilled;
  snapshot.cells[CellKey{id, Address{0, 9}}] = anchor;
  EXPECT_EQ(refusalOf(planCellCommit(book, &snapshot, id, {1, 9}, "5")), kArrayCommitMessage);
  EXPECT_EQ(refusalOf(planCellCommit(book, &snapshot, id, {0, 9}, "5")), "");
  // Opening an editor and committing refuse the same cell with different messages.
  EXPECT_EQ(cellEditOpeningRefusal(book.sheets[0], {1, 9}, &snapshot), kArrayEditBeginMessage);
  EXPECT_EQ(cellEditOpeningRefusal(book.sheets[0], {0, 9}, &snapshot), std::nullopt);
  EXPECT_EQ(cellEditOpeningRefusal(book.sheets[0], {1, 3}, nullptr), kPivotOutputMessage);
  // Without a snapshot, H2 is still refused, through the parent stored in the cell.
  EXPECT_EQ(cellEditOpeningRefusal(book.sheets[0], {1, 7}, nullptr), kArrayEditBeginMessage);

  // A cell without a locked value counts as locked; an unlocked one opens.
  Sheet& sheet = book.sheets[0];
  // The sheet is a reference into the book, so the commits planned below see the protection as
  // well.
  sheet.protection = EditingProtection{{{"sheet", "1"}}};
  // B7 is not stored at all and still counts as locked.
  EXPECT_EQ(cellEditOpeningRefusal(sheet, {6, 1}, nullptr), lockedCellMessage(6, 1));
  Cell open = inputCell("");
  CellStyle unlocked;
  unlocked.locked = false;
  open.setStyle(unlocked);
  sheet.setCell(6, 2, open);
  EXPECT_EQ(cellEditOpeningRefusal(sheet, {6, 2}, nullptr), std::nullopt);
  EXPECT_TRUE(std::holds_alternative<CellCommitPlan>(planCellCommit(book, nullptr, id, {6, 2}, "4")));
  // The commit checks protection itself and does not rely on the editor having refused to open.
  EXPECT_FALSE(refusalOf(planCellCommit(book, nullptr, id, {6, 1}, "4")).empty());
}

// A text past the limit that a file brought is kept while its editor closes on it unchanged or
// only its characters' styles change; any other text typed there is measured.
TEST(CellCommit, AHeldTextPastTheLimitIsMeasuredOnlyWhenItChanges) {
  Workbook book = commitBook();
  const std::string id = book.sheets[0].id;
  const std::string held(kMaxCellTextUnits + 10, 'f');
  // Stored straight into the sheet, since a commit would refuse these 32,777 units.
  book.sheets[0].setCell(9, 0, inputCell(held));
  const auto unchanged = planCellCommit(book, nullptr, id, {9, 0}, held);
  ASSERT_TRUE(std::holds_alternative<CellCommitPlan>(unchanged));
  EXPECT_TRUE(std::get<CellCommitPlan>(unchanged).unchanged);
  const std::vector<RichRun> runs = {RichRun{held, {}}};
  // Passing runs makes this a change of style, yet the text equals the stored one and is not
  // measured.
  const auto restyled = planCellCommit(book, nullptr, id, {9, 0}, held, runs);
  ASSERT_TRUE(std::holds_alternative<CellCommitPlan>(restyled));
  EXPECT_EQ(std::get<CellCommitPlan>(restyled).cell.input, held);
  // Removing one character leaves 32,776 units, still over the limit: a shorter text gets no
  // exception.
  for (const std::string& changed : {held + "g", held.substr(1)}) {
    const auto planned = planCellCommit(book, nullptr, id, {9, 0}, changed);
    ASSERT_TRUE(std::holds_alternative<Refusal>(planned));
    EXPECT_EQ(std::get<Refusal>(planned).message, kCellTextLimitMessage);
  }
}

TEST(CellCommit, RunsAndClearedFieldsOfTheStoredCell) {
  const Workbook book = commitBook();
  const std::string id = book.sheets[0].id;
  // Runs survive only while the shown text still matches them. "'Hello" is a literal that shows
  // "Hello", so they stay; "Hello!" no longer fits, and a formula, number or logical value carries
  // none.
  const struct {
    std::string text;
    bool keepsRuns;
  } cases[] = {{"=B1", false}, {"12", false}, {"true", false}, {"'Hello", true}, {"Hello!", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto planned = planCellCommit(book, nullptr, id, {0, 0}, c.text);
    ASSERT_TRUE(std::holds_alternative<CellCommitPlan>(planned));
    const Cell& cell = std::get<CellCommitPlan>(planned).cell;
    EXPECT_EQ(cell.richRuns().has_value(), c.keepsRuns);
    // The cached value belonged to the old input, so it goes even when the runs are kept.
    EXPECT_FALSE(cell.cachedValue.has_value());
  }
  // A draft's own runs are stored even when the text is unchanged; a formula never keeps runs.
  const std::vector<RichRun> bold = {RichRun{"Hello", {}}};
  const auto restyled = planCellCommit(book, nullptr, id, {0, 0}, "Hello", bold);
  ASSERT_TRUE(std::holds_alternative<CellCommitPlan>(restyled));
  // The text is the same, but one run "Hello" differs from the stored "He" and "llo", so the plan
  // counts as a change.
  EXPECT_FALSE(std::get<CellCommitPlan>(restyled).unchanged);
  EXPECT_EQ(std::get<CellCommitPlan>(restyled).cell.richRuns(), bold);
  // Landing requires both the text and the runs to match what the sheet holds. The stored cell has
  // runs, so asking for none fails even with the right text.
  EXPECT_TRUE(commitLanded(book, id, {0, 0}, "Hello", book.sheets[0].cellAt(0, 0).richRuns()));
  EXPECT_FALSE(commitLanded(book, id, {0, 0}, "Hello", std::nullopt));
  EXPECT_FALSE(commitLanded(book, "gone", {0, 0}, "Hello", std::nullopt));
}

TEST(CellCommit, PasteLimitCountsWhatTheSelectionReplaces) {
  // The arguments are the current length, the selected length and the pasted length; the result is
  // current − selected + pasted. Here 10 − 0 + 32,757 is exactly 32,767, and one unit more is
  // refused.
  EXPECT_EQ(editorPasteRefusal(10, 0, kMaxCellTextUnits - 10), std::nullopt);
  EXPECT_EQ(editorPasteRefusal(10, 0, kMaxCellTextUnits - 9), kPasteTooLongMessage);
  // Replacing a full cell's whole text with another full one passes, because the selection is
  // subtracted first.
  EXPECT_EQ(editorPasteRefusal(kMaxCellTextUnits, kMaxCellTextUnits, kMaxCellTextUnits), std::nullopt);
  EXPECT_EQ(editorPasteRefusal(0, 0, kMaxCellTextUnits + 1), kPasteTooLongMessage);
  // The first flag moves down and the second right; the third reverses either direction and does
  // nothing alone.
  EXPECT_EQ(commitMoveForKey(true, false, false), CommitMove::down);
  EXPECT_EQ(commitMoveForKey(true, false, true), CommitMove::up);
  EXPECT_EQ(commitMoveForKey(false, true, false), CommitMove::right);
  EXPECT_EQ(commitMoveForKey(false, true, true), CommitMove::left);
  EXPECT_EQ(commitMoveForKey(false, false, true), CommitMove::none);
}

}  // namespace
}  // namespace tarnell
