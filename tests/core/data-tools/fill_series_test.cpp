// Fill and Fill Series: the series rules on their own, and the commands through the registry,
// committed by the document as one undo step.
#include <gtest/gtest.h>

#include "commands/CommandRegistry.h"
#include "document/CommandCommit.h"
#include "document/TarnellDocument.h"
#include "fill/FillSeries.h"
#include "platform/Alerts.h"

namespace tarnell {
namespace {

// Builds the sheet under test from address and input pairs; cells not listed stay blank. Keys must
// be valid addresses, because the parse result is dereferenced without a check. The sheet is
// returned by value, so it outlives the workbook it was taken from.
Sheet fillSheet(const std::vector<std::pair<std::string, std::string>>& cells) {
  Workbook book = newWorkbook();
  Sheet sheet = book.sheets[0];
  for (const auto& [key, input] : cells) {
    const Address at = *parseAddress(key);
    Cell cell;
    cell.input = input;
    sheet.setCell(at.row, at.col, cell);
  }
  return sheet;
}

// Turns "A1:A4" into its two corners. The text must parse as a range, since a failed parse is not
// checked here.
MergeRange fillRange(const std::string& text) {
  const auto corners = *parseRange(text);
  return MergeRange{corners.first, corners.second};
}

// Keeps only the written inputs, in the order the change set iterates. The expected lists depend
// on that order: filling A1:C1 leftwards from C1 = 1 by 2 gives 5 in A1 and 3 in B1, so the list
// reads 5, 3 although B1 lies nearer the seed.
std::vector<std::string> inputsOf(const CellChangeSet& changes) {
  std::vector<std::string> inputs;
  for (const auto& [address, cell] : changes) inputs.push_back(cell.input);
  return inputs;
}

TEST(FillSeries, SeriesAndCopiesAsTheSeedsAsk) {
  using K = FillSeriesKind;
  using D = FillDirection;
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> cells;
    const char* area;
    D direction;
    // Counted from the edge the fill starts at: the top for down, the bottom for up, the right for
    // left.
    std::int64_t seeds;
    K kind;
    std::optional<double> step;  // none: inferred
    std::vector<std::string> expected;  // the targets' inputs in address order
  };
  // With more than two seeds the inferred step is not continued from the last seed. Seeds 1, 2, 4
  // give a step of 1 counted from the first, so A4 is 1 + 3 = 4 and A5 is 5. A lone seed steps by
  // 1. The months row reads 29 February, 31 March and 30 April: March gets its 31 back because
  // February's clamped day is not carried on.
  const std::vector<Case> cases = {
      {"copy moves relative references", {{"A1", "=B1"}}, "A1:A4", D::down, 1, K::copy, {}, {"=B2", "=B3", "=B4"}},
      {"one row selected writes nothing", {{"A1", "5"}}, "A1:C1", D::down, 1, K::copy, {}, {}},
      {"two seeds step 2", {{"A1", "1"}, {"A2", "3"}}, "A1:A6", D::down, 2, K::linear, {}, {"5", "7", "9", "11"}},
      {"three seeds count from the edge", {{"A1", "1"}, {"A2", "2"}, {"A3", "4"}}, "A1:A5", D::down, 3, K::linear, {},
       {"4", "5"}},
      {"fractional step", {{"A1", "1"}, {"A2", "2.5"}}, "A1:A4", D::down, 2, K::linear, {}, {"4", "5.5"}},
      {"fill up grows away from the edge", {{"A4", "10"}}, "A1:A4", D::up, 1, K::linear, {}, {"13", "12", "11"}},
      {"fill left", {{"C1", "1"}}, "A1:C1", D::left, 1, K::linear, 2.0, {"5", "3"}},
      {"numbered text keeps zeros", {{"A1", "Item 001"}}, "A1:A3", D::down, 1, K::linear, {}, {"'Item 002", "'Item 003"}},
      {"numbered text grows a digit", {{"A1", "Item 099"}}, "A1:A2", D::down, 1, K::linear, {}, {"'Item 100"}},
      {"a hyphen inside text is not a sign", {{"A1", "ID-005"}}, "A1:A3", D::down, 1, K::linear, {},
       {"'ID-006", "'ID-007"}},
      {"x-5 continues upward", {{"A1", "x-5"}}, "A1:A2", D::down, 1, K::linear, {}, {"'x-6"}},
      {"literal number text", {{"A1", "'5"}}, "A1:A3", D::down, 1, K::linear, {}, {"'6", "'7"}},
      {"last number of the text", {{"A1", "A12B34"}}, "A1:A2", D::down, 1, K::linear, {}, {"'A12B35"}},
      {"a formula seed copies for every kind", {{"A1", "=B1*2"}}, "A1:A3", D::down, 1, K::linear, {},
       {"=B2*2", "=B3*2"}},
      {"seed count equal to the line", {{"A1", "1"}, {"A2", "2"}}, "A1:A2", D::down, 2, K::linear, {}, {}},
      // 31 January 2024 is serial 45322: month ends clamp, each target from the start.
      {"months from 31 January", {{"A1", "45322"}}, "A1:A4", D::down, 1, K::months, {}, {"45351", "45382", "45412"}},
      {"years", {{"A1", "45322"}}, "A1:A2", D::down, 1, K::years, {}, {"45688"}},
      // Friday 2 February 2024 (45324): Monday, Tuesday; a step of 5 is a week.
      {"weekdays skip the weekend", {{"A1", "45324"}}, "A1:A3", D::down, 1, K::weekdays, {}, {"45327", "45328"}},
      {"weekdays by five", {{"A1", "45324"}}, "A1:A2", D::down, 1, K::weekdays, 5.0, {"45331"}},
      // Saturday 3 February 2024 (45325): the first weekday move lands on Monday.
      {"weekdays from a weekend", {{"A1", "45325"}}, "A1:A2", D::down, 1, K::weekdays, {}, {"45327"}},
      {"time of day carries", {{"A1", "45322.25"}}, "A1:A2", D::down, 1, K::days, {}, {"45323.25"}},
  };
  for (const Case& c : cases) {
    FillRequest request;
    request.area = fillRange(c.area);
    request.direction = c.direction;
    request.seedCount = c.seeds;
    request.kind = c.kind;
    // An inferred step overrides the number in the request. The 0 set below is only a filler:
    // taken literally, it could not lead from 1 and 3 to 5 and 7.
    request.stepInferred = !c.step;
    request.step = c.step.value_or(0);
    // No value reader is passed here, so number and date seeds must be plain numbers in the cell
    // input; that is why the dates are written as serials.
    const Outcome<CellChangeSet> changes = computeFillSeries(fillSheet(c.cells), request);
    // The outcome must hold a value before it is dereferenced below. A failure here leaves the
    // whole test, so later rows of the table do not run.
    ASSERT_TRUE(changes) << c.name << ": " << changes.error().message;
    // Comparing whole lists also catches extra writes: the seeds themselves must not appear, and
    // an area without targets must give an empty set.
    EXPECT_EQ(inputsOf(*changes), c.expected) << c.name;
  }
}

TEST(FillSeries, RefusalsAreTheirSentences) {
  using K = FillSeriesKind;
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> cells;
    const char* area;
    std::int64_t seeds;
    K kind;
    double step;
    bool merged;
    const char* sentence;
  };
  // Each row breaks one rule and must return that rule's sentence. A1:B50001 is 2 x 50,001 =
  // 100,002 cells, and it shares its sentence with the seed count and step checks. In the overflow
  // row, 1e308 + 1e308 exceeds the largest double and becomes infinite.
  const std::vector<Case> cases = {
      {"no seeds", {{"A1", "1"}}, "A1:A3", 0, K::linear, 0, false, kFillSeedCountMessage},
      {"more seeds than cells", {{"A1", "1"}}, "A1:A3", 4, K::linear, 0, false, kFillSeedCountMessage},
      {"over the cell limit", {{"A1", "1"}}, "A1:B50001", 1, K::copy, 0, false, kFillSeedCountMessage},
      {"non-finite step", {{"A1", "1"}}, "A1:A3", 1, K::linear, std::numeric_limits<double>::infinity(), false,
       kFillSeedCountMessage},
      {"a merge in the area", {{"A1", "1"}}, "A1:A3", 1, K::linear, 1, true, kFillMergedMessage},
      {"blank seed in a series", {}, "A1:A3", 1, K::linear, 1, false, kFillSeedKindMessage},
      {"numbered text by days", {{"A1", "Item 1"}}, "A1:A3", 1, K::days, 1, false, kFillSeedKindMessage},
      {"numbered text fraction", {{"A1", "Item 1"}}, "A1:A3", 1, K::linear, 0.5, false, kFillNumberedTextMessage},
      {"calendar fraction step", {{"A1", "45322"}}, "A1:A3", 1, K::months, 1.5, false, kFillCalendarMessage},
      {"calendar out of range", {{"A1", "3000000"}}, "A1:A3", 1, K::years, 1, false, kFillCalendarMessage},
      {"overflow", {{"A1", "1e308"}}, "A1:A3", 1, K::linear, 1e308, false, kFillNonFiniteMessage},
  };
  for (const Case& c : cases) {
    Sheet sheet = fillSheet(c.cells);
    // The merge A2:B2 sticks out of A1:A3, so touching the area is enough for a refusal; it need
    // not lie inside it.
    if (c.merged) sheet.merges = std::vector<MergeRange>{fillRange("A2:B2")};
    FillRequest request;
    request.area = fillRange(c.area);
    request.seedCount = c.seeds;
    request.kind = c.kind;
    request.step = c.step;
    // The step has to count as given. If it were inferred, the infinite, fractional and
    // overflowing steps in the table would be ignored and those rows would test nothing.
    request.stepInferred = false;
    const Outcome<CellChangeSet> changes = computeFillSeries(sheet, request);
    ASSERT_FALSE(changes) << c.name;
    EXPECT_EQ(changes.error().message, c.sentence) << c.name;
  }
}

