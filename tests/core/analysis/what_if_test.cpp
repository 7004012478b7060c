// What-if requests and answers, the reading and checking of analysis cells, and Goal Seek end
// to end through the engine's what-if call and the document's commit.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "analysis/GoalSeek.h"
#include "analysis/WhatIf.h"
#include "commands/CommandRegistry.h"
#include "document/TarnellDocument.h"
#include "model/Address.h"
#include "model/ValueText.h"
#include "model/Workbook.h"

namespace tarnell {
namespace {

// Builds one small workbook and drives the what-if code over it, from plain conversions up to a
// command whose result is committed to a document and undone. Two ways of counting meet
// throughout: a WhatIfCoordinate has one-based rows and columns and a sheet number that skips
// read-only sheets, while the model's cells are zero-based and its sheet list holds the read-only
// ones too. Cell B1 on Data is thus {0, 1, 2} in a request and sheets[1].cellAt(0, 1) in the book.
// Refusals are compared by their exact sentence, so a case with two faults also shows which rule
// answers first.
void whatIfPut(Sheet& sheet, const std::string& key, const std::string& input) {
  Cell cell = sheet.cellAt(parseAddress(key)->row, parseAddress(key)->col);
  cell.input = input;
  sheet.setCell(parseAddress(key)->row, parseAddress(key)->col, cell);
}

// A read-only sheet first ("Locked"), then "Data" and "Inputs"; the engine sees Data as 0.
Workbook whatIfBook() {
  // The three sheets are copies of the new workbook's first one, so each needs its own id and name
  // before they replace the list. Locked has to stand first: it makes the engine's number and the
  // list position differ for Data (0 against 1) and for Inputs (1 against 2), so mixing up the two
  // would fail a test.
  Workbook book = newWorkbook();
  Sheet locked = book.sheets[0];
  locked.id = "locked";
  locked.name = "Locked";
  locked.readOnlyReason = "kept as read";
  Sheet data = book.sheets[0];
  data.id = "data";
  data.name = "Data";
  Sheet inputs = book.sheets[0];
  inputs.id = "inputs";
  inputs.name = "Inputs";
  // A1 is a plain number, B1 a formula over it and C1 a constant, which gives the later tests a
  // valid input, a valid target and a target that must be refused.
  whatIfPut(data, "A1", "1");
  whatIfPut(data, "B1", "=A1^2");
  whatIfPut(data, "C1", "7");
  book.sheets = {locked, data, inputs};
  // The fourth field limits a name to the sheet with that id. Rate and rate differ only in case,
  // scope and the cell they point to, Other belongs to Inputs though it points into Data, and
  // Block covers four cells.
  book.names = std::vector<DefinedName>{
      DefinedName{"n1", "Rate", "Inputs!$A$1", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      DefinedName{"n2", "rate", "'Data'!$D$4", std::string("data"), std::nullopt, std::nullopt, std::nullopt},
      DefinedName{"n3", "Other", "Data!$E$5", std::string("inputs"), std::nullopt, std::nullopt, std::nullopt},
      DefinedName{"n4", "Block", "Data!$A$1:$B$2", std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
  return book;
}

// The whole text is compared, so key names, order and number forms are all fixed here. Keys come
// out alphabetically because nlohmann's default object is a sorted map, and a goal assigned as 9
// prints as 9.0 because the field holds a double.
TEST(WhatIfRequests, CommandJsonLeavesOutAbsentFields) {
  WhatIfCommand seek;
  seek.kind = "goal_seek";
  seek.target = {0, 1, 2};
  seek.changing = {0, 1, 1};
  seek.goal = 9;
  seek.tolerance = 1e-6;
  seek.lower = -5;
  seek.upper = 5.5;
  EXPECT_EQ(whatIfCommandJSON(seek).dump(),
            R"({"changing":{"column":1,"row":1,"sheet":0},"goal":9.0,"kind":"goal_seek","lower":-5.0,)"
            R"("target":{"column":2,"row":1,"sheet":0},"tolerance":1e-06,"upper":5.5})");

  // The reverse of the command above: the lists and the second input are set, while goal, bounds
  // and tolerance are absent and must not appear, not even as null.
  WhatIfCommand table;
  table.kind = "sensitivity";
  table.target = {1, 3, 3};
  table.changing = {0, 1, 1};
  table.values = std::vector<double>{1, 2.5};
  table.second = WhatIfCoordinate{0, 2, 1};
  table.secondValues = std::vector<double>{-1};
  EXPECT_EQ(whatIfCommandJSON(table).dump(),
            R"({"changing":{"column":1,"row":1,"sheet":0},"kind":"sensitivity","second":{"column":1,"row":2,"sheet":0},)"
            R"("second_values":[-1.0],"target":{"column":3,"row":3,"sheet":1},"values":[1.0,2.5]})");
}

TEST(WhatIfRequests, ResultsAreReadAndMalformedAnswersRefused) {
  Outcome<WhatIfResult> seek = decodeWhatIfResult(
      R"({"converged":true,"input":3,"result":9.000001,"residual":1e-6,"evaluations":12,"message":"Done.","extra":[1]})");
  // The unknown "extra" key is passed over, and fields the answer leaves out stay empty instead of
  // failing the read.
  ASSERT_TRUE(seek);
  EXPECT_EQ(seek->converged, true);
  EXPECT_EQ(seek->input, 3.0);
  EXPECT_EQ(seek->evaluations, 12);
  EXPECT_EQ(seek->message, "Done.");
  EXPECT_FALSE(seek->error);
  EXPECT_FALSE(seek->results);

  Outcome<WhatIfResult> table = decodeWhatIfResult(
      R"({"results":[[{"kind":"number","value":"1"},{"kind":"error","value":"#DIV/0!"}],[{"kind":"text","value":"a"},{"kind":"number","value":"4"}]]})");
  ASSERT_TRUE(table);
  ASSERT_EQ(table->results->size(), 2u);
  EXPECT_EQ((*table->results)[0][1], (WhatIfValue{"error", "#DIV/0!"}));
  EXPECT_EQ((*table->results)[1][0], (WhatIfValue{"text", "a"}));

  // An answer that carries an error still decodes successfully, so a caller has to look at the
  // error field as well as at the Outcome.
  ASSERT_TRUE(decodeWhatIfResult(R"({"error":"Stopped."})"));
  EXPECT_EQ(decodeWhatIfResult(R"({"error":"Stopped."})")->error, "Stopped.");

  // Refusal covers text that is not JSON, a top level that is not an object, and known fields of
  // the wrong type. Tables are checked down to the single value: an entry without "value" fails
  // the whole answer.
  for (const char* bad : {"", "[]", "not json", R"({"converged":"yes"})", R"({"input":"3"})",
                          R"({"results":[[{"kind":"number"}]]})", R"({"results":[1]})", R"({"results":{}})"}) {
    EXPECT_FALSE(decodeWhatIfResult(bad)) << bad;
  }
}

TEST(WhatIfCells, TypedCellsBecomeCoordinatesOnEditableSheets) {
  const Workbook book = whatIfBook();
  struct Case {
    const char* text;
    const char* shown;
    std::optional<WhatIfCoordinate> expected;
  };
  // Blanks around the text, dollar signs and letter case make no difference, and a range is
  // accepted if it covers one cell, as B2:B2 does. An address without a sheet belongs to the shown
  // sheet, which is why B2 gives sheet 0 from Data, sheet 1 from Inputs and a refusal from Locked.
  const std::vector<Case> cases = {
      {"b2", "data", WhatIfCoordinate{0, 2, 2}},
      {" \t$B$2\n", "data", WhatIfCoordinate{0, 2, 2}},
      {"B2:B2", "data", WhatIfCoordinate{0, 2, 2}},
      {"B2", "inputs", WhatIfCoordinate{1, 2, 2}},
      {"'Inputs'!C3", "data", WhatIfCoordinate{1, 3, 3}},
      {"inputs!c3", "data", WhatIfCoordinate{1, 3, 3}},
      {"RATE", "data", WhatIfCoordinate{0, 4, 4}},    // the shown sheet's own name first
      {"rate", "inputs", WhatIfCoordinate{1, 1, 1}},  // the workbook's name elsewhere
      {"Other", "data", std::nullopt},                // scoped to another sheet
      {"Other", "inputs", WhatIfCoordinate{0, 5, 5}},
      {"Block", "data", std::nullopt},  // a name of more than one cell
      {"B2:C3", "data", std::nullopt},
      {"B2", "locked", std::nullopt},  // the shown sheet is read-only
      {"'Locked'!A1", "data", std::nullopt},
      {"Missing!A1", "data", std::nullopt},
      {"", "data", std::nullopt},
      {"A0", "data", std::nullopt},
      {"total", "data", std::nullopt},
  };
  for (const Case& c : cases) {
    Outcome<WhatIfCoordinate> read = parseWhatIfCell(c.text, c.shown, book);
    if (c.expected) {
      ASSERT_TRUE(read) << c.text;
      EXPECT_EQ(*read, *c.expected) << c.text;
    } else {
      // The message may be read only after a refusal is certain, hence ASSERT rather than EXPECT.
      // One sentence serves for all the causes in the table, from a missing sheet to an empty
      // text.
      ASSERT_FALSE(read) << c.text;
      EXPECT_EQ(read.error().message, kWhatIfCellSentence) << c.text;
    }
  }

  // Turning a coordinate back into text counts sheets the same way: number 1 is Inputs, the third
  // sheet in the list.
  EXPECT_EQ(*whatIfCellReferenceText({1, 3, 3}, book), "'Inputs'!$C$3");
  // The largest row and column are still inside. Resolving swaps the sheet number for the sheet's
  // id and takes one off each index, so row 100,000 becomes 99,999.
  EXPECT_EQ(*resolveWhatIfCoordinate({0, 100'000, 16'384}, book), (ResolvedWhatIfCell{"data", 99'999, 16'383}));
  // Each coordinate is one step past an edge. Sheet 2 is outside although the book has three
  // sheets, because just two of them are editable.
  for (const WhatIfCoordinate outside : {WhatIfCoordinate{2, 1, 1}, WhatIfCoordinate{-1, 1, 1},
                                         WhatIfCoordinate{0, 0, 1}, WhatIfCoordinate{0, 100'001, 1},
                                         WhatIfCoordinate{0, 1, 16'385}}) {
    ASSERT_FALSE(resolveWhatIfCoordinate(outside, book));
    EXPECT_EQ(resolveWhatIfCoordinate(outside, book).error().message, kWhatIfBoundsSentence);
  }
}

// Every case starts from the same accepted command, B1 as target and A1 as changing cell, and
// spoils or varies it through arrange, so the sentence returned can be traced to that one change.
TEST(WhatIfCells, EveryRuleRefusesWithItsSentence) {
  struct Case {
    const char* name;
    std::function<void(Workbook&, WhatIfCommand&)> arrange;
    const char* sentence;  // null: accepted
  };
  // Index 1 is Data's place in the workbook's list, while the commands in the table reach the same
  // sheet as 0.
  auto setData = [](Workbook& book, const char* key, const char* input) { whatIfPut(book.sheets[1], key, input); };
  // Order shows in "same cell": the changing cell becomes B1, which also holds a formula, yet the
  // target's sentence is given and not the one about literals. A blank input counts as a literal,
  // and so does a number with blanks around it, but 1e999 does not, since it is too large for a
  // double. A second input equal to the first has a sentence of its own, while one equal to the
  // target gets the literal sentence.
  const std::vector<Case> cases = {
      {"plain", [](Workbook&, WhatIfCommand&) {}, nullptr},
      {"blank input", [&](Workbook& book, WhatIfCommand&) { setData(book, "A1", ""); }, nullptr},
      {"number with blanks", [&](Workbook& book, WhatIfCommand&) { setData(book, "A1", " 0.05 "); }, nullptr},
      {"target outside", [](Workbook&, WhatIfCommand& c) { c.target.row = 0; }, kWhatIfBoundsSentence},
      {"changing outside", [](Workbook&, WhatIfCommand& c) { c.changing.sheet = 5; }, kWhatIfBoundsSentence},
      {"same cell", [](Workbook&, WhatIfCommand& c) { c.changing = c.target; }, kWhatIfTargetSentence},
      {"constant target", [](Workbook&, WhatIfCommand& c) { c.target = {0, 1, 3}; }, kWhatIfTargetSentence},
      {"empty target", [](Workbook&, WhatIfCommand& c) { c.target = {1, 9, 9}; }, kWhatIfTargetSentence},
      {"formula input", [&](Workbook& book, WhatIfCommand&) { setData(book, "A1", "=2"); }, kWhatIfLiteralSentence},
      {"text input", [&](Workbook& book, WhatIfCommand&) { setData(book, "A1", "five"); }, kWhatIfLiteralSentence},
      {"overflowing input", [&](Workbook& book, WhatIfCommand&) { setData(book, "A1", "1e999"); },
       kWhatIfLiteralSentence},
      {"truth input", [&](Workbook& book, WhatIfCommand&) { setData(book, "A1", "TRUE"); }, kWhatIfLiteralSentence},
      {"second is target", [](Workbook&, WhatIfCommand& c) { c.second = c.target; }, kWhatIfLiteralSentence},
      {"second outside", [](Workbook&, WhatIfCommand& c) { c.second = WhatIfCoordinate{0, 1, 20'000}; },
       kWhatIfBoundsSentence},
      {"second same as first", [](Workbook&, WhatIfCommand& c) { c.second = c.changing; }, kWhatIfSameInputsSentence},
      {"protected locked",
       [](Workbook& book, WhatIfCommand&) { book.sheets[1].protection = EditingProtection{{{"sheet", "1"}}}; },
       kWhatIfBlockedSentence},
      {"protected unlocked",
       [](Workbook& book, WhatIfCommand&) {
         // Protection alone does not block the input; it takes protection and a locked cell
         // together. The case before this one leaves A1's style as it was and is refused, so a
         // cell counts as locked until its style says otherwise. The style is changed on copies,
         // which must be stored back into the cell and then into the sheet to have an effect.
         book.sheets[1].protection = EditingProtection{{{"sheet", "1"}}};
         Cell cell = book.sheets[1].cellAt(0, 0);
         CellStyle style = cell.style();
         style.locked = false;
         cell.setStyle(style);
         book.sheets[1].setCell(0, 0, cell);
       },
       nullptr},
      {"spilled input",
       [](Workbook& book, WhatIfCommand&) {
         // A cell filled by another cell's spill is refused even on an unprotected sheet, and
         // although its own input is still the number 1.
         Cell cell = book.sheets[1].cellAt(0, 0);
         cell.setSpillParent("Z1");
         book.sheets[1].setCell(0, 0, cell);
       },
       kWhatIfBlockedSentence},
  };
  for (const Case& c : cases) {
    // A fresh book for each case keeps one arrangement, such as the protection, from reaching the
    // next.
    Workbook book = whatIfBook();
    WhatIfCommand command;
    command.kind = "goal_seek";
    command.target = {0, 1, 2};
    command.changing = {0, 1, 1};
    c.arrange(book, command);
    Outcome<bool> checked = checkWhatIfCells(command, book);
    if (c.sentence == nullptr) {
      EXPECT_TRUE(checked) << c.name << ": " << (checked ? "" : checked.error().message);
    } else {
      ASSERT_FALSE(checked) << c.name;
      EXPECT_EQ(checked.error().message, c.sentence) << c.name;
    }
  }
}

TEST(GoalSeek, DialogAnswersBecomeTheCommand) {
  const Workbook book = whatIfBook();
  // Only the changing cell is answered here. The target comes from the "B1" passed beside the
  // answers, and the numbers fall back to a goal of 0, bounds of plus and minus 1e12 and a
  // tolerance of one millionth.
  Outcome<WhatIfCommand> defaults = readGoalSeekCommand({{"Changing cell", "A1"}}, "B1", "data", book);
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->kind, "goal_seek");
  EXPECT_EQ(defaults->target, (WhatIfCoordinate{0, 1, 2}));
  EXPECT_EQ(defaults->changing, (WhatIfCoordinate{0, 1, 1}));
  EXPECT_EQ(defaults->goal, 0.0);
  EXPECT_EQ(defaults->lower, -1e12);
  EXPECT_EQ(defaults->upper, 1e12);
  EXPECT_EQ(defaults->tolerance, 0.000001);
  EXPECT_FALSE(defaults->values);

  // The numbers are checked before any cell is read.
  for (const nlohmann::json& numbers :
       {nlohmann::json{{"Minimum input", "4"}, {"Maximum input", "4"}}, nlohmann::json{{"Absolute tolerance", "0"}},
        nlohmann::json{{"Target value", "inf"}}, nlohmann::json{{"Maximum input", "1e999"}},
        nlohmann::json{{"Target value", "x"}}, nlohmann::json{{"Minimum input", "9"}, {"Maximum input", "1"}}}) {
    nlohmann::json args = numbers;
    // This range would be refused by itself, as the check after the loop shows. Getting the
    // numbers' sentence instead proves the order. The sets also fix the limits: the minimum must
    // lie strictly below the maximum (4 and 4 fail), the tolerance must be above zero, and
    // infinite or overflowing values are not numbers.
    args["Changing cell"] = "B2:C3";
    Outcome<WhatIfCommand> read = readGoalSeekCommand(args, "B1", "data", book);
    ASSERT_FALSE(read) << numbers.dump();
    EXPECT_EQ(read.error().message, kGoalSeekNumbersSentence) << numbers.dump();
  }
  Outcome<WhatIfCommand> badCell = readGoalSeekCommand({{"Changing cell", "B2:C3"}}, "B1", "data", book);
  ASSERT_FALSE(badCell);
  EXPECT_EQ(badCell.error().message, kWhatIfCellSentence);
}

TEST(GoalSeek, ApplyingWritesTheInputKeepingTheStyle) {
  Workbook book = whatIfBook();
  // The cell gets a style and a cached value first, so that the test can tell what applying keeps
  // from what it clears.
  Cell styled = book.sheets[1].cellAt(0, 0);
  CellStyle style;
  style.bold = true;
  style.format = "0.00";
  styled.setStyle(style);
  styled.cachedValue = "1";
  book.sheets[1].setCell(0, 0, styled);

  WhatIfCommand command;
  command.kind = "goal_seek";
  command.target = {0, 1, 2};
  command.changing = {0, 1, 1};
  command.tolerance = 1e-6;
  WhatIfResult found;
  found.converged = true;
  found.input = 3;
  found.residual = 0;
  Outcome<Workbook> applied = applyGoalSeekResult(found, command, book);
  ASSERT_TRUE(applied) << applied.error().message;
  const Cell written = applied->sheets[1].cellAt(0, 0);
  // The number is written with a decimal point, "3.0", unlike the dialog's text, which shows 3.
  // The old cached "1" has to go because it belongs to the former input.
  EXPECT_EQ(written.input, "3.0");
  EXPECT_EQ(written.style(), style);
  EXPECT_FALSE(written.cachedValue);
  EXPECT_EQ(applied->sheets[1].cellAt(0, 1).input, "=A1^2");

  // 0.1 has no exact binary form, so this would fail if the input were written with all its digits
  // instead of the shortest text that reads back the same.
  found.input = 0.1;
  EXPECT_EQ(applyGoalSeekResult(found, command, book)->sheets[1].cellAt(0, 0).input, "0.1");

  struct Refused {
    const char* name;
    std::function<void(WhatIfResult&, WhatIfCommand&)> spoil;
  };
  // A converged flag is not enough; the result must also prove itself. The residual counts by its
  // size, so -2e-6 fails against a tolerance of 1e-6 although it is the smaller number. Without a
  // tolerance even a residual of 1e-300 is refused, as there is nothing to measure it by.
  for (const Refused& r : std::vector<Refused>{
           {"not converged", [](WhatIfResult& w, WhatIfCommand&) { w.converged = false; }},
           {"no input", [](WhatIfResult& w, WhatIfCommand&) { w.input.reset(); }},
           {"infinite input", [](WhatIfResult& w, WhatIfCommand&) { w.input = INFINITY; }},
           {"no residual", [](WhatIfResult& w, WhatIfCommand&) { w.residual.reset(); }},
           {"residual past tolerance", [](WhatIfResult& w, WhatIfCommand&) { w.residual = -2e-6; }},
           {"no tolerance", [](WhatIfResult& w, WhatIfCommand& c) { c.tolerance.reset(); w.residual = 1e-300; }},
           {"wrong kind", [](WhatIfResult&, WhatIfCommand& c) { c.kind = "sensitivity"; }}}) {
    // Working on copies keeps each case to its single fault.
    WhatIfResult spoiled = found;
    WhatIfCommand changed = command;
    r.spoil(spoiled, changed);
    Outcome<Workbook> refused = applyGoalSeekResult(spoiled, changed, book);
    ASSERT_FALSE(refused) << r.name;
    EXPECT_EQ(refused.error().message, kGoalSeekNotConvergedSentence) << r.name;
  }
}

// Numbers are printed in the shortest form that reads back to the same double, so
// 9.000000000000002 is not rounded to 9. In an empty result the missing numbers become dashes, but
// missing evaluations show as 0, and the blank line before the message stays even when there is no
// message.
TEST(GoalSeek, ResultTextShowsShortestNumbersAndDashes) {
  WhatIfResult result;
  result.converged = true;
  result.input = 3;
  result.result = 9.000000000000002;
  result.residual = 1.7763568394002505e-15;
  result.evaluations = 7;
  result.message = "The goal was reached.";
  EXPECT_EQ(goalSeekResultTitle(result), "Goal reached");
  EXPECT_EQ(goalSeekResultText(result),
            "Input: 3\nResult: 9.000000000000002\nDifference from target: 1.7763568394002505e-15\nEvaluations: 7\n\n"
            "The goal was reached.");
  EXPECT_EQ(goalSeekResultTitle(WhatIfResult{}), "Goal not reached");
  EXPECT_EQ(goalSeekResultText(WhatIfResult{}),
            "Input: \u2014\nResult: \u2014\nDifference from target: \u2014\nEvaluations: 0\n\n");
}

// Through the real engine call and the document's commit.
class GoalSeekRuns : public ::testing::Test {
 protected:
  // Loading the book this way leaves nothing to undo, which the last test of this fixture relies
  // on when it expects undo to return false.
  void SetUp() override {
    document = std::make_shared<TarnellDocument>();
    document->replaceBook(whatIfBook());
    document->setSavedSnapshot(document->book());
  }

  // Stands in for the window around the command: it hands over a read-only copy of the current
  // book and commits what comes back. The command cannot touch the document itself, it can only
  // propose a workbook. A refusal or an effect without a change skips the commit and is returned
  // for the test to examine.
  CommandEffect run(nlohmann::json args) {
    CommandContext made;
    made.book = std::make_shared<const Workbook>(document->book());
    made.sheetID = "data";
    made.selection = Selection{{0, 1}, {0, 1}};
    made.args = std::move(args);
    CommandEffect effect = CommandRegistry::shared().run("goalSeek:", made);
    if (const Workbook* proposed = std::get_if<Workbook>(&effect.change)) {
      EXPECT_TRUE(document->commitWorkbookEdit(*proposed, CommandRegistry::shared().find("goalSeek:")->undoName));
    }
    return effect;
  }

  std::string inputA1() const { return document->book().sheets[1].cellAt(0, 0).input; }

  std::shared_ptr<TarnellDocument> document;
};

// The bounds 0 and 100 shut out -3, the other root of x^2 = 9, so 3 is the one answer to expect.
// Near 3 a residual of 1e-9 means an input off by about 1e-9 / 6, far inside the 1e-6 allowed
// below.
TEST_F(GoalSeekRuns, EngineFindsTheInputAndOneUndoRestoresIt) {
  WhatIfCommand command;
  command.kind = "goal_seek";
  command.target = {0, 1, 2};
  command.changing = {0, 1, 1};
  command.goal = 9;
  command.lower = 0;
  command.upper = 100;
  command.tolerance = 1e-9;
  Outcome<WhatIfResult> found = runWhatIfJob(command, document->book());
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(found->converged, true);
  ASSERT_TRUE(found->input);
  EXPECT_NEAR(*found->input, 3.0, 1e-6);
  ASSERT_TRUE(found->residual);
  EXPECT_LE(std::fabs(*found->residual), 1e-9);

  // Finding changes nothing; applying writes the input as one undo step.
  const nlohmann::json answers = {{"Formula cell", "B1"},   {"Target value", "9"},    {"Changing cell", "A1"},
                                  {"Minimum input", "0"},   {"Maximum input", "100"}, {"Absolute tolerance", "1e-9"}};
  nlohmann::json preview = answers;
  // The button's text decides between showing and applying; the other answers are the same in both
  // runs.
  preview["button"] = "Find Result";
  CommandEffect shown = run(preview);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(shown.change));
  // Searching with rfind from position 0 tests how the text begins. The digits after it are left
  // open, because the search may stop close to 3 and not exactly on it.
  EXPECT_EQ(shown.status.rfind("Goal reached\nInput: ", 0), 0u) << shown.status;
  EXPECT_EQ(inputA1(), "1");

  nlohmann::json apply = answers;
  apply["button"] = "Apply Input Value";
  CommandEffect applied = run(apply);
  ASSERT_TRUE(std::holds_alternative<Workbook>(applied.change)) << applied.status;
  std::optional<double> written = doubleFromString(inputA1());
  ASSERT_TRUE(written) << inputA1();
  EXPECT_NEAR(*written, 3.0, 1e-6);
  // A single undo bringing back "1" shows that the whole change was one step.
  ASSERT_TRUE(document->undo());
  EXPECT_EQ(inputA1(), "1");
}

// The first run uses the apply button on purpose, so a result wrongly accepted would be committed
// and show up in A1. The square is never below 0, so the difference from -4 is at least 4, far
// beyond the default tolerance.
TEST_F(GoalSeekRuns, RefusalsAndUnreachableGoalsChangeNothing) {
  // x^2 never reaches -4: the search ends without converging and nothing is applied.
  CommandEffect unreachable = run({{"Formula cell", "B1"},
                                   {"Target value", "-4"},
                                   {"Changing cell", "A1"},
                                   {"Minimum input", "-10"},
                                   {"Maximum input", "10"},
                                   {"button", "Apply Input Value"}});
  ASSERT_TRUE(unreachable.refused());
  EXPECT_EQ(std::get<Refusal>(unreachable.change).message, kGoalSeekNotConvergedSentence);

  CommandEffect constant = run({{"Formula cell", "C1"}, {"Changing cell", "A1"}, {"button", "Find Result"}});
  ASSERT_TRUE(constant.refused());
  EXPECT_EQ(std::get<Refusal>(constant.change).message, kWhatIfTargetSentence);

  // Cancel needs no other answers and gives an effect without a change, which is not the same as a
  // refusal.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(run({{"button", "Cancel"}}).change));
  EXPECT_EQ(inputA1(), "1");
  // With nothing committed by the three runs, there is no step to undo.
  EXPECT_FALSE(document->undo());
}

}  // namespace
}  // namespace tarnell

namespace tarnell {
namespace {

// A result found while the dialog was open is handed over as JSON with the generation number of
// the workbook it was computed from. It is used only if that number equals the current one and no
// cell is being edited.
TEST(WhatIfHandOver, ADialogsResultIsTakenOnlyWhileTheWorkbookIsUnchanged) {
  WhatIfResult result;
  result.converged = true;
  result.input = 3;
  result.residual = 0;
  // The table of values is filled as well, so the comparison below covers the nested lists on
  // their way through JSON and back.
  result.results = std::vector<std::vector<WhatIfValue>>{{{"number", "1"}, {"error", "#DIV/0!"}}};
  const nlohmann::json answers{{kAnalysisResultKey, whatIfResultJSON(result)}, {kAnalysisGenerationKey, 7}};
  struct Case {
    const char* name;
    nlohmann::json args;
    std::uint64_t generation;
    bool editing;
    const char* sentence;  // null: taken
  };
  // A missing generation counts as stale, since nothing then ties the result to the present
  // workbook.
  const std::vector<Case> cases = {
      {"unchanged", answers, 7, false, nullptr},
      {"an edit committed", answers, 8, false, kWhatIfStaleSentence},
      {"a cell draft open", answers, 7, true, kWhatIfStaleSentence},
      {"no generation", nlohmann::json{{kAnalysisResultKey, whatIfResultJSON(result)}}, 7, false,
       kWhatIfStaleSentence},
  };
  for (const Case& c : cases) {
    Outcome<std::optional<WhatIfResult>> handed = handedWhatIfResult(c.args, c.generation, c.editing);
    if (c.sentence == nullptr) {
      // Two layers are checked: the Outcome says that nothing was refused, the optional inside it
      // that a result was really there.
      ASSERT_TRUE(handed && *handed) << c.name;
      EXPECT_EQ(**handed, result) << c.name;
    } else {
      ASSERT_FALSE(handed) << c.name;
      EXPECT_EQ(handed.error().message, c.sentence) << c.name;
    }
  }
  // Without a result the command runs the analysis itself.
  Outcome<std::optional<WhatIfResult>> none = handedWhatIfResult(nlohmann::json{{"Target value", "2"}}, 7, true);
  // An open draft (the true above) does not matter here: the staleness rule applies to a result
  // handed over, and there is none, so the answer is an empty optional and not a refusal.
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

}  // namespace
}  // namespace tarnell