// The seed's text and its number come in separately: the sheet holds the text, which sets the
// form, and the reader passed to the call supplies the number, which sets the arithmetic.
TEST(FillSeries, SeedsTypedAsDatesMoneyOrPercentContinueInTheirForm) {
  // The calculation reads these seeds as numbers; the series writes what it would read back.
  struct Case {
    const char* seed;
    double value;
    std::vector<std::string> expected;
  };
  // 31/01/2024 and 1/31/24 are the same day in opposite orders. The 31 can only be a day, so each
  // text settles its own order, and the results keep it along with the zero padding and the year's
  // length: 01/02/2024 against 2/1/24.
  const std::vector<Case> cases = {
      {"31/01/2024", 45322, {"01/02/2024", "02/02/2024"}},
      {"2024-01-31", 45322, {"2024-02-01", "2024-02-02"}},
      {"1/31/24", 45322, {"2/1/24", "2/2/24"}},
      {"$5", 5, {"$6", "$7"}},
      {"5%", 0.05, {"6%", "7%"}},
      {"1,000", 1000, {"1,001", "1,002"}},
      {"$1,999.5", 1999.5, {"$2,000.5", "$2,001.5"}},
  };
  for (const Case& c : cases) {
    // Direction and seed count keep their defaults, which here act as down and one seed: A1 is
    // read, A2 and A3 are written.
    FillRequest request;
    request.area = fillRange("A1:A3");
    // The seed is a char pointer, so one side is made a std::string to compare the characters and
    // not the addresses. Percent goes through the linear kind because its step is a fraction of
    // one.
    request.kind = c.seed == std::string("5%") ? FillSeriesKind::linear : FillSeriesKind::days;
    request.stepInferred = false;
    // The step is in the units of the value, not of the text: 5% is 0.05, and adding 0.01 gives
    // 6%.
    request.step = c.seed == std::string("5%") ? 0.01 : 1;
    // The reader returns this number for whatever address it is asked, which is enough because A1
    // is the only seed.
    const double value = c.value;
    const Outcome<CellChangeSet> changes =
        computeFillSeries(fillSheet({{"A1", c.seed}}), request, [value](const Address&) { return value; });
    ASSERT_TRUE(changes) << c.seed << ": " << changes.error().message;
    EXPECT_EQ(inputsOf(*changes), c.expected) << c.seed;
  }
}

// Runs registered commands against a real document. Each test starts with A1 = "=C1+1", a bold
// "Item 7" in B1, and 10, 20, 30 in C1:C3; the tests' expected values rest on these cells.
class FillCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The presenter captures this fixture, so the previous one is kept and put back in TearDown;
    // otherwise a later alert would call into a destroyed object.
    previous_ = setAlertPresenter([this](const std::string& message) { alerts.push_back(message); });
    Workbook book = newWorkbook();
    book.sheets[0] = fillSheet({{"A1", "=C1+1"}, {"B1", "Item 7"}, {"C1", "10"}, {"C2", "20"}, {"C3", "30"}});
    CellStyle bold;
    bold.bold = true;
    // Rows and columns count from zero, so (0, 1) is B1. The cell is copied, styled and set again,
    // which keeps its input while adding bold.
    Cell seed = book.sheets[0].cellAt(0, 1);
    seed.setStyle(bold);
    book.sheets[0].setCell(0, 1, seed);
    document = std::make_shared<TarnellDocument>();
    document->replaceBook(book);
    document->setSavedSnapshot(book);
  }
  void TearDown() override { setAlertPresenter(previous_); }

  // Runs a command on the document as it stands and commits the effect, so a second call in a test
  // sees what the first one wrote. At least one area is required, because the first serves as the
  // selection.
  CommandCommitResult run(const char* id, std::vector<Selection> areas, nlohmann::json args = nlohmann::json::object(),
                          int tag = 0) {
    CommandContext made;
    // The command reads its own copy of the book, separate from the document that the commit then
    // changes.
    made.book = std::make_shared<const Workbook>(document->book());
    made.sheetID = document->book().sheets[0].id;
    made.selection = areas.front();
    made.areas = areas;
    made.args = std::move(args);
    made.tag = tag;
    return commitCommandEffect(*document, made.sheetID, CommandRegistry::shared().run(id, made));
  }
  std::string input(const std::string& key) const { return document->book().sheets[0].cellAt(parseAddress(key)->row, parseAddress(key)->col).input; }

  std::shared_ptr<TarnellDocument> document;
  std::vector<std::string> alerts;

 private:
  AlertPresenter previous_;
};

TEST_F(FillCommands, FillDownCopiesTheTopRowAsOneUndoStep) {
  // The selection is A1:B3 with row 1 as the source. Two rows down, =C1+1 becomes =C3+1, while
  // "Item 7" is repeated as it is: a plain fill does not count up numbered text.
  const CommandCommitResult result = run("fillDown:", {Selection{{0, 0}, {2, 1}}});
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.undoName, "Fill Down");
  EXPECT_EQ(input("A3"), "=C3+1");
  EXPECT_EQ(input("B2"), "Item 7");
  // Bold comes from B1, so a fill carries the style as well as the input.
  EXPECT_TRUE(document->book().sheets[0].cellAt(2, 1).style().bold);
  // A single undo must clear what the fill wrote.
  ASSERT_TRUE(document->undo());
  EXPECT_EQ(input("A3"), "");
}

TEST_F(FillCommands, TheFillHandleFillsFromItsSourceInItsDirection) {
  // The handle dragged from C1:C2 down to row 5: the copies repeat the seeds in order.
  ASSERT_TRUE(run("fillDown:", {Selection{{0, 2}, {4, 2}}}, {{"source", "C1:C2"}, {"direction", "down"}}).ok);
  // The two seeds take turns over the targets: C3 gets 10 in place of its 30, C4 gets 20, and C5
  // starts again with 10.
  EXPECT_EQ(input("C3"), "10");
  EXPECT_EQ(input("C4"), "20");
  EXPECT_EQ(input("C5"), "10");
  // Dragged left from C3 over A3:C3.
  const CommandCommitResult left = run("fillDown:", {Selection{{2, 0}, {2, 2}}}, {{"source", "C3"}, {"direction", "left"}});
  ASSERT_TRUE(left.ok) << left.message;
  // The direction argument decides over the command's own name, in the undo title as well as in
  // the cells.
  EXPECT_EQ(left.undoName, "Fill Left");
  // This is 10 and not 30 because the first fill already replaced C3; the two fills depend on
  // their order.
  EXPECT_EQ(input("A3"), "10");
}

TEST_F(FillCommands, TheFillHandleRefusesAMalformedSourceAndChangesNothing) {
  const Workbook before = document->book();
  // In turn: a missing second corner, a missing first corner, a doubled colon, three corners, no
  // text, and a row 0, which does not exist since rows start at 1.
  for (const char* source : {"A1:", ":C2", "C1::C2", "C1:C2:C3", "", "C0:C2"}) {
    const CommandCommitResult result =
        run("fillDown:", {Selection{{0, 2}, {4, 2}}}, {{"source", source}, {"direction", "down"}});
    EXPECT_FALSE(result.ok) << source;
    EXPECT_EQ(result.message, "The fill source \"" + std::string(source) + "\" is not a cell or a range such as A1:B2.")
        << source;
    EXPECT_TRUE(document->book() == before) << source;
  }
}

TEST_F(FillCommands, FillAcrossEveryAreaAndRefusesConflicts) {
  // B3 asked of two areas: from B1 ("Item 7") and from B2 (blank), each read from the sheet as it was.
  CommandCommitResult result = run("fillAcross:", {Selection{{0, 1}, {2, 1}}, Selection{{1, 1}, {2, 1}}}, {}, 0);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message, kFillOverlapMessage);
  // Two areas that share no target, A1:A2 and C1:C2, go through in one command, each filled from
  // its own top row.
  result = run("fillAcross:", {Selection{{0, 0}, {1, 0}}, Selection{{0, 2}, {1, 2}}}, {}, 0);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(input("A2"), "=C2+1");
  EXPECT_EQ(input("C2"), "10");
  EXPECT_EQ(result.message, "Copy cells down, keeping relative and absolute formula references coherent.");
  result = run("fillAcross:", {Selection{{0, 1}, {0, 2}}}, {}, 9);  // a tag above 3: left
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.undoName, "Fill Left");
  // Filling left takes the rightmost cell as the source, so C1's 10 replaces "Item 7".
  EXPECT_EQ(input("B1"), "10");
}

TEST_F(FillCommands, FillSeriesReadsTheDialogsAnswers) {
  // The keys are the dialog's field labels, and the command looks its answers up by them, so a
  // reworded label must change here too.
  nlohmann::json answers = {{"button", "Apply"},
                            {"Direction", "Down"},
                            {"Series", "Linear / numbered text"},
                            {"Seed cells per row/column", "2"},
                            {"Step (blank = inferred)", ""}};
  CommandCommitResult result = run("showFillSeries:", {Selection{{0, 2}, {4, 2}}}, answers);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.undoName, "Fill Series");
  EXPECT_EQ(input("C3"), "30");
  // C1 and C2 hold 10 and 20, so the blank step is inferred as 10: C3 is 30, C4 is 40 and C5 is
  // 50.
  EXPECT_EQ(input("C5"), "50");
  answers["Step (blank = inferred)"] = "two";
  result = run("showFillSeries:", {Selection{{0, 2}, {4, 2}}}, answers);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message, kFillStepTextMessage);
  // An unreadable seed count and Cancel end it without a word or a change.
  const Workbook before = document->book();
  // The step is made valid again so that the seed count is the only bad answer left.
  answers["Step (blank = inferred)"] = "";
  answers["Seed cells per row/column"] = "x";
  EXPECT_TRUE(run("showFillSeries:", {Selection{{0, 2}, {4, 2}}}, answers).message.empty());
  EXPECT_TRUE(run("showFillSeries:", {Selection{{0, 2}, {4, 2}}}, {{"button", "Cancel"}}).message.empty());
  EXPECT_TRUE(document->book() == before);
}

// Fill Series is a data tool: the window is handed its job, whose preview lists the cells it
// writes under the tool's note, while the document is left alone until the user applies it.
TEST_F(FillCommands, FillSeriesHandsTheWindowAPreviewedJob) {
  // The context is built by hand because run() would commit the effect, and this test has to look
  // at the effect before anything is applied.
  CommandContext made;
  made.book = std::make_shared<const Workbook>(document->book());
  made.sheetID = document->book().sheets[0].id;
  made.selection = Selection{{0, 2}, {3, 2}};
  made.areas = {made.selection};
  // Direction, series and step are left out; the preview's message below shows that they fall back
  // to a linear series down.
  made.args = {{"button", "Apply"}, {"Seed cells per row/column", "2"}};
  const CommandEffect effect = CommandRegistry::shared().run("showFillSeries:", made);
  ASSERT_TRUE(effect.job && effect.job->previewed);
  EXPECT_EQ(effect.job->title, "Fill Series");
  // The effect carries no direct change beside the job, so nothing could be committed ahead of the
  // preview.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(effect.change));
  Outcome<PreviewedWorkbook> previewed = effect.job->previewed(*made.book, made.sheetID);
  ASSERT_TRUE(previewed) << previewed.error().message;
  EXPECT_EQ(previewed->preview.message, "Linear series down; existing styles are retained.");
  const std::string name = document->book().sheets[0].name;
  // C3 already holds the 30 the series gives it: only C4 changes (the count stays plural).
  EXPECT_EQ(previewed->preview.changes,
            "1 cell changes. First 1 shown; formulas appear as formulas.\n\n" + name + "!C4      \u2192   40");
  // The preview works on a book of its own: C4 is 40 there and still blank in the document.
  EXPECT_EQ(previewed->book.sheets[0].cellAt(3, 2).input, "40");
  EXPECT_EQ(document->book().sheets[0].cellAt(3, 2).input, "");
}

}  // namespace
}  // namespace tarnell
